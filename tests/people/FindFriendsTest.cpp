/*
 * Exercises the find-friends workflow steps and the find-friends screen against a fake address
 * book of two contacts and a service that matches both by e-mail. The fixture builds one 320 by
 * 480 key window, and showRoot wraps whatever controller a test starts with in a navigation
 * controller shown in it. The helpers tap controls after a render, read the latest alert, tracked
 * event or help label, and empty the address book of addresses. The tests follow each flow from
 * the contacts permission, through the allEmailFriends search and follow or unfollow all, to the
 * next step and the analytics event recorded at the end.
 */
#include "platform/kit/AlertView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/people/FindFriendsController.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/WindowInput.h"

namespace {

// Counts how often the workflow reports it finished; only the last step's Next should raise it.
struct FlowEnd final : FindFriendsWorkflowControllerDelegate {
    int finished = 0;
    void didFinishFindFriendsWorkflowController(FindFriendsWorkflowController&) override { ++finished; }
};

// A card with a name and exactly one e-mail address; an empty email still leaves one entry in
// emails.
services::ContactRecord contact(const QString& first, const QString& last, const QString& email)
{
    services::ContactRecord record;
    record.firstName = first;
    record.lastName = last;
    record.emails = {email};
    return record;
}

}

class FindFriendsTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        service.route("featuredUsers", {200, usersJson("featured", 0)});
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        // Two contacts, and allEmailFriends matching both as ids 1 and 2; every found count of 2
        // below comes from this pair.
        book->records = {contact("Ann", "Lee", "ann@example.org"), contact("Bo", "Ray", "bo@example.org")};
        service.route("allEmailFriends", {200, R"({"friends": [{"id": "1", "name": "Ann Lee"}, {"id": "2", "name": "Bo Ray"}]})"});
    }
    void TearDown() override
    {
        // The navigation controller goes before the window, then pending events run before the
        // base fixture tears down.
        navigation.reset();
        window.reset();
        processEvents();
        PeopleTest::TearDown();
    }
    void showRoot(std::shared_ptr<kit::ViewController> root)
    {
        // Each call replaces the fixture's navigation controller and the window's root, then
        // renders so taps find laid-out views.
        navigation = MivoCreateNavigationController(std::move(root));
        window->setRootViewController(navigation);
        window->render();
    }
    std::shared_ptr<kit::AlertView> lastAlert() const
    {
        // Null when no alert was shown, and null as well when the latest shown entry is not an
        // AlertView.
        return alerts->shown.empty() ? nullptr : std::dynamic_pointer_cast<kit::AlertView>(alerts->shown.back());
    }
    const Event* lastEvent(const QString& name) const
    {
        // Searches from the newest event back, so the latest event with the name is returned, or
        // null if none.
        for (auto it = trackedEvents.rbegin(); it != trackedEvents.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    // Taps the middle of a view, as a finger does.
    void tapOn(kit::View& view)
    {
        window->render();
        tapInWindow(view);
    }
    // A tap on the find-friends screen's row with this id.
    void tapRowWithId(FindFriendsController& screen, int rowId)
    {
        window->render();
        const auto& sections = screen.sections();
        for (size_t s = 0; s < sections.size(); ++s) {
            for (size_t r = 0; r < sections[s]->rows().size(); ++r) {
                if (sections[s]->rows()[r]->objId() == rowId)
                    return tapRowInWindow(*screen.tableView(), kit::IndexPath{int(s), int(r)});
            }
        }
        FAIL() << "no row " << rowId;
    }
    // A tap on Next in the step's bar.
    void tapNext(FindFriendsWorkflowController& step)
    {
        window->render();
        tapBarItemInWindow(step.navigationItem().rightBarButtonItem());
    }
    // The passing help label's text once it shows, or empty.
    QString helpText()
    {
        advance(HelpLabel::showDelay);
        for (const auto& view : window->subviews())
            if (auto help = std::dynamic_pointer_cast<HelpLabel>(view))
                return help->label().text();
        return {};
    }
    // The titles of the notices shown so far.
    QStringList noticeTitles() const
    {
        QStringList titles;
        for (const auto& prompt : prompts->prompts)
            titles << prompt.title;
        return titles;
    }
    // An address book that cannot tell anyone to look for: none at all, or cards without an e-mail address.
    void withoutContactAddresses(bool noBook)
    {
        book->readable = !noBook;
        book->records = {contact("Ann", "Lee", "")};
        book->records.front().emails.clear();
    }

    ScopedDrawnPrompts prompts;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<FlowEnd> flowEnd = std::make_shared<FlowEnd>();
};

TEST_F(FindFriendsTest, OnboardingFollowsTheFriendsFoundAndKeepsUnfollowAllInReach)
{
    // NotDetermined with answer true: the find tap asks the person once and is granted.
    book->status = services::ContactsAuthorization::NotDetermined;
    book->answer = true;
    service.route("unfollowUsers", {200, "{}"});
    auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
    step->setDelegate(flowEnd);
    // With auto-follow the search sends auto_follow 1 and both matched users end up followed
    // without any further tap.
    step->setAutoFollow(true);
    showRoot(step);
    EXPECT_EQ(step->title(), "Find Friends");
    EXPECT_EQ(step->titleLabel()->text(), "Your Friends");
    EXPECT_TRUE(step->followAllButton()->isHidden());
    tapOn(*step->findFriendsButton());
    EXPECT_EQ(book->requests, 1) << "the person is asked first";
    // Waits for mode 1, after which the count, the labels and both buttons are checked.
    ASSERT_TRUE(runUntil([&] { return step->mode() == 1; }));
    EXPECT_EQ(service.requests("allEmailFriends").first().fields.value("auto_follow"), "1");
    EXPECT_TRUE(appData->isFollowingUser(makeUser("1", "")));
    EXPECT_TRUE(appData->isFollowingUser(makeUser("2", "")));
    EXPECT_EQ(step->friendCount(), 2);
    EXPECT_EQ(step->friendCountLabel()->text(), "2 friends found");
    EXPECT_FALSE(step->followAllButton()->isHidden());
    // Everyone is already followed, so the button offers Unfollow All.
    EXPECT_EQ(step->followAllButton()->titleForState(kit::ControlState::Normal), "Unfollow All");
    EXPECT_TRUE(step->findFriendsButton()->isHidden());
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("FindFriendsWorkflowFound.png")));

    // One tap sends one unfollowUsers request and the title goes back to Follow All.
    tapOn(*step->followAllButton());
    ASSERT_TRUE(waitForRequests("unfollowUsers", 1));
    EXPECT_EQ(step->followAllButton()->titleForState(kit::ControlState::Normal), "Follow All");

    ASSERT_TRUE(runUntil([] { return !MivoIsBlockingOverlayShown(); })) << "the busy overlay stays over Next";
    // Next is tapped only after the blocking overlay is gone, so the tap reaches the bar item.
    tapNext(*step);
    EXPECT_TRUE(alerts->shown.empty()) << "after a search Next goes on at once";
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto next = std::dynamic_pointer_cast<FindFriendsWorkflowController>(navigation->viewControllers().back());
    ASSERT_TRUE(next);
    // Next pushes the Facebook step and carries autoFollow over to it.
    EXPECT_EQ(next->state(), FindFriendsWorkflowFacebook);
    EXPECT_TRUE(next->autoFollow());
    const auto* event = lastEvent("OnboardFoundFriendsEvent");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->properties.value("eventType"), "Success");
    EXPECT_EQ(event->properties.value("sourceNetwork"), "Contacts");
    EXPECT_EQ(event->properties.value("numFriendsFound"), 2);
    // The event reports the Contacts search with its 2 friends, and followedAll false after the
    // unfollow tap.
    EXPECT_EQ(event->properties.value("followedAll"), false);
}

TEST_F(FindFriendsTest, FromActivityFollowAllFollowsEveryoneListed)
{
    // Already authorized, so the tap searches without asking; without auto-follow the request
    // sends 0 and nobody is followed until Follow All.
    book->status = services::ContactsAuthorization::Authorized;
    service.route("followUsers", {200, "{}"});
    auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
    showRoot(step);
    tapOn(*step->findFriendsButton());
    ASSERT_TRUE(runUntil([&] { return step->mode() == 1; }));
    EXPECT_EQ(service.requests("allEmailFriends").first().fields.value("auto_follow"), "0");
    EXPECT_FALSE(appData->isFollowingUser(makeUser("1", "")));
    EXPECT_EQ(step->followAllButton()->titleForState(kit::ControlState::Normal), "Follow All");
    tapOn(*step->followAllButton());
    ASSERT_TRUE(waitForRequests("followUsers", 1));
    EXPECT_EQ(step->followAllButton()->titleForState(kit::ControlState::Normal), "Unfollow All");
    // The people controller's following total reaches 2, one for each listed friend.
    ASSERT_TRUE(runUntil([&] { return step->peopleController()->totalFollowing() == 2; }));
}

TEST_F(FindFriendsTest, SkippingAsksFirstAndTheLastStepEndsTheFlow)
{
    auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
    step->setDelegate(flowEnd);
    showRoot(step);
    // Next without a search asks first; cancelling leaves one controller and records no event.
    tapNext(*step);
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Are you sure?");
    tapAlertButton(*alert, alert->cancelButtonIndex());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(lastEvent("OnboardFoundFriendsEvent"));
    tapNext(*step);
    // Button 1 confirms the skip: the next step is pushed and the event reports Skip with
    // numFriendsFound -1, no search having run.
    tapAlertButton(*lastAlert(), 1);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    const auto* event = lastEvent("OnboardFoundFriendsEvent");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->properties.value("eventType"), "Skip");
    EXPECT_EQ(event->properties.value("numFriendsFound"), -1);

    // The Twitter step is the last one: confirming its skip calls the delegate once and pushes
    // nothing, leaving three controllers.
    auto last = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowTwitter);
    last->setDelegate(flowEnd);
    navigation->pushViewController(last, false);
    window->render();
    EXPECT_EQ(last->title(), "Twitter");
    tapNext(*last);
    tapAlertButton(*lastAlert(), 1);
    EXPECT_EQ(flowEnd->finished, 1);
    EXPECT_EQ(navigation->viewControllers().size(), 3u) << "the last step pushes nothing";
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("FindFriendsWorkflowTwitter.png")));
}

// The "Mobile #" badge of the Facebook and Twitter steps is a label clear of the search button: a tap on the button
// reaches the button, and the contacts step shows no badge.
TEST_F(FindFriendsTest, TheMobileBadgeLeavesTheSearchButtonFree)
{
    for (const int state : {FindFriendsWorkflowContacts, FindFriendsWorkflowFacebook, FindFriendsWorkflowTwitter}) {
        SCOPED_TRACE(state);
        auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(state);
        showRoot(step);
        kit::Label* badge = step->mobileLabel();
        kit::Button* search = step->findFriendsButton();
        ASSERT_TRUE(badge && search);
        EXPECT_EQ(badge->text(), "Mobile #");
        // Alpha 0 on the contacts step and 1 on the two network steps; the text is the same on all
        // three.
        EXPECT_EQ(badge->alpha(), state == FindFriendsWorkflowContacts ? 0.0 : 1.0);
        EXPECT_FALSE(badge->frame().intersects(search->frame())) << "the badge covers the search button";
        EXPECT_EQ(badge->frame().height(), search->frame().height());
        // A point 4 points in from the button's top right corner, in window coordinates, where the
        // badge would overlap if it reached the button.
        const QPointF corner = search->convertPointToView(QPointF(search->bounds().right() - 4, search->bounds().top() + 4), window.get());
        const auto hitView = window->hitTest(corner);
        kit::View* hit = hitView.get();
        // The hit view counts if it is the button or lies inside it, so the walk goes up the
        // superviews until it meets the button or runs out.
        while (hit && hit != search)
            hit = hit->superview();
        EXPECT_TRUE(hit) << "the button's corner does not take a tap";
        if (state == FindFriendsWorkflowFacebook) {
            EXPECT_TRUE(window->renderToFile(renderPath("FindFriendsWorkflowFacebook.png")));
        }
    }
}

// Contacts refused before: the alert says so and offers to allow them here, this computer having no settings of
// its own for it. "Ok" leaves them refused and searches nothing; "Allow" keeps the new answer and the search runs.
TEST_F(FindFriendsTest, RefusedContactsCanBeAllowedFromTheirAlert)
{
    for (const bool workflow : {true, false}) {
        SCOPED_TRACE(workflow ? "the find-friends step" : "the find-friends screen");
        // Each pass starts denied with no prompts and notes the current search count, so its
        // checks count only its own requests.
        book->status = services::ContactsAuthorization::Denied;
        prompts->prompts.clear();
        const int searches = int(service.requests("allEmailFriends").size());
        std::function<void()> tapContacts;
        std::function<bool()> listed;
        // The step is tapped through its search button and counts as listed at mode 1; the screen
        // is tapped at row 2 of section 1 and counts as listed once a second controller is pushed.
        if (workflow) {
            auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
            showRoot(step);
            tapContacts = [this, step] { tapOn(*step->findFriendsButton()); };
            listed = [step] { return step->mode() == 1; };
        } else {
            auto screen = FindFriendsController::findFriendsController();
            showRoot(screen);
            tapContacts = [this, screen] {
                window->render();
                tapRowInWindow(*screen->tableView(), {1, 2});   // "From My Contact List"
            };
            listed = [this] { return navigation->viewControllers().size() == 2; };
        }

        tapContacts();
        ASSERT_EQ(prompts->prompts.size(), 1u);
        EXPECT_EQ(prompts->prompts.back().title, "Cannot Find Friends");
        EXPECT_EQ(prompts->prompts.back().message, "You need to authorize Kelmora to access your contacts. Choose Allow here to let it read them.");
        EXPECT_EQ(prompts->prompts.back().buttons, QStringList({"Ok", "Allow"}));
        ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
        // Lets anything the Ok tap started finish before checking that no search ran.
        settle();
        EXPECT_EQ(book->status, services::ContactsAuthorization::Denied);
        EXPECT_EQ(service.requests("allEmailFriends").size(), searches) << "\"Ok\" searched";
        EXPECT_FALSE(listed());

        tapContacts();
        // A second tap shows the alert again; Allow sets the status to authorized and runs exactly
        // one search.
        ASSERT_EQ(prompts->prompts.size(), 2u);
        ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Allow")));
        EXPECT_EQ(book->status, services::ContactsAuthorization::Authorized);
        ASSERT_TRUE(runUntil(listed)) << "allowed, the contacts were not searched";
        EXPECT_EQ(service.requests("allEmailFriends").size(), searches + 1);
        EXPECT_EQ(book->requests, 0) << "the person was asked again by the platform's prompt";
    }
}

TEST_F(FindFriendsTest, TheFindFriendsScreenPushesTheFoundListAndReportsItWhenItLeaves)
{
    book->status = services::ContactsAuthorization::Authorized;
    auto screen = FindFriendsController::findFriendsController();
    // This tracking source is what AppFoundFriendsEvent reports once the list is left.
    screen->setTrackingSource("Settings");
    screen->setTitle("Find & Invite Friends");
    showRoot(screen);
    EXPECT_TRUE(window->renderToFile(renderPath("FindFriendsController.png")));
    // The contacts row pushes a people list titled Contacts with Follow All as its right button.
    tapRowWithId(*screen, FindFriendsController::RowContacts);
    ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().size() == 2; }));
    auto list = std::dynamic_pointer_cast<PeopleController>(navigation->viewControllers().back());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Contacts");
    EXPECT_EQ(list->rightButtonType(), PeopleController::RightButtonFollowAll);
    advance(1);   // the list slides in
    window->render();
    // Going back from the list is what records AppFoundFriendsEvent, with the two contacts found
    // and nothing followed.
    tapOn(*navigation->navigationBar().backButton());
    advance(1);
    window->render();
    const auto* event = lastEvent("AppFoundFriendsEvent");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->properties.value("trackingSource"), "Settings");
    EXPECT_EQ(event->properties.value("sourceNetwork"), "Contacts");
    EXPECT_EQ(event->properties.value("numFriendsFound"), 2);
    EXPECT_EQ(event->properties.value("followedAll"), false);
}

TEST_F(FindFriendsTest, ARefusedContactsPromptSearchesNothing)
{
    book->status = services::ContactsAuthorization::NotDetermined;
    // The platform prompt answers no: one request, no search, and nothing pushed.
    book->answer = false;
    auto screen = FindFriendsController::findFriendsController();
    showRoot(screen);
    tapRowWithId(*screen, FindFriendsController::RowContacts);
    processEvents();
    settle();
    EXPECT_EQ(book->requests, 1);
    EXPECT_TRUE(service.requests("allEmailFriends").isEmpty());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// Allowing the contacts when there is nothing in them to look for is a search that found nobody, on the onboarding
// step and on the find-friends screen, and asks the service nothing.
TEST_F(FindFriendsTest, AllowingContactsWithoutAnyAddressFindsNobody)
{
    // Waits, through helpText, for the passing label to say no friends were found.
    const auto noFriendsShown = [&] {
        return runUntil([&] { return helpText() == "No friends were found"; });
    };
    for (const bool noBook : {true, false}) {
        SCOPED_TRACE(noBook ? "no address book" : "cards without an e-mail address");
        // Each pass resets the book, the prompts and the request count, and first waits for any
        // label left from the previous pass to go.
        withoutContactAddresses(noBook);
        prompts->prompts.clear();
        book->status = services::ContactsAuthorization::NotDetermined;
        book->answer = true;
        book->requests = 0;
        ASSERT_TRUE(runUntil([&] { return helpText().isEmpty(); })) << "an earlier label is still passing";
        auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
        showRoot(step);
        tapOn(*step->findFriendsButton());
        ASSERT_TRUE(noFriendsShown()) << "the search ends without a word";
        EXPECT_TRUE(noticeTitles().isEmpty());
        // The person is asked once; with nothing to look for the service gets no request, and the
        // step stays at mode 0 with a count of 0.
        EXPECT_EQ(book->requests, 1);
        EXPECT_TRUE(service.requests("allEmailFriends").isEmpty());
        EXPECT_EQ(step->friendCount(), 0);
        EXPECT_EQ(step->mode(), 0);

        ASSERT_TRUE(runUntil([&] { return helpText().isEmpty(); }));
        auto screen = FindFriendsController::findFriendsController();
        showRoot(screen);
        // Row 2 of section 1 is the contact list row, as in the refused-contacts test.
        auto cell = screen->tableView()->cellForRowAtIndexPath(kit::IndexPath{1, 2});
        ASSERT_TRUE(cell);
        tapOn(*cell);
        ASSERT_TRUE(noFriendsShown());
        EXPECT_TRUE(noticeTitles().isEmpty());
        EXPECT_TRUE(service.requests("allEmailFriends").isEmpty());
        EXPECT_EQ(navigation->viewControllers().size(), 1u) << "no list of nobody";
    }
}

// Contacts with addresses that match nobody are a search that found no friends, not missing contacts.
TEST_F(FindFriendsTest, ContactsThatMatchNobodyAreNoMissingContacts)
{
    book->status = services::ContactsAuthorization::Authorized;
    // Overrides the SetUp route so the search comes back with an empty friends list.
    service.route("allEmailFriends", {200, R"({"friends": []})"});
    auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
    showRoot(step);
    tapOn(*step->findFriendsButton());
    ASSERT_TRUE(waitForRequests("allEmailFriends", 1));
    ASSERT_TRUE(runUntil([&] { return step->friendCount() == 0; }));
    // The search does send its request and ends at count 0; the help label then says no friends
    // were found, and no prompt shows.
    ASSERT_TRUE(runUntil([&] { return !helpText().isEmpty(); }));
    EXPECT_EQ(helpText(), "No friends were found");
    EXPECT_TRUE(prompts->prompts.empty());
}
