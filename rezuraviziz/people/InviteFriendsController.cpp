/*
 * Lets the person choose mobile numbers from the address book and send them the invitation text.
 * inviteFriendsInViewCon decides by the contacts permission. With access, it presents the screen
 * in a navigation controller and loads the phone contacts in the background; without access, it
 * opens a text message with no recipients. m_contactsInfo holds every mobile entry, m_rows the
 * contact indexes the current search lets through, and m_selection the chosen contact indexes, so
 * table rows map to contacts through m_rows. Every change to the selection reloads the table and
 * rebuilds the bar buttons, whose Invite title shows the count.
 */
#include "rezuraviziz/people/InviteFriendsController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/services/AddressBook.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/people/ContactRows.h"
#include "rezuraviziz/people/FriendSources.h"
#include "rezuraviziz/people/PeopleScreens.h"

std::shared_ptr<InviteFriendsController> InviteFriendsController::inviteFriendsInViewCon(kit::ViewController& viewCon)
{
    // The screen is kept by the returned pointer; the permission answer holds it only weakly.
    std::shared_ptr<InviteFriendsController> screen(new InviteFriendsController());
    screen->m_viewCon = viewCon.shared_from_this();
    auto& book = services::AddressBook::shared();
    switch (book.authorizationStatus()) {
    case services::ContactsAuthorization::Denied:
        screen->startWithoutAccess();
        break;
    case services::ContactsAuthorization::NotDetermined: {
        std::weak_ptr<InviteFriendsController> weak = screen;
        // If the screen is gone before the answer arrives, nothing happens. If access is granted
        // but the opener is gone, the no-access text message is used instead.
        book.requestAccess([weak](bool granted) {
            auto self = weak.lock();
            if (!self)
                return;
            auto opener = self->m_viewCon.lock();
            if (granted && opener)
                self->startWithAccess(*opener);
            else
                self->startWithoutAccess();
        });
        break;
    }
    case services::ContactsAuthorization::Authorized:
        screen->startWithAccess(viewCon);
        break;
    }
    return screen;
}

void InviteFriendsController::startWithAccess(kit::ViewController& viewCon)
{
    auto navCon = MivoCreateNavigationController(shared_from_this());
    m_navCon = navCon;
    // The screen is presented before the contacts load, so it first shows an empty list that
    // createSections fills in later.
    viewCon.presentViewController(navCon, true);
    loadContacts();
}

void InviteFriendsController::startWithoutAccess()
{
    // Without the contacts the invitation goes out as one message the person addresses in the text message program.
    sendInvitationWithoutAddressBook();
}

void InviteFriendsController::sendInvitationWithoutAddressBook()
{
    // Without a way to send a text nothing happens.
    auto& composer = services::TextMessageComposer::shared();
    // This check is the only guard before composing.
    if (!composer.canSendText())
        return;
    composer.compose({}, MivoInvitationTextMessage(), [](services::TextMessageResult result) {
        // Only a message actually sent is tracked.
        if (result == services::TextMessageResult::Sent)
            MivoTrackEvent(QStringLiteral("invitedFriendsWithoutAddressBook"));
    });
}

void InviteFriendsController::loadContacts()
{
    // The book is read, its numbers built and sorted on a background thread; the list is installed here.
    std::weak_ptr<InviteFriendsController> weak = std::static_pointer_cast<InviteFriendsController>(shared_from_this());
    // Read on the calling thread before the background work starts.
    const bool canText = services::TextMessageComposer::shared().canSendText();
    services::AddressBook::shared().withContactsInBackground([weak, canText](std::optional<std::vector<services::ContactRecord>> records) {
        // An absent record list gives an empty list, which still marks the contacts as loaded.
        auto contacts = records ? MivoPhoneContacts(*records, canText) : std::vector<PhoneContact>();
        base::dispatchMain([weak, contacts = std::move(contacts)]() mutable {
            if (auto screen = weak.lock()) {
                screen->m_contactsInfo = std::move(contacts);
                screen->m_contactsLoaded = true;
                screen->createSections();
            }
        });
    });
}

void InviteFriendsController::loadView()
{
    // The outlet table is built once and shared by every instance.
    static const auto table = kit::NibOwnerClass<InviteFriendsController>(QStringLiteral("InviteFriendsController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &InviteFriendsController::m_tableView)
                                  .outlet(QStringLiteral("searchBar"), &InviteFriendsController::m_searchBar)
                                  .outlet(QStringLiteral("blockingView"), &InviteFriendsController::m_blockingView);
    QString error;
    // If the nib fails to load, a plain 320 by 416 view stands in, and the outlets stay null.
    if (!loadViewFromNib(QStringLiteral("InviteFriendsController"), table, &error)) {
        qWarning("InviteFriendsController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // The list follows every size the screen takes, not only the one its nib was drawn at.
    MivoLayOutScreenInItsRoot<InviteFriendsController>(*this, [](InviteFriendsController& screen) {
        if (screen.m_searchBar && screen.m_tableView)
            ContactRows::layoutBelowSearchBar(*screen.view(), *screen.m_searchBar, *screen.m_tableView);
    });
}

void InviteFriendsController::viewDidLoad()
{
    setTitle(QStringLiteral("Contacts"));
    ContactRows::setUpSearchAndTable<InviteFriendsController>(
        *this, m_searchBar, m_tableView, [](InviteFriendsController& screen, const QString& text) { screen.searchForText(text); });
    updateNavBarButtons();
}

void InviteFriendsController::createSections()
{
    m_rows.clear();
    for (const auto& contact : m_contactsInfo) {
        // An empty term lets every contact through. Rows keep the sorted order of m_contactsInfo.
        if (m_searchTerm.isEmpty() || ContactRows::matches(contact.searchStrings, m_searchTerm))
            m_rows.push_back(contact.index);
    }
    if (isViewLoaded())
        m_tableView->reloadData();
}

QString InviteFriendsController::rightButtonTitle()
{
    // For example, with three contacts chosen this reads "Invite (3)".
    return QStringLiteral("Invite (%1)").arg(m_selection.indexes().size());
}

void InviteFriendsController::updateNavBarButtons()
{
    // Returns until the view is loaded; viewDidLoad calls this again once it is.
    if (!isViewLoaded())
        return;
    std::weak_ptr<InviteFriendsController> weak = std::static_pointer_cast<InviteFriendsController>(shared_from_this());
    // Both buttons are rebuilt on each call with weak captures, so the bar never keeps the screen
    // alive.
    navigationItem().setLeftBarButtonItem(MivoCreateOrangeBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
        if (auto screen = weak.lock())
            screen->didTapCancelButton();
    }));
    navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(rightButtonTitle(), false, [weak] {
        if (auto screen = weak.lock())
            screen->didTapDoneButton();
    }));
}

void InviteFriendsController::toggleRow(int row)
{
    // Out-of-range rows are ignored. The toggled value is a contact index, so a choice survives
    // later searches: with m_rows {4,7}, row 1 toggles contact 7.
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    m_selection.toggle(m_rows[size_t(row)]);
    if (isViewLoaded())
        m_tableView->reloadData();
    updateNavBarButtons();
}

void InviteFriendsController::searchForText(const QString& text)
{
    // The blocking view goes away once a search starts and is not shown again here.
    if (m_blockingView)
        m_blockingView->setHidden(true);
    m_searchTerm = MivoContactSearchTerm(text);
    createSections();
}

void InviteFriendsController::didTapCancelButton()
{
    if (auto opener = m_viewCon.lock())
        opener->dismissViewController(true);
}

void InviteFriendsController::didTapDoneButton()
{
    auto& composer = services::TextMessageComposer::shared();
    if (!composer.canSendText())
        return;
    QStringList recipients;
    // Recipients are the selected contacts' numbers, including any chosen under an earlier search
    // term.
    for (int index : m_selection.indexes())
        recipients << m_contactsInfo[size_t(index)].phoneNumber;
    // The count is taken before composing, because the selection may change while the composer is
    // open.
    const int count = int(m_selection.indexes().size());
    std::weak_ptr<InviteFriendsController> weak = std::static_pointer_cast<InviteFriendsController>(shared_from_this());
    composer.compose(recipients, MivoInvitationTextMessage(), [weak, count](services::TextMessageResult result) {
        auto screen = weak.lock();
        if (!screen || result != services::TextMessageResult::Sent)
            return;   // the list stays with its selection
        MivoTrackEvent(MivoEventInvitedFriends(),
                       {{QStringLiteral("numFriendsInvited"), count}, {QStringLiteral("invitedSMSFriends"), count}});
        // After a sent invitation, the screen closes through the opener.
        screen->didTapCancelButton();
    });
}

void InviteFriendsController::didTapInviteAllButton()
{
    // The button works as a toggle: when everything is already chosen, it clears the selection.
    if (m_selection.isAll()) {
        clearSelection();
        return;
    }
    // The alert is kept alive in a member; the answer arrives in clickedButtonAtIndex.
    m_inviteAllAlert = ContactRows::askToInviteAll(std::static_pointer_cast<InviteFriendsController>(shared_from_this()));
}

void InviteFriendsController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // Any button other than cancel confirms.
    if (index != alert.cancelButtonIndex())
        postConfirmedInviteAll();
}

void InviteFriendsController::postConfirmedInviteAll()
{
    // Only the rows the current search shows are chosen, not every contact.
    m_selection.chooseAll(m_rows);
    updateNavBarButtons();
    if (isViewLoaded())
        m_tableView->reloadData();
    MivoTrackEvent(MivoEventTapInvitedAll());
}

void InviteFriendsController::clearSelection()
{
    m_selection.clear();
    if (isViewLoaded())
        m_tableView->reloadData();
    updateNavBarButtons();
}

std::shared_ptr<kit::TableViewCell> InviteFriendsController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // Cells use a fixed width of 320 until a search begins, and the view's own width after that.
    const double width = m_searching ? view()->bounds().width() : 320;
    auto cell = ContactRows::cell(table, width);
    // at() throws for a row outside m_rows instead of reading past its end.
    const int index = m_rows.at(size_t(path.row));
    const PhoneContact& contact = m_contactsInfo[size_t(index)];
    const bool selected = m_selection.contains(index);
    ContactRows::fill(*cell, width, contact.image,
                      QStringLiteral("%1 %2\n%3").arg(contact.firstName, contact.lastName, contact.phoneNumber), MivoGetMediumFont(14),
                      Qt::black, contact.phoneNumber, MivoGetBookFont(13), QColor::fromRgbF(0.35, 0.35, 0.35), 160, selected);
    return cell;
}

std::optional<double> InviteFriendsController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&)
{
    return ContactRows::rowHeight;
}

std::optional<double> InviteFriendsController::heightForHeaderInSection(kit::TableView&, int)
{
    return ContactRows::headerHeight;
}

std::shared_ptr<kit::View> InviteFriendsController::viewForHeaderInSection(kit::TableView& table, int)
{
    return ContactRows::header({}, table.bounds().width());
}

void InviteFriendsController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // The table's own highlight is cleared at once; the chosen state comes from m_selection on the
    // reload that toggleRow triggers.
    table.deselectRowAtIndexPath(path, true);
    toggleRow(path.row);
}

void InviteFriendsController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    // The search shrinking the list under its offset is no scroll of the person typing it.
    if (m_searchBar && m_searchBar->isFirstResponder() && !scrollView.isFollowingShrunkContent())
        m_searchBar->resignFirstResponder();
}

void InviteFriendsController::textFieldDidBeginEditing(kit::TextField&)
{
    // m_searching switches the cell width in cellForRowAtIndexPath from the fixed width to the
    // view's width.
    m_searching = true;
    if (m_searchBar)
        m_searchBar->setFrame(QRectF(0, 0, view()->bounds().width(), 44));
}

std::optional<bool> InviteFriendsController::textFieldShouldReturn(kit::TextField& field)
{
    field.resignFirstResponder();
    // Return only closes the keyboard; false is the answer given to the text field.
    return false;
}

std::shared_ptr<void> MivoStartInviteFriends(kit::ViewController& from)
{
    // The flow stays alive while it is on screen: the last one started is kept here too, for openers that
    // do not keep it themselves.
    static std::shared_ptr<InviteFriendsController> current;
    // Each call replaces the kept flow, so the previous one is released unless its opener kept the
    // returned pointer.
    current = InviteFriendsController::inviteFriendsInViewCon(from);
    return current;
}
