/*
 * Tests the message composer WriteMessageController for a user named Ada, shown in a navigation
 * controller inside a window with the keyboard up. A recording host keeps the comments handed over
 * by Send and counts cancels. Each test types through the window input helpers and taps Send,
 * Cancel or the hashtag button. It then checks what the host received, the text in the field or
 * where the button strip stands. open can be called again inside a test to rebuild everything for
 * another window height.
 */
#include "platform/kit/TextView.h"
#include "platform/kit/Window.h"
#include "platform/kit/Keyboard.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/people/WriteMessageController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// Keeps each comment Send hands over and counts cancel callbacks, which both a blank Send and the
// Cancel button produce.
struct ComposerHost final : WriteMessageControllerDelegate {
    std::vector<std::shared_ptr<Comment>> sent;
    int cancelled = 0;
    void didCompleteForWriteMessageController(WriteMessageController&, const std::shared_ptr<Comment>& c) override { sent.push_back(c); }
    void didCancelForWriteMessageController(WriteMessageController&) override { ++cancelled; }
};

}

class WriteMessageControllerTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // Every test starts on a window 480 high; a test may reopen at another height.
        open(480);
    }
    // The composer for Ada in a navigation controller filling a window of the given height, shown with its keyboard.
    void open(double windowHeight)
    {
        window = kit::Window::make({0, 0, 320, windowHeight});
        window->makeKeyWindow();
        composer = WriteMessageController::controllerForUser(makeUser("7", "Ada"));
        composer->setDelegate(host);
        navigation = MivoCreateNavigationController(composer);
        window->setRootViewController(navigation);
        // Two rounds of a one-second advance and a render, with events processed in between, let
        // the composer and its keyboard appear before any test checks them.
        advance(1.0);
        window->render();
        processEvents();
        advance(1.0);
        window->render();
    }
    void TearDown() override
    {
        // The navigation and composer are released before the window, and pending events are
        // processed before the fixture tears down.
        navigation.reset();
        composer.reset();
        window.reset();
        processEvents();
        PeopleTest::TearDown();
    }
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<WriteMessageController> composer;
    std::shared_ptr<ComposerHost> host = std::make_shared<ComposerHost>();
};

TEST_F(WriteMessageControllerTest, SendHandsOverATrimmedCommentByTheSignedInUser)
{
    EXPECT_EQ(composer->title(), "Ada");
    // The strip's bottom equals the view's height less the keyboard's height.
    EXPECT_DOUBLE_EQ(composer->buttonsParentView()->frame().bottom(),
                     composer->view()->bounds().height() - composer->keyboardBounds().height())
        << "the buttons sit on the keyboard";
    EXPECT_TRUE(window->renderToFile(renderPath("WriteMessageController.png")));

    // Leading and trailing spaces and tabs are trimmed both in the sent comment and in the field,
    // while the inner newline stays.
    typeInWindow(*composer->textView(), " \tHello\nthere \t ");
    tapInWindow(*composer->sendButton());
    ASSERT_EQ(host->sent.size(), 1u);
    EXPECT_EQ(host->sent.front()->text(), "Hello\nthere");
    // 99 is the signed-in user's id, so the commenter is the signed-in user and not Ada (7).
    EXPECT_EQ(host->sent.front()->commenter()->objectId(), "99");
    EXPECT_EQ(composer->textView()->text(), "Hello\nthere");

    typeInWindow(*composer->textView(), " \t ");
    tapInWindow(*composer->sendButton());
    EXPECT_EQ(host->cancelled, 1) << "an empty message cancels";
    tapInWindow(*composer->cancelButton());
    EXPECT_EQ(host->cancelled, 2);
    // Neither blank Send nor Cancel added a comment.
    EXPECT_EQ(host->sent.size(), 1u);
}

// On the short and the tall window the buttons stand where the view's size and the keyboard put them: on the
// keyboard while it is up, else on the screen's bottom; and Send takes a tap there.
TEST_F(WriteMessageControllerTest, TheButtonsStandOnTheKeyboardOrTheScreensBottomOnEitherWindow)
{
    // Both heights run in one test: open rebuilds the composer each time, and clearing the host's
    // list and the root controller at the end of a round keeps it out of the next.
    for (const double height : {480.0, 568.0}) {
        SCOPED_TRACE(height);
        open(height);
        const kit::View& strip = *composer->buttonsParentView();
        const auto expectOnTheKeyboardOrTheBottom = [&](const char* moment) {
            SCOPED_TRACE(moment);
            // Waits out the keyboard animation before the layout is read.
            advance(kit::Keyboard::animationDuration());
            window->layoutIfNeeded();
            // With the keyboard up the strip must end at the keyboard's top; otherwise at the
            // window's height.
            const double bottom = window->isKeyboardShown() ? window->keyboardFrame().top() : height;
            EXPECT_DOUBLE_EQ(strip.convertRectToView(strip.bounds(), nullptr).bottom(), bottom) << "the buttons are out of place";
        };
        expectOnTheKeyboardOrTheBottom("shown");
        typeInWindow(*composer->textView(), "Hello");
        ASSERT_TRUE(window->isKeyboardShown());
        expectOnTheKeyboardOrTheBottom("typing");
        EXPECT_TRUE(window->renderToFile(renderPath(QStringLiteral("WriteMessageController%1.png").arg(height))));
        tapInWindow(*composer->sendButton());
        ASSERT_EQ(host->sent.size(), 1u);
        EXPECT_EQ(host->sent.front()->text(), "Hello");
        host->sent.clear();
        window->setRootViewController(nullptr);
    }
}

TEST_F(WriteMessageControllerTest, TheHashtagButtonReplacesTheSelection)
{
    typeInWindow(*composer->textView(), "love cats");
    for (int i = 0; i < 4; ++i)
        pressKeyInWindow(*window, Qt::Key_Left, Qt::ShiftModifier);   // "cats" selected
    // "love cats" has nine characters, so four shift-left presses from the end select location 5,
    // length 4: "cats".
    ASSERT_EQ(composer->textView()->selectedRange().location, 5);
    ASSERT_EQ(composer->textView()->selectedRange().length, 4);
    tapInWindow(*composer->hashTagButton());
    // The hashtag replaces the selection with "#" and the cursor lands after it, at 6.
    EXPECT_EQ(composer->textView()->text(), "love #");
    EXPECT_EQ(composer->textView()->selectedRange().location, 6);
}

// A message longer than the service keeps: the field keeps what the service keeps, and Send hands over that.
TEST_F(WriteMessageControllerTest, AMessageIsCutToWhatTheServiceKeeps)
{
    // "Sea and sky " has 12 characters, so 84 copies give 1008.
    const QString typed = QStringLiteral("Sea and sky ").repeated(84);
    ASSERT_EQ(typed.size(), 1008);
    typeInWindow(*composer->textView(), typed);
    EXPECT_EQ(composer->textView()->text(), typed.left(Comment::maxTextLength));
    tapInWindow(*composer->sendButton());
    ASSERT_EQ(host->sent.size(), 1u);
    // The sent text is the cut text trimmed, since the cut can end on a space.
    EXPECT_EQ(host->sent.front()->text(), typed.left(Comment::maxTextLength).trimmed());
}
