#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/FindFriendsController.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/shell/RootScreens.h"
#include "tests/people/PeopleFixtures.h"

class PeopleScreensTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        service.route("featuredUsers", {200, usersJson("featured", 0)});
        RootScreens screens;
        MivoConnectPeopleScreens(screens);
    }
    void TearDown() override
    {
        MivoSetFeedsHooks({});
        MivoSetConversationLinkHooks({});
        PeopleTest::TearDown();
    }
};

TEST_F(PeopleScreensTest, TheFeedsAndConversationsOpenThePeopleScreens)
{
    const auto& feeds = MivoFeedsHooks();
    ASSERT_TRUE(feeds.peopleScreen && feeds.peopleSearchList && feeds.findFriendsScreen);
    const struct {
        int kind;
        int rightButton;
    } cases[] = {{PeopleKindFriends, PeopleController::RightButtonDone},
                 {PeopleKindFollowers, PeopleController::RightButtonDone},
                 {PeopleKindLikers, PeopleController::RightButtonNone},
                 {PeopleKindReposters, PeopleController::RightButtonNone}};
    for (const auto& c : cases) {
        auto list = std::dynamic_pointer_cast<PeopleController>(feeds.peopleScreen(c.kind, makeUser("5", "Owner"), serverCine("c1")));
        ASSERT_TRUE(list) << c.kind;
        EXPECT_EQ(list->kind(), c.kind);
        EXPECT_EQ(list->rightButtonType(), c.rightButton);
    }
    EXPECT_FALSE(feeds.peopleScreen(PeopleKindSearch, nullptr, nullptr));

    auto find = std::dynamic_pointer_cast<FindFriendsController>(feeds.findFriendsScreen());
    ASSERT_TRUE(find);
    EXPECT_EQ(find->trackingSource(), "Explore");
    EXPECT_EQ(find->title(), "Find & Invite Friends");

    auto search = feeds.peopleSearchList();
    QStringList selected;
    search->didSelectUser = [&](const std::shared_ptr<AppUser>& user) { selected << user->objectId(); };
    auto list = std::dynamic_pointer_cast<PeopleController>(search->viewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind(), PeopleKindSearch);
    EXPECT_EQ(list->rightButtonType(), PeopleController::RightButtonNone);
}

TEST_F(PeopleScreensTest, TheActivityFindFriendsLinkRunsTheFlowAndComesBack)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    auto activity = kit::ViewController::make();
    auto navigation = MivoCreateNavigationController(activity);
    window->setRootViewController(navigation);
    MivoGetConversationLinkHooks().findFriends(*activity);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto step = std::dynamic_pointer_cast<FindFriendsWorkflowController>(navigation->viewControllers().back());
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->autoFollow());
    navigation->popViewControllerAnimated(false);
    step.reset();

    bool finished = false;
    auto flow = MivoStartFindFriendsFlow(*activity, true, [&] { finished = true; });
    EXPECT_TRUE(flow->autoFollow());
    flow.reset();
    // Skip every step: contacts, Facebook, Twitter.
    for (int state = FindFriendsWorkflowContacts; state <= FindFriendsWorkflowTwitter; ++state) {
        advance(1.0);
        window->render();
        auto current = std::dynamic_pointer_cast<FindFriendsWorkflowController>(navigation->viewControllers().back());
        ASSERT_TRUE(current) << state;
        EXPECT_EQ(current->state(), state);
        EXPECT_TRUE(current->autoFollow());
        current->didTapNext();
        ASSERT_FALSE(alerts->shown.empty());
        std::dynamic_pointer_cast<kit::AlertView>(alerts->shown.back())->clickButtonAtIndex(1);
    }
    advance(1.0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "back on the opener";
    EXPECT_EQ(eventCount("OnboardFoundFriendsEvent"), 3);
}
