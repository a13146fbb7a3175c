/*
 * Drives the invite-friends screen in a real window against a fake address book and a fake
 * text-message composer installed as the shared one. Opening it either presents a contact list,
 * read from the book in the background, or goes straight to the plain composer, depending on the
 * book's authorization and its answer to the access prompt. Tests then tap rows, type in the
 * search bar and tap the right bar button. They check the recipients and body the composer
 * received and the analytics events tracked.
 */
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/InviteFriendsController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/WindowInput.h"

class InviteFriendsTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // The fake composer must be the shared one before the screen opens; TearDown sets it back
        // to null so later tests start without it.
        services::TextMessageComposer::setShared(texts);
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        root = kit::ViewController::make();
        window->setRootViewController(root);
        // Three records: Zoe with two mobiles and a home number, bob with one mobile, and one with
        // no name at all.
        book->records = {person("Zoe", "adler", {{"mobile", "+1"}, {"home", "+9"}, {"mobile", "+2"}}),
                         person("bob", "Young", {{"mobile", "+5"}}), person("", "", {{"mobile", "+7"}})};
    }
    void TearDown() override
    {
        // The views go first and queued events run before the shared composer is unset and the
        // base fixture tears down.
        screen.reset();
        root.reset();
        window.reset();
        processEvents();
        services::TextMessageComposer::setShared(nullptr);
        PeopleTest::TearDown();
    }
    void open()
    {
        // The wait ends once a controller is presented or a message reached the composer, because
        // a refused or undecided book skips the list and opens the composer without presenting
        // anything.
        screen = InviteFriendsController::inviteFriendsInViewCon(*root);
        ASSERT_TRUE(runUntil([&] { return root->presentedViewController() != nullptr || !texts->messages.empty(); }));
        if (screen->isListShown())
            ASSERT_TRUE(runUntil([&] { return screen->contactsLoaded(); }));   // the book is read in the background
        advance(1.0);   // the presentation slides in
        window->render();
    }

    std::shared_ptr<services::FakeTextMessageComposer> texts = std::make_shared<services::FakeTextMessageComposer>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<InviteFriendsController> screen;
};

TEST_F(InviteFriendsTest, EveryMobileNumberIsARowAndTheSelectionSurvivesASearch)
{
    book->status = services::ContactsAuthorization::Authorized;
    open();
    ASSERT_TRUE(screen->isListShown());
    EXPECT_EQ(screen->title(), "Contacts");
    ASSERT_EQ(screen->rows().size(), 3u) << "two numbers of Zoe and one of bob; nobody without a name";
    EXPECT_EQ(screen->rightButtonTitle(), "Invite (0)");
    // Each tap selects one row, and the button title counts the selection.
    for (int row = 0; row < 3; ++row)
        tapRowInWindow(*screen->tableView(), kit::IndexPath{0, row});
    EXPECT_EQ(screen->rightButtonTitle(), "Invite (3)");
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("InviteFriendsController.png")));
    // The search ignores case and surrounding spaces: " BOB " keeps only bob's row.
    typeInWindow(*screen->searchBar(), " BOB ");
    ASSERT_EQ(screen->rows().size(), 1u);
    // Clearing the search brings back all three rows without losing the selection made before it.
    typeInWindow(*screen->searchBar(), "");
    EXPECT_EQ(screen->rows().size(), 3u);
    EXPECT_EQ(screen->invitedFriends().size(), 3u);

    // Recipients come in row order, Zoe's two numbers then bob's. A cancelled message keeps the
    // screen presented and tracks no InvitedFriends event.
    texts->result = services::TextMessageResult::Cancelled;
    tapBarItemInWindow(screen->navigationItem().rightBarButtonItem());
    ASSERT_EQ(texts->messages.size(), 1u);
    EXPECT_EQ(texts->messages.back().recipients, QStringList({"+1", "+2", "+5"}));
    EXPECT_EQ(texts->messages.back().body, "Add me on Kelmora - Me - " + service.baseUrl() + "/addMe/99");
    processEvents();
    EXPECT_TRUE(root->presentedViewController()) << "a cancelled message keeps the list";
    EXPECT_EQ(eventCount("InvitedFriends"), 0);

    // A sent message tracks InvitedFriends once, counting three friends, all of them by SMS.
    texts->result = services::TextMessageResult::Sent;
    tapBarItemInWindow(screen->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return eventCount("InvitedFriends") == 1; }));
    EXPECT_EQ(trackedEvents.back().properties.value("numFriendsInvited"), 3);
    EXPECT_EQ(trackedEvents.back().properties.value("invitedSMSFriends"), 3);
}

TEST_F(InviteFriendsTest, WithoutAccessThePlainComposerOpens)
{
    // The book is undecided and then refuses when asked, so the composer opens with no recipients
    // and the without-address-book event is tracked once.
    book->status = services::ContactsAuthorization::NotDetermined;
    book->answer = false;
    open();
    ASSERT_TRUE(runUntil([&] { return eventCount("invitedFriendsWithoutAddressBook") == 1; }));
    EXPECT_FALSE(screen->isListShown());
    ASSERT_EQ(texts->messages.size(), 1u);
    EXPECT_TRUE(texts->messages.front().recipients.isEmpty());
}

// Contacts refused before: the plain composer opens at once, without asking anything.
TEST_F(InviteFriendsTest, RefusedContactsOpenThePlainComposerAtOnce)
{
    // The scoped prompts collect every prompt drawn while they live, so the test can check that
    // none appeared.
    ScopedDrawnPrompts prompts;
    book->status = services::ContactsAuthorization::Denied;
    open();
    ASSERT_TRUE(runUntil([&] { return texts->messages.size() == 1; }));
    EXPECT_TRUE(texts->messages.front().recipients.isEmpty());
    EXPECT_EQ(texts->messages.front().body, "Add me on Kelmora - Me - " + service.baseUrl() + "/addMe/99");
    EXPECT_FALSE(screen->isListShown());
    EXPECT_TRUE(prompts->prompts.empty());
    // The status is left as it was, which shows the screen did not ask again.
    EXPECT_EQ(book->status, services::ContactsAuthorization::Denied);
}

TEST_F(InviteFriendsTest, WithoutATextMessageHandlerNoNumberIsListedAndSendingDoesNothing)
{
    ScopedDrawnPrompts prompts;
    book->status = services::ContactsAuthorization::Authorized;
    // Without a handler, the phone numbers are not listed, and tapping Invite neither sends nor
    // prompts.
    texts->canSend = false;
    open();
    EXPECT_TRUE(screen->rows().empty());
    tapBarItemInWindow(screen->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(texts->messages.empty());
    EXPECT_TRUE(prompts->prompts.empty());
}

TEST_F(InviteFriendsTest, InviteAllSelectsTheListedRowsAndClearEmptiesTheSelection)
{
    book->status = services::ContactsAuthorization::Authorized;
    open();
    // "zoe" leaves only Zoe's two number rows, so Invite All selects just those two and tracks
    // TapInvitedAll once.
    typeInWindow(*screen->searchBar(), "zoe");
    screen->postConfirmedInviteAll();   // the screen places no control for Invite All
    EXPECT_EQ(screen->invitedFriends().size(), 2u);
    EXPECT_EQ(eventCount("TapInvitedAll"), 1);
    // Calling the button handler once Invite All is on clears both the selection and the
    // invited-all flag.
    screen->didTapInviteAllButton();
    EXPECT_TRUE(screen->invitedFriends().empty());
    EXPECT_FALSE(screen->invitedAll());
}
