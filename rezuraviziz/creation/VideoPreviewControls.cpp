/*
 * Camera preview overlay that turns touches into delegate calls. It wraps a CameraPreviewView
 * showing live frames and adds draggable focus and exposure marks and the flash, camera-switch,
 * import and discard buttons. m_viewState records which marks are up (0 none, 1 the combined mark,
 * 2 separate focus and exposure marks). m_recordingState (0, 1 or 2) decides which buttons show
 * and what a touch does. Two timers carry delayed work: a zero-delay recording start queued on
 * touch-down and a 2 s hide of the marks, and every later touch or pan event cancels both before
 * scheduling anew.
 */
#include "rezuraviziz/creation/VideoPreviewControls.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/Touch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/TimerProgress.h"
#include "rezuraviziz/appstate/AppHost.h"

#include <QTransform>

#include <cmath>

std::shared_ptr<CameraPreviewView> CameraPreviewView::make()
{
    auto view = std::shared_ptr<CameraPreviewView>(new CameraPreviewView());
    view->setBackgroundColor(Qt::black);
    view->setContentMode(kit::ContentMode::ScaleAspectFill);
    view->setClipsToBounds(true);
    // Touches pass through the preview to the controls.
    view->setUserInteractionEnabled(false);
    return view;
}

void CameraPreviewView::showFrame(const QImage& image)
{
    setImage(kit::Image(image));
}

// Created through a shared_ptr before setUp, because setUp calls shared_from_this for the weak
// captures.
std::shared_ptr<VideoPreviewControls> VideoPreviewControls::controlsWithPreviewLayer(std::shared_ptr<CameraPreviewView> layer)
{
    auto controls = std::shared_ptr<VideoPreviewControls>(new VideoPreviewControls());
    controls->setUp(std::move(layer));
    return controls;
}

// Button positions in setUp are computed from these initial 320×427 bounds.
VideoPreviewControls::VideoPreviewControls() : kit::View(QRectF(0, 0, 320, 427)) {}

VideoPreviewControls::~VideoPreviewControls()
{
    cancelDelayedWork();
}

void VideoPreviewControls::setUp(std::shared_ptr<CameraPreviewView> layer)
{
    setUserInteractionEnabled(true);
    setBackgroundColor(Qt::transparent);
    updatePreviewLayer(std::move(layer));

    // Each mark is 70×70, hidden by alpha 0 and takes touches so its pan recogniser can fire.
    auto indicator = [](const QString& image) {
        auto view = kit::ImageView::make(kit::Image::named(image));
        view->setFrame(QRectF(0, 0, 70, 70));
        view->setAlpha(0);
        view->setUserInteractionEnabled(true);
        return view;
    };
    m_combinedExposureFocusView = kit::View::make(QRectF(0, 0, 70, 70));
    m_combinedExposureFocusView->setAlpha(0);
    m_combinedExposureFocusView->addSubview(indicator(QStringLiteral("DazudazUdiviz/Camera/IconFocus.png")));
    m_combinedExposureFocusView->addSubview(indicator(QStringLiteral("DazudazUdiviz/Camera/IconExposure.png")));
    // Icons inside the combined mark stay opaque, so only the container's alpha decides whether it
    // shows.
    for (const auto& sub : m_combinedExposureFocusView->subviews())
        sub->setAlpha(1);
    addSubview(m_combinedExposureFocusView);
    m_focusView = indicator(QStringLiteral("DazudazUdiviz/Camera/IconFocus.png"));
    m_exposureView = indicator(QStringLiteral("DazudazUdiviz/Camera/IconExposure.png"));
    addSubview(m_focusView);
    addSubview(m_exposureView);

    // Callbacks hold this weak pointer so buttons and recognisers do not keep the controls alive.
    std::weak_ptr<VideoPreviewControls> weak = std::static_pointer_cast<VideoPreviewControls>(shared_from_this());
    // Each mark may be dragged with one finger.
    for (const auto& mark : {m_combinedExposureFocusView, m_focusView, m_exposureView}) {
        mark->setUserInteractionEnabled(true);
        auto pan = kit::PanGestureRecognizer::make();
        pan->setMinimumNumberOfTouches(1);
        pan->setMaximumNumberOfTouches(1);
        // The mark is captured weakly too, since the mark owns the recogniser that owns this
        // action.
        pan->addAction([weak, mark = std::weak_ptr<kit::View>(mark)](kit::GestureRecognizer& gesture) {
            auto self = weak.lock();
            if (auto view = mark.lock(); self && view)
                self->didPanFocusExposure(gesture, *view);
        }, weak);
        mark->addGestureRecognizer(pan);
    }
    // With an empty frame the button takes its image's size, or 42×42 when the image has none.
    auto button = [this](const QString& image, const QRectF& frame) {
        auto b = kit::Button::make(frame);
        const kit::Image face = kit::Image::named(image);
        b->setImage(face);
        if (frame.isEmpty())
            b->setFrame(QRectF(frame.topLeft(), face.size().isEmpty() ? QSizeF(42, 42) : face.size()));
        b->setBackgroundColor(Qt::transparent);
        b->setShowsTouchWhenHighlighted(true);
        addSubview(b);
        return b;
    };
    m_flashButton = button(QStringLiteral("DazudazUdiviz/Camera/IconFlash.png"), QRectF(15, 15, 42, 42));
    m_flashButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Camera/IconFlashActive.png")), kit::ControlState::Selected);
    m_flashButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        auto self = weak.lock();
        auto delegate = self ? self->m_delegate.lock() : nullptr;
        // The flash toggles only when a delegate answers setFlash; the selected state shows the
        // active icon.
        if (!delegate || !delegate->answersSetFlash())
            return;
        self->m_flashButton->setSelected(!self->m_flashButton->isSelected());
        delegate->didSetFlash(self->m_flashButton->isSelected(), *self);
    });
    m_cameraSwitchButton = button(QStringLiteral("DazudazUdiviz/Camera/IconFlipCamera.png"),
                                  QRectF(bounds().width() - 15 - 42, 15, 42, 42));
    m_cameraSwitchButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        auto self = weak.lock();
        if (auto delegate = self ? self->m_delegate.lock() : nullptr)
            delegate->didSwitchCameraForControls(*self);
    });
    // For example, on a non-tall device bottom is 427 − 87 = 340, so a 50×50 import image lands at
    // (255, 290).
    const double bottom = bounds().height() - bottomInset();
    m_importButton = button(QStringLiteral("CaptureAssets/BtnImport.png"), QRectF());
    m_importButton->setFrame(QRectF(bounds().width() - 15 - m_importButton->bounds().width(), bottom - m_importButton->bounds().height(),
                                    m_importButton->bounds().width(), m_importButton->bounds().height()));
    m_importButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        auto self = weak.lock();
        if (auto delegate = self ? self->m_delegate.lock() : nullptr)
            delegate->didTapImportForControls(*self);
    });
    m_discardButton = button(QStringLiteral("ButtonTrash.png"), QRectF());
    // Discard shares the import slot; updateAppearance shows import only in state 0 and discard
    // only in state 2.
    m_discardButton->setFrame(m_importButton->frame());
    m_discardButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        auto self = weak.lock();
        if (!self)
            return;
        // The controls act as the sheet's delegate, and clickedButtonAtIndex gets the choice; the
        // sheet is shown in the superview when there is one.
        self->m_discardSheet = kit::ActionSheet::make(QString(), weak, QStringLiteral("Cancel"), QStringLiteral("Discard Cine"));
        self->m_discardSheet->showInView(self->superview() ? self->superview() : self.get());
    });
    m_isShowingTutorial = false;
    updateExpandCombinedTouchArea();
    updateAppearance();
}

double VideoPreviewControls::bottomInset() const
{
    return MivoIsTallScreenDevice() ? 15 : 87;
}

void VideoPreviewControls::updatePreviewLayer(std::shared_ptr<CameraPreviewView> layer)
{
    if (m_previewLayer)
        m_previewLayer->removeFromSuperview();
    m_previewLayer = std::move(layer);
    if (m_previewLayer) {
        m_previewLayer->setHidden(false);
        m_previewLayer->setFrame(bounds());
        // Index 0 keeps the preview beneath the marks and buttons.
        insertSubview(m_previewLayer, 0);
    }
}

void VideoPreviewControls::hideFocusExposure()
{
    m_focusView->setAlpha(0);
    m_exposureView->setAlpha(0);
    m_combinedExposureFocusView->setAlpha(0);
    // Resetting the state means touches on where the marks were no longer count as hits on them.
    m_viewState = 0;
}

// Every call hides the marks. Flash needs camera mode 0, a flash, no recording and no tutorial;
// the camera switch needs a front camera, no recording and no tutorial.
void VideoPreviewControls::updateAppearance()
{
    hideFocusExposure();
    const bool recording = m_recordingState == 1;
    const bool tutorial = m_isShowingTutorial;
    m_flashButton->setAlpha(m_cameraMode == 0 && m_hasFlash && !recording && !tutorial ? 1 : 0);
    m_cameraSwitchButton->setAlpha(!recording && m_hasFrontCam && !tutorial ? 1 : 0);
    m_importButton->setAlpha(m_recordingState == 0 && !tutorial ? 1 : 0);
    m_discardButton->setAlpha(m_recordingState == 2 && !tutorial ? 1 : 0);
    const bool timerShown = m_recordingState != 0;
    if (m_timerProgress)
        m_timerProgress->setAlpha(timerShown ? 1 : 0);
    // While the timer strip shows, the top buttons drop to y 26 to clear its 20-point height.
    const double top = timerShown ? 26 : 15;
    m_flashButton->setFrame(QRectF(m_flashButton->frame().x(), top, 42, 42));
    m_cameraSwitchButton->setFrame(QRectF(m_cameraSwitchButton->frame().x(), top, 42, 42));
}

void VideoPreviewControls::setRecordingState(int state)
{
    m_recordingState = state;
    updateAppearance();
}

void VideoPreviewControls::setCameraMode(int mode)
{
    m_cameraMode = mode;
    updateAppearance();
}

void VideoPreviewControls::setHasFlash(bool has)
{
    m_hasFlash = has;
    updateAppearance();
}

void VideoPreviewControls::setHasFrontCam(bool has)
{
    m_hasFrontCam = has;
    updateAppearance();
}

void VideoPreviewControls::setTimerProgress(std::shared_ptr<TimerProgress> timer)
{
    if (m_timerProgress)
        m_timerProgress->removeFromSuperview();
    m_timerProgress = std::move(timer);
    if (m_timerProgress)
        addSubview(m_timerProgress);
    setNeedsLayout();
}

void VideoPreviewControls::setManualOrientation(int orientation)
{
    // Orientation changes are ignored while recording, so the buttons keep their turn for the
    // whole take.
    if (orientation == m_manualOrientation || m_recordingState == 1)
        return;
    m_manualOrientation = orientation;
    // 3 turns by 90°, 4 by −90°, 2 by 180°, and any other value returns to upright.
    const double degrees = orientation == 3 ? 90 : orientation == 4 ? -90 : orientation == 2 ? 180 : 0;
    QTransform turn;
    turn.rotate(degrees);
    const QPointF centre(bounds().width() - 15 - m_importButton->bounds().width() / 2,
                         bounds().height() - (MivoIsTallScreenDevice() ? 15 : 86) - m_importButton->bounds().height() / 2);
    kit::animate(0.5, [this, turn, centre] {
        for (const auto& b : {m_flashButton, m_importButton, m_cameraSwitchButton, m_discardButton})
            b->setTransform(turn);
        m_importButton->setCenter(centre);
    });
}

void VideoPreviewControls::layoutSubviews()
{
    if (m_previewLayer)
        m_previewLayer->setFrame(bounds());
    if (m_timerProgress)
        m_timerProgress->setFrame(QRectF(0, 0, bounds().width(), 20));
}

void VideoPreviewControls::cancelDelayedWork()
{
    // Shared by every touch and pan path, so a new touch both stops a queued recording start and
    // keeps the marks from hiding.
    m_pendingStart.cancel();
    m_pendingHide.cancel();
}

void VideoPreviewControls::scheduleHide()
{
    std::weak_ptr<VideoPreviewControls> weak = std::static_pointer_cast<VideoPreviewControls>(shared_from_this());
    // Marks fade 2 s after the last touch unless a new touch cancels this first.
    m_pendingHide = base::after(2.0, [weak] {
        if (auto self = weak.lock())
            self->hideFocusExposure();
    });
}

void VideoPreviewControls::touchesBegan(const kit::TouchSet& touches)
{
    cancelDelayedWork();
    auto delegate = m_delegate.lock();
    if (delegate)
        delegate->didTouchControls(*this);
    // Counted before the checks, so a second finger later raises the count to 2 and blocks a
    // start, and the cancel above has already dropped the first finger's pending start.
    m_touchesDown += int(touches.size());
    // Fingers landing together, in one event or one after the other, start nothing.
    if (touches.size() != 1 || m_touchesDown != 1 || m_recordingState == 1)
        return;
    const QPointF point = touches.front()->locationInView(this);
    const bool onIndicator = (m_viewState == 2 && (m_focusView->frame().contains(point) || m_exposureView->frame().contains(point)))
                             || (m_viewState == 1 && m_combinedExposureFocusView->frame().contains(point));
    // A touch on a shown mark is left to the mark's pan recogniser instead of starting a
    // recording.
    if (onIndicator)
        return;
    std::weak_ptr<VideoPreviewControls> weak = std::static_pointer_cast<VideoPreviewControls>(shared_from_this());
    m_pendingStart = base::after(0, [weak, point] {
        if (auto self = weak.lock())
            self->touchTriggeredStartRecording(point);
    });
}

void VideoPreviewControls::touchTriggeredStartRecording(QPointF point)
{
    if (!m_captureEnabled)
        return;
    const QPointF offset = point - bounds().center();
    // Middle means within 80 points across and 110 down of the centre; in 320×427 bounds a tap at
    // (230, 300) is offset (70, 86.5) and counts.
    const bool middle = std::abs(offset.x()) < 80 && std::abs(offset.y()) < 110;
    if (auto app = MivoGetAppHost())
        app->trackEvent(QStringLiteral("TapAndHoldRecord"), {{QStringLiteral("isMiddle"), middle}});
    if (auto delegate = m_delegate.lock())
        delegate->didStartRecordingForControls(*this);
}

void VideoPreviewControls::touchesEnded(const kit::TouchSet& touches)
{
    // Clamped at zero so extra end events cannot drive the count negative.
    m_touchesDown = std::max(0, m_touchesDown - int(touches.size()));
    cancelDelayedWork();
    if (m_recordingState == 1) {
        if (auto delegate = m_delegate.lock())
            delegate->didStopRecordingForControls(*this);
    } else if (!m_disableFocus && handleFocusTouches(touches)) {
        return;
    }
    scheduleHide();
}

void VideoPreviewControls::touchesCancelled(const kit::TouchSet& touches)
{
    m_touchesDown = std::max(0, m_touchesDown - int(touches.size()));
    // Cancelling also drops a pending hide, so the marks stay until the next touch.
    cancelDelayedWork();
}

void VideoPreviewControls::showIndicator(kit::View& indicator, QPointF point)
{
    // The mark lands a little large and settles to its size.
    indicator.setAlpha(1);
    indicator.setTransform(QTransform::fromScale(1.3, 1.3));
    indicator.setCenter(point);
    // The lambda captures the indicator by reference; the indicator is one of the controls' own
    // mark views.
    kit::animate(0.2, kit::AnimationOptions{0, kit::AnimationCurve::EaseIn}, [&indicator] { indicator.setTransform(QTransform()); });
}

void VideoPreviewControls::didPanFocusExposure(kit::GestureRecognizer& gesture, kit::View& mark)
{
    cancelDelayedWork();
    if (gesture.state() == kit::GestureRecognizer::State::Changed)
        mark.setCenter(gesture.locationInView(this));
    // Only a finished drag reports; the point sent is the mark's centre, not the finger.
    if (gesture.state() != kit::GestureRecognizer::State::Ended)
        return;
    const QPointF point = mark.center();
    if (auto delegate = m_delegate.lock()) {
        if (&mark == m_focusView.get()) {
            delegate->didSetFocusAtPoint(point, *this);
        } else if (&mark == m_exposureView.get()) {
            delegate->didSetExposureAtPoint(point, *this);
        } else {
            updateExpandCombinedTouchArea();
            delegate->didSetFocusAtPoint(point, *this);
            delegate->didSetExposureAtPoint(point, *this);
        }
    } else if (&mark == m_combinedExposureFocusView.get()) {
        // Even without a delegate the combined mark's corner area follows it to its new spot.
        updateExpandCombinedTouchArea();
    }
    scheduleHide();
}

bool VideoPreviewControls::handleFocusTouches(const kit::TouchSet& touches)
{
    auto delegate = m_delegate.lock();
    if (touches.empty())
        return false;
    const QPointF last = touches.back()->locationInView(this);
    // In camera mode 1 only the focus mark is used and no exposure is set; the call answers false,
    // so the hide is still scheduled.
    if (m_cameraMode == 1) {
        hideFocusExposure();
        showIndicator(*m_focusView, last);
        if (delegate)
            delegate->didSetFocusAtPoint(last, *this);
        return false;
    }
    // A tap on the combined mark's corner splits it in two; the marks then stay until the next touch.
    if (touches.size() == 1 && m_viewState == 1 && m_expandCombinedExposureTouchArea.contains(last)) {
        const QPointF focus = m_combinedExposureFocusView->center();
        hideFocusExposure();
        m_viewState = 2;
        showIndicator(*m_exposureView, last);
        if (delegate)
            delegate->didSetExposureAtPoint(last, *this);
        showIndicator(*m_focusView, focus);
        if (delegate)
            delegate->didSetFocusAtPoint(focus, *this);
        return true;
    }
    // With two fingers the first sets exposure and the second sets focus.
    if (touches.size() == 2) {
        const QPointF exposure = touches[0]->locationInView(this);
        const QPointF focus = touches[1]->locationInView(this);
        hideFocusExposure();
        m_viewState = 2;
        showIndicator(*m_exposureView, exposure);
        if (delegate)
            delegate->didSetExposureAtPoint(exposure, *this);
        showIndicator(*m_focusView, focus);
        if (delegate)
            delegate->didSetFocusAtPoint(focus, *this);
        return false;
    }
    const bool onShown = (m_viewState == 1 && m_combinedExposureFocusView->frame().contains(last))
                         || (m_viewState == 2 && (m_focusView->frame().contains(last) || m_exposureView->frame().contains(last)));
    // A tap on a mark already shown changes nothing.
    if (onShown)
        return false;
    hideFocusExposure();
    showIndicator(*m_combinedExposureFocusView, last);
    m_viewState = 1;
    updateExpandCombinedTouchArea();
    if (delegate) {
        delegate->didSetFocusAtPoint(last, *this);
        delegate->didSetExposureAtPoint(last, *this);
    }
    return false;
}

void VideoPreviewControls::updateExpandCombinedTouchArea()
{
    const QPointF corner = m_combinedExposureFocusView->frame().bottomRight();
    // A 44×44 square centred on the combined mark's bottom-right corner; a 70×70 mark centred at
    // (100, 100) gives the area (113, 113, 44, 44).
    m_expandCombinedExposureTouchArea = QRectF(corner.x() - 22, corner.y() - 22, 44, 44);
}

void VideoPreviewControls::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    // Only the destructive button discards; cancel does nothing.
    if (index == sheet.destructiveButtonIndex()) {
        if (auto delegate = m_delegate.lock())
            delegate->didDiscardCine(*this);
    }
}
