/*
 * Drives the capture controller's import paths. An action sheet offers a movie, a GIF or still
 * images; images go to ImageImportController. A picked movie or GIF, or a movie handed in by
 * another app, goes through startImport, which converts and downscales it on a global queue behind
 * a busy overlay and then returns to the main thread. A finished import opens the clip selector,
 * which may lead to a one-time stabilisation question and then the sound filter screen.
 * m_importJob marks the current import so stale results are dropped, and importMovie's success and
 * failure callbacks are taken with std::exchange so each runs at most once.
 */
#include "rezuraviziz/creation/IPhoneCaptureController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/UrlOpener.h"
#include "platform/media/MovieExport.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/creation/AlbumAssetPicker.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/creation/ImportMovies.h"
#include "rezuraviziz/creation/VideoSelectorController.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"

#include <QFile>
#include <QFileInfo>

void IPhoneCaptureController::chooseVideoFromLibrary()
{
    // Kept so clickedButtonAtIndex can match the answering sheet; it is reset on every answer.
    m_importSheet = kit::ActionSheet::make(QString(), weakAs<kit::ActionSheetDelegate>(), MivoGetLocalizedText(60), QString(),
                                           {QStringLiteral("Import Movie"), QStringLiteral("Import GIF"), QStringLiteral("Import Images")});
    m_importSheet->showInView(view().get());
}

void IPhoneCaptureController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    // Another sheet, the cancel button or any index outside 0 to 2 only drops the sheet.
    if (&sheet != m_importSheet.get() || index == sheet.cancelButtonIndex() || index < 0 || index > 2) {
        m_importSheet.reset();
        return;
    }
    m_importSheet.reset();
    if (m_camera)
        m_camera->stopRunning();
    // Picker callbacks hold the controller weakly, so once it is gone they do nothing.
    auto weak = weakAs<IPhoneCaptureController>();
    // Index 2 opens the still-image importer; 1 picks a GIF and 0 a movie.
    if (index == 2) {
        auto importer = ImageImportController::make();
        importer->setDelegate(weakAs<ImageImportControllerDelegate>());
        m_imageImporter = importer;
        pushController(importer, true, CaptureViewStateImageImporter);
        return;
    }
    const bool gif = index == 1;
    // The movie picker shows the standard back button; the app's own look comes back once it is done.
    if (!gif)
        MivoClearBackButtonAppearance();
    auto picker = AlbumAssetPicker::make(gif ? AlbumAssetPicker::Kind::Gifs : AlbumAssetPicker::Kind::Movies);
    // Cancelling a GIF goes through didCancelGifImport, which also clears m_hasImportedAsset;
    // cancelling a movie pops back and restores the back-button look cleared above.
    picker->onCancel = [weak, gif] {
        auto self = weak.lock();
        if (!self)
            return;
        if (gif) {
            self->didCancelGifImport();
            return;
        }
        self->popToRecordController(true);
        MivoSetupBackButtonAppearance();
    };
    // Only the first picked asset is used, and an empty pick does nothing.
    picker->onPick = [weak, gif](const std::vector<services::PhotoAsset>& picked) {
        auto self = weak.lock();
        if (!self || picked.empty())
            return;
        if (gif)
            self->didSelectGifAtPath(picked.front().path);
        else
            self->didPickMovie(picked.front().path);
    };
    m_assetPicker = MivoCreateStyledNavigationController(picker);
    pushController(m_assetPicker, true, CaptureViewStateAssetPicker);
}

void IPhoneCaptureController::startImport(const QString& path, bool fromGif, double maxSeconds)
{
    // One import at a time: a newer one takes over, and the older one stops and removes what it made.
    if (m_importJob)
        m_importJob->cancel();
    auto weak = weakAs<IPhoneCaptureController>();
    // Progress is posted to the main thread and moves the overlay only while some import is still
    // set in m_importJob, so progress arriving after finishImport is ignored.
    auto job = std::make_shared<media::ExportProgress>([weak](float done) {
        base::dispatchMain([weak, done] {
            if (auto self = weak.lock(); self && self->m_importJob)
                MivoSetBusyOverlayProgress(done);
        });
    });
    m_importJob = job;
    MivoShowBusyOverlay();

    // Read on the calling thread and captured by value for the background work.
    const QSizeF target = defaultResolution();
    base::dispatchGlobal([weak, job, path, target, fromGif, maxSeconds] {
        QString source = path;
        if (fromGif) {
            // The conversion moves no bar (the job only cancels it); the bar is the re-export's alone.
            job->setStep(0, 0);
            // The GIF becomes a temporary movie; an empty path skips the downscale and leaves
            // imported empty, which is later reported as a failure.
            source = GifFrameLoader::convertGifAtPath(path, job.get()).path;
            job->setStep(0, 1);
        }
        ImportedMovie imported;
        if (!source.isEmpty())
            imported = MivoDownscaleImportedMovie(source, target, job.get(), maxSeconds);
        // The temporary movie made from the GIF is removed whether or not the downscale succeeded;
        // a picked movie's own file is not removed here.
        if (fromGif && !source.isEmpty())
            QFile::remove(source);
        base::dispatchMain([weak, job, imported] {
            auto self = weak.lock();
            // A result is stale when the controller is gone, the job was cancelled, or a newer
            // startImport has replaced m_importJob.
            if (!self || job->isCancelled() || self->m_importJob != job) {
                // An abandoned import keeps nothing and says nothing.
                if (!imported.path.isEmpty())
                    QFile::remove(imported.path);
                return;
            }
            // Clearing the job first makes any progress still queued for it leave the overlay
            // alone, and lets a later import start without cancelling this one.
            self->finishImport();
            if (imported.path.isEmpty())
                self->postDownscaleImportedVideoFailed();
            else
                self->postDownscaleImportedVideo(imported.path, imported.recordingTransform);
        });
    });
}

void IPhoneCaptureController::finishImport()
{
    m_importJob.reset();
}

void IPhoneCaptureController::didPickMovie(const QString& path)
{
    m_hasImportedAsset = true;
    // Movies from the picker are cut to its maximum duration; the back-button look cleared in
    // clickedButtonAtIndex is restored here.
    startImport(path, false, AlbumAssetPicker::videoMaximumDuration());
    track(QStringLiteral("ImportedMovie"));
    MivoSetupBackButtonAppearance();
}

void IPhoneCaptureController::importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success,
                                          std::function<void()> failure)
{
    // A movie handed in while another is still being imported replaces it; the older one's caller hears it failed.
    if (m_importJob) {
        // The older failure callback runs only while an import is under way; std::exchange empties
        // the member first, so it runs once.
        if (auto older = std::exchange(m_importFailureBlock, nullptr))
            older();
    }
    m_hasImportedAsset = true;
    m_movieMetaData = metaData;
    m_importSuccessBlock = std::move(success);
    m_importFailureBlock = std::move(failure);
    // No length limit is passed, so startImport's default maxSeconds applies.
    startImport(movie.toLocalFile(), false);
    track(QStringLiteral("ImportedMovieFromApp"));
}

void IPhoneCaptureController::didSelectGifAtPath(const QString& path)
{
    // GIFs skip the stabilisation question and are never stabilised; m_hasImportedAsset stays as
    // it was.
    m_hasImportedGif = true;
    m_hasAskedShouldStabilize = true;
    m_alwaysDisableStabilisation = true;
    startImport(path, true);
}

void IPhoneCaptureController::didCancelGifImport()
{
    m_hasImportedAsset = false;
    popToRecordController(true);
}

void IPhoneCaptureController::didCreateVideoFromImagesAtURL(const QUrl& url)
{
    // A URL that is not a local file is handled like a failed creation.
    didCreateVideoFromImages(url.isLocalFile() ? url.toLocalFile() : QString());
}

void IPhoneCaptureController::didCreateVideoFromImages(const QString& path)
{
    if (path.isEmpty()) {
        postDownscaleImportedVideoFailed();
        return;
    }
    m_hasImportedImages = true;
    // The movie made from the images is both source and edited clip, so the clip selector is
    // skipped and the sound filter screen opens directly.
    m_editedVideoPath = m_sourceVideoPath = path;
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
    // Only the first frame is read, for the anchor frame and the transform, and then reading
    // stops.
    m_anchorFrame = iterator->nextFrame();
    m_displayTransform = m_recordingTransform = iterator->transform();
    iterator->cancelReading();
    m_recordingResolution = defaultResolution();
    showSoundFilterControllerForImportedMovie();
}

void IPhoneCaptureController::didCancelImageImport()
{
    m_hasImportedAsset = false;
    popToRecordController(true);
}

void IPhoneCaptureController::postDownscaleImportedVideo(const QString& path, const QTransform& recordingTransform)
{
    MivoHideBusyOverlay();
    m_sourceVideoPath = path;
    m_recordingResolution = defaultResolution();
    // An imported movie has no camera or orientation of its own, so both are zero and the display
    // and recording transforms are the movie's.
    m_recordingCameraType = 0;
    m_recordingOrientation = 0;
    m_recordingTransform = m_displayTransform = recordingTransform;
    showVideoSelectorController(true);
    // The caller's success callback runs after the clip selector is pushed, and at most once.
    if (auto success = std::exchange(m_importSuccessBlock, nullptr))
        success();
}

void IPhoneCaptureController::postDownscaleImportedVideoFailed()
{
    MivoHideBusyOverlay();
    m_failureAlert = kit::AlertView::make(QStringLiteral("Unable to import"), QStringLiteral("The movie could not be imported."), {},
                                          QStringLiteral("Ok"));
    m_failureAlert->show();
    // The failure callback, if any, runs after the alert is shown and is cleared first.
    if (auto failure = std::exchange(m_importFailureBlock, nullptr))
        failure();
}

double IPhoneCaptureController::selectionLengthSeconds() const
{
    // Starts at the app's maximum duration. For an imported movie other than a GIF, the movie's
    // own length wins when its frames fit the frame cap, and a slow movie over the cap gets cap
    // divided by fps. With a cap of 90: 60 frames at 30 fps give 2 s, 200 frames at 15 fps give 6
    // s, and 200 frames at 30 fps keep the maximum duration. Testing fps > 0 keeps zero out of the
    // divisor.
    double length = MivoGetMaxCineDuration();
    if (m_hasImportedAsset && !m_hasImportedGif) {
        auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(m_sourceVideoPath));
        const int frames = iterator->movieNumFrames();
        const double fps = iterator->movieFPS();
        iterator->cancelReading();
        if (frames <= MivoGetMaxCineFrames() && fps > 0)
            length = frames / fps;
        else if (fps > 0 && fps < 20)
            length = MivoGetMaxCineFrames() / fps;
    }
    return length;
}

void IPhoneCaptureController::showVideoSelectorController(bool animated)
{
    m_reachedTrim = true;
    m_completedOneRecording = true;
    const double length = selectionLengthSeconds();
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(m_sourceVideoPath));
    // The first frame becomes the anchor frame until the selector reports one of its own.
    m_anchorFrame = iterator->nextFrame();
    iterator->cancelReading();
    auto screen = VideoSelectorController::controllerWithAsset(m_sourceVideoPath, float(length), m_recordingTransform);
    screen->setDelegate(weakAs<VideoSelectorControllerDelegate>());
    m_videoSelectorController = screen;
    pushController(m_videoSelectorController, animated, CaptureViewStateClipSelector);
}

void IPhoneCaptureController::didCompleteVideoSelection(VideoSelectorController& screen, const QString& clipPath)
{
    // A failed export is reported; the empty path goes no further.
    if (clipPath.isEmpty()) {
        postDownscaleImportedVideoFailed();
        return;
    }
    // A null anchor frame from the selector keeps the first frame chosen in
    // showVideoSelectorController.
    if (!screen.anchorFrame().isNull())
        m_anchorFrame = screen.anchorFrame();
    m_trimChanged = screen.selectionChanged();
    postCompletedVideoSelection(clipPath);
}

void IPhoneCaptureController::didCompleteVideoSelectionNoChanges(VideoSelectorController& screen, const QString& clipPath)
{
    // When the sound filter screen already exists and m_rezuraviziz is set, that editor is shown
    // again; clipPath is not used and m_trimChanged is left unchanged.
    if (m_soundFilterController && m_rezuraviziz) {
        pushController(m_soundFilterController->viewController(), true, CaptureViewStateEditor);
        return;
    }
    if (!screen.anchorFrame().isNull())
        m_anchorFrame = screen.anchorFrame();
    postCompletedVideoSelection(clipPath);
}

void IPhoneCaptureController::didCancelVideoSelection(VideoSelectorController&) { didCancelVideoSelection(); }

void IPhoneCaptureController::postCompletedVideoSelection(const QString& clipPath)
{
    // The previous edited clip is removed only when it is neither the source movie nor the new
    // clip, so neither file still in use is deleted.
    if (!m_editedVideoPath.isEmpty() && m_editedVideoPath != m_sourceVideoPath && m_editedVideoPath != clipPath)
        QFile::remove(m_editedVideoPath);
    m_editedVideoPath = clipPath;
    // The stabilisation question is asked once, and only for an imported movie that is not a GIF;
    // otherwise the sound filter screen opens at once.
    if (!m_hasImportedAsset || m_hasImportedGif || m_hasAskedShouldStabilize) {
        showSoundFilterControllerForImportedMovie();
        return;
    }
    // Set before the alert shows, so a later selection never asks again.
    m_hasAskedShouldStabilize = true;
    m_stabilizeAlert = kit::AlertView::make(MivoGetLocalizedText(158), MivoGetLocalizedText(159), weakAs<kit::AlertViewDelegate>(),
                                            QString(), {MivoGetLocalizedText(160), MivoGetLocalizedText(161)});
    // "No" declines (the movie is stabilised as it would be unasked): Escape picks it and Return "Yes", while both
    // stay plain answers in their places.
    m_stabilizeAlert->setDeclineButtonIndex(1);
    m_stabilizeAlert->show();
}

void IPhoneCaptureController::didCancelVideoSelection()
{
    // A movie handed in by another app may carry a callback URL in its metadata.
    const QString callback = m_movieMetaData.value(MivoGetExternalAppCallbackUrlKey()).toString();
    track(QStringLiteral("CancelVideoEdit"), createGenericTrackingProperties());
    // With an allowed callback URL, the creation is discarded, the delegate is told, and the user
    // is sent back through that URL; otherwise the user is asked whether to delete.
    if (!callback.isEmpty() && kit::UrlOpener::isAllowed(QUrl(callback))) {
        cleanupTempFiles();
        cancelRezuravizizCreation();
        popToRecordController(true);
        if (auto delegate = m_delegate.lock())
            delegate->didCancelCaptureController(*this);
        kit::UrlOpener::open(QUrl(callback));
        return;
    }
    askDeleteConfirmation();
}
