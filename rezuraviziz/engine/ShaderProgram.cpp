/*
 * Describes GPU passes and hands them to GL. The factories make plain programs from shader file
 * names, and chain links them through nextProgram. The source getters read resources/Shaders files
 * through shaderSource, which expands include lines recursively and returns empty on any failure,
 * so the build then fails. renderToTexture binds the source on unit 0, lets setupUniforms
 * (overridden by subclasses) set the uniforms, then drawQuad feeds the two attributes at locations
 * 0 and 1 and draws. The static name lists are built on first call and kept.
 */
#include "rezuraviziz/engine/ShaderProgram.h"

#include "platform/base/Paths.h"
#include "platform/gpu/Program.h"
#include "rezuraviziz/engine/FilterLog.h"

#include <QDir>
#include <QFile>

namespace {

// A file larger than this is refused before it is read. As with a missing file, shaderSource then
// returns empty.
constexpr qint64 maxShaderFileSize = 256 * 1024;
constexpr int maxIncludeDepth = 4;

// Rejects names that could leave the Shaders folder: any name with a slash, or exactly "..". A
// name such as "a..b" passes, since it holds no slash.
bool isPlainShaderName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..");
}

// A shader file of resources/Shaders with its include lines expanded; empty when a file is missing.
QByteArray shaderSource(const QString& fileName, int depth = 0)
{
    // The top file is read at depth 0, so includes at depths 1 to 4 are read and a fifth nested
    // level returns empty.
    if (!isPlainShaderName(fileName) || depth > maxIncludeDepth)
        return {};
    QFile file(base::resourcePath(QStringLiteral("Shaders/") + fileName));
    // QFile::size gives 0 for a missing file, so that file passes the size check and fails at open
    // instead.
    if (file.size() > maxShaderFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray includeDirective = "#include \"";
    QByteArray source;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QByteArray trimmed = line.trimmed();
        // Only a line whose trimmed text begins with #include, a space and a quote is expanded.
        // Every other line is copied with its own line ending.
        if (!trimmed.startsWith(includeDirective)) {
            source += line;
            continue;
        }
        const QByteArray name = trimmed.mid(includeDirective.size());
        // The name keeps the closing quote: for #include "Util.fsh" it is Util.fsh", and the
        // chopped form is read at depth + 1. A line without a closing quote counts as a failed
        // include.
        const QByteArray included =
            name.endsWith('"') ? shaderSource(QString::fromUtf8(name.chopped(1)), depth + 1) : QByteArray();
        // An included file that is missing, too large, too deep or simply empty fails the whole
        // source, so a half-expanded shader is never returned.
        if (included.isEmpty()) {
            qCWarning(lcFilter) << "Cannot include" << name << "in" << fileName;
            return {};
        }
        source += included;
        // Without this, an included file lacking a final newline would run into the following
        // line.
        if (!source.endsWith('\n'))
            source += '\n';
    }
    return source;
}

}

std::shared_ptr<ShaderProgram> ShaderProgram::programWithVertexShaderName(const QString& vertexShaderName,
                                                                          const QString& fragmentShaderName,
                                                                          QSize resolution)
{
    return std::shared_ptr<ShaderProgram>(new ShaderProgram(vertexShaderName, fragmentShaderName, resolution));
}

std::shared_ptr<ShaderProgram> ShaderProgram::programWithName(const QString& name, QSize resolution)
{
    return programWithVertexShaderName(name, name, resolution);
}

// An empty list gives null. Each pass but the last gets a new next program, replacing any earlier
// link, and the last pass keeps whatever next program it already had.
std::shared_ptr<ShaderProgram> ShaderProgram::chain(std::initializer_list<std::shared_ptr<ShaderProgram>> passes)
{
    std::shared_ptr<ShaderProgram> head;
    ShaderProgram* last = nullptr;
    for (const auto& pass : passes) {
        if (last)
            last->setNextProgram(pass);
        else
            head = pass;
        last = pass.get();
    }
    return head;
}

ShaderProgram::ShaderProgram(QString vertexShaderName, QString fragmentShaderName, QSize resolution)
    : m_vertexShaderName(std::move(vertexShaderName))
    , m_fragmentShaderName(std::move(fragmentShaderName))
    , m_resolution(resolution)
{
}

const QStringList& ShaderProgram::curveFilters()
{
    // The folder is scanned on the first call only; C++ makes that first initialisation
    // thread-safe, and files added later are not seen.
    static const QStringList names = curveFiltersInDirectory(base::resourcePath(QStringLiteral("Filters")));
    return names;
}

QStringList ShaderProgram::curveFiltersInDirectory(const QString& directory)
{
    QStringList names;
    const QStringList entries = QDir(directory).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& entry : entries) {
        // section(".", 0, 0) keeps the text before the first dot, so "A.B.acv" gives "A". The
        // ".acv" match is case-sensitive.
        if (entry.endsWith(QLatin1String(".acv")))
            names.append(entry.section(QLatin1Char('.'), 0, 0));
    }
    return names;
}

const QStringList& ShaderProgram::shaderAttributes()
{
    static const QStringList attributes{QStringLiteral("position"), QStringLiteral("inputTextureCoordinate")};
    return attributes;
}

bool ShaderProgram::isRaw() const
{
    // Either file name being "Raw" is enough.
    return m_vertexShaderName == QLatin1String("Raw") || m_fragmentShaderName == QLatin1String("Raw");
}

bool ShaderProgram::readsOnlyItsOwnPixel() const
{
    // The shader files whose fragment shader samples the frame at textureCoordinate only, with a vertex shader that
    // passes the coordinate through. Not here: Pix (block centres), Homography (a warp), and the 3 x 3 sampling
    // passes (Sobel edges, Toon).
    static const QStringList ownPixel{
        QStringLiteral("BlackAndWhite"), QStringLiteral("HSV2RGB"),     QStringLiteral("MadridHSV"),
        QStringLiteral("MadridLayer"),   QStringLiteral("MoscowHSV"),   QStringLiteral("PassThrough"),
        QStringLiteral("PortlandHSV"),   QStringLiteral("Quebec"),      QStringLiteral("RGB2HSV"),
        QStringLiteral("Redscale"),      QStringLiteral("SeoulHSV"),    QStringLiteral("SeoulLayer"),
        QStringLiteral("Sepia"),         QStringLiteral("Toaster"),     QStringLiteral("ToneCurve"),
        QStringLiteral("Vignette"),      QStringLiteral("Xpro"),
    };
    // Both names must be listed, so a listed vertex shader paired with an unlisted fragment shader
    // counts as reading other pixels.
    return isRaw() || (ownPixel.contains(m_vertexShaderName) && ownPixel.contains(m_fragmentShaderName));
}

QStringList ShaderProgram::uniformNames() const
{
    // Subclasses append their own uniforms to this list, as the Sobel pass does.
    return {QStringLiteral("videoFrame")};
}

QByteArray ShaderProgram::vertexProgramString() const
{
    return shaderSource(m_vertexShaderName + QStringLiteral(".vsh"));
}

QByteArray ShaderProgram::fragmentProgramString() const
{
    return shaderSource(m_fragmentShaderName + QStringLiteral(".fsh"));
}

void ShaderProgram::setupUniforms(const gpu::Program& program)
{
    // The sampler reads texture unit 0, where renderToTexture has just bound the source.
    glUniform1i(program.uniform(QStringLiteral("videoFrame")), 0);
}

void ShaderProgram::renderToTexture(const gpu::Program& program, const GLfloat* vertices,
                                    const GLfloat* textureCoordinates, GLuint sourceTexture)
{
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sourceTexture);
    setupUniforms(program);
    drawQuad(vertices, textureCoordinates);
}

void ShaderProgram::drawQuad(const GLfloat* vertices, const GLfloat* textureCoordinates)
{
    // The constants 0 and 1 are the positions of "position" and "inputTextureCoordinate" in
    // shaderAttributes. The arrays are client-side, so the pointers must stay valid until
    // glDrawArrays has run.
    glVertexAttribPointer(positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glEnableVertexAttribArray(positionAttribute);
    glVertexAttribPointer(inputTextureAttribute, 2, GL_FLOAT, GL_FALSE, 0, textureCoordinates);
    glEnableVertexAttribArray(inputTextureAttribute);
    // Four vertices as a strip make two triangles that cover the quad.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
