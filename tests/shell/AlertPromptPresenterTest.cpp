/*
 * Checks that prompts go through an AlertPromptPresenter installed for the whole service layer and
 * show as an alert in a key window. Tapping a button or pressing a key answers with that button's
 * index. The address book's access question is answered the same way, and its answer is kept.
 * SetUp installs the presenter and TearDown removes it, so every test's prompts meet a fresh
 * presenter.
 */
#include "platform/kit/AlertPresenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/Window.h"
#include "platform/services/AddressBook.h"
#include "platform/services/AlertPromptPresenter.h"
#include "tests/support/AppTest.h"
#include "tests/support/ButtonTitled.h"
#include "tests/support/Tap.h"

#include <QKeyEvent>

#include <functional>
#include <optional>

namespace {

class AlertPromptPresenterTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        // setPromptPresenter is process-wide, which is why TearDown puts nullptr back for the
        // tests that follow.
        services::setPromptPresenter(std::make_shared<services::AlertPromptPresenter>());
    }
    void TearDown() override
    {
        services::setPromptPresenter(nullptr);
        // One more tick lets pending work finish before the window it may use is released.
        advance(1);
        window.reset();
        AppTest::TearDown();
    }
    // A finger on the button of that title; false when no such button shows.
    bool tapButton(const QString& title)
    {
        // Laying out first gives the buttons their frames, so the tap lands at the centre of the
        // button found.
        window->layoutIfNeeded();
        auto button = buttonTitled(*window, title);
        if (!button)
            return false;
        tapCentreOf(*button);
        advance(1);
        return true;
    }

    std::shared_ptr<kit::Window> window;
};

}

TEST_F(AlertPromptPresenterTest, APromptShowsAsAnAlertAnsweredByTheTappedButtonInOrderOrByTheKeys)
{
    // The outer lambda makes one answer per key. The inner one copies key and this, so it stays
    // valid in the cases array after press returns.
    const auto press = [&](int key) {
        return [this, key] {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            window->sendKey(event);
            advance(1);
            return true;
        };
    };
    const struct {
        const char* name;
        std::function<bool()> answer;
        int expected;
    } cases[] = {
        {"Don't Allow", [&] { return tapButton(QStringLiteral("Don't Allow")); }, 0},
        {"OK", [&] { return tapButton(QStringLiteral("OK")); }, 1},
        {"escape declines", press(Qt::Key_Escape), 0},
        {"return accepts", press(Qt::Key_Return), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<int> answer;
        // The buttons are listed in this order, so "Don't Allow" answers 0 and "OK" answers 1.
        // Escape gives 0 and return gives 1.
        services::presentPrompt({QStringLiteral("Allow?"), QStringLiteral("A question"), {QStringLiteral("Don't Allow"), QStringLiteral("OK")}},
                                [&](int button) { answer = button; });
        advance(1);
        ASSERT_TRUE(c.answer());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        EXPECT_FALSE(buttonTitled(*window, QStringLiteral("OK"))) << "the alert is gone";
    }
}

TEST_F(AlertPromptPresenterTest, TheAddressBookQuestionIsAnsweredOnScreenAndKept)
{
    services::VCardAddressBook book;
    std::optional<bool> granted;
    // requestAccess asks its question through the installed presenter. Tapping OK both grants
    // access and leaves the status at Authorized.
    book.requestAccess([&](bool allowed) { granted = allowed; });
    advance(1);
    ASSERT_TRUE(tapButton(QStringLiteral("OK")));
    ASSERT_TRUE(granted.has_value());
    EXPECT_TRUE(*granted);
    EXPECT_EQ(book.authorizationStatus(), services::ContactsAuthorization::Authorized);
}
