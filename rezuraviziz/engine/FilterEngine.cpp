/*
 * Implements the filter engine. Construction compiles one ShaderCompiler per program of each chain
 * in a new GL context and records the chain's processor form. Frame calls check sizes, then either
 * run the chain's ProcessorFilter or make the context current and call draw, which ping-pongs
 * through two pool frames and reads the last target back into an output frame. The area variant
 * copies the background and redraws only a rectangle when every pass reads only its own pixel;
 * changedArea finds such a rectangle. selectProgram picks the chain that every later call uses.
 */
#include "rezuraviziz/engine/FilterEngine.h"

#include "platform/base/Settings.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Framebuffer.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/TextureCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/FilterLog.h"
#include "rezuraviziz/engine/FrameImage.h"
#include "rezuraviziz/engine/ProcessorFilter.h"
#include "rezuraviziz/engine/ShaderCompiler.h"
#include "rezuraviziz/engine/ShaderProgram.h"

#include <cstdint>
#include <cstring>
#include <utility>

std::shared_ptr<FilterEngine> FilterEngine::filterEngineWithProgram(std::shared_ptr<ShaderProgram> program)
{
    std::vector<std::shared_ptr<ShaderProgram>> programs;
    programs.push_back(std::move(program));
    return filterEngineWithPrograms(std::move(programs));
}

std::shared_ptr<FilterEngine> FilterEngine::filterEngineWithPrograms(
    std::vector<std::shared_ptr<ShaderProgram>> programs)
{
    // Nothing of the GPU is taken up while the application is in the background.
    if (programs.empty() || MivoIsAppInBackground())
        return nullptr;
    for (const auto& head : programs) {
        if (!head || head->resolution().isEmpty())
            return nullptr;
    }
    std::shared_ptr<gpu::Context> context = gpu::Context::create();
    if (!context)
        return nullptr;
    std::shared_ptr<FilterEngine> engine(new FilterEngine(context));
    for (auto& head : programs) {
        Chain chain;
        // Walks the linked programs, making one compiler per pass in chain order; draw runs the
        // passes in this order.
        for (std::shared_ptr<ShaderProgram> program = head; program; program = program->nextProgram())
            chain.compilers.push_back(ShaderCompiler::compilerWithProgram(program, context));
        // The processor form may be null, which keeps this chain on GL whatever the preferred path
        // is.
        chain.processor = ProcessorFilter::filterForChain(head);
        chain.head = std::move(head);
        engine->m_chains.push_back(std::move(chain));
    }
    // A setting of gpu or processor, in any letter case, overrides the renderer-based choice.
    engine->m_preferred = preferredPathFor(context->isSoftware(), base::setting(QStringLiteral("filterPath")));
    engine->m_framebuffer = gpu::Framebuffer::create(context);
    engine->m_fastTextureCache = gpu::TextureCache::create(context);
    if (!engine->m_framebuffer || !engine->m_fastTextureCache)
        return nullptr;
    return engine;
}

FilterEngine::FilterEngine(std::shared_ptr<gpu::Context> context)
    : m_context(std::move(context))
{
}

FilterEngine::~FilterEngine() = default;

bool FilterEngine::selectProgram(const QString& name)
{
    for (std::size_t i = 0; i < m_chains.size(); ++i) {
        const ShaderProgram& head = *m_chains[i].head;
        // Both shader names must equal the name, and the first matching chain wins; m_current is
        // unchanged when nothing matches.
        if (head.vertexShaderName() == name && head.fragmentShaderName() == name) {
            m_current = i;
            return true;
        }
    }
    return false;
}

const std::shared_ptr<ShaderProgram>& FilterEngine::currentProgram() const
{
    // m_current always indexes a chain, because construction makes at least one and selectProgram
    // sets only indices it found.
    return m_chains[m_current].head;
}

QSize FilterEngine::resolution() const
{
    return currentProgram()->resolution();
}

FilterEngine::Path FilterEngine::preferredPathFor(bool softwareRenderer, const QString& setting)
{
    if (setting.compare(QLatin1String("gpu"), Qt::CaseInsensitive) == 0)
        return Path::Gpu;
    if (setting.compare(QLatin1String("processor"), Qt::CaseInsensitive) == 0)
        return Path::Processor;
    // For an unset or other value, a software renderer prefers the processor and a hardware one
    // prefers GL.
    return softwareRenderer ? Path::Processor : Path::Gpu;
}

FilterEngine::Path FilterEngine::path() const
{
    // The processor is used only when it is preferred and the current chain has a processor form.
    return m_preferred == Path::Processor && m_chains[m_current].processor ? Path::Processor : Path::Gpu;
}

media::FramePool& FilterEngine::pixelBufferPool()
{
    const QSize size = resolution();
    // The pool follows the current chain's size, so switching to a chain of another size replaces
    // it.
    if (!m_pixelBufferPool || m_pixelBufferPool->width() != size.width() || m_pixelBufferPool->height() != size.height())
        // From the heap: a render keeps more output frames alive than any pool would keep, and pages mapped and
        // given back for each of those frames cost more than the filtering itself.
        m_pixelBufferPool = std::make_unique<media::FramePool>(size.width(), size.height(), 8, media::FramePool::Memory::Heap);
    return *m_pixelBufferPool;
}

bool FilterEngine::prepareTargets(QSize size)
{
    // Ping and pong are acquired again only when missing or of another size; otherwise they stay
    // held across frames.
    if (!m_pingPixelBuffer || m_pingPixelBuffer.width() != size.width() || m_pingPixelBuffer.height() != size.height()) {
        m_pingPixelBuffer = pixelBufferPool().acquire();
        m_pongPixelBuffer = pixelBufferPool().acquire();
    }
    return m_pingPixelBuffer && m_pongPixelBuffer;
}

bool FilterEngine::draw(const media::Frame& frame, const QRect& area, media::Frame& output, bool* drawn)
{
    *drawn = false;
    const QRect whole(QPoint(0, 0), resolution());
    // With an area, the passes read the input there only.
    const QRect uploaded = area.isEmpty() ? whole : area;
    const auto map = [this](const media::Frame& buffer, const QRect& area) {
        return m_fastTextureCache->textureFromBuffer(buffer.bits(), buffer.width(), buffer.height(), buffer.stride(), area);
    };
    // Targets are prepared for the whole resolution even when only an area is drawn.
    gpu::Texture* source = prepareTargets(whole.size()) ? map(frame, uploaded) : nullptr;
    if (!source) {
        qCWarning(lcFilter, "Unable to create the fast ping-pong textures. Bailing out.");
        return false;
    }
    if (!area.isEmpty()) {
        // The scissor keeps every pass from writing outside the area.
        glEnable(GL_SCISSOR_TEST);
        glScissor(area.x(), area.y(), area.width(), area.height());
    }
    // Input, ping, pong, ping, … output: each pass reads the previous pass's target. A target is mapped when its
    // pass comes and a source is taken back once read, so the chain holds two textures at a time whatever its
    // length. A pass that cannot be built is left out, and the next one reads what the last pass drawn drew.
    const auto& compilers = m_chains[m_current].compilers;
    const media::Frame* sourceBuffer = &frame;
    bool ok = true;
    for (std::size_t i = 0; i < compilers.size() && ok; ++i) {
        // The last pass writes the output and earlier passes alternate, starting with ping: three
        // passes go input to ping, ping to pong, pong to output, and a single pass goes input to
        // output.
        const media::Frame* targetBuffer = i + 1 == compilers.size()         ? &output
                                         : sourceBuffer == &m_pingPixelBuffer ? &m_pongPixelBuffer
                                                                              : &m_pingPixelBuffer;
        gpu::Texture* target = map(*targetBuffer, {});
        if (!target)
            qCWarning(lcFilter, "Unable to create the fast ping-pong textures. Bailing out.");
        // A target that cannot be mapped or attached stops the loop with ok set false.
        ok = target && m_framebuffer->attach(*target);
        // On success the read source goes back to the cache and the target becomes the next
        // source; on a failed pass the target is released and the source stays.
        if (ok && compilers[i]->applyShaderOnTexture(source->name())) {
            m_fastTextureCache->release(source);
            source = target;
            sourceBuffer = targetBuffer;
            *drawn = true;
        } else if (target) {
            m_fastTextureCache->release(target);
        }
    }
    if (!area.isEmpty())
        glDisable(GL_SCISSOR_TEST);
    // The result reaches the output frame by a read-back, of the output's texture or, when the last pass could not
    // be drawn, of the target the last pass drawn left it in.
    ok = ok && (!*drawn || (m_framebuffer->attach(*source) && m_framebuffer->read(output.bits(), output.stride(), uploaded)));
    m_fastTextureCache->flush();
    return ok;
}

media::Frame FilterEngine::applyFilterOnPixelBuffer(const media::Frame& frame)
{
    const QSize size = resolution();
    // Only frames of the chain's exact resolution are accepted.
    if (frame.isNull() || frame.width() != size.width() || frame.height() != size.height()) {
        qCWarning(lcFilter) << "The filter engine takes frames of" << size << "only";
        return {};
    }
    if (path() == Path::Processor) {
        ProcessorFilter& processor = *m_chains[m_current].processor;
        // An empty processor chain filters nothing, so the input is answered as it is.
        if (processor.isEmpty())
            return frame;
        media::Frame filtered = pixelBufferPool().acquire();
        if (filtered.isNull())
            return {};
        processor.apply(frame, filtered, QRect(QPoint(0, 0), size));
        // The result keeps the input's time, as on the GL path.
        filtered.setTime(frame.time());
        return filtered;
    }
    // The scope makes the engine's context current for this call, and draw must run inside it.
    gpu::Context::Scope scope(*m_context);
    if (!scope.isCurrent())
        return {};
    media::Frame filtered = pixelBufferPool().acquire();
    if (filtered.isNull()) {
        qCWarning(lcFilter, "Unable to create the fast ping-pong textures. Bailing out.");
        return {};
    }
    bool drawn = false;
    if (!draw(frame, QRect(), filtered, &drawn))
        return {};
    // When nothing was drawn, as with a raw chain, the input itself is answered.
    if (!drawn)
        return frame;
    filtered.setTime(frame.time());
    return filtered;
}

QRect FilterEngine::changedArea(const media::Frame& frame, const media::Frame& reference)
{
    // A null frame or a size mismatch counts as a change everywhere, giving the whole of frame.
    if (frame.isNull() || reference.isNull() || frame.width() != reference.width() || frame.height() != reference.height())
        return QRect(0, 0, frame.width(), frame.height());
    const int width = frame.width();
    int top = -1;
    int bottom = -1;
    int left = width;
    int right = -1;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* a = reinterpret_cast<const std::uint32_t*>(frame.scanLine(y));
        const auto* b = reinterpret_cast<const std::uint32_t*>(reference.scanLine(y));
        // Identical rows are skipped whole with one memcmp of width * 4 bytes.
        if (std::memcmp(a, b, std::size_t(width) * 4) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;   // only a change left of the area so far can widen it
        // With width 8, a row differing at columns 2..5 sets left 2 and right 5. A later row
        // differing only at column 6 scans x up to 2 and r down from 7 to 6, giving left 2 and
        // right 6.
        while (x < left && a[x] == b[x])
            ++x;
        left = x;
        int r = width - 1;
        while (r > right && a[r] == b[r])
            --r;
        right = r;
    }
    // The corners are inclusive, so that example over rows 3 and 4 gives a rectangle at (2,3) of
    // size 5x2; if no row differs, the result is an empty rectangle.
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool FilterEngine::filtersPixelsAlone() const
{
    for (auto program = m_chains[m_current].head; program; program = program->nextProgram()) {
        if (!program->readsOnlyItsOwnPixel())
            return false;
    }
    return true;
}

media::Frame FilterEngine::applyFilterOnPixelBuffer(const media::Frame& frame, const QRect& area,
                                                    const media::Frame& background)
{
    const QSize size = resolution();
    const QRect whole(QPoint(0, 0), size);
    // A chain with a pass that reads other pixels, or an area covering the whole frame, takes the
    // whole-frame path and ignores the background.
    if (!filtersPixelsAlone() || area == whole)
        return applyFilterOnPixelBuffer(frame);
    if (frame.isNull() || frame.width() != size.width() || frame.height() != size.height() || background.isNull()
        || background.width() != size.width() || background.height() != size.height()) {
        qCWarning(lcFilter) << "The filter engine takes frames of" << size << "only";
        return {};
    }
    // The output is a frame of the pool holding the background, where the area is drawn.
    media::Frame filtered = pixelBufferPool().acquire();
    if (filtered.isNull())
        return {};
    // The copy goes row by row through scanLine, width * 4 bytes per row.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(filtered.scanLine(y), background.scanLine(y), std::size_t(size.width()) * 4);
    filtered.setTime(frame.time());
    // An area partly outside the frame is clipped; an area wholly outside it answers the
    // background copy carrying the new frame's time.
    const QRect drawn = area & whole;
    if (drawn.isEmpty())
        return filtered;
    if (path() == Path::Processor) {
        ProcessorFilter& processor = *m_chains[m_current].processor;
        // An empty processor chain answers the input, not the background copy.
        if (processor.isEmpty())
            return frame;
        processor.apply(frame, filtered, drawn);
        return filtered;
    }
    gpu::Context::Scope scope(*m_context);
    if (!scope.isCurrent())
        return {};
    bool passes = false;
    if (!draw(frame, drawn, filtered, &passes))
        return {};
    // When nothing was drawn, the input is answered, as on the whole-frame path.
    return passes ? filtered : frame;
}

QImage FilterEngine::applyFilterOnSampleImage(const media::Frame& pixelBuffer)
{
    const media::Frame result = applyFilterOnPixelBuffer(pixelBuffer);
    // A null result gives a null image; otherwise the image comes from sharedImage on the result
    // frame.
    return result.isNull() ? QImage() : result.sharedImage();
}

QImage FilterEngine::applyFilterOnImage(const QImage& image)
{
    // A null image, a raw chain or a background state skips all work and answers the image itself.
    if (image.isNull() || currentProgram()->isRaw() || MivoIsAppInBackground())
        return image;
    const media::Frame result = applyFilterOnPixelBuffer(frameSharingImage(image));
    // On failure the original image comes back, so a non-null input never yields a null image.
    return result.isNull() ? image : result.sharedImage(bgraFormatFor(image));
}
