#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace services {

// A question put to the person: a title, a message and the buttons to answer with, in order; of several, the
// first declines (a desktop's Escape picks it).
struct Prompt {
    QString title;
    QString message;
    QStringList buttons;
};

// Shows prompts on behalf of the platform layer and of models that have no screen of their own. The app
// installs one that shows an alert; tests install one that answers as the test says.
class PromptPresenter {
public:
    virtual ~PromptPresenter() = default;

    // Shows the prompt. answer runs once on the main thread with the index of the chosen button, or -1 when
    // the prompt goes away without a choice.
    virtual void present(const Prompt& prompt, std::function<void(int button)> answer) = 0;
};

// Main thread only.
void setPromptPresenter(std::shared_ptr<PromptPresenter> presenter);
std::shared_ptr<PromptPresenter> promptPresenter();

// Shows the prompt through the installed presenter. Without one nobody can answer: answer gets -1 on a later
// turn of the main loop; so it does when the presenter lets go of the prompt unanswered.
void presentPrompt(const Prompt& prompt, std::function<void(int button)> answer);
// A prompt that only tells: the title, the message and "OK".
void presentNotice(const QString& title, const QString& message);

}
