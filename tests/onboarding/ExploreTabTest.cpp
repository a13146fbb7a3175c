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
        auto window = app->window();
        const kit::TableView& table = *list()->tableView();
        window->scrollWheel(table.convertPointToView(table.bounds().center(), window.get()), {0, 1e6});
        advance(kit::ScrollView::wheelPause + 0.5);
        dragInWindow(table, table.bounds().center(), QPointF(0, -150), [this](double s) { advance(s); }, 0.3, 10);
        advance(2);
        window->layoutIfNeeded();
        window->render();
        auto* more = list()->loadMoreButton();
        return more && more->window() ? onWindow(*more) : QRectF();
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

}
