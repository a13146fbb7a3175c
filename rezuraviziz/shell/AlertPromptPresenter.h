#pragma once

#include "platform/services/PromptPresenter.h"

#include <memory>
#include <vector>

// Shows the platform layer's prompts (contacts and account access, "cannot send" notices) as alerts over the
// key window; the buttons keep the prompt's order, and the answer is the tapped button's index.
class AlertPromptPresenter final : public services::PromptPresenter {
public:
    void present(const services::Prompt& prompt, std::function<void(int button)> answer) override;

private:
    class Answer;
    std::vector<std::shared_ptr<Answer>> m_open;   // the alerts' delegates, until each is dismissed
};
