#pragma once

#include "platform/gpu/Context.h"

#include <GLES2/gl2.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace gpu {

// A linked GL program made of one vertex and one fragment shader.
class Program {
public:
    // Compiles both sources, binds attribute i to attributes[i], links and looks up the named uniforms. Null on
    // any failure, with the compiler's or linker's log in the diagnostics.
    static std::unique_ptr<Program> build(std::shared_ptr<Context> context, const QByteArray& vertexSource,
                                          const QByteArray& fragmentSource, const QStringList& attributes,
                                          const QStringList& uniforms);
    ~Program();

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    GLuint name() const { return m_name; }
    const std::shared_ptr<Context>& context() const { return m_context; }
    // Makes the program current; the caller holds a scope of its context.
    void use() const;
    // The location of a uniform named at build time; -1 (which GL ignores) when the program lacks it.
    GLint uniform(const QString& name) const { return m_uniforms.value(name, -1); }

private:
    Program(std::shared_ptr<Context> context, GLuint name, QHash<QString, GLint> uniforms);

    std::shared_ptr<Context> m_context;
    GLuint m_name;
    QHash<QString, GLint> m_uniforms;
};

}
