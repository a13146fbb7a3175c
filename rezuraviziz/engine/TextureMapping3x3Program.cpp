/*
 * Builds 3 × 3 neighbourhood shader passes. The factory pairs the shared "TextureSampling3x3"
 * vertex stage with a named fragment stage. The texel step, one over the resolution, goes out as
 * two uniforms after the base class's own.
 */
#include "rezuraviziz/engine/TextureMapping3x3Program.h"

#include "platform/gpu/Program.h"

std::shared_ptr<TextureMapping3x3Program> TextureMapping3x3Program::programWithFragmentShader(
    const QString& fragmentShaderName, QSize resolution)
{
    return std::shared_ptr<TextureMapping3x3Program>(new TextureMapping3x3Program(fragmentShaderName, resolution));
}

// The step starts at one texture-coordinate unit per pixel. A 640-pixel-wide frame gives a
// texelWidth of 1/640 ≈ 0.0015625.
TextureMapping3x3Program::TextureMapping3x3Program(const QString& fragmentShaderName, QSize resolution)
    : ShaderProgram(QStringLiteral("TextureSampling3x3"), fragmentShaderName, resolution)
    , m_texelWidth(1.0f / float(resolution.width()))
    , m_texelHeight(1.0f / float(resolution.height()))
{
}

QStringList TextureMapping3x3Program::uniformNames() const
{
    return ShaderProgram::uniformNames() + QStringList{QStringLiteral("texelWidth"), QStringLiteral("texelHeight")};
}

void TextureMapping3x3Program::setupUniforms(const gpu::Program& program)
{
    ShaderProgram::setupUniforms(program);
    // Both values are read at each setup, so a setter's change takes effect from the next one.
    glUniform1f(program.uniform(QStringLiteral("texelWidth")), m_texelWidth);
    glUniform1f(program.uniform(QStringLiteral("texelHeight")), m_texelHeight);
}
