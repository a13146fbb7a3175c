#include "tests/feeds/FeedScreenFixtures.h"

#include "platform/kit/Button.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/ExploreController.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "tests/support/AppTest.h"
#include "tests/support/WindowInput.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct FakePeopleSearch final : PeopleSearchList {
    std::shared_ptr<kit::ViewController> controller = kit::ViewController::make();
    QStringList searches;
    int featured = 0;
    bool waitsUnderBusyOverlay = false;   // as the people list does while the service answers
    std::shared_ptr<kit::ViewController> viewController() override { return controller; }
    void searchFor(const QString& text) override
    {
        searches << text;
        if (waitsUnderBusyOverlay)
            MivoShowBusyOverlay();
    }
    void showFeaturedUsers() override { ++featured; }
};

class Explore : public FeedScreenTest {
protected:
    void SetUp() override
    {
        FeedScreenTest::SetUp();
        FeedsHooks hooks = MivoFeedsHooks();
        hooks.peopleSearchList = [this] { return people; };
        MivoSetFeedsHooks(hooks);
        service.route("search", {200, page(QStringList{"1"})});
        service.route("trending", {200, page(QStringList{"t1"})});
    }
    void TearDown() override
    {
        if (window)
            window->setRootViewController(nullptr);
        navigation.reset();
        explore.reset();
        window.reset();
        FeedScreenTest::TearDown();
    }
    void show()
    {
        explore = ExploreController::exploreController();
        navigation = kit::NavigationController::make(explore);
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
    }
    // A tap through the window on a view of the screen.
    void tap(const kit::View& view)
    {
        window->layoutIfNeeded();
        tapCentreOf(view);
    }
    void pressReturn()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        window->sendKey(press);
    }
    void render(const QString& name)
    {
        advance(0.5);
        window->layoutIfNeeded();
        const QString dir = QDir::current().absoluteFilePath(QStringLiteral("screens"));
        QDir().mkpath(dir);
        ASSERT_TRUE(window->renderToFile(dir + "/" + name));
    }
    // The embedded cine feed asks for a search without text when it is made; a search cancelled while on its way
    // may still reach the service after the next one, so the tests wait for the answer before they search.
    bool firstSearchAnswered()
    {
        return runUntil([&] {
            return service.requests("search").size() == 1 && explore->rezuravizizTableController()->dataSource()->state() == 0;
        });
    }
    // Pulls the explore list down far enough to refresh it, as a finger does.
    void pullExploreList()
    {
        auto* table = explore->exploreTable();
        dragInWindow(*table, table->bounds().center() - QPointF(0, 100), QPointF(0, 200), [this](double s) { advance(s); }, 0.5, 10);
        advance(0.5);
    }
    // How many help labels lie on the window: the one-line notes that come and go by themselves.
    int helpLabelsShown() const
    {
        int n = 0;
        for (const auto& view : window->subviews())
            n += std::dynamic_pointer_cast<HelpLabel>(view) && !view->isHidden() ? 1 : 0;
        return n;
    }
    double tagsRowHeight()
    {
        return *explore->heightForRowAtIndexPath(*explore->exploreTable(), kit::IndexPath::forRow(3, 0));
    }

    std::shared_ptr<FakePeopleSearch> people = std::make_shared<FakePeopleSearch>();
    std::shared_ptr<ExploreController> explore;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

TEST_F(Explore, ListsPopularFindFriendsAndTrendingTagsTwoALine)
{
    trending = {"cats", "dogs", "sea", "snow", "odd"};
    show();
    EXPECT_EQ(trendingRequests, 1);
    EXPECT_EQ(explore->title(), "Explore");
    ASSERT_EQ(explore->sections().size(), 1u);
    const auto& rows = explore->sections()[0]->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->title(), "Popular Now");
    EXPECT_EQ(rows[1]->title(), "Find & Invite Friends");
    EXPECT_EQ(rows[2]->title(), "Trending");
    EXPECT_DOUBLE_EQ(tagsRowHeight(), 88);   // five tags: two lines, the last tag not shown
    render(QStringLiteral("Explore.png"));

    trending.clear();
    for (auto& observer : trendingObservers)
        observer();
    EXPECT_DOUBLE_EQ(tagsRowHeight(), 0);

    // A tag opens its search feed; the popular row the explore feed "trending".
    trending = {"cats", "dogs"};
    for (auto& observer : trendingObservers)
        observer();
    window->layoutIfNeeded();
    auto* table = explore->exploreTable();
    const auto tagsRow = table->cellForRowAtIndexPath(kit::IndexPath::forRow(3, 0));
    ASSERT_TRUE(tagsRow);
    kit::View* dogs = nullptr;
    for (const auto& sub : tagsRow->contentView().subviews())
        if (std::dynamic_pointer_cast<kit::Button>(sub) && sub->tag() == 1)
            dogs = sub.get();
    ASSERT_TRUE(dogs);
    tapInWindow(*dogs);
    advance(0.5);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto tagFeed = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(tagFeed);
    EXPECT_EQ(tagFeed->dataSource()->tagName(), "dogs");
    EXPECT_EQ(tagFeed->behaviour(), 2);
    EXPECT_EQ(events.back().name, "DidTapTrendingTag");
    advance(1.0);
    tapBackInWindow(*navigation);
    advance(1.0);
    window->layoutIfNeeded();
    // A finger held on "Popular Now" lights nothing up; lifted, it opens the feed.
    const auto popular = table->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0));
    ASSERT_TRUE(popular);
    const QPointF inRow(20, popular->bounds().center().y());
    const QPointF at = popular->convertPointToView(inRow, window.get());
    const QRgb before = window->render(1).pixel(at.toPoint());
    fingerDownOn(*popular, inRow, 0);
    advance(0.5);
    EXPECT_EQ(window->render(1).pixel(at.toPoint()), before);
    window->touchEnded(0, at);
    ASSERT_TRUE(runUntil([&] { return service.requests("trending").size() == 1; }));
    EXPECT_EQ(eventNames().last(), "DidTapPopular");
}

// The service is away when the user pulls the list to refresh the trending tags: the refresh ends as an answer
// does, with no note, and the tags already shown stay.
TEST_F(Explore, ATrendingTagsRefreshThatFailsEndsAsAnAnswerDoesAndKeepsTheTags)
{
    trending = {"cats", "dogs", "sea", "snow"};
    show();
    window->makeKeyWindow();
    advance(0.5);
    const QStringList shown = explore->trendingTags();
    ASSERT_DOUBLE_EQ(tagsRowHeight(), 88);

    const int asked = trendingRequests;
    pullExploreList();
    ASSERT_EQ(trendingRequests, asked + 1) << "the pull asked for no tags";
    auto pull = explore->exploreTable()->pullToRefreshView();
    ASSERT_TRUE(pull);
    EXPECT_TRUE(pull->isRefreshing());
    for (auto& observer : trendingObservers)
        observer();   // the interface state tells of a failed request as of an answer; its tags stay
    advance(HelpLabel::showDelay + 0.1);
    EXPECT_EQ(helpLabelsShown(), 0);
    EXPECT_FALSE(pull->isRefreshing());
    EXPECT_EQ(explore->trendingTags(), shown);
    EXPECT_DOUBLE_EQ(tagsRowHeight(), 88) << "the tags shown were lost";
}

TEST_F(Explore, SearchModesSwitchBetweenPeopleAndCines)
{
    show();
    auto field = explore->searchField();
    tap(*field);
    EXPECT_EQ(explore->mode(), 1);
    EXPECT_EQ(explore->searchMode(), 0);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_EQ(people->featured, 1);   // an empty field shows the suggested users
    EXPECT_TRUE(explore->exploreTable()->isHidden());
    EXPECT_FALSE(people->controller->view()->isHidden());
    EXPECT_TRUE(explore->rezuravizizTableController()->view()->isHidden());
    advance(0.3);
    EXPECT_DOUBLE_EQ(explore->searchOptionsView()->frame().top(), 44);
    render(QStringLiteral("ExploreSearchPeople.png"));

    // People while already on people: nothing; Cines with an empty field: switches and searches nothing.
    tap(*explore->peopleButton());
    EXPECT_EQ(people->featured, 1);
    tap(*explore->cinesButton());
    EXPECT_EQ(explore->searchMode(), 1);
    EXPECT_FALSE(explore->rezuravizizTableController()->view()->isHidden());
    EXPECT_EQ(field->placeholder(), MivoGetLocalizedText(162));
    // The embedded cine feed asked for its first page (no text) when it was made.
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == 1 && explore->rezuravizizTableController()->dataSource()->state() == 0; }));
    const int searchesBefore = service.requests("search").size();

    tap(*field);
    window->insertText(QStringLiteral("sunset"));
    pressReturn();   // ending the edit searches the cines
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == searchesBefore + 1; }));
    EXPECT_EQ(service.requests("search").last().fields.value("tagName"), "sunset");
    EXPECT_EQ(explore->rezuravizizTableController()->title(), "sunset");
    EXPECT_TRUE(people->searches.isEmpty());

    // Back on people, the search icon searches people.
    tap(*explore->peopleButton());
    tap(*explore->searchButton());
    EXPECT_EQ(people->searches, QStringList({"sunset"}));

    // Picking a user resigns without another search and opens the user's creations.
    tap(*field);
    people->didSelectUser(AppUser::userWithId(QStringLiteral("7")));
    EXPECT_EQ(people->searches.size(), 1);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto profile = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->dataSource()->type(), RezuravizizFeedTypePublicCreations);
    advance(1.0);
    tapBackInWindow(*navigation);
    advance(1.0);

    // Cancel empties the field, shows the list and asks for fresh tags; the People or Cines choice stays.
    const int tagRequests = trendingRequests;
    tap(*explore->cancelButton());
    EXPECT_EQ(explore->mode(), 0);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(explore->exploreTable()->isHidden());
    EXPECT_EQ(trendingRequests, tagRequests + 1);
    tap(*field);
    EXPECT_EQ(explore->searchMode(), 0);
}

// A people search waits under the busy overlay, which covers the whole window, Cancel too, until the search's
// answer takes it away; then Cancel leaves the search.
TEST_F(Explore, APeopleSearchWaitsUnderAnOverlayOverTheWholeWindow)
{
    people->waitsUnderBusyOverlay = true;
    show();
    window->makeKeyWindow();
    const auto centre = [&](const kit::View& view) { return view.convertPointToView(view.bounds().center(), window.get()); };
    tapInWindow(*explore->searchField());
    ASSERT_EQ(explore->mode(), 1) << "a tap on the field does not start a search";
    window->insertText(QStringLiteral("ann"));
    ASSERT_EQ(explore->searchField()->text(), "ann") << "typing does not reach the field";
    pressReturn();
    ASSERT_EQ(people->searches, QStringList{"ann"});
    ASSERT_TRUE(MivoIsBlockingOverlayShown());
    window->layoutIfNeeded();
    advance(0.5);
    const auto overlay = MivoGetBlockingOverlayView();
    EXPECT_EQ(overlay->frame(), window->bounds());
    for (const kit::View* view : {static_cast<const kit::View*>(people->controller->view().get()),
                                  static_cast<const kit::View*>(explore->cancelButton())})
        EXPECT_EQ(window->hitTest(centre(*view)), overlay);
    window->tap(centre(*explore->cancelButton()));   // onto the overlay, as checked above
    EXPECT_EQ(explore->mode(), 1) << "Cancel answered through the overlay";
    EXPECT_TRUE(MivoIsBlockingOverlayShown());

    MivoHideBusyOverlay();   // the search is answered
    tapInWindow(*explore->cancelButton());
    EXPECT_EQ(explore->mode(), 0);
}

// The hidden cine search moves when its page arrives; that ends no typing in the people search.
TEST_F(Explore, APageOfTheHiddenCineSearchDoesNotEndTypingInThePeopleSearch)
{
    service.route("search", FakeReply::hold(200, page(QStringList{"1", "2"})));
    show();
    tapInWindow(*explore->searchField());
    window->insertText(QStringLiteral("an"));
    ASSERT_TRUE(runUntil([&] { return service.pending("search") == 1; }));
    service.release();
    ASSERT_TRUE(runUntil([&] { return explore->rezuravizizTableController()->dataSource()->state() == 0; }));
    advance(0.5);
    window->layoutIfNeeded();
    EXPECT_TRUE(explore->searchField()->isFirstResponder()) << "the page of the hidden cine search ended the typing";
    window->insertText(QStringLiteral("n"));
    EXPECT_EQ(explore->searchField()->text(), "ann");
}

// The cine search plays, and may be heard, only while it shows: behind the explore list, behind the people list and
// after Cancel none of its cines is made ready to play and none is heard; the search field keeps the keys meanwhile.
TEST_F(Explore, TheCineSearchPlaysOnlyWhileItShows)
{
    service.route("search", {200, page(QStringList{"1", "2"})});
    show();
    const auto tapOn = [&](kit::View* view) { tapInWindow(*view); };
    ASSERT_TRUE(firstSearchAnswered());
    auto feed = explore->rezuravizizTableController();
    const auto playing = [&] {
        advance(1.1);
        processEvents();
        window->layoutIfNeeded();
        QStringList ids;
        for (const auto& view : feed->kelmoraViews())
            if (view->isReadyForDisplay() || view->player()->isPlayingAudio())
                ids << view->rezuraviziz()->objectId();
        return ids;
    };
    ASSERT_FALSE(feed->kelmoraViews().empty());
    EXPECT_EQ(playing(), QStringList()) << "the hidden cine search plays behind the explore list";

    tapOn(explore->searchField());
    window->insertText(QStringLiteral("night"));
    tapOn(explore->cinesButton());
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == 2 && feed->dataSource()->state() == 0; }));
    EXPECT_NE(playing(), QStringList()) << "the cine search shown plays nothing";

    tapOn(explore->searchField());
    tapOn(explore->peopleButton());
    EXPECT_TRUE(explore->searchField()->isFirstResponder());
    EXPECT_EQ(playing(), QStringList()) << "the cine search plays behind the people list";

    tapOn(explore->cinesButton());
    ASSERT_TRUE(runUntil([&] { return feed->dataSource()->state() == 0; }));
    EXPECT_NE(playing(), QStringList());
    tapOn(explore->cancelButton());
    EXPECT_EQ(explore->mode(), 0);
    EXPECT_EQ(playing(), QStringList()) << "the cine search plays on after Cancel";
}

TEST_F(Explore, ACineSearchThatFailsSaysSoAndItsRetrySearchesAgain)
{
    show();
    const auto tapOn = [&](kit::View* view) { tapInWindow(*view); };
    ASSERT_TRUE(firstSearchAnswered());
    tapOn(explore->searchField());
    window->insertText(QStringLiteral("night"));
    service.route("search", {503, "{}"});   // the service cannot answer
    tapOn(explore->cinesButton());
    auto feed = explore->rezuravizizTableController();
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == 2 && feed->dataSource()->state() == 0; }));
    advance(0.2);
    window->layoutIfNeeded();
    ASSERT_TRUE(feed->hadError()) << "a failed search looked like a search that found nothing";
    ASSERT_NE(feed->currentErrorView(), nullptr);
    render(QStringLiteral("ExploreSearchFailed.png"));
    // The feed and its retry button lie within the screen, not under the tab bar that follows it in the app.
    const kit::View& table = *feed->tableView();
    const kit::View& retry = feed->currentErrorView()->retryButton();
    EXPECT_LE(table.convertRectToView(table.bounds(), explore->view().get()).bottom(), explore->view()->bounds().bottom())
        << "the feed runs below the screen";
    const QRectF retryOnScreen = retry.convertRectToView(retry.bounds(), explore->view().get());
    EXPECT_LT(retryOnScreen.bottom(), explore->view()->bounds().bottom());
    EXPECT_GE(retryOnScreen.top(), explore->searchOptionsView()->frame().bottom());

    service.route("search", {200, page(QStringList{"1", "2"})});
    const int searches = service.requests("search").size();
    tapOn(&feed->currentErrorView()->retryButton());
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == searches + 1 && feed->dataSource()->state() == 0; }));
    EXPECT_EQ(service.requests("search").last().fields.value("tagName"), "night");
    processEvents();
    EXPECT_FALSE(feed->hadError());
    EXPECT_EQ(feed->dataSource()->cinemagraphs().size(), 2u);
}

TEST_F(Explore, ATrendingTagWhoseFeedFailsShowsTheErrorPlaceholder)
{
    trending = {"cats", "dogs"};
    show();
    service.route("search", {503, "{}"});
    window->layoutIfNeeded();
    const auto tagsRow = explore->exploreTable()->cellForRowAtIndexPath(kit::IndexPath::forRow(3, 0));
    ASSERT_TRUE(tagsRow);
    for (const auto& sub : tagsRow->contentView().subviews())
        if (std::dynamic_pointer_cast<kit::Button>(sub) && sub->tag() == 0)
            tap(*sub);   // the first tag
    auto tagFeed = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(tagFeed);
    ASSERT_TRUE(runUntil([&] { return tagFeed->dataSource()->state() == 0; }));
    advance(0.2);
    EXPECT_TRUE(tagFeed->hadError());
}

TEST_F(Explore, ACineSearchThatFindsNothingKeepsItsLoadMore)
{
    show();
    const auto tapOn = [&](kit::View* view) { tapInWindow(*view); };
    ASSERT_TRUE(firstSearchAnswered());
    tapOn(explore->searchField());
    ASSERT_TRUE(explore->searchField()->isFirstResponder());
    window->insertText(QStringLiteral("zzz"));
    service.route("search", {200, page(QStringList{})});
    tapOn(explore->cinesButton());
    auto feed = explore->rezuravizizTableController();
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == 2 && feed->dataSource()->state() == 0; }));
    EXPECT_EQ(service.requests("search").last().fields.value("tagName"), "zzz");
    advance(1.0);
    processEvents();
    EXPECT_TRUE(feed->dataSource()->cinemagraphs().empty());
    ASSERT_TRUE(feed->tableView()->loadMoreView());
    EXPECT_FALSE(feed->tableView()->loadMoreView()->isHidden());
    render(QStringLiteral("ExploreSearchNoCines.png"));
}

}
