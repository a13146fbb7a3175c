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
    // A movie of the photo album named by another app's link, read off the main thread.
    screens.photoLibraryMovie = [](const QString& assetUrl, std::function<void(const QByteArray&)> found, std::function<void()> failed) {
        const auto asset = services::PhotoAlbum::assetForUrl(assetUrl);
        if (!asset || asset->type != services::PhotoAsset::Type::Video || services::PhotoAlbum::size(*asset) > kMaxLinkedMovieBytes) {
            base::dispatchMain([failed] { failed(); });
            return;
        }
        const services::PhotoAsset movie = *asset;
        base::dispatchGlobal([movie, found, failed] {
            QByteArray bytes;
            for (QByteArray chunk; !(chunk = services::PhotoAlbum::readBytes(movie, bytes.size(), kMaxLinkedMovieBytes - bytes.size())).isEmpty();)
                bytes += chunk;
            base::dispatchMain([bytes, found, failed] {
                if (bytes.isEmpty())
                    failed();
                else
                    found(bytes);
            });
        });
    };
}
