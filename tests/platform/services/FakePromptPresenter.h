#pragma once

#include "platform/base/Dispatch.h"
#include "platform/services/PromptPresenter.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Records every prompt. With an answer set it answers each prompt with it on the next turn of the main loop;
// without one the prompts wait for answerNext().
class FakePromptPresenter final : public services::PromptPresenter {
public:
    std::vector<services::Prompt> prompts;
    std::optional<int> answer;

    void present(const services::Prompt& prompt, std::function<void(int)> reply) override
    {
        prompts.push_back(prompt);
        if (answer)
            base::dispatchMain([reply = std::move(reply), button = *answer] { reply(button); });
        else
            m_waiting.push_back(std::move(reply));
    }

    int waitingCount() const { return int(m_waiting.size()); }

    void answerNext(int button)
    {
        auto reply = std::move(m_waiting.front());
        m_waiting.pop_front();
        reply(button);
    }

private:
    std::deque<std::function<void(int)>> m_waiting;
};

// Installs a fake presenter for the life of the object.
class ScopedFakePromptPresenter {
public:
    ScopedFakePromptPresenter() : m_presenter(std::make_shared<FakePromptPresenter>())
    {
        services::setPromptPresenter(m_presenter);
    }
    ~ScopedFakePromptPresenter() { services::setPromptPresenter(nullptr); }

    FakePromptPresenter* operator->() const { return m_presenter.get(); }
    FakePromptPresenter& operator*() const { return *m_presenter; }

private:
    std::shared_ptr<FakePromptPresenter> m_presenter;
};
