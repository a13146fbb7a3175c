#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "platform/kit/TextField.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/feeds/ExploreController.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/conversations/ActivityCellViews.h"
#include "rezuraviziz/conversations/ActivityController.h"
#include "rezuraviziz/conversations/CineThumbnailView.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/conversations/ConversationScreens.h"
#include "rezuraviziz/people/FindFriendsController.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "rezuraviziz/people/NewFriendsCellView.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/people/UserCellViewRedux.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/WindowInput.h"

#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>

// The warnings a kit table logs while this lives. A table told of sections or rows inserted or deleted that its data
// source's counts do not bear out logs one and loads everything again: a feed that told it so has lost track of
// what the table shows.
class TableWarnings {
public:
    TableWarnings()
    {
        s_messages.clear();
        s_previous = qInstallMessageHandler(record);
    }
    ~TableWarnings() { qInstallMessageHandler(s_previous); }
    TableWarnings(const TableWarnings&) = delete;
    TableWarnings& operator=(const TableWarnings&) = delete;

    QStringList messages() const
    {
        std::lock_guard lock(s_mutex);
        return s_messages;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && context.category && QLatin1String(context.category) == QLatin1String("kelmora.kit.table")) {
            std::lock_guard lock(s_mutex);
            s_messages << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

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
        window->makeKeyWindow();
        navigation = MivoCreateNavigationController(screen);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
        if (!runUntil([&] { return screen->dataSource()->state() == 0; }))
            return false;
        advance(0.5);
        window->layoutIfNeeded();
        return true;
    }

    // A profile feed of user, its header refreshing from nowhere and finding the user not followed.
    std::shared_ptr<RezuravizizTableController> profileScreen(const std::shared_ptr<AppUser>& user)
    {
        service.route("publicCreations", {200, R"({"kelmoraList":[]})"});
        service.route("isFollowing", {200, "false"});
        service.route("userInfo", FakeReply::hold(500));
        return RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, user), user);
    }

    // Two suggested users, numbered from first, as the data model holds them once fetched.
    void loadSuggestedUsers(int first)
    {
        service.route("featuredUsers", {200, usersJson("featured", 2, first)});
        const auto appData = MivoGetAppData();
        appData->recacheFeaturedUsers();
        ASSERT_TRUE(runUntil([&] { return appData->featuredUsers() && appData->featuredUsers()->size() == 2; }));
    }
    // The explore screen in a navigation stack on a key window of its own, laid out.
    std::shared_ptr<ExploreController> showExplore()
    {
        auto explore = ExploreController::exploreController();
        window = kit::Window::make({0, 0, 320, 480});
        navigation = MivoCreateNavigationController(explore);
        window->setRootViewController(navigation);
        window->makeKeyWindow();
        window->layoutIfNeeded();
        return explore;
    }

    // A people search typed into the explore screen's field and sent with Return, the service answering reply; waits
    // for the request to reach the service.
    void searchOnExplore(ExploreController& explore, const QString& term, const QByteArray& reply)
    {
        service.route("searchUser", {200, reply});
        const int asked = int(service.requests("searchUser").size());
        tapOn(*explore.searchField());
        ASSERT_TRUE(explore.searchField()->isFirstResponder());
        pressKeyInWindow(*window, Qt::Key_A, Qt::ControlModifier);
        window->insertText(term);
        pressKeyInWindow(*window, Qt::Key_Return);
        ASSERT_TRUE(waitForRequests("searchUser", asked + 1));
    }

    // The first label under view that shows text and lies within the window, or null.
    static const kit::Label* labelShowing(const kit::View& view, const QString& text)
    {
        if (view.isHidden() || view.alpha() <= 0)
            return nullptr;
        if (auto* label = dynamic_cast<const kit::Label*>(&view); label && label->text() == text && label->window()) {
            const QRectF onWindow = label->convertRectToView(label->bounds(), nullptr);
            if (onWindow.intersects(label->window()->bounds()))
                return label;
        }
        for (const auto& subview : view.subviews())
            if (const auto* found = labelShowing(*subview, text))
                return found;
        return nullptr;
    }
    void tapOn(const kit::View& view) { tapInWindow(view); }

    // A page of the home feed holding one cine of Ada's.
    static QByteArray homePage(const QString& cineId)
    {
        return QStringLiteral(R"({"kelmoraList":[{"id":"%1","user":{"id":"7","name":"Ada"},"path":"public/uploads/%1.mov",)"
                              R"("width":480,"height":360,"displayRotation":0,"created_at":"2026-12-01T10:00:00Z","tline":"t%1"}]})")
            .arg(cineId).toUtf8();
    }
    // The home feed of the signed-in user shown with its first page, one cine, the service answering its question
    // for found friends with findFriends; null when it does not load.
    std::shared_ptr<RezuravizizTableController> showHomeFeed(FakeReply findFriends)
    {
        service.route("homeNoFollow", {200, homePage("1")});
        service.route("findFriends", std::move(findFriends));
        auto home = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
        return showLoaded(home) ? home : nullptr;
    }
    // The home feed's found-friends banner when it is the feed's first row, or null.
    static NewFriendsCellView* banner(RezuravizizTableController& home)
    {
        if (home.sectionIndexForSectionId(RezuravizizTableController::SectionFoundFriends) != 0)
            return nullptr;
        auto cell = home.tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0));
        return cell ? dynamic_cast<NewFriendsCellView*>(MivoNibView(*cell).get()) : nullptr;
    }
    // The feed pulled down and let go, the service answering reply; does not wait for the answer.
    void pullToRefresh(RezuravizizTableController& home, FakeReply reply)
    {
        service.route("homeNoFollow", std::move(reply));
        auto table = home.tableView();
        dragInWindow(*table, table->bounds().center() - QPointF(0, 100), QPointF(0, 200), [this](double s) { advance(s); }, 0.5, 10);
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
};

// A people search on the explore screen after one whose long list was scrolled to its end shows the people it finds
// at once: the shorter list is not left scrolled past its end, blank.
TEST_F(PeopleScreensTest, AnExploreSearchAfterALongListScrolledToItsEndShowsWhomItFinds)
{
    service.route("search", {200, R"({"kelmoraList":[]})"});
    auto explore = showExplore();
    auto list = std::dynamic_pointer_cast<PeopleController>(explore->peopleController()->viewController());
    ASSERT_TRUE(list);
    const auto search = [&](const QString& term, const QStringList& found) {
        ASSERT_NO_FATAL_FAILURE(searchOnExplore(*explore, term, namedUsersJson("friends", found)));
        ASSERT_TRUE(runUntil([&] { return !list->peopleDataSource()->isRefreshing(); }));
        advance(0.5);
        processEvents();
        window->layoutIfNeeded();
        window->render();
    };
    QStringList sams;
    for (int i = 1; i <= 170; ++i)
        sams << QStringLiteral("Sam %1").arg(i);
    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("sam"), sams));
    ASSERT_TRUE(labelShowing(*window, QStringLiteral("Sam 1")));
    const kit::TableView& table = *list->tableView();
    window->scrollWheel(table.convertPointToView(table.bounds().center(), window.get()), {0, 1e6});
    advance(kit::ScrollView::wheelPause + 0.05);
    window->layoutIfNeeded();
    window->render();
    ASSERT_TRUE(labelShowing(*window, QStringLiteral("Sam 150"))) << "the list is not at its end";

    const QStringList anas = {"Ana First", "Ana Second", "Ana Third", "Ana Fourth", "Ana Fifth", "Ana Sixth"};
    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("ana"), anas));
    for (const QString& ana : anas)
        EXPECT_TRUE(labelShowing(*window, ana)) << ana.toStdString() << " found but not shown";
}

// A people search on the explore screen that finds nobody shows an empty list, with no row of its own: the people of
// the search before it would pass for its answer.
TEST_F(PeopleScreensTest, AnExploreSearchForPeopleThatFindsNobodyShowsAnEmptyList)
{
    service.route("search", {200, R"({"kelmoraList":[]})"});
    auto explore = ExploreController::exploreController();
    window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    navigation = MivoCreateNavigationController(explore);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    const QString nobody = QStringLiteral("No users found.");

    struct Case {
        const char* term;
        QByteArray reply;
        bool found;
    };
    const Case cases[] = {
        {"zzzqqq", R"({"friends": []})", false},
        {"user", usersJson("friends", 2), true},
        {"qqqzzz", R"({"friends": []})", false},
    };
    int searches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        service.route("searchUser", {200, c.reply});
        tapOn(*explore->searchField());
        ASSERT_TRUE(explore->searchField()->isFirstResponder());
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        window->sendKey(selectAll);
        window->insertText(QString::fromLatin1(c.term));
        ASSERT_EQ(explore->searchField()->text(), c.term);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        window->sendKey(enter);
        ASSERT_TRUE(waitForRequests("searchUser", ++searches));
        EXPECT_EQ(service.requests("searchUser").back().fields.value("tagName"), c.term);
        auto list = std::dynamic_pointer_cast<PeopleController>(explore->peopleController()->viewController());
        ASSERT_TRUE(list);
        ASSERT_TRUE(runUntil([&] { return !list->peopleDataSource()->isRefreshing(); }));
        advance(0.5);
        processEvents();
        window->layoutIfNeeded();
        window->render();
        EXPECT_FALSE(labelShowing(*window, nobody));
        EXPECT_EQ(labelShowing(*window, QStringLiteral("User 1")) != nullptr, c.found);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), c.found ? 2 : 0);
    }
}

// A people search the service refuses for load (too many requests from the address at once, or a busy service) is
// no search that found nobody: the list shows its Load More button, as after any failed load, and asks nothing more
// by itself; a tap on it asks the same search again, and the people found show.
TEST_F(PeopleScreensTest, APeopleSearchRefusedForLoadShowsLoadMoreAndATapOnItSearchesAgain)
{
    service.route("search", {200, R"({"kelmoraList":[]})"});
    for (const int status : {429, 503}) {
        SCOPED_TRACE(status);
        auto explore = showExplore();
        auto list = std::dynamic_pointer_cast<PeopleController>(explore->peopleController()->viewController());
        ASSERT_TRUE(list);
        service.route("searchUser", {status, R"({"error":"too many requests from this address at once"})"});
        const int before = int(service.requests("searchUser").size());
        tapOn(*explore->searchField());
        ASSERT_TRUE(explore->searchField()->isFirstResponder());
        window->insertText(QStringLiteral("ann"));
        pressKeyInWindow(*window, Qt::Key_Return);
        ASSERT_TRUE(waitForRequests("searchUser", before + 1));
        ASSERT_TRUE(runUntil([&] { return !list->peopleDataSource()->isRefreshing(); }));
        window->layoutIfNeeded();
        window->render();
        // Shown, past any pause before asking again, and with the app idle: the search was asked once.
        ASSERT_TRUE(settleFor(60));
        window->layoutIfNeeded();
        window->render();
        ASSERT_TRUE(settle());
        const int asked = int(service.requests("searchUser").size());
        EXPECT_EQ(asked, before + 1) << "the refused search was asked again by itself";
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
        auto* more = list->loadMoreButton();
        ASSERT_TRUE(more) << "the refused search shows as a search that found nobody";
        ASSERT_TRUE(more->window() && !more->isHidden() && more->alpha() > 0);

        service.route("searchUser", {200, usersJson("friends", 170)});
        tapOn(*more);
        ASSERT_TRUE(waitForRequests("searchUser", asked + 1));
        EXPECT_EQ(service.requests("searchUser").last().fields.value("tagName"), "ann");
        ASSERT_TRUE(runUntil([&] { return list->tableView()->numberOfRowsInSection(0) == 150; }));
        settle();
        EXPECT_EQ(int(service.requests("searchUser").size()), asked + 1);
        window->setRootViewController(nullptr);
        navigation.reset();
    }
}

// A people search left while its answer is still on the way: the answer, whenever it comes, neither ends the wait
// of whatever else shows the busy overlay by then nor puts its users into the list, whether the explore screen is
// back or another search has started. The overlay covers the whole window meanwhile, Cancel included, so a tap
// leaves nothing; the search is left by Cancel's own action, as code that takes the screen away would.
TEST_F(PeopleScreensTest, TheAnswerToAPeopleSearchLeftWithCancelChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(loadSuggestedUsers(50));
    service.route("search", {200, R"({"kelmoraList":[]})"});
    struct Case {
        const char* name;
        bool searchAgain;   // the search field tapped again before the answer comes
        int status;
    };
    const Case cases[] = {
        {"back on the explore list", false, 200},
        {"back on the explore list, the search failing", false, 500},
        {"searching again", true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route("searchUser", FakeReply::hold(c.status, c.status == 200 ? usersJson("friends", 2) : QByteArray("{}")));
        auto explore = showExplore();
        const int searchesBefore = int(service.requests("searchUser").size());

        tapOn(*explore->searchField());
        ASSERT_TRUE(explore->searchField()->isFirstResponder());
        window->insertText(QStringLiteral("ann"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        window->sendKey(enter);
        ASSERT_TRUE(waitForRequests("searchUser", searchesBefore + 1));
        ASSERT_TRUE(MivoIsBlockingOverlayShown());
        window->layoutIfNeeded();
        const kit::View& cancel = *explore->cancelButton();
        const QPointF onCancel = cancel.convertPointToView(cancel.bounds().center(), nullptr);
        EXPECT_FALSE(fingerLandsOn(*window, onCancel, cancel)) << "nothing covers Cancel";
        window->tap(onCancel);
        ASSERT_EQ(explore->mode(), 1) << "the overlay over the whole window takes the tap";
        // No finger gets past the overlay: the search is left as code leaves it.
        explore->cancelButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
        ASSERT_EQ(explore->mode(), 0);
        MivoHideBusyOverlay();   // the code that took the search away ends its wait
        if (c.searchAgain) {
            advance(0.5);
            window->layoutIfNeeded();
            tapOn(*explore->searchField());
            ASSERT_EQ(explore->mode(), 1);
        }

        ASSERT_TRUE(runUntil([&] { return service.pending() == service.pending("searchUser"); }));
        processEvents();
        MivoShowBusyOverlay();   // another screen waits now
        service.release("searchUser");
        auto list = std::dynamic_pointer_cast<PeopleController>(explore->peopleController()->viewController());
        ASSERT_TRUE(list);
        ASSERT_TRUE(runUntil([&] { return !list->peopleDataSource()->isRefreshing(); }));
        for (int i = 0; i < 5; ++i) {
            advance(0.2);
            processEvents();
        }
        EXPECT_TRUE(MivoIsBlockingOverlayShown()) << "the left search's answer ended another wait";
        MivoHideBusyOverlay();

        if (!c.searchAgain) {
            window->layoutIfNeeded();
            tapOn(*explore->searchField());
            ASSERT_EQ(explore->mode(), 1);
        }
        advance(0.5);
        window->layoutIfNeeded();
        window->render();
        EXPECT_FALSE(labelShowing(*window, QStringLiteral("User 1"))) << "the left search's users fill the list";
        EXPECT_TRUE(labelShowing(*window, QStringLiteral("User 50"))) << "the suggested users are not shown";
        navigation.reset();
        window.reset();
    }
}

// A people search that finds more than a slice offers Load More. Back on the suggested users the row is gone, so
// nothing there loads the left search's next page under the "Suggested Users" header; the next search that finds
// as many brings it back, for its own users.
TEST_F(PeopleScreensTest, BackOnTheSuggestedUsersNoLoadMoreRowLoadsTheLeftSearchsNextPage)
{
    ASSERT_NO_FATAL_FAILURE(loadSuggestedUsers(500));
    service.route("search", {200, R"({"kelmoraList":[]})"});
    auto explore = showExplore();
    auto list = std::dynamic_pointer_cast<PeopleController>(explore->peopleController()->viewController());
    ASSERT_TRUE(list);
    // A search for term answered with 200 people whose ids start at first, its first slice shown.
    const auto searchFor = [&](const QString& term, int first) {
        ASSERT_NO_FATAL_FAILURE(searchOnExplore(*explore, term, usersJson("friends", 200, first)));
        const QString firstName = QStringLiteral("User %1").arg(first);
        ASSERT_TRUE(runUntil([&] {
            return list->usersFound().size() == 150 && list->usersFound().front()->name() == firstName;
        }));
        advance(0.5);
        window->layoutIfNeeded();
    };
    // The list scrolled to its end; the point below its last user where a Load More row's button lies, in the window.
    const auto whereLoadMoreLies = [&] {
        kit::TableView& table = *list->tableView();
        table.scrollRectToVisible(QRectF(0, table.contentSize().height() - 1, 1, 1), false);
        window->layoutIfNeeded();
        const int users = list->viewState() == 1 ? 1 : 0;
        const QRectF row = table.rectForRowAtIndexPath({users, table.numberOfRowsInSection(users) - 1});
        return table.convertPointToView(QPointF(160, row.bottom() + 22), window.get());
    };

    ASSERT_NO_FATAL_FAILURE(searchFor(QStringLiteral("ann"), 1));
    whereLoadMoreLies();
    ASSERT_TRUE(list->loadMoreButton()) << "a full slice brings no Load More row";

    tapOn(*explore->cancelButton());
    ASSERT_EQ(explore->mode(), 0);
    advance(0.5);
    window->layoutIfNeeded();
    tapOn(*explore->searchField());
    ASSERT_EQ(explore->mode(), 1);
    ASSERT_EQ(list->viewState(), 1) << "the suggested users are not back";
    advance(0.5);
    window->layoutIfNeeded();
    EXPECT_FALSE(list->loadMoreButton()) << "the left search's Load More row stays under the suggested users";
    tapWindowPoint(whereLoadMoreLies(), *list->tableView());
    advance(0.5);
    window->layoutIfNeeded();
    window->render();
    EXPECT_EQ(list->usersFound().size(), 2u) << "the left search's next page came under the suggested users";
    EXPECT_TRUE(labelShowing(*window, QStringLiteral("User 500")));
    EXPECT_FALSE(labelShowing(*window, QStringLiteral("User 151")));

    ASSERT_NO_FATAL_FAILURE(searchFor(QStringLiteral("bo"), 1001));
    const QPointF loadMore = whereLoadMoreLies();
    ASSERT_TRUE(list->loadMoreButton()) << "the next full slice brings no Load More row";
    const int asked = int(service.requests("searchUser").size());
    tapWindowPoint(loadMore, *list->loadMoreButton());
    ASSERT_TRUE(runUntil([&] { return list->usersFound().size() == 200; })) << "Load More took no tap";
    EXPECT_EQ(list->usersFound().back()->name(), "User 1200") << "Load More brought another search's people";
    EXPECT_EQ(service.requests("searchUser").size(), asked) << "the next slice is asked of the service again";
}

namespace {

// Hears how a user's refreshes from the service end.
struct UserRefreshes final : AppUserDelegate {
    int updated = 0;
    int failed = 0;
    void didUpdateFromServerForAppUser(AppUser&) override { ++updated; }
    void failedToUpdateFromServerForAppUser(AppUser&) override { ++failed; }
};

}

// The service is away when someone opens a profile: the check whether the signed-in user follows that person
// fails and hides the follow button. Once the service is back and the profile's Retry brings its cines, the check
// is asked again and the button shows, ready to tap.
TEST_F(PeopleScreensTest, AProfileOpenedWhileTheServiceIsAwayShowsItsFollowButtonOnceItIsBack)
{
    service.route("publicCreations", FakeReply::drop());
    service.route("isFollowing", FakeReply::drop());
    service.route("userInfo", FakeReply::drop());
    auto ada = makeUser("7", "Ada Lovelace");
    auto refreshes = std::make_shared<UserRefreshes>();
    ada->addDelegate(refreshes);
    auto screen = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    FollowButton* follow = header->followButton();
    ASSERT_TRUE(runUntil([&] { return follow->followState() == FollowStateUnknown; }));
    ASSERT_TRUE(runUntil([&] { return screen->currentErrorView() != nullptr; }));
    // Every dropped call has failed before the service comes back: the network layer fails the requests still
    // waiting for a connection to the service when one of its connections breaks off.
    ASSERT_TRUE(runUntil([&] { return refreshes->failed == 1; }));
    window->layoutIfNeeded();
    EXPECT_EQ(follow->button()->alpha(), 0.0);

    service.route("publicCreations", {200, R"({"kelmoraList":[]})"});
    service.route("isFollowing", {200, "false"});
    service.route("userInfo", FakeReply::hold(500));
    const int checks = int(service.requests("isFollowing").size());
    tapOn(screen->currentErrorView()->retryButton());
    ASSERT_TRUE(runUntil([&] { return screen->dataSource()->state() == 0 && !screen->hadError(); })) << "Retry did not reach the feed";
    ASSERT_TRUE(runUntil([&] { return follow->followState() == FollowStateNotFollowing; })) << "the follow check was not asked again";
    EXPECT_EQ(int(service.requests("isFollowing").size()), checks + 1);
    advance(0.5);
    window->layoutIfNeeded();
    EXPECT_EQ(follow->button()->alpha(), 1.0) << "no follow button once the service is back";

    service.route("follow", {200, "{}"});
    tapOn(*follow->button());
    ASSERT_TRUE(waitForRequests("follow", 1));
    ASSERT_TRUE(runUntil([&] { return follow->followState() == FollowStateFollowing; }));
}

// The service is away when someone opens a profile, or only its profile call fails: the header keeps the counts
// it had (none). Once the service answers again, the next page of the feed (Retry, or a pull to refresh) asks for
// the profile again and the counts show; a page that comes while that request is on its way has the header ask
// nothing more (the own profile's pull asks for the profile each time).
TEST_F(PeopleScreensTest, AProfileWhoseRefreshFailedShowsItsCountsOnceTheServiceIsBack)
{
    struct Case {
        const char* name;
        bool feedFails;   // the whole service is away (Retry), or only the profile call fails (pull to refresh)
        bool own;         // the own profile, whose pull asks for the profile as well as the header does
    };
    const Case cases[] = {{"Retry", true, false}, {"pull to refresh", false, false}, {"own profile's pull", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        const char* const feedCall = c.own ? "creations" : "publicCreations";
        service.route(feedCall, c.feedFails ? FakeReply::drop() : FakeReply {200, R"({"kelmoraList":[]})"});
        service.route("isFollowing", {200, "false"});
        // The profile's failure comes after the first page, so that page cannot ask again.
        service.route("userInfo", FakeReply::hold(500));
        auto ada = c.own ? me : makeUser("7", "Ada Lovelace");
        auto refreshes = std::make_shared<UserRefreshes>();
        ada->addDelegate(refreshes);
        auto screen = c.own ? RezuravizizTableController::controllerForOwnProfile(ada)
                            : RezuravizizTableController::controllerWithDataSource(
                                  RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
        auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
        ASSERT_TRUE(header);
        ASSERT_TRUE(showLoaded(screen));
        ASSERT_TRUE(runUntil([&] { return service.pending("userInfo") == 1; }));
        service.release("userInfo");
        ASSERT_TRUE(runUntil([&] { return refreshes->failed == 1; }));
        if (c.feedFails) {
            ASSERT_TRUE(runUntil([&] { return screen->currentErrorView() != nullptr; }));
        }
        ASSERT_EQ(header->followersCountLabel()->text(), "0");

        // The profile is on its way when the page comes: that page asks no second one.
        service.route(feedCall, {200, R"({"kelmoraList":[]})"});
        service.route("userInfo", FakeReply::hold(200, QStringLiteral(R"({"id":"%1","name":"Ada Lovelace","followers_count":42,"public_creations_count":3,"all_creations_count":3})").arg(ada->objectId()).toUtf8()));
        const int asked = int(service.requests("userInfo").size());
        int pages = int(service.requests(feedCall).size());
        const auto pageCame = [&] {
            const bool came = runUntil([&] { return screen->dataSource()->state() == 0 && !screen->hadError()
                                                    && int(service.requests(feedCall).size()) > pages; });
            pages = int(service.requests(feedCall).size());
            processEvents();
            return came;
        };
        const auto pull = [&] {
            auto table = screen->tableView();
            dragInWindow(*table, table->bounds().center() - QPointF(0, 100), QPointF(0, 200), [this](double s) { advance(s); }, 0.5, 10);
            return pageCame();
        };
        if (c.feedFails) {
            tapOn(screen->currentErrorView()->retryButton());
            ASSERT_TRUE(pageCame()) << "Retry did not reach the feed";
        } else {
            ASSERT_TRUE(pull()) << "the pull did not reach the feed";
        }
        // The header asks again once; the own profile's pull asks as well.
        const int pullAsks = c.own ? 1 : 0;
        const auto profileAsks = [&](int count) {
            const bool reached = runUntil([&] { return int(service.requests("userInfo").size()) >= asked + count; });
            processEvents();
            return reached && int(service.requests("userInfo").size()) == asked + count;
        };
        ASSERT_TRUE(profileAsks(1 + pullAsks)) << "the profile was not asked again, or more than once";
        ASSERT_TRUE(pull());
        ASSERT_TRUE(profileAsks(1 + 2 * pullAsks)) << "the header asked again while its request was on its way";

        service.release("userInfo");
        ASSERT_TRUE(runUntil([&] { return refreshes->updated == 1 + 2 * pullAsks; }));
        advance(0.5);
        window->layoutIfNeeded();
        EXPECT_EQ(header->followersCountLabel()->text(), "42") << "the counts stayed as the failed refresh left them";
        EXPECT_EQ(header->cinesCountLabel()->text(), "3");

        // Answered, the header does not ask again with every page (the own profile's pull still asks).
        ASSERT_TRUE(pull());
        EXPECT_TRUE(profileAsks(1 + 3 * pullAsks));
        navigation.reset();
        window.reset();
    }
}

// A follow made from the own Friends list counts on the own profile at once: the profile asks the service for its
// counts again after the follow, as it does after an unfollow, rather than saying "0 friends" until a pull.
TEST_F(PeopleScreensTest, AFollowFromTheOwnFriendsListCountsOnTheOwnProfile)
{
    loadFriends(R"({"friends": []})");
    service.route("creations", {200, R"({"kelmoraList":[]})"});
    service.route("userInfo", {200, R"({"id":"99","name":"Me","friends_count":0})"});
    service.route("friends", {200, usersJson("friends", 1, 7)});
    auto screen = RezuravizizTableController::controllerForOwnProfile(me);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    ASSERT_TRUE(runUntil([&] { return service.pending("userInfo") == 0 && !service.requests("userInfo").isEmpty(); }));
    processEvents();
    window->layoutIfNeeded();
    ASSERT_EQ(header->friendsCountLabel()->text(), "0");

    tapOn(*header->friendsButton());
    advance(1);
    auto* list = dynamic_cast<PeopleController*>(navigation->topViewController());
    ASSERT_TRUE(list) << "the friends button opens no list";
    ASSERT_TRUE(runUntil([&] { return list->usersFound().size() == 1u; }));
    window->layoutIfNeeded();
    window->render();
    auto follow = list->followButtonForRow(0);
    ASSERT_TRUE(follow && follow->followState() == FollowStateNotFollowing);

    service.route("follow", {200, "{}"});
    service.route("userInfo", {200, R"({"id":"99","name":"Me","friends_count":1})"});
    const int asked = int(service.requests("userInfo").size());
    tapOn(*follow->button());
    ASSERT_TRUE(waitForRequests("follow", 1));
    ASSERT_TRUE(runUntil([&] { return follow->followState() == FollowStateFollowing; }));
    ASSERT_TRUE(runUntil([&] { return int(service.requests("userInfo").size()) > asked; })) << "the own profile was not asked again";
    ASSERT_TRUE(runUntil([&] { return me->friendsCount() == 1; }));

    tapOn(*navigation->navigationBar().backButton());
    advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(header->friendsCountLabel()->text(), "1") << "the own profile still counts no friends";
    EXPECT_EQ(header->friendsLabel()->text(), "friend");
}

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
    window->makeKeyWindow();
    auto activity = kit::ViewController::make();
    auto navigation = MivoCreateNavigationController(activity);
    window->setRootViewController(navigation);
    bool linkFinished = false;
    MivoGetConversationLinkHooks().findFriends(*activity, [&] { linkFinished = true; });
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto step = std::dynamic_pointer_cast<FindFriendsWorkflowController>(navigation->viewControllers().back());
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->autoFollow());
    advance(1.0);
    tapInWindow(*navigation->navigationBar().backButton());
    advance(1.0);
    ASSERT_EQ(navigation->viewControllers().size(), 1u) << "Back did not go back";
    step.reset();
    EXPECT_FALSE(linkFinished) << "going back is not finishing the flow";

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
        tapBarItemInWindow(current->navigationItem().rightBarButtonItem());
        ASSERT_FALSE(alerts->shown.empty());
        tapAlertButton(*alerts->shown.back(), 1);
    }
    advance(1.0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "back on the opener";
    EXPECT_EQ(eventCount("OnboardFoundFriendsEvent"), 3);
}

TEST_F(PeopleScreensTest, AProfileFeedShowsTheFullHeaderWhoseTapsReachTheScreen)
{
    auto ada = makeUser("7", "Ada Lovelace");
    ada->setFollowersCount(12);
    ada->setFriendsCount(3);
    auto screen = profileScreen(ada);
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

    // A tap, and the wait for what it loads while the busy overlay keeps fingers off the screen.
    const auto tapOn = [&](kit::View* view) {
        tapInWindow(*view);
        advance(1.0);
        ASSERT_TRUE(runUntil([] { return !MivoIsBlockingOverlayShown(); }));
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
        tapOn(navigation->navigationBar().backButton().get());
    }
    EXPECT_EQ(eventCount("TappedFollowers"), 1);
    EXPECT_EQ(eventCount("TappedFriends"), 1);

    // The message button opens the conversation with this user.
    service.route("getDialog", FakeReply::hold(500));
    ASSERT_TRUE(header->writeMessageButton());
    tapOn(header->writeMessageButton());
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CommentsController>(navigation->viewControllers().back()));
    tapOn(navigation->navigationBar().backButton().get());

    // The header's Creations / All and list / grid switches change the screen.
    tapOn(header->seeAllCinesButton());
    EXPECT_EQ(screen->dataSource()->type(), RezuravizizFeedTypePersonal);
    tapOn(header->viewStyleButton());
    EXPECT_EQ(screen->style(), 1);
    EXPECT_EQ(header->viewState(), 1);
}

// The Creations / All switch answers every tap, back and forth. Each side acts on touch-down and is disabled at
// once as the selected one; it used to keep that touch, stay grey and let the first tap after switching back do
// nothing.
TEST_F(PeopleScreensTest, TheHeadersCreationsAndAllSwitchAnswersEveryTapBackAndForth)
{
    service.route("personal", {200, R"({"kelmoraList":[]})"});
    auto ada = makeUser("7", "Ada Lovelace");
    auto screen = profileScreen(ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    const int expected[] = {RezuravizizFeedTypePersonal, RezuravizizFeedTypePublicCreations, RezuravizizFeedTypePersonal,
                            RezuravizizFeedTypePublicCreations};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const bool all = expected[i] == RezuravizizFeedTypePersonal;
        kit::Button* side = all ? header->seeAllCinesButton() : header->seeCreationsButton();
        ASSERT_TRUE(side);
        window->layoutIfNeeded();
        tapInWindow(*side);
        advance(1.0);
        ASSERT_TRUE(runUntil([&] { return screen->dataSource()->state() == 0; }));
        EXPECT_EQ(screen->dataSource()->type(), expected[i]);
        EXPECT_EQ(header->showMode(), all ? 1 : 0);
        EXPECT_FALSE(header->seeAllCinesButton()->isHighlighted());
        EXPECT_FALSE(header->seeCreationsButton()->isHighlighted());
    }
}

TEST_F(PeopleScreensTest, TheHeadersCineCountNameAndLargePictureAnswerTaps)
{
    service.route("tagged", FakeReply::hold(500));
    auto ada = makeUser("7", "Ada Lovelace");
    auto screen = profileScreen(ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    const auto tapAt = [&](kit::View* view, QPointF local) {
        tapInside(*view, local);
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
    advance(1.0);   // the list comes to rest at the cines, and the user drags it back to the top
    dragScrollTo(*screen->tableView(), QPointF(0, 0), [this](double s) { advance(s); });
    advance(1.0);   // and it comes to rest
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
    tapOn(navigation->navigationBar().backButton().get());

    // The picture grows on a tap, and a tap beside it in the header shrinks it again.
    EXPECT_FALSE(header->userImageViewExpanded());
    kit::View* pictureView = header->userImageView();
    ASSERT_TRUE(pictureView);
    tapOn(pictureView);
    EXPECT_TRUE(header->userImageViewExpanded());
    tapAt(header, QPointF(header->bounds().width() - 4, header->bounds().height() - 4));
    EXPECT_FALSE(header->userImageViewExpanded()) << "the large picture takes the tap beside it";
}

// An own cine whose movie reached the service but not yet its details is deleted from the own profile while the
// service is away: the header's count drops by that cine at once, however many cines the service counted, and
// stays so when the queued delete goes out.
TEST_F(PeopleScreensTest, DeletingAnOwnCineWhileTheServiceIsAwayTakesItOffTheCineCountAtOnce)
{
    const struct {
        int counted;   // the service's count of the user's cines
        const char* before;
        const char* after;
        const char* word;
    } cases[] = {{0, "1", "0", "cines"}, {2, "3", "2", "cines"}, {1, "2", "1", "cine"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        me->setAllCreationsCount(c.counted);
        me->setPublicCreationsCount(c.counted);
        service.route("creations", {503, "{}"});
        service.route("update", FakeReply::drop());
        service.route("delete", FakeReply::drop());
        service.route("isFollowing", {200, "false"});
        service.route("userInfo", FakeReply::hold(500));
        auto own = std::make_shared<Rezuraviziz>();
        own->setObjectId(QStringLiteral("s%1").arg(c.counted));
        own->setCreator(me);
        own->setName(QStringLiteral("Made before the service went away"));
        own->setSyncState(RezuravizizSyncState::Uploaded);
        appData->addRezuraviziz(own);

        auto screen = RezuravizizTableController::controllerForOwnProfile(me);
        ASSERT_TRUE(showLoaded(screen));
        advance(1.5);
        window->layoutIfNeeded();
        auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->cinesCountLabel()->text(), QString::fromLatin1(c.before));

        // The card's share button, "Delete", then "Yes".
        const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
        ASSERT_EQ(screen->tableView()->numberOfRowsInSection(section), 1);
        screen->tableView()->scrollToRowAtIndexPath(kit::IndexPath::forRow(0, section), kit::TableView::ScrollPosition::Bottom, false);
        advance(0.5);
        window->layoutIfNeeded();
        auto row = screen->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, section));
        ASSERT_TRUE(row);
        CineCell* card = nullptr;
        for (const auto& sub : row->contentView().subviews())
            if (auto view = dynamic_cast<CineCell*>(sub.get()))
                card = view;
        ASSERT_TRUE(card);
        kit::Button* share = card->shareButton();
        tapInWindow(*share);
        const auto answer = [&](const QString& title) {
            auto shown = alerts->last();
            ASSERT_TRUE(shown) << title.toStdString();
            for (int i = 0; i < shown->numberOfButtons(); ++i)
                if (shown->buttonTitleAtIndex(i) == title)
                    return tapAlertButton(*shown, i);
            FAIL() << "no " << title.toStdString();
        };
        ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("Delete")));
        ASSERT_NO_FATAL_FAILURE(answer(MivoGetLocalizedText(74)));
        window->layoutIfNeeded();
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(section), 0);
        EXPECT_EQ(header->cinesCountLabel()->text(), QString::fromLatin1(c.after)) << "the deleted cine is still counted";
        EXPECT_EQ(header->cinesLabel()->text(), QString::fromLatin1(c.word));
        ASSERT_EQ(appData->cinemagraphsToDelete().size(), 1u);

        // The service is back: the delete goes out at the next sync, and the count stays.
        service.route("delete", {200, "{}"});
        appData->syncWithServer();
        ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }));
        processEvents();
        window->layoutIfNeeded();
        EXPECT_EQ(header->cinesCountLabel()->text(), QString::fromLatin1(c.after));

        navigation.reset();
        window.reset();
    }
}

// The header's follow button follows and unfollows; the header redraws with the followers count the service last
// gave, and a refused tap leaves the button as it was.
TEST_F(PeopleScreensTest, TheProfilesFollowButtonFollowsAndUnfollowsAndKeepsTheServicesCount)
{
    auto ada = makeUser("7", "Ada Lovelace");
    auto screen = profileScreen(ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    FollowButton* follow = header->followButton();
    ASSERT_TRUE(runUntil([&] { return follow->followState() == FollowStateNotFollowing; }));
    EXPECT_EQ(header->followersCountLabel()->text(), "0");

    const struct {
        const char* step;
        const char* call;
        int status;
        int state;
        const char *count, *word;
    } steps[] = {
        {"follow", "follow", 200, FollowStateFollowing, "0", "followers"},
        {"unfollow", "unfollow", 200, FollowStateNotFollowing, "0", "followers"},
        {"refused follow", "follow", 500, FollowStateNotFollowing, "0", "followers"},
        {"follow again", "follow", 200, FollowStateFollowing, "0", "followers"},
        {"refused unfollow", "unfollow", 500, FollowStateFollowing, "0", "followers"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        service.route(step.call, {step.status, step.status == 200 ? "{}" : ""});
        const int sent = int(service.requests(step.call).size());
        ASSERT_EQ(follow->button()->alpha(), 1.0);
        tapInWindow(*follow->button());
        ASSERT_TRUE(waitForRequests(step.call, sent + 1));
        ASSERT_TRUE(runUntil([&] { return follow->updateFollowState() != FollowUpdateRunning; }));
        advance(0.5);
        window->layoutIfNeeded();
        EXPECT_EQ(follow->followState(), step.state);
        EXPECT_EQ(follow->button()->alpha(), 1.0) << "the button shows again";
        EXPECT_EQ(header->followersCountLabel()->text().toStdString(), step.count);
        EXPECT_EQ(header->followersLabel()->text().toStdString(), step.word);
        EXPECT_EQ(ada->followersCount(), QString(step.count).toInt());
    }
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the taps open nothing";
}

// The friends and followers lists a profile pushes show Done, which the profile does not take: the back button
// leads back to it.
TEST_F(PeopleScreensTest, TheListsAProfilePushesGoBackByTheBackButtonNotByDone)
{
    service.route("friends", {200, usersJson("friends", 2)});
    service.route("followers", {200, usersJson("followers", 3)});
    auto ada = makeUser("7", "Ada Lovelace");
    auto screen = profileScreen(ada);
    auto header = dynamic_cast<UserCellViewRedux*>(screen->userCellView());
    ASSERT_TRUE(header);
    ASSERT_TRUE(showLoaded(screen));
    const auto tapOn = [&](kit::View* view) {
        ASSERT_TRUE(view);
        tapInWindow(*view);
        advance(1.0);
        window->layoutIfNeeded();
    };
    const struct {
        kit::Button* (UserCellViewRedux::*button)() const;
        int kind;
    } cases[] = {{&UserCellViewRedux::followersButton, PeopleKindFollowers}, {&UserCellViewRedux::friendsButton, PeopleKindFriends}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        tapOn((header->*c.button)());
        ASSERT_EQ(navigation->viewControllers().size(), 2u);
        auto list = std::dynamic_pointer_cast<PeopleController>(navigation->viewControllers().back());
        ASSERT_TRUE(list);
        ASSERT_TRUE(runUntil([&] { return !list->usersFound().empty(); }));
        ASSERT_EQ(list->rightButtonTitle(), "Done");
        const auto& item = list->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        tapOn(MivoBarButtonItemButton(*item));
        ASSERT_EQ(navigation->viewControllers().size(), 2u) << "Done, which no host takes, left the list";
        tapOn(navigation->navigationBar().backButton().get());
        ASSERT_EQ(navigation->viewControllers().size(), 1u) << "the back button does not lead back to the profile";
        EXPECT_TRUE(navigation->viewControllers().back() == screen);
        EXPECT_EQ(eventCount("GenericFollowEvent"), c.kind == PeopleKindFollowers ? 1 : 2) << "the list left its stack";
    }
    // The profile opens its lists again after going back.
    tapOn(header->followersButton());
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// A profile opened from the creator's name on a card sends, with a follow from its header, where its user was
// found.
TEST_F(PeopleScreensTest, AFollowFromAProfileOpenedFromACardNamesWhereItsUserWasFound)
{
    service.route("latest", {200, R"({"kelmoraList":[{"id":"1","user":{"id":"7","name":"Ada Lovelace"},)"
                                  R"("path":"public/uploads/1.mov","width":480,"height":360,"displayRotation":0,)"
                                  R"("created_at":"2026-12-01T10:00:00Z","tline":"t1"}]})"});
    auto feed = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest), std::shared_ptr<AppUser>());
    service.route("publicCreations", {200, R"({"kelmoraList":[]})"});
    service.route("isFollowing", {200, "false"});
    service.route("userInfo", FakeReply::hold(500));
    ASSERT_TRUE(showLoaded(feed));
    const int section = feed->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    auto row = feed->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, section));
    ASSERT_TRUE(row);
    CineCell* card = nullptr;
    for (const auto& sub : row->contentView().subviews())
        if (auto* found = dynamic_cast<CineCell*>(sub.get()))
            card = found;
    ASSERT_TRUE(card);
    tapOn(*card->creatorNameLabel());
    advance(1.0);
    window->layoutIfNeeded();
    auto profile = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(profile && profile != feed) << "no profile was opened";
    auto header = dynamic_cast<UserCellViewRedux*>(profile->userCellView());
    ASSERT_TRUE(header);
    FollowButton* follow = header->followButton();
    ASSERT_TRUE(runUntil([&] { return follow->followState() == FollowStateNotFollowing; }));
    advance(0.5);
    window->layoutIfNeeded();

    service.route("follow", {200, "{}"});
    tapOn(*follow->button());
    ASSERT_TRUE(waitForRequests("follow", 1));
    const auto event = std::find_if(trackedEvents.begin(), trackedEvents.end(), [](const Event& e) { return e.name == "Follow"; });
    ASSERT_NE(event, trackedEvents.end());
    EXPECT_EQ(event->properties.value("followSource").toString(), "feedcreator");
    EXPECT_EQ(event->properties.value("isFeedFollow"), QVariant(false)) << "the button's own properties stay";
}

// A person or cines tapped on the activity, in a comment or on a people list open pushed over that screen, as each
// shows them: no Done button of their own, the back button leads back.
class PeopleFromConversationsTest : public PeopleScreensTest {
protected:
    void SetUp() override
    {
        PeopleScreensTest::SetUp();
        RootScreens screens;
        MivoConnectConversationScreens(screens);
        service.route("publicCreations", {200, R"({"kelmoraList":[]})"});
        service.route("personal", {200, R"({"kelmoraList":[]})"});
        service.route("isFollowing", {200, "false"});
        service.route("userInfo", FakeReply::hold(500));
    }
    void TearDown() override
    {
        commentsScreen.reset();
        PeopleScreensTest::TearDown();
    }

    void show(const std::shared_ptr<kit::ViewController>& screen)
    {
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        navigation = MivoCreateNavigationController(screen);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
    }

    // The feed screen the last tap pushed, once its push has ended; null when nothing was pushed.
    std::shared_ptr<RezuravizizTableController> pushedFeed(const kit::ViewController& opener)
    {
        advance(1.0);
        window->layoutIfNeeded();
        auto top = navigation->viewControllers().back();
        return top.get() == &opener ? nullptr : std::dynamic_pointer_cast<RezuravizizTableController>(top);
    }

    void goBack()
    {
        ASSERT_TRUE(navigation->navigationBar().backButton());
        tapOn(*navigation->navigationBar().backButton());
        advance(1.0);
        window->layoutIfNeeded();
    }

    // Ada's cine "c1" with four comments of hers (enough to show at once), each filled by fill with its number, on
    // its comments screen (commentsScreen); the screen's first row.
    std::shared_ptr<CommentReduxCellView> showCommentsOnAdasCine(const std::function<void(Comment&, int)>& fill)
    {
        auto ada = makeUser("7", "Ada");
        auto cine = serverCine("c1", ada);
        std::vector<std::shared_ptr<Comment>> comments;
        for (int i = 1; i <= 4; ++i) {
            auto comment = Comment::commentWithCommenter(ada);
            comment->setObjectId(QString::number(i));
            fill(*comment, i);
            comments.push_back(comment);
        }
        cine->setComments(comments);
        commentsScreen = CommentsController::controllerForRezuraviziz(cine, false);
        show(commentsScreen);
        advance(1.0);
        window->layoutIfNeeded();
        return std::dynamic_pointer_cast<CommentReduxCellView>(
            commentsScreen->tableView()->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    }

    struct Expected {
        int feedType;
        int style;
        QString userId;   // empty: a feed without a profile header
    };
    void expectFeed(const std::shared_ptr<RezuravizizTableController>& feed, const Expected& expected)
    {
        ASSERT_TRUE(feed) << "the tap opened nothing";
        EXPECT_EQ(feed->dataSource()->type(), expected.feedType);
        EXPECT_EQ(feed->style(), expected.style);
        EXPECT_EQ(feed->user() ? feed->user()->objectId() : QString(), expected.userId);
        EXPECT_FALSE(feed->showDoneButton()) << "a pushed feed has no Done button of its own";
    }

    std::shared_ptr<CommentsController> commentsScreen;
};

TEST_F(PeopleFromConversationsTest, TheActivityOpensPeopleAsAGridASendersOwnFeedAndEveryCineOfAnEntry)
{
    const QString cine = R"({"id": "%1", "user": {"id": "99", "name": "Me"}, "created_at": "2013-05-01T17:03:12+0000",
                             "path": "p.mov", "width": 480, "height": 360})";
    service.route("activity_personal", {200, QStringLiteral(R"({"acts": [
        {"id": 31, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "xml": "<comment><user id='42'>Ada</user> started following you</comment>"},
        {"id": 30, "kinda": 3, "actor": {"id": "44", "name": "Cy"}, "xml": "<comment><user id='44'>Cy</user> liked 2 cines</comment>",
         "acts": [{"kelmora": %1, "user": {"id": "99", "name": "Me"}}, {"kelmora": %2, "user": {"id": "99", "name": "Me"}}]}]})")
                                                    .arg(cine.arg("c1"), cine.arg("c2")).toUtf8()});
    service.route("getMessages", {200, R"({"direct_messages": [
        {"id": 12, "user_id": "6", "user": {"id": "6", "name": "Bo"}, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hi"}]})"});
    auto activity = ActivityController::controller();
    activity->view()->setFrame(QRectF(0, 0, 320, 436));
    show(activity);
    activity->refreshSelf();
    ASSERT_TRUE(runUntil([&] { return activity->rows().size() == 2; }));
    window->layoutIfNeeded();
    const auto rowView = [&](int row) {
        return activity->tableView()->cellForRowAtIndexPath({0, row})->contentView().viewWithTag(1);
    };

    tapOn(*std::dynamic_pointer_cast<ActivityModelCellView>(rowView(0))->commenterImageView());
    expectFeed(pushedFeed(*activity), {RezuravizizFeedTypePublicCreations, 1, "42"});
    goBack();

    tapOn(*std::dynamic_pointer_cast<ActivityModelCellView>(rowView(1))->cineThumbs().at(1));
    const auto cines = pushedFeed(*activity);
    expectFeed(cines, {RezuravizizFeedTypeLocal, 0, {}});
    ASSERT_TRUE(cines);
    EXPECT_EQ(cines->dataSource()->cinemagraphs().size(), 2u) << "an entry about two cines opened fewer";
    goBack();

    tapOn(*activity->segmentButton(ActivitySourcePrivateMessages));
    ASSERT_TRUE(runUntil([&] { return activity->rows().size() == 1; }));
    window->layoutIfNeeded();
    tapOn(*std::dynamic_pointer_cast<DirectMessageActivityCellView>(rowView(0))->commenterImageView());
    expectFeed(pushedFeed(*activity), {RezuravizizFeedTypePersonal, 1, "6"});
}

TEST_F(PeopleFromConversationsTest, ACommenterOpensAsAListWhoseFollowSaysWhereAndSoDoesAListedPerson)
{
    auto row = showCommentsOnAdasCine([](Comment& comment, int i) { comment.setText(QStringLiteral("comment %1").arg(i)); });
    ASSERT_TRUE(row && row->userProfileImageView());
    tapOn(*row->userProfileImageView());
    auto profile = pushedFeed(*commentsScreen);
    expectFeed(profile, {RezuravizizFeedTypePublicCreations, 0, "7"});
    ASSERT_TRUE(profile);
    auto header = dynamic_cast<UserCellViewRedux*>(profile->userCellView());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->followButton()->mixpanelProps().value("followSource").toString(), "commentuser");

    // The line under a list's search bar slides out with the push and back in when the list shows again.
    auto list = PeopleController::controllerWithUsers({makeUser("8", "Bo")});
    show(list);
    advance(1.0);
    window->layoutIfNeeded();
    ASSERT_TRUE(list->searchSeparator());
    EXPECT_EQ(list->searchSeparator()->frame().x(), 0);
    const QRectF first = list->tableView()->rectForRowAtIndexPath({0, 0});
    tapRowInWindow(*list->tableView(), {0, 0}, QPointF(120, first.height() / 2));
    expectFeed(pushedFeed(*list), {RezuravizizFeedTypePublicCreations, 0, "8"});
    EXPECT_EQ(list->searchSeparator()->frame().x(), -320);
    goBack();
    EXPECT_EQ(list->searchSeparator()->frame().x(), 0);
}

// A mention in a comment opens a profile of a user known by the id alone: no name shows, in the title or the
// header, until the service tells the profile, and then the service's name.
TEST_F(PeopleFromConversationsTest, AMentionOpensAProfileThatShowsTheNameTheServiceGives)
{
    service.route("userInfo", FakeReply::hold(200, R"({"id": "8", "name": "Bo Lind"})"));
    auto row = showCommentsOnAdasCine([](Comment& comment, int i) {
        comment.setText(QStringLiteral("@Bo look %1").arg(i));
        comment.setTextXML(QStringLiteral("<comment><user id='8'>Bo</user> look %1</comment>").arg(i));
    });
    ASSERT_TRUE(row && row->commentLabel());
    kit::AttributedLabel& label = *row->commentLabel();
    tapLink(label, QUrl(QStringLiteral("kelmora://user/8")));
    auto profile = pushedFeed(*commentsScreen);
    expectFeed(profile, {RezuravizizFeedTypePublicCreations, 0, "8"});
    ASSERT_TRUE(profile);
    ASSERT_TRUE(runUntil([&] { return service.pending("userInfo") == 1; })) << "the profile asks nobody for the user";
    auto* header = dynamic_cast<UserCellViewRedux*>(profile->userCellView());
    ASSERT_TRUE(header && header->userLabel());
    EXPECT_EQ(profile->title(), "") << "the mention's text passes for the name";
    EXPECT_EQ(header->userLabel()->text(), "") << "the mention's text passes for the name";

    service.release("userInfo");
    ASSERT_TRUE(runUntil([&] { return profile->title() == "Bo Lind"; })) << "the title waits for the name in vain";
    window->layoutIfNeeded();
    EXPECT_EQ(header->userLabel()->text(), "Bo Lind");
    EXPECT_TRUE(labelShowing(*header, QStringLiteral("Bo Lind"))) << "the header's name is out of sight";
}

// After a page of the home feed the screen asks the service, once per activation, for the user's friends on Kelmora.
// An answer naming anyone the last banner did not name puts the banner on top of the feed; a tap on a picture or a
// name opens the list of those friends, and closing the list takes the banner away. An answer naming only friends
// the last banner showed brings none.
TEST_F(PeopleScreensTest, TheHomeFeedsFoundFriendsBannerOpensTheirListAndGoesWhenTheListCloses)
{
    auto home = showHomeFeed({200, usersJson("friends", 3, 10)});
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitForRequests("findFriends", 1));
    EXPECT_EQ(service.requests("findFriends").front().fields.value("user_id"), "99");
    ASSERT_TRUE(runUntil([&] { return home->confirmationViewState() == 1; })) << "no banner for new friends";
    advance(0.5);
    window->layoutIfNeeded();
    EXPECT_EQ(interfaceState->foundFriendsIdsViewed(), QSet<QString>({"10", "11", "12"}));
    EXPECT_EQ(eventCount("didShowContinuousFriendsView"), 1);
    ASSERT_TRUE(banner(*home)) << "the banner is not the feed's first row";
    EXPECT_EQ(banner(*home)->commentLabel()->text(), "User 10, User 11 and 1 other friend are on Kelmora!");
    EXPECT_EQ(home->tableView()->rectForRowAtIndexPath(kit::IndexPath::forRow(0, 0)).height(),
              NewFriendsCellView::heightForFriends(home->foundFriends()));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("HomeFoundFriendsBanner.png")));

    // A picture opens the list of the friends found, with its way to find more.
    const auto& picture = banner(*home)->cineThumbs().front();
    tapInWindow(*picture);
    advance(1.0);
    window->layoutIfNeeded();
    auto list = std::dynamic_pointer_cast<PeopleController>(navigation->viewControllers().back());
    ASSERT_TRUE(list) << "the banner opened nothing";
    EXPECT_EQ(list->users().size(), 3u);
    EXPECT_TRUE(list->showFindMoreFriends());
    ASSERT_EQ(eventCount("AutoFindFriendsRedux"), 1);
    EXPECT_EQ(trackedEvents.back().properties.value("didAcceptToSeeFriends"), true);

    // Leaving the list takes the banner away and tells what the user did there.
    ASSERT_NO_FATAL_FAILURE(tapBackInWindow(*navigation));
    advance(1.0);
    window->layoutIfNeeded();
    ASSERT_EQ(navigation->topViewController(), home.get());
    ASSERT_EQ(eventCount("ContinuousFoundFriendsEvent"), 1);
    const auto found = std::find_if(trackedEvents.rbegin(), trackedEvents.rend(),
                                    [](const Event& e) { return e.name == "ContinuousFoundFriendsEvent"; });
    EXPECT_EQ(found->properties.value("numFriendsFound"), 3);
    EXPECT_EQ(found->properties.value("numFriendsFollowed"), 0);
    EXPECT_EQ(found->properties.value("followedAll"), false);
    EXPECT_EQ(home->confirmationViewState(), 0);
    EXPECT_EQ(home->sectionIndexForSectionId(RezuravizizTableController::SectionFoundFriends), -1);
    EXPECT_FALSE(banner(*home));
    EXPECT_EQ(home->tableView()->numberOfSections(), int(home->sections().size()));

    // More pages in the same activation ask nothing; each activation asks once. The same friends bring no banner;
    // one new among them brings it back with all of them, and a tap on a name opens their list as well.
    const auto pull = [&](const QString& id) {
        pullToRefresh(*home, {200, homePage(id)});
        return runUntil([&] { return home->dataSource()->state() == 0 && home->dataSource()->cinemagraphs().front()->objectId() == id; });
    };
    ASSERT_TRUE(pull("2"));
    settle();
    EXPECT_EQ(service.requests("findFriends").size(), 1) << "asked again within one activation";
    home->applicationDidBecomeActive();
    ASSERT_TRUE(pull("3"));
    ASSERT_TRUE(waitForRequests("findFriends", 2));
    ASSERT_TRUE(runUntil([&] { return home->foundFriends().size() == 3; }));
    processEvents();
    EXPECT_EQ(home->confirmationViewState(), 0) << "a banner of friends shown before";
    EXPECT_EQ(eventCount("didShowContinuousFriendsView"), 1);

    service.route("findFriends", {200, usersJson("friends", 4, 10)});
    home->applicationDidBecomeActive();
    ASSERT_TRUE(pull("4"));
    ASSERT_TRUE(waitForRequests("findFriends", 3));
    ASSERT_TRUE(runUntil([&] { return home->confirmationViewState() == 1; })) << "no banner for a new friend";
    advance(3.0);   // the pulled table settles
    window->layoutIfNeeded();
    EXPECT_EQ(interfaceState->foundFriendsIdsViewed(), QSet<QString>({"10", "11", "12", "13"}));
    ASSERT_TRUE(banner(*home));
    tapLink(*banner(*home)->commentLabel(), QUrl(QStringLiteral("kelmora://user/11")));
    advance(1.0);
    list = std::dynamic_pointer_cast<PeopleController>(navigation->viewControllers().back());
    ASSERT_TRUE(list) << "a name on the banner opened nothing";
    EXPECT_EQ(list->users().size(), 4u);
}

// An answer of an earlier activation, slower than the next one's, names a friend the banner on show does not: the
// banner, still the feed's one first row, names all of them.
TEST_F(PeopleScreensTest, ALateAnswerWithANewFriendRedrawsTheBannerOnShow)
{
    auto home = showHomeFeed(FakeReply::hold(200, usersJson("friends", 4, 10)));
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitForRequests("findFriends", 1));
    service.route("findFriends", {200, usersJson("friends", 3, 10)});
    home->applicationDidBecomeActive();
    pullToRefresh(*home, {200, homePage("2")});
    ASSERT_TRUE(waitForRequests("findFriends", 2));
    ASSERT_TRUE(runUntil([&] { return home->confirmationViewState() == 1; })) << "no banner for new friends";
    advance(3.0);   // the pulled table settles
    window->layoutIfNeeded();
    ASSERT_TRUE(banner(*home));
    EXPECT_EQ(banner(*home)->commentLabel()->text(), "User 10, User 11 and 1 other friend are on Kelmora!");
    EXPECT_EQ(home->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0))->reuseIdentifier(), "NewFriendsCellView");
    const NewFriendsCellView* shown = banner(*home);

    const TableWarnings warnings;
    service.release("findFriends");
    ASSERT_TRUE(runUntil([&] { return home->foundFriends().size() == 4; }));
    processEvents();
    advance(1.0);
    window->layoutIfNeeded();
    EXPECT_TRUE(warnings.messages().isEmpty())
        << "the feed told its table of a second banner: " << warnings.messages().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(home->tableView()->numberOfSections(), int(home->sections().size()));
    ASSERT_TRUE(banner(*home)) << "the banner is not the feed's first row";
    EXPECT_EQ(banner(*home)->commentLabel()->text(), "User 10, User 11 and 2 other friends are on Kelmora!");
    EXPECT_EQ(banner(*home), shown) << "the redrawn banner is a new row, not the one its cell held";
    EXPECT_EQ(home->tableView()->numberOfRowsInSection(1), 1) << "the feed under the banner";
    EXPECT_EQ(interfaceState->foundFriendsIdsViewed(), QSet<QString>({"10", "11", "12", "13"}));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("HomeFoundFriendsBannerRedrawn.png")));
}

// The list of found friends is open while the feed under it, emptied by a pull before, fails to load again and shows
// its error view in place of everything. Leaving the list takes the banner away from the screen's state only: the
// error view and its Retry stay.
TEST_F(PeopleScreensTest, LeavingTheFoundFriendsOverAFeedThatFailedMeanwhileKeepsItsErrorView)
{
    auto home = showHomeFeed({200, usersJson("friends", 3, 10)});
    ASSERT_TRUE(home);
    ASSERT_TRUE(runUntil([&] { return home->confirmationViewState() == 1; })) << "no banner for new friends";
    pullToRefresh(*home, {200, R"({"kelmoraList":[]})"});
    ASSERT_TRUE(runUntil([&] { return home->dataSource()->state() == 0 && home->dataSource()->cinemagraphs().empty(); }));
    advance(3.0);   // the pulled table settles
    window->layoutIfNeeded();
    ASSERT_TRUE(banner(*home)) << "the banner went with the feed's cines";

    // Pulled again, the answer held; meanwhile a picture of the banner opens the list.
    const int loads = int(service.requests("homeNoFollow").size());
    pullToRefresh(*home, FakeReply::hold(500, "{}"));
    ASSERT_TRUE(runUntil([&] { return service.pending("homeNoFollow") == 1; }));
    advance(0.5);
    window->layoutIfNeeded();
    ASSERT_TRUE(banner(*home));
    tapInWindow(*banner(*home)->cineThumbs().front());
    advance(1.0);
    ASSERT_TRUE(std::dynamic_pointer_cast<PeopleController>(navigation->viewControllers().back())) << "the banner opened nothing";
    service.release("homeNoFollow");
    ASSERT_TRUE(runUntil([&] { return home->dataSource()->state() == 0; }));
    advance(1.5);
    ASSERT_TRUE(home->hadError()) << "the failed feed shows no error view";

    ASSERT_NO_FATAL_FAILURE(tapBackInWindow(*navigation));
    advance(1.0);
    window->layoutIfNeeded();
    ASSERT_EQ(navigation->topViewController(), home.get());
    EXPECT_EQ(home->confirmationViewState(), 0);
    EXPECT_TRUE(home->hadError());
    EXPECT_EQ(home->tableView()->numberOfSections(), int(home->sections().size()));
    ASSERT_TRUE(home->currentErrorView()) << "the error view went with the banner";
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("HomeErrorAfterFoundFriends.png")));
    service.route("homeNoFollow", {200, homePage("2")});
    tapInWindow(home->currentErrorView()->retryButton());
    ASSERT_TRUE(waitForRequests("homeNoFollow", loads + 2)) << "Retry loads nothing";
}
