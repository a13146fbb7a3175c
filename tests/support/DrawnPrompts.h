#pragma once

#include "platform/kit/Window.h"
#include "platform/services/AlertPromptPresenter.h"
#include "platform/services/PromptPresenter.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The platform layer's prompts as the app shows them: alerts over the key window, drawn by the alert presenter in
// place, which the user answers with a tap. Keeps every prompt asked, in order, for the test to read.
class DrawnPromptPresenter final : public services::PromptPresenter {
public:
    std::vector<services::Prompt> prompts;

    void present(const services::Prompt& prompt, std::function<void(int)> answer) override
    {
        prompts.push_back(prompt);
        ++m_counts->open;
        m_shows.present(prompt, [counts = m_counts, answer = std::move(answer)](int button) {
            --counts->open;
            if (button >= 0)
                ++counts->answered;
            answer(button);
        });
    }

    // Prompts shown and not yet answered or taken away.
    int openCount() const { return m_counts->open; }
    // Prompts answered with a button.
    int answeredCount() const { return m_counts->answered; }

private:
    struct Counts {
        int open = 0;
        int answered = 0;
    };
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    services::AlertPromptPresenter m_shows;
};

// Installs a DrawnPromptPresenter for the life of the object.
class ScopedDrawnPrompts {
public:
    ScopedDrawnPrompts() : m_presenter(std::make_shared<DrawnPromptPresenter>())
    {
        services::setPromptPresenter(m_presenter);
    }
    ~ScopedDrawnPrompts() { services::setPromptPresenter(nullptr); }
    ScopedDrawnPrompts(const ScopedDrawnPrompts&) = delete;
    ScopedDrawnPrompts& operator=(const ScopedDrawnPrompts&) = delete;

    DrawnPromptPresenter* operator->() const { return m_presenter.get(); }
    DrawnPromptPresenter& operator*() const { return *m_presenter; }

    // A finger on the button titled title of the prompt on top of the key window, through the window, as the user
    // answers it. Fails the test when no prompt is up, when no alert on the screen shows such a button, when
    // something else lies on top of it, or when the tap does not answer the prompt.
    void tap(const QString& title) const
    {
        ASSERT_GT(m_presenter->openCount(), 0) << "no prompt is up to tap \"" << title.toStdString() << "\" on";
        const auto window = kit::Window::keyWindow();
        ASSERT_TRUE(window) << "no window shows the prompt";
        window->layoutIfNeeded();
        std::shared_ptr<kit::Button> button;
        const auto& covers = window->subviews();
        for (auto it = covers.rbegin(); it != covers.rend() && !button; ++it) {
            if (!(*it)->isHidden())
                button = topButtonTitled(**it, title);
        }
        ASSERT_TRUE(button) << "no button \"" << title.toStdString() << "\" shows; the last prompt asked, \""
                            << m_presenter->prompts.back().title.toStdString() << "\", has \""
                            << m_presenter->prompts.back().buttons.join(QStringLiteral("\", \"")).toStdString() << "\"";
        const int answered = m_presenter->answeredCount();
        tapCentreOf(*button);
        EXPECT_EQ(m_presenter->answeredCount(), answered + 1)
            << "the tap on \"" << title.toStdString() << "\" answered no prompt";
    }

private:
    std::shared_ptr<DrawnPromptPresenter> m_presenter;
};
