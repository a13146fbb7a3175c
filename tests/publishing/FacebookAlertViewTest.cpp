/*
 * Tests the Facebook timeline alert popup. It checks the fixed texts and that the social mode
 * switch starts fully transparent. It checks that a tap on Done is ignored while the popup
 * animates in, and that taps reach the delegate once it has settled. It also checks the vertical
 * spacing of title, message and buttons, then renders a screenshot.
 */
#include "rezuraviziz/publishing/FacebookAlertView.h"
#include "tests/publishing/ScreenFixtures.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

namespace {

// Records each delegate callback as a short name in arrival order, so the test can compare the
// exact sequence of taps.
struct RecordingAlertDelegate final : FacebookAlertViewDelegate {
    QStringList events;
    void didTapInviteFriendsForFacebookAlertView(FacebookTimelineAlert&) override { events << "invite"; }
    void didTapDoneForFacebookAlertView(FacebookTimelineAlert&) override { events << "done"; }
    void didTapSocialModeSwitchForFacebookAlertView(FacebookTimelineAlert&) override { events << "switch"; }
};

using FacebookPopupTest = ScreenTest;

TEST_F(FacebookPopupTest, ShowsItsTextsAndIgnoresTapsWhileAnimating)
{
    show(kit::ViewController::make());
    auto popup = FacebookAlertView::facebookAlertView();
    ASSERT_TRUE(popup);
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    popup->setDelegate(delegate);
    EXPECT_EQ(popup->titleLabel().text(), "Success!");
    EXPECT_EQ(popup->messageLabel().text(), "Kelmora was added to your Facebook Timeline.");
    EXPECT_EQ(popup->inviteFriendsButton().currentTitle(), "Invite Friends");
    EXPECT_EQ(popup->doneButton().currentTitle(), "Done");
    EXPECT_EQ(popup->socialModeSwitch().alpha(), 0);

    popup->show();
    window->layoutIfNeeded();
    // At this point the show animation has only begun, so the delegate must see nothing from this
    // tap.
    tapCentreOf(popup->doneButton());   // while it comes in
    EXPECT_TRUE(delegate->events.isEmpty());
    // Advancing one second and rendering lets the animation finish before the next taps are sent.
    advance(1);
    window->render(1);
    tapCentreOf(popup->doneButton());
    tapCentreOf(popup->inviteFriendsButton());
    EXPECT_EQ(delegate->events, (QStringList{"done", "invite"}));
    // The message sits 7 points under the title, Done 20 points above the bottom of the background.
    EXPECT_DOUBLE_EQ(popup->messageLabel().frame().top(), popup->titleLabel().frame().bottom() + 7);
    EXPECT_DOUBLE_EQ(popup->doneButton().frame().bottom(), popup->bgImageView().frame().bottom() - 20);
    // Invite Friends stacks 10 points above Done.
    EXPECT_DOUBLE_EQ(popup->inviteFriendsButton().frame().bottom(), popup->doneButton().frame().top() - 10);
    ASSERT_TRUE(window->renderToFile(pngPath("FacebookAlertView.png")));
}

}
