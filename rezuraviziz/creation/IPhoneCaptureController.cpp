/*
 * Runs the capture workflow after recording. m_stateStack mirrors the screens above the record
 * screen, and its back is viewState. pushController and the pop methods keep that stack in step
 * with navigation and modal presentation. The editor is pushed first by showSoundFilterController.
 * notifySoundFilterControllerMovieIsReady then makes the cine and its generator and hands both to
 * the editor. Completion runs showShareController, then didShareDone and
 * finishRezuravizizGeneration. Cancel or delete runs giveUpCreation, which removes files, cancels
 * the cine and returns to the record screen. createGenericTrackingProperties summarises the
 * creation for every tracking event.
 */
#include "rezuraviziz/creation/IPhoneCaptureController.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/UrlOpener.h"
#include "platform/media/MovieExport.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/MivoCineTracking.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStorageInfo>

Q_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

// Empty paths and missing files are skipped; a failed remove is ignored.
void removeFile(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

}

std::shared_ptr<IPhoneCaptureController> IPhoneCaptureController::make()
{
    // The constructor is private, so this is the only way to make one. The controller must be
    // owned by a shared_ptr before weakAs is used, since weakAs calls shared_from_this.
    auto controller = std::shared_ptr<IPhoneCaptureController>(new IPhoneCaptureController());
    // The record screen runs under its see-through bar; the screens pushed after it start below the bar.
    controller->setExtendsUnderTranslucentBar(true);
    if (auto app = MivoGetAppHost())
        app->addListener(controller->weakAs<AppDelegateListener>());
    return controller;
}

IPhoneCaptureController::~IPhoneCaptureController()
{
    // Teardown stops work that could still call back or write files: the import, the pending
    // autofocus, the recorder. Only then are the recorded parts and temporary movies removed.
    if (m_importJob)
        m_importJob->cancel();   // its file is removed when it stops
    m_delayedAutoFocus.cancel();
    if (m_camera && m_camera->delegate().get() == nullptr)
        m_camera->setDelegate({});
    if (m_videoRecorder)
        m_videoRecorder->cancelRecording();
    deleteShorts();
    // A cine made for the editor but never finished (the editor's Back, then the import's Cancel, then the
    // workflow's) would keep its movies in Documents and its copy on the service.
    if (auto appData = MivoGetAppData(); m_rezuraviziz && appData && !appData->isOwnCine(*m_rezuraviziz))
        cancelRezuravizizCreation();
    cleanupTempFiles();
}

QSizeF IPhoneCaptureController::defaultResolution()
{
    return MivoIsIOS7OrLater() && MivoIsFastDevice() ? QSizeF(640, 480) : QSizeF(480, 360);
}

QSizeF IPhoneCaptureController::editedMovieResolution() const
{
    // A recording is written, and an import, GIF or slideshow made, at the recording resolution.
    if (!m_recordingResolution.isEmpty())
        return m_recordingResolution;
    // Used only before a recording or import has set the recording resolution.
    return m_camera ? m_camera->resolution() : QSizeF(480, 360);
}

void IPhoneCaptureController::track(const QString& event, const QVariantMap& properties) const
{
    if (auto app = MivoGetAppHost())
        app->trackEvent(event, properties);
}

// The screen stack

void IPhoneCaptureController::pushController(std::shared_ptr<kit::ViewController> controller, bool animated, int state)
{
    // When the album picker is on top (it is presented modally), the new screen is pushed without
    // animation beneath it. The picker's state is popped and the picker dismissed, so the new
    // state replaces it. For example, {0,1} pushing the clip selector becomes {0,3}.
    auto* navigation = navigationController();
    if (viewState() == CaptureViewStateAssetPicker) {
        if (navigation)
            navigation->pushViewController(controller, false);
        m_stateStack.pop_back();
        if (presentedViewController())
            dismissViewController(animated, {});
        m_assetPicker.reset();
    } else if (state == CaptureViewStateAssetPicker) {
        presentViewController(controller, animated, {});
    } else if (navigation) {
        navigation->pushViewController(controller, animated);
    }
    m_stateStack.push_back(state);
    // The clip selector and the editor need the device's full resources, so the delegate is asked
    // for them on entry.
    if (viewState() == CaptureViewStateClipSelector || viewState() == CaptureViewStateEditor) {
        if (auto delegate = m_delegate.lock())
            delegate->requiresAllAvailableRessources(*this);
    }
}

// The record state at the bottom is never popped. Once only it remains, the whole creation is
// reset; for example, {0,3} becomes {0} and then popToRecordController runs.
void IPhoneCaptureController::popStateStack()
{
    if (m_stateStack.size() > 1)
        m_stateStack.pop_back();
    if (m_stateStack.size() == 1)
        popToRecordController(true);
}

// Resets the per-creation flags, screens and generator. It neither cancels the cine nor removes
// movie files; callers such as giveUpCreation do that first.
void IPhoneCaptureController::popToRecordController(bool animated)
{
    if (presentedViewController())
        dismissViewController(animated, {});
    if (auto* navigation = navigationController())
        navigation->popToRootViewControllerAnimated(animated);
    m_reachedTrim = m_reachedEffects = m_reachedFilters = m_reachedShare = false;
    m_hasImportedAsset = m_hasImportedGif = m_hasImportedImages = m_hasAskedShouldStabilize = false;
    m_alwaysDisableStabilisation = false;
    m_videoSelectorController.reset();
    m_assetPicker.reset();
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
    // Any earlier editor and the cine it was given are dropped, so each hand-off starts a fresh
    // cine.
    m_soundFilterController.reset();
    cancelRezuravizizCreation();
    m_reachedFilters = true;
    m_completedOneRecording = true;
    const QSizeF resolution = editedMovieResolution();
    // The factory comes from the installed creation screens, normally MivoMakeEffectsEditor; the
    // editor reports back through weakAs.
    const auto& factory = MivoGetCreationScreens().editor;
    m_soundFilterController = factory(m_anchorFrame, m_displayTransform, resolution, weakAs<CineEditorDelegate>());
    m_soundFilterController->setAlwaysDisableStabilisation(m_alwaysDisableStabilisation);
    pushController(m_soundFilterController->viewController(), true, CaptureViewStateEditor);
    track(QStringLiteral("DidShowSoundFilterController"));
}

void IPhoneCaptureController::notifySoundFilterControllerMovieIsReady(const QString& path)
{
    // The editor is already on screen; when no cine can be made it stays there without a movie.
    if (createRezuravizizWithMovie(path))
        handRezuravizizToEditor();
}

bool IPhoneCaptureController::createRezuravizizWithMovie(const QString& path)
{
    // The path is kept even on failure, so cleanupTempFiles still removes the movie.
    m_editedVideoPath = path;
    auto appData = MivoGetAppData();
    if (!appData || !m_soundFilterController)
        return false;
    m_rezuraviziz = appData->createRezuravizizWithTmpMovieFilePath(path, true, m_recordingOrientation, m_recordingCameraType,
                                                                   m_recordingTransform);
    if (!m_rezuraviziz)
        return false;
    m_rezuraviziz->setMovieResolution(editedMovieResolution());
    // A GIF import is marked as source type 1 and an image slideshow as 2; recordings and movie
    // imports keep the type the app data gave.
    if (m_hasImportedGif)
        m_rezuraviziz->setSourceType(1);
    else if (m_hasImportedImages)
        m_rezuraviziz->setSourceType(2);
    return true;
}

void IPhoneCaptureController::handRezuravizizToEditor()
{
    m_generator = CineGenerator::generatorWithRezuraviziz(m_rezuraviziz);
    // A null generator is still handed on with the cine; the editor gets both as they are.
    if (m_generator)
        m_generator->setAlwaysDisableStabilisation(m_alwaysDisableStabilisation);
    m_soundFilterController->notifyMovieIsReadyForRezuraviziz(m_rezuraviziz, m_generator);
}

void IPhoneCaptureController::showSoundFilterControllerForImportedMovie()
{
    showSoundFilterController();
    // m_editedVideoPath survives showSoundFilterController, which cancels the cine but removes no
    // files.
    notifySoundFilterControllerMovieIsReady(m_editedVideoPath);
}

void IPhoneCaptureController::setImportedMovie(const QString& sourcePath, const QString& editedPath, bool gif, bool images)
{
    m_sourceVideoPath = sourcePath;
    m_editedVideoPath = editedPath;
    m_hasImportedAsset = true;
    m_hasImportedGif = gif;
    m_hasImportedImages = images;
    // Imports have no camera orientation or camera type, so both are reset to 0.
    m_recordingOrientation = 0;
    m_recordingCameraType = 0;
}

void IPhoneCaptureController::cancelRezuravizizCreation()
{
    // Without a cine nothing happens, not even the generator's cancel. The generator itself is
    // kept; popToRecordController drops it.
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
    // The source is removed only when it is a different file, so a shared path is removed once.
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
    // A nonzero state (recording or paused) is paused and saved before the app goes to the
    // background.
    if (m_recordingState != 0)
        pauseAndSaveRecording();
    // Waits for the generator's current operation to stop before the camera is stopped.
    if (m_generator)
        m_generator->cancelCurrentOperationWaitForCompletion();
    if (m_camera)
        m_camera->stopRunning();
    if (viewState() == CaptureViewStateEditor && m_soundFilterController)
        m_soundFilterController->handleAppEnteredBackground();
}

void IPhoneCaptureController::applicationDidBecomeActive()
{
    // The camera restarts only on the record screen. Autofocus starts once it runs, through a weak
    // pointer so a camera gone by then is skipped.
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

// Finishing

void IPhoneCaptureController::didCancelSoundFilterController(CineEditor&)
{
    // A stack of fewer than 3, such as {0,4}, means the editor sits directly on the record screen,
    // so Back would end the creation and the user is asked first. A deeper stack, such as {0,3,4},
    // goes back one screen to {0,3}. The cancel is tracked either way.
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
    // The answer comes to clickedButtonAtIndex, which acts only on indexes 1 and 2.
    m_deleteAlert = kit::AlertView::make(MivoGetLocalizedText(260), MivoGetLocalizedText(261), weakAs<kit::AlertViewDelegate>(),
                                         MivoGetLocalizedText(60), {MivoGetLocalizedText(96), MivoGetLocalizedText(262)});
    m_deleteAlert->show();
}

void IPhoneCaptureController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // Any answer to the stability question continues to the editor with the imported movie; index
    // 0 turns stabilisation off for this creation.
    if (&alert == m_stabilizeAlert.get()) {
        m_alwaysDisableStabilisation = index == 0;
        m_stabilizeAlert.reset();
        showSoundFilterControllerForImportedMovie();
        return;
    }
    // Every other alert and index leaves the creation as it is.
    if (&alert != m_deleteAlert.get() || (index != 1 && index != 2))
        return;
    // With no source movie to keep, index 2 gives up at once, like index 1.
    if (index == 2 && !m_sourceVideoPath.isEmpty()) {
        // The movie goes only once the album holds it: a write that fails keeps the creation as it was and says so.
        MivoShowBusyOverlay();
        auto weak = weakAs<IPhoneCaptureController>();
        // The overlay is hidden even when the controller is gone; the weak pointer makes a late
        // answer do nothing else.
        services::PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(m_sourceVideoPath, [weak](const QString& url) {
            MivoHideBusyOverlay();
            auto self = weak.lock();
            if (!self)
                return;
            if (url.isEmpty()) {
                qCWarning(lcCapture) << "the movie could not be written to the photo album; it is kept";
                self->m_failureAlert = kit::AlertView::make(
                    QStringLiteral("Video Not Saved"),
                    QStringLiteral("The video could not be saved to the camera roll, so nothing was deleted."),
                    {}, QStringLiteral("Ok"));
                self->m_failureAlert->show();
                return;
            }
            self->giveUpCreation();
        });
        return;
    }
    giveUpCreation();
}

void IPhoneCaptureController::giveUpCreation()
{
    // The failure is tracked before the cine is cancelled and the workflow reset, because the
    // tracking properties read the cine, the generator and the reached flags that those steps
    // clear.
    cleanupTempFiles();
    trackCreationFailureEvent();
    cancelRezuravizizCreation();
    popToRecordController(true);
}

void IPhoneCaptureController::recordingFailed(const QString& reason)
{
    qCWarning(lcCapture).noquote() << "the recording could not be saved:" << reason;
    // The workflow returns to the record screen before the alert is shown, so the alert appears
    // over it.
    cleanupTempFiles();
    cancelRezuravizizCreation();
    popToRecordController(true);
    m_failureAlert = kit::AlertView::make(
        QStringLiteral("Recording Not Saved"),
        QStringLiteral("Your recording could not be saved on this computer (%1). Please record it again.").arg(reason),
        {}, QStringLiteral("Ok"));
    m_failureAlert->show();
}

void IPhoneCaptureController::didCompleteSoundFilterController(CineEditor& editor)
{
    if (m_rezuraviziz) {
        m_rezuraviziz->setMovieAnchorFrame(editor.anchorFrame());
        m_rezuraviziz->setFinalMovieAnchorFrame(editor.anchorFrame());
    }
    // The generator's final movie is preferred; the editor's is the fallback, which is empty while
    // not ready.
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
    // For a full disk, free bytes in Documents are compared with the movie's size, e.g. 10 MB free
    // against a 12 MB movie. A missing movie has size 0, so it gets the general message.
    if (!m_rezuraviziz->updateFinalMovieWithTmpMoviePath(finalMoviePath)) {
        // Without its movie in Documents the cine could never be uploaded and would be dropped at the next start:
        // the user stays in the editor with the work as it is, and Next tries again.
        const bool full = QStorageInfo(MivoGetDocumentsDirectory()).bytesAvailable() < QFileInfo(finalMoviePath).size();
        m_failureAlert = kit::AlertView::make(
            QStringLiteral("Cine Not Saved"),
            full ? QStringLiteral("There is not enough free space on this computer to keep your cine. Free some space, "
                                  "then tap Next again.")
                 : QStringLiteral("Your cine could not be saved on this computer. Tap Next to try again."),
            {}, QStringLiteral("Ok"));
        m_failureAlert->show();
        return;
    }
    m_reachedShare = true;
    // The upload starts before the share screen is shown.
    if (auto appData = MivoGetAppData())
        appData->uploadRezuraviziz(m_rezuraviziz);
    m_shareController = MivoGetCreationScreens().share(m_rezuraviziz, weakAs<ShareScreenDelegate>());
    m_shareController->setCaptionSuffix(captionSuffix());
    pushController(m_shareController->viewController(), true, CaptureViewStateShare);
}

void IPhoneCaptureController::didShareDone(ShareScreen& screen)
{
    // The share screen's cine is preferred; the workflow's own is the fallback.
    auto cine = screen.rezuraviziz() ? screen.rezuraviziz() : m_rezuraviziz;
    // The caption field left room for it, so that the caption and its suffix fit what the service keeps.
    if (cine)
        cine->setName(cine->name() + captionSuffix());
    auto appData = MivoGetAppData();
    if (appData && cine && cine->sharingOptions()) {
        // The defaults seed every new cine; a Facebook action belongs to the one cine it names.
        auto defaults = cine->sharingOptions()->copy();
        defaults->setFacebookActionToShare(nullptr);
        appData->setDefaultSharingOptions(defaults);
    }
    // Finishing runs before the save, so the cine added and updated there is saved too.
    finishRezuravizizGeneration(screen);
    if (appData)
        appData->save();
}

QString IPhoneCaptureController::captionSuffix() const
{
    const QString appName = m_movieMetaData.value(MivoGetExternalAppNameKey()).toString();
    return appName.isEmpty() ? QString() : QStringLiteral(" [created with %1]").arg(appName);
}

void IPhoneCaptureController::finishRezuravizizGeneration(ShareScreen& screen)
{
    // Finishing works on the workflow's cine; a share screen without a cine of its own still
    // finishes this one.
    auto cine = m_rezuraviziz;
    if (!cine)
        return;
    cine->setThirdPartyAppId(m_movieMetaData.value(MivoGetExternalAppAppleIdKey()).toString());
    cine->setThirdPartyAppName(m_movieMetaData.value(MivoGetExternalAppNameKey()).toString());
    auto appData = MivoGetAppData();
    if (appData)
        appData->addRezuraviziz(cine);
    cine->setShareState(RezuravizizShareState(4));
    screen.attachFacebookCreateAction();
    if (appData)
        appData->updateRezuraviziz(cine);
    // The properties are taken before the save and the tracking call that uses them.
    const QVariantMap properties = createGenericTrackingProperties();
    auto state = MivoGetInterfaceState();
    if (state)
        state->save();
    track(MivoEventCreate(), properties);
    // The originals go to the photo album only when the user keeps them there.
    if (state && state->saveOriginalCinesToCamera()) {
        if (!m_sourceVideoPath.isEmpty()) {
            // Any file at the copy's path is removed first, because QFile::copy does not
            // overwrite. The album gets the copy, which is removed when the write ends, whatever
            // its result.
            const QString copy = MivoGetUniqueTempMoviePath();
            QFile::remove(copy);
            if (!copy.isEmpty() && QFile::copy(m_sourceVideoPath, copy))
                services::PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(copy, [copy](const QString&) { QFile::remove(copy); });
        }
        // The final movie is written only when it exists on disk.
        if (!cine->finalMovieFilePath().isEmpty() && QFileInfo::exists(cine->finalMovieFilePath()))
            services::PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(cine->finalMovieFilePath(), {});
    }
    if (auto delegate = m_delegate.lock())
        delegate->didCompleteCaptureController(*this, cine);
    const QString callback = m_movieMetaData.value(MivoGetExternalAppCallbackUrlKey()).toString();
    // The other app's callback link is opened only when the opener allows it.
    if (!callback.isEmpty() && kit::UrlOpener::isAllowed(QUrl(callback)))
        kit::UrlOpener::open(QUrl(callback));
}

void IPhoneCaptureController::didShareCancel(ShareScreen&)
{
    // Only the cine's sync is cancelled; the cine itself is kept.
    if (auto appData = MivoGetAppData(); appData && m_rezuraviziz)
        appData->cancelSyncForRezuraviziz(m_rezuraviziz);
}

QVariantMap IPhoneCaptureController::createGenericTrackingProperties() const
{
    // Without a cine or generator the values fall back: loop type 0, speed 0 and false flags.
    // hasChangedSpeed needs a positive speed other than 1, so speed 0 counts as unchanged, while
    // 0.5 counts as changed.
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
    // Rotations of 0 or 180 degrees count as landscape.
    p.insert(QStringLiteral("isLandscape"), MivoRotationDegrees(m_recordingTransform) % 180 == 0);
    p.insert(QStringLiteral("isFrontCam"), m_camera && m_camera->cameraType() == 1);
    p.insert(QStringLiteral("reachedTrim"), m_reachedTrim);
    p.insert(QStringLiteral("reachedFilters"), m_reachedFilters);
    p.insert(QStringLiteral("reachedShare"), m_reachedShare);
    p.insert(QStringLiteral("reachedEffects"), m_reachedEffects);
    if (m_rezuraviziz) {
        // The iterator is opened only to read the final movie's duration; its reading is cancelled
        // at once.
        if (auto asset = const_cast<Rezuraviziz&>(*m_rezuraviziz).finalMovieAsset()) {
            auto iterator = MovieFrameIterator::iteratorWithAsset(*asset);
            p.insert(QStringLiteral("cineDuration"), float(iterator->movieDuration()));
            iterator->cancelReading();
        }
    }
    // "Raw" stands for no generator or an empty filter name.
    const QString filter = m_generator && m_rezuraviziz && !m_generator->filterData().filterName().isEmpty()
                               ? m_generator->filterData().filterName()
                               : QStringLiteral("Raw");
    p.insert(QStringLiteral("filter"), filter);
    p.insert(QStringLiteral("hasEffects"), filter != QLatin1String("Raw") || !selectedAll || loopType != 0 || enhanced || speed != 1.0f);
    // Unlike hasEffects, this leaves out the filter and the enhancement.
    p.insert(QStringLiteral("hasHiddenEffects"), !selectedAll || loopType != 0 || speed != 1.0f);
    p.insert(QStringLiteral("isMuted"), m_rezuraviziz && m_rezuraviziz->audioEffect() == 1);
    p.insert(QStringLiteral("hasTrimmed"), m_generator && m_rezuraviziz && m_generator->trimmedRange().isValid());
    return p;
}

void IPhoneCaptureController::trackCreationFailureEvent()
{
    QVariantMap p = createGenericTrackingProperties();
    // At most one stage is marked. failedRecord means neither trim, filters nor share was reached.
    // failedTrim means trim was reached without filters. failedFilters means filters were reached
    // without share. For example, trim and filters reached without share gives failedFilters. Once
    // share is reached none is set and failureType is empty.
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
