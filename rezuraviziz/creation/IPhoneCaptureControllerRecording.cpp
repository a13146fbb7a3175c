/*
 * Records a cine from the live camera in one or more shorts, moving through three recording
 * states: 0 idle, 1 recording and 2 paused. The toolbar, preview controls and tutorial all route
 * through startRecording, pauseRecording, resumeRecording, stopRecording and cancelRecording,
 * which keep m_recordingState and the widgets in step. Camera and audio frames are written to the
 * current MivoRealTimeVideoRecorder with the paused gaps taken out of their times.
 * pauseAndSaveRecording closes the current recorder into a short. stopRecording waits for the
 * camera to stop, then finishStoppedRecording joins any shorts off the main thread and hands the
 * checked movie to the editor. m_isCompletingRecordingSession blocks new starts, resumes and stops
 * while a recorder is being closed.
 */
#include "rezuraviziz/creation/IPhoneCaptureController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/NavigationItem.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/creation/TimerProgress.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

namespace {

constexpr RecorderQuality kRecordingQuality = 1;

}

// Recording triggers

void IPhoneCaptureController::didStartRecordingForControls(VideoPreviewControls&)
{
    // Idle starts a new session and paused resumes it; a press while already recording (state 1)
    // does nothing.
    if (m_recordingState == 0)
        startRecording();
    else if (m_recordingState == 2)
        resumeRecording();
}

// Only a running recording can be paused from the controls; idle or paused input is ignored.
void IPhoneCaptureController::didStopRecordingForControls(VideoPreviewControls&)
{
    if (m_recordingState == 1)
        pauseRecording();
}

void IPhoneCaptureController::didDiscardCine(VideoPreviewControls&)
{
    // The event is tracked before the cancel, even when cancelRecording then returns early because
    // nothing is recording.
    track(QStringLiteral("discardCineWhileRecording"));
    cancelRecording();
}

// Press-and-hold recording: touching down starts or resumes, and lifting the finger inside or
// outside the button pauses.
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
    // The controller's field and both widgets get the same value, so the buttons and timer never
    // show a state the controller isn't in.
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
    // Without a camera, type 2 and the current orientation are passed, but the overload then
    // returns at once because m_camera is null.
    startRecording(upright ? 0 : m_currentOrientation, m_camera ? m_camera->cameraType() : 2);
}

void IPhoneCaptureController::startRecording(int orientation, int cameraType)
{
    // No new session while a recorder is still being closed in the background, and none without a
    // camera to feed it.
    if (m_isCompletingRecordingSession || !m_camera)
        return;
    // Clearing the anchor lets the first frame of this session become the new anchor in
    // processNewCameraFrame.
    m_anchorFrameSampleBuffer = media::Frame();
    // The orientation is frozen for the whole session, and the accelerometer is followed again
    // only on pause, stop or cancel.
    followAccelerometer(false);
    m_videoRecorder = std::make_shared<MivoRealTimeVideoRecorder>(kRecordingQuality);
    m_hasImportedAsset = m_hasAskedShouldStabilize = m_alwaysDisableStabilisation = m_trimChanged = false;
    m_recordedAtLeastOneFrame = false;
    // Invalid sample times mark that no frame has come yet, so resumeRecording adds no gap until
    // both times are known.
    m_lastestSampleTime = media::MediaTime::invalid();
    m_lastestPausedSampleTime = media::MediaTime::invalid();
    m_pausedTimeLost = media::MediaTime::zero();
    m_clipCount = 0;
    // The timer is shown here and hidden until then (viewDidLoad sets its alpha to 0). Its
    // completion callback fires when its limit is reached and ends the whole recording.
    m_timerProgress->setAlpha(1);
    auto weak = weakAs<IPhoneCaptureController>();
    m_timerProgress->start([weak](TimerProgress&) {
        if (auto self = weak.lock())
            self->stopRecording();
    });
    setRecordingStateEverywhere(1);
    m_recordingCameraType = cameraType;
    m_recordingOrientation = orientation;
    // If the camera reports an empty resolution, the session preset's size is used, and the same
    // size is kept for every later short and for the join.
    m_recordingResolution = m_camera->resolution().isEmpty() ? QSizeF(MivoCamera::sessionPreset()) : m_camera->resolution();
    // Upright pictures are stored as they come, the front camera's unmirrored too.
    m_recordingTransform = m_displayTransform = m_camera->picturesAreUpright() ? QTransform()
                                                                               : MivoTransformForOrientation(cameraType, orientation);
    m_videoRecorder->startRecordingWithOrientation(orientation, cameraType, m_recordingResolution, m_recordingTransform);
    // A pending delayed autofocus from an earlier pause must not fire mid-recording, so it is
    // cancelled and focus is locked.
    m_delayedAutoFocus.cancel();
    m_camera->stopAutoFocus();
    m_recordingState = 1;
    if (m_tutorialManager)
        m_tutorialManager->didStartRecording();
}

void IPhoneCaptureController::processNewCameraFrame(const media::Frame& frame, media::MediaTime presentationTime)
{
    // The latest time is updated for every frame, paused or not; resumeRecording uses it to
    // measure how long the pause lasted.
    m_lastestSampleTime = presentationTime;
    if (m_previewLayer)
        m_previewLayer->showFrame(frame.sharedImage(QImage::Format_RGB32));
    if (m_recordingState != 1 || !m_videoRecorder)
        return;
    // The first frame written in the session is kept and becomes m_anchorFrame when the recording
    // stops.
    if (!m_anchorFrameSampleBuffer)
        m_anchorFrameSampleBuffer = frame;
    // Pauses are cut out: after a 3 s pause, a frame at 8.03 s with 3 s lost is written at 5.03 s.
    m_videoRecorder->addVideoSample(frame, presentationTime - m_pausedTimeLost);
    m_recordedAtLeastOneFrame = true;
    // The Next button appears once the timer's last interval passes half a second, is added only
    // if no right button is set, and only if the tutorial allows stopping.
    if (m_timerProgress->lastInterval() > 0.5 && !navigationItem().rightBarButtonItem() && canStopRecording())
        navigationItem().setRightBarButtonItem(m_nextBarButton, true);
}

void IPhoneCaptureController::processNewAudioFrame(const media::SampleBuffer& sound, media::MediaTime presentationTime)
{
    // Sound is dropped until the recorder has its first picture, so each file starts with video.
    if (m_recordingState != 1 || !m_recordedAtLeastOneFrame || !m_videoRecorder)
        return;
    media::SampleBuffer retimed = sound;
    retimed.setTime(presentationTime - m_pausedTimeLost);
    m_videoRecorder->addAudioSample(retimed);
}

void IPhoneCaptureController::pauseRecording()
{
    // The label is refreshed even when the early return below fires.
    m_timerProgress->updateTimerLabel();
    if (m_recordingState != 1)
        return;   // the limit was reached: the timer's completion stopped the recording
    setRecordingStateEverywhere(2);
    // Remembers the last frame time before the pause, so resume can measure the gap.
    m_lastestPausedSampleTime = m_lastestSampleTime;
    m_timerProgress->pause();
    // Counts the finished clips (pauses) in this session; cancelRecording resets it to 0.
    ++m_clipCount;
    if (m_tutorialManager)
        m_tutorialManager->didPauseRecording();
    followAccelerometer(true);
    auto weak = weakAs<IPhoneCaptureController>();
    // Autofocus comes back one second after the pause, unless resume or start cancels it first.
    // The weak capture keeps a closed screen from being reached.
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
    // Resume works only from paused, and not while a saved short is still being closed.
    if (m_recordingState != 2 || m_isCompletingRecordingSession)
        return;
    m_delayedAutoFocus.cancel();
    if (m_camera)
        m_camera->stopAutoFocus();
    setRecordingStateEverywhere(1);
    followAccelerometer(false);
    if (m_lastestSampleTime.isValid() && m_lastestPausedSampleTime.isValid())
        m_pausedTimeLost = m_pausedTimeLost + (m_lastestSampleTime - m_lastestPausedSampleTime);
    m_timerProgress->resume();
    if (m_tutorialManager)
        m_tutorialManager->didStartRecording();
    // A null recorder means pauseAndSaveRecording closed the last one, so a fresh short is started
    // with the session's saved orientation, camera type, size and transform.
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
    // Nothing to save when idle or when the current short was already handed off.
    if (m_recordingState == 0 || !m_videoRecorder)
        return;
    if (m_recordingState == 1) {
        pauseRecording();
        if (m_recordingState == 0)
            return;   // the pause ended the recording
    }
    // Taking the recorder out means a later resume starts a new short, and finishStoppedRecording
    // finds no recorder for this one.
    auto recorder = std::exchange(m_videoRecorder, nullptr);
    auto weak = weakAs<IPhoneCaptureController>();
    // The short is finished off the main thread; the controller keeps its place in the list at once, so a stop
    // that follows joins the shorts in order.
    m_shortsToBeCombined.push_back(media::MovieAsset::file(recorder->outVideoPath()));
    m_sourceVideoPath = recorder->outVideoPath();
    // Until the background stop clears it on the main thread, stopRecording and resumeRecording
    // refuse to act.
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
    // Joining shorts takes a while, so a visible busy overlay is shown; a lone recording gets only
    // a transparent overlay that blocks input.
    const bool hasShorts = !m_shortsToBeCombined.empty();
    if (hasShorts)
        MivoShowBusyOverlay();
    else
        MivoShowTransparentBlockingOverlay();
    // State 0 is set at once so camera and audio frames stop being written;
    // postStopRecordingUIUpdates then sets it again in the widgets.
    m_recordingState = 0;
    m_isCompletingRecordingSession = true;
    m_completedOneRecording = true;
    m_timerProgress->pauseFlashTimer(false);
    followAccelerometer(true);
    // The first recorded frame becomes the still kept with the cine, and the buffer is released.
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
    // The movie is finished only after the camera reports it has stopped, or at once when there is
    // no camera.
    if (m_camera)
        m_camera->stopRunning(finish);
    else
        finish();
}

void IPhoneCaptureController::finishStoppedRecording()
{
    // Everything the background work needs is copied or moved out of the controller first, so the
    // thread never reads the controller's fields.
    auto recorder = std::exchange(m_videoRecorder, nullptr);
    auto shorts = std::exchange(m_shortsToBeCombined, {});
    auto weak = weakAs<IPhoneCaptureController>();
    const int orientation = m_recordingOrientation, cameraType = m_recordingCameraType;
    const QSizeF resolution = m_recordingResolution;
    const QTransform transform = m_recordingTransform;
    base::dispatchGlobal([recorder, shorts, weak, orientation, cameraType, resolution, transform]() mutable {
        QString path;
        media::MediaError failure;
        if (recorder) {
            recorder->stopRecording();
            // The recorder's own error is the first failure kept; each later check fills failure
            // only while it is still empty, so the earliest problem is reported.
            failure = recorder->error();
        }
        if (!shorts.empty()) {
            // The live recorder's short, if any, is the last one joined.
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
                    // Times of each short after the first are shifted by the offset that follows
                    // the previous short.
                    const media::MediaTime time = offset.isValid() ? offset + frame.time() : frame.time();
                    joined.addVideoSample(frame, time);
                    if (last.isValid())
                        interval = time - last;
                    last = time;
                }
                // Audio is copied after the pictures of the same short, with the same offset,
                // until the source or the joined writer fails.
                while (!iterator->error() && !joined.error()) {
                    auto sound = iterator->copyNextAudioSample();
                    if (!sound)
                        break;
                    if (offset.isValid())
                        sound->setTime(offset + sound->time());
                    joined.addAudioSample(*sound);
                }
                if (!failure)
                    failure = iterator->error();   // a short that was not written loses its part of the clip
                iterator->cancelReading();
                // The next short starts one frame spacing after this one's last frame, or 1/30 s
                // if it had a single frame. Example: a last frame at 2.0 s with a 0.033 s spacing
                // puts the next short's first frame at 2.033 s.
                if (last.isValid())
                    offset = last + (interval.isValid() ? interval : media::MediaTime::make(1, 30));
            }
            joined.stopRecording();
            if (!failure)
                failure = joined.error();
            path = joined.outVideoPath();
            // The shorts live on only inside the joined movie.
            for (const media::MovieAsset& asset : shorts)
                QFile::remove(asset.path());
        } else if (recorder) {
            path = recorder->outVideoPath();
        }
        // A movie that cannot be read back was not written, whatever the recorder said.
        if (!failure)
            media::probeMovie(path, &failure);
        base::dispatchMain([weak, path, failure] {
            auto self = weak.lock();
            // With the controller gone, nobody will use the movie, so its file is deleted.
            if (!self) {
                QFile::remove(path);
                return;
            }
            MivoHideBusyOverlay();
            self->m_sourceVideoPath = path;
            if (self->m_camera)
                self->m_camera->stopRunning();
            self->m_isCompletingRecordingSession = false;
            // On failure the controller is already unblocked (the flag was cleared above) and the
            // error text goes to recordingFailed.
            if (failure) {
                self->recordingFailed(failure.description);
                return;
            }
            auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
            self->track(MivoEventRecordTime(), {{QStringLiteral("cineDuration"), float(iterator->movieDuration())}});
            iterator->cancelReading();
            // When no cine can be made, nothing further happens here.
            if (!self->createRezuravizizWithMovie(path))
                return;
            // The cine keeps its own copy of the movie in Documents, which a full disk may leave short.
            const QString kept = self->m_rezuraviziz->movieFilePath();
            // A size mismatch between the kept copy and the recorded file counts as a failed copy.
            // It is blamed on a full disk only when the copy's volume has less free space than the
            // movie's size.
            if (QFileInfo(kept).size() != QFileInfo(path).size()) {
                const bool full = QStorageInfo(QFileInfo(kept).absolutePath()).bytesAvailable() < QFileInfo(path).size();
                self->recordingFailed(full ? QStringLiteral("cannot keep the movie: %1").arg(QString::fromLocal8Bit(std::strerror(ENOSPC)))
                                           : QStringLiteral("cannot keep the movie"));
                return;
            }
            self->handRezuravizizToEditor();
        });
    });
}

void IPhoneCaptureController::cancelRecording()
{
    // Cancelling while idle does nothing, so tapping Cancel on a fresh screen leaves no files
    // touched.
    if (m_recordingState == 0)
        return;
    // The state goes to 0 before the recorder is cancelled, so frames that are still arriving stop
    // being written to it.
    setRecordingStateEverywhere(0);
    if (m_videoRecorder)
        m_videoRecorder->cancelRecording();
    postStopRecordingUIUpdates();
    cleanupTempFiles();
    // Saved shorts and temporary files go too, so nothing from the dropped session is left for a
    // later join.
    deleteShorts();
    m_lastestSampleTime = media::MediaTime::invalid();
    m_lastestPausedSampleTime = media::MediaTime::invalid();
    m_pausedTimeLost = media::MediaTime::zero();
    m_clipCount = 0;
    m_videoRecorder.reset();
    followAccelerometer(true);
}
