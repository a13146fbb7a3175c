/*
 * Drives the mask painter for the effects editor: its stroke callbacks, its tool bar buttons and
 * the zooming of the picture it lies on. A stroke cancels any pending mask check, pauses the
 * preview and slides the current tool bar away. When the stroke ends with a change, the sound is
 * disabled, the final movie is cleared and a delayed check is scheduled. That check,
 * removeMaskAndPlay, may clear the mask, then re-renders through applyFilter or resumes the
 * preview. Button handlers set the brush or eraser and its width, undo or clear, and re-render the
 * same way. Zoom callbacks decide whether one finger paints or scrolls.
 */
#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/base/Clock.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/creation/EditToolbars.h"

namespace {

// Delay handed to base::after by scheduleDelayedMaskCheck. Each new stroke cancels the pending
// check in willStartPanning, so the check runs only once the user stops drawing for this long.
constexpr double kMaskCheckDelay = 0.8;
// Widths given to setBrushSize by the big and small brush and eraser buttons; the eraser reuses
// the brush widths.
constexpr float kBigBrush = 30;
constexpr float kSmallBrush = 15;

}

// Cancelling first means a quick second stroke never re-renders in the middle of drawing. The
// cancel happens even during the demo, which otherwise returns early.
void SoundFilterController::willStartPanning(MaskPaintView& painter)
{
    m_maskCheck.cancel();
    if (painter.isDemoing())
        return;
    stopBusyIndicator();
    // Stored so that showCurrentToolbar, called when the stroke stops or is cancelled, slides back
    // exactly what was hidden: the whole panel on a screen that is not tall, only the selected
    // tool bar otherwise.
    m_paintedHideWholePanel = !MivoIsTallScreenDevice();
    hideCurrentToolbar(m_paintedHideWholePanel);
    // An eraser stroke on an empty mask first selects everything, so the stroke carves out of a
    // full mask instead of erasing nothing.
    if (painter.isCurrentlyErasing() && painter.paths().empty())
        painter.selectEverything();
    painter.cancelDemoAnimation();
}

void SoundFilterController::didStartPanning(MaskPaintView& painter)
{
    if (painter.isDemoing())
        return;
    // applyFilter fades the painter to alpha 0, so it is made visible again for the new stroke.
    // The preview is paused until the stroke ends.
    painter.setAlpha(1);
    if (m_toolbarViews.hideMaskChoices)
        m_toolbarViews.hideMaskChoices();
    pausePlayer();
}

void SoundFilterController::didStopPanning(MaskPaintView& painter)
{
    // A stroke that changed the mask leaves the preview paused until the delayed check has run; a
    // stroke that changed nothing resumes it at once. In both cases the tool bar comes back.
    if (painter.hasChangedInTheLastDraw()) {
        internalDisableSound();
        if (m_generator)
            m_generator->clearFinalMovie();
        scheduleDelayedMaskCheck();
    } else {
        startPlayer();
    }
    showCurrentToolbar(m_paintedHideWholePanel);
}

void SoundFilterController::didCancelPanning(MaskPaintView& painter)
{
    // The painter's own pan recogniser takes over the touches of a stroke under way by cancelling them: the stroke
    // goes on, and so does its pause.
    if (painter.panState() != 0)
        return;
    startPlayer();
    showCurrentToolbar(m_paintedHideWholePanel);
}

void SoundFilterController::scheduleDelayedMaskCheck()
{
    m_maskCheck.cancel();
    // The timer holds only a weak pointer, so a pending check neither keeps the editor alive nor
    // runs after the editor is gone.
    std::weak_ptr<SoundFilterController> weak = self();
    m_maskCheck = base::after(kMaskCheckDelay, [weak] {
        if (auto self = weak.lock())
            self->removeMaskAndPlay();
    });
}

void SoundFilterController::removeMaskAndPlay()
{
    m_maskCheck.cancel();   // a check run now stands for the one that was due
    if (!m_maskPaintView || m_maskPaintView->panState() == 2)
        return;
    // A full-screen selection is cleared. While erasing, the mask is rendered from its paths at
    // the painter's size with an identity transform, only to test it, and is cleared when that
    // image is all white. The re-render below then sees the change.
    if (m_maskPaintView->fullScreenSelected()) {
        m_maskPaintView->clear();
    } else if (m_maskPaintView->isCurrentlyErasing()) {
        const QSize size = m_maskPaintView->bounds().size().toSize();
        if (MivoIsImageAllWhite(MivoMaskImageFromPaths(m_maskPaintView->paths(), QTransform(), size)))
            m_maskPaintView->clear();
    }
    // Only a changed mask costs a new render; otherwise the paused preview simply resumes.
    if (m_maskPaintView->hasChangedInTheLastDraw())
        applyFilter();
    else
        startPlayer();
}

void SoundFilterController::maskToolbarButtonWillClick(int code)
{
    dismissCurrentTutorialHelpLabel();
    // Runs before the click is handled: undo and clear make the faded painter visible, so their
    // result shows.
    if ((code == MaskToolbarUndo || code == MaskToolbarClear) && m_maskPaintView)
        m_maskPaintView->setAlpha(1);
}

void SoundFilterController::maskToolbarButtonClicked(int code)
{
    // Unknown codes do nothing, but the help label is still dismissed.
    switch (code) {
    case MaskToolbarBigBrush: handleBrushTouched(kBigBrush); break;
    case MaskToolbarSmallBrush: handleBrushTouched(kSmallBrush); break;
    case MaskToolbarBigEraser: handleEraserTouched(kBigBrush); break;
    case MaskToolbarSmallEraser: handleEraserTouched(kSmallBrush); break;
    case MaskToolbarUndo: didTapUndoButton(); break;
    case MaskToolbarClear: didTapClearButton(); break;
    default: break;
    }
    dismissCurrentTutorialHelpLabel();
}

void SoundFilterController::handleBrushTouched(float width)
{
    if (!m_maskPaintView)
        return;
    m_maskPaintView->setBrushSize(width);
    m_maskPaintView->setIsCurrentlyErasing(false);
    m_maskPaintView->setAlpha(1);
    const auto& paths = m_maskPaintView->paths();
    // A mask that is a single fill path is cleared, so the brush starts on an empty mask instead
    // of adding to the fill.
    if (paths.size() == 1 && paths.front()->isFill())
        m_maskPaintView->clear();
}

void SoundFilterController::handleEraserTouched(float width)
{
    if (!m_maskPaintView)
        return;
    m_maskPaintView->setBrushSize(width);
    m_maskPaintView->setIsCurrentlyErasing(true);
    // As in willStartPanning, an eraser on an empty mask selects everything first, so there is
    // something to erase.
    if (m_maskPaintView->paths().empty())
        m_maskPaintView->selectEverything();
    m_maskPaintView->setAlpha(1);
}

void SoundFilterController::didTapUndoButton()
{
    // Undo on an empty mask is ignored, which also spares a needless render.
    if (!m_maskPaintView || m_maskPaintView->paths().empty())
        return;
    m_maskPaintView->undo();
    applyFilter();
}

void SoundFilterController::didTapClearButton()
{
    if (!m_maskPaintView)
        return;
    m_maskPaintView->clear();
    applyFilter();
    // After clearing, the brush is selected again. The selectBrush callback decides big or small;
    // without that callback the big brush is used.
    const bool big = m_toolbarViews.selectBrush ? m_toolbarViews.selectBrush() : true;
    handleBrushTouched(big ? kBigBrush : kSmallBrush);
}

void SoundFilterController::enableDrawing()
{
    if (m_scrollView) {
        // Drawing allows zoom from 1 to 6 and resets to 1; disableDrawing below locks it at 1.
        m_scrollView->setMinimumZoomScale(1.0);
        m_scrollView->setMaximumZoomScale(6.0);
        m_scrollView->setZoomScale(1.0);
    }
    if (m_maskPaintView)
        m_maskPaintView->enablePanGesture();
}

void SoundFilterController::disableDrawing()
{
    if (m_scrollView) {
        m_scrollView->setMinimumZoomScale(1.0);
        m_scrollView->setMaximumZoomScale(1.0);
        m_scrollView->setZoomScale(1.0);
    }
    if (m_maskPaintView)
        m_maskPaintView->disablePanGesture();
}

void SoundFilterController::enablePan()
{
    if (m_scrollView)
        m_scrollView->setScrollEnabled(true);
}

void SoundFilterController::disablePan()
{
    // Scrolling is turned off only above 1.01. At scale 1.0 nothing changes; at 2.0 scrolling
    // stops, so one finger paints instead of moving the picture.
    if (m_scrollView && m_scrollView->zoomScale() > 1.01)
        m_scrollView->setScrollEnabled(false);
}

std::shared_ptr<kit::View> SoundFilterController::viewForZoomingInScrollView(kit::ScrollView&)
{
    // The content view holds the still, the preview and the painter, so all three zoom together.
    return m_scrollContentView;
}

void SoundFilterController::scrollViewDidZoom(kit::ScrollView& scrollView)
{
    if (!m_scrollContentView || !m_maskPaintView)
        return;
    // The content size follows the zoomed frame, so the whole enlarged picture can be reached.
    scrollView.setContentSize(m_scrollContentView->frame().size());
    // New strokes keep their width on screen; one finger paints on a zoomed picture instead of scrolling it.
    m_maskPaintView->setZoomScale(float(scrollView.zoomScale()));
    dismissCurrentTutorialHelpLabel();
    // The painter's own gesture stays off while the pinch lasts, so a pinch leaves no stroke.
    // scrollViewDidEndZooming turns it back on.
    m_maskPaintView->disablePanGesture();
    if (scrollView.zoomScale() > 1.01)
        disablePan();
    else
        enablePan();
}

void SoundFilterController::scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double)
{
    if (m_maskPaintView)
        m_maskPaintView->enablePanGesture();
    // The preview is resumed once the zoom ends.
    startPlayer();
}
