#include "platform/kit/NavigationController.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "platform/services/MailComposer.h"
#include "platform/services/TextMessageComposer.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/InviteFriendsController.h"
#include "rezuraviziz/people/SelectFriendsController.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// The contact lists as the app shows them, presented in a navigation controller over the whole window, with more
// contacts than one screen holds.
class ContactListLayoutTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        services::TextMessageComposer::setShared(texts);
        services::MailComposer::setShared(mail);
        book->status = services::ContactsAuthorization::Authorized;
        for (int i = 0; i < 40; ++i)
            book->records.push_back(person(QStringLiteral("Ann"), QStringLiteral("Lee %1").arg(i, 2, 10, QLatin1Char('0')),
                                           {{"mobile", QStringLiteral("+1%1").arg(i)}}, {QStringLiteral("ann%1@example.org").arg(i)}));
    }
    void TearDown() override
    {
        closeWindow();
        services::TextMessageComposer::setShared(nullptr);
        services::MailComposer::setShared(nullptr);
        PeopleTest::TearDown();
    }
    void closeWindow()
    {
        invitations.reset();
        picker.reset();
        root.reset();
        window.reset();
        processEvents();
    }
    void makeWindow(double height)
    {
        window = kit::Window::make({0, 0, 320, height});
        window->makeKeyWindow();
        root = kit::ViewController::make();
        window->setRootViewController(root);
    }
    // The picker of recipients among the contacts, presented as the recipient picker presents it.
    kit::TableView* openPicker()
    {
        picker = SelectFriendsController::controller();
        picker->setMode(SelectFriendsPick);
        EXPECT_TRUE(runUntil([&] { return !picker->contactsInfo().empty(); }));
        root->presentViewController(MivoCreateNavigationController(picker), true);
        return shown(picker->tableView());
    }
    // The invitations' list of mobile numbers, which presents itself.
    kit::TableView* openInvitations()
    {
        invitations = InviteFriendsController::inviteFriendsInViewCon(*root);
        EXPECT_TRUE(runUntil([&] { return invitations->contactsLoaded(); }));
        return shown(invitations->tableView());
    }
    kit::TableView* shown(kit::TableView* list)
    {
        advance(1);   // the presentation slides in
        window->layoutIfNeeded();
        window->render();
        return list;
    }
    // Where the list's last row shows, in window points (empty when it does not).
    static QRectF lastRowOnWindow(kit::TableView& list)
    {
        const int section = list.numberOfSections() - 1;
        const auto path = kit::IndexPath::forRow(list.numberOfRowsInSection(section) - 1, section);
        const auto cell = list.cellForRowAtIndexPath(path);
        return cell && cell->window() ? cell->convertRectToView(cell->bounds(), nullptr) : QRectF();
    }
    static QRectF onWindow(const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

    std::shared_ptr<services::FakeTextMessageComposer> texts = std::make_shared<services::FakeTextMessageComposer>();
    std::shared_ptr<services::FakeMailComposer> mail = std::make_shared<services::FakeMailComposer>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<SelectFriendsController> picker;
    std::shared_ptr<InviteFriendsController> invitations;
};

}

// Both lists fill their screen below the search field, at either window height, down to the window's bottom: the
// last contact rests there at the end of the list, with no empty band under it.
TEST_F(ContactListLayoutTest, AContactListFillsItsScreenDownToTheLastContact)
{
    struct Case {
        const char* name;
        double height;
        std::function<kit::TableView*()> open;
    };
    const auto picker = [this] { return openPicker(); };
    const auto invitations = [this] { return openInvitations(); };
    const Case cases[] = {
        {"ContactPicker", 480, picker},
        {"ContactPicker", 568, picker},
        {"InviteFriends", 480, invitations},
        {"InviteFriends", 568, invitations},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 on a window %2 high").arg(QLatin1String(c.name)).arg(c.height).toStdString());
        makeWindow(c.height);
        kit::TableView* list = c.open();
        ASSERT_TRUE(list && list->window()) << "the list does not show";
        const double navigationBar = kit::NavigationBar::defaultHeight, searchField = 44;
        EXPECT_EQ(onWindow(*list), QRectF(0, navigationBar + searchField, 320, c.height - navigationBar - searchField));

        ASSERT_NO_FATAL_FAILURE(dragToTheEnd(*list, [this](double s) { advance(s); }));
        EXPECT_TRUE(window->renderToFile(renderPath(QStringLiteral("%1End%2.png").arg(QLatin1String(c.name)).arg(c.height))));
        const QRectF last = lastRowOnWindow(*list);
        ASSERT_FALSE(last.isEmpty()) << "the last contact is not in sight at the end of the list";
        EXPECT_DOUBLE_EQ(last.bottom(), c.height) << "the list ends above an empty band";
        closeWindow();
    }
}

// The picker's search hides the navigation bar: the list and the dark cover over it take the place the bar leaves,
// down to the window's bottom, and give it back when the search ends.
TEST_F(ContactListLayoutTest, ThePickersSearchGivesTheListThePlaceOfTheNavigationBar)
{
    for (const double height : {480.0, 568.0}) {
        SCOPED_TRACE(height);
        makeWindow(height);
        kit::TableView* list = openPicker();
        ASSERT_TRUE(list && list->window());

        tapInWindow(*picker->searchBar());
        advance(1);
        window->layoutIfNeeded();
        ASSERT_TRUE(picker->navigationController()->isNavigationBarHidden()) << "the search kept the navigation bar";
        EXPECT_TRUE(window->renderToFile(renderPath(QStringLiteral("ContactPickerSearching%1.png").arg(height))));
        EXPECT_EQ(onWindow(*list), QRectF(0, 44, 320, height - 44));
        const kit::View& cover = *picker->blockingView();
        ASSERT_FALSE(cover.isHidden());
        EXPECT_EQ(onWindow(cover).top(), 44);
        EXPECT_GE(onWindow(cover).bottom(), height) << "the cover leaves the bottom of the list bright";

        tapInWindow(*picker->cancelSearchButton());
        advance(1);
        window->layoutIfNeeded();
        ASSERT_FALSE(picker->navigationController()->isNavigationBarHidden());
        EXPECT_EQ(onWindow(*list), QRectF(0, 88, 320, height - 88));
        closeWindow();
    }
}
