/*
 * Checks two small people views through their delegates: the identity-connect screen and the
 * confirmation banner. Each test sets a recording host as the delegate, shows the view in a window
 * and checks its texts. It then taps the buttons through the window input helper and compares the
 * recorded tap names, in order, with the expected list. Both views are also rendered to files
 * named through renderPath.
 */
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/people/SmallViews.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// Records, in tap order, which of the three connect callbacks the screen calls; it overrides no
// callback for the twitter button.
struct ConnectHost final : IdentityConnectControllerDelegate {
    QStringList taps;
    void didTapFacebookConnectForIdentityConnectController(IdentityConnectController&) override { taps << "facebook"; }
    void didTapEmailConnectForIdentityConnectController(IdentityConnectController&) override { taps << "email"; }
    void didTapCloseConnectForIdentityConnectController(IdentityConnectController&) override { taps << "close"; }
};

// Records the banner's accept and ignore callbacks in the order they arrive.
struct BannerHost final : ConfirmationViewDelegate {
    QStringList taps;
    void didAcceptConfirmation(ConfirmationView&) override { taps << "accept"; }
    void didIgnoreConfirmation(ConfirmationView&) override { taps << "ignore"; }
};

}

using SmallViewsTest = PeopleTest;

TEST_F(SmallViewsTest, TheIdentityConnectScreenPassesOnTheTapsItsDelegateAnswers)
{
    auto screen = IdentityConnectController::identityController();
    auto host = std::make_shared<ConnectHost>();
    screen->setDelegate(host);
    auto window = kit::Window::make({0, 0, 320, 480});
    window->setBackgroundColor(QColor(60, 60, 60));
    window->setRootViewController(screen);
    window->render();
    ASSERT_TRUE(screen->connectView());
    EXPECT_EQ(screen->connectView()->facebookLabel()->text(), "Connect with Facebook");
    EXPECT_EQ(screen->connectView()->emailButton()->titleForState(kit::ControlState::Normal), "Connect with your email");
    EXPECT_TRUE(window->renderToFile(renderPath("IdentityConnectController.png")));
    tapInWindow(*screen->connectView()->facebookButton());
    tapInWindow(*screen->connectView()->twitterButton());   // not answered: dropped
    tapInWindow(*screen->connectView()->emailButton());
    tapInWindow(*screen->connectView()->closeButton());
    // Four taps but three entries: the twitter tap adds nothing, since ConnectHost has no override
    // for it, and the other three keep their tap order.
    EXPECT_EQ(host->taps, QStringList({"facebook", "email", "close"}));
}

TEST_F(SmallViewsTest, TheBannerRetitlesItsButtonsAndReports)
{
    auto banner = ConfirmationView::loadFromNibWithHeight(90);
    auto host = std::make_shared<BannerHost>();
    banner->setDelegate(host);
    EXPECT_EQ(banner->acceptButton()->titleForState(kit::ControlState::Normal), "VIEW");
    EXPECT_EQ(banner->ignoreButton()->titleForState(kit::ControlState::Normal), "IGNORE");
    // The width is read before retitling, so the check below can show the accept button widens to
    // fit the longer title.
    const double before = banner->acceptButton()->frame().width();
    banner->setAcceptString("VIEW ALL FRIENDS");
    EXPECT_EQ(banner->acceptButton()->titleForState(kit::ControlState::Normal), "VIEW ALL FRIENDS");
    EXPECT_GT(banner->acceptButton()->frame().width(), before) << "the width follows the title";
    banner->setMessage("3 of your friends are on Kelmora");
    // The window is 90 high, the same height the banner was loaded with.
    auto window = kit::Window::make({0, 0, 320, 90});
    window->addSubview(banner);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ConfirmationView.png")));
    tapInWindow(*banner->acceptButton());
    tapInWindow(*banner->ignoreButton());
    // Accept, then ignore, each reported once and in tap order.
    EXPECT_EQ(host->taps, QStringList({"accept", "ignore"}));
}
