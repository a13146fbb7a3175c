#pragma once

#include "platform/media/Frame.h"
#include "platform/media/FramePool.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace gpu {
class Context;
class Framebuffer;
class Texture;
class TextureCache;
}
class ProcessorFilter;
class ShaderCompiler;
class ShaderProgram;

// Runs chains of shader programs over BGRA frames and images with OpenGL ES 2.0. An engine owns its own
// context, made current for each call and released after it, so engines never draw into one another and may
// be used from any one thread at a time. A chain is linked through ShaderProgram::nextProgram; each program is
// one pass, and passes alternate between two intermediate targets.
//
// Frames take the pixel-buffer path through the engine's texture cache: the input, the two intermediate frames
// (ping and pong, made once) and the output each map to a texture of the cache when their pass comes, and a
// texture goes back once read, so a chain holds two at a time and the next frame reuses them. Output frames come
// from the engine's pool of frames of its resolution and go back to it when their holders drop them.
//
// A chain that has a processor form (ProcessorFilter) runs on the processor instead when the GL renderer is a
// software one (llvmpipe and its kind), where the same passes cost several times as much; on a graphics processor
// GL stays. The setting "filterPath" (KELMORA_FILTER_PATH) forces "gpu" or "processor". Both give the same pixels
// within one level.
class FilterEngine {
public:
    enum class Path { Gpu, Processor };

    // An engine over one chain; null when no GL context can be made or the application is in the background.
    static std::shared_ptr<FilterEngine> filterEngineWithProgram(std::shared_ptr<ShaderProgram> program);
    // An engine over several chains, the first one current; null for none (and as above).
    static std::shared_ptr<FilterEngine> filterEngineWithPrograms(std::vector<std::shared_ptr<ShaderProgram>> programs);
    ~FilterEngine();

    FilterEngine(const FilterEngine&) = delete;
    FilterEngine& operator=(const FilterEngine&) = delete;

    // Makes current the first chain whose head's vertex and fragment files are both `name`; false when none is.
    bool selectProgram(const QString& name);
    const std::shared_ptr<ShaderProgram>& currentProgram() const;
    // The current chain's resolution: the size of every frame and image it takes.
    QSize resolution() const;
    // The pool of BGRA frames of the resolution that outputs are taken from, made on first use (and made again
    // for a chain of another resolution).
    media::FramePool& pixelBufferPool();

    // The path the current chain runs on: the preferred one when the chain has that form, else GL.
    Path path() const;
    Path preferredPath() const { return m_preferred; }
    void setPreferredPath(Path path) { m_preferred = path; }
    // The path engines prefer on this renderer with this value of the "filterPath" setting.
    static Path preferredPathFor(bool softwareRenderer, const QString& setting);

    // A new frame holding the current chain's result (with the input's time); a null frame when the frame has
    // another size or the GPU fails. A chain that draws nothing (a raw one) answers the input itself.
    media::Frame applyFilterOnPixelBuffer(const media::Frame& frame);
    // The same result as applyFilterOnPixelBuffer(frame), for a frame that differs from an earlier one only inside
    // `area`, where `background` is the current chain's result for the earlier frame. When every pass of the chain
    // reads only its own pixel, only `area` is drawn, over a copy of `background`; any other chain filters the whole
    // frame. A null frame when a size differs or the GPU fails.
    media::Frame applyFilterOnPixelBuffer(const media::Frame& frame, const QRect& area, const media::Frame& background);
    // The smallest rectangle outside which two frames have the same pixels: empty when they are equal, the whole
    // frame when their sizes differ.
    static QRect changedArea(const media::Frame& frame, const media::Frame& reference);
    // Every pass of the current chain reads only its own pixel, so that an area can be filtered alone.
    bool filtersPixelsAlone() const;
    // The filtered image, in the input's layout when that is BGRA; the input itself for a raw chain, while the
    // application is in the background and on failure.
    QImage applyFilterOnImage(const QImage& image);
    // The image of the current chain's result for a camera or movie frame: a null image when the frame has
    // another size or the GPU fails; a raw chain answers the frame's own picture. A frame is this system's sample
    // and pixel buffer at once, so both take one.
    QImage applyFilterOnSampleImage(const media::Frame& pixelBuffer);
    QImage applyFilterOnSample(const media::Frame& sample) { return applyFilterOnSampleImage(sample); }

private:
    struct Chain {
        std::shared_ptr<ShaderProgram> head;
        std::vector<std::unique_ptr<ShaderCompiler>> compilers;
        std::shared_ptr<ProcessorFilter> processor;   // null: GL only
    };

    explicit FilterEngine(std::shared_ptr<gpu::Context> context);
    bool prepareTargets(QSize size);
    // Draws the current chain from frame into output, inside `area` only (and uploading only that) when it is not
    // empty: input, ping, pong, … output through the texture cache. Nothing drawn (a raw chain) leaves output
    // alone and sets *drawn false. False when a texture cannot be had or the GPU fails.
    bool draw(const media::Frame& frame, const QRect& area, media::Frame& output, bool* drawn);

    std::shared_ptr<gpu::Context> m_context;
    std::unique_ptr<gpu::Framebuffer> m_framebuffer;
    std::unique_ptr<gpu::TextureCache> m_fastTextureCache;
    std::unique_ptr<media::FramePool> m_pixelBufferPool;
    media::Frame m_pingPixelBuffer;
    media::Frame m_pongPixelBuffer;
    std::vector<Chain> m_chains;
    std::size_t m_current = 0;
    Path m_preferred = Path::Gpu;
};
