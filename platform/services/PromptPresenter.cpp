#include "platform/services/PromptPresenter.h"

#include "platform/base/Dispatch.h"

namespace services {
namespace {

std::shared_ptr<PromptPresenter>& installedPresenter()
{
    static std::shared_ptr<PromptPresenter> presenter;
    return presenter;
}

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
        presenter->present(prompt, std::move(answer));
        return;
    }
    base::dispatchMain([answer = std::move(answer)] { answer(-1); });
}

void presentNotice(const QString& title, const QString& message)
{
    presentPrompt({title, message, {QStringLiteral("OK")}}, [](int) {});
}

}
