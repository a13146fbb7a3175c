#pragma once

#include "platform/services/PromptPresenter.h"

#include <memory>
#include <vector>

namespace services {

// Shows the platform layer's prompts (contacts and account access, "cannot send" notices) as alerts over the
// key window; the buttons keep the prompt's order, and the answer is the tapped button's index.
class AlertPromptPresenter final : public PromptPresenter {
public:
    void present(const Prompt& prompt, std::function<void(int button)> answer) override;

private:
    class Answer;
    std::vector<std::shared_ptr<Answer>> m_open;   // the alerts' delegates, until each is dismissed
};

}
