/*
 * Turns one ShaderProgram into a GL program on demand and draws its pass. applyShaderOnTexture
 * first calls loadShader, which builds once from the program's sources and the shared attribute
 * list and keeps the result. A failed build leaves the pointer null, so the next call tries again,
 * but only the first failure is logged. Raw programs skip both the build and the draw.
 */
#include "rezuraviziz/engine/ShaderCompiler.h"

#include "platform/gpu/Program.h"
#include "rezuraviziz/engine/FilterLog.h"
#include "rezuraviziz/engine/ShaderProgram.h"

#include <utility>

namespace {

// The full-target quad: texture coordinate (0, 0) is the first stored pixel, so rows keep their memory order.
constexpr GLfloat quadVertices[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat quadTextureCoordinates[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

}

std::unique_ptr<ShaderCompiler> ShaderCompiler::compilerWithProgram(std::shared_ptr<ShaderProgram> program,
                                                                    std::shared_ptr<gpu::Context> context)
{
    return std::unique_ptr<ShaderCompiler>(new ShaderCompiler(std::move(program), std::move(context)));
}

ShaderCompiler::ShaderCompiler(std::shared_ptr<ShaderProgram> program, std::shared_ptr<gpu::Context> context)
    : m_program(std::move(program)), m_context(std::move(context))
{
}

ShaderCompiler::~ShaderCompiler() = default;

bool ShaderCompiler::loadShader()
{
    if (m_glProgram || m_program->isRaw())
        return true;
    m_glProgram = gpu::Program::build(m_context, m_program->vertexProgramString(), m_program->fragmentProgramString(),
                                      ShaderProgram::shaderAttributes(), m_program->uniformNames());
    // std::exchange sets the flag and returns its old value, so only the first failed build is
    // logged while every later call still attempts a build.
    if (!m_glProgram && !std::exchange(m_failureReported, true))
        qCWarning(lcFilter) << "Cannot build the program" << m_program->vertexShaderName()
                            << m_program->fragmentShaderName();
    return m_glProgram != nullptr;
}

bool ShaderCompiler::applyShaderOnTexture(GLuint sourceTexture)
{
    // Raw programs return false before any GL call. use() must come before renderToTexture because
    // the glUniform calls made there apply to the current program.
    if (m_program->isRaw() || !loadShader())
        return false;
    m_glProgram->use();
    m_program->renderToTexture(*m_glProgram, quadVertices, quadTextureCoordinates, sourceTexture);
    return true;
}
