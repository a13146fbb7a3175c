#include "rezuraviziz/creation/CaptureWorkflow.h"

#include "platform/base/Dispatch.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/creation/CaptureTutorialManager.h"
#include "rezuraviziz/creation/EffectsEditor.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/AppHost.h"

namespace {

// The largest album movie another app's link may hand in.
constexpr qint64 kMaxLinkedMovieBytes = qint64(64) << 20;

}

std::shared_ptr<CaptureWorkflow> CaptureWorkflow::make()
{
    auto workflow = std::shared_ptr<CaptureWorkflow>(new CaptureWorkflow());
    workflow->m_controller = IPhoneCaptureController::make();
    workflow->m_controller->setDelegate(std::weak_ptr<IPhoneCaptureControllerDelegate>(workflow));
    workflow->m_controller->view();   // the root sizes the view before presenting it
    return workflow;
}

void CaptureWorkflow::importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success,
                                  std::function<void()> failure)
{
    m_controller->importMovie(movie, metaData, std::move(success), std::move(failure));
}

void CaptureWorkflow::cancelCreation()
{
    m_controller->cancelRecording();
    m_controller->cancelRezuravizizCreation();
    m_controller->cleanupTempFiles();
}

bool CaptureWorkflow::hasCreationInProgress() const
{
    // The record screen and the album pickers hold nothing of the user's; every screen after them does.
    const int state = m_controller->viewState();
    return m_controller->recordingState() != 0 || (state != CaptureViewStateRecord && state != CaptureViewStateAssetPicker);
}

void CaptureWorkflow::didCompleteCaptureController(IPhoneCaptureController&, const std::shared_ptr<Rezuraviziz>&)
{
    auto app = MivoGetAppHost();
    if (auto root = app ? app->rootNavigation() : nullptr)
        root->didCompleteCaptureController();
}

void CaptureWorkflow::didCancelCaptureController(IPhoneCaptureController&)
{
    auto app = MivoGetAppHost();
    if (auto root = app ? app->rootNavigation() : nullptr)
        root->didCancelCaptureController();
}

void CaptureWorkflow::requiresAllAvailableRessources(IPhoneCaptureController&)
{
    auto app = MivoGetAppHost();
    if (auto root = app ? app->rootNavigation() : nullptr)
        root->requiresAllAvailableRessources();
}

void MivoInstallCreation(RootScreens& screens)
{
    MivoInstallCameraHooks();
    MivoInstallEffectsEditor();
    screens.capture = [] { return std::static_pointer_cast<CaptureScreen>(CaptureWorkflow::make()); };
    screens.feedTutorial = [](std::shared_ptr<kit::View> contentView) -> std::shared_ptr<void> {
        return CaptureTutorialManager::feedTutorialManagerWithContentView(std::move(contentView));
    };
    // A movie of the photo album named by another app's link, read off the main thread. An address the album has
    // no asset for answers with no bytes.
    screens.photoLibraryMovie = [](const QString& assetUrl, std::function<void(const QByteArray&)> found, std::function<void()> failed) {
        const auto asset = services::PhotoAlbum::assetForUrl(assetUrl);
        if (!asset) {
            base::dispatchMain([found] { found(QByteArray()); });
            return;
        }
        // The whole asset is read into memory: a larger one than that is not read.
        const qint64 size = services::PhotoAlbum::size(*asset);
        if (size > kMaxLinkedMovieBytes) {
            base::dispatchMain([failed] { failed(); });
            return;
        }
        const services::PhotoAsset movie = *asset;
        base::dispatchGlobal([movie, size, found, failed] {
            QByteArray bytes;
            for (QByteArray chunk; bytes.size() < size
                 && !(chunk = services::PhotoAlbum::readBytes(movie, bytes.size(), size - bytes.size())).isEmpty();)
                bytes += chunk;
            // A read that stops short would hand in a cut movie: the read failed.
            base::dispatchMain([bytes, size, found, failed] {
                if (bytes.size() != size)
                    failed();
                else
                    found(bytes);
            });
        });
    };
}
