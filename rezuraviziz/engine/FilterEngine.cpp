#include "rezuraviziz/engine/FilterEngine.h"

#include "platform/base/Settings.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Framebuffer.h"
#include "platform/gpu/Texture.h"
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
        for (std::shared_ptr<ShaderProgram> program = head; program; program = program->nextProgram())
            chain.compilers.push_back(ShaderCompiler::compilerWithProgram(program, context));
        chain.processor = ProcessorFilter::filterForChain(head);
        chain.head = std::move(head);
        engine->m_chains.push_back(std::move(chain));
    }
    engine->m_preferred = preferredPathFor(context->isSoftware(), base::setting(QStringLiteral("filterPath")));
    engine->m_framebuffer = gpu::Framebuffer::create(context);
    if (!engine->m_framebuffer || !engine->prepareTargets(engine->resolution()))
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
        if (head.vertexShaderName() == name && head.fragmentShaderName() == name) {
            m_current = i;
            return true;
        }
    }
    return false;
}

const std::shared_ptr<ShaderProgram>& FilterEngine::currentProgram() const
{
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
    return softwareRenderer ? Path::Processor : Path::Gpu;
}

FilterEngine::Path FilterEngine::path() const
{
    return m_preferred == Path::Processor && m_chains[m_current].processor ? Path::Processor : Path::Gpu;
}

bool FilterEngine::prepareTargets(QSize size)
{
    if (m_pingTexture && m_pingTexture->width() == size.width() && m_pingTexture->height() == size.height())
        return true;
    m_pingTexture = gpu::Texture::create(m_context, size.width(), size.height());
    m_pongTexture = gpu::Texture::create(m_context, size.width(), size.height());
    return m_pingTexture && m_pongTexture && m_framebuffer->attach(*m_pongTexture);
}

gpu::Texture* FilterEngine::draw(const media::Frame& frame, const QRect& area, bool* failed)
{
    // With an area, the passes read the input there only.
    const QRect uploaded = area.isEmpty() ? QRect(QPoint(0, 0), resolution()) : area;
    *failed = !prepareTargets(resolution()) || !m_pingTexture->upload(frame.bits(), frame.stride(), uploaded);
    if (*failed) {
        qCWarning(lcFilter, "Unable to create the fast ping-pong textures. Bailing out.");
        return nullptr;
    }
    if (!area.isEmpty()) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(area.x(), area.y(), area.width(), area.height());
    }
    // Each pass reads the previous pass's target; a pass that cannot be built is left out.
    gpu::Texture* source = m_pingTexture.get();
    gpu::Texture* target = m_pongTexture.get();
    bool drawn = false;
    for (const auto& compiler : m_chains[m_current].compilers) {
        *failed = !m_framebuffer->attach(*target);
        if (*failed)
            break;
        if (compiler->applyShaderOnTexture(source->name())) {
            std::swap(source, target);
            drawn = true;
        }
    }
    if (!area.isEmpty())
        glDisable(GL_SCISSOR_TEST);
    return drawn && !*failed ? source : nullptr;
}

media::Frame FilterEngine::applyFilterOnPixelBuffer(const media::Frame& frame)
{
    const QSize size = resolution();
    if (frame.isNull() || frame.width() != size.width() || frame.height() != size.height()) {
        qCWarning(lcFilter) << "The filter engine takes frames of" << size << "only";
        return {};
    }
    if (path() == Path::Processor) {
        ProcessorFilter& processor = *m_chains[m_current].processor;
        if (processor.isEmpty())
            return frame;
        media::Frame filtered = media::Frame::allocate(size.width(), size.height());
        processor.apply(frame, filtered, QRect(QPoint(0, 0), size));
        filtered.setTime(frame.time());
        return filtered;
    }
    gpu::Context::Scope scope(*m_context);
    if (!scope.isCurrent())
        return {};
    bool failed = false;
    gpu::Texture* result = draw(frame, QRect(), &failed);
    if (failed)
        return {};
    if (!result)
        return frame;

    media::Frame filtered = media::Frame::allocate(size.width(), size.height());
    if (!m_framebuffer->attach(*result) || !m_framebuffer->read(filtered.bits(), filtered.stride()))
        return {};
    filtered.setTime(frame.time());
    return filtered;
}

QRect FilterEngine::changedArea(const media::Frame& frame, const media::Frame& reference)
{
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
        if (std::memcmp(a, b, std::size_t(width) * 4) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;   // only a change left of the area so far can widen it
        while (x < left && a[x] == b[x])
            ++x;
        left = x;
        int r = width - 1;
        while (r > right && a[r] == b[r])
            --r;
        right = r;
    }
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
    if (!filtersPixelsAlone() || area == whole)
        return applyFilterOnPixelBuffer(frame);
    if (frame.isNull() || frame.width() != size.width() || frame.height() != size.height() || background.isNull()
        || background.width() != size.width() || background.height() != size.height()) {
        qCWarning(lcFilter) << "The filter engine takes frames of" << size << "only";
        return {};
    }
    media::Frame filtered = background;
    filtered.detach();
    filtered.setTime(frame.time());
    const QRect drawn = area & whole;
    if (drawn.isEmpty())
        return filtered;
    if (path() == Path::Processor) {
        ProcessorFilter& processor = *m_chains[m_current].processor;
        if (processor.isEmpty())
            return frame;
        processor.apply(frame, filtered, drawn);
        return filtered;
    }
    gpu::Context::Scope scope(*m_context);
    if (!scope.isCurrent())
        return {};
    bool failed = false;
    gpu::Texture* result = draw(frame, drawn, &failed);
    if (failed)
        return {};
    if (!result)
        return frame;
    if (!m_framebuffer->attach(*result) || !m_framebuffer->read(filtered.bits(), filtered.stride(), drawn))
        return {};
    return filtered;
}

QImage FilterEngine::applyFilterOnSampleImage(const media::Frame& pixelBuffer)
{
    const media::Frame result = applyFilterOnPixelBuffer(pixelBuffer);
    return result.isNull() ? QImage() : result.sharedImage();
}

QImage FilterEngine::applyFilterOnImage(const QImage& image)
{
    if (image.isNull() || currentProgram()->isRaw() || MivoIsAppInBackground())
        return image;
    const media::Frame result = applyFilterOnPixelBuffer(frameSharingImage(image));
    return result.isNull() ? image : result.sharedImage(bgraFormatFor(image));
}
