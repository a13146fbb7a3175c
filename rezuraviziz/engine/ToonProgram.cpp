/*
 * Sets up the cartoon pass. The "Toon" fragment shader runs on the 3 × 3 sampling stage, and the
 * edge threshold and level count go out as float uniforms after the texel step.
 */
#include "rezuraviziz/engine/ToonProgram.h"

#include "platform/gpu/Program.h"

std::shared_ptr<ToonProgram> ToonProgram::programWithResolution(QSize resolution)
{
    return std::shared_ptr<ToonProgram>(new ToonProgram(resolution));
}

ToonProgram::ToonProgram(QSize resolution)
    : TextureMapping3x3Program(QStringLiteral("Toon"), resolution)
{
}

QStringList ToonProgram::uniformNames() const
{
    return TextureMapping3x3Program::uniformNames()
        + QStringList{QStringLiteral("threshold"), QStringLiteral("quantizationLevels")};
}

void ToonProgram::setupUniforms(const gpu::Program& program)
{
    TextureMapping3x3Program::setupUniforms(program);
    // Both are read at each setup, so setter changes apply from the next one.
    glUniform1f(program.uniform(QStringLiteral("threshold")), m_threshold);
    glUniform1f(program.uniform(QStringLiteral("quantizationLevels")), m_quantizationLevels);
}
