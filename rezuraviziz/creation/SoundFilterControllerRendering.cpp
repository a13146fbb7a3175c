/*
 * Re-renders the edited movie and shows its progress. applyFilter starts a background render of
 * the still and asks the generator for a final movie built from the filter, the mask paths and a
 * mask transform. It also fades the painter out and starts the busy indicator. The generator calls
 * back with progress, shown on the busy overlay, and on completion. Completion either finishes the
 * editor, when the state is Finishing, or shows the preview movie. Still renders carry a
 * generation number, so only the result of the latest request reaches the screen.
 */
#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "rezuraviziz/engine/Enhancer.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFile>

namespace {

// The still preview: the first frame of the (trimmed) movie, enhanced and filtered as the final movie will be.
// Runs on a background thread.
QImage renderAnchorFrame(const QString& moviePath, media::MediaTimeRange trim, bool enhanced, const FilterData& filter,
                         QSize resolution)
{
    const media::MovieAsset asset = media::MovieAsset::file(moviePath);
    // Reads from the trimmed range when it is valid, from the start of the whole movie otherwise.
    auto iterator = trim.isValid() ? MovieFrameIterator::iteratorWithAsset(asset, trim)
                                   : MovieFrameIterator::iteratorWithAsset(asset);
    if (!iterator)
        return {};
    QImage frame = iterator->nextFrame();
    // Only the first frame is needed, so reading stops right after it.
    iterator->cancelReading();
    if (frame.isNull())
        return {};
    if (enhanced) {
        Enhancer enhancer;
        // The enhancer uses the frame itself as its reference. If the reference is refused or the
        // result is null, the frame stays unenhanced.
        if (enhancer.setReferenceImage(frame)) {
            const QImage better = enhancer.enhanceImage(frame);
            if (!better.isNull())
                frame = better;
        }
    }
    if (!filter.isRaw()) {
        // The filter program is built for the render resolution. A missing engine or a null result
        // leaves the frame unfiltered.
        if (auto engine = FilterEngine::filterEngineWithProgram(filter.programWithResolution(resolution))) {
            const QImage filtered = engine->applyFilterOnImage(frame);
            if (!filtered.isNull())
                frame = filtered;
        }
    }
    // A null image here means no frame could be read; the caller then keeps the still it has.
    return frame;
}

}

void SoundFilterController::applyFilter(bool tearDown, bool needsRedisplay)
{
    if (!m_generator)
        return;
    // With tearDown the players go at once and the still stays visible; otherwise a running
    // preview goes on until showPreviewMovie decides.
    if (tearDown)
        cleanupPlayer();   // the still shows until the new movie plays
    // Read and reset by showPreviewMovie when the render completes.
    m_needsRedisplay = needsRedisplay;
    // Everything the still render needs is copied on the main thread before the final movie is
    // cleared.
    updateAnchorFrame();
    m_generator->clearFinalMovie();
    if (m_maskPaintView) {
        auto painter = m_maskPaintView;
        kit::animate(0.5, [painter] { painter->setAlpha(0); });
    }
    // The mask transform is built from the display transform and the render resolution, and is
    // given to the generator with the paths.
    const QTransform maskTransform = MivoMaskTransformFromDisplayTransform(m_displayTransform, float(m_resolution.width()),
                                                                           float(m_resolution.height()));
    // The request is counted and the progress starts again from 0 for this render.
    ++m_renderRequests;
    m_renderProgress = 0;
    // Without a painter, the movie is rendered with no mask paths.
    m_generator->generateFinalMovie(m_filterData, m_maskPaintView ? m_maskPaintView->paths() : std::vector<std::shared_ptr<MivoCGPath>>{},
                                    maskTransform);
    startBusyIndicator();
}

void SoundFilterController::updateAnchorFrame()
{
    if (!m_generator)
        return;
    const QString moviePath = m_generator->moviePath();
    const media::MediaTimeRange trim = m_generator->trimmedRange();
    const bool enhanced = m_generator->isEnhanced();
    // Values are copied into the task, so the background thread reads no member of the editor.
    const FilterData filter = m_filterData;
    const QSize resolution = m_resolution.toSize();
    // Each request raises the generation. A result whose generation is no longer current is
    // dropped on the main thread, as is a null frame or a result that arrives after the editor is
    // gone.
    const int generation = ++m_anchorGeneration;
    std::weak_ptr<SoundFilterController> weak = self();
    base::dispatchGlobal([=] {
        const QImage frame = renderAnchorFrame(moviePath, trim, enhanced, filter, resolution);
        base::dispatchMain([weak, frame, generation] {
            auto self = weak.lock();
            if (!self || generation != self->m_anchorGeneration || frame.isNull())
                return;   // a later request superseded this one
            self->showAnchorFrame(frame);
        });
    });
}

void SoundFilterController::showAnchorFrame(const QImage& image)
{
    // The still is kept for viewDidLoad, given to the model as both anchor frames and shown in the
    // image view.
    m_anchorFrame = image;
    if (m_rezuraviziz) {
        m_rezuraviziz->setFinalMovieAnchorFrame(image);
        m_rezuraviziz->setMovieAnchorFrame(image);
    }
    if (m_imageView)
        m_imageView->setImage(kit::Image(image));
}

void SoundFilterController::didProgress(CineGenerator&, int, float progress)
{
    // Progress is always recorded, even off screen, so it is current when the editor returns.
    m_renderProgress = progress;
    // A render that goes on while the user is back on the clip selector keeps its overlay to this screen.
    if (m_offScreen)
        return;
    // A missing overlay is brought back only while the editor is busy; otherwise progress changes
    // nothing on screen.
    if (!MivoIsBlockingOverlayShown()) {
        if (!m_isBusy)
            return;
        MivoShowBusyOverlay();
    }
    MivoSetBusyOverlayProgress(progress);
    startBusyIndicator();
}

void SoundFilterController::didGenerateFinalMovie(CineGenerator&, const QString& finalMoviePath)
{
    if (m_maskPaintView && m_maskPaintView->panState() == 2)
        return;
    MivoHideBusyOverlay();
    stopBusyIndicator();
    // Progress reaches 1 only for a reported path that names an existing file.
    if (!finalMoviePath.isEmpty() && QFile::exists(finalMoviePath))
        m_renderProgress = 1;
    // The state goes back to Editing before didTapDoneButton runs, so the done handling sees an
    // editor that is no longer finishing.
    if (m_state == EditorStateFinishing) {
        m_state = EditorStateEditing;
        didTapDoneButton();
        return;
    }
    // What plays is the preview movie, whatever the path reported.
    showPreviewMovie();
}

// A movie asked to be shown replaces the preview and plays from its start; any other leaves a running preview in
// place.
void SoundFilterController::showPreviewMovie()
{
    // The flag set by applyFilter is used once: a requested redisplay drops the old players, so
    // the new preview plays from its start.
    if (m_needsRedisplay) {
        m_needsRedisplay = false;
        cleanupPlayer();
    }
    setupPlayer();
}

void SoundFilterController::didClearMaskEffects(CineGenerator&)
{
    // When the generator drops the mask effects, the painter's strokes are cleared to match.
    if (m_maskPaintView)
        m_maskPaintView->clear();
}
