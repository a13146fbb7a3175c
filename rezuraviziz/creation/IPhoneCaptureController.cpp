#include "rezuraviziz/creation/IPhoneCaptureController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/UrlOpener.h"
#include "platform/media/MovieExport.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/creation/TimerProgress.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/MivoCineTracking.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcCapture, "kelmora.capture")

namespace {

constexpr RecorderQuality kRecordingQuality = 1;

// The record screen's own view: it lays the preview and the capture bar out whenever its size changes.
class IPhoneCaptureControllerView final : public kit::View {
public:
    explicit IPhoneCaptureControllerView(const QRectF& frame) : kit::View(frame) {}
    std::function<void()> onLayout;

protected:
    void layoutSubviews() override
    {
        if (onLayout)
            onLayout();
    }
};


void removeFile(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

}

std::shared_ptr<IPhoneCaptureController> IPhoneCaptureController::make()
{
    auto controller = std::shared_ptr<IPhoneCaptureController>(new IPhoneCaptureController());
    if (auto app = MivoGetAppHost())
        app->addListener(controller->weakAs<AppDelegateListener>());
    return controller;
}

IPhoneCaptureController::~IPhoneCaptureController()
{
    if (m_importJob)
        m_importJob->cancel();   // its file is removed when it stops
    m_delayedAutoFocus.cancel();
    if (m_camera && m_camera->delegate().get() == nullptr)
        m_camera->setDelegate({});
    if (m_videoRecorder)
        m_videoRecorder->cancelRecording();
    deleteShorts();
    cleanupTempFiles();
}

QSizeF IPhoneCaptureController::defaultResolution()
{
    return MivoIsIOS7OrLater() && MivoIsFastDevice() ? QSizeF(640, 480) : QSizeF(480, 360);
}

void IPhoneCaptureController::track(const QString& event, const QVariantMap& properties) const
{
    if (auto app = MivoGetAppHost())
        app->trackEvent(event, properties);
}

// The screen stack

void IPhoneCaptureController::pushController(std::shared_ptr<kit::ViewController> controller, bool animated, int state)
{
    auto* navigation = navigationController();
    if (viewState() == CaptureViewStateAssetPicker) {
        if (navigation)
            navigation->pushViewController(controller, false);
        m_stateStack.pop_back();
        if (presentedViewController())
            dismissViewController(animated, {});
    } else if (state == CaptureViewStateAssetPicker) {
        presentViewController(controller, animated, {});
    } else if (navigation) {
        navigation->pushViewController(controller, animated);
    }
    m_stateStack.push_back(state);
    if (viewState() == CaptureViewStateClipSelector || viewState() == CaptureViewStateEditor) {
        if (auto delegate = m_delegate.lock())
            delegate->requiresAllAvailableRessources(*this);
    }
}

void IPhoneCaptureController::popStateStack()
{
    if (m_stateStack.size() > 1)
        m_stateStack.pop_back();
    if (m_stateStack.size() == 1)
        popToRecordController(true);
}

void IPhoneCaptureController::popToRecordController(bool animated)
{
    if (presentedViewController())
        dismissViewController(animated, {});
    if (auto* navigation = navigationController())
        navigation->popToRootViewControllerAnimated(animated);
    m_reachedTrim = m_reachedEffects = m_reachedFilters = m_reachedShare = false;
    m_hasImportedAsset = m_hasImportedGif = m_hasImportedImages = m_hasAskedShouldStabilize = false;
    m_alwaysDisableStabilisation = false;
    m_soundFilterController.reset();
    m_generator.reset();
    m_displayTransform = QTransform();
    m_recordingTransform = QTransform();
    m_sourceVideoPath.clear();
    resetStateStack();
}

// The hand-off to the editor

void IPhoneCaptureController::showSoundFilterController()
{
    m_soundFilterController.reset();
    cancelRezuravizizCreation();
    m_reachedFilters = true;
    m_completedOneRecording = true;
    const QSizeF resolution = m_camera ? m_camera->resolution() : QSizeF(480, 360);
    const auto& factory = MivoGetCreationScreens().editor;
    m_soundFilterController = factory(m_anchorFrame, m_displayTransform, resolution, weakAs<CineEditorDelegate>());
    m_soundFilterController->setAlwaysDisableStabilisation(m_alwaysDisableStabilisation);
    pushController(m_soundFilterController->viewController(), true, CaptureViewStateEditor);
    track(QStringLiteral("DidShowSoundFilterController"));
}

void IPhoneCaptureController::notifySoundFilterControllerMovieIsReady(const QString& path)
{
    m_editedVideoPath = path;
    auto appData = MivoGetAppData();
    if (!appData || !m_soundFilterController)
        return;
    m_rezuraviziz = appData->createRezuravizizWithTmpMovieFilePath(path, true, m_recordingOrientation, m_recordingCameraType,
                                                                   m_recordingTransform);
    if (!m_rezuraviziz)
        return;
    m_rezuraviziz->setMovieResolution(m_camera && !m_hasImportedAsset ? m_camera->resolution() : m_recordingResolution.isEmpty() ? QSizeF(480, 360) : m_recordingResolution);
    if (m_hasImportedGif)
        m_rezuraviziz->setSourceType(1);
    else if (m_hasImportedImages)
        m_rezuraviziz->setSourceType(2);
    m_generator = CineGenerator::generatorWithRezuraviziz(m_rezuraviziz);
    if (m_generator)
        m_generator->setAlwaysDisableStabilisation(m_alwaysDisableStabilisation);
    m_soundFilterController->notifyMovieIsReadyForRezuraviziz(m_rezuraviziz, m_generator);
}

void IPhoneCaptureController::showSoundFilterControllerForImportedMovie()
{
    showSoundFilterController();
    notifySoundFilterControllerMovieIsReady(m_editedVideoPath);
}

void IPhoneCaptureController::setImportedMovie(const QString& sourcePath, const QString& editedPath, bool gif, bool images)
{
    m_sourceVideoPath = sourcePath;
    m_editedVideoPath = editedPath;
    m_hasImportedAsset = true;
    m_hasImportedGif = gif;
    m_hasImportedImages = images;
    m_recordingOrientation = 0;
    m_recordingCameraType = 0;
}

void IPhoneCaptureController::cancelRezuravizizCreation()
{
    if (!m_rezuraviziz)
        return;
    if (auto appData = MivoGetAppData())
        appData->cancelRezuravizizCreation(m_rezuraviziz);
    m_rezuraviziz.reset();
    if (m_generator)
        m_generator->cancelRezuraVizizGeneration();
}

void IPhoneCaptureController::cleanupTempFiles()
{
    removeFile(m_editedVideoPath);
    if (m_sourceVideoPath != m_editedVideoPath)
        removeFile(m_sourceVideoPath);
    m_editedVideoPath.clear();
    m_sourceVideoPath.clear();
}

void IPhoneCaptureController::deleteShorts()
{
    for (const media::MovieAsset& asset : m_shortsToBeCombined)
        removeFile(asset.path());
    m_shortsToBeCombined.clear();
}

// Application events

void IPhoneCaptureController::applicationDidEnterBackground()
{
    m_delayedAutoFocus.cancel();
    if (m_recordingState != 0)
        pauseAndSaveRecording();
    if (m_generator)
        m_generator->cancelCurrentOperationWaitForCompletion();
    if (m_camera)
        m_camera->stopRunning();
    if (viewState() == CaptureViewStateEditor && m_soundFilterController)
        m_soundFilterController->handleAppEnteredBackground();
}

void IPhoneCaptureController::applicationDidBecomeActive()
{
    if (viewState() == CaptureViewStateRecord && m_camera) {
        std::weak_ptr<MivoCamera> camera = m_camera;
        m_camera->startRunning([camera] {
            if (auto strong = camera.lock())
                strong->startAutoFocus();
        });
    } else if (viewState() == CaptureViewStateEditor && m_soundFilterController) {
        m_soundFilterController->handleAppStarted();
    }
}

// The record screen

const kit::NibOwnerClass<IPhoneCaptureController>& IPhoneCaptureController::nibOwnerClass()
{
    static const auto table = kit::NibOwnerClass<IPhoneCaptureController>(QStringLiteral("IPhoneCaptureController"))
                                  .outlet(QStringLiteral("view"), &IPhoneCaptureController::m_nibView);
    return table;
}

void IPhoneCaptureController::loadView()
{
    // The screen's own view lays the preview and the bar out at every size change; the nib's view is its backdrop.
    auto host = std::make_shared<IPhoneCaptureControllerView>(QRectF(0, 0, 320, 480));
    const kit::NibResult nib = kit::Nib::load(QStringLiteral("IPhoneCaptureController"),
                                              std::static_pointer_cast<IPhoneCaptureController>(shared_from_this()), nibOwnerClass());
    if (!nib.ok())
        qCWarning(lcCapture, "%s", qPrintable(nib.error));
    if (m_nibView) {
        host->setBackgroundColor(m_nibView->backgroundColor());
        m_nibView->setFrame(host->bounds());
        host->addSubview(m_nibView);
    }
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
    m_currentOrientation = 1;
    m_timerProgress = TimerProgress::loadFromNib();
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
    bar.moveBottom(bounds.height());
    bar.setWidth(bounds.width());
    m_captureToolbar->setFrame(bar);
    QRectF preview(0, 0, bounds.width(), 0);
    preview.setBottom(MivoIsTallScreenDevice() ? bar.top() : bar.bottom());
    m_videoPreviewControls->setFrame(preview);
}

void IPhoneCaptureController::viewWillAppear(bool)
{
    m_followsAccelerometer = true;
    m_captureToolbar->updateRecordLabelText();
    const bool running = m_camera && m_camera->isRunning();
    m_captureToolbar->setCaptureEnabled(running);
    m_videoPreviewControls->setCaptureEnabled(running);
    m_videoPreviewControls->updatePreviewLayer(nullptr);
    layoutRecordScreen();
}

bool IPhoneCaptureController::canStopRecording() const
{
    return !m_tutorialManager || m_tutorialManager->canStopRecording();
}

void IPhoneCaptureController::startTutorialIfNeeded()
{
    const auto state = MivoGetInterfaceState();
    if (viewState() != CaptureViewStateRecord || !state || state->hasCompletedTutorial() || m_tutorialManager
        || !m_videoPreviewControls || !m_captureToolbar)
        return;
    QRectF area = m_videoPreviewControls->bounds();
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
    m_tutorialManager.reset();
    if (m_videoPreviewControls) {
        m_videoPreviewControls->setIsShowingTutorial(false);
        m_videoPreviewControls->setDisableFocus(false);
        m_videoPreviewControls->updateAppearance();
    }
    if (m_tutorialContentView)
        m_tutorialContentView->removeFromSuperview();
    m_tutorialContentView.reset();
}

void IPhoneCaptureController::shouldStopRecordingForCaptureTutorialManager(CaptureTutorialManager&)
{
    if (m_recordingState == 1)
        pauseRecording();
}

void IPhoneCaptureController::viewDidAppear(bool)
{
    startTutorialIfNeeded();
    if (!m_camera && viewState() == CaptureViewStateRecord) {
        m_camera = MivoGetSharedCamera();
        if (m_camera) {
            m_camera->setDelegate(weakAs<MivoCameraDelegate>());
            m_camera->setCameraType(m_videoPreviewControls->cameraMode() == 0 ? 2 : 1);
            m_videoPreviewControls->updatePreviewLayer(nullptr);
            m_videoPreviewControls->setHasFrontCam(m_camera->hasFrontCamera());
            m_videoPreviewControls->setHasFlash(m_camera->hasFlash());
            if (m_camera->cameraType() == 1)
                m_videoPreviewControls->setCameraMode(1);
        }
    }
    if (!m_camera)
        return;
    auto weak = std::static_pointer_cast<IPhoneCaptureController>(shared_from_this());
    std::weak_ptr<IPhoneCaptureController> weakSelf = weak;
    m_camera->startRunning([weakSelf] {
        auto self = weakSelf.lock();
        if (!self || !self->m_camera)
            return;
        self->m_camera->startAutoFocus();
        const bool running = self->m_camera->isRunning();
        self->m_captureToolbar->setCaptureEnabled(running);
        self->m_videoPreviewControls->setCaptureEnabled(running);
        if (!self->m_previewLayer)
            self->m_previewLayer = CameraPreviewView::make();
        self->m_videoPreviewControls->updatePreviewLayer(self->m_previewLayer);
    });
}

void IPhoneCaptureController::accelerometerDidAccelerate(double x, double y, double z)
{
    if (m_recordingState == 1 || !m_followsAccelerometer)
        return;
    if (std::abs(x) < 0.02 && std::abs(y) < 0.02 && 1 - std::abs(z) < 0.02)
        return;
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
    if (orientation != m_currentOrientation) {
        m_currentOrientation = orientation;
        if (m_videoPreviewControls)
            m_videoPreviewControls->setManualOrientation(orientation);
    }
}

void IPhoneCaptureController::updateNavBarButtons(bool animated)
{
    auto& item = navigationItem();
    item.setLeftBarButtonItem(nullptr, false);
    item.setRightBarButtonItem(nullptr, false);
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
    if (!m_completedOneRecording)
        trackCreationFailureEvent();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelCaptureController(*this);
}

void IPhoneCaptureController::didTapNextButton()
{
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
    m_camera->setCameraType(wasBack ? 1 : 2);
    controls.setCameraMode(wasBack ? 1 : 0);
}

void IPhoneCaptureController::didTapImportForControls(VideoPreviewControls&)
{
    chooseVideoFromLibrary();
}

void IPhoneCaptureController::didSetFocusAtPoint(QPointF p, VideoPreviewControls& controls)
{
    if (!m_camera || m_camera->cameraType() != 2)
        return;
    m_camera->focusAtPoint(QPointF(p.y() / controls.bounds().height(), (controls.bounds().width() - p.x()) / controls.bounds().width()));
}

void IPhoneCaptureController::didSetExposureAtPoint(QPointF p, VideoPreviewControls& controls)
{
    if (!m_camera || m_camera->cameraType() != 2)
        return;
    m_camera->exposureAtPoint(QPointF(p.y() / controls.bounds().height(), (controls.bounds().width() - p.x()) / controls.bounds().width()));
}

// Recording triggers

void IPhoneCaptureController::didStartRecordingForControls(VideoPreviewControls&)
{
    if (m_recordingState == 0)
        startRecording();
    else if (m_recordingState == 2)
        resumeRecording();
}

void IPhoneCaptureController::didStopRecordingForControls(VideoPreviewControls&)
{
    if (m_recordingState == 1)
        pauseRecording();
}

void IPhoneCaptureController::didDiscardCine(VideoPreviewControls&)
{
    track(QStringLiteral("discardCineWhileRecording"));
    cancelRecording();
}

void IPhoneCaptureController::didTapDownInsideRecordingButtonForCaptureToolbar(CaptureToolbar&)
{
    if (m_recordingState == 0)
        startRecording();
    else if (m_recordingState == 2)
        resumeRecording();
}

void IPhoneCaptureController::didTapUpInsideRecordingButtonForCaptureToolbar(CaptureToolbar&)
{
    if (m_recordingState == 1)
        pauseRecording();
}

void IPhoneCaptureController::didTapUpOutsideRecordingButtonForCaptureToolbar(CaptureToolbar&)
{
    if (m_recordingState == 1)
        pauseRecording();
}

// Recording in parts

void IPhoneCaptureController::setRecordingStateEverywhere(RecordingState state)
{
    m_recordingState = state;
    if (m_videoPreviewControls)
        m_videoPreviewControls->setRecordingState(state);
    if (m_captureToolbar)
        m_captureToolbar->setRecordingState(state);
}

void IPhoneCaptureController::startRecording()
{
    // The orientation comes from the camera: upright pictures need no turn, whichever way the device is held.
    const bool upright = m_camera && m_camera->picturesAreUpright();
    startRecording(upright ? 0 : m_currentOrientation, m_camera ? m_camera->cameraType() : 2);
}

void IPhoneCaptureController::startRecording(int orientation, int cameraType)
{
    if (m_isCompletingRecordingSession || !m_camera)
        return;
    m_anchorFrameSampleBuffer = media::Frame();
    m_followsAccelerometer = false;
    m_videoRecorder = std::make_shared<MivoRealTimeVideoRecorder>(kRecordingQuality);
    m_hasImportedAsset = m_hasAskedShouldStabilize = m_alwaysDisableStabilisation = m_trimChanged = false;
    m_recordedAtLeastOneFrame = false;
    m_lastestSampleTime = media::MediaTime::invalid();
    m_lastestPausedSampleTime = media::MediaTime::invalid();
    m_pausedTimeLost = media::MediaTime::zero();
    m_clipCount = 0;
    m_timerProgress->setAlpha(1);
    auto weak = weakAs<IPhoneCaptureController>();
    m_timerProgress->start([weak](TimerProgress&) {
        if (auto self = weak.lock())
            self->stopRecording();
    });
    setRecordingStateEverywhere(1);
    m_recordingCameraType = cameraType;
    m_recordingOrientation = orientation;
    m_recordingResolution = m_camera->resolution().isEmpty() ? QSizeF(MivoCamera::sessionPreset()) : m_camera->resolution();
    // Upright pictures are stored as they come, the front camera's unmirrored too.
    m_recordingTransform = m_displayTransform = m_camera->picturesAreUpright() ? QTransform()
                                                                               : MivoTransformForOrientation(cameraType, orientation);
    m_videoRecorder->startRecordingWithOrientation(orientation, cameraType, m_recordingResolution, m_recordingTransform);
    m_delayedAutoFocus.cancel();
    m_camera->stopAutoFocus();
    m_recordingState = 1;
    if (m_tutorialManager)
        m_tutorialManager->didStartRecording();
}

void IPhoneCaptureController::processNewCameraFrame(const media::Frame& frame, media::MediaTime presentationTime)
{
    m_lastestSampleTime = presentationTime;
    if (m_previewLayer)
        m_previewLayer->showFrame(frame.sharedImage(QImage::Format_RGB32));
    if (m_recordingState != 1 || !m_videoRecorder)
        return;
    if (!m_anchorFrameSampleBuffer)
        m_anchorFrameSampleBuffer = frame;
    m_videoRecorder->addVideoSample(frame, presentationTime - m_pausedTimeLost);
    m_recordedAtLeastOneFrame = true;
    if (m_timerProgress->lastInterval() > 0.5 && !navigationItem().rightBarButtonItem() && canStopRecording())
        navigationItem().setRightBarButtonItem(m_nextBarButton, true);
}

void IPhoneCaptureController::processNewAudioFrame(const media::SampleBuffer& sound, media::MediaTime presentationTime)
{
    if (m_recordingState != 1 || !m_recordedAtLeastOneFrame || !m_videoRecorder)
        return;
    media::SampleBuffer retimed = sound;
    retimed.setTime(presentationTime - m_pausedTimeLost);
    m_videoRecorder->addAudioSample(retimed);
}

void IPhoneCaptureController::pauseRecording()
{
    m_timerProgress->updateTimerLabel();
    if (m_recordingState != 1)
        return;   // the limit was reached: the timer's completion stopped the recording
    setRecordingStateEverywhere(2);
    m_lastestPausedSampleTime = m_lastestSampleTime;
    m_timerProgress->pause();
    ++m_clipCount;
    if (m_tutorialManager)
        m_tutorialManager->didPauseRecording();
    m_followsAccelerometer = true;
    auto weak = weakAs<IPhoneCaptureController>();
    m_delayedAutoFocus = base::after(1.0, [weak] {
        if (auto self = weak.lock())
            self->delayedStartAutoFocus();
    });
    updateNavBarButtons(false);
}

void IPhoneCaptureController::delayedStartAutoFocus()
{
    if (m_camera)
        m_camera->startAutoFocus();
}

void IPhoneCaptureController::resumeRecording()
{
    if (m_recordingState != 2 || m_isCompletingRecordingSession)
        return;
    m_delayedAutoFocus.cancel();
    if (m_camera)
        m_camera->stopAutoFocus();
    setRecordingStateEverywhere(1);
    m_followsAccelerometer = false;
    if (m_lastestSampleTime.isValid() && m_lastestPausedSampleTime.isValid())
        m_pausedTimeLost = m_pausedTimeLost + (m_lastestSampleTime - m_lastestPausedSampleTime);
    m_timerProgress->resume();
    if (m_tutorialManager)
        m_tutorialManager->didStartRecording();
    if (!m_videoRecorder) {
        // A new short starts with its first picture, as the first one did: sound before it is dropped.
        m_recordedAtLeastOneFrame = false;
        m_videoRecorder = std::make_shared<MivoRealTimeVideoRecorder>(kRecordingQuality);
        m_videoRecorder->startRecordingWithOrientation(m_recordingOrientation, m_recordingCameraType, m_recordingResolution,
                                                       m_recordingTransform);
    }
}

void IPhoneCaptureController::pauseAndSaveRecording()
{
    if (m_recordingState == 0 || !m_videoRecorder)
        return;
    if (m_recordingState == 1) {
        pauseRecording();
        if (m_recordingState == 0)
            return;   // the pause ended the recording
    }
    auto recorder = std::exchange(m_videoRecorder, nullptr);
    auto weak = weakAs<IPhoneCaptureController>();
    // The short is finished off the main thread; the controller keeps its place in the list at once, so a stop
    // that follows joins the shorts in order.
    m_shortsToBeCombined.push_back(media::MovieAsset::file(recorder->outVideoPath()));
    m_sourceVideoPath = recorder->outVideoPath();
    m_isCompletingRecordingSession = true;
    base::dispatchGlobal([recorder, weak] {
        recorder->stopRecording();
        base::dispatchMain([weak] {
            if (auto self = weak.lock())
                self->m_isCompletingRecordingSession = false;
        });
    });
}

void IPhoneCaptureController::postStopRecordingUIUpdates()
{
    if (m_camera)
        m_camera->setFlashOn(false);
    if (m_videoPreviewControls && m_videoPreviewControls->flashButton())
        m_videoPreviewControls->flashButton()->setSelected(false);
    if (m_camera)
        m_camera->startAutoFocus();
    setRecordingStateEverywhere(0);
    if (m_timerProgress)
        m_timerProgress->stop();
    updateNavBarButtons(false);
}

void IPhoneCaptureController::stopRecording()
{
    if (m_recordingState == 0 || m_isCompletingRecordingSession)
        return;
    endTutorial();
    if (auto state = MivoGetInterfaceState())
        state->setHasShownCaptureTutorial(true);
    const bool hasShorts = !m_shortsToBeCombined.empty();
    if (hasShorts)
        MivoShowBusyOverlay();
    else
        MivoShowTransparentBlockingOverlay();
    m_recordingState = 0;
    m_isCompletingRecordingSession = true;
    m_completedOneRecording = true;
    m_timerProgress->pauseFlashTimer(false);
    m_followsAccelerometer = true;
    if (m_anchorFrameSampleBuffer)
        m_anchorFrame = m_anchorFrameSampleBuffer.toImage();
    m_anchorFrameSampleBuffer = media::Frame();
    postStopRecordingUIUpdates();
    showSoundFilterController();
    auto weak = weakAs<IPhoneCaptureController>();
    auto finish = [weak] {
        if (auto self = weak.lock())
            self->finishStoppedRecording();
    };
    if (m_camera)
        m_camera->stopRunning(finish);
    else
        finish();
}

void IPhoneCaptureController::finishStoppedRecording()
{
    auto recorder = std::exchange(m_videoRecorder, nullptr);
    auto shorts = std::exchange(m_shortsToBeCombined, {});
    auto weak = weakAs<IPhoneCaptureController>();
    const int orientation = m_recordingOrientation, cameraType = m_recordingCameraType;
    const QSizeF resolution = m_recordingResolution;
    const QTransform transform = m_recordingTransform;
    base::dispatchGlobal([recorder, shorts, weak, orientation, cameraType, resolution, transform]() mutable {
        QString path;
        if (recorder)
            recorder->stopRecording();
        if (!shorts.empty()) {
            if (recorder)
                shorts.push_back(recorder->outVideoAsset());
            MivoRealTimeVideoRecorder joined(kRecordingQuality);
            joined.startRecordingWithOrientation(orientation, cameraType, resolution, transform);
            media::MediaTime offset = media::MediaTime::invalid();
            for (const media::MovieAsset& asset : shorts) {
                auto iterator = MovieFrameIterator::iteratorWithAsset(asset);
                media::MediaTime last = media::MediaTime::invalid();
                media::MediaTime interval = media::MediaTime::invalid();
                while (!iterator->isDone()) {
                    media::Frame frame = iterator->copyNextSample();
                    if (!frame)
                        break;
                    const media::MediaTime time = offset.isValid() ? offset + frame.time() : frame.time();
                    joined.addVideoSample(frame, time);
                    if (last.isValid())
                        interval = time - last;
                    last = time;
                }
                while (!iterator->error() && !joined.error()) {
                    auto sound = iterator->copyNextAudioSample();
                    if (!sound)
                        break;
                    if (offset.isValid())
                        sound->setTime(offset + sound->time());
                    joined.addAudioSample(*sound);
                }
                iterator->cancelReading();
                if (last.isValid())
                    offset = last + (interval.isValid() ? interval : media::MediaTime::make(1, 30));
            }
            joined.stopRecording();
            path = joined.outVideoPath();
            // The shorts live on only inside the joined movie.
            for (const media::MovieAsset& asset : shorts)
                QFile::remove(asset.path());
        } else if (recorder) {
            path = recorder->outVideoPath();
        }
        base::dispatchMain([weak, path] {
            auto self = weak.lock();
            if (!self) {
                QFile::remove(path);
                return;
            }
            MivoHideBusyOverlay();
            self->m_sourceVideoPath = path;
            if (self->m_camera)
                self->m_camera->stopRunning();
            auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
            self->track(MivoEventRecordTime(), {{QStringLiteral("cineDuration"), float(iterator->movieDuration())}});
            iterator->cancelReading();
            self->notifySoundFilterControllerMovieIsReady(path);
            self->m_isCompletingRecordingSession = false;
        });
    });
}

void IPhoneCaptureController::cancelRecording()
{
    if (m_recordingState == 0)
        return;
    setRecordingStateEverywhere(0);
    if (m_videoRecorder)
        m_videoRecorder->cancelRecording();
    postStopRecordingUIUpdates();
    cleanupTempFiles();
    deleteShorts();
    m_lastestSampleTime = media::MediaTime::invalid();
    m_lastestPausedSampleTime = media::MediaTime::invalid();
    m_pausedTimeLost = media::MediaTime::zero();
    m_clipCount = 0;
    m_videoRecorder.reset();
    m_followsAccelerometer = true;
}

// Finishing

void IPhoneCaptureController::didCancelSoundFilterController(CineEditor&)
{
    if (m_stateStack.size() < 3) {
        askDeleteConfirmation();
    } else {
        if (auto* navigation = navigationController())
            navigation->popViewControllerAnimated(true);
        popStateStack();
    }
    track(MivoEventCancelCreationWorkflow(), createGenericTrackingProperties());
}

void IPhoneCaptureController::askDeleteConfirmation()
{
    m_deleteAlert = kit::AlertView::make(MivoGetLocalizedText(260), MivoGetLocalizedText(261), weakAs<kit::AlertViewDelegate>(),
                                         MivoGetLocalizedText(60), {MivoGetLocalizedText(96), MivoGetLocalizedText(262)});
    m_deleteAlert->show();
}

void IPhoneCaptureController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    if (&alert == m_stabilizeAlert.get()) {
        m_alwaysDisableStabilisation = index == 0;
        m_stabilizeAlert.reset();
        showSoundFilterControllerForImportedMovie();
        return;
    }
    if (&alert != m_deleteAlert.get() || (index != 1 && index != 2))
        return;
    if (index == 2 && !m_sourceVideoPath.isEmpty()) {
        auto weak = weakAs<IPhoneCaptureController>();
        const QString edited = m_editedVideoPath, source = m_sourceVideoPath;
        services::PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(source, [edited, source](const QString&) {
            removeFile(edited);
            removeFile(source);
        });
        // The album write owns the files now.
        m_editedVideoPath.clear();
        m_sourceVideoPath.clear();
    } else {
        cleanupTempFiles();
    }
    trackCreationFailureEvent();
    cancelRezuravizizCreation();
    popToRecordController(true);
}

void IPhoneCaptureController::didCompleteSoundFilterController(CineEditor& editor)
{
    if (m_rezuraviziz) {
        m_rezuraviziz->setMovieAnchorFrame(editor.anchorFrame());
        m_rezuraviziz->setFinalMovieAnchorFrame(editor.anchorFrame());
    }
    QString finalPath = m_generator ? m_generator->finalMoviePath() : QString();
    if (finalPath.isEmpty())
        finalPath = editor.finalMoviePath();
    showShareController(finalPath);
}

void IPhoneCaptureController::didTapOnEffects(CineEditor&)
{
    m_reachedEffects = true;
    track(QStringLiteral("DidShowEffectsController"));
}

void IPhoneCaptureController::showShareController(const QString& finalMoviePath)
{
    if (!m_rezuraviziz)
        return;
    m_reachedShare = true;
    m_rezuraviziz->updateFinalMovieWithTmpMoviePath(finalMoviePath);
    if (auto appData = MivoGetAppData())
        appData->uploadRezuraviziz(m_rezuraviziz);
    m_shareController = MivoGetCreationScreens().share(m_rezuraviziz, weakAs<ShareScreenDelegate>());
    pushController(m_shareController->viewController(), true, CaptureViewStateShare);
}

void IPhoneCaptureController::didShareDone(ShareScreen& screen)
{
    auto cine = screen.rezuraviziz() ? screen.rezuraviziz() : m_rezuraviziz;
    const QString appName = m_movieMetaData.value(MivoGetExternalAppNameKey()).toString();
    if (cine && !appName.isEmpty())
        cine->setName(cine->name() + QStringLiteral(" [created with %1]").arg(appName));
    auto appData = MivoGetAppData();
    if (appData && cine && cine->sharingOptions())
        appData->setDefaultSharingOptions(cine->sharingOptions()->copy());
    finishRezuravizizGeneration(screen);
    if (appData)
        appData->save();
}

void IPhoneCaptureController::finishRezuravizizGeneration(ShareScreen&)
{
    auto cine = m_rezuraviziz;
    if (!cine)
        return;
    cine->setThirdPartyAppId(m_movieMetaData.value(MivoGetExternalAppAppleIdKey()).toString());
    cine->setThirdPartyAppName(m_movieMetaData.value(MivoGetExternalAppNameKey()).toString());
    auto appData = MivoGetAppData();
    if (appData)
        appData->addRezuraviziz(cine);
    cine->setShareState(RezuravizizShareState(4));
    if (appData)
        appData->updateRezuraviziz(cine);
    const QVariantMap properties = createGenericTrackingProperties();
    auto state = MivoGetInterfaceState();
    if (state)
        state->save();
    track(MivoEventCreate(), properties);
    // The originals go to the photo album only when the user keeps them there.
    if (state && state->saveOriginalCinesToCamera()) {
        if (!m_sourceVideoPath.isEmpty()) {
            const QString copy = MivoGetUniqueTempMoviePath();
            QFile::remove(copy);
            if (!copy.isEmpty() && QFile::copy(m_sourceVideoPath, copy))
                services::PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(copy, [copy](const QString&) { QFile::remove(copy); });
        }
        if (!cine->finalMovieFilePath().isEmpty() && QFileInfo::exists(cine->finalMovieFilePath()))
            services::PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(cine->finalMovieFilePath(), {});
    }
    if (auto delegate = m_delegate.lock())
        delegate->didCompleteCaptureController(*this, cine);
    const QString callback = m_movieMetaData.value(MivoGetExternalAppCallbackUrlKey()).toString();
    if (!callback.isEmpty() && kit::UrlOpener::isAllowed(QUrl(callback)))
        kit::UrlOpener::open(QUrl(callback));
}

void IPhoneCaptureController::didShareCancel(ShareScreen&)
{
    if (auto appData = MivoGetAppData(); appData && m_rezuraviziz)
        appData->cancelSyncForRezuraviziz(m_rezuraviziz);
}

QVariantMap IPhoneCaptureController::createGenericTrackingProperties() const
{
    QVariantMap p = MivoGetTrackingPropertiesForCine(m_rezuraviziz.get());
    const int loopType = m_rezuraviziz ? m_rezuraviziz->loopType() : 0;
    const float speed = m_rezuraviziz ? m_rezuraviziz->finalMovieSpeedFactor() : 0.0f;
    const bool selectedAll = m_generator && m_rezuraviziz ? m_generator->selectedAll() : false;
    const bool enhanced = m_generator && m_rezuraviziz ? m_generator->isEnhanced() : false;
    p.insert(QStringLiteral("hasImportedAsset"), m_hasImportedAsset);
    p.insert(QStringLiteral("hasImportedGif"), m_hasImportedGif);
    p.insert(QStringLiteral("hasImportedImages"), m_hasImportedImages);
    p.insert(QStringLiteral("hasDisabledShakeDetect"), m_alwaysDisableStabilisation);
    p.insert(QStringLiteral("loopType"), loopType);
    p.insert(QStringLiteral("clipCount"), m_clipCount);
    p.insert(QStringLiteral("finalMovieSpeedFactor"), speed);
    p.insert(QStringLiteral("hasChangedSpeed"), speed != 1.0f && speed > 0);
    p.insert(QStringLiteral("selectedAll"), selectedAll);
    p.insert(QStringLiteral("isEnhanced"), enhanced);
    p.insert(QStringLiteral("trimChanged"), m_trimChanged);
    p.insert(QStringLiteral("isLandscape"), MivoRotationDegrees(m_recordingTransform) % 180 == 0);
    p.insert(QStringLiteral("isFrontCam"), m_camera && m_camera->cameraType() == 1);
    p.insert(QStringLiteral("reachedTrim"), m_reachedTrim);
    p.insert(QStringLiteral("reachedFilters"), m_reachedFilters);
    p.insert(QStringLiteral("reachedShare"), m_reachedShare);
    p.insert(QStringLiteral("reachedEffects"), m_reachedEffects);
    if (m_rezuraviziz) {
        if (auto asset = const_cast<Rezuraviziz&>(*m_rezuraviziz).finalMovieAsset()) {
            auto iterator = MovieFrameIterator::iteratorWithAsset(*asset);
            p.insert(QStringLiteral("cineDuration"), float(iterator->movieDuration()));
            iterator->cancelReading();
        }
    }
    const QString filter = m_generator && m_rezuraviziz && !m_generator->filterData().filterName().isEmpty()
                               ? m_generator->filterData().filterName()
                               : QStringLiteral("Raw");
    p.insert(QStringLiteral("filter"), filter);
    p.insert(QStringLiteral("hasEffects"), filter != QLatin1String("Raw") || !selectedAll || loopType != 0 || enhanced || speed != 1.0f);
    p.insert(QStringLiteral("hasHiddenEffects"), !selectedAll || loopType != 0 || speed != 1.0f);
    p.insert(QStringLiteral("isMuted"), m_rezuraviziz && m_rezuraviziz->audioEffect() == 1);
    p.insert(QStringLiteral("hasTrimmed"), m_generator && m_rezuraviziz && m_generator->trimmedRange().isValid());
    return p;
}

void IPhoneCaptureController::trackCreationFailureEvent()
{
    QVariantMap p = createGenericTrackingProperties();
    const bool failedRecord = !m_reachedTrim && !m_reachedFilters && !m_reachedShare;
    const bool failedTrim = m_reachedTrim && !m_reachedFilters && !m_reachedShare;
    const bool failedFilters = m_reachedFilters && !m_reachedShare;
    p.insert(QStringLiteral("failedRecord"), failedRecord);
    p.insert(QStringLiteral("failedTrim"), failedTrim);
    p.insert(QStringLiteral("failedFilters"), failedFilters);
    p.insert(QStringLiteral("failureType"), failedRecord ? QStringLiteral("failedRecord")
                                            : failedTrim ? QStringLiteral("failedTrim")
                                            : failedFilters ? QStringLiteral("failedFilters")
                                                            : QString(""));
    track(m_hasImportedAsset ? QStringLiteral("FailedNewImport") : QStringLiteral("FailedNewCreation"), p);
}
