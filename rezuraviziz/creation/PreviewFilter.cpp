#include "rezuraviziz/creation/PreviewFilter.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/PlayerLayer.h"
#include "platform/media/PlayerItem.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MaskComposer.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/engine/MovieOperation.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcPreviewFilter, "kelmora.creation.previewfilter")

// The main thread's side and the pool's side of one filtered preview. Only one frame is on the pool at a time, so
// the engine and the composer are used by one thread at a time; they are made and dropped on the pool.
struct PreviewFilter::Shared {
    // Main thread.
    std::weak_ptr<kit::PlayerLayer> layer;
    std::weak_ptr<media::PlayerItem> item;
    media::Frame waiting;     // the newest frame on show not yet filtered
    media::Frame lastShown;   // the filtered frame this put in the layer last
    bool busy = false;        // a frame is on the pool
    bool stopped = false;
    int shown = 0;
    // The pool.
    FilterData filter;
    std::shared_ptr<const PreviewMask> mask;
    std::unique_ptr<MaskComposer> composer;
    bool composerFailed = false;
    std::shared_ptr<FilterEngine> engine;
    QSize engineSize;

    // The mask effects of the frame: made over the movie's first frame, read once; a null frame when they cannot be.
    media::Frame composeFrame(const media::Frame& frame)
    {
        if (!composer && !composerFailed) {
            MovieOperationData data;
            data.videoResolution = QSizeF(mask->videoSize);
            data.maskPaths = mask->strokes;
            data.maskTransform = mask->transform;
            composer = std::make_unique<MaskComposer>(data);
            media::Frame first;
            if (auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(mask->moviePath))) {
                first = iterator->copyNextSample();
                iterator->cancelReading();
            }
            composerFailed = first.isNull() || composer->compose(first, 0).isNull();
            if (composerFailed)
                qCWarning(lcPreviewFilter) << "no mask effects for the preview: the first frame of"
                                           << mask->moviePath << "could not be read at" << mask->videoSize;
        }
        return composerFailed ? media::Frame() : composer->compose(frame, 1);
    }

    media::Frame filterFrame(const media::Frame& sample)
    {
        const media::Frame frame = mask ? composeFrame(sample) : sample;
        if (frame.isNull())
            return {};
        if (filter.isRaw())
            return frame;
        const QSize size(frame.width(), frame.height());
        if (!engine || engineSize != size) {
            engine = FilterEngine::filterEngineWithProgram(filter.programWithResolution(size));
            engineSize = size;
            if (!engine)
                qCWarning(lcPreviewFilter) << "no filter engine for the preview of" << filter.filterName() << "at" << size;
        }
        return engine ? engine->applyFilterOnPixelBuffer(frame) : media::Frame();
    }

    // Drops the engine on the pool once nothing is on it.
    static void release(std::shared_ptr<Shared> shared)
    {
        base::dispatchGlobal([shared = std::move(shared)] {
            shared->engine.reset();
            shared->composer.reset();
        });
    }
};

PreviewFilter::PreviewFilter(std::shared_ptr<kit::PlayerLayer> layer, std::shared_ptr<media::PlayerItem> item,
                             FilterData filter, std::shared_ptr<const PreviewMask> mask)
    : m_filter(filter)
    , m_mask(mask)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->layer = layer;
    m_shared->item = item;
    m_shared->filter = std::move(filter);
    m_shared->mask = std::move(mask);
    if (!layer || !item)
        return;
    std::weak_ptr<Shared> weak = m_shared;
    m_frameObserver = item->addFrameObserver([weak](const media::FramePresentation& presentation) {
        if (auto shared = weak.lock()) {
            shared->waiting = presentation.frame;
            if (!shared->busy)
                filterNext(shared);
        }
    });
    m_shared->waiting = item->currentFrame();
    filterNext(m_shared);
}

PreviewFilter::~PreviewFilter()
{
    if (auto item = m_shared->item.lock(); item && m_frameObserver)
        item->removeFrameObserver(m_frameObserver);
    m_shared->stopped = true;
    m_shared->waiting = {};
    // Another filter may have taken the layer since; only this one's frame goes.
    if (auto layer = m_shared->layer.lock(); layer && !m_shared->lastShown.isNull()
                                            && layer->shownFrame().bits() == m_shared->lastShown.bits())
        layer->setShownFrame({});
    if (!m_shared->busy)
        Shared::release(m_shared);
}

bool PreviewFilter::filters(const kit::PlayerLayer* layer, const media::PlayerItem* item) const
{
    return layer && item && m_shared->layer.lock().get() == layer && m_shared->item.lock().get() == item;
}

int PreviewFilter::shownFrames() const { return m_shared->shown; }

bool PreviewFilter::isFiltering() const { return m_shared->busy; }

bool PreviewFilter::showsCurrentFrame() const
{
    const auto layer = m_shared->layer.lock();
    const auto item = m_shared->item.lock();
    const media::Frame& shown = m_shared->lastShown;
    if (!layer || !item || shown.isNull() || layer->shownFrame().bits() != shown.bits())
        return false;
    return std::abs(shown.time().seconds() - item->currentFrame().time().seconds()) < 1e-6;
}

void PreviewFilter::filterNext(const std::shared_ptr<Shared>& shared)
{
    shared->busy = false;
    if (shared->stopped) {
        Shared::release(shared);
        return;
    }
    if (shared->waiting.isNull())
        return;
    shared->busy = true;
    base::dispatchGlobal([shared, frame = std::exchange(shared->waiting, media::Frame())] {
        media::Frame filtered = shared->filterFrame(frame);
        base::dispatchMain([shared, filtered = std::move(filtered)] {
            if (!shared->stopped && !filtered.isNull()) {
                // A layer handed to another player shows that one's frames.
                auto layer = shared->layer.lock();
                auto item = shared->item.lock();
                if (layer && item && layer->player() && layer->player()->currentItem() == item) {
                    shared->lastShown = filtered;
                    layer->setShownFrame(filtered);
                    ++shared->shown;
                }
            }
            filterNext(shared);
        });
    });
}
