#pragma once

#include <GLES2/gl2.h>

#include <memory>

namespace gpu {
class Context;
class Program;
}
class ShaderProgram;

// Builds one ShaderProgram into a GL program on first use and draws its pass. A build that fails (a missing
// file, a compile or link error) is tried again at the next pass.
class ShaderCompiler {
public:
    static std::unique_ptr<ShaderCompiler> compilerWithProgram(std::shared_ptr<ShaderProgram> program,
                                                               std::shared_ptr<gpu::Context> context);
    ~ShaderCompiler();

    const std::shared_ptr<ShaderProgram>& program() const { return m_program; }

    // True when the GL program is built, or when the program is raw (nothing to build).
    bool loadShader();
    // Draws the pass from sourceTexture into the bound target; false when nothing was drawn (a raw program or
    // a failed build).
    bool applyShaderOnTexture(GLuint sourceTexture);

private:
    ShaderCompiler(std::shared_ptr<ShaderProgram> program, std::shared_ptr<gpu::Context> context);

    std::shared_ptr<ShaderProgram> m_program;
    std::shared_ptr<gpu::Context> m_context;
    std::unique_ptr<gpu::Program> m_glProgram;
    bool m_failureReported = false;
};
