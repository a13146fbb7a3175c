/*
 * Tests the find-friends source screen: choosing a source by row or by switch, the
 * contacts-refused alert and its Allow button, and where the table sits and how far it scrolls in
 * short and tall windows, with and without the navigation bar. SourceHost counts the delegate's
 * completion calls, which tell when a choice ended the screen. collect walks the view tree depth
 * first to find the table and the switches by type. The fake address book's status is set before
 * each tap to pick the alert path, and the drawn prompts record every alert shown.
 */
#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/FindFriendsSourceController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/Tap.h"
#include "tests/support/WindowInput.h"

namespace {

// Each test reads completed after a tap to tell which actions end the screen and which only change
// the choice.
struct SourceHost final : FindFriendsSourceControllerDelegate {
    int completed = 0;
    void didCompleteFindFriendsSourceController(FindFriendsSourceController&) override { ++completed; }
};

// The views of a kind under view, in the order they are drawn.
template<class T>
void collect(kit::View& view, std::vector<T*>& found)
{
    // Depth first with a view before its subviews, so found keeps drawing order; a matching view
    // is still searched for nested matches.
    if (auto* match = dynamic_cast<T*>(&view))
        found.push_back(match);
    for (const auto& subview : view.subviews())
        collect(*subview, found);
}

}

using FindFriendsSourceControllerTest = PeopleTest;

TEST_F(FindFriendsSourceControllerTest, AnAuthorisedSourceCompletesAtOnceAndRefusedContactsCanBeAllowedFromTheirAlert)
{
    ScopedDrawnPrompts prompts;
    service.route("featuredUsers", {200, usersJson("featured", 0)});
    // A Twitter account id on the user is what makes the screen start with Twitter chosen.
    me->setTwitterAccountId("tw1");
    auto screen = FindFriendsSourceController::sourceController();
    auto host = std::make_shared<SourceHost>();
    screen->setDelegate(host);
    auto window = kit::Window::make({0, 0, 320, 480});
    window->setRootViewController(MivoCreateNavigationController(screen));
    window->makeKeyWindow();   // where the prompts show
    window->render();
    EXPECT_EQ(screen->title(), "Find Friends");
    EXPECT_TRUE(window->renderToFile(renderPath("FindFriendsSourceController.png")));
    EXPECT_TRUE(screen->findingOnTwitter()) << "preset from the authorisation";

    // Exactly one table is expected anywhere in the window; tapRow works on it.
    std::vector<kit::TableView*> tables;
    collect(*window, tables);
    ASSERT_EQ(tables.size(), 1u);
    // A real touch: finger down on the cell's center, held 0.2 seconds, lifted at the same point,
    // then processEvents so the tap is handled before the checks.
    const auto tapRow = [&](int row) {
        auto cell = tables[0]->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        const QPointF point = fingerDownOn(*cell, cell->bounds().center(), 1);
        advance(0.2);
        window->touchEnded(1, point);
        processEvents();
    };
    // An authorised source completes at once: the count goes to 1 and only Twitter is chosen.
    tapRow(1);   // Twitter
    EXPECT_EQ(host->completed, 1);
    EXPECT_TRUE(screen->findingOnTwitter());
    EXPECT_FALSE(screen->findingOnFB());
    EXPECT_FALSE(screen->findingWithAddressBook());

    // With contacts denied the contact list row shows the alert instead of completing, and Ok
    // leaves the status denied.
    book->status = services::ContactsAuthorization::Denied;
    tapRow(2);   // the contact list
    EXPECT_EQ(host->completed, 1);
    EXPECT_FALSE(screen->findingWithAddressBook());
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.back().title, "Cannot Find Friends");
    EXPECT_EQ(prompts->prompts.back().buttons, QStringList({"Ok", "Allow"}));
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
    EXPECT_EQ(host->completed, 1);
    EXPECT_EQ(book->status, services::ContactsAuthorization::Denied);

    // Each source row carries its switch, kept transparent; turning the contact list's on while contacts are
    // refused turns it off again with the settings alert.
    std::vector<kit::Switch*> switches;
    // Rows 0 to 2 of section 0 each hold one switch, gathered in row order, so switches[2] belongs
    // to the contact list.
    for (int row = 0; row < 3; ++row) {
        auto cell = tables[0]->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        collect(*cell, switches);
    }
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0]->alpha(), 0);
    EXPECT_TRUE(switches[1]->isOn()) << "Twitter's switch shows the authorised source";
    // A fully transparent switch takes no finger: its value is changed as code would.
    switches[2]->setOn(true);
    switches[2]->sendActionsForControlEvents(kit::ControlEvent::ValueChanged);
    // Turned on while denied, the switch flips back off at once and the second alert shows; its
    // Allow authorizes contacts and turns the switch and the choice on.
    EXPECT_FALSE(switches[2]->isOn());
    EXPECT_FALSE(screen->findingWithAddressBook());
    ASSERT_EQ(prompts->prompts.size(), 2u);
    EXPECT_EQ(prompts->prompts.back().message, "You need to authorize Kelmora to access your contacts. Choose Allow here to let it read them.");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Allow")));
    EXPECT_EQ(book->status, services::ContactsAuthorization::Authorized);
    EXPECT_TRUE(switches[2]->isOn());
    EXPECT_TRUE(screen->findingWithAddressBook());
    EXPECT_EQ(host->completed, 1) << "a switch only changes the choice";

    // Allowed from the alert of the contact list's row, the list is chosen as when it was allowed all along.
    book->status = services::ContactsAuthorization::Denied;
    // Denied again, the row shows a third alert; its Allow completes the screen a second time, and
    // the contacts choice replaces Twitter's.
    tapRow(2);
    ASSERT_EQ(prompts->prompts.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Allow")));
    EXPECT_EQ(host->completed, 2);
    EXPECT_TRUE(screen->findingWithAddressBook());
    EXPECT_FALSE(screen->findingOnTwitter());
}

// The list ends on the screen's bottom on the short and the tall window, under the navigation bar and without it,
// and a thumb low on the screen drags it to its last row, which rests on screen and opens the user search.
TEST_F(FindFriendsSourceControllerTest, ItsListEndsOnTheScreensBottomAndReachesItsLastRowOnEitherWindow)
{
    struct Case {
        const char* name;
        double windowHeight;
        bool navigationBarHidden;
    };
    // Each window height, 480 and 568, with the navigation bar shown and hidden.
    const Case cases[] = {{"480NavigationBar", 480, false}, {"568NavigationBar", 568, false},
                          {"480NoNavigationBar", 480, true}, {"568NoNavigationBar", 568, true}};
    const auto onWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    service.route("featuredUsers", {200, usersJson("featured", 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = FindFriendsSourceController::sourceController();
        auto window = kit::Window::make({0, 0, 320, c.windowHeight});
        auto navigation = MivoCreateNavigationController(screen);
        window->setRootViewController(navigation);
        window->makeKeyWindow();
        // Hidden or shown without animation, so the layout right after gives the final frames.
        navigation->setNavigationBarHidden(c.navigationBarHidden, false);
        window->layoutIfNeeded();
        std::vector<kit::TableView*> tables;
        collect(*screen->view(), tables);
        ASSERT_EQ(tables.size(), 1u);
        kit::TableView& table = *tables[0];
        // The screen's view in window points; in every case its bottom must be the window's
        // bottom.
        const QRectF area = onWindow(*screen->view());
        ASSERT_EQ(area.bottom(), c.windowHeight);
        EXPECT_EQ(onWindow(table), area) << "the list does not fill the screen";
        EXPECT_TRUE(window->renderToFile(renderPath(QStringLiteral("FindFriendsSourceList%1.png").arg(c.name))));

        // The drag starts near area.bottom(), low on the screen, and scrolls toward the end of the
        // list.
        dragUpFromLowOnScreen(table, area.bottom(), [this](double s) { advance(s); });
        // Row 0 of section 1 is the last row, the one that opens the user search.
        const kit::IndexPath search{1, 0};
        const auto last = table.cellForRowAtIndexPath(search);
        ASSERT_TRUE(last && last->window()) << "the last row is not on screen";
        EXPECT_TRUE(area.contains(onWindow(*last))) << "the last row rests off the screen";
        tapRowInWindow(table, search);
        advance(1);
        EXPECT_NE(navigation->topViewController(), screen.get()) << "the user search did not open";
        // Clearing the root lets the window and screen go before the next case builds new ones.
        window->setRootViewController(nullptr);
    }
}
