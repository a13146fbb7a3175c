/*
 * Adapts a SoundFilterController to the CineEditor interface the capture workflow drives. Calls
 * from the workflow are forwarded to the controller, and the controller's completion, cancel and
 * effects reports go to the workflow's delegate. MivoMakeEffectsEditor builds the controller,
 * wraps it and sets the wrapper as the controller's delegate. MivoInstallEffectsEditor registers
 * that factory as the workflow's editor.
 */
#include "rezuraviziz/creation/EffectsEditor.h"

#include "rezuraviziz/creation/SoundFilterController.h"

namespace {

// The editor as the capture controller drives it: hands its calls on and tells the host what the editor says.
class EffectsEditor final : public CineEditor,
                            public SoundFilterControllerDelegate,
                            public std::enable_shared_from_this<EffectsEditor> {
public:
    EffectsEditor(std::shared_ptr<SoundFilterController> controller, std::weak_ptr<CineEditorDelegate> delegate)
        : m_controller(std::move(controller)), m_delegate(std::move(delegate))
    {
    }

    std::shared_ptr<kit::ViewController> viewController() override { return m_controller; }
    void notifyMovieIsReadyForRezuraviziz(std::shared_ptr<Rezuraviziz> cine, std::shared_ptr<CineGenerator> generator) override
    {
        m_controller->notifyMovieIsReadyForRezuraviziz(std::move(cine), std::move(generator));
    }
    QImage anchorFrame() const override { return m_controller->anchorFrame(); }
    // Empty until the controller reports its final movie is ready, so callers must treat an empty
    // path as not yet rendered.
    QString finalMoviePath() const override
    {
        return m_controller->isFinalMovieReady() ? m_controller->generator()->finalMoviePath() : QString();
    }
    void setAlwaysDisableStabilisation(bool disable) override { m_controller->setAlwaysDisableStabilisation(disable); }
    void handleAppEnteredBackground() override { m_controller->handleAppEnteredBackground(); }
    void handleAppStarted() override { m_controller->handleAppStarted(); }

    void didCompleteSoundFilterController(SoundFilterController&) override
    {
        // Holds the wrapper alive for the rest of the call, because the delegate may drop its last
        // reference to this editor while handling the report.
        auto keep = shared_from_this();
        if (auto delegate = m_delegate.lock())
            delegate->didCompleteSoundFilterController(*this);
    }
    void didCancelSoundFilterController(SoundFilterController&) override
    {
        auto keep = shared_from_this();
        if (auto delegate = m_delegate.lock())
            delegate->didCancelSoundFilterController(*this);
    }
    void didTapOnEffects(SoundFilterController&) override
    {
        if (auto delegate = m_delegate.lock())
            delegate->didTapOnEffects(*this);
    }

private:
    // The wrapper owns the controller; the workflow reaches the controller only through this
    // wrapper.
    std::shared_ptr<SoundFilterController> m_controller;
    // Held weakly, so the editor never keeps the workflow alive; reports made after the workflow
    // is gone are dropped.
    std::weak_ptr<CineEditorDelegate> m_delegate;
};

}

std::shared_ptr<CineEditor> MivoMakeEffectsEditor(const QImage& anchorFrame, const QTransform& displayTransform,
                                                  QSizeF resolution, std::weak_ptr<CineEditorDelegate> delegate)
{
    auto controller = SoundFilterController::controllerWithAnchorFrame(anchorFrame, displayTransform, resolution);
    auto editor = std::make_shared<EffectsEditor>(controller, std::move(delegate));
    // make_shared above makes shared_from_this valid when the reports arrive.
    controller->setDelegate(std::static_pointer_cast<SoundFilterControllerDelegate>(editor));
    return editor;
}

void MivoInstallEffectsEditor()
{
    CreationScreens screens;
    screens.editor = MivoMakeEffectsEditor;
    MivoSetCreationScreens(std::move(screens));
}
