#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/people/FindFriendsController.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/people/UserCellViewRedux.h"
#include "rezuraviziz/appstate/RootScreens.h"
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
        navigation.reset();
        window.reset();
        MivoSetFeedsHooks({});
        MivoSetConversationLinkHooks({});
        PeopleTest::TearDown();
    }

    // Shows the feed screen in a navigation stack on a phone-sized window; true once its feed has loaded.
    bool showLoaded(const std::shared_ptr<RezuravizizTableController>& screen)
    {
        window = kit::Window::make({0, 0, 320, 480});
        navigation = MivoCreateNavigationController(screen);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
        if (!runUntil([&] { return screen->dataSource()->state() == 0; }))
            return false;
        advance(0.5);
        window->layoutIfNeeded();
        return true;
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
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

TEST_F(PeopleScreensTest, AProfileFeedShowsTheFullHeaderWhoseTapsReachTheScreen)
{
    service.route("publicCreations", {200, R"({"kelmoraList":[]})"});
    service.route("isFollowing", {200, "false"});
    service.route("userInfo", FakeReply::hold(500));
    auto ada = makeUser("7", "Ada Lovelace");
    ada->setFollowersCount(12);
    ada->setFriendsCount(3);
    auto screen = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->user(), ada);
    EXPECT_FALSE(header->useAllCreations()) << "another user's profile shows the public creations";

    ASSERT_TRUE(showLoaded(screen));
    EXPECT_EQ(header->window(), window.get());
    EXPECT_EQ(header->followersCountLabel()->text(), "12");
    // A longer description makes the header taller, and its row follows a moment later.
    const auto headerRow = kit::IndexPath::forRow(0, screen->sectionIndexForSectionId(RezuravizizTableController::SectionHeader));
    const double shortHeight = screen->tableView()->rectForRowAtIndexPath(headerRow).height();
    ada->setDescription(QStringLiteral("Writes programs for engines that do not exist yet, and poems about them."));
    header->updateAppearance();
    advance(0.2);
    window->layoutIfNeeded();
    EXPECT_GT(header->computeViewHeight(), shortHeight);
    EXPECT_DOUBLE_EQ(screen->tableView()->rectForRowAtIndexPath(headerRow).height(), header->computeViewHeight());
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ProfileFeedHeader.png")));

    const auto tapOn = [&](kit::View* view) {
        window->tap(view->convertPointToView(view->bounds().center(), window.get()));
        advance(1.0);
    };
    const struct {
        kit::Button* (UserCellViewRedux::*button)() const;
        int kind;
    } cases[] = {{&UserCellViewRedux::followersButton, PeopleKindFollowers}, {&UserCellViewRedux::friendsButton, PeopleKindFriends}};
    for (const auto& c : cases) {
        tapOn((header->*c.button)());
        ASSERT_EQ(navigation->viewControllers().size(), 2u) << c.kind;
        auto list = std::dynamic_pointer_cast<PeopleController>(navigation->viewControllers().back());
        ASSERT_TRUE(list) << c.kind;
        EXPECT_EQ(list->kind(), c.kind);
        navigation->popViewControllerAnimated(false);
        advance(1.0);
    }
    EXPECT_EQ(eventCount("TappedFollowers"), 1);
    EXPECT_EQ(eventCount("TappedFriends"), 1);

    // The message button opens the conversation with this user.
    service.route("getDialog", FakeReply::hold(500));
    ASSERT_TRUE(header->writeMessageButton());
    header->writeMessageButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    advance(1.0);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CommentsController>(navigation->viewControllers().back()));
    navigation->popViewControllerAnimated(false);
    advance(1.0);

    // The header's Creations / All and list / grid switches change the screen.
    tapOn(header->seeAllCinesButton());
    EXPECT_EQ(screen->dataSource()->type(), RezuravizizFeedTypePersonal);
    header->didTapViewStyle();
    EXPECT_EQ(screen->style(), 1);
    EXPECT_EQ(header->viewState(), 1);
}

TEST_F(PeopleScreensTest, TheHeadersCineCountNameAndLargePictureAnswerTaps)
{
    service.route("publicCreations", {200, R"({"kelmoraList":[]})"});
    service.route("isFollowing", {200, "false"});
    service.route("userInfo", FakeReply::hold(500));
    service.route("tagged", FakeReply::hold(500));
    auto ada = makeUser("7", "Ada Lovelace");
    auto screen = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    const auto tapAt = [&](kit::View* view, QPointF local) {
        window->tap(view->convertPointToView(local, window.get()));
        advance(1.0);
        window->layoutIfNeeded();
    };
    const auto tapOn = [&](kit::View* view) { tapAt(view, view->bounds().center()); };

    // The cines count: an empty list is fetched again.
    const int fetched = int(service.requests("publicCreations").size());
    ASSERT_TRUE(header->cinesButton());
    tapOn(header->cinesButton());
    EXPECT_TRUE(waitForRequests("publicCreations", fetched + 1));
    EXPECT_GT(screen->tableView()->contentOffset().y(), 0) << "the list scrolls to the cines";
    screen->tableView()->setContentOffset(QPointF(0, 0), false);
    window->layoutIfNeeded();

    // The name: the cines Ada is tagged in, on a screen of their own.
    tapOn(header->userLabel());
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto tagged = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->dataSource()->type(), RezuravizizFeedTypeTagged);
    EXPECT_EQ(tagged->dataSource()->user(), ada);
    EXPECT_EQ(tagged->title(), "Cines with Ada Lovelace");
    EXPECT_EQ(eventCount("TappedCinesWithUserTagged"), 1);
    navigation->popViewControllerAnimated(false);
    advance(1.0);
    window->layoutIfNeeded();

    // The picture grows on a tap, and a tap beside it in the header shrinks it again.
    EXPECT_FALSE(header->userImageViewExpanded());
    kit::View* pictureView = header->userImageView();
    ASSERT_TRUE(pictureView);
    tapOn(pictureView);
    EXPECT_TRUE(header->userImageViewExpanded());
    tapAt(header, QPointF(header->bounds().width() - 4, header->bounds().height() - 4));
    EXPECT_FALSE(header->userImageViewExpanded()) << "the large picture takes the tap beside it";
}
