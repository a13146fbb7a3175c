#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/ViewController.h"
#include "platform/media/Frame.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieAsset.h"
#include "platform/services/Accelerometer.h"
#include "rezuraviziz/creation/CaptureToolbar.h"
#include "rezuraviziz/creation/CaptureTutorialManager.h"
#include "rezuraviziz/creation/CreationScreens.h"
#include "rezuraviziz/creation/ImageImportController.h"
#include "rezuraviziz/creation/VideoSelectorController.h"
#include "rezuraviziz/creation/MivoCamera.h"
#include "rezuraviziz/creation/VideoPreviewControls.h"
#include "rezuraviziz/model/AppDelegateListener.h"

#include <QImage>
#include <QSizeF>
#include <QTransform>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace media {
class ExportProgress;
}

class CineGenerator;
class IPhoneCaptureController;
class MivoRealTimeVideoRecorder;
class Rezuraviziz;
class TimerProgress;

// The capture controller's screens, kept on its stack beside the navigation stack.
enum CaptureViewState {
    CaptureViewStateRecord = 0,
    CaptureViewStateAssetPicker = 1,
    CaptureViewStateImageImporter = 2,
    CaptureViewStateClipSelector = 3,
    CaptureViewStateEditor = 4,
    CaptureViewStateShare = 5,
};

// 0 idle, 1 recording, 2 paused.
using RecordingState = int;

// The owner of a creation (the root screen).
class IPhoneCaptureControllerDelegate {
public:
    virtual ~IPhoneCaptureControllerDelegate() = default;
    virtual void didCompleteCaptureController(IPhoneCaptureController&, const std::shared_ptr<Rezuraviziz>&) {}
    virtual void didCancelCaptureController(IPhoneCaptureController&) {}
    virtual void requiresAllAvailableRessources(IPhoneCaptureController&) {}
};

// Runs one creation from the first frame to the share screen: its own view is the record screen, where a clip of
// at most 6 s is recorded in parts; the movie then goes, as a new cine with its generator, to the effects editor,
// and the finished cine to upload and the share screen.
class IPhoneCaptureController final : public kit::ViewController,
                                      public AppDelegateListener,
                                      public MivoCameraDelegate,
                                      public VideoPreviewControlsDelegate,
                                      public CaptureToolbarDelegate,
                                      public CaptureTutorialManagerDelegate,
                                      public CineEditorDelegate,
                                      public ShareScreenDelegate,
                                      public ImageImportControllerDelegate,
                                      public VideoSelectorControllerDelegate,
                                      public kit::AlertViewDelegate,
                                      public services::AccelerometerDelegate,
                                      public kit::ActionSheetDelegate {
public:
    static std::shared_ptr<IPhoneCaptureController> make();
    ~IPhoneCaptureController() override;

    // 640 x 480 on a fast device with a recent system, else 480 x 360.
    static QSizeF defaultResolution();
    // The pixel size of the movie handed to the editor (the size it was recorded or imported at; else the
    // camera's, else 480 x 360). The editor maps strokes onto it and the cine renders at it, so both take this
    // one size.
    QSizeF editedMovieResolution() const;

    void setDelegate(std::weak_ptr<IPhoneCaptureControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The screen stack.
    int viewState() const { return m_stateStack.back(); }
    const std::vector<int>& stateStack() const { return m_stateStack; }
    void resetStateStack() { m_stateStack = {CaptureViewStateRecord}; }
    void pushController(std::shared_ptr<kit::ViewController> controller, bool animated, int viewState);
    void popStateStack();
    void popToRecordController(bool animated = true);

    // The hand-off to the editor: shown at once, the movie given when written.
    void showSoundFilterController();
    void notifySoundFilterControllerMovieIsReady(const QString& path);
    // The two steps of the hand-over: the new cine of the movie at `path` (false when the app data makes none), then
    // its renderer, both given to the editor.
    bool createRezuravizizWithMovie(const QString& path);
    void handRezuravizizToEditor();
    void showSoundFilterControllerForImportedMovie();

    void cancelRezuravizizCreation();
    void cleanupTempFiles();

    // Recording in parts.
    RecordingState recordingState() const { return m_recordingState; }
    void startRecording();
    void startRecording(int orientation, int cameraType);
    void pauseRecording();
    void resumeRecording();
    void stopRecording();
    void cancelRecording();
    void pauseAndSaveRecording();
    bool isCompletingRecordingSession() const { return m_isCompletingRecordingSession; }
    int clipCount() const { return m_clipCount; }
    // Yes without the first-run tutorial, else when the tutorial allows it.
    bool canStopRecording() const;
    // The first-run capture tutorial over the preview, while the user has not completed a first creation.
    const std::shared_ptr<CaptureTutorialManager>& tutorialManager() const { return m_tutorialManager; }
    void shouldStopRecordingForCaptureTutorialManager(CaptureTutorialManager&) override;

    // The record screen.
    void updateNavBarButtons(bool animated = false);
    void didTapCancelButton();
    void didTapNextButton();
    // The device's acceleration, from the shared accelerometer while the record screen is shown and no clip is
    // being recorded.
    void accelerometerDidAccelerate(double x, double y, double z);
    void accelerometerDidAccelerate(const services::Acceleration& acceleration) override;
    int currentOrientation() const { return m_currentOrientation; }

    // Finishing.
    void askDeleteConfirmation();
    // The delete-or-save answer's end: the movies and the cine go, and the record screen comes back.
    void giveUpCreation();
    void showShareController(const QString& finalMoviePath);
    void finishRezuravizizGeneration(ShareScreen& screen);
    // What Done adds after the caption of a movie from another app: " [created with <app>]"; otherwise nothing.
    QString captionSuffix() const;
    QVariantMap createGenericTrackingProperties() const;
    void trackCreationFailureEvent();

    // What the workflow holds (read by tests and the imports).
    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    const std::shared_ptr<CineGenerator>& generator() const { return m_generator; }
    const std::shared_ptr<CineEditor>& soundFilterController() const { return m_soundFilterController; }
    const std::shared_ptr<ShareScreen>& shareController() const { return m_shareController; }
    const QString& sourceVideoPath() const { return m_sourceVideoPath; }
    const QString& editedVideoPath() const { return m_editedVideoPath; }
    const QImage& anchorFrame() const { return m_anchorFrame; }
    const std::shared_ptr<MivoCamera>& camera() const { return m_camera; }
    const std::shared_ptr<VideoPreviewControls>& videoPreviewControls() const { return m_videoPreviewControls; }
    const std::shared_ptr<CaptureToolbar>& captureToolbar() const { return m_captureToolbar; }
    const std::shared_ptr<TimerProgress>& timerProgress() const { return m_timerProgress; }
    const std::shared_ptr<kit::AlertView>& deleteAlert() const { return m_deleteAlert; }
    bool completedOneRecording() const { return m_completedOneRecording; }
    void setMovieMetaData(QVariantMap metaData) { m_movieMetaData = std::move(metaData); }

    // A movie handed in by another app (or the desktop): it is imported as the clip of the new cine; exactly one
    // of the callbacks runs, on the main thread.
    void importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success, std::function<void()> failure);

    // For imports: the movie to edit and where it came from.
    void setImportedMovie(const QString& sourcePath, const QString& editedPath, bool gif, bool images);

    // Imports: the choice sheet, the album pickers, the re-export, the clip and the stability question.
    void chooseVideoFromLibrary();
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;
    void didPickMovie(const QString& path);
    void didSelectGifAtPath(const QString& path);
    void didCancelGifImport();
    void didCreateVideoFromImages(const QString& path);
    // ImageImportControllerDelegate
    void didCreateVideoFromImagesAtURL(const QUrl& url) override;
    void didCancelImageImport() override;
    void postDownscaleImportedVideo(const QString& path, const QTransform& recordingTransform);
    void postDownscaleImportedVideoFailed();
    // The re-export under way: its progress shows on the busy overlay's bar. A newer import, or the workflow
    // going away, cancels it; a cancelled import leaves no file and reports nothing.
    bool isImporting() const { return m_importJob != nullptr; }
    void showVideoSelectorController(bool animated);
    // The selection's length in seconds for the source movie (the whole movie when it fits the frame budget).
    double selectionLengthSeconds() const;
    // VideoSelectorControllerDelegate
    void didCompleteVideoSelection(VideoSelectorController& screen, const QString& clipPath) override;
    void didCompleteVideoSelectionNoChanges(VideoSelectorController& screen, const QString& clipPath) override;
    void didCancelVideoSelection(VideoSelectorController& screen) override;
    void didCancelVideoSelection();
    void postCompletedVideoSelection(const QString& clipPath);
    const std::shared_ptr<kit::ActionSheet>& importSheet() const { return m_importSheet; }
    const std::shared_ptr<kit::AlertView>& failureAlert() const { return m_failureAlert; }
    const std::shared_ptr<kit::AlertView>& stabilizeAlert() const { return m_stabilizeAlert; }
    const std::shared_ptr<kit::ViewController>& assetPicker() const { return m_assetPicker; }
    const std::shared_ptr<kit::ViewController>& imageImporter() const { return m_imageImporter; }
    const std::shared_ptr<kit::ViewController>& videoSelectorController() const { return m_videoSelectorController; }
    bool alwaysDisableStabilisation() const { return m_alwaysDisableStabilisation; }

    // AppDelegateListener
    void applicationDidEnterBackground() override;
    void applicationDidBecomeActive() override;
    // MivoCameraDelegate
    void processNewCameraFrame(const media::Frame& frame, media::MediaTime presentationTime) override;
    void processNewAudioFrame(const media::SampleBuffer& sound, media::MediaTime presentationTime) override;
    // VideoPreviewControlsDelegate
    void didSetFlash(bool on, VideoPreviewControls&) override;
    void didSwitchCameraForControls(VideoPreviewControls&) override;
    void didTapImportForControls(VideoPreviewControls&) override;
    void didSetFocusAtPoint(QPointF point, VideoPreviewControls&) override;
    void didSetExposureAtPoint(QPointF point, VideoPreviewControls&) override;
    void didStartRecordingForControls(VideoPreviewControls&) override;
    void didStopRecordingForControls(VideoPreviewControls&) override;
    void didDiscardCine(VideoPreviewControls&) override;
    // CaptureToolbarDelegate
    void didTapUpInsideRecordingButtonForCaptureToolbar(CaptureToolbar&) override;
    void didTapUpOutsideRecordingButtonForCaptureToolbar(CaptureToolbar&) override;
    void didTapDownInsideRecordingButtonForCaptureToolbar(CaptureToolbar&) override;
    // CineEditorDelegate
    void didCancelSoundFilterController(CineEditor&) override;
    void didCompleteSoundFilterController(CineEditor&) override;
    void didTapOnEffects(CineEditor&) override;
    // ShareScreenDelegate
    void didShareDone(ShareScreen&) override;
    void didShareCancel(ShareScreen&) override;
    // AlertViewDelegate
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;


protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    IPhoneCaptureController() = default;
    static const kit::NibOwnerClass<IPhoneCaptureController>& nibOwnerClass();
    template<class T>
    std::weak_ptr<T> weakAs()
    {
        return std::weak_ptr<T>(std::static_pointer_cast<IPhoneCaptureController>(shared_from_this()));
    }
    void layoutRecordScreen();
    void postStopRecordingUIUpdates();
    void setRecordingStateEverywhere(RecordingState state);
    void delayedStartAutoFocus();
    void finishStoppedRecording();
    // A stopped recording whose movie was not written: the user hears why on the record screen, and the files and
    // the cine of it go.
    void recordingFailed(const QString& reason);
    QString internalCombineShorts();
    void track(const QString& event, const QVariantMap& properties = {}) const;
    void deleteShorts();
    void startTutorialIfNeeded();
    // Starts the camera for the record screen; once it runs it focuses by itself and feeds the preview.
    void startCameraForRecordScreen();
    void endTutorial();

    std::weak_ptr<IPhoneCaptureControllerDelegate> m_delegate;
    std::vector<int> m_stateStack{CaptureViewStateRecord};
    std::shared_ptr<CineEditor> m_soundFilterController;
    std::shared_ptr<ShareScreen> m_shareController;
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::shared_ptr<CineGenerator> m_generator;
    QString m_sourceVideoPath;
    QString m_editedVideoPath;
    QImage m_anchorFrame;
    QTransform m_displayTransform;
    QTransform m_recordingTransform;
    QSizeF m_recordingResolution;
    int m_recordingOrientation = 0;
    int m_recordingCameraType = 0;
    bool m_alwaysDisableStabilisation = false;
    QVariantMap m_movieMetaData;
    bool m_hasImportedAsset = false;
    bool m_hasImportedGif = false;
    bool m_hasImportedImages = false;
    bool m_hasAskedShouldStabilize = false;
    bool m_completedOneRecording = false;
    bool m_reachedTrim = false, m_reachedFilters = false, m_reachedEffects = false, m_reachedShare = false;
    bool m_trimChanged = false;
    int m_clipCount = 0;

    // Recording.
    RecordingState m_recordingState = 0;
    std::shared_ptr<MivoRealTimeVideoRecorder> m_videoRecorder;
    std::vector<media::MovieAsset> m_shortsToBeCombined;
    bool m_isCompletingRecordingSession = false;
    media::Frame m_anchorFrameSampleBuffer;
    media::MediaTime m_lastestSampleTime = media::MediaTime::invalid();
    media::MediaTime m_lastestPausedSampleTime = media::MediaTime::invalid();
    media::MediaTime m_pausedTimeLost = media::MediaTime::zero();
    bool m_recordedAtLeastOneFrame = false;
    // The accelerometer turns the screen while the record screen is shown and no clip is being recorded.
    void followAccelerometer(bool follow);
    bool m_followsAccelerometer = true;
    bool m_recordScreenShown = false;
    base::TimerHandle m_delayedAutoFocus;

    // The record screen.
    std::shared_ptr<MivoCamera> m_camera;
    std::shared_ptr<kit::View> m_nibView;
    std::shared_ptr<CameraPreviewView> m_previewLayer;
    std::shared_ptr<VideoPreviewControls> m_videoPreviewControls;
    std::shared_ptr<CaptureToolbar> m_captureToolbar;
    std::shared_ptr<TimerProgress> m_timerProgress;
    std::shared_ptr<CaptureTutorialManager> m_tutorialManager;
    std::shared_ptr<kit::View> m_tutorialContentView;
    std::shared_ptr<kit::BarButtonItem> m_cancelBarButton, m_nextBarButton;
    std::shared_ptr<kit::AlertView> m_deleteAlert;
    std::shared_ptr<kit::AlertView> m_failureAlert;
    std::shared_ptr<kit::AlertView> m_stabilizeAlert;
    std::shared_ptr<kit::ActionSheet> m_importSheet;
    std::shared_ptr<kit::ViewController> m_assetPicker;
    std::shared_ptr<kit::ViewController> m_imageImporter;
    std::shared_ptr<kit::ViewController> m_videoSelectorController;
    std::function<void()> m_importSuccessBlock;
    std::function<void()> m_importFailureBlock;
    std::shared_ptr<media::ExportProgress> m_importJob;
    int m_currentOrientation = 1;

    // maxSeconds > 0 imports only the movie's first maxSeconds (the album picker's limit).
    void startImport(const QString& path, bool fromGif, double maxSeconds = 0);
    void finishImport();
};
