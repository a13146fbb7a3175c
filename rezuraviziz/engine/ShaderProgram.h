#pragma once

#include <GLES2/gl2.h>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

namespace gpu {
class Program;
}

// One GPU pass of a filter chain: the shader files it is built from (resources/Shaders/<name>.vsh and .fsh),
// the uniforms it sets before each draw, its resolution and the next pass. A plain program is known by its
// file names only; subclasses add the uniforms of one kind of pass. Shaders see a BGRA frame's blue in red.
class ShaderProgram {
public:
    static std::shared_ptr<ShaderProgram> programWithVertexShaderName(const QString& vertexShaderName,
                                                                      const QString& fragmentShaderName,
                                                                      QSize resolution);
    // A program whose vertex and fragment files share one name.
    static std::shared_ptr<ShaderProgram> programWithName(const QString& name, QSize resolution);
    // Links the passes through nextProgram in the order given and answers the head.
    static std::shared_ptr<ShaderProgram> chain(std::initializer_list<std::shared_ptr<ShaderProgram>> passes);

    // Names of the curve files in resources/Filters ("New York" for "New York.acv"), read once per process.
    static const QStringList& curveFilters();
    // The same for any folder, read now.
    static QStringList curveFiltersInDirectory(const QString& directory);

    // Attribute i of every program: "position" and "inputTextureCoordinate", two floats a vertex each.
    static const QStringList& shaderAttributes();
    static constexpr GLuint positionAttribute = 0;
    static constexpr GLuint inputTextureAttribute = 1;

    virtual ~ShaderProgram() = default;

    const QString& vertexShaderName() const { return m_vertexShaderName; }
    const QString& fragmentShaderName() const { return m_fragmentShaderName; }
    QSize resolution() const { return m_resolution; }

    const std::shared_ptr<ShaderProgram>& nextProgram() const { return m_nextProgram; }
    void setNextProgram(std::shared_ptr<ShaderProgram> next) { m_nextProgram = std::move(next); }

    // A raw program stands for no filter at all: it is never built or drawn.
    bool isRaw() const;
    // Each pixel the pass draws depends on the input's pixel at the same place only (and on that place): the
    // shaders read the input at their own texture coordinate and nowhere else. Raw programs read nothing.
    bool readsOnlyItsOwnPixel() const;

    virtual QStringList uniformNames() const;
    // The shader sources, with their #include "File" lines filled in; empty when a file is missing.
    QByteArray vertexProgramString() const;
    QByteArray fragmentProgramString() const;

    // Draws one pass from sourceTexture into the bound target with `program`, this pass's GL build: the
    // source on texture unit 0, the uniforms set, four vertices drawn as a triangle strip.
    virtual void renderToTexture(const gpu::Program& program, const GLfloat* vertices,
                                 const GLfloat* textureCoordinates, GLuint sourceTexture);

protected:
    ShaderProgram(QString vertexShaderName, QString fragmentShaderName, QSize resolution);

    virtual void setupUniforms(const gpu::Program& program);
    // Feeds the attributes and draws the quad; the program is current and its inputs bound.
    static void drawQuad(const GLfloat* vertices, const GLfloat* textureCoordinates);

private:
    QString m_vertexShaderName;
    QString m_fragmentShaderName;
    QSize m_resolution;
    std::shared_ptr<ShaderProgram> m_nextProgram;
};
