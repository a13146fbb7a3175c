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
#include "rezuraviziz/creation/ImportMovies.h"
#include "rezuraviziz/creation/VideoSelectorView.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"

#include <QFile>
#include <QFileInfo>

namespace {

// How often the clip export is tried before the import is given up.
constexpr int kClipExportAttempts = 3;

// The "CLIP" screen: the clip selector view over the imported movie, with Next and Cancel.
class VideoSelectorController final : public kit::ViewController {
public:
    static std::shared_ptr<VideoSelectorController> make(const QString& path, double seconds, const QTransform& transform,
                                                         std::function<void(VideoSelectorController&)> next, std::function<void()> cancel)
    {
        auto screen = std::shared_ptr<VideoSelectorController>(new VideoSelectorController());
        screen->setTitle(QStringLiteral("CLIP"));
        screen->m_selectorView = VideoSelectorView::selectorViewWithAsset(path, float(seconds), transform);
        std::weak_ptr<VideoSelectorController> weak = screen;
        screen->navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak, next] {
            if (auto self = weak.lock())
                next(*self);
        }));
        screen->navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(60), false, std::move(cancel)));
        return screen;
    }
    const std::shared_ptr<VideoSelectorView>& selectorView() const { return m_selectorView; }
    // The selection starts at frame 6 or later.
    bool selectionChanged() const
    {
        const auto range = m_selectorView->editedRange();
        return range && range->start.value >= 6;
    }

protected:
    void loadView() override { setView(m_selectorView); }

private:
    VideoSelectorController() = default;
    std::shared_ptr<VideoSelectorView> m_selectorView;
};

}

void IPhoneCaptureController::chooseVideoFromLibrary()
{
    m_importSheet = kit::ActionSheet::make(QString(), weakAs<kit::ActionSheetDelegate>(), MivoGetLocalizedText(60), QString(),
                                           {QStringLiteral("Import Movie"), QStringLiteral("Import GIF"), QStringLiteral("Import Images")});
    m_importSheet->showInView(view().get());
}

void IPhoneCaptureController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    if (&sheet != m_importSheet.get() || index == sheet.cancelButtonIndex() || index < 0 || index > 2) {
        m_importSheet.reset();
        return;
    }
    m_importSheet.reset();
    if (m_camera)
        m_camera->stopRunning();
    auto weak = weakAs<IPhoneCaptureController>();
    if (index == 2) {
        auto importer = ImageImportController::make();
        importer->setDelegate(weakAs<ImageImportControllerDelegate>());
        m_imageImporter = importer;
        pushController(importer, true, CaptureViewStateImageImporter);
        return;
    }
    const bool gif = index == 1;
    auto picker = AlbumAssetPicker::make(gif ? AlbumAssetPicker::Kind::Gifs : AlbumAssetPicker::Kind::Movies);
    picker->onCancel = [weak, gif] {
        auto self = weak.lock();
        if (!self)
            return;
        if (gif)
            self->didCancelGifImport();
        else
            self->popToRecordController(true);
    };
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

namespace {

void downscaleInBackground(std::weak_ptr<IPhoneCaptureController> weak, const QString& path, bool fromGif)
{
    const QSizeF target = IPhoneCaptureController::defaultResolution();
    base::dispatchGlobal([weak, path, target, fromGif] {
        QString source = path;
        if (fromGif) {
            source = GifFrameLoader::convertGifAtPath(path).path;
        }
        ImportedMovie imported;
        if (!source.isEmpty())
            imported = MivoDownscaleImportedMovie(source, target, [](float done) {
                base::dispatchMain([done] { MivoSetBusyOverlayProgress(done); });
            });
        if (fromGif && !source.isEmpty())
            QFile::remove(source);
        base::dispatchMain([weak, imported] {
            auto self = weak.lock();
            if (!self) {
                if (!imported.path.isEmpty())
                    QFile::remove(imported.path);
                return;
            }
            if (imported.path.isEmpty())
                self->postDownscaleImportedVideoFailed();
            else
                self->postDownscaleImportedVideo(imported.path, imported.recordingTransform);
        });
    });
}

}

void IPhoneCaptureController::didPickMovie(const QString& path)
{
    m_hasImportedAsset = true;
    MivoShowBusyOverlay();
    downscaleInBackground(weakAs<IPhoneCaptureController>(), path, false);
    track(QStringLiteral("ImportedMovie"));
}

void IPhoneCaptureController::importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success,
                                          std::function<void()> failure)
{
    m_hasImportedAsset = true;
    m_movieMetaData = metaData;
    m_importSuccessBlock = std::move(success);
    m_importFailureBlock = std::move(failure);
    MivoShowBusyOverlay();
    downscaleInBackground(weakAs<IPhoneCaptureController>(), movie.toLocalFile(), false);
    track(QStringLiteral("ImportedMovieFromApp"));
}

void IPhoneCaptureController::didSelectGifAtPath(const QString& path)
{
    m_hasImportedGif = true;
    m_hasAskedShouldStabilize = true;
    m_alwaysDisableStabilisation = true;
    MivoShowBusyOverlay();
    downscaleInBackground(weakAs<IPhoneCaptureController>(), path, true);
}

void IPhoneCaptureController::didCancelGifImport()
{
    m_hasImportedAsset = false;
    popToRecordController(true);
}

void IPhoneCaptureController::didCreateVideoFromImagesAtURL(const QUrl& url)
{
    didCreateVideoFromImages(url.isLocalFile() ? url.toLocalFile() : QString());
}

void IPhoneCaptureController::didCreateVideoFromImages(const QString& path)
{
    if (path.isEmpty()) {
        postDownscaleImportedVideoFailed();
        return;
    }
    m_hasImportedImages = true;
    m_editedVideoPath = m_sourceVideoPath = path;
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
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
    m_recordingCameraType = 0;
    m_recordingOrientation = 0;
    m_recordingTransform = m_displayTransform = recordingTransform;
    showVideoSelectorController(true);
    if (auto success = std::exchange(m_importSuccessBlock, nullptr))
        success();
}

void IPhoneCaptureController::postDownscaleImportedVideoFailed()
{
    MivoHideBusyOverlay();
    m_failureAlert = kit::AlertView::make(QStringLiteral("Unable to import"), QStringLiteral("The movie could not be imported."), {},
                                          QStringLiteral("Ok"));
    m_failureAlert->show();
    if (auto failure = std::exchange(m_importFailureBlock, nullptr))
        failure();
}

double IPhoneCaptureController::selectionLengthSeconds() const
{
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
    m_anchorFrame = iterator->nextFrame();
    iterator->cancelReading();
    auto weak = weakAs<IPhoneCaptureController>();
    const QString source = m_sourceVideoPath;
    m_videoSelectorController = VideoSelectorController::make(source, length, m_recordingTransform, [weak, source](VideoSelectorController& screen) {
        auto self = weak.lock();
        if (!self)
            return;
        const auto range = screen.selectorView()->editedRange();
        const bool changed = screen.selectionChanged();
        self->m_anchorFrame = screen.selectorView()->anchorFrame().isNull() ? self->m_anchorFrame : screen.selectorView()->anchorFrame();
        // The clip goes to a new movie; a failed export is tried again a few times, then reported.
        MivoShowBusyOverlay();
        base::dispatchGlobal([weak, source, range, changed] {
            QString clip;
            for (int attempt = 0; attempt < kClipExportAttempts && clip.isEmpty(); ++attempt) {
                const QString out = MivoGetUniqueTempMoviePath();
                if (out.isEmpty())
                    continue;
                const media::MovieAsset asset = range ? media::MovieAsset::timeRange(media::MovieAsset::file(source), *range)
                                                      : media::MovieAsset::file(source);
                if (!media::exportMovie(asset, out))
                    clip = out;
                else
                    QFile::remove(out);
            }
            base::dispatchMain([weak, clip, changed] {
                MivoHideBusyOverlay();
                auto self = weak.lock();
                if (!self) {
                    QFile::remove(clip);
                    return;
                }
                if (clip.isEmpty())
                    self->postDownscaleImportedVideoFailed();
                else
                    self->didCompleteVideoSelection(clip, changed);
            });
        });
    }, [weak] {
        if (auto self = weak.lock())
            self->didCancelVideoSelection();
    });
    pushController(m_videoSelectorController, animated, CaptureViewStateClipSelector);
}

void IPhoneCaptureController::didCompleteVideoSelection(const QString& clipPath, bool changed)
{
    m_trimChanged = changed;
    if (!changed && m_soundFilterController && m_editedVideoPath == clipPath) {
        pushController(m_soundFilterController->viewController(), true, CaptureViewStateEditor);
        return;
    }
    postCompletedVideoSelection(clipPath);
}

void IPhoneCaptureController::postCompletedVideoSelection(const QString& clipPath)
{
    if (!m_editedVideoPath.isEmpty() && m_editedVideoPath != m_sourceVideoPath && m_editedVideoPath != clipPath)
        QFile::remove(m_editedVideoPath);
    m_editedVideoPath = clipPath;
    if (!m_hasImportedAsset || m_hasImportedGif || m_hasAskedShouldStabilize) {
        showSoundFilterControllerForImportedMovie();
        return;
    }
    m_hasAskedShouldStabilize = true;
    m_stabilizeAlert = kit::AlertView::make(MivoGetLocalizedText(158), MivoGetLocalizedText(159), weakAs<kit::AlertViewDelegate>(),
                                            QString(), {MivoGetLocalizedText(160), MivoGetLocalizedText(161)});
    m_stabilizeAlert->show();
}

void IPhoneCaptureController::didCancelVideoSelection()
{
    const QString callback = m_movieMetaData.value(MivoGetExternalAppCallbackUrlKey()).toString();
    track(QStringLiteral("CancelVideoEdit"), createGenericTrackingProperties());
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
