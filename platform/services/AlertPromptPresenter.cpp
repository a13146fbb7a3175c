#include "platform/services/AlertPromptPresenter.h"

#include "platform/kit/AlertView.h"

#include <algorithm>

namespace services {

class AlertPromptPresenter::Answer final : public kit::AlertViewDelegate {
public:
    Answer(AlertPromptPresenter& owner, std::function<void(int)> answer) : m_owner(owner), m_answer(std::move(answer)) {}

    void clickedButtonAtIndex(kit::AlertView&, int index) override { reply(index); }
    void didDismissWithButtonIndex(kit::AlertView&, int) override
    {
        reply(-1);   // taken away without a tap
        std::erase_if(m_owner.m_open, [this](const std::shared_ptr<Answer>& open) { return open.get() == this; });
    }

private:
    void reply(int index)
    {
        if (!m_answer)
            return;
        auto answer = std::move(m_answer);
        m_answer = nullptr;
        answer(index);
    }

    AlertPromptPresenter& m_owner;
    std::function<void(int)> m_answer;
};

void AlertPromptPresenter::present(const Prompt& prompt, std::function<void(int button)> answer)
{
    auto delegate = std::make_shared<Answer>(*this, std::move(answer));
    m_open.push_back(delegate);
    // Of several answers the first declines: as the alert's cancel button (still index 0) Escape picks it, and
    // Return the other of two.
    QStringList others = prompt.buttons;
    const QString decline = others.size() > 1 ? others.takeFirst() : QString();
    auto alert = kit::AlertView::make(prompt.title, prompt.message, delegate, decline, others);
    alert->show();
}

}
