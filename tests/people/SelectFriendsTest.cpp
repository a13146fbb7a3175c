/*
 * Exercises the contact picker built from the fixture's address book: how contacts are grouped
 * under letters, how typed searches match names, addresses and numbers, how invites go out by mail
 * or text, and what the host gets back in each mode. SetUp installs fake text and mail composers
 * as the shared ones, marks the book as authorised and seeds five people whose names cover letter
 * case, accents, a last name that starts with a digit and a contact with only a number. make()
 * builds the controller in a mode and waits until its contacts are loaded. show() puts it on a
 * window only when it has none yet, so the tap helpers work whether or not a test placed it.
 * TearDown releases the window before the picker and clears the shared composers.
 */
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/SelectFriendsController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/WindowInput.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QJsonDocument>

namespace {

// dismissed counts dismissals; picked is replaced by each multi-contact hand-over, while one gets
// every single-contact hand-over appended.
struct PickerHost final : SelectFriendsControllerDelegate {
    int dismissed = 0;
    std::vector<ServerFriendData> picked;
    std::vector<ServerFriendData> one;
    void didDismissInviteFriendsController(SelectFriendsController&) override { ++dismissed; }
    void didSelectContacts(SelectFriendsController&, const std::vector<ServerFriendData>& contacts) override { picked = contacts; }
    void didSelectUserWithInfo(SelectFriendsController&, const ServerFriendData& data) override { one.push_back(data); }
};

// A 4 by 4 red PNG used as a contact's picture, so tests can see where an image ends up.
QByteArray pngPicture()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}

class SelectFriendsTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        services::TextMessageComposer::setShared(texts);
        services::MailComposer::setShared(mail);
        // The book reports authorised access, so the picker reads these records.
        book->status = services::ContactsAuthorization::Authorized;
        // The last names "smith" and "zoe" are lowercase, and "9lives" starts with a digit.
        // Grouping puts the Smiths and Sanders under S, zoe under Z and 9lives under #. Jöhn
        // carries two numbers and a picture.
        book->records = {
            person("John", "smith", {{"mobile", "(555) 123-4567"}}, {"John.Smith@Example.org"}),
            person("Jöhn", "Smith", {{"mobile", "+1"}, {"mobile", "+2"}}, {"jo@example.org"}, pngPicture()),
            person("John", "Sanders", {}, {"js@facebook.com"}),
            person("Ann", "zoe", {{"home", "+9"}}, {"ann@example.org"}),
            person("Bo", "9lives", {{"mobile", "+7"}}),
        };
        // Both endpoints answer 200 with an empty object, so posted invites and shares succeed.
        service.route("inviteFriends", {200, "{}"});
        service.route("shareCineWithContacts", {200, "{}"});
    }
    void TearDown() override
    {
        // The window goes before the picker, with events processed in between; the shared
        // composers are then cleared so later tests don't reach these fakes.
        navigation.reset();
        window.reset();
        processEvents();
        picker.reset();
        services::TextMessageComposer::setShared(nullptr);
        services::MailComposer::setShared(nullptr);
        PeopleTest::TearDown();
    }
    void make(int mode)
    {
        picker = SelectFriendsController::controller();
        picker->setMode(mode);
        picker->setDelegate(host);
        // The wait ends only when some contact is loaded, so a mode whose filtering drops every
        // contact would fail here.
        ASSERT_TRUE(runUntil([&] { return !picker->contactsInfo().empty(); }));
    }
    QStringList sectionTitles() const
    {
        QStringList titles;
        for (const auto& s : picker->sections())
            titles << s.title;
        return titles;
    }
    // The section and row of the contact with that last name and first name.
    std::pair<int, int> place(const QString& first, const QString& last) const
    {
        for (size_t s = 0; s < picker->sections().size(); ++s)
            for (size_t r = 0; r < picker->sections()[s].contacts.size(); ++r) {
                const auto& c = picker->contactsInfo()[size_t(picker->sections()[s].contacts[r])];
                if (c.firstName == first && c.lastName == last)
                    return {int(s), int(r)};
            }
        return {-1, -1};
    }
    // The picker on a window of its own, unless the test has put it on one.
    void show()
    {
        // A window is built only if the picker has none, so tests that set up their own window
        // keep it.
        if (!picker->view()->window()) {
            window = kit::Window::make({0, 0, 320, 480});
            window->makeKeyWindow();
            navigation = MivoCreateNavigationController(picker);
            window->setRootViewController(navigation);
            window->layoutIfNeeded();
        }
        ASSERT_TRUE(picker->view()->window());
        picker->view()->window()->layoutIfNeeded();
    }
    // A tap on the contact's row.
    void tap(const QString& first, const QString& last)
    {
        const auto [s, r] = place(first, last);
        ASSERT_GE(s, 0) << first.toStdString();
        show();
        // The section and row from place() are tapped as shown in the window.
        tapRowInWindow(*picker->tableView(), kit::IndexPath{s, r});
    }
    // Done on the bar.
    void tapDone()
    {
        show();
        tapBarItemInWindow(picker->navigationItem().rightBarButtonItem());
        processEvents();
    }
    // A tap on the search bar: the search begins.
    void beginSearch()
    {
        show();
        tapInWindow(*picker->searchBar());
        advance(0.5);
    }
    // Text typed in the search bar in place of what it held.
    void search(const QString& text) { typeInWindow(*picker->searchBar(), text); }
    // The search's own Done: the search ends.
    void endSearch()
    {
        ASSERT_TRUE(picker->cancelSearchButton());
        tapInWindow(*picker->cancelSearchButton());
        advance(0.5);
    }

    std::shared_ptr<services::FakeTextMessageComposer> texts = std::make_shared<services::FakeTextMessageComposer>();
    std::shared_ptr<services::FakeMailComposer> mail = std::make_shared<services::FakeMailComposer>();
    std::shared_ptr<SelectFriendsController> picker;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<PickerHost> host = std::make_shared<PickerHost>();
};

// The book's "smith" and "zoe" are looked up here and below as "Smith" and "Zoe", so the test
// expects contactsInfo to hold capitalised last names.
TEST_F(SelectFriendsTest, ContactsFallUnderTheirLettersAndSearchFindsNamesAddressesAndNumbers)
{
    make(SelectFriendsInvite);
    EXPECT_EQ(sectionTitles(), QStringList({"S", "Z", "#"}));
    beginSearch();
    // Starting a search keeps the letter sections until the text changes.
    EXPECT_EQ(sectionTitles(), QStringList({"S", "Z", "#"})) << "letters until the text changes";
    // Leading spaces and upper case are ignored, "S" matches a last name's start, and Jöhn matches
    // once the accent is folded, so all three Johns fall into one section.
    search("  JOHN S");
    ASSERT_EQ(picker->sections().size(), 1u);
    EXPECT_EQ(picker->sections().front().contacts.size(), 3u) << "John Smith, Jöhn Smith (folded) and John Sanders";
    search("john.smith");
    EXPECT_TRUE(picker->sections().front().contacts.empty()) << "addresses keep their case";
    search("555");
    // "555" matches the number "(555) 123-4567" as written.
    EXPECT_EQ(picker->sections().front().contacts.size(), 1u);
    search("5551234567");
    // With the brackets, space and dash the stored number never contains the bare digits, so
    // nothing matches.
    EXPECT_TRUE(picker->sections().front().contacts.empty());
    search("");
    EXPECT_TRUE(picker->sections().front().contacts.empty()) << "an empty search lists nobody until it ends";
    endSearch();
    EXPECT_EQ(sectionTitles(), QStringList({"S", "Z", "#"}));
}

TEST_F(SelectFriendsTest, TypedSearchFindsNamesWithLettersThatHaveNoAccentToDrop)
{
    book->records = {
        person("Søren", "Kierkegaard", {}, {"sk@example.org"}),
        person("Łukasz", "Nowak", {}, {"ln@example.org"}),
        person("Ærø", "Dahl", {}, {"ad@example.org"}),
        person("Ann", "Lee", {}, {"al@example.org"}),
    };
    make(SelectFriendsInvite);
    auto window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    window->setRootViewController(MivoCreateNavigationController(picker));
    window->layoutIfNeeded();
    window->render();
    kit::View* field = picker->searchBar();
    tapInWindow(*field);
    advance(0.5);
    ASSERT_TRUE(picker->isSearching());

    struct Case { const char* typed; const char* first; };
    // ø, Ł and Æ have no accent to drop. Each must be found from plain letters, with Æ found from
    // "ae", and "søren" must still match as typed.
    const Case cases[] = {{"soren", "Søren"}, {"søren", "Søren"}, {"lukasz", "Łukasz"}, {"aero", "Ærø"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A selects the field's text so the inserted text replaces the last case's.
        window->sendKey(selectAll);
        window->insertText(QString::fromUtf8(c.typed));
        ASSERT_EQ(picker->sections().size(), 1u);
        const auto& found = picker->sections().front().contacts;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(picker->contactsInfo()[size_t(found.front())].firstName, QString::fromUtf8(c.first));
    }
}

TEST_F(SelectFriendsTest, InvitingByMailAndTextCountsWhatWasSentAndTellsTheService)
{
    make(SelectFriendsInvite);
    // Sanders has one address and no number, so the mail opens without a choice sheet.
    tap("John", "Sanders");   // one address: the mail opens at once
    ASSERT_EQ(mail->messages.size(), 1u);
    EXPECT_FALSE(mail->messages.back().bodyIsHtml) << "a facebook address gets the plain text";
    ASSERT_TRUE(waitForRequests("inviteFriends", 1));
    // The request's "friends" field is a JSON array in text; it carries state Sent and the last
    // name, and no image.
    const auto sent = QJsonDocument::fromJson(service.requests("inviteFriends").first().fields.value("friends").toUtf8()).array();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().toObject().value("state").toString(), "Sent");
    EXPECT_EQ(sent.first().toObject().value("lastName").toString(), "Sanders");
    EXPECT_FALSE(sent.first().toObject().contains("image"));

    tap("Jöhn", "Smith");   // two numbers and an address: the sheet lists them
    ASSERT_TRUE(picker->actionSheet());
    const int first = picker->actionSheet()->firstOtherButtonIndex();
    QStringList titles;
    for (int i = first; i < picker->actionSheet()->numberOfButtons(); ++i)
        if (i != picker->actionSheet()->cancelButtonIndex())
            titles << picker->actionSheet()->buttonTitleAtIndex(i);
    // The sheet lists numbers before the address, in the book's order, with Cancel apart.
    EXPECT_EQ(titles, QStringList({"+1", "+2", "jo@example.org"}));
    EXPECT_EQ(picker->actionSheet()->buttonTitleAtIndex(picker->actionSheet()->cancelButtonIndex()), "Cancel");
    // first + 1 is the second number, "+2", so a text goes to it alone.
    tapAlertButton(*picker->actionSheet(), first + 1);
    ASSERT_EQ(texts->messages.size(), 1u);
    EXPECT_EQ(texts->messages.back().recipients, QStringList({"+2"}));
    EXPECT_EQ(texts->messages.back().body, "Add me on Kelmora - Me - " + service.baseUrl() + "/addMe/99");
    ASSERT_TRUE(waitForRequests("inviteFriends", 2));

    tapDone();
    ASSERT_TRUE(waitForRequests("inviteFriends", 3));
    // Done posts once more, with an empty list, since Invite All was not used.
    EXPECT_EQ(service.requests("inviteFriends").last().fields.value("friends"), "[]") << "Done without Invite All sends an empty list";
    EXPECT_EQ(host->dismissed, 1);
    ASSERT_EQ(eventCount("InvitedFriends"), 1);
    // Two invites in total: one text (to Jöhn) and one mail (to Sanders).
    EXPECT_EQ(trackedEvents.back().properties.value("numFriendsInvited"), 2);
    EXPECT_EQ(trackedEvents.back().properties.value("invitedSMSFriends"), 1);
    EXPECT_EQ(trackedEvents.back().properties.value("invitedEmailFriends"), 1);
}

// A mail cancelled or not taken by the mail program counts nothing and says nothing.
TEST_F(SelectFriendsTest, AMailNotSentCountsNothing)
{
    ScopedDrawnPrompts prompts;
    // A new picker is built for each result, and the request count is read first so the check
    // after Done needs exactly one more post.
    for (const auto result : {services::MailResult::Cancelled, services::MailResult::Failed}) {
        SCOPED_TRACE(int(result));
        mail->result = result;
        make(SelectFriendsInvite);
        const int requests = int(service.requests("inviteFriends").size());
        tap("John", "Sanders");
        processEvents();
        EXPECT_EQ(picker->manuallyInvitedEmailFriends(), 0);
        tapDone();
        // Done still posts to inviteFriends, yet no InvitedFriends event is tracked and no prompt
        // is drawn.
        ASSERT_TRUE(waitForRequests("inviteFriends", requests + 1));
        EXPECT_EQ(eventCount("InvitedFriends"), 0);
        EXPECT_TRUE(prompts->prompts.empty());
    }
}

TEST_F(SelectFriendsTest, WithoutMailOrTextTheAddressesAreNotOffered)
{
    // With texting unavailable, numbers are dropped from every contact and a contact left with
    // nothing to send to is not listed.
    texts->canSend = false;
    make(SelectFriendsInvite);
    EXPECT_EQ(place("Bo", "9lives").first, -1) << "a contact with only a number is not listed";
    for (const auto& c : picker->contactsInfo())
        EXPECT_TRUE(c.phoneNumbers.isEmpty());
}

TEST_F(SelectFriendsTest, PickingKeepsTheSelectionThroughASearchAndHandsPicturesOnlyToTheHost)
{
    make(SelectFriendsPick);
    tap("John", "Smith");
    tap("Jöhn", "Smith");
    beginSearch();
    search("sanders");
    // Both Smiths are chosen before a search for "sanders" that is then ended; the choice must
    // survive it.
    endSearch();
    tapDone();
    ASSERT_EQ(host->picked.size(), 2u);
    EXPECT_TRUE(host->picked[0].image.isNull());
    // picked follows the tap order: John Smith has no picture, Jöhn Smith has the PNG from the
    // book.
    EXPECT_FALSE(host->picked[1].image.isNull()) << "the picture stays on this computer, with the host";
    // In pick mode, a Done with contacts chosen hands them over without dismissing.
    EXPECT_EQ(host->dismissed, 0);

    // The same two rows are tapped again; this time Done dismisses the picker.
    tap("John", "Smith");
    tap("Jöhn", "Smith");
    tapDone();
    EXPECT_EQ(host->dismissed, 1);
}

TEST_F(SelectFriendsTest, SharingACineSendsTheChosenContacts)
{
    make(SelectFriendsShareCine);
    // The cine id must be set before Done for the share request to be about it.
    picker->setCineIdToShare("c7");
    tap("Ann", "Zoe");
    tapDone();
    ASSERT_TRUE(waitForRequests("shareCineWithContacts", 1));
    const auto friends = QJsonDocument::fromJson(service.requests("shareCineWithContacts").first().fields.value("friends").toUtf8()).array();
    ASSERT_EQ(friends.size(), 1);
    // The shared contact is sent with its address in an "emails" array.
    EXPECT_EQ(friends.first().toObject().value("emails").toArray().first().toString(), "ann@example.org");
    EXPECT_EQ(host->dismissed, 1);
}

TEST_F(SelectFriendsTest, InviteAllSelectsWhatIsListedAndRenders)
{
    make(SelectFriendsInvite);
    auto window = kit::Window::make({0, 0, 320, 480});
    window->setRootViewController(MivoCreateNavigationController(picker));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("SelectFriendsController.png")));
    beginSearch();
    search("smith");
    // The call stands in for the button and invites only what the search lists, here the two
    // Smiths.
    picker->postConfirmedInviteAll();   // Invite All sits in the bar the search hides
    EXPECT_EQ(picker->invitedFriends().size(), 2u);
    endSearch();
    tapDone();
    ASSERT_TRUE(waitForRequests("inviteFriends", 1));
    ASSERT_EQ(eventCount("InvitedFriends"), 1);
    EXPECT_EQ(trackedEvents.back().properties.value("numFriendsInvited"), 2);
    // No tracking source is set in this test, so the event reports "Unknown".
    EXPECT_EQ(trackedEvents.back().properties.value("trackingSource"), "Unknown");
}

// A tap on the dimmed list while a search starts lands on the cover: it neither ends the search nor picks the
// contact under it. Only the search's own Done ends it and brings the bar's Done back.
TEST_F(SelectFriendsTest, TheSearchEndsOnlyWithItsDoneAndTheBarsDoneComesBack)
{
    make(SelectFriendsPick);
    auto window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    auto navigation = MivoCreateNavigationController(picker);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    window->render();
    const auto tapOn = [&](kit::View* view) {
        tapInWindow(*view);
        advance(0.5);
        window->layoutIfNeeded();
    };
    tapOn(picker->searchBar());
    ASSERT_TRUE(picker->isSearching());
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "the search takes the bar's place";
    ASSERT_TRUE(picker->cancelSearchButton());
    EXPECT_FALSE(picker->cancelSearchButton()->isHidden());
    EXPECT_EQ(picker->cancelSearchButton()->currentTitle(), "Done");

    // A tap on the dimmed first row lands on the cover over the list.
    kit::TableView& list = *picker->tableView();
    // Centre of the first row, in window coordinates, for the hit test.
    const QPointF at = list.convertPointToView(list.rectForRowAtIndexPath(kit::IndexPath{0, 0}).center(), nullptr);
    const auto cover = window->hitTest(at);
    // The hit view must be a direct child of the picker's view and lie outside the table, so it
    // covers the list rather than being a row.
    ASSERT_TRUE(cover && cover->superview() == picker->view().get() && !cover->isDescendantOf(&list))
        << "nothing dims the list";
    tapInside(*cover, cover->convertPointFromView(at, nullptr));
    advance(0.5);
    window->layoutIfNeeded();
    EXPECT_TRUE(picker->isSearching()) << "a tap on the dimmed list ended the search";
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(picker->cancelSearchButton()->isHidden());
    // invitedFriends stays empty, so the row under the cover was not chosen.
    EXPECT_TRUE(picker->invitedFriends().empty()) << "the row under the cover took the tap";

    // The cancel button's Done ends the search, the navigation bar returns and the button hides.
    tapOn(picker->cancelSearchButton());
    EXPECT_FALSE(picker->isSearching());
    EXPECT_FALSE(navigation->isNavigationBarHidden()) << "Done is reachable again";
    EXPECT_TRUE(picker->cancelSearchButton()->isHidden());
}

// The search field lies flat on the bar's grey, before and during a search: no rounded white field.
TEST_F(SelectFriendsTest, TheSearchFieldLiesFlatOnTheBar)
{
    make(SelectFriendsPick);
    show();
    const QColor grey = MivoGetGreyColorWithAlpha(249, 1.0);
    // A point of the field right of its placeholder and left of the search's Done, in the window.
    const auto emptyPartOfField = [&] {
        const kit::TextField& field = *picker->searchBar();
        // x = 230 in the field's own coordinates falls right of the placeholder and left of the
        // search's Done; the point is converted into the window for the pixel check.
        return field.convertPointToView(QPointF(230, field.bounds().center().y()), window.get());
    };
    EXPECT_EQ(QColor(window->render(1).pixel(emptyPartOfField().toPoint())), grey) << "the field is drawn over the bar";
    beginSearch();
    ASSERT_TRUE(picker->isSearching());
    // The same pixel is checked again once the search is under way.
    EXPECT_EQ(QColor(window->render(1).pixel(emptyPartOfField().toPoint())), grey) << "the field is drawn over the bar";
}

// A search typed over a long list scrolled to its end shows what it finds at once, and the field keeps the keys
// while the list shrinks under it.
TEST_F(SelectFriendsTest, ASearchOverAListScrolledToItsEndShowsWhatItFindsAndKeepsTheKeys)
{
    book->records.clear();
    // Sixty "Sam" contacts with distinct last names and addresses make the list long. Ann Zed is
    // the only contact whose name or address contains "an".
    for (int i = 1; i <= 60; ++i)
        book->records.push_back(person(QStringLiteral("Sam"), QStringLiteral("Number%1").arg(i), {}, {QStringLiteral("sam%1@example.org").arg(i)}));
    book->records.push_back(person("Ann", "Zed", {}, {"ann@example.org"}));
    make(SelectFriendsInvite);
    show();
    window->render();
    const kit::TableView& table = *picker->tableView();
    // A huge wheel delta scrolls as far as the list goes.
    window->scrollWheel(table.convertPointToView(table.bounds().center(), window.get()), {0, 1e6});
    // Waits just past the wheel pause so the scroll has settled before the offset is read.
    advance(kit::ScrollView::wheelPause + 0.05);
    window->render();
    ASSERT_GT(table.contentOffset().y(), 1000);

    ASSERT_NO_FATAL_FAILURE(search(QStringLiteral("an")));
    window->render();
    // The search bar must still hold focus after the list shrinks under it, or the next inserted
    // letter would go elsewhere.
    ASSERT_EQ(window->firstResponder(), picker->searchBar()) << "the shrinking list took the keys";
    // "ann" still matches only Ann Zed.
    window->insertText(QStringLiteral("n"));
    window->render();
    std::vector<int> rows;
    for (const auto& path : picker->tableView()->indexPathsForVisibleRows())
        rows.push_back(picker->sections().at(size_t(path.section)).contacts.at(size_t(path.row)));
    ASSERT_EQ(rows.size(), 1u) << "the list does not show what the search found";
    EXPECT_EQ(picker->contactsInfo()[size_t(rows.front())].firstName, "Ann");
}
