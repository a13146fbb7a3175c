#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/people/ContactRows.h"
#include "rezuraviziz/people/Invitations.h"

#include <memory>
#include <set>
#include <vector>

namespace kit {
class NavigationController;
}

// Invites people of the address book by one text message: every mobile number is a row; the selected numbers
// get the invitation from one composer ("Invite (n)"). Without access to the address book the composer opens
// at once without recipients. The service hears nothing of it.
class InviteFriendsController final : public kit::ViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate,
                                      public kit::TextFieldDelegate,
                                      public kit::AlertViewDelegate {
public:
    // Opens the list (presented on viewCon) or, without access, the plain composer. The caller keeps the
    // returned object while either is on screen.
    static std::shared_ptr<InviteFriendsController> inviteFriendsInViewCon(kit::ViewController& viewCon);

    const std::vector<PhoneContact>& contactsInfo() const { return m_contactsInfo; }
    // The rows shown: every number, or the matches of the search term.
    const std::vector<int>& rows() const { return m_rows; }
    const std::vector<int>& invitedFriends() const { return m_selection.indexes(); }
    bool invitedAll() const { return m_selection.isAll(); }
    bool isListShown() const { return !m_navCon.expired(); }
    // The book has been read (it is read away from the main thread once the list shows).
    bool contactsLoaded() const { return m_contactsLoaded; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    kit::TextField* searchBar() const { return m_searchBar.get(); }
    QString rightButtonTitle();

    void toggleRow(int row);
    void searchForText(const QString& text);
    void didTapDoneButton();
    void didTapCancelButton();
    void didTapInviteAllButton();
    void postConfirmedInviteAll();
    void clearSelection();

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfRowsInSection(kit::TableView&, int) override { return int(m_rows.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, int) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView&) override;
    // kit::TextFieldDelegate
    void textFieldDidBeginEditing(kit::TextField&) override;
    std::optional<bool> textFieldShouldReturn(kit::TextField&) override;
    // kit::AlertViewDelegate
    void clickedButtonAtIndex(kit::AlertView&, int index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    InviteFriendsController() = default;
    void startWithAccess(kit::ViewController& viewCon);
    void startWithoutAccess();
    void sendInvitationWithoutAddressBook();
    void loadContacts();
    void createSections();
    void updateNavBarButtons();

    std::vector<int> m_rows;   // indexes into m_contactsInfo
    std::vector<PhoneContact> m_contactsInfo;
    bool m_contactsLoaded = false;
    ContactRows::Selection m_selection;
    QString m_searchTerm;
    bool m_searching = false;
    std::shared_ptr<kit::TextField> m_searchBar;
    std::shared_ptr<kit::View> m_blockingView;
    // Owned by the screen it is presented over; the list is its root, so holding it here would keep both.
    std::weak_ptr<kit::NavigationController> m_navCon;
    std::weak_ptr<kit::ViewController> m_viewCon;
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<kit::AlertView> m_inviteAllAlert;
};
