/*
 * Declares the record screen's side of camera capture: a delegate interface through which the
 * controls report the user's actions, a view that shows camera frames, and the controls view laid
 * over it. Both views have private constructors, so they exist only through their factory
 * functions and are always held by shared pointers. The controls keep their delegate weakly, so
 * the delegate's lifetime is never tied to the controls. Recording state, camera mode and the
 * capture and tutorial flags are pushed in from outside through setters, while touches and the
 * discard sheet's choice arrive through the overrides.
 */
#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/Button.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"

#include <QPointF>

#include <memory>
#include <vector>

class TimerProgress;
class VideoPreviewControls;

// What the preview controls ask of the capture controller. The recording calls are always answered.
class VideoPreviewControlsDelegate {
public:
    virtual ~VideoPreviewControlsDelegate() = default;
    // The hooks that are not pure virtual have empty defaults, so a delegate overrides only the
    // ones it needs; this query answers true unless a delegate overrides it.
    virtual bool answersSetFlash() const { return true; }
    virtual void didSetFlash(bool, VideoPreviewControls&) {}
    virtual void didSwitchCameraForControls(VideoPreviewControls&) {}
    virtual void didTapImportForControls(VideoPreviewControls&) {}
    virtual void didSetFocusAtPoint(QPointF, VideoPreviewControls&) {}
    virtual void didSetExposureAtPoint(QPointF, VideoPreviewControls&) {}
    virtual void didTouchControls(VideoPreviewControls&) {}
    virtual void didStartRecordingForControls(VideoPreviewControls&) = 0;
    virtual void didStopRecordingForControls(VideoPreviewControls&) = 0;
    virtual void didDiscardCine(VideoPreviewControls&) = 0;
};

// The camera's live picture; the capture controller hands it each frame.
class CameraPreviewView final : public kit::ImageView {
public:
    // The constructor is private, so make is the only way to get an instance.
    static std::shared_ptr<CameraPreviewView> make();
    void showFrame(const QImage& image);

private:
    // Starts with an empty frame; its size has to be set by whoever lays it out.
    CameraPreviewView() : kit::ImageView(QRectF()) {}
};

// The record screen's full-size view over the camera's picture: a finger held on it asks to record and its
// release asks to pause; torch, camera switch, import and discard buttons; focus and exposure marks by taps
// (off while disableFocus is set); the recording timer along its top edge.
class VideoPreviewControls final : public kit::View, public kit::ActionSheetDelegate {
public:
    // The only public way to build the controls, since the constructor is private.
    static std::shared_ptr<VideoPreviewControls> controlsWithPreviewLayer(std::shared_ptr<CameraPreviewView> layer);
    ~VideoPreviewControls() override;

    // Held weakly, so the controls never keep the delegate alive; any use of it has to lock it
    // first and skip the call when it has gone.
    void setDelegate(std::weak_ptr<VideoPreviewControlsDelegate> delegate) { m_delegate = std::move(delegate); }

    void updatePreviewLayer(std::shared_ptr<CameraPreviewView> layer);
    const std::shared_ptr<CameraPreviewView>& previewLayer() const { return m_previewLayer; }
    void hideFocusExposure();
    void updateAppearance();
    void setManualOrientation(int orientation);
    int manualOrientation() const { return m_manualOrientation; }

    int recordingState() const { return m_recordingState; }
    void setRecordingState(int state);
    int cameraMode() const { return m_cameraMode; }
    void setCameraMode(int mode);
    void setHasFlash(bool has);
    void setHasFrontCam(bool has);
    bool captureEnabled() const { return m_captureEnabled; }
    // A plain store with no side effects, as are the other inline setters below; nothing is
    // redrawn or laid out again when they change.
    void setCaptureEnabled(bool enabled) { m_captureEnabled = enabled; }
    bool isShowingTutorial() const { return m_isShowingTutorial; }
    void setIsShowingTutorial(bool showing) { m_isShowingTutorial = showing; }
    bool disableFocus() const { return m_disableFocus; }
    void setDisableFocus(bool disable) { m_disableFocus = disable; }
    void setTimerProgress(std::shared_ptr<TimerProgress> timer);
    // Has no setter, so only the controls' own code changes it.
    int viewState() const { return m_viewState; }

    // These accessors hand out the subviews themselves rather than copies of their state.
    const std::shared_ptr<kit::Button>& flashButton() const { return m_flashButton; }
    const std::shared_ptr<kit::Button>& cameraSwitchButton() const { return m_cameraSwitchButton; }
    const std::shared_ptr<kit::Button>& importButton() const { return m_importButton; }
    const std::shared_ptr<kit::Button>& discardButton() const { return m_discardButton; }
    const std::shared_ptr<kit::View>& combinedExposureFocusView() const { return m_combinedExposureFocusView; }
    const std::shared_ptr<kit::ActionSheet>& discardSheet() const { return m_discardSheet; }

    void touchesBegan(const kit::TouchSet& touches) override;
    void touchesEnded(const kit::TouchSet& touches) override;
    void touchesCancelled(const kit::TouchSet& touches) override;
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;

protected:
    void layoutSubviews() override;

private:
    VideoPreviewControls();
    void setUp(std::shared_ptr<CameraPreviewView> layer);
    void cancelDelayedWork();
    void scheduleHide();
    void touchTriggeredStartRecording(QPointF point);
    // Answers true when the touches split the combined mark, which then waits for the next touch.
    bool handleFocusTouches(const kit::TouchSet& touches);
    void didPanFocusExposure(kit::GestureRecognizer& gesture, kit::View& mark);
    void showIndicator(kit::View& indicator, QPointF point);
    void updateExpandCombinedTouchArea();
    double bottomInset() const;

    // Weak for the same reason as in setDelegate.
    std::weak_ptr<VideoPreviewControlsDelegate> m_delegate;
    std::shared_ptr<CameraPreviewView> m_previewLayer;
    std::shared_ptr<TimerProgress> m_timerProgress;
    std::shared_ptr<kit::Button> m_flashButton, m_cameraSwitchButton, m_importButton, m_discardButton;
    std::shared_ptr<kit::View> m_focusView, m_exposureView, m_combinedExposureFocusView;
    std::shared_ptr<kit::ActionSheet> m_discardSheet;
    QRectF m_expandCombinedExposureTouchArea;
    // The state ints all start at 0, except m_manualOrientation, which starts at 1.
    int m_recordingState = 0;
    int m_cameraMode = 0;
    bool m_hasFlash = false;
    bool m_hasFrontCam = false;
    bool m_captureEnabled = false;
    bool m_isShowingTutorial = false;
    bool m_disableFocus = false;
    int m_manualOrientation = 1;
    int m_viewState = 0;
    int m_touchesDown = 0;
    // Two separate handles, so a pending start and a pending hide can be scheduled or dropped
    // independently of each other.
    base::TimerHandle m_pendingStart, m_pendingHide;
};
