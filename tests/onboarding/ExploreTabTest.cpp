#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/feeds/ExploreController.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/foundation/GradientButton.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/people/PeopleController.h"
#include "rezuraviziz/people/PeopleDataSource.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// The Explore tab of the signed-in app, with the people area's search list, under the tab bar.
class ExploreTabTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        launchSignedIn();
    }

    void launchSignedIn()
    {
        service.route("search", {200, R"({"kelmoraList":[]})"});
        saveSignedInUser();
        RootScreens screens;
        MivoConnectPeopleScreens(screens);
        MivoConnectOnboardingScreens(screens);
        screens.explore = [] { return ExploreController::exploreController(); };
        launchWith(std::move(screens));
    }

    ExploreController* explore() const
    {
        const auto& shown = app->rootController()->exploreController();
        auto navigation = std::dynamic_pointer_cast<kit::NavigationController>(shown);
        const auto root = navigation && !navigation->viewControllers().empty() ? navigation->viewControllers().front() : shown;
        return dynamic_cast<ExploreController*>(root.get());
    }
    PeopleController* list() const
    {
        return dynamic_cast<PeopleController*>(explore()->peopleController()->viewController().get());
    }
    static QRectF onWindow(const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

    // A people search typed into the field and sent with Return, the service finding `found` users; waits for them.
    void search(const QString& term, int found)
    {
        service.route("searchUser", {200, usersJson("friends", found)});
        const int asked = int(service.requests("searchUser").size());
        tapInWindow(*explore()->searchField());
        ASSERT_TRUE(explore()->searchField()->isFirstResponder());
        pressKeyInWindow(*app->window(), Qt::Key_A, Qt::ControlModifier);
        app->window()->insertText(term);
        pressKeyInWindow(*app->window(), Qt::Key_Return);
        ASSERT_TRUE(waitForRequests("searchUser", asked + 1));
        ASSERT_TRUE(runUntil([&] {
            return !list()->peopleDataSource()->isRefreshing() && list()->usersFound().size() == size_t(std::min(found, 150));
        }));
        advance(1);
    }

    // Scrolls the list to its end, then drags it up past the end and lets go, as a finger does at the end of a
    // list; where Load More rests once the list has sprung back.
    QRectF dragToTheEnd()
    {
        ::dragToTheEnd(*list()->tableView(), [this](double s) { advance(s); });
        auto* more = list()->loadMoreButton();
        return more && more->window() ? onWindow(*more) : QRectF();
    }
    // Where the list's last person shows, in window points (empty when the row is not on screen).
    QRectF lastPersonRow() const
    {
        const auto& sections = list()->sections();
        const auto users = std::find_if(sections.begin(), sections.end(),
                                        [](const auto& s) { return s->objId() == PeopleController::SectionUsers; });
        if (users == sections.end() || list()->usersFound().empty())
            return {};
        const auto cell = list()->tableView()->cellForRowAtIndexPath(
            kit::IndexPath::forRow(int(list()->usersFound().size()) - 1, int(users - sections.begin())));
        return cell && cell->window() ? onWindow(*cell) : QRectF();
    }
    QRectF tabBar() const { return onWindow(*app->rootController()->tabViewController()->buttonsView()); }
    // Leaves Explore in the middle of a search for the Activity tab and comes back: the search still shows, with
    // the navigation bar back above it.
    void leaveForActivityAndComeBack()
    {
        tapTab(3);
        advance(1);
        tapTab(1);
        advance(1);
        ASSERT_EQ(explore()->mode(), 1) << "the search was left";
        ASSERT_FALSE(explore()->navigationController()->isNavigationBarHidden());
    }
};

// The first people search of a fresh Explore tab ends above the tab bar: a drag to the end rests with Load More
// wholly shown there, a tap on it loads the rest, and a later search ends in the same place.
TEST_F(ExploreTabTest, APeopleSearchEndsWithLoadMoreAboveTheTabBar)
{
    tapTab(1);
    advance(1);
    ASSERT_TRUE(explore() && list());
    const QRectF bar = onWindow(*app->rootController()->tabViewController()->buttonsView());

    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("sam"), 170));
    const QRectF first = dragToTheEnd();
    ASSERT_FALSE(first.isEmpty()) << "no Load More at the end of the list";
    EXPECT_LE(first.bottom(), bar.top()) << "Load More runs under the tab bar";
    EXPECT_LE(onWindow(*list()->tableView()).bottom(), bar.top()) << "the list runs under the tab bar";

    tapInWindow(*list()->loadMoreButton());
    ASSERT_TRUE(runUntil([&] { return list()->usersFound().size() == 170; })) << "Load More did not take the tap";

    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("sa"), 160));
    const QRectF later = dragToTheEnd();
    ASSERT_FALSE(later.isEmpty());
    EXPECT_EQ(later, first) << "a later search ends elsewhere";
}

// Explore's lists end above the tab bar at every size the screen takes: as it first shows under its navigation
// bar, and when it is left in the middle of a people search and shown again, its navigation bar back above the
// search bar: the people list, shorter now, still ends above the tab bar with Load More and, once that has loaded
// the rest, with the last person found.
TEST_F(ExploreTabTest, APeopleSearchLeftAndShownAgainStillEndsAboveTheTabBar)
{
    tapTab(1);
    advance(1);
    ASSERT_TRUE(explore() && list());
    const QRectF bar = tabBar();
    app->window()->layoutIfNeeded();
    EXPECT_LE(onWindow(*explore()->exploreTable()).bottom(), bar.top()) << "the explore list runs under the tab bar";
    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("sam"), 170));
    const QRectF searchBefore = onWindow(*explore()->searchField());

    ASSERT_NO_FATAL_FAILURE(leaveForActivityAndComeBack());
    ASSERT_GT(onWindow(*explore()->searchField()).top(), searchBefore.top()) << "the navigation bar is not back";

    const QRectF more = dragToTheEnd();
    EXPECT_TRUE(app->window()->renderToFile(renderPath(QStringLiteral("ExploreSearchShownAgain.png"))));
    ASSERT_FALSE(more.isEmpty()) << "no Load More at the end of the list";
    EXPECT_LE(more.bottom(), bar.top()) << "Load More runs under the tab bar";
    EXPECT_LE(onWindow(*list()->tableView()).bottom(), bar.top()) << "the list runs under the tab bar";

    tapInWindow(*list()->loadMoreButton());
    ASSERT_TRUE(runUntil([&] { return list()->usersFound().size() == 170; })) << "Load More did not take the tap";
    dragToTheEnd();
    EXPECT_TRUE(app->window()->renderToFile(renderPath(QStringLiteral("ExploreSearchShownAgainLoadedMore.png"))));
    const QRectF last = lastPersonRow();
    ASSERT_FALSE(last.isEmpty()) << "the last person is not on screen at the end of the list";
    EXPECT_LE(last.bottom(), bar.top()) << "the last person stays under the tab bar";
}

// Explore left for another tab half-way through a search keeps what the search left, laid out again under the
// navigation bar it shows on its return: left with the people list scrolled, the search shows with its text, Cancel,
// the options row under the search bar and the list where it was; left while Cancel slides the search away, the
// explore list shows with Cancel and the options row out of sight.
TEST_F(ExploreTabTest, ExploreLeftHalfWayThroughASearchKeepsItsStateWhenShownAgain)
{
    tapTab(1);
    advance(1);
    ASSERT_TRUE(explore() && list());
    const double width = app->window()->bounds().width();
    const auto searchBarBottom = [this] { return onWindow(*explore()->view()).top() + 44; };

    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("sam"), 60));
    kit::TableView& people = *list()->tableView();
    dragInWindow(people, people.bounds().center(), QPointF(0, -200), [this](double s) { advance(s); }, 0.3, 10);
    advance(3);
    ASSERT_FALSE(explore()->searchField()->isFirstResponder()) << "the drag left the keys in the field";
    const double scrolled = people.contentOffset().y();
    ASSERT_GT(scrolled, 0);
    ASSERT_NO_FATAL_FAILURE(leaveForActivityAndComeBack());
    app->window()->layoutIfNeeded();
    EXPECT_TRUE(app->window()->renderToFile(renderPath(QStringLiteral("ExploreSearchLeftScrolled.png"))));
    EXPECT_EQ(explore()->searchField()->text(), "sam");
    const QRectF cancel = onWindow(*explore()->cancelButton());
    EXPECT_EQ(cancel.right(), width - 5) << "Cancel is not in view";
    EXPECT_EQ(cancel.top(), searchBarBottom() - 39);
    const QRectF options = onWindow(*explore()->searchOptionsView());
    EXPECT_EQ(options.top(), searchBarBottom()) << "the options row is not under the search bar";
    EXPECT_EQ(onWindow(people).top(), options.bottom());
    EXPECT_EQ(people.contentOffset().y(), scrolled) << "the list moved";

    tapInWindow(*explore()->cancelButton());
    advance(0.05);
    tapTab(3);
    advance(1);
    tapTab(1);
    advance(1);
    app->window()->layoutIfNeeded();
    ASSERT_EQ(explore()->mode(), 0);
    EXPECT_FALSE(explore()->exploreTable()->isHidden());
    EXPECT_EQ(explore()->exploreTable()->alpha(), 1);
    EXPECT_GE(onWindow(*explore()->cancelButton()).left(), width) << "Cancel stayed in view";
    EXPECT_EQ(onWindow(*explore()->searchOptionsView()).top(), onWindow(*explore()->view()).top()) << "the options row stayed in view";
    EXPECT_EQ(onWindow(*explore()->exploreTable()).top(), searchBarBottom());
}

// A cine search the service refuses as too busy, on the short and on the tall screen.
struct RefusedSearchCase {
    const char* machine;
    double windowHeight;
    bool headingShown;   // the error view is tall enough for its full form
};

void PrintTo(const RefusedSearchCase& c, std::ostream* os) { *os << c.machine << ", " << c.windowHeight << " points tall"; }

class ExploreRefusedSearchTest : public ExploreTabTest, public testing::WithParamInterface<RefusedSearchCase> {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        settings.emplace_back(QStringLiteral("machine"), QString::fromLatin1(GetParam().machine));
        launchSignedIn();
        service.route("search", {429, "{}"});
    }

    RezuravizizTableController& feed() const { return *explore()->rezuravizizTableController(); }

    // A cine search typed and sent as a user does: the field, "Cines", the term, Return; waits for its error view.
    void searchForCines(const QString& term)
    {
        const int asked = int(service.requests("search").size());
        tapInWindow(*explore()->searchField());
        tapInWindow(*explore()->cinesButton());
        ASSERT_EQ(explore()->searchMode(), 1) << "the cine search was not chosen";
        ASSERT_TRUE(explore()->searchField()->isFirstResponder());
        app->window()->insertText(term);
        pressKeyInWindow(*app->window(), Qt::Key_Return);
        ASSERT_TRUE(waitForRequests("search", asked + 1));
        ASSERT_TRUE(runUntil([&] { return feed().dataSource()->state() == 0; }));
        advance(1);
        app->window()->layoutIfNeeded();
        ASSERT_TRUE(feed().hadError() && feed().currentErrorView()) << "the refused search shows no error view";
    }

    // Where the lists show: below the options row and above the tab bar, in window points.
    QRectF listArea() const
    {
        const QRectF options = onWindow(*explore()->searchOptionsView());
        return QRectF(QPointF(0, options.bottom()), QPointF(app->window()->bounds().width(), tabBar().top()));
    }

    // The labels and buttons within view that show: neither they nor a view between them and view is hidden or
    // wholly transparent.
    static void addShownParts(const kit::View& view, std::vector<const kit::View*>& parts)
    {
        if (view.isHidden() || view.alpha() <= 0)
            return;
        if (dynamic_cast<const kit::Label*>(&view) || dynamic_cast<const kit::Button*>(&view)) {
            parts.push_back(&view);
            return;
        }
        for (const auto& sub : view.subviews())
            addShownParts(*sub, parts);
    }
    // In the window, and neither it nor a view above it hidden or wholly transparent.
    static bool shownInWindow(const kit::View& view)
    {
        for (const kit::View* v = &view; v; v = v->superview())
            if (v->isHidden() || v->alpha() <= 0)
                return false;
        return view.window() != nullptr;
    }

    // Each shown label and button of the error view lies wholly in the list area, and the heading shows where
    // the view takes its full form; the window is rendered to ExploreRefusedSearch<moment><height>.png.
    void expectTheErrorViewInView(const QString& moment)
    {
        SCOPED_TRACE(moment.toStdString());
        app->window()->layoutIfNeeded();
        const QString picture = QStringLiteral("ExploreRefusedSearch%1%2.png").arg(moment).arg(GetParam().windowHeight);
        EXPECT_TRUE(app->window()->renderToFile(renderPath(picture)));
        ErrorView* error = feed().currentErrorView();
        ASSERT_TRUE(error && shownInWindow(*error)) << "no error view shows";
        const QRectF area = listArea();
        std::vector<const kit::View*> parts;
        addShownParts(*error, parts);
        ASSERT_FALSE(parts.empty());
        for (const kit::View* part : parts) {
            const QRectF frame = onWindow(*part);
            const auto* label = dynamic_cast<const kit::Label*>(part);
            const auto* button = dynamic_cast<const kit::Button*>(part);
            const QString name = label ? label->text() : button ? button->currentTitle() : QString();
            EXPECT_GE(frame.top(), area.top()) << qPrintable(name) << " lies under the options row";
            EXPECT_LE(frame.bottom(), area.bottom()) << qPrintable(name) << " lies under the tab bar";
        }
        const kit::Label& heading = error->errorTitleLabel();
        EXPECT_EQ(shownInWindow(heading), GetParam().headingShown) << "the error view's form";
        if (GetParam().headingShown)
            EXPECT_TRUE(area.contains(onWindow(heading))) << "the heading is out of view";
    }
};

// A cine search refused by a busy service shows its error view whole between the options row and the tab bar,
// with its heading where the screen is tall enough: as it first shows, and when Explore is left for another tab
// and shown again, its navigation bar back above the search bar.
TEST_P(ExploreRefusedSearchTest, ShowsItsErrorViewBetweenTheOptionsRowAndTheTabBar)
{
    ASSERT_EQ(app->window()->bounds().height(), GetParam().windowHeight);
    tapTab(1);
    advance(1);
    ASSERT_TRUE(explore());
    ASSERT_NO_FATAL_FAILURE(searchForCines(QStringLiteral("sam")));
    expectTheErrorViewInView(QStringLiteral("FirstShown"));

    ASSERT_NO_FATAL_FAILURE(leaveForActivityAndComeBack());
    expectTheErrorViewInView(QStringLiteral("ShownAgain"));
}

// The refused search's error view is laid out with the list it stands in: its bottom on the tab bar and Retry as far
// above it as the view's form puts it (44 points full, 76 compact), as it first shows and once Explore is shown
// again with its navigation bar back, the list 44 points shorter. A drag up lets it go back where it stood, its
// message in view, and Retry still searches again.
TEST_P(ExploreRefusedSearchTest, ItsErrorViewTakesTheListsHeightWhenTheNavigationBarComesBack)
{
    tapTab(1);
    advance(1);
    ASSERT_TRUE(explore());
    ASSERT_NO_FATAL_FAILURE(searchForCines(QStringLiteral("sam")));
    const double retryAboveBottom = GetParam().headingShown ? 44 : 76;
    const auto expectEndingOnTheTabBar = [&](const char* moment) {
        SCOPED_TRACE(moment);
        app->window()->layoutIfNeeded();
        ErrorView* error = feed().currentErrorView();
        ASSERT_TRUE(error);
        const QRectF bar = tabBar();
        const QRectF view = onWindow(*error);
        // The feed's table stands a point above its screen's bottom and shows its content from two points down.
        EXPECT_LE(view.bottom(), bar.top()) << "the error view runs under the tab bar";
        EXPECT_GE(view.bottom(), bar.top() - 3) << "the error view ends above the tab bar";
        EXPECT_NEAR(view.bottom() - onWindow(error->retryButton()).bottom(), retryAboveBottom, 0.5);
        EXPECT_TRUE(listArea().contains(onWindow(error->errorLine1Label()))) << "the message is out of view";
    };
    expectEndingOnTheTabBar("first shown");
    ASSERT_NO_FATAL_FAILURE(leaveForActivityAndComeBack());
    expectEndingOnTheTabBar("shown again");
    EXPECT_TRUE(app->window()->renderToFile(
        renderPath(QStringLiteral("ExploreRefusedSearchNavigationBarBack%1.png").arg(GetParam().windowHeight))));

    kit::TableView& table = *feed().tableView();
    dragInWindow(table, table.bounds().center(), QPointF(0, -150), [this](double s) { advance(s); }, 0.3, 10);
    advance(2);
    expectEndingOnTheTabBar("dragged up");

    const int asked = int(service.requests("search").size());
    tapInWindow(feed().currentErrorView()->retryButton());
    ASSERT_TRUE(waitForRequests("search", asked + 1)) << "Retry did not take the tap";
    EXPECT_EQ(service.requests("search").last().fields.value("tagName"), "sam");
}

INSTANTIATE_TEST_SUITE_P(Screens, ExploreRefusedSearchTest,
                         testing::Values(RefusedSearchCase{"x86_64", 480, false},
                                         RefusedSearchCase{"iPhone5,2", 568, true}),
                         [](const testing::TestParamInfo<RefusedSearchCase>& info) {
                             return "Height" + std::to_string(int(info.param.windowHeight));
                         });

}
