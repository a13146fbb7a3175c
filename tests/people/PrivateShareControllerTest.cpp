/*
 * Drives the private-share picker through a real window with touches, drags and keys, and checks
 * what it lists, which bubbles it shows and what it hands to its delegate. SetUp loads three
 * friends and makes a 320 by 480 key window; show() then builds a fresh picker in a given mode,
 * wraps it in a navigation controller and makes that the root. ShareHost is the delegate for both
 * the picker and the people list, and keeps whatever was last handed over so each test can check
 * it. Friend rows sit in section 1 of the table, at the same index as in friendsFound(), which is
 * how rowOf() and tapFriend() find them.
 */
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/PeopleController.h"
#include "rezuraviziz/people/PrivateShareController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// privateShareControllerDone replaces friends and contacts on each call and bumps done, so the
// checks see only the last hand-over; added is also replaced, not appended to.
struct ShareHost final : PrivateShareControllerDelegate, PeopleControllerDelegate {
    std::vector<std::shared_ptr<AppUser>> friends;
    std::vector<ServerFriendData> contacts;
    int done = 0;
    std::vector<std::shared_ptr<AppUser>> added;
    void privateShareControllerDone(PrivateShareController&, const std::vector<std::shared_ptr<AppUser>>& f,
                                    const std::vector<ServerFriendData>& c) override
    {
        ++done;
        friends = f;
        contacts = c;
    }
    void didSelectUsersToAdd(const std::vector<std::shared_ptr<AppUser>>& users) override { added = users; }
};

// Keeps the order of the list, so comparisons check ranking as well as membership.
QStringList userNames(const std::vector<std::shared_ptr<AppUser>>& users)
{
    QStringList result;
    for (const auto& u : users)
        result << u->name();
    return result;
}

}

class PrivateShareControllerTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // Gives the featuredUsers route a successful reply built by usersJson, so the picker's
        // request for it is answered.
        service.route("featuredUsers", {200, usersJson("featured", 0)});
        // The friends arrive out of alphabetical order, and the names are chosen for the search
        // test: typing "An" should match Anvil at its start and Banana in its middle, but not
        // Cara.
        loadFriends(R"({"friends": [{"id": "1", "name": "Banana"}, {"id": "2", "name": "Anvil"}, {"id": "3", "name": "Cara"}]})");
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
    }
    void TearDown() override
    {
        // The controllers and the window go first, and pending events are processed before the
        // base fixture tears down.
        navigation.reset();
        picker.reset();
        window.reset();
        processEvents();
        PeopleTest::TearDown();
    }
    // A new picker is made on each call. Its mode is set before it is placed in a window, because
    // tests check the title and section-zero rows right after show().
    void show(int mode)
    {
        picker = PrivateShareController::privateShareController();
        picker->setMode(mode);
        picker->setDelegate(host);
        navigation = MivoCreateNavigationController(picker);
        window->setRootViewController(navigation);
        window->render();
    }
    // A finger on a friend's row, held for a moment as the table wants before it takes a touch as a tap.
    void tapFriend(const QString& name)
    {
        // rowOf returns -1 for an unknown name, which stops the helper at the ASSERT instead of
        // tapping a wrong row.
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        auto* table = picker->tableView();
        // The keyboard may cover the row: the user drags the list a little by its top first, which puts it away.
        dragInWindow(*table, QPointF(table->bounds().center().x(), table->bounds().top() + 10), QPointF(0, 40),
                     [this](double seconds) { advance(seconds); }, 0.2, 4);
        advance(0.5);
        ASSERT_FALSE(picker->contactPickerView()->textField().isFirstResponder()) << "the drag left the keyboard up";
        // Friend rows sit in section 1, with the row matching the friend's index in
        // friendsFound().
        auto cell = table->cellForRowAtIndexPath({1, row});
        ASSERT_TRUE(cell) << name.toStdString() << "'s row is not on the screen";
        // Finger id 1 goes down at the cell's centre, stays for 0.2 s and is lifted at the same
        // point.
        const QPointF point = fingerDownOn(*cell, cell->bounds().center(), 1);
        advance(0.2);
        window->touchEnded(1, point);
        processEvents();
    }
    void tapBubble(int index)
    {
        auto* bubbles = picker->contactPickerView();
        // bubbleFrame is in the bubble view's own coordinates, which is what tapInside takes;
        // index 0 is the first bubble chosen.
        tapInside(*bubbles, bubbles->bubbleFrame(index).center());
    }
    // A tap on the right button of the top screen's bar (Done, Next, add, +).
    void tapRightButton()
    {
        // The bar is rendered first so the button has its current frame; a choice can rebuild the
        // bar, as the title test shows.
        window->render();
        // topViewController is used so that after the people list pushes the picker, the tap
        // reaches the picker's button and not the list's.
        tapBarItemInWindow(navigation->topViewController()->navigationItem().rightBarButtonItem());
        processEvents();
    }
    void key(int key, const QString& text = {})
    {
        // A key code of 0 with text types that character; Backspace is sent with no text.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        window->sendKey(event);
    }
    int rowOf(const QString& name) const
    {
        const auto& found = picker->friendsFound();
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i]->name() == name)
                return int(i);
        return -1;
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<PrivateShareController> picker;
    std::shared_ptr<ShareHost> host = std::make_shared<ShareHost>();
};

TEST_F(PrivateShareControllerTest, SearchPutsPrefixMatchesFirstAndChoosingClearsIt)
{
    show(PrivateShareSend);
    EXPECT_EQ(picker->title(), "Send Privately");
    // Send mode shows the contacts row and then the other fixed row in section zero, in that
    // order.
    EXPECT_EQ(picker->sectionZeroRows(), (std::vector<int>{PrivateShareController::RowContacts, PrivateShareController::RowFacebook}));
    EXPECT_EQ(picker->doneButtonTitle(), "Done") << "mode 0 always offers Done";
    auto& field = picker->contactPickerView()->textField();
    tapInWindow(field);
    key(0, "A");
    key(0, "n");
    // A match at the start ranks first: Anvil starts with "An", Banana only holds it later, and
    // Cara is filtered out.
    EXPECT_EQ(userNames(picker->friendsFound()), QStringList({"Anvil", "Banana"}));
    tapFriend("Banana");
    // Choosing a friend also clears the field (checked below), so the list goes back to all three
    // friends.
    EXPECT_EQ(picker->friendsFound().size(), 3u) << "choosing shows the whole list again";
    EXPECT_EQ(picker->bubbleTitles(), QStringList({"Banana"}));
    EXPECT_EQ(field.text(), "");
    tapFriend("Cara");
    EXPECT_EQ(picker->contactPickerView()->bubbleTitles(), QStringList({"Banana", "Cara"}));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("PrivateShareController.png")));

    // Backspace in the empty field selects the last bubble, and a second one takes that choice back.
    tapInWindow(field);
    ASSERT_TRUE(field.isFirstResponder());
    // Two bubbles exist (Banana, Cara), so the first Backspace selects index 1, the last one.
    key(Qt::Key_Backspace);
    EXPECT_EQ(picker->contactPickerView()->selectedBubble(), 1);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("PrivateShareControllerSelectedBubble.png")));
    key(Qt::Key_Backspace);
    EXPECT_EQ(picker->bubbleTitles(), QStringList({"Banana"}));
    EXPECT_EQ(picker->contactPickerView()->bubbleTitles(), QStringList({"Banana"}));
    EXPECT_EQ(userNames(picker->selectedFriends()), QStringList({"Banana"}));
    tapRightButton();
    EXPECT_EQ(userNames(host->friends), QStringList({"Banana"}));
    // No contacts were chosen here, so the host gets only friends.
    EXPECT_TRUE(host->contacts.empty());
}

// On the short and the tall window the list runs from the bubble picker's bottom to the screen's, and a thumb low on
// the screen drags it to its end, where the last friend rests on the screen's bottom and can be chosen.
TEST_F(PrivateShareControllerTest, TheListEndsOnTheScreensBottomOnEitherWindow)
{
    // Thirty friends are enough to make the list scroll on both window heights.
    service.route("allFriends", {200, usersJson("friends", 30, 100)});
    auto cache = FriendsCache::defaultCache();
    cache->asyncLoadFriends();
    // Waits until the cache holds exactly 30 friends, so the picker is shown with the whole list.
    ASSERT_TRUE(runUntil([&] { return cache->friends() && cache->friends()->size() == 30; }));
    // Passing nullptr converts to window coordinates, so frames from different views can be
    // compared directly.
    const auto onWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    for (const double height : {480.0, 568.0}) {
        SCOPED_TRACE(height);
        // Each height gets its own window, which replaces the fixture's window for the rest of the
        // test.
        window = kit::Window::make({0, 0, 320, height});
        window->makeKeyWindow();
        show(PrivateShareSend);
        advance(0.5);
        window->layoutIfNeeded();
        kit::TableView& table = *picker->tableView();
        const QRectF area = onWindow(*picker->view());
        ASSERT_EQ(area.bottom(), height);
        // The expected frame runs from the bubble picker's bottom edge to the bottom-right corner
        // of the picker's view.
        EXPECT_EQ(onWindow(table), QRectF(QPointF(area.left(), onWindow(*picker->contactPickerView()).bottom()), area.bottomRight()))
            << "the list does not fill the screen below the bubble picker";

        dragUpFromLowOnScreen(table, area.bottom(), [this](double s) { advance(s); });
        dragToTheEnd(table, [this](double s) { advance(s); });
        EXPECT_TRUE(window->renderToFile(renderPath(QStringLiteral("PrivateShareControllerEnd%1.png").arg(height))));
        const QString lastName = picker->friendsFound().back()->name();
        // The last friend is row size − 1 of section 1.
        const auto last = table.cellForRowAtIndexPath({1, int(picker->friendsFound().size()) - 1});
        ASSERT_TRUE(last && last->window()) << "the last friend is not on screen at the end of the list";
        // An exact match: the last row's bottom must land on the screen's bottom, not just near
        // it.
        EXPECT_DOUBLE_EQ(onWindow(*last).bottom(), area.bottom()) << "the list ends off the screen's bottom";
        const QPointF point = fingerDownOn(*last, last->bounds().center(), 1);   // held, as the table wants for a tap
        advance(0.2);
        window->touchEnded(1, point);
        processEvents();
        EXPECT_EQ(picker->bubbleTitles(), QStringList({lastName}));
        // Clears the root before the next height builds a new window and picker.
        window->setRootViewController(nullptr);
    }
}

TEST_F(PrivateShareControllerTest, ANewConversationListsTheUserFirstAndOffersNextOnlyWithAChoice)
{
    show(PrivateShareConversation);
    EXPECT_EQ(picker->title(), "New Conversation");
    ASSERT_FALSE(picker->friendsFound().empty());
    // rowName shows the user's own entry as "Me (Me)", and conversation mode lists it first.
    EXPECT_EQ(PrivateShareController::rowName(*picker->friendsFound().front()), "Me (Me)");
    EXPECT_TRUE(picker->sectionZeroRows().empty());
    // Conversation mode shows no Done until a friend is chosen; then the button reads Next.
    EXPECT_EQ(picker->doneButtonTitle(), "");
    tapFriend("Me");
    EXPECT_EQ(picker->doneButtonTitle(), "Next");
    tapBubble(0);
    EXPECT_EQ(picker->contactPickerView()->selectedBubble(), 0) << "a tap selects a bubble";
    key(0, "x");
    EXPECT_EQ(picker->contactPickerView()->selectedBubble(), -1) << "typing lets it go";
    // Typing lets go of the bubble but keeps the choice.
    EXPECT_EQ(picker->bubbleTitles().size(), 1);
    // With no bubble selected, this Backspace deletes only the typed character.
    key(Qt::Key_Backspace);   // the typed x
    tapBubble(0);
    // Selecting the only bubble and deleting it removes the choice, so the Next button goes away
    // again.
    key(Qt::Key_Backspace);
    EXPECT_EQ(picker->doneButtonTitle(), "");
    EXPECT_TRUE(picker->selectedFriends().empty());
}

TEST_F(PrivateShareControllerTest, ContactsChosenTwiceAreAddedOnceAndRemovingOneKeepsTheFriends)
{
    show(PrivateShareAdd);
    EXPECT_EQ(picker->title(), "Add Friends");
    tapFriend("Cara");
    // Add mode names its button "add" once something is chosen.
    EXPECT_EQ(picker->doneButtonTitle(), "add");
    ServerFriendData ann;
    ann.firstName = "Ann";
    ann.lastName = "Lee";
    ann.emails = {"ann@example.org"};
    auto contacts = SelectFriendsController::controller();
    picker->didSelectContacts(*contacts, {ann});
    // The same contact is handed in twice and kept once; its bubble title is the first and last
    // name joined by a space.
    picker->didSelectContacts(*contacts, {ann});
    EXPECT_EQ(picker->selectedContacts().size(), 1u);
    EXPECT_EQ(picker->bubbleTitles(), QStringList({"Cara", "Ann Lee"}));
    tapBubble(1);
    // Bubble 1 is Ann Lee, so deleting it removes the contact and leaves Cara chosen.
    key(Qt::Key_Backspace);
    EXPECT_TRUE(picker->selectedContacts().empty());
    EXPECT_EQ(picker->selectedFriends().size(), 1u);
}

TEST_F(PrivateShareControllerTest, ThePeopleListAddsTheChosenFriends)
{
    auto list = PeopleController::controllerWithUsers({makeUser("5", "Eve")});
    // The add type gives the list a "+" button, which pushes a picker in add mode.
    list->setRightButtonType(PeopleController::RightButtonAdd);
    list->setDelegate(host);
    navigation = MivoCreateNavigationController(list);
    window->setRootViewController(navigation);
    window->render();
    EXPECT_EQ(list->rightButtonTitle(), "+");
    tapRightButton();
    ASSERT_TRUE(list->friendSelector());
    EXPECT_EQ(list->friendSelector()->mode(), PrivateShareAdd);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    // The pushed picker becomes the fixture's picker, so tapFriend works on it.
    picker = list->friendSelector();
    advance(0.5);   // it slides in
    window->render();
    tapFriend("Anvil");
    tapRightButton();
    // In add mode the picker's button leads the list to call didSelectUsersToAdd with the chosen
    // friends.
    EXPECT_EQ(userNames(host->added), QStringList({"Anvil"}));
}

// An opener's own done text and title hold on the shown picker, and the renamed button still hands over the choice.
TEST_F(PrivateShareControllerTest, AnOpenersDoneTextAndTitleHoldOnTheShownPicker)
{
    show(PrivateShareSend);
    picker->setDoneButtonText(QStringLiteral("Send"));
    // Only the first string is what title() reports.
    picker->setTitle(QStringLiteral("Tag Friends"), QStringLiteral("Who is in it?"));
    EXPECT_EQ(picker->doneButtonTitle(), "Send");
    EXPECT_EQ(picker->title(), "Tag Friends");
    tapFriend("Cara");
    EXPECT_EQ(picker->doneButtonTitle(), "Send") << "a choice rebuilds the bar with the opener's text";
    tapRightButton();
    EXPECT_EQ(userNames(host->friends), QStringList({"Cara"}));
}
