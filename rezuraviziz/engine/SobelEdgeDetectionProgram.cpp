/*
 * A Sobel pass built on the 3 x 3 sampling program with the SobelEdgeDetection shader files. It
 * adds one uniform, invertColors, after the base class's names and values.
 */
#include "rezuraviziz/engine/SobelEdgeDetectionProgram.h"

#include "platform/gpu/Program.h"

std::shared_ptr<SobelEdgeDetectionProgram> SobelEdgeDetectionProgram::programWithResolution(QSize resolution)
{
    return std::shared_ptr<SobelEdgeDetectionProgram>(new SobelEdgeDetectionProgram(resolution));
}

SobelEdgeDetectionProgram::SobelEdgeDetectionProgram(QSize resolution)
    : TextureMapping3x3Program(QStringLiteral("SobelEdgeDetection"), resolution)
{
}

QStringList SobelEdgeDetectionProgram::uniformNames() const
{
    return TextureMapping3x3Program::uniformNames() + QStringList{QStringLiteral("invertColors")};
}

void SobelEdgeDetectionProgram::setupUniforms(const gpu::Program& program)
{
    TextureMapping3x3Program::setupUniforms(program);
    // Set after the base uniforms, while the program made current before renderToTexture is still
    // in use; the flag is sent as 0 or 1.
    glUniform1i(program.uniform(QStringLiteral("invertColors")), m_invertColors ? 1 : 0);
}
