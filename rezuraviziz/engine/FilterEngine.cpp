#include "rezuraviziz/engine/FilterEngine.h"

#include "platform/gpu/Context.h"
#include "platform/gpu/Framebuffer.h"
#include "platform/gpu/Texture.h"
#include "rezuraviziz/engine/FilterLog.h"
#include "rezuraviziz/engine/FrameImage.h"
#include "rezuraviziz/engine/ShaderCompiler.h"
#include "rezuraviziz/engine/ShaderProgram.h"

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
    if (programs.empty())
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
        chain.head = std::move(head);
        engine->m_chains.push_back(std::move(chain));
    }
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

bool FilterEngine::prepareTargets(QSize size)
{
    if (m_pingTexture && m_pingTexture->width() == size.width() && m_pingTexture->height() == size.height())
        return true;
    m_pingTexture = gpu::Texture::create(m_context, size.width(), size.height());
    m_pongTexture = gpu::Texture::create(m_context, size.width(), size.height());
    return m_pingTexture && m_pongTexture && m_framebuffer->attach(*m_pongTexture);
}

media::Frame FilterEngine::applyFilterOnPixelBuffer(const media::Frame& frame)
{
    const QSize size = resolution();
    if (frame.isNull() || frame.width() != size.width() || frame.height() != size.height()) {
        qCWarning(lcFilter) << "The filter engine takes frames of" << size << "only";
        return {};
    }
    gpu::Context::Scope scope(*m_context);
    if (!scope.isCurrent() || !prepareTargets(size) || !m_pingTexture->upload(frame.bits(), frame.stride()))
        return {};

    // Each pass reads the previous pass's target; a pass that cannot be built is left out.
    gpu::Texture* source = m_pingTexture.get();
    gpu::Texture* target = m_pongTexture.get();
    bool drawn = false;
    for (const auto& compiler : m_chains[m_current].compilers) {
        if (!m_framebuffer->attach(*target))
            return {};
        if (compiler->applyShaderOnTexture(source->name())) {
            std::swap(source, target);
            drawn = true;
        }
    }
    if (!drawn)
        return frame;

    media::Frame result = media::Frame::allocate(size.width(), size.height());
    if (!m_framebuffer->attach(*source) || !m_framebuffer->read(result.bits(), result.stride()))
        return {};
    result.setTime(frame.time());
    return result;
}

QImage FilterEngine::applyFilterOnImage(const QImage& image)
{
    if (image.isNull() || currentProgram()->isRaw())
        return image;
    const media::Frame result = applyFilterOnPixelBuffer(frameSharingImage(image));
    return result.isNull() ? image : result.sharedImage(bgraFormatFor(image));
}
