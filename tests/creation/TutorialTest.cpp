/*
 * Drives the capture tutorial's hint labels, its module cards and its recording timeline inside a
 * 320 by 416 key window. A fake delegate stands in for the editor that hosts the tutorial. Whether
 * a label shows is checked against the interface state's flags, shownEffectsTutorial and
 * completedTutorial, which the editor fixture holds. The recording tests move the clock with
 * advance, so the manager's timer fires between takes. Several tests also render the window to a
 * PNG beside the test binary.
 */
#include "rezuraviziz/creation/CaptureTutorialManager.h"
#include "rezuraviziz/creation/TutorialHelpLabel.h"

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "tests/creation/EditorFixtures.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>

namespace {

// Counts the manager's callbacks. With pauseOnRequest set, it answers a stop request by calling
// didPauseRecording straight back, so the manager sees the pause before its request returns.
class TutorialHost final : public CaptureTutorialManagerDelegate {
public:
    void didDismissTutorial(CaptureTutorialManager&) override { ++dismissed; }
    void shouldStopRecordingForCaptureTutorialManager(CaptureTutorialManager& manager) override
    {
        ++stopRequests;
        if (pauseOnRequest)
            manager.didPauseRecording();
    }
    int dismissed = 0;
    int stopRequests = 0;
    bool pauseOnRequest = true;
};

class TutorialTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The window and the host share the same 320 by 416 frame at the origin, so frames
        // measured in the host are window coordinates too.
        window = kit::Window::make(QRectF(0, 0, 320, 416));
        window->makeKeyWindow();
        host = kit::View::make(QRectF(0, 0, 320, 416));
        window->addSubview(host);
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::View> host;
};

}

TEST_F(TutorialTest, HintsShowWhileTheirFlagsSayTheyAreDue)
{
    // Types 1 and 2 while the tutorial runs, placed at the top right corner.
    auto label = TutorialHelpLabel::loadFromNib();
    // The continue hint's right edge sits at x = 305 and its top at y = 5, so its left edge is 305
    // - 112 = 193. showInView also puts the label last among the host's subviews.
    ASSERT_TRUE(label->showInView(*host, TutorialHelpLabelContinue));
    EXPECT_EQ(label->frame(), QRectF(305 - 112, 5, 112, 70));
    EXPECT_EQ(label->label()->text(), "Tap here to continue");
    EXPECT_EQ(host->subviews().back().get(), label.get());
    auto finish = TutorialHelpLabel::loadFromNib();
    ASSERT_TRUE(finish->showInView(*host, TutorialHelpLabelFinish));
    EXPECT_EQ(finish->frame(), QRectF(305 - 192, 5, 192, 45));

    // The drawing hint once: the flag is saved at once, so a second request (any editor's) is refused.
    auto draw = TutorialHelpLabel::loadFromNib();
    // Width 288 centred at x = 160 leaves 16 points on either side, and the expected bottom works
    // out to 416 - 15 - 124.8 = 276.2.
    ASSERT_TRUE(draw->showInView(*host, TutorialHelpLabelDraw));
    EXPECT_NEAR(draw->frame().width(), 288, 0.01);
    EXPECT_NEAR(draw->frame().center().x(), 160, 0.01);
    EXPECT_NEAR(draw->frame().bottom(), 416 - 15 - 124.8, 0.01);
    // Showing the draw hint sets the flag and saves the state exactly once, and that saved flag is
    // what turns the next request away.
    EXPECT_TRUE(interfaceState->shownEffectsTutorial);
    EXPECT_EQ(interfaceState->saves, 1);
    auto again = TutorialHelpLabel::loadFromNib();
    // A refused label is never added to the host.
    EXPECT_FALSE(again->showInView(*host, TutorialHelpLabelDraw));
    EXPECT_FALSE(again->superview());

    // Once the tutorial is complete, 1 and 2 are refused; 5 and unknown types still show.
    interfaceState->completedTutorial = true;
    EXPECT_FALSE(TutorialHelpLabel::loadFromNib()->showInView(*host, TutorialHelpLabelContinue));
    EXPECT_FALSE(TutorialHelpLabel::loadFromNib()->showInView(*host, TutorialHelpLabelFinish));
    auto share = TutorialHelpLabel::loadFromNib();
    EXPECT_TRUE(share->showInView(*host, TutorialHelpLabelShare));
    EXPECT_EQ(share->label()->text(), "Share what's happening around you.");
    auto other = TutorialHelpLabel::loadFromNib();
    // Type 3 has no text of its own, yet it is still shown, empty.
    EXPECT_TRUE(other->showInView(*host, 3));
    EXPECT_TRUE(other->label()->text().isEmpty());

    // The snapshot only has to be written; its pixels are not compared here.
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/TutorialHelpLabel.png");
    EXPECT_TRUE(window->renderToFile(png));
}

// The messaging module's one-line body is in the book font with "private cines" in the medium font, centred on its
// card with the button 20 points under it.
TEST_F(TutorialTest, TheMessagingCardShowsPrivateCinesInTheMediumFont)
{
    auto manager = CaptureTutorialManager::messagingTutorialManagerWithContentView(host);
    ASSERT_EQ(manager->moduleTitleLabel()->text(), "Messages");
    const auto& card = manager->moduleButton()->superview();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->frame().size(), QSizeF(300, 220));
    // The loop keeps the last attributed label among the card's subviews as the body.
    const kit::AttributedLabel* body = nullptr;
    for (const auto& view : card->subviews())
        if (auto* label = dynamic_cast<const kit::AttributedLabel*>(view.get()))
            body = label;
    ASSERT_TRUE(body);
    const QString text = QStringLiteral("Send private cines to your friends");
    EXPECT_EQ(body->text(), text);
    EXPECT_EQ(body->font(), MivoGetBookFont(15));
    // Attributes are read at the first character of the phrase. The text before and after it
    // carries no font attribute, so it falls back to the label's book font.
    const auto medium = body->attributedText().attributesAt(int(text.indexOf(QStringLiteral("private cines"))));
    ASSERT_TRUE(medium.font);
    EXPECT_EQ(*medium.font, MivoGetMediumFont(15));
    EXPECT_FALSE(body->attributedText().attributesAt(0).font);
    EXPECT_FALSE(body->attributedText().attributesAt(int(text.indexOf(QStringLiteral("friends")))).font);
    // A one-line body is within 3 points of one line of the medium font; a wrapped body would be
    // about twice that height.
    EXPECT_NEAR(body->frame().height(), QFontMetricsF(MivoGetMediumFont(15)).height(), 3.0) << "the body takes more than a line";
    // 150 is half of the card's 300-point width.
    EXPECT_NEAR(body->frame().center().x(), 150, 0.5);
    EXPECT_DOUBLE_EQ(manager->moduleButton()->frame().top(), body->frame().bottom() + 20);
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/MessagingTutorialModule.png");
    EXPECT_TRUE(window->renderToFile(png));
}

TEST_F(TutorialTest, ModuleCardTellsItsHostAndGivesWayToTheOnboarding)
{
    auto delegate = std::make_shared<TutorialHost>();
    auto manager = CaptureTutorialManager::effectsTutorialManagerWithContentView(host);
    manager->setDelegate(delegate);
    EXPECT_EQ(manager->state(), CaptureTutorialModule);
    EXPECT_EQ(manager->introBgView()->superview(), window.get());   // the card covers the whole window
    EXPECT_EQ(manager->moduleTitleLabel()->text(), "Tutorial 2 of 3");
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/EffectsTutorialModule.png");
    EXPECT_TRUE(window->renderToFile(png));

    // Tapping the module button tells the delegate the card was dismissed and moves straight to
    // the hold-to-record step. Half a second later the card's background is gone from the window.
    tapCentreOf(*manager->moduleButton());
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_EQ(manager->state(), CaptureTutorialHoldToRecord);
    advance(0.5);
    EXPECT_FALSE(manager->introBgView()->superview());
    // dismissCurrentTutorialView ends the tutorial from any step and does nothing once nothing is
    // showing.
    manager->dismissCurrentTutorialView();
    EXPECT_EQ(manager->state(), CaptureTutorialNothing);
    manager->dismissCurrentTutorialView();   // twice: nothing more
    EXPECT_EQ(manager->state(), CaptureTutorialNothing);
}

TEST_F(TutorialTest, RecordingTimelineOfTheFirstTakes)
{
    auto delegate = std::make_shared<TutorialHost>();
    auto manager = CaptureTutorialManager::captureTutorialManagerWithContentView(host);
    manager->setDelegate(delegate);
    // Stopping stays disallowed until a take has ended in the release step.
    EXPECT_FALSE(manager->canStopRecording());

    // First take let go at 1.0 s: "Keep Holding!" stays.
    manager->didStartRecording();
    EXPECT_EQ(manager->state(), CaptureTutorialKeepHolding);
    EXPECT_EQ(manager->tutorialHelpLabel()->text(), "Keep Holding!");
    advance(1.0);
    manager->didPauseRecording();
    EXPECT_EQ(manager->state(), CaptureTutorialKeepHolding);
    EXPECT_FALSE(manager->canStopRecording());

    // Second take: the release hint once 1.5 s are passed in all; letting go at 2.0 s shows record-more.
    manager->didStartRecording();
    EXPECT_EQ(manager->state(), CaptureTutorialKeepHolding);
    // Six steps of 0.1 s, rather than one step of 0.6 s, let the timer tick. Held time adds up
    // across takes: 1.0 + 0.6 = 1.6 s, past the 1.5 s threshold.
    for (int i = 0; i < 6; ++i)
        advance(0.1);
    EXPECT_EQ(manager->state(), CaptureTutorialRelease);
    EXPECT_EQ(manager->tutorialHelpLabel()->text(), "Now, release to stop recording");
    advance(0.4);
    // Let go at 1.6 + 0.4 = 2.0 s during the release step, the take counts as the first stop.
    manager->didPauseRecording();
    EXPECT_EQ(manager->state(), CaptureTutorialRecordMore);
    EXPECT_TRUE(manager->hasStoppedOnce());
    EXPECT_TRUE(manager->canStopRecording());

    // A later take takes the picture away and shows no bubble; the host is never asked to pause.
    manager->didStartRecording();
    EXPECT_EQ(manager->state(), CaptureTutorialNothing);
    // Four seconds pass with no stop request, longer than the 3.1 s that bring a request on a
    // first take.
    for (int i = 0; i < 40; ++i)
        advance(0.1);
    EXPECT_EQ(manager->state(), CaptureTutorialNothing);
    EXPECT_EQ(delegate->stopRequests, 0);
    manager->didPauseRecording();
    EXPECT_EQ(manager->state(), CaptureTutorialRecordMore);
}

TEST_F(TutorialTest, AFirstTakeHeldPastThreeSecondsIsPausedByTheHost)
{
    auto delegate = std::make_shared<TutorialHost>();
    auto manager = CaptureTutorialManager::captureTutorialManagerWithContentView(host);
    manager->setDelegate(delegate);
    manager->didStartRecording();
    // Thirty-one steps of 0.1 s carry the first take just past three seconds.
    for (int i = 0; i < 31; ++i)
        advance(0.1);
    // The host pauses inside its stop request, so by now the manager has reached record-more and
    // stopped its timer.
    EXPECT_EQ(delegate->stopRequests, 1);
    EXPECT_EQ(manager->state(), CaptureTutorialRecordMore);
    EXPECT_FALSE(manager->isTimerRunning());
    // cleanup returns the manager to its empty state.
    manager->cleanup();
    EXPECT_EQ(manager->state(), CaptureTutorialNothing);
}
