/*
 * Feeds the vignette's three values to its shader. uniformNames appends their names to the base
 * program's list, and setupUniforms uploads them after the base class has set its own.
 */
#include "rezuraviziz/engine/VignetteProgram.h"

#include "platform/gpu/Program.h"

std::shared_ptr<VignetteProgram> VignetteProgram::programWithResolution(QSize resolution)
{
    return std::shared_ptr<VignetteProgram>(new VignetteProgram(resolution));
}

VignetteProgram::VignetteProgram(QSize resolution)
    : ShaderProgram(QStringLiteral("Vignette"), QStringLiteral("Vignette"), resolution)
{
}

QStringList VignetteProgram::uniformNames() const
{
    return ShaderProgram::uniformNames() + QStringList{QStringLiteral("vignetteStart"), QStringLiteral("vignetteEnd"),
                                                       QStringLiteral("darkenFactor")};
}

void VignetteProgram::setupUniforms(const gpu::Program& program)
{
    // Each value is looked up by the same name that uniformNames lists, so the two must be kept in
    // step when a uniform is added or renamed.
    ShaderProgram::setupUniforms(program);
    glUniform1f(program.uniform(QStringLiteral("vignetteStart")), m_vignetteStart);
    glUniform1f(program.uniform(QStringLiteral("vignetteEnd")), m_vignetteEnd);
    glUniform1f(program.uniform(QStringLiteral("darkenFactor")), m_darkenFactor);
}
