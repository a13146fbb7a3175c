#include "rezuraviziz/creation/CreationScreens.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/appstate/PlaceholderController.h"

namespace {

// Stands in for the effects editor: Done hands the cine on unchanged (its source movie is its final movie),
// Cancel steps back.
class StandInEditor final : public CineEditor, public std::enable_shared_from_this<StandInEditor> {
public:
    StandInEditor(QImage anchor, std::weak_ptr<CineEditorDelegate> delegate) : m_anchor(std::move(anchor)), m_delegate(std::move(delegate)) {}

    std::shared_ptr<kit::ViewController> viewController() override
    {
        // Built on first request. shared_from_this needs the editor to be owned by a shared_ptr,
        // which the factory's make_shared gives.
        if (!m_controller) {
            std::weak_ptr<StandInEditor> weak = shared_from_this();
            // The placeholder's button acts as Done.
            m_controller = PlaceholderController::make(QStringLiteral("Effects"), QStringLiteral("The effects editor arrives soon."), [weak] {
                if (auto self = weak.lock())
                    self->done();
            });
            // Back cancels through the delegate; nothing happens once the editor or its delegate
            // is gone.
            m_controller->navigationItem().setLeftBarButtonItem(kit::BarButtonItem::make(QStringLiteral("Back"), kit::BarButtonItem::Style::Plain, [weak] {
                auto self = weak.lock();
                if (auto delegate = self ? self->m_delegate.lock() : nullptr)
                    delegate->didCancelSoundFilterController(*self);
            }));
        }
        return m_controller;
    }

    void notifyMovieIsReadyForRezuraviziz(std::shared_ptr<Rezuraviziz> cine, std::shared_ptr<CineGenerator> generator) override
    {
        // A different new generator replaces the held one, whose generation is cancelled first;
        // the same generator passed again is kept as is.
        if (m_generator && m_generator != generator)
            m_generator->cancelRezuraVizizGeneration();
        m_cine = std::move(cine);
        m_generator = std::move(generator);
        if (m_generator)
            m_generator->cancelCurrentOperationWaitForCompletion();
        // A Done tapped before the movie arrived finishes now.
        if (m_doneAsked)
            done();
    }

    QImage anchorFrame() const override { return m_anchor; }
    QString finalMoviePath() const override { return m_cine ? m_cine->movieFilePath() : QString(); }

private:
    void done()
    {
        // The flag stays set only while there is no cine. For example, Done tapped with no cine
        // sets the flag and returns; notifyMovieIsReadyForRezuraviziz later calls done again, the
        // flag clears and the delegate completes.
        m_doneAsked = !m_cine;
        if (m_doneAsked)
            return;   // Done waits for the movie
        if (auto delegate = m_delegate.lock())
            delegate->didCompleteSoundFilterController(*this);
    }

    QImage m_anchor;
    std::weak_ptr<CineEditorDelegate> m_delegate;
    std::shared_ptr<kit::ViewController> m_controller;
    std::shared_ptr<Rezuraviziz> m_cine;
    std::shared_ptr<CineGenerator> m_generator;
    bool m_doneAsked = false;
};

// Stands in for the share screen: Done finishes the creation.
class StandInShare final : public ShareScreen, public std::enable_shared_from_this<StandInShare> {
public:
    StandInShare(std::shared_ptr<Rezuraviziz> cine, std::weak_ptr<ShareScreenDelegate> delegate) : m_cine(std::move(cine)), m_delegate(std::move(delegate)) {}

    std::shared_ptr<kit::ViewController> viewController() override
    {
        if (!m_controller) {
            std::weak_ptr<StandInShare> weak = shared_from_this();
            m_controller = PlaceholderController::make(QStringLiteral("Share"), QStringLiteral("Sharing arrives soon."), [weak] {
                auto self = weak.lock();
                if (auto delegate = self ? self->m_delegate.lock() : nullptr)
                    delegate->didShareDone(*self);
            });
        }
        return m_controller;
    }
    std::shared_ptr<Rezuraviziz> rezuraviziz() const override { return m_cine; }

private:
    std::shared_ptr<Rezuraviziz> m_cine;
    std::weak_ptr<ShareScreenDelegate> m_delegate;
    std::shared_ptr<kit::ViewController> m_controller;
};

CreationScreens& screens()
{
    // One set for the whole process, built on the first call.
    static CreationScreens installed;
    return installed;
}

// Fills only empty factories, so installed ones are never overwritten.
void fillStandIns(CreationScreens& s)
{
    if (!s.editor)
        s.editor = [](const QImage& anchor, const QTransform&, QSizeF, std::weak_ptr<CineEditorDelegate> delegate) {
            return std::make_shared<StandInEditor>(anchor, std::move(delegate));
        };
    if (!s.share)
        s.share = [](std::shared_ptr<Rezuraviziz> cine, std::weak_ptr<ShareScreenDelegate> delegate) {
            return std::make_shared<StandInShare>(std::move(cine), std::move(delegate));
        };
}

}

void MivoSetCreationScreens(CreationScreens s)
{
    // An empty factory in s leaves the current one in place, so an area may install just its own
    // screen.
    if (s.editor)
        screens().editor = std::move(s.editor);
    if (s.share)
        screens().share = std::move(s.share);
}

const CreationScreens& MivoGetCreationScreens()
{
    fillStandIns(screens());
    return screens();
}
