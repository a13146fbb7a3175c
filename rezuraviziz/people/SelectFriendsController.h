#pragma once

#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Button.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/people/ContactRows.h"
#include "rezuraviziz/people/Invitations.h"

#include <memory>
#include <vector>

class SelectFriendsController;

// What the contact picker does: 0 invite by text message or e-mail, 1 share a cine with the chosen contacts,
// 2 hand the chosen contacts to the delegate, 3 hand one tapped contact to the delegate.
enum SelectFriendsMode { SelectFriendsInvite = 0, SelectFriendsShareCine = 1, SelectFriendsPick = 2, SelectFriendsPickOne = 3 };

class SelectFriendsControllerDelegate {
public:
    virtual ~SelectFriendsControllerDelegate() = default;
    // The delegate dismisses the picker.
    virtual void didDismissInviteFriendsController(SelectFriendsController&) = 0;
    virtual void didSelectUserWithInfo(SelectFriendsController&, const ServerFriendData&) {}
    // The delegate dismisses the picker.
    virtual void didSelectContacts(SelectFriendsController&, const std::vector<ServerFriendData>&) {}
};

// The address book's contacts that have an address this computer can send to, by the first letter of the last
// name, under a search field. By its mode it invites contacts one at a time through the mail and text-message
// composers (and tells the service), shares a cine with the chosen contacts, or hands contacts to its
// delegate. Only names, e-mail addresses and mobile numbers ever reach the service; pictures never do.
class SelectFriendsController final : public kit::ViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate,
                                      public kit::TextFieldDelegate,
                                      public kit::AlertViewDelegate,
                                      public kit::ActionSheetDelegate {
public:
    struct Section {
        QString title;
        std::vector<int> contacts;   // indexes into contactsInfo
    };

    static std::shared_ptr<SelectFriendsController> controller();

    int mode() const { return m_mode; }
    void setMode(int mode);
    void setDelegate(std::weak_ptr<SelectFriendsControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setCineIdToShare(const QString& id) { m_cineIdToShare = id; }
    void setTrackingSource(const QString& source) { m_trackingSource = source; }
    // Reads the address book again (with the person's permission; refused by default).
    void reloadContactsInfo();

    const std::vector<MivoContact>& contactsInfo() const { return m_contactsInfo; }
    const std::vector<Section>& sections() const { return m_sections; }
    const std::vector<int>& invitedFriends() const { return m_selection.indexes(); }
    const std::vector<ServerFriendData>& invitedFriendsOutput() const { return m_invitedFriendsOutput; }
    bool invitedAll() const { return m_selection.isAll(); }
    bool isSearching() const { return m_searching; }
    int manuallyInvitedEmailFriends() const { return m_manuallyInvitedEmailFriends; }
    int manuallyInvitedSMSFriends() const { return m_manuallyInvitedSMSFriends; }
    const std::shared_ptr<kit::ActionSheet>& actionSheet() const { return m_actionSheet; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    kit::TextField* searchBar() const { return m_searchBar.get(); }
    kit::Button* cancelSearchButton() const { return m_cancelSearchButton.get(); }
    // The dark cover over the list while a search starts.
    kit::View* blockingView() const { return m_blockingView.get(); }

    void selectContact(int section, int row);
    void beginSearch();
    void searchForText(const QString& text);
    void endSearch();
    void didTapDoneButton();
    void didTapInviteAllButton();
    void postConfirmedInviteAll();
    void clearSelection();
    void internalShowEmailController(const MivoContact& contact, const QString& email);
    void internalShowSMSController(const MivoContact& contact, const QString& phoneNumber);

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override { return int(m_sections.size()); }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView&) override;
    // kit::TextFieldDelegate
    void textFieldDidBeginEditing(kit::TextField&) override { beginSearch(); }
    std::optional<bool> textFieldShouldReturn(kit::TextField&) override;
    // kit::AlertViewDelegate / ActionSheetDelegate
    void clickedButtonAtIndex(kit::AlertView&, int index) override;
    void clickedButtonAtIndex(kit::ActionSheet&, int index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    SelectFriendsController() = default;
    void createSections();
    void updateNavBarButtons();
    void reportSent(const ServerFriendData& invited);
    bool isSelected(int index) const;
    QString titleForMode() const;

    std::vector<Section> m_sections;
    std::vector<MivoContact> m_contactsInfo;
    ContactRows::Selection m_selection;
    std::weak_ptr<SelectFriendsControllerDelegate> m_delegate;
    QString m_searchTerm;
    bool m_hasSearchTerm = false;   // the text changed since the search began
    bool m_searching = false;
    std::shared_ptr<kit::TextField> m_searchBar;
    // Shown beside the search field while searching, when the navigation bar (and its Done) is hidden.
    std::shared_ptr<kit::Button> m_cancelSearchButton;
    std::vector<ServerFriendData> m_invitedFriendsOutput;
    int m_mode = SelectFriendsInvite;
    QString m_cineIdToShare;
    int m_selectedUserInfo = -1;
    std::shared_ptr<kit::TableView> m_tableView;
    int m_manuallyInvitedSMSFriends = 0;
    std::shared_ptr<kit::View> m_blockingView;
    QString m_trackingSource;
    std::optional<ServerFriendData> m_currentlyInvitedFriend;
    std::shared_ptr<kit::ActionSheet> m_actionSheet;
    int m_manuallyInvitedEmailFriends = 0;
    std::shared_ptr<kit::AlertView> m_inviteAllAlert;
};
