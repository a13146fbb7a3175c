/*
 * Tests the follow button's states, requests and look against the fake service. Each test builds
 * buttons with make(), which stacks them in the fixture's window and wires them to a shared
 * StateRecorder that logs every state change the button reports. Replies routed with
 * FakeReply::hold stay pending until release(), so a test can inspect the spinner and hidden
 * button mid-request before waiting with runUntil for the answer. The tests rely on the state
 * numbers 0 (checking), 1 (unknown), 2 (following) and 3 (not following), as the expectations on
 * followStateForReply and the recorder show.
 */
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/people/FollowButton.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// Keeps every state the button reports, in call order and with repeats, so a test can check that
// an unchanged state is still reported.
struct StateRecorder final : FollowButtonDelegate {
    std::vector<int> states;
    void followStateChanged(int state, FollowButton&) override { states.push_back(state); }
};

}

class FollowButtonTest : public PeopleTest {
protected:
    void TearDown() override
    {
        // The window goes first, and pending events run before the base fixture tears down, so
        // work queued by removing the buttons still finds the fixture's service and data alive.
        window.reset();
        processEvents();
        PeopleTest::TearDown();
    }
    // A follow button in the window, under the ones made before it, where a finger taps it.
    std::shared_ptr<FollowButton> make(const QString& id, int style = 1)
    {
        // The user's name is "Ada " followed by the id, so the user made with "7" is "Ada 7".
        auto button = FollowButton::followButtonWithUserToFollow(makeUser(id, "Ada " + id), style);
        button->setDelegate(recorder);
        // The y offset grows by 60 for each subview the window already holds: the first button
        // sits at (20, 20), the second at (20, 80), so a tap aimed at one never lands on another.
        button->setOrigin(QPointF(20, 20 + 60 * double(window->subviews().size())));
        window->addSubview(button);
        return button;
    }
    // A hidden button is one whose inner button has alpha 0, which is how the button hides it
    // while a request runs.
    bool buttonShown(const FollowButton& b) const { return b.button()->alpha() > 0; }
    bool spinning(const FollowButton& b) const { return b.isFollowingIndicatorView()->isAnimating(); }

    std::shared_ptr<StateRecorder> recorder = std::make_shared<StateRecorder>();
    std::shared_ptr<kit::Window> window = kit::Window::make();
};

// Only a body of exactly the bytes "true" yields following (2). Other casing, "1", "false", a
// trailing newline or a missing body all yield not following (3). A map without any reply keys
// yields no state.
TEST_F(FollowButtonTest, OnlyTheExactTextTrueMeansFollowing)
{
    const struct {
        QVariantMap userData;
        std::optional<int> state;
    } cases[] = {
        {{{"responseData", QByteArray("true")}, {"responseStatusCode", 200}}, 2},
        {{{"responseData", QByteArray("True")}, {"responseStatusCode", 200}}, 3},
        {{{"responseData", QByteArray("1")}, {"responseStatusCode", 200}}, 3},
        {{{"responseData", QByteArray("false")}, {"responseStatusCode", 200}}, 3},
        {{{"responseData", QByteArray("true\n")}, {"responseStatusCode", 200}}, 3},
        {{{"responseStatusCode", 200}}, 3},   // an empty body
        {{}, std::nullopt},                    // no answer at all: the state stays
    };
    // The body is streamed into the failure message so a failing case can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(FollowButton::followStateForReply(c.userData), c.state) << c.userData.value("responseData").toByteArray().data();
}

TEST_F(FollowButtonTest, AskingTheServiceShowsTheSpinnerThenTheAnswer)
{
    // The held reply keeps the check open, so the spinner can be seen before the answer arrives.
    service.route("isFollowing", FakeReply::hold(200, "true"));
    auto button = make("7");
    // A new button starts in the checking state before any request has been made.
    EXPECT_EQ(button->followState(), FollowStateChecking);
    button->updateFollowStateForCurrentUser(false);
    ASSERT_TRUE(waitForRequests("isFollowing", 1));
    const auto request = service.requests("isFollowing").first();
    // The check names the signed-in user as user_id and the button's user as other_user_id.
    EXPECT_EQ(request.fields.value("user_id"), "99");
    EXPECT_EQ(request.fields.value("other_user_id"), "7");
    EXPECT_TRUE(spinning(*button));
    EXPECT_FALSE(buttonShown(*button));
    service.release();
    // The answer arrives asynchronously after release, so the test waits for the state rather than
    // reading it at once.
    ASSERT_TRUE(runUntil([&] { return button->followState() == FollowStateFollowing; }));
    EXPECT_TRUE(buttonShown(*button));
    EXPECT_FALSE(spinning(*button));

    // Known state, unforced: nothing asked. Forced: asked again.
    service.route("isFollowing", {200, "false"});
    button->updateFollowStateForCurrentUser(false);
    settle();
    // The count is still 1, which shows that the unforced call with a known state sent no request.
    EXPECT_EQ(service.requests("isFollowing").size(), 1);
    button->updateFollowStateForCurrentUser(true);
    ASSERT_TRUE(runUntil([&] { return button->followState() == FollowStateNotFollowing; }));
}

TEST_F(FollowButtonTest, AForcedCheckCancelsTheRunningOneAndAFailureHidesEverything)
{
    // The first forced check is held with a "true" answer, and the second one meets a 500. Only
    // the second one's failure may decide the state.
    service.route("isFollowing", FakeReply::hold(200, "true"));
    auto button = make("7");
    button->updateFollowStateForCurrentUser(true);
    ASSERT_TRUE(waitForRequests("isFollowing", 1));
    service.route("isFollowing", {500, ""});
    button->updateFollowStateForCurrentUser(true);
    // A failed check leaves the unknown state (1), with both the button and the spinner hidden.
    ASSERT_TRUE(runUntil([&] { return button->followState() == FollowStateUnknown; }));
    service.release();
    settle();
    // Releasing the first, cancelled check afterwards must not turn the state into following.
    EXPECT_EQ(button->followState(), FollowStateUnknown) << "the cancelled check's answer is not taken";
    EXPECT_FALSE(buttonShown(*button));
    EXPECT_FALSE(spinning(*button));
    tapInWindow(*button);
    settle();
    EXPECT_TRUE(service.requests("follow").isEmpty()) << "state 1 ignores taps";

    // A user without an id is never checked.
    auto anonymous = FollowButton::followButtonWithUserToFollow(AppUser::userWithId({}), 0);
    anonymous->updateFollowStateForCurrentUser(true);
    EXPECT_FALSE(anonymous->isCheckRunning());
}

TEST_F(FollowButtonTest, PresettingTellsTheDelegateEveryTimeAndATapInStateZeroDoesNothing)
{
    // A fresh button is still in the checking state (0), so the tap below must neither send a
    // follow nor start an update.
    auto button = make("7");
    tapInWindow(*button);
    settle();
    EXPECT_TRUE(service.requests("follow").isEmpty());
    EXPECT_EQ(button->updateFollowState(), FollowUpdateIdle);
    button->setIsFollowing(true);
    button->setIsFollowing(true);
    button->setIsFollowing(false);
    // Two calls with true report 2 twice, because presetting reports its state even when it is
    // unchanged, and false then reports 3.
    EXPECT_EQ(recorder->states, (std::vector<int>{2, 2, 3}));
}

TEST_F(FollowButtonTest, TwoButtonsTakeOnlyTheirOwnUsersResults)
{
    // Both calls are held so the two updates overlap and can be finished in either order.
    service.route("follow", FakeReply::hold(200, "{}"));
    service.route("unfollow", FakeReply::hold(200, "{}"));
    auto first = make("7");
    auto second = make("8");
    // First shows not following, so its tap sends follow. Second shows following, so its tap sends
    // unfollow.
    first->setIsFollowing(false);
    second->setIsFollowing(true);
    tapInWindow(*first);
    tapInWindow(*second);
    // While its update runs, the button shows the spinner in place of the button.
    EXPECT_EQ(first->updateFollowState(), FollowUpdateRunning);
    EXPECT_TRUE(spinning(*first));
    EXPECT_FALSE(buttonShown(*first));
    tapInWindow(*first);   // a quick second tap while the first runs
    ASSERT_TRUE(waitForRequests("follow", 1));
    ASSERT_TRUE(waitForRequests("unfollow", 1));
    service.release("unfollow");
    // Releasing only the unfollow finishes only the second button, the one whose user it names.
    ASSERT_TRUE(runUntil([&] { return second->updateFollowState() == FollowUpdateIdle; }));
    EXPECT_EQ(second->followState(), FollowStateNotFollowing);
    EXPECT_EQ(first->updateFollowState(), FollowUpdateRunning) << "the other user's result is not this button's";
    // Until its own reply arrives, the first button keeps showing its previous state.
    EXPECT_EQ(first->followState(), FollowStateNotFollowing);
    service.release("follow");
    ASSERT_TRUE(runUntil([&] { return first->updateFollowState() == FollowUpdateIdle; }));
    EXPECT_EQ(first->followState(), FollowStateFollowing);
    // The tap made during the running update added no request.
    EXPECT_EQ(service.requests("follow").size(), 1) << "the quick second tap sent nothing";
    EXPECT_EQ(trackedEvents.back().name, "Follow");
    // A follow from this button is tracked as "Follow" with isFeedFollow false.
    EXPECT_EQ(trackedEvents.back().properties.value("isFeedFollow"), false);
}

TEST_F(FollowButtonTest, AFailedFollowShowsThePreviousLookAgain)
{
    service.route("follow", {500, ""});
    auto button = make("7");
    button->setIsFollowing(false);
    tapInWindow(*button);
    ASSERT_TRUE(runUntil([&] { return button->updateFollowState() == FollowUpdateFailed; }));
    // After a failed follow the button returns to not following and shows the button again. The
    // app data records no follow either.
    EXPECT_EQ(button->followState(), FollowStateNotFollowing);
    EXPECT_TRUE(buttonShown(*button));
    EXPECT_FALSE(spinning(*button));
    EXPECT_FALSE(appData->isFollowingUser(button->userToFollow()));

    // Tapping again works, and a success after the failure is taken.
    service.route("follow", {200, "{}"});
    tapInWindow(*button);
    ASSERT_TRUE(runUntil([&] { return button->followState() == FollowStateFollowing; }));
    EXPECT_EQ(button->updateFollowState(), FollowUpdateIdle);
}

TEST_F(FollowButtonTest, AFailedFollowOrUnfollowShowsThePreviousLookWithoutAWord)
{
    // A refusal (the person blocked the signed-in user) is a failure like any other: no alert, no note.
    const struct {
        const char* call;
        bool following;
        FakeReply reply;
    } cases[] = {
        {"follow", false, {403, R"({"error": "this user has blocked you"})"}},
        {"follow", false, {500, ""}},
        {"unfollow", true, {500, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.reply.status));
        service.route(c.call, c.reply);
        // Each case renders into its own key window of 240 by 120, which hides the fixture's
        // window inside the loop.
        auto window = kit::Window::make(QRectF(0, 0, 240, 120));
        window->makeKeyWindow();
        auto button = make("7");
        button->setFrame(QRectF(10, 10, 99, 35));
        button->setIsFollowing(c.following);
        window->addSubview(button);
        window->render();
        // The service keeps requests from earlier cases, so the wait counts from the number
        // already seen.
        const int before = service.requests(c.call).size();
        tapInWindow(*button);
        ASSERT_TRUE(waitForRequests(c.call, before + 1));
        ASSERT_TRUE(runUntil([&] { return button->updateFollowState() == FollowUpdateFailed; }));
        // The button returns to the state it showed before the tap.
        EXPECT_EQ(button->followState(), c.following ? FollowStateFollowing : FollowStateNotFollowing);
        if (!c.following)
            EXPECT_FALSE(appData->isFollowingUser(button->userToFollow()));
        EXPECT_TRUE(buttonShown(*button));
        EXPECT_FALSE(spinning(*button));
        // Advancing past HelpLabel::showDelay gives any delayed help label time to appear before
        // the window is checked for text.
        advance(HelpLabel::showDelay + 0.1);
        EXPECT_EQ(helpLabelTexts(*window), "");
        // No alert is shown for any failure, including the 403 refusal.
        EXPECT_TRUE(alerts->shown.empty());
    }
}

// Renders a style 0 button that is not following next to a small style 1 button that is following,
// on a grey window, into FollowButtons.png.
TEST_F(FollowButtonTest, RendersItsStates)
{
    auto window = kit::Window::make(QRectF(0, 0, 240, 60));
    window->setBackgroundColor(QColor(80, 80, 80));
    auto big = make("7", 0);
    big->setFrame(QRectF(10, 10, 99, 35));
    big->setIsFollowing(false);
    auto small = make("8", 1);
    small->setIsSmall(true);
    small->setFrame(QRectF(130, 10, 99, 35));
    small->setIsFollowing(true);
    window->addSubview(big);
    window->addSubview(small);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("FollowButtons.png")));
}
