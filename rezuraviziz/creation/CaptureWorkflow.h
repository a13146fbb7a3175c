#pragma once

#include "rezuraviziz/creation/IPhoneCaptureController.h"
#include "rezuraviziz/appstate/RootScreens.h"

#include <memory>

// The creation workflow as the root screen sees it: one capture controller per presentation, whose completion
// and cancel go back to the root.
class CaptureWorkflow final : public CaptureScreen,
                              public IPhoneCaptureControllerDelegate,
                              public std::enable_shared_from_this<CaptureWorkflow> {
public:
    static std::shared_ptr<CaptureWorkflow> make();

    std::shared_ptr<kit::ViewController> viewController() override { return m_controller; }
    void importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success,
                     std::function<void()> failure) override;
    void cancelCreation() override;
    bool hasCreationInProgress() const override;

    const std::shared_ptr<IPhoneCaptureController>& controller() const { return m_controller; }

    void didCompleteCaptureController(IPhoneCaptureController&, const std::shared_ptr<Rezuraviziz>&) override;
    void didCancelCaptureController(IPhoneCaptureController&) override;
    void requiresAllAvailableRessources(IPhoneCaptureController&) override;

private:
    CaptureWorkflow() = default;
    std::shared_ptr<IPhoneCaptureController> m_controller;
};

// At start-up: the shared camera's hooks and the root's capture screen.
void MivoInstallCreation(RootScreens& screens);
