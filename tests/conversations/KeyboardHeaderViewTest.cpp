/*
 * Drives the comment bar through a real window, using taps, key events, typed and pasted text,
 * rendered frames and pixels. A recording delegate collects what the bar sends. A reachability
 * flag owned by the fixture stands for the network, and alerts land in the fixture's recording
 * presenter. The tests cover layout states and heights, which texts are held back or sent, how
 * pastes are flattened to one line with markup and mentions, the sign buttons, the thousand-unit
 * cap, refusals that keep the text, and clipping while the field scrolls.
 */
#include "platform/kit/AlertView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/KeyboardHeaderView.h"
#include "rezuraviziz/conversations/MentionsController.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "tests/conversations/ConversationsFixtures.h"
#include "tests/support/WindowInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// Counts how often the bar is about to take focus and keeps each sent comment in order; sharing
// options are ignored.
struct RecordingBarDelegate final : KeyboardHeaderViewDelegate {
    std::vector<std::shared_ptr<Comment>> sent;
    int willBecomeFirstResponder = 0;
    void keyboardHeaderViewWillBecomeFirstResponder(KeyboardHeaderView&) override { ++willBecomeFirstResponder; }
    void didSendComment(const std::shared_ptr<Comment>& c, const std::shared_ptr<SharingOptions>&, KeyboardHeaderView&) override
    {
        sent.push_back(c);
    }
};

}

class KeyboardHeaderViewTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        // The lambda captures the fixture, so TearDown resets it before the fixture goes away.
        // Tests flip `reachable` to cut the network.
        KeyboardHeaderView::setReachabilityCheck([this] { return reachable; });
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        bar = KeyboardHeaderView::loadFromNib();
        ASSERT_TRUE(bar->textView());
        // Sits the bar against the bottom of the 480-point window.
        bar->setOrigin(QPointF(0, 480 - bar->frame().height()));
        bar->setDelegate(delegate);
        window->addSubview(bar);
        window->render();
    }
    void TearDown() override
    {
        KeyboardHeaderView::setReachabilityCheck({});
        bar.reset();
        window.reset();
        ConversationsTest::TearDown();
    }
    // A finger in the bar's field: writing begins.
    void tapField() { tapInWindow(*bar->textView()); }
    void pressReturn()
    {
        // Return carries its "\r" text, as a keyboard sends it.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        window->sendKey(key);
    }

    bool reachable = true;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<KeyboardHeaderView> bar;
    std::shared_ptr<RecordingBarDelegate> delegate = std::make_shared<RecordingBarDelegate>();
};

// Idle, the bar is 51 points high; while writing, it is 29 + 18 + 29 = 76.
TEST_F(KeyboardHeaderViewTest, TheBarRidesTheKeyboardAndSendsOnReturnWithTheMarkup)
{
    EXPECT_EQ(bar->layoutState(), KeyboardHeaderLayoutIdle);
    EXPECT_EQ(bar->frame().height(), 51);
    tapField();
    EXPECT_EQ(delegate->willBecomeFirstResponder, 1);
    EXPECT_EQ(bar->layoutState(), KeyboardHeaderLayoutWriting);
    window->render();
    EXPECT_EQ(bar->frame().height(), 29 + 18 + 29);
    EXPECT_NEAR(bar->frame().bottom(), window->keyboardFrame().top(), 0.5) << "it stands on the keyboard";
    EXPECT_FALSE(bar->atButton()->isHidden());
    window->renderToFile(renderPath("KeyboardHeaderViewWriting.png"));

    // Return on an empty field sends nothing but still ends writing.
    pressReturn();
    EXPECT_TRUE(delegate->sent.empty()) << "an empty text sends nothing";
    EXPECT_EQ(bar->layoutState(), KeyboardHeaderLayoutIdle) << "the keyboard went down";

    auto bob = makeUser("5", "Bob");
    // The reply adds "@Bob " and remembers Bob. That is why the markup below carries a user tag
    // with id 5.
    bar->replyTo(bob);
    EXPECT_EQ(bar->currentCommentString(), "@Bob ");
    tapField();
    window->insertText(QStringLiteral("nice #sea"));
    EXPECT_EQ(bar->currentCommentString(), "@Bob nice #sea");
    pressReturn();
    ASSERT_EQ(delegate->sent.size(), 1u);
    const auto comment = delegate->sent[0];
    EXPECT_EQ(comment->text(), "@Bob nice #sea") << "the return key never enters the text";
    EXPECT_EQ(comment->textXML(), "<comment><user id='5'>Bob</user> nice #sea</comment>");
    EXPECT_EQ(comment->commenter()->objectId(), "99");
    // After sending, the field is empty and the placeholder text is back.
    EXPECT_EQ(bar->currentCommentString(), "");
    EXPECT_EQ(bar->placeholderLabel()->text(), "Write a comment");
    EXPECT_EQ(bar->commentMentions().size(), 1u) << "chosen users stay for the next comments";
}

// The placeholder stands where typing starts: the caret of the empty field sits at its first letter, and the
// first letter typed takes its place.
TEST_F(KeyboardHeaderViewTest, ThePlaceholderStartsWhereTheTypedTextStarts)
{
    auto text = bar->textView();
    tapInWindow(*text);
    window->render();
    ASSERT_EQ(bar->layoutState(), KeyboardHeaderLayoutWriting);
    ASSERT_EQ(bar->placeholderLabel()->alpha(), 1);
    const double placeholderLeft = bar->placeholderLabel()->convertRectToView(bar->placeholderLabel()->bounds(), nullptr).left();
    // The caret at index 0 is measured by its centre in window coordinates and must be within a
    // point of the placeholder's left edge, both before and after a letter is typed.
    const auto caretLeft = [&] { return text->convertRectToView(text->caretRect(0), nullptr).center().x(); };
    EXPECT_NEAR(caretLeft(), placeholderLeft, 1.0);
    window->insertText(QStringLiteral("W"));
    window->render();
    EXPECT_NEAR(caretLeft(), placeholderLeft, 1.0) << "the typed text starts where the placeholder did";
}

// Only a truly empty text is withheld. Ordinary, ideographic (0x3000) and no-break (0x00A0) spaces
// are sent as typed. The pasted "\n \r\n\t" becomes four spaces: each of "\n", "\r\n" and "\t"
// turns into one space, and the existing space is kept.
TEST_F(KeyboardHeaderViewTest, OnlyAnEmptyTextIsHeldBackATextOfSpacesIsSent)
{
    const struct {
        const char* name;
        QString typed;
        bool pasted;
        QString sent;
    } cases[] = {
        {"spaces", QStringLiteral("   "), false, QStringLiteral("   ")},
        {"wide spaces", QStringLiteral(" ") + QChar(0x3000) + QChar(0x00A0), false, QStringLiteral(" ") + QChar(0x3000) + QChar(0x00A0)},
        {"pasted line breaks", QStringLiteral("\n \r\n\t"), true, QStringLiteral("    ")},
        {"words between spaces", QStringLiteral("  hi  "), false, QStringLiteral("  hi  ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->sent.clear();
        tapField();
        if (c.pasted) {
            QGuiApplication::clipboard()->setText(c.typed);
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            window->sendKey(paste);
        } else {
            window->insertText(c.typed);
        }
        // Guards that the input reached the field; otherwise the empty-text rule would explain a
        // missing send.
        ASSERT_FALSE(bar->currentCommentString().isEmpty()) << "nothing was typed";
        pressReturn();
        ASSERT_EQ(delegate->sent.size(), 1u);
        EXPECT_EQ(delegate->sent[0]->text(), c.sent);
        EXPECT_EQ(bar->currentCommentString(), "") << "the sent text left the field";
        EXPECT_EQ(bar->layoutState(), KeyboardHeaderLayoutIdle);
    }
    // An empty field sends nothing, from the return key or from Post.
    delegate->sent.clear();
    tapField();
    pressReturn();
    tapField();
    window->render();
    const auto& send = *bar->sendButton();
    // Tapping Post on the empty field after a render must send nothing either.
    tapInWindow(send);
    EXPECT_TRUE(delegate->sent.empty());
}

TEST_F(KeyboardHeaderViewTest, APastedOrTypedTextIsShownAndSentAsOneLineThatItsMarkupCanHold)
{
    auto al = makeUser("1", "Al");
    auto bo = makeUser("2", "Bo");
    bar->commentMentions() = {al, bo};
    tapField();
    // Traced: the three "\n" become three spaces, 0x01 and 0xFFFF are dropped, and "\r\n" becomes
    // one space, giving "x   @al@bo end". Left puts the caret before "d", and "\t!" goes in as "
    // !", leaving the caret at 15.
    QGuiApplication::clipboard()->setText(QStringLiteral("x\n\n\n@al@bo") + QChar(0x01) + QChar(0xFFFF) + QStringLiteral("\r\nend"));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    window->sendKey(paste);
    ASSERT_TRUE(bar->currentCommentString().startsWith("x")) << "the paste reached the text view";
    pressKeyInWindow(*window, Qt::Key_Left);
    window->insertText(QStringLiteral("\t!"));
    const QString shown = bar->textView()->text();
    EXPECT_EQ(shown, "x   @al@bo en !d") << "the field shows other than what it will send";
    EXPECT_EQ(bar->textView()->selectedRange().location, 15) << "the caret is not after what was typed";
    pressReturn();
    ASSERT_EQ(delegate->sent.size(), 1u);
    const auto comment = delegate->sent[0];
    EXPECT_EQ(comment->text(), shown) << "what the field showed was not sent";
    // "@al" and "@bo", typed in lower case and with no space between them, still become tags for
    // Al and Bo.
    EXPECT_EQ(comment->textXML(), "<comment>x   <user id='1'>Al</user><user id='2'>Bo</user> en !d</comment>");
    CommentXMLParser().loadAndParse(*comment);
    ASSERT_EQ(comment->userMentions().size(), 2u);
    EXPECT_EQ(comment->userMentions()[1].userId, "2");
    // Parsing the markup back gives ranges into the sent text; the second mention starts at 7,
    // where "@bo" is.
    EXPECT_EQ(comment->text().mid(comment->userMentions()[1].range->location, 3), "@bo");
}

TEST_F(KeyboardHeaderViewTest, SignButtonsInsertAtTheCaretAndMoveIt)
{
    tapField();
    window->insertText(QStringLiteral("ab"));
    pressKeyInWindow(*window, Qt::Key_Left);
    // The caret sits between "a" and "b". Each sign lands at the caret and moves it one place to
    // the right.
    ASSERT_EQ(bar->textView()->selectedRange().location, 1);
    tapInWindow(*bar->hashButton());
    EXPECT_EQ(bar->currentCommentString(), "a#b");
    EXPECT_EQ(bar->textView()->selectedRange().location, 2);
    tapInWindow(*bar->atButton());
    EXPECT_EQ(bar->currentCommentString(), "a#@b");
    EXPECT_EQ(bar->textView()->selectedRange().location, 3);

    // With mentions off, the @ button hides and # moves to x = 10.
    bar->setDisableMentions(true);
    window->render();
    EXPECT_TRUE(bar->atButton()->isHidden());
    EXPECT_EQ(bar->hashButton()->frame().x(), 10) << "without mentions the # button takes the left half";
}

TEST_F(KeyboardHeaderViewTest, TextIsCutAtAThousandUnitsWithoutSplittingAPair)
{
    tapField();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");   // two UTF-16 units
    // Traced: 999 units plus a 2-unit pair plus "b" makes 1002. Keeping the pair would end it past
    // 1000, so the whole pair and the "b" after it are dropped, leaving 999.
    typeInWindow(*bar->textView(), QString(999, QLatin1Char('a')) + emoji + QStringLiteral("b"));
    EXPECT_EQ(bar->currentCommentString().size(), 999) << "the pair that would be split is dropped whole";
    EXPECT_FALSE(bar->currentCommentString().back().isHighSurrogate());

    // Typing 1200 more only fills the last free unit, reaching 1000. The bar then stays within 70
    // + 18 + 29 points and the field scrolls.
    typeInWindow(*bar->textView(), QString(1200, QLatin1Char('x')));
    EXPECT_EQ(bar->currentCommentString().size(), 1000);
    window->render();
    EXPECT_LE(bar->frame().height(), 70 + 18 + 29 + 0.5) << "the text view grows to its cap, then scrolls";
    EXPECT_TRUE(bar->textView()->isScrollEnabled());
}

TEST_F(KeyboardHeaderViewTest, NoNetworkOrARepeatedCommentKeepsTheText)
{
    tapField();
    window->insertText(QStringLiteral("the same comment said again"));
    reachable = false;
    // Without a network, Return raises a Connection Error alert, sends nothing and keeps the text.
    pressReturn();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0]->title(), "Connection Error");
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_EQ(bar->currentCommentString(), "the same comment said again");
    tapAlertButton(*alerts->shown[0], alerts->shown[0]->cancelButtonIndex());

    reachable = true;
    // Records an earlier comment differing only in punctuation. The typed text is then refused as
    // a repeat with "Cannot Send Comment", and the field takes focus again. The first alert left
    // `shown` when its cancel button was tapped, so one alert is listed again.
    interfaceState->postComment(QStringLiteral("the same comment, said again!"));
    tapField();
    pressReturn();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0]->title(), "Cannot Send Comment");
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_TRUE(bar->textView()->isFirstResponder()) << "the keyboard comes back";
}

TEST_F(KeyboardHeaderViewTest, ALongTextScrollsInsideTheWhiteFieldAndNothingOfItShowsAboveTheField)
{
    tapInWindow(*bar->textView());
    ASSERT_EQ(bar->layoutState(), KeyboardHeaderLayoutWriting);
    window->insertText(QStringLiteral("a long comment written over many lines, so that the field grows to its cap and then "
                                      "scrolls with the caret to its last line while the first lines go out of sight above"));
    window->render();
    auto* text = bar->textView();
    ASSERT_TRUE(text->isScrollEnabled());
    const double lastOffset = text->contentOffset().y();
    // A positive offset proves the field has scrolled down to show its last lines.
    ASSERT_GT(lastOffset, 0) << "the field shows its last lines";
    window->renderToFile(renderPath("KeyboardHeaderViewLongText.png"));

    // Scrolled anywhere, between the separator at the bar's top and the inside of the white field (6 points below
    // it, under a 2-point border) only the bar's grey and the field's border show.
    const double scale = 2;
    const double top = bar->frame().top();
    for (double offset = 0; offset <= lastOffset; offset += 0.5) {
        text->setContentOffset(QPointF(0, offset));
        const QImage picture = window->render(scale);
        int textPixels = 0;
        // Scans rows from 1.5 to 8 points below the bar's top at scale 2, leaving 20 points on the
        // left and 100 on the right. Any pixel darker than lightness 180 counts as text; the
        // offset steps by half a point, one pixel at this scale.
        for (int y = int((top + 1.5) * scale); y < int((top + 6 + 2) * scale); ++y) {
            for (int x = int(20 * scale); x < int((bar->frame().width() - 100) * scale); ++x) {
                if (QColor(picture.pixel(x, y)).lightness() < 180)
                    ++textPixels;
            }
        }
        ASSERT_EQ(textPixels, 0) << "text scrolled by " << offset << " points is drawn above the white field";
    }
}
