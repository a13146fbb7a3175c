#include "rezuraviziz/creation/CaptureWorkflow.h"

#include "rezuraviziz/creation/EffectsEditor.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"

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

void CaptureWorkflow::didCompleteCaptureController(IPhoneCaptureController&, const std::shared_ptr<Rezuraviziz>&)
{
    auto app = MivoGetAppDelegate();
    if (auto root = app ? app->rootController() : nullptr)
        root->didCompleteCaptureController();
}

void CaptureWorkflow::didCancelCaptureController(IPhoneCaptureController&)
{
    auto app = MivoGetAppDelegate();
    if (auto root = app ? app->rootController() : nullptr)
        root->didCancelCaptureController();
}

void CaptureWorkflow::requiresAllAvailableRessources(IPhoneCaptureController&)
{
    auto app = MivoGetAppDelegate();
    if (auto root = app ? app->rootController() : nullptr)
        root->requiresAllAvailableRessources();
}

void MivoInstallCreation(RootScreens& screens)
{
    MivoInstallCameraHooks();
    MivoInstallEffectsEditor();
    screens.capture = [] { return std::static_pointer_cast<CaptureScreen>(CaptureWorkflow::make()); };
}
