/*
 * Builds and runs the record screen: its view and layout, the camera start, the tutorial overlay,
 * the navigation buttons, and the accelerometer-driven orientation used while not recording.
 * loadView makes a host view whose layout pass calls layoutRecordScreen. viewDidLoad creates the
 * timer, preview controls and capture bar, and viewDidAppear gets the shared camera, starts it and
 * then starts the tutorial. The accelerometer sets m_currentOrientation only while the screen is
 * shown and nothing is recording. That orientation is what startRecording takes for the clip.
 */
#include "rezuraviziz/creation/IPhoneCaptureController.h"

#include "platform/kit/NavigationController.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/creation/TimerProgress.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"

#include <QLoggingCategory>

#include <cmath>

// Log category for the capture screen; nib load failures are reported here.
Q_LOGGING_CATEGORY(lcCapture, "kelmora.capture")

namespace {

// The record screen's own view: it lays the preview and the capture bar out whenever its size changes.
class IPhoneCaptureControllerView final : public kit::View {
public:
    explicit IPhoneCaptureControllerView(const QRectF& frame) : kit::View(frame) {}
    // Set by loadView to call layoutRecordScreen through a weak pointer; empty means layout does
    // nothing.
    std::function<void()> onLayout;

protected:
    void layoutSubviews() override
    {
        if (onLayout)
            onLayout();
    }
};

}

// The record screen

const kit::NibOwnerClass<IPhoneCaptureController>& IPhoneCaptureController::nibOwnerClass()
{
    // Built once; it maps the nib's "view" outlet onto m_nibView.
    static const auto table = kit::NibOwnerClass<IPhoneCaptureController>(QStringLiteral("IPhoneCaptureController"))
                                  .outlet(QStringLiteral("view"), &IPhoneCaptureController::m_nibView);
    return table;
}

void IPhoneCaptureController::loadView()
{
    // The screen's own view lays the preview and the bar out at every size change; the nib's view is its backdrop.
    auto host = std::make_shared<IPhoneCaptureControllerView>(QRectF(0, 0, 320, 480));
    // A failed load is only logged, and m_nibView may then be null, so the screen goes on without
    // a backdrop.
    const kit::NibResult nib = kit::Nib::load(QStringLiteral("IPhoneCaptureController"),
                                              std::static_pointer_cast<IPhoneCaptureController>(shared_from_this()), nibOwnerClass());
    if (!nib.ok())
        qCWarning(lcCapture, "%s", qPrintable(nib.error));
    if (m_nibView) {
        host->setBackgroundColor(m_nibView->backgroundColor());
        m_nibView->setFrame(host->bounds());
        host->addSubview(m_nibView);
    }
    // The host view keeps this callback alive and the controller keeps the view, so a strong
    // capture here would make a reference cycle.
    std::weak_ptr<IPhoneCaptureController> weak = std::static_pointer_cast<IPhoneCaptureController>(shared_from_this());
    host->onLayout = [weak] {
        if (auto self = weak.lock())
            self->layoutRecordScreen();
    };
    setView(host);
}

void IPhoneCaptureController::viewDidLoad()
{
    resetStateStack();
    setTitle(QStringLiteral("NEW CINE"));
    // Orientation 1 is the value used until the accelerometer reports another sector.
    m_currentOrientation = 1;
    m_timerProgress = TimerProgress::loadFromNib();
    // The timer stays invisible until startRecording sets its alpha to 1.
    m_timerProgress->setAlpha(0);
    m_videoPreviewControls = VideoPreviewControls::controlsWithPreviewLayer(nullptr);
    m_videoPreviewControls->setDelegate(weakAs<VideoPreviewControlsDelegate>());
    m_videoPreviewControls->setHasFrontCam(m_camera && m_camera->hasFrontCamera());
    m_videoPreviewControls->setHasFlash(m_camera && m_camera->hasFlash());
    m_videoPreviewControls->setDisableFocus(true);
    view()->addSubview(m_videoPreviewControls);
    m_videoPreviewControls->setTimerProgress(m_timerProgress);
    m_captureToolbar = CaptureToolbar::loadFromNib();
    m_captureToolbar->setDelegate(weakAs<CaptureToolbarDelegate>());
    m_captureToolbar->updateAppearance();
    view()->addSubview(m_captureToolbar);
    if (auto* navigation = navigationController())
        navigation->navigationBar().setTranslucent(true);
    // Layout can run only now that both the controls and the bar exist; layoutRecordScreen returns
    // early without them.
    layoutRecordScreen();
    updateNavBarButtons(false);
}

void IPhoneCaptureController::layoutRecordScreen()
{
    if (m_nibView)
        m_nibView->setFrame(view()->bounds());
    if (!m_captureToolbar || !m_videoPreviewControls)
        return;
    const QRectF bounds = view()->bounds();
    QRectF bar = m_captureToolbar->frame();
    // The bar is pinned to the bottom edge at full width and keeps its own height.
    bar.moveBottom(bounds.height());
    bar.setWidth(bounds.width());
    m_captureToolbar->setFrame(bar);
    // The controls keep their size; only their bottom edge follows the bar.
    QRectF preview = m_videoPreviewControls->frame();
    preview.setWidth(bounds.width());
    // On tall screens the preview ends at the top of the bar; on other screens it runs down behind
    // the bar. Example: in a 320×568 view with a 44-point bar, the preview's bottom edge is at
    // 524.
    preview.moveBottom(MivoIsTallScreenDevice() ? bar.top() : bar.bottom());
    m_videoPreviewControls->setFrame(preview);
}

void IPhoneCaptureController::viewWillAppear(bool)
{
    m_recordScreenShown = true;
    followAccelerometer(true);
    m_captureToolbar->updateRecordLabelText();
    const bool running = m_camera && m_camera->isRunning();
    // Capture is enabled only if the camera is already running; startCameraForRecordScreen enables
    // it once the camera starts.
    m_captureToolbar->setCaptureEnabled(running);
    m_videoPreviewControls->setCaptureEnabled(running);
    m_videoPreviewControls->updatePreviewLayer(nullptr);
    layoutRecordScreen();
}

bool IPhoneCaptureController::canStopRecording() const
{
    // With no tutorial running, stopping is always allowed.
    return !m_tutorialManager || m_tutorialManager->canStopRecording();
}

void IPhoneCaptureController::startTutorialIfNeeded()
{
    const auto state = MivoGetInterfaceState();
    // The tutorial starts only on the record view, once per screen, if it was never completed, and
    // only after the controls and bar exist.
    if (viewState() != CaptureViewStateRecord || !state || state->hasCompletedTutorial() || m_tutorialManager
        || !m_videoPreviewControls || !m_captureToolbar)
        return;
    QRectF area = m_videoPreviewControls->bounds();
    // On screens where the preview runs behind the bar, the bar's height is removed so the
    // tutorial isn't drawn under it.
    if (!MivoIsTallScreenDevice())
        area.setHeight(area.height() - m_captureToolbar->frame().height());
    m_tutorialContentView = kit::View::make(area);
    m_tutorialContentView->setBackgroundColor(Qt::transparent);
    m_videoPreviewControls->setDisableFocus(true);
    m_videoPreviewControls->setIsShowingTutorial(true);
    m_videoPreviewControls->addSubview(m_tutorialContentView);
    m_videoPreviewControls->updateAppearance();
    m_tutorialManager = CaptureTutorialManager::captureTutorialManagerWithContentView(m_tutorialContentView);
    m_tutorialManager->setDelegate(weakAs<CaptureTutorialManagerDelegate>());
    track(QStringLiteral("HasStartedTutorial"));
    updateNavBarButtons(false);
}

void IPhoneCaptureController::endTutorial()
{
    if (!m_tutorialManager)
        return;
    m_tutorialManager->cleanup();
    // The manager is reset, so canStopRecording allows stopping again and startTutorialIfNeeded
    // could start a new tutorial.
    m_tutorialManager.reset();
    if (m_videoPreviewControls) {
        m_videoPreviewControls->setIsShowingTutorial(false);
        m_videoPreviewControls->updateAppearance();
    }
    if (m_tutorialContentView)
        m_tutorialContentView->removeFromSuperview();
    m_tutorialContentView.reset();
}

void IPhoneCaptureController::shouldStopRecordingForCaptureTutorialManager(CaptureTutorialManager&)
{
    // The tutorial can only pause a running recording, never end it.
    if (m_recordingState == 1)
        pauseRecording();
}

void IPhoneCaptureController::viewDidAppear(bool)
{
    // The shared camera is fetched only the first time the record view appears, and its type
    // follows the controls' mode: mode 0 picks type 2, any other mode picks type 1.
    if (!m_camera && viewState() == CaptureViewStateRecord) {
        m_camera = MivoGetSharedCamera();
        if (m_camera) {
            m_camera->setDelegate(weakAs<MivoCameraDelegate>());
            m_camera->setCameraType(m_videoPreviewControls->cameraMode() == 0 ? 2 : 1);
            m_videoPreviewControls->updatePreviewLayer(nullptr);
            m_videoPreviewControls->setHasFrontCam(m_camera->hasFrontCamera());
            m_videoPreviewControls->setHasFlash(m_camera->hasFlash());
            // If the camera came back as type 1, the controls switch to the matching mode.
            if (m_camera->cameraType() == 1)
                m_videoPreviewControls->setCameraMode(1);
        }
    }
    if (m_camera)
        startCameraForRecordScreen();
    // After the camera: the tutorial draws over the preview the camera starts.
    startTutorialIfNeeded();
}

void IPhoneCaptureController::startCameraForRecordScreen()
{
    std::weak_ptr<IPhoneCaptureController> weakSelf = std::static_pointer_cast<IPhoneCaptureController>(shared_from_this());
    m_camera->startRunning([weakSelf] {
        auto self = weakSelf.lock();
        // The screen may have closed, or its camera may have been dropped, before the camera
        // started.
        if (!self || !self->m_camera)
            return;
        self->m_camera->startAutoFocus();
        const bool running = self->m_camera->isRunning();
        self->m_captureToolbar->setCaptureEnabled(running);
        self->m_videoPreviewControls->setCaptureEnabled(running);
        // One preview view is made and reused on every later start.
        if (!self->m_previewLayer)
            self->m_previewLayer = CameraPreviewView::make();
        self->m_videoPreviewControls->updatePreviewLayer(self->m_previewLayer);
    });
}

void IPhoneCaptureController::viewWillDisappear(bool)
{
    m_recordScreenShown = false;
    followAccelerometer(false);
}

void IPhoneCaptureController::followAccelerometer(bool follow)
{
    // The wish is stored even while the screen is hidden. The delegate itself is set only while
    // the screen is shown, and viewWillDisappear takes it away.
    m_followsAccelerometer = follow;
    auto& accelerometer = services::Accelerometer::shared();
    services::AccelerometerDelegate* self = this;
    if (follow && m_recordScreenShown)
        accelerometer.setDelegate(weakAs<services::AccelerometerDelegate>());
    else if (accelerometer.delegate().lock().get() == self)
        accelerometer.setDelegate({});   // another creation's screen may hold it by now
}

void IPhoneCaptureController::accelerometerDidAccelerate(const services::Acceleration& acceleration)
{
    accelerometerDidAccelerate(acceleration.x, acceleration.y, acceleration.z);
}

void IPhoneCaptureController::accelerometerDidAccelerate(double x, double y, double z)
{
    // The orientation is frozen while recording, so a clip never changes orientation partway
    // through.
    if (m_recordingState == 1 || !m_followsAccelerometer)
        return;
    // Readings with gravity almost along the z axis, when the device lies flat, give no usable
    // angle and leave the orientation as it is.
    if (std::abs(x) < 0.02 && std::abs(y) < 0.02 && 1 - std::abs(z) < 0.02)
        return;
    // The screen angle is split into four sectors at ±0.75 and ±2.25 radians. Example: x = -1, y =
    // 0 gives 0 radians and orientation 4, and x = 0, y = -1 gives about -1.57 and orientation 1.
    const float a = float(std::atan2(y, -x));
    int orientation;
    if (a >= -2.25f && a <= -0.75f)
        orientation = 1;
    else if (a >= -0.75f && a <= 0.75f)
        orientation = 4;
    else if (a >= 0.75f && a <= 2.25f)
        orientation = 2;
    else
        orientation = 3;
    // The controls are told only when the sector actually changes.
    if (orientation != m_currentOrientation) {
        m_currentOrientation = orientation;
        if (m_videoPreviewControls)
            m_videoPreviewControls->setManualOrientation(orientation);
    }
}

void IPhoneCaptureController::updateNavBarButtons(bool animated)
{
    auto& item = navigationItem();
    // Both sides are cleared first, so the right button disappears whenever the conditions below
    // no longer hold.
    item.setLeftBarButtonItem(nullptr, false);
    item.setRightBarButtonItem(nullptr, false);
    // The two buttons are created once and reused; their actions reach the controller through a
    // weak pointer.
    if (!m_cancelBarButton || !m_nextBarButton) {
        auto weak = weakAs<IPhoneCaptureController>();
        m_cancelBarButton = MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
            if (auto self = weak.lock())
                self->didTapCancelButton();
        });
        m_nextBarButton = MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak] {
            if (auto self = weak.lock())
                self->didTapNextButton();
        });
    }
    item.setLeftBarButtonItem(m_cancelBarButton, animated);
    const double elapsed = m_timerProgress ? m_timerProgress->elapsed() : 0;
    // Next shows when paused with more than 0.05 s recorded, or recording with more than 0.5 s, in
    // both cases only if the tutorial allows stopping.
    if ((m_recordingState == 2 && elapsed > 0.05 && canStopRecording()) || (m_recordingState == 1 && elapsed > 0.5 && canStopRecording()))
        item.setRightBarButtonItem(m_nextBarButton, animated);
    item.setTitle(title());
}

void IPhoneCaptureController::didTapCancelButton()
{
    track(MivoEventCancelCreate());
    cancelRecording();
    if (m_camera)
        m_camera->stopRunning();
    // A creation failure is tracked only if no recording was ever completed on this screen.
    if (!m_completedOneRecording)
        trackCreationFailureEvent();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelCaptureController(*this);
}

void IPhoneCaptureController::didTapNextButton()
{
    // Next with nothing recording does nothing; stopRecording finishes any paused or running
    // session.
    if (m_recordingState != 0)
        stopRecording();
}

void IPhoneCaptureController::didSetFlash(bool on, VideoPreviewControls&)
{
    if (m_camera)
        m_camera->setFlashOn(on);
}

void IPhoneCaptureController::didSwitchCameraForControls(VideoPreviewControls& controls)
{
    if (!m_camera)
        return;
    const bool wasBack = m_camera->cameraType() == 2;
    // Types 2 and 1 are swapped, and the controls' mode is set to match the mapping used in
    // viewDidAppear.
    m_camera->setCameraType(wasBack ? 1 : 2);
    controls.setCameraMode(wasBack ? 1 : 0);
}

void IPhoneCaptureController::didTapImportForControls(VideoPreviewControls&)
{
    chooseVideoFromLibrary();
}

void IPhoneCaptureController::didSetFocusAtPoint(QPointF p, VideoPreviewControls& controls)
{
    // Tap-to-focus works only for camera type 2.
    if (!m_camera || m_camera->cameraType() != 2)
        return;
    // The view point is turned into a rotated unit point: x comes from the height and y from the
    // mirrored width. Example: a tap at (80, 240) in 320×480 controls focuses at (0.5, 0.75).
    m_camera->focusAtPoint(QPointF(p.y() / controls.bounds().height(), (controls.bounds().width() - p.x()) / controls.bounds().width()));
}

void IPhoneCaptureController::didSetExposureAtPoint(QPointF p, VideoPreviewControls& controls)
{
    // Exposure uses the same camera-type check and the same point mapping as focus.
    if (!m_camera || m_camera->cameraType() != 2)
        return;
    m_camera->exposureAtPoint(QPointF(p.y() / controls.bounds().height(), (controls.bounds().width() - p.x()) / controls.bounds().width()));
}
