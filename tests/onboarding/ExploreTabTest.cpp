#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/feeds/ExploreController.h"
#include "rezuraviziz/feeds/FeedsServices.h"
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

    tapTab(3);
    advance(1);
    tapTab(1);
    advance(1);
    ASSERT_EQ(explore()->mode(), 1) << "the search was left";
    ASSERT_FALSE(explore()->navigationController()->isNavigationBarHidden());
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

}
