/*
 * Lists address-book contacts grouped by the first letter of their last name, or as one list of
 * matches while a search is on, and lets the user pick, share with or invite them according to
 * m_mode. Contacts load once access is granted: they are built on a background thread and
 * installed on the main thread, which rebuilds m_sections. Each row names a contact by its index
 * into m_contactsInfo, and m_selection holds those same indexes. Done turns the selection into
 * ServerFriendData and, by mode, invites, shares or hands the result to the delegate; a search
 * hides the navigation bar and dims the list until typing starts.
 */
#include "rezuraviziz/people/SelectFriendsController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/services/AddressBook.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/people/ContactRows.h"

// The controller must be owned by a shared_ptr before reloadContactsInfo runs, because that call
// and later callbacks use shared_from_this; creating it any other way breaks them.
std::shared_ptr<SelectFriendsController> SelectFriendsController::controller()
{
    std::shared_ptr<SelectFriendsController> picker(new SelectFriendsController());
    picker->reloadContactsInfo();
    return picker;
}

void SelectFriendsController::reloadContactsInfo()
{
    // Every callback holds only a weak pointer, so contacts that arrive after the picker is gone
    // are dropped instead of being installed into a freed object.
    std::weak_ptr<SelectFriendsController> weak = std::static_pointer_cast<SelectFriendsController>(shared_from_this());
    const auto install = [weak](std::vector<MivoContact> contacts) {
        if (auto picker = weak.lock()) {
            picker->m_contactsInfo = std::move(contacts);
            picker->createSections();
        }
    };
    services::AddressBook::shared().requestAccess([install](bool granted) {
        // When access is refused, an empty list is installed, which leaves no sections at all.
        if (!granted) {
            install({});
            return;
        }
        // The book is read, its records built and sorted on a background thread; the list is installed here.
        const bool canMail = services::MailComposer::shared().canSendMail();
        const bool canText = services::TextMessageComposer::shared().canSendText();
        services::AddressBook::shared().withContactsInBackground(
            [install, canMail, canText](std::optional<std::vector<services::ContactRecord>> records) {
                auto contacts = records ? MivoPickerContacts(*records, canMail, canText) : std::vector<MivoContact>();
                // The contacts are moved into the main-thread task so that m_contactsInfo and the
                // table are only touched on the main thread.
                base::dispatchMain([install, contacts = std::move(contacts)]() mutable { install(std::move(contacts)); });
            });
    });
}

void SelectFriendsController::setMode(int mode)
{
    m_mode = mode;
    // Before the view loads, only the mode is stored; viewDidLoad later reads it for the title and
    // buttons.
    if (isViewLoaded()) {
        setTitle(titleForMode());
        updateNavBarButtons();
        m_tableView->reloadData();
    }
}

QString SelectFriendsController::titleForMode() const
{
    switch (m_mode) {
    case SelectFriendsInvite: return QStringLiteral("Invite");
    case SelectFriendsPickOne: return QStringLiteral("Select Contact");
    default: return QStringLiteral("Select Contacts");
    }
}

namespace {

// The width of the button that ends a search; beginSearch narrows the search bar by this much so
// the button fits at its right.
constexpr double cancelSearchWidth = 70;

}

void SelectFriendsController::loadView()
{
    static const auto table = kit::NibOwnerClass<SelectFriendsController>(QStringLiteral("SelectFriendsController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &SelectFriendsController::m_tableView)
                                  .outlet(QStringLiteral("searchBar"), &SelectFriendsController::m_searchBar)
                                  .outlet(QStringLiteral("blockingView"), &SelectFriendsController::m_blockingView);
    QString error;
    // If the nib fails to load, a plain 320 by 416 view is used and the nib outlets stay empty.
    if (!loadViewFromNib(QStringLiteral("SelectFriendsController"), table, &error)) {
        qWarning("SelectFriendsController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // The list and its cover follow every size the screen takes: the one its navigation controller shows it at,
    // and the taller one a search gives it as it hides the navigation bar.
    MivoLayOutScreenInItsRoot<SelectFriendsController>(*this, [](SelectFriendsController& picker) {
        // The layout is skipped until both the search bar and the table exist.
        if (picker.m_searchBar && picker.m_tableView)
            ContactRows::layoutBelowSearchBar(*picker.view(), *picker.m_searchBar, *picker.m_tableView, picker.m_blockingView.get());
    });
}

void SelectFriendsController::viewDidLoad()
{
    setTitle(titleForMode());
    ContactRows::setUpSearchAndTable<SelectFriendsController>(
        *this, m_searchBar, m_tableView, [](SelectFriendsController& picker, const QString& text) { picker.searchForText(text); });
    // If the nib has no cover view, a hidden one is made over the table's frame.
    if (!m_blockingView) {
        m_blockingView = kit::View::make(m_tableView->frame());
        m_blockingView->setHidden(true);
        view()->addSubview(m_blockingView);
    }
    std::weak_ptr<SelectFriendsController> weak = std::static_pointer_cast<SelectFriendsController>(shared_from_this());
    ContactRows::layoutBelowSearchBar(*view(), *m_searchBar, *m_tableView, m_blockingView.get());
    // The cover is black at an alpha of 178 out of 255, so the list shows dimmed beneath it.
    m_blockingView->setBackgroundColor(QColor(0, 0, 0, 178));
    // The search hides the navigation bar; only the search bar's own "Done" ends it and brings the navigation bar's
    // Done back.
    m_cancelSearchButton = kit::Button::make(QRectF(view()->bounds().width() - cancelSearchWidth, 0, cancelSearchWidth, 44));
    m_cancelSearchButton->setTitle(MivoGetLocalizedText(61));
    m_cancelSearchButton->titleLabel().setFont(MivoGetMediumFont(15));
    m_cancelSearchButton->setTitleColor(MivoGetDarkGreyColor());
    m_cancelSearchButton->setHidden(true);
    m_cancelSearchButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto picker = weak.lock())
            picker->endSearch();
    });
    view()->addSubview(m_cancelSearchButton);
    // The dimmed list takes the taps meant for the rows under it.
    m_blockingView->setUserInteractionEnabled(true);
    updateNavBarButtons();
}

// Selection is kept by contact index, not by row, so it survives sections being rebuilt by a
// search.
bool SelectFriendsController::isSelected(int index) const
{
    return m_selection.contains(index);
}

void SelectFriendsController::createSections()
{
    m_sections.clear();
    // With no contacts, no sections are made, so every section count reads as zero rows.
    if (m_contactsInfo.empty()) {
        // nothing to list
    } else if (m_searching && m_hasSearchTerm) {
        Section found;
        if (!m_searchTerm.isEmpty()) {
            for (const auto& contact : m_contactsInfo) {
                if (ContactRows::matches(contact.searchStrings, m_searchTerm))
                    found.contacts.push_back(contact.index);
            }
        }
        m_sections.push_back(found);
    } else {
        // A new section starts each time the letter differs from the one before it, so contacts
        // must already be sorted by last name. For example, the last names Adams, Bell and Brown
        // give A:[0] and B:[1,2]. A last name that is empty or starts with something other than a
        // letter goes under "#".
        for (const auto& contact : m_contactsInfo) {
            const QChar first = contact.lastName.isEmpty() ? QChar('#') : contact.lastName.front();
            const QString letter = first.isLetter() ? QString(first) : QStringLiteral("#");
            if (m_sections.empty() || m_sections.back().title != letter)
                m_sections.push_back({letter, {}});
            // Sections store each contact's own index field, which the row code uses to look up
            // m_contactsInfo, so that field must equal the contact's position in the list.
            m_sections.back().contacts.push_back(contact.index);
        }
    }
    if (isViewLoaded())
        m_tableView->reloadData();
}

void SelectFriendsController::updateNavBarButtons()
{
    if (!isViewLoaded())
        return;
    // Both buttons are rebuilt on every call. Any change to whether everything is selected must
    // therefore call this method, or the Invite All or Clear label goes stale.
    std::weak_ptr<SelectFriendsController> weak = std::static_pointer_cast<SelectFriendsController>(shared_from_this());
    navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(MivoGetLocalizedText(61), false, [weak] {
        if (auto picker = weak.lock())
            picker->didTapDoneButton();
    }));
    if (m_mode == SelectFriendsInvite) {
        navigationItem().setLeftBarButtonItem(
            MivoCreateOrangeBarButtonItem(m_selection.isAll() ? QStringLiteral("Clear") : QStringLiteral("Invite All"), false, [weak] {
                if (auto picker = weak.lock())
                    picker->didTapInviteAllButton();
            }));
    } else {
        navigationItem().setLeftBarButtonItem(nullptr);
    }
}

int SelectFriendsController::numberOfRowsInSection(kit::TableView&, int section)
{
    // A section past the end reports zero rows rather than failing.
    return size_t(section) < m_sections.size() ? int(m_sections[size_t(section)].contacts.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> SelectFriendsController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // While searching, rows span the full view width; otherwise they use a fixed 320.
    const double width = m_searching ? view()->bounds().width() : 320;
    auto cell = ContactRows::cell(table, width);
    const int index = m_sections.at(size_t(path.section)).contacts.at(size_t(path.row));
    const MivoContact& contact = m_contactsInfo[size_t(index)];
    ContactRows::fill(*cell, width, contact.image, QStringLiteral("%1 %2").arg(contact.firstName, contact.lastName),
                      MivoGetMediumFont(15), QColor::fromRgbF(0.35, 0.35, 0.35), contact.lastName, MivoGetMediumFont(17), Qt::black,
                      140, isSelected(index));
    // Only invite mode shows which kinds of address, email or phone, a contact has.
    if (m_mode == SelectFriendsInvite)
        ContactRows::setAddressIcons(*cell, !contact.emails.isEmpty(), !contact.phoneNumbers.isEmpty());
    return cell;
}

std::optional<double> SelectFriendsController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&)
{
    return ContactRows::rowHeight;
}

std::optional<double> SelectFriendsController::heightForHeaderInSection(kit::TableView&, int)
{
    return ContactRows::headerHeight;
}

std::shared_ptr<kit::View> SelectFriendsController::viewForHeaderInSection(kit::TableView& table, int section)
{
    return ContactRows::header(m_sections.at(size_t(section)).title, table.bounds().width());
}

void SelectFriendsController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // The table's own highlight is cleared at once; the check mark comes from isSelected when the
    // row is redrawn.
    table.deselectRowAtIndexPath(path, true);
    selectContact(path.section, path.row);
}

void SelectFriendsController::selectContact(int section, int row)
{
    // Taps outside the current sections are ignored, since a search can rebuild the sections
    // between taps.
    if (size_t(section) >= m_sections.size() || size_t(row) >= m_sections[size_t(section)].contacts.size())
        return;
    const int index = m_sections[size_t(section)].contacts[size_t(row)];
    const MivoContact& contact = m_contactsInfo[size_t(index)];
    switch (m_mode) {
    case SelectFriendsShareCine:
    case SelectFriendsPick: {
        m_selection.toggle(index);
        if (isViewLoaded())
            m_tableView->reloadData();
        break;
    }
    case SelectFriendsInvite: {
        // The index is kept for the action sheet's answer, which arrives later in
        // clickedButtonAtIndex.
        m_selectedUserInfo = index;
        const int addresses = int(contact.phoneNumbers.size() + contact.emails.size());
        // With a single address, its composer opens directly, trying the phone before the email.
        // With no address, nothing happens.
        if (addresses < 2) {
            if (contact.phoneNumbers.size() == 1)
                internalShowSMSController(contact, contact.phoneNumbers.front());
            else if (contact.emails.size() == 1)
                internalShowEmailController(contact, contact.emails.front());
            break;
        }
        // The sheet lists every phone number first and then every email, and clickedButtonAtIndex
        // relies on that order.
        m_actionSheet = kit::ActionSheet::make({}, std::static_pointer_cast<SelectFriendsController>(shared_from_this()),
                                               MivoGetLocalizedText(60), {}, contact.phoneNumbers + contact.emails);
        m_actionSheet->showInView(isViewLoaded() ? view().get() : nullptr);
        break;
    }
    case SelectFriendsPickOne:
        // In pick-one mode, the tapped contact goes to the delegate at once, and nothing is added
        // to the selection.
        if (auto delegate = m_delegate.lock())
            delegate->didSelectUserWithInfo(*this, ServerFriendData::fromContact(contact));
        break;
    default:
        break;
    }
}

void SelectFriendsController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    if (index == sheet.cancelButtonIndex() || m_selectedUserInfo < 0)
        return;
    const MivoContact& contact = m_contactsInfo[size_t(m_selectedUserInfo)];
    // Buttons are mapped back to addresses by their offset from the first non-cancel button. For
    // example, with two phones and one email, offset 2 is past both phones and picks the email at
    // 2 - 2 = 0.
    const int choice = index - sheet.firstOtherButtonIndex();
    if (choice < 0)
        return;
    if (choice < contact.phoneNumbers.size())
        internalShowSMSController(contact, contact.phoneNumbers.at(choice));
    else if (choice - contact.phoneNumbers.size() < contact.emails.size())
        internalShowEmailController(contact, contact.emails.at(choice - contact.phoneNumbers.size()));
}

void SelectFriendsController::reportSent(const ServerFriendData& invited)
{
    if (auto appData = MivoGetAppData())
        appData->inviteFriends(MivoServerFriendDataList({invited}));
}

void SelectFriendsController::internalShowEmailController(const MivoContact& contact, const QString& email)
{
    auto& composer = services::MailComposer::shared();
    const auto message = MivoInvitationMail(email);
    // Nothing opens if the device cannot send mail or no invitation mail could be built.
    if (!composer.canSendMail() || !message)
        return;
    // Only one pending invite is tracked. It is counted and reported only if the composer reports
    // Sent, and it is cleared whatever the result.
    m_currentlyInvitedFriend = ServerFriendData::fromContact(contact, QStringLiteral("Sent"));
    std::weak_ptr<SelectFriendsController> weak = std::static_pointer_cast<SelectFriendsController>(shared_from_this());
    composer.compose(*message, [weak](services::MailResult result) {
        auto picker = weak.lock();
        if (!picker)
            return;
        if (result == services::MailResult::Sent && picker->m_currentlyInvitedFriend) {
            ++picker->m_manuallyInvitedEmailFriends;
            picker->reportSent(*picker->m_currentlyInvitedFriend);
        }
        picker->m_currentlyInvitedFriend.reset();
    });
}

void SelectFriendsController::internalShowSMSController(const MivoContact& contact, const QString& phoneNumber)
{
    auto& composer = services::TextMessageComposer::shared();
    // An empty number, or a device that cannot send texts, opens nothing.
    if (phoneNumber.isEmpty() || !composer.canSendText())
        return;
    m_currentlyInvitedFriend = ServerFriendData::fromContact(contact, QStringLiteral("Sent"));
    std::weak_ptr<SelectFriendsController> weak = std::static_pointer_cast<SelectFriendsController>(shared_from_this());
    composer.compose({phoneNumber}, MivoInvitationTextMessage(), [weak](services::TextMessageResult result) {
        auto picker = weak.lock();
        if (!picker)
            return;
        if (result == services::TextMessageResult::Sent && picker->m_currentlyInvitedFriend) {
            ++picker->m_manuallyInvitedSMSFriends;
            picker->reportSent(*picker->m_currentlyInvitedFriend);
        }
        picker->m_currentlyInvitedFriend.reset();
    });
}

void SelectFriendsController::didTapDoneButton()
{
    m_invitedFriendsOutput.clear();
    // The output is rebuilt on each tap from the selected indexes. The third argument is true only
    // in pick mode.
    for (int index : m_selection.indexes())
        m_invitedFriendsOutput.push_back(ServerFriendData::fromContact(m_contactsInfo[size_t(index)], {}, m_mode == SelectFriendsPick));
    auto delegate = m_delegate.lock();
    auto appData = MivoGetAppData();
    switch (m_mode) {
    case SelectFriendsInvite: {
        // An empty tracking source is recorded as "Unknown" before being sent.
        if (m_trackingSource.isEmpty())
            m_trackingSource = QStringLiteral("Unknown");
        if (appData)
            appData->inviteFriends(MivoServerFriendDataList(m_invitedFriendsOutput));
        if (delegate)
            delegate->didDismissInviteFriendsController(*this);
        const int manual = m_manuallyInvitedSMSFriends + m_manuallyInvitedEmailFriends;
        // Selecting everything reports the number invited and the source. Otherwise, invites sent
        // one by one through the composers are reported as SMS and email counts.
        if (m_selection.isAll() && !m_invitedFriendsOutput.empty()) {
            MivoTrackEvent(MivoEventInvitedFriends(), {{QStringLiteral("numFriendsInvited"), int(m_invitedFriendsOutput.size())},
                                                       {QStringLiteral("trackingSource"), m_trackingSource}});
        } else if (manual > 0) {
            MivoTrackEvent(MivoEventInvitedFriends(), {{QStringLiteral("numFriendsInvited"), manual},
                                                       {QStringLiteral("invitedSMSFriends"), m_manuallyInvitedSMSFriends},
                                                       {QStringLiteral("invitedEmailFriends"), m_manuallyInvitedEmailFriends}});
        }
        break;
    }
    case SelectFriendsShareCine:
        // Nothing is shared when there is no cine id. The delegate is still told the picker is
        // done.
        if (!m_cineIdToShare.isEmpty() && appData)
            appData->shareRezuravizizId(m_cineIdToShare, MivoServerFriendDataList(m_invitedFriendsOutput));
        if (delegate)
            delegate->didDismissInviteFriendsController(*this);
        break;
    case SelectFriendsPick:
        if (!delegate)
            break;
        // An empty pick is reported as a dismissal rather than as an empty selection.
        if (!m_invitedFriendsOutput.empty())
            delegate->didSelectContacts(*this, m_invitedFriendsOutput);
        else
            delegate->didDismissInviteFriendsController(*this);
        break;
    default:
        if (delegate)
            delegate->didDismissInviteFriendsController(*this);
        break;
    }
}

void SelectFriendsController::didTapInviteAllButton()
{
    // When everything is already selected, the button clears the selection without asking.
    if (m_selection.isAll()) {
        clearSelection();
        return;
    }
    // The alert is kept in a member while it is shown, and its answer comes back through the
    // AlertView clickedButtonAtIndex.
    m_inviteAllAlert = ContactRows::askToInviteAll(std::static_pointer_cast<SelectFriendsController>(shared_from_this()));
}

void SelectFriendsController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // Any button other than cancel confirms inviting everyone.
    if (index != alert.cancelButtonIndex())
        postConfirmedInviteAll();
}

void SelectFriendsController::postConfirmedInviteAll()
{
    // Only the contacts in the current sections are chosen, so during a search only the matches
    // are.
    for (const auto& section : m_sections)
        m_selection.chooseAll(section.contacts);
    updateNavBarButtons();
    if (isViewLoaded())
        m_tableView->reloadData();
    MivoTrackEvent(MivoEventTapInvitedAll());
}

void SelectFriendsController::clearSelection()
{
    m_selection.clear();
    updateNavBarButtons();
    if (isViewLoaded())
        m_tableView->reloadData();
}

void SelectFriendsController::beginSearch()
{
    // The cover, the navigation-bar hiding and the offset are handled only on the first call.
    // Later calls only re-place the search bar and show the button.
    if (!m_searching) {
        if (isViewLoaded())
            m_tableView->setContentOffset(m_tableView->contentOffset());
        if (m_blockingView)
            m_blockingView->setHidden(false);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(true, true);
    }
    if (m_searchBar && isViewLoaded())
        m_searchBar->setFrame(QRectF(0, 0, view()->bounds().width() - cancelSearchWidth, 44));
    if (m_cancelSearchButton)
        m_cancelSearchButton->setHidden(false);
    m_searching = true;
}

void SelectFriendsController::searchForText(const QString& text)
{
    // Once typing starts, the cover is removed so the matches can be tapped.
    if (m_blockingView)
        m_blockingView->setHidden(true);
    m_searchTerm = MivoContactSearchTerm(text);
    // The flag is set even for empty text, so a search that has begun shows the one-section result
    // list instead of the letter index.
    m_hasSearchTerm = true;
    createSections();
}

void SelectFriendsController::endSearch()
{
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, true);
    m_searching = false;
    if (m_cancelSearchButton)
        m_cancelSearchButton->setHidden(true);
    if (m_searchBar) {
        // The search bar goes back to a fixed 284 width.
        m_searchBar->setFrame(QRectF(0, 0, 284, 44));
        m_searchBar->resignFirstResponder();
    }
    m_searchTerm.clear();
    m_hasSearchTerm = false;
    if (m_blockingView)
        m_blockingView->setHidden(true);
    // The text is cleared and the list scrolled to the top only when fewer than two sections are
    // shown, which includes the single section a search builds.
    if (m_sections.size() < 2) {
        if (m_searchBar)
            m_searchBar->setText({});
        if (isViewLoaded())
            m_tableView->setContentOffset(QPointF(0, 0));
    }
    // With the search flags cleared, this rebuilds the letter sections.
    createSections();
}

// The return key only hides the keyboard; returning false leaves the rest of the return handling
// undone.
std::optional<bool> SelectFriendsController::textFieldShouldReturn(kit::TextField& field)
{
    field.resignFirstResponder();
    return false;
}

// Scrolling the list while the search bar has focus hides the keyboard.
void SelectFriendsController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    // The search shrinking the list under its offset is no scroll of the person typing it.
    if (m_searchBar && m_searchBar->isFirstResponder() && !scrollView.isFollowingShrunkContent())
        m_searchBar->resignFirstResponder();
}
