/*
 * Compiles, links and owns GL programs. build() compiles the vertex shader, then the fragment
 * shader only if the first succeeded. It then binds attribute locations in list order, links,
 * drops the shader objects and caches uniform locations by name. Each failure deletes what was
 * made and logs GL's info log through infoLog(). The program keeps its context so the destructor
 * can make it current to delete the name.
 */
#include "platform/gpu/Program.h"

#include "platform/gpu/Log.h"

namespace gpu {
namespace {

// Reads a shader's or a program's info log. The buffer has at least one byte, so data() is usable
// even when GL reports a length of 0.
QByteArray infoLog(GLuint object, bool isShader)
{
    GLint length = 0;
    isShader ? glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length) : glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    QByteArray log(qMax(length, 1), '\0');
    isShader ? glGetShaderInfoLog(object, length, nullptr, log.data())
             : glGetProgramInfoLog(object, length, nullptr, log.data());
    return log.trimmed();
}

// Returns the shader name, or 0 after logging and deleting a shader that does not compile. The
// length is passed explicitly, so the source needs no terminator.
GLuint compile(GLenum type, const QByteArray& source)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.constData();
    const GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        qCWarning(lcGpu).noquote() << (type == GL_VERTEX_SHADER ? "Vertex" : "Fragment")
                                   << "shader does not compile:" << infoLog(shader, true);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}

std::unique_ptr<Program> Program::build(std::shared_ptr<Context> context, const QByteArray& vertexSource,
                                        const QByteArray& fragmentSource, const QStringList& attributes,
                                        const QStringList& uniforms)
{
    if (!context || vertexSource.isEmpty() || fragmentSource.isEmpty())
        return nullptr;
    Context::Scope scope(*context);
    if (!scope.isCurrent())
        return nullptr;
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    // When the vertex shader failed, vertex is 0, and GL ignores the deletion of name 0 below.
    const GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!fragment) {
        glDeleteShader(vertex);
        return nullptr;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Locations must be bound before linking to take effect; attributes {"position", "texCoord"}
    // get locations 0 and 1.
    for (int i = 0; i < attributes.size(); ++i)
        glBindAttribLocation(program, GLuint(i), attributes[i].toUtf8().constData());
    glLinkProgram(program);
    // The linked program keeps what it needs; the shader objects go with it.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        qCWarning(lcGpu).noquote() << "Program does not link:" << infoLog(program, false);
        glDeleteProgram(program);
        return nullptr;
    }
    // Looked up after a successful link. A name the program lacks or the linker dropped is stored
    // as -1, the same value uniform() gives for names never listed.
    QHash<QString, GLint> locations;
    for (const QString& uniform : uniforms)
        locations.insert(uniform, glGetUniformLocation(program, uniform.toUtf8().constData()));
    return std::unique_ptr<Program>(new Program(std::move(context), program, std::move(locations)));
}

Program::Program(std::shared_ptr<Context> context, GLuint name, QHash<QString, GLint> uniforms)
    : m_context(std::move(context)), m_name(name), m_uniforms(std::move(uniforms))
{
}

// The name is deleted only when the context can be made current on this thread.
Program::~Program()
{
    Context::Scope scope(*m_context);
    if (scope.isCurrent())
        glDeleteProgram(m_name);
}

void Program::use() const
{
    glUseProgram(m_name);
}

}
