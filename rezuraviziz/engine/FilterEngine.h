#pragma once

#include "platform/media/Frame.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace gpu {
class Context;
class Framebuffer;
class Texture;
}
class ShaderCompiler;
class ShaderProgram;

// Runs chains of shader programs over BGRA frames and images with OpenGL ES 2.0. An engine owns its own
// context, made current for each call and released after it, so engines never draw into one another and may
// be used from any one thread at a time. A chain is linked through ShaderProgram::nextProgram; each program is
// one pass, and passes alternate between two intermediate textures.
class FilterEngine {
public:
    // An engine over one chain; null when no GL context can be made.
    static std::shared_ptr<FilterEngine> filterEngineWithProgram(std::shared_ptr<ShaderProgram> program);
    // An engine over several chains, the first one current; null for none.
    static std::shared_ptr<FilterEngine> filterEngineWithPrograms(std::vector<std::shared_ptr<ShaderProgram>> programs);
    ~FilterEngine();

    FilterEngine(const FilterEngine&) = delete;
    FilterEngine& operator=(const FilterEngine&) = delete;

    // Makes current the first chain whose head's vertex and fragment files are both `name`; false when none is.
    bool selectProgram(const QString& name);
    const std::shared_ptr<ShaderProgram>& currentProgram() const;
    // The current chain's resolution: the size of every frame and image it takes.
    QSize resolution() const;

    // A new frame holding the current chain's result (with the input's time); a null frame when the frame has
    // another size or the GPU fails. A chain that draws nothing (a raw one) answers the input itself.
    media::Frame applyFilterOnPixelBuffer(const media::Frame& frame);
    // The filtered image, in the input's layout when that is BGRA; the input itself for a raw chain and on
    // failure.
    QImage applyFilterOnImage(const QImage& image);

private:
    struct Chain {
        std::shared_ptr<ShaderProgram> head;
        std::vector<std::unique_ptr<ShaderCompiler>> compilers;
    };

    explicit FilterEngine(std::shared_ptr<gpu::Context> context);
    bool prepareTargets(QSize size);

    std::shared_ptr<gpu::Context> m_context;
    std::unique_ptr<gpu::Framebuffer> m_framebuffer;
    std::unique_ptr<gpu::Texture> m_pingTexture;
    std::unique_ptr<gpu::Texture> m_pongTexture;
    std::vector<Chain> m_chains;
    std::size_t m_current = 0;
};
