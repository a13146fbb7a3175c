/*
 * Exercises the people list screen inside a navigation controller in a real window. It covers
 * given lists, followers, friends and likers fetched from the fake service in slices, and user
 * search. The fixture routes an empty featured-users list and installs a conversation-link hook
 * that records each user opened. Helpers show a list, tap the right bar button, scroll to Load
 * More and tap it, and read which user rows are in sight. Tests cover follow buttons and their
 * state against the friends cache, Follow All and Unfollow All, paging, the local filter, search
 * results and failures, selection and the event tracked on popping.
 */
#include "platform/kit/ImageView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TextField.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/PeopleController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// didSelectUser returns takeUsers, which is false unless a test sets it.
struct ListHost final : PeopleControllerDelegate {
    int completed = 0;
    int disappeared = 0;
    bool takeUsers = false;
    std::vector<std::shared_ptr<AppUser>> selected;
    bool didCompletePeopleController(PeopleController&) override
    {
        ++completed;
        return true;
    }
    bool didSelectUser(const std::shared_ptr<AppUser>& user) override
    {
        selected.push_back(user);
        return takeUsers;
    }
    void peopleControllerWillDisappear(PeopleController&) override { ++disappeared; }
};

QStringList names(const std::vector<std::shared_ptr<AppUser>>& users)
{
    QStringList result;
    for (const auto& u : users)
        result << u->name();
    return result;
}

}

class PeopleControllerTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // Lists that ask for featured users get none unless a test routes otherwise.
        service.route("featuredUsers", {200, usersJson("featured", 0)});
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        ConversationLinkHooks hooks;
        // The hook records the id and the source, so a test sees which user was opened and from
        // what kind of list.
        hooks.openUser = [this](kit::ViewController&, const std::shared_ptr<AppUser>& user, const QString& source) {
            opened << user->objectId() + " " + source;
        };
        MivoSetConversationLinkHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks are cleared first, so a later test cannot reach this fixture's captured this.
        MivoSetConversationLinkHooks({});
        navigation.reset();
        screen.reset();
        window.reset();
        processEvents();
        PeopleTest::TearDown();
    }
    void show(std::shared_ptr<PeopleController> list)
    {
        screen = std::move(list);
        // The delegate is set before the screen is wrapped and drawn, so callbacks during the
        // first layout reach the host.
        screen->setDelegate(host);
        navigation = MivoCreateNavigationController(screen);
        window->setRootViewController(navigation);
        window->render();
    }
    // Someone's followers list with that many people, its first page loaded and drawn.
    void showFollowers(int count)
    {
        service.route("followers", {200, usersJson("followers", count)});
        show(PeopleController::controllerWithKind(PeopleKindFollowers, makeUser("5", "Owner")));
        // Only the first slice comes at first: with 171 followers this waits for 150 users, with 2
        // it waits for 2.
        ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == std::size_t(std::min(count, int(PeopleController::loadMoreSliceLength))); }));
        window->render();
    }

    // A tap on the list's right bar button.
    void tapRightButton()
    {
        window->render();
        tapBarItemInWindow(screen->navigationItem().rightBarButtonItem());
    }
    // The list scrolled to its end and a tap on Load More there.
    void tapLoadMore()
    {
        // The last section holds the Load More row. Scrolling it to the bottom without animation
        // and rendering creates the button so it can be hit.
        screen->tableView()->scrollToRowAtIndexPath(kit::IndexPath{int(screen->sections().size()) - 1, 0},
                                                    kit::TableView::ScrollPosition::Bottom, false);
        window->render();
        ASSERT_TRUE(screen->loadMoreButton());
        tapInWindow(*screen->loadMoreButton());
    }

    // The names on the user rows in sight, top to bottom.
    QStringList namesInSight()
    {
        window->render();
        QStringList shown;
        for (const auto& path : screen->tableView()->indexPathsForVisibleRows()) {
            // Only rows in the users section count, and their row index points straight into
            // usersFound.
            if (screen->sections().at(size_t(path.section))->objId() == PeopleController::SectionUsers)
                shown << screen->usersFound().at(size_t(path.row))->name();
        }
        return shown;
    }
    // The wheel turned over the list as far as it goes towards its end.
    void wheelToTheEnd()
    {
        window->render();
        const kit::TableView& table = *screen->tableView();
        // One very large wheel step from the table's centre, then time past the wheel pause, lets
        // the scroll come to rest at the end.
        window->scrollWheel(table.convertPointToView(table.bounds().center(), window.get()), {0, 1e6});
        advance(kit::ScrollView::wheelPause + 0.05);
        window->render();
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<PeopleController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<ListHost> host = std::make_shared<ListHost>();
    QStringList opened;
};

TEST_F(PeopleControllerTest, TheLocalFilterPutsPrefixMatchesFirstLatestFirst)
{
    std::vector<std::shared_ptr<FriendSearchEntry>> entries;
    for (const auto& name : {"Johnny", "Bjohn", "John", "Mary"})
        entries.push_back(FriendSearchEntry::entryForUser(makeUser(name, name)));
    // Spaces and case in the query are ignored. Names beginning with it come first, the
    // later-added first (John was added after Johnny), then names that merely contain it. "ary"
    // matches inside Mary.
    EXPECT_EQ(names(PeopleController::filterUsers(entries, "Jo Hn")), QStringList({"John", "Johnny", "Bjohn"}));
    EXPECT_EQ(names(PeopleController::filterUsers(entries, "ary")), QStringList({"Mary"}));
}

TEST_F(PeopleControllerTest, AGivenListShowsFollowButtonsButNotOnTheOwnRow)
{
    // Only Bea is in the friends cache, so her row says Following and Ada's Not Following. Id 99
    // is the signed-in user in these fixtures.
    loadFriends(R"({"friends": [{"id": "2", "name": "Bea"}]})");
    show(PeopleController::controllerWithUsers({makeUser("1", "Ada"), makeUser("2", "Bea"), makeUser("99", "Me")}));
    EXPECT_EQ(screen->title(), "Friends");
    EXPECT_EQ(screen->rightButtonTitle(), "Done");
    ASSERT_EQ(screen->usersFound().size(), 3u);
    auto ada = screen->followButtonForRow(0);
    auto bea = screen->followButtonForRow(1);
    auto me = screen->followButtonForRow(2);
    ASSERT_TRUE(ada && bea && me);
    EXPECT_EQ(ada->followState(), FollowStateNotFollowing);
    EXPECT_EQ(bea->followState(), FollowStateFollowing);
    EXPECT_EQ(ada->alpha(), 1.0);
    EXPECT_EQ(me->alpha(), 0.0) << "never a follow button on the own row";
    expectFollowImagesUnstretched(*ada);
    expectFollowImagesUnstretched(*bea);
    EXPECT_TRUE(window->renderToFile(renderPath("PeopleController.png")));

    // Done tells the host once; after it, searching for that text sends no request, while a later
    // search for ada does.
    tapRightButton();
    EXPECT_EQ(host->completed, 1);
    screen->searchFor("ignored after Done");
    settle();
    EXPECT_TRUE(service.requests("searchUser").isEmpty());
    screen->searchFor("ada");
    ASSERT_TRUE(waitForRequests("searchUser", 1));
}

TEST_F(PeopleControllerTest, BeforeTheFriendsLoadNoFollowButtonShowsOnFetchedLists)
{
    // Here the friends are never loaded, so the rows have follow buttons but keep them hidden at
    // alpha zero.
    service.route("followers", {200, usersJson("followers", 2)});
    show(PeopleController::controllerWithKind(PeopleKindFollowers, makeUser("5", "Owner")));
    EXPECT_EQ(screen->title(), "Followers");
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 2; }));
    window->render();
    ASSERT_TRUE(screen->followButtonForRow(0));
    EXPECT_EQ(screen->followButtonForRow(0)->alpha(), 0.0);
}

TEST_F(PeopleControllerTest, AFollowButtonReusedForAnotherUserDuringAFollowIsNotLeftBusy)
{
    loadFriends(R"({"friends": []})");
    showFollowers(1);
    // A fatal failure inside showFollowers only ends that helper, so the test checks and stops
    // here.
    if (HasFatalFailure())
        return;
    auto button = screen->followButtonForRow(0);
    ASSERT_TRUE(button && button->button());
    ASSERT_EQ(button->userToFollow()->objectId(), "1");
    // The follow reply is held, so the button stays running while the list reloads.
    service.route("follow", FakeReply::hold(200, "{}"));
    tapInWindow(*button->button());
    ASSERT_EQ(button->updateFollowState(), FollowUpdateRunning);

    // The list reloads while the follow runs, and the row shows another user now.
    service.route("followers", {200, usersJson("followers", 1, 2)});
    screen->peopleDataSource()->refresh();
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().front()->objectId() == "2"; }));
    window->render();
    auto reused = screen->followButtonForRow(0);
    ASSERT_EQ(reused, button) << "the same row, reused";
    EXPECT_EQ(reused->userToFollow()->objectId(), "2");
    EXPECT_NE(reused->updateFollowState(), FollowUpdateRunning);
    EXPECT_EQ(reused->button()->alpha(), 1.0) << "no spinner in place of the button";

    // The held answer is for user 1; once it arrives it must not change the button that now shows
    // user 2.
    service.release();
    ASSERT_TRUE(runUntil([&] { return service.pending("follow") == 0; }));
    processEvents();
    EXPECT_EQ(reused->followState(), FollowStateNotFollowing) << "the answer for user 1 is not this user's";
    EXPECT_NE(reused->updateFollowState(), FollowUpdateRunning);
}

TEST_F(PeopleControllerTest, LoadMoreComesWithFullSlicesAndGoesWithTheLast)
{
    // With 299 friends, the first slice of 150 ends in a Load More section. The next tap brings
    // the other 149, fewer than a full slice, so the row goes.
    service.route("friends", {200, usersJson("friends", 299)});
    show(PeopleController::controllerWithKind(PeopleKindFriends, makeUser("5", "Owner")));
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 150; }));
    ASSERT_EQ(screen->sections().back()->objId(), PeopleController::SectionLoadMore);
    tapLoadMore();
    EXPECT_EQ(screen->usersFound().size(), 299u);
    EXPECT_NE(screen->sections().back()->objId(), PeopleController::SectionLoadMore) << "a slice of 149 removes the row";

    // With 300 friends the second slice is a full 150, so the row stays. A third tap finds nobody
    // and hides the button while the row remains.
    service.route("friends", {200, usersJson("friends", 300)});
    screen->peopleDataSource()->refresh();
    ASSERT_TRUE(runUntil([&] { return screen->sections().back()->objId() == PeopleController::SectionLoadMore; }));
    tapLoadMore();
    EXPECT_EQ(screen->sections().back()->objId(), PeopleController::SectionLoadMore) << "a full last slice keeps it";
    screen->tableView()->scrollToRowAtIndexPath(kit::IndexPath{int(screen->sections().size()) - 1, 0},
                                                kit::TableView::ScrollPosition::Bottom, false);
    window->render();
    GradientButton* loadMore = screen->loadMoreButton();
    ASSERT_TRUE(loadMore);
    EXPECT_EQ(loadMore->tintColor(), MivoGetOrangeColor());
    EXPECT_EQ(loadMore->frame().size(), QSizeF(120, 30));
    tapInWindow(*loadMore);
    EXPECT_TRUE(loadMore->isHidden()) << "no more users: the button hides, the row stays";
    EXPECT_EQ(screen->sections().back()->objId(), PeopleController::SectionLoadMore);
}

TEST_F(PeopleControllerTest, FollowAllCountsOnlyNewFollowsAndUnfollowAllStaysInReach)
{
    // Bea is already followed, so Follow All counts two new follows. The title is empty while the
    // request runs and turns into Unfollow All once the friends list, read again, holds all three.
    // Unfollow All resets the count and the flag. A 500 on a new Follow All brings the title back
    // to Follow All.
    loadFriends(R"({"friends": [{"id": "2", "name": "Bea"}]})");
    service.route("followUsers", {200, "{}"});
    service.route("unfollowUsers", {200, "{}"});
    // The friends list the data model reads again after Follow All holds everyone now followed.
    service.route("allFriends", {200, R"({"friends": [{"id": "1", "name": "Ada"}, {"id": "2", "name": "Bea"}, {"id": "3", "name": "Cy"}]})"});
    auto list = PeopleController::controllerWithUsers({makeUser("1", "Ada"), makeUser("2", "Bea"), makeUser("3", "Cy")});
    list->setRightButtonType(PeopleController::RightButtonFollowAll);
    show(list);
    EXPECT_EQ(screen->rightButtonTitle(), "Follow All");
    tapRightButton();
    EXPECT_EQ(screen->performedFollows(), 2);
    EXPECT_TRUE(screen->followAllTapped());
    EXPECT_EQ(screen->rightButtonTitle(), "");
    ASSERT_TRUE(runUntil([&] { return screen->rightButtonTitle() == "Unfollow All"; }));
    EXPECT_EQ(screen->totalFollowing(), 3);
    tapRightButton();
    ASSERT_TRUE(runUntil([&] { return screen->rightButtonTitle() == "Follow All"; }));
    EXPECT_EQ(screen->performedFollows(), 0);
    EXPECT_FALSE(screen->followAllTapped());

    service.route("followUsers", {500, ""});
    tapRightButton();
    ASSERT_TRUE(runUntil([&] { return screen->rightButtonTitle() == "Follow All"; }));
}

TEST_F(PeopleControllerTest, FollowAllShowsAsFollowedOnlyThoseTheServiceFollowed)
{
    // Bea has blocked the user: the service follows the others and passes over her without a word, so its
    // answer alone cannot tell who was followed. Her row must not say Following.
    loadFriends(R"({"friends": []})");
    service.route("followUsers", {200, "{}"});
    const auto ada = makeUser("1", "Ada"), bea = makeUser("2", "Bea");
    auto list = PeopleController::controllerWithUsers({ada, bea});
    list->setRightButtonType(PeopleController::RightButtonFollowAll);
    show(list);
    // Routed after show, this list answers the reading made after Follow All; the rows must take
    // their state from it and not from the bare success reply.
    service.route("allFriends", {200, R"({"friends": [{"id": "1", "name": "Ada"}]})"});
    const auto& item = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    // The button inside the bar item is tapped as a user would tap it.
    kit::Button* followAll = MivoBarButtonItemButton(*item);
    ASSERT_TRUE(followAll);
    tapInWindow(*followAll);
    ASSERT_TRUE(waitForRequests("followUsers", 1));
    // It returns -1 when the row has no follow button, which matches neither follow state.
    const auto stateOfRow = [&](int row) {
        window->render();
        const auto button = screen->followButtonForRow(row);
        return button ? button->followState() : -1;
    };
    ASSERT_TRUE(runUntil([&] { return stateOfRow(0) == FollowStateFollowing; }));
    EXPECT_TRUE(runUntil([&] { return stateOfRow(1) == FollowStateNotFollowing; })) << "Bea's row says Following";
    EXPECT_TRUE(appData->isFollowingUser(ada));
    EXPECT_FALSE(appData->isFollowingUser(bea));
}

// The likers of a cine on a slow link: the friends list the first Follow asks for is still on its way when a second
// Follow is answered. Once it comes (made before that follow) and once the list is read again, both rows still say
// Following.
TEST_F(PeopleControllerTest, ASecondFollowAnsweredWhileTheFriendsLoadStillSaysFollowingOnceTheyCome)
{
    loadFriends(R"({"friends": []})");
    service.route("likers", {200, namedUsersJson("likersList", {"Ada", "Bea"})});
    service.route("follow", {200, "{}"});
    service.route("userInfo", {200, "{}"});
    // The first follow's reading of the friends list is held, with only Ada in it.
    service.route("allFriends", FakeReply::hold(200, namedUsersJson("friends", {"Ada"})));
    show(PeopleController::likersControllerWithRezuraviziz(serverCine("c1")));
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 2; }));
    const auto stateOfRow = [&](int row) {
        window->render();
        const auto button = screen->followButtonForRow(row);
        return button ? button->followState() : -1;
    };
    const auto tapFollow = [&](int row) {
        window->render();
        const auto button = screen->followButtonForRow(row);
        ASSERT_TRUE(button && button->button());
        ASSERT_EQ(button->followState(), FollowStateNotFollowing);
        tapInWindow(*button->button());
    };
    tapFollow(0);
    ASSERT_TRUE(runUntil([&] { return service.pending("allFriends") == 1; })) << "the first follow asked for no list";
    // The second follow's reading is routed with both users and is not held.
    service.route("allFriends", {200, namedUsersJson("friends", {"Ada", "Bea"})});
    tapFollow(1);
    ASSERT_TRUE(waitForRequests("follow", 2));
    ASSERT_TRUE(runUntil([&] { return screen->followButtonForRow(1)->updateFollowState() == FollowUpdateIdle; }))
        << "the second follow was not answered";
    EXPECT_EQ(stateOfRow(1), FollowStateFollowing);

    // Releasing delivers the older list, which holds only Ada; Bea's row must still say Following
    // afterwards.
    service.release("allFriends");
    const auto cache = FriendsCache::defaultCache();
    ASSERT_TRUE(runUntil([&] { return !cache->isLoading(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(stateOfRow(0), FollowStateFollowing);
    EXPECT_EQ(stateOfRow(1), FollowStateFollowing) << "the list made before the second follow undid it";
}

TEST_F(PeopleControllerTest, SelectingOpensTheUserAndPoppingReportsOnce)
{
    show(PeopleController::controllerWithUsers({makeUser("1", "Ada")}));
    auto root = kit::ViewController::make();
    // The screen is pushed under a fresh root, so selecting a user pushes on top of it and Back
    // can pop it.
    navigation = MivoCreateNavigationController(root);
    window->setRootViewController(navigation);
    navigation->pushViewController(screen, false);
    window->render();
    // A given list reports its source as "local". The second tap arrives while the push runs and
    // is ignored, so CheckUser is tracked once.
    tapRowInWindow(*screen->tableView(), kit::IndexPath{0, 0});
    EXPECT_EQ(opened, QStringList({"1 local"}));
    tapRowInWindow(*screen->tableView(), kit::IndexPath{0, 0});
    EXPECT_EQ(opened.size(), 1) << "a second selection while pushing is ignored";
    EXPECT_EQ(eventCount("CheckUser"), 1);
    EXPECT_EQ(eventCount("GenericFollowEvent"), 0);
    // Back pops the screen; after the transition GenericFollowEvent is tracked once with the
    // list's size and type, and the host hears of the disappearance once.
    tapInWindow(*navigation->navigationBar().backButton());
    advance(1);
    window->render();
    EXPECT_EQ(eventCount("GenericFollowEvent"), 1);
    EXPECT_EQ(host->disappeared, 1);
    const auto& event = *std::find_if(trackedEvents.begin(), trackedEvents.end(), [](const auto& e) { return e.name == "GenericFollowEvent"; });
    EXPECT_EQ(event.properties.value("numUsersInList"), 1);
    EXPECT_EQ(event.properties.value("type"), "local");
}

TEST_F(PeopleControllerTest, SearchStartsOnSuggestedUsersAndFiltersWhileTyping)
{
    service.route("featuredUsers", {200, R"({"featured": [{"id": "1", "name": "Johnny"}, {"id": "2", "name": "Bjohn"}, {"id": "3", "name": "John"}]})"});
    show(PeopleController::searchControllerWithUsers({}));
    // The search screen starts in view state 1 with suggested users under their header; a server
    // search later switches it to 0.
    EXPECT_EQ(screen->viewState(), 1);
    EXPECT_EQ(screen->title(), "Search Users");
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 3; }));
    EXPECT_EQ(screen->sections().front()->objId(), PeopleController::SectionSuggestedHeader);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("PeopleSearchSuggested.png")));
    auto* bar = screen->searchBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->showsCancelButton());
    tapInWindow(bar->searchField());
    ASSERT_TRUE(bar->isEditing());
    advance(0.5);
    EXPECT_TRUE(bar->showsCancelButton()) << "a search on offers its way out";
    // Keys go in one at a time and the filter reapplies on each, yet UsedSearchInPeopleList is
    // tracked only once for the whole typing.
    for (const QChar c : QString("Jo Hn")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        window->sendKey(key);
    }
    EXPECT_EQ(names(screen->usersFound()), QStringList({"John", "Johnny", "Bjohn"}));
    EXPECT_EQ(eventCount("UsedSearchInPeopleList"), 1);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("PeopleSearchTyping.png")));
    tapInWindow(bar->cancelButton());
    advance(0.5);
    EXPECT_FALSE(bar->isEditing()) << "Cancel ends the search";
    EXPECT_FALSE(bar->showsCancelButton());
    EXPECT_EQ(screen->usersFound().size(), 3u) << "the filter is cleared";
    EXPECT_EQ(bar->text(), "Jo Hn") << "under the suggested users' header the typed text stays";

    service.route("searchUser", {200, usersJson("friends", 4)});
    screen->searchFor("ann");
    EXPECT_EQ(screen->viewState(), 0);
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 4; }));
}

TEST_F(PeopleControllerTest, ASearchThatFindsNobodyOrFailsNoLongerShowsTheLastSearchsPeople)
{
    show(PeopleController::searchControllerWithUsers({}));
    service.route("searchUser", {200, usersJson("friends", 2)});
    screen->searchFor("ada");
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 2; }));
    window->render();
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);

    // An empty answer leaves one section with no rows at all.
    service.route("searchUser", {200, R"({"friends": []})"});
    screen->searchFor("nobody by this name");
    ASSERT_TRUE(waitForRequests("searchUser", 2));
    EXPECT_TRUE(runUntil([&] { return screen->usersFound().empty(); })) << "the earlier search's people pass for this one's";
    window->render();
    EXPECT_EQ(screen->tableView()->numberOfSections(), 1) << "no row of its own says nobody was found";
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);

    service.route("searchUser", {200, usersJson("friends", 2)});
    screen->searchFor("ada");
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 2; }));
    // A dropped request never gets an answer. It must still clear the earlier people and show Load
    // More, as for a search that found nobody.
    service.route("searchUser", FakeReply::drop());
    screen->searchFor("bea");
    ASSERT_TRUE(runUntil([&] { return service.requests("searchUser").size() >= 4; }));
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().empty(); })) << "the earlier search's people pass for this one's";
    window->render();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(screen->loadMoreButton()) << "a failure reads as a search that found nobody";
}

// The service is down or busy when someone opens a list: the busy overlay goes and nothing is said, but the list
// shows its Load More button, not an empty list that would pass for one with nobody in it; nothing asks again by
// itself, and a tap on it asks again.
TEST_F(PeopleControllerTest, AFailedFirstPageShowsLoadMoreSaysNothingAndAsksNoMoreByItself)
{
    struct Case {
        const char* call;
        const char* list;   // the reply's key of the list
        std::function<std::shared_ptr<PeopleController>()> make;
    };
    const Case cases[] = {
        {"friends", "friends", [] { return PeopleController::controllerWithKind(PeopleKindFriends, makeUser("5", "Owner")); }},
        {"followers", "followers", [] { return PeopleController::controllerWithKind(PeopleKindFollowers, makeUser("5", "Owner")); }},
        {"likers", "likersList", [this] { return PeopleController::likersControllerWithRezuraviziz(serverCine("c1")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Every case runs in one fixture and the service keeps its request log, so each case
        // counts from the requests made before it.
        const int asked = int(service.requests(c.call).size());
        service.route(c.call, {503, "{}"});
        show(c.make());
        ASSERT_TRUE(waitForRequests(c.call, asked + 1));
        ASSERT_TRUE(runUntil([&] { return !screen->peopleDataSource()->isRefreshing(); }));
        advance(HelpLabel::showDelay + 0.1);
        window->render();
        EXPECT_FALSE(MivoIsBlockingOverlayShown());
        EXPECT_TRUE(screen->usersFound().empty());
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(helpLabelTexts(*window), "");
        EXPECT_TRUE(alerts->shown.empty());
        auto* more = screen->loadMoreButton();
        ASSERT_TRUE(more) << "the failed list reads as one with nobody in it";
        // A simulated minute passes, time enough for any retry timer, and the request count must
        // not grow.
        ASSERT_TRUE(settleFor(60));
        window->render();
        ASSERT_TRUE(settle());
        EXPECT_EQ(int(service.requests(c.call).size()), asked + 1) << "the failed list was asked again by itself";
        service.route(c.call, {200, usersJson(c.list, 3)});
        // The tap asks again; three users is less than a full slice, so the button goes.
        tapInWindow(*more);
        ASSERT_TRUE(waitForRequests(c.call, asked + 2));
        ASSERT_TRUE(runUntil([&] { return screen->tableView()->numberOfRowsInSection(0) == 3; }));
        EXPECT_FALSE(screen->loadMoreButton()) << "Load More stays under a list that came whole";
    }

}

TEST_F(PeopleControllerTest, RowsOfPeopleWithoutAPictureShowTheDefaultOne)
{
    loadFriends(R"({"friends": []})");
    showFollowers(2);
    if (HasFatalFailure())
        return;
    // The picture is the 42 by 42 image view that shares the follow button's superview.
    const auto picture = [&](int row) -> kit::ImageView* {
        auto follow = screen->followButtonForRow(row);
        auto* content = follow ? follow->superview() : nullptr;
        for (const auto& view : content ? content->subviews() : std::vector<std::shared_ptr<kit::View>>{})
            if (auto image = std::dynamic_pointer_cast<kit::ImageView>(view); image && image->frame().size() == QSizeF(42, 42))
                return image.get();
        return nullptr;
    };
    ASSERT_TRUE(picture(0) && picture(1));
    // Matching the default file's size shows the row loaded the default picture rather than
    // staying blank.
    const QSize defaultSize = QImage(AppUser::defaultProfilePictureUrl().toLocalFile()).size();
    ASSERT_FALSE(defaultSize.isEmpty());
    ASSERT_TRUE(runUntil([&] { return !picture(0)->image().isNull() && !picture(1)->image().isNull(); }))
        << "a row without a picture of its own is left blank";
    EXPECT_EQ(picture(0)->image().image().size(), defaultSize);
}

// A followers list scrolled to its end and then filtered shows the people the filter finds at once, and the filter
// keeps the keys while the list shrinks under it.
TEST_F(PeopleControllerTest, AFollowersListScrolledToItsEndAndFilteredShowsWhomTheFilterFinds)
{
    QStringList followers, anas;
    // Every twentieth of 171 followers is an Ana, the rest are Sams. Only the first 150 load, so
    // Ana 160 is left out and the list reads Ana 140 down to Ana 20.
    for (int i = 1; i <= 171; ++i) {
        followers << (i % 20 == 0 ? QStringLiteral("Ana %1").arg(i) : QStringLiteral("Sam %1").arg(i));
        if (i % 20 == 0 && i <= 150)
            anas.prepend(followers.back());   // the filter puts the latest of the names it begins first
    }
    service.route("followers", {200, namedUsersJson("followers", followers)});
    show(PeopleController::controllerWithKind(PeopleKindFollowers, makeUser("5", "Owner")));
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 150; }));
    wheelToTheEnd();
    // Scrolled to the end, the last row in sight is Sam 150, the last one loaded.
    ASSERT_EQ(namesInSight().value(namesInSight().size() - 1), "Sam 150");

    kit::TextField& field = screen->searchBar()->searchField();
    ASSERT_NO_FATAL_FAILURE(typeInWindow(field, QStringLiteral("an")));
    window->render();
    EXPECT_EQ(window->firstResponder(), &field) << "the shrinking list took the keys from the filter";
    // "ana" leaves the seven Anas, and the rows in sight must be exactly them even though the list
    // was scrolled far down.
    window->insertText(QStringLiteral("a"));
    EXPECT_EQ(names(screen->usersFound()).join(", "), anas.join(", "));
    EXPECT_EQ(namesInSight().join(", "), anas.join(", ")) << "the list does not show whom the filter found";
}

// A list with more pages than the first offers Load More whenever its own rows show unfiltered: typed into the
// filter and cleared again, it still reaches the people past the first page.
TEST_F(PeopleControllerTest, LoadMoreComesBackWithTheUnfilteredRowsAndReachesPageTwo)
{
    // The first page holds 150 of the 171 followers.
    ASSERT_NO_FATAL_FAILURE(showFollowers(171));
    EXPECT_EQ(screen->usersFound().size(), 150u);
    kit::TextField& field = screen->searchBar()->searchField();
    // "12" keeps only the names containing it, and a filtered list has no Load More.
    ASSERT_NO_FATAL_FAILURE(typeInWindow(field, QStringLiteral("12")));
    ASSERT_LT(screen->usersFound().size(), 150u);
    EXPECT_FALSE(screen->loadMoreButton()) << "a filtered list loads no next page";
    // Clearing the filter restores the 150 rows and brings Load More back.
    ASSERT_NO_FATAL_FAILURE(typeInWindow(field, QString()));
    ASSERT_EQ(screen->usersFound().size(), 150u);
    wheelToTheEnd();
    ASSERT_NO_FATAL_FAILURE(tapLoadMore());
    ASSERT_TRUE(runUntil([&] { return screen->usersFound().size() == 171; }));
    wheelToTheEnd();
    // After page two, the list's last row is the 171st user.
    EXPECT_EQ(namesInSight().value(namesInSight().size() - 1), "User 171");
}
