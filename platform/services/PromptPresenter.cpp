#include "platform/services/PromptPresenter.h"

#include "platform/base/Dispatch.h"

#include <utility>

namespace services {
namespace {

std::shared_ptr<PromptPresenter>& installedPresenter()
{
    static std::shared_ptr<PromptPresenter> presenter;
    return presenter;
}

// Holds a prompt's answer until it runs. A presenter that lets go of the prompt without answering (it was replaced,
// or lost the prompt) leaves a question that went away without a choice: it is answered -1 then, so whoever waits
// for the answer (the account store's waiting requests, say) is never left waiting for ever.
class PendingAnswer {
public:
    explicit PendingAnswer(std::function<void(int)> answer) : m_answer(std::move(answer)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer()
    {
        if (m_answer)
            base::dispatchMain([answer = std::move(m_answer)] { answer(-1); });
    }

    void answer(int button)
    {
        if (auto answer = std::exchange(m_answer, nullptr))
            answer(button);
    }

private:
    std::function<void(int)> m_answer;
};

}

void setPromptPresenter(std::shared_ptr<PromptPresenter> presenter)
{
    installedPresenter() = std::move(presenter);
}

std::shared_ptr<PromptPresenter> promptPresenter()
{
    return installedPresenter();
}

void presentPrompt(const Prompt& prompt, std::function<void(int button)> answer)
{
    if (auto presenter = installedPresenter()) {
        auto pending = std::make_shared<PendingAnswer>(std::move(answer));
        presenter->present(prompt, [pending](int button) { pending->answer(button); });
        return;
    }
    base::dispatchMain([answer = std::move(answer)] { answer(-1); });
}

void presentNotice(const QString& title, const QString& message)
{
    presentPrompt({title, message, {QStringLiteral("OK")}}, [](int) {});
}

}
