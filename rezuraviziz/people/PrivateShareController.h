#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/BubblePicker.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/people/Invitations.h"
#include "rezuraviziz/people/SelectFriendsController.h"

#include <QSet>

#include <memory>
#include <vector>

class PrivateShareController;

namespace kit {
class Button;
class Label;
}

// 0 or 1 send privately, 2 start a conversation, 3 add people to a conversation.
enum PrivateShareMode { PrivateShareSend = 0, PrivateShareSendContacts = 1, PrivateShareConversation = 2, PrivateShareAdd = 3 };

class PrivateShareControllerDelegate {
public:
    virtual ~PrivateShareControllerDelegate() = default;
    virtual void privateShareControllerDone(PrivateShareController&, const std::vector<std::shared_ptr<AppUser>>& friends,
                                            const std::vector<ServerFriendData>& contacts) = 0;
    virtual void didSelectTagFromFacebook() {}
    virtual void didCancelPrivateShareController() {}
};

// Chooses the people a cine or a message goes to: friends from the friends cache, searched while typing, and
// address-book contacts through the contact picker. Each choice shows as a bubble (a tapped bubble is selected and backspace drops it)
// and as a check mark. Done hands the choices to the delegate; the picker sends nothing and does not close.
class PrivateShareController final : public kit::ViewController,
                                     public kit::TableViewDataSource,
                                     public kit::TableViewDelegate,
                                     public FriendsCacheDelegate,
                                     public SelectFriendsControllerDelegate,
                                     public kit::BubblePickerDelegate {
public:
    enum RowId { RowContacts = 0, RowFacebook = 1, RowInvite = 2 };

    static std::shared_ptr<PrivateShareController> privateShareController();

    int mode() const { return m_mode; }
    void setMode(int mode);
    void setDelegate(std::weak_ptr<PrivateShareControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setShowInviteFriends(bool show) { m_showInviteFriends = show; }
    void setIsOrangeNavBar(bool orange) { m_isOrangeNavBar = orange; }
    // What an opener may change on the shown picker; the next appearance puts back its mode's own.
    using kit::ViewController::setTitle;
    void setTitle(const QString& title, const QString& placeHolder);   // the navigation title and the prompt
    void setHideBackButton(bool hide);
    void setDoneButtonText(const QString& text);
    void setAlreadySelectedFriends(const std::vector<std::shared_ptr<AppUser>>& users);
    void setAlreadySelectedContacts(const std::vector<ServerFriendData>& contacts);
    void addUsersToFriends(const std::vector<std::shared_ptr<AppUser>>& users);

    const std::vector<std::shared_ptr<AppUser>>& friendsFound() const { return m_friendsFound; }
    const std::vector<std::shared_ptr<AppUser>>& selectedFriends() const { return m_selectedFriends; }
    const std::vector<ServerFriendData>& selectedContacts() const { return m_selectedContacts; }
    // The bubbles shown, in order.
    QStringList bubbleTitles() const;
    std::vector<int> sectionZeroRows() const;
    QString doneButtonTitle();
    // The name a friend row shows ("<name> (Me)" for the signed-in user).
    static QString rowName(const AppUser& user);

    void searchTextChanged(const QString& text);
    void toggleFriend(int row);
    void selectSectionZeroRow(int rowId);
    void removeBubble(int index);
    void didTapDone();
    void didTapCancel();
    void ensureSelfIsIncluded();

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override { return 2; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 44.0; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 0.0; }
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView&) override;
    // FriendsCacheDelegate
    void friendsCacheDidLoadFriends() override;
    // SelectFriendsControllerDelegate
    void didDismissInviteFriendsController(SelectFriendsController&) override;
    void didSelectContacts(SelectFriendsController&, const std::vector<ServerFriendData>& contacts) override;
    // kit::BubblePickerDelegate
    void bubblePickerTextDidChange(kit::BubblePicker&, const QString& text) override { searchTextChanged(text); }
    void bubblePickerDidRemoveBubble(kit::BubblePicker&, int index) override;
    void bubblePickerDidResize(kit::BubblePicker&) override { layout(); }
    kit::BubblePicker* contactPickerView() const { return m_contactPickerView.get(); }
    kit::TableView* tableView() const { return m_tableView.get(); }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    PrivateShareController() = default;
    void copyCache();
    void updateSections();
    void updateNavBarButtons();
    void rebuildBubbles();
    void layout();

    struct Bubble {
        std::shared_ptr<AppUser> user;               // a friend's bubble
        std::optional<ServerFriendData> contact;     // or a contact's
        QString title;
    };

    std::vector<std::shared_ptr<AppUser>> m_friends;
    std::vector<std::shared_ptr<AppUser>> m_friendsFound;
    QString m_doneButtonText;
    bool m_isOrangeNavBar = false;
    bool m_showInviteFriends = false;
    QSet<QString> m_selectedFriendsIds;
    std::weak_ptr<PrivateShareControllerDelegate> m_delegate;
    std::shared_ptr<kit::TableView> m_tableView;
    int m_mode = PrivateShareSend;
    std::shared_ptr<kit::BubblePicker> m_contactPickerView;
    std::shared_ptr<kit::Label> m_toLabel;
    std::shared_ptr<kit::View> m_separator;
    std::shared_ptr<void> m_inviteController;
    std::shared_ptr<SelectFriendsController> m_contactPicker;
    QSet<QString> m_friendsIds;
    std::vector<std::shared_ptr<AppUser>> m_selectedFriends;
    std::vector<std::shared_ptr<FriendSearchEntry>> m_friendsInfo;
    std::vector<ServerFriendData> m_selectedContacts;
    QString m_nameSearchTerm;
    std::vector<Bubble> m_bubbles;
};
