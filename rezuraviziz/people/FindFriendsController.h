#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundation/MivoTableSection.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/people/FriendsFinder.h"
#include "rezuraviziz/people/PeopleController.h"

#include <memory>

class FindFriendsController;

class FindFriendsControllerDelegate {
public:
    virtual ~FindFriendsControllerDelegate() = default;
    // Takes the list of the friends found instead of the screen pushing it.
    virtual void findFriendsControllerDidFindFriends(FindFriendsController&, const std::shared_ptr<PeopleController>& list) = 0;
};

// "Find & Invite Friends": a row to invite friends and rows to find friends on Facebook, on Twitter and in the
// contacts. A find row logs in to the network when needed, runs a FriendsFinder for that source and pushes the
// users found in a people list; when that list leaves, "AppFoundFriendsEvent" reports what was done there.
class FindFriendsController final : public kit::ViewController,
                                    public kit::TableViewDataSource,
                                    public kit::TableViewDelegate,
                                    public FriendsFinderDelegate,
                                    public AppUserDelegate,
                                    public PeopleControllerDelegate {
public:
    enum RowId { RowFacebook = 0, RowTwitter = 1, RowContacts = 2, RowInvite = 3 };

    static std::shared_ptr<FindFriendsController> findFriendsController();
    ~FindFriendsController() override;

    const QString& trackingSource() const { return m_trackingSource; }
    void setTrackingSource(const QString& source) { m_trackingSource = source; }
    void setDelegate(std::weak_ptr<FindFriendsControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    int selectedRow() const { return m_selectedRow; }
    const std::shared_ptr<PeopleController>& peopleController() const { return m_peopleController; }
    const MivoTableSection::Sections& sections() const { return m_sections; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    // Taps the row with that id.
    void selectRowWithId(int rowId);

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override { return int(m_sections.size()); }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 45.0; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    // FriendsFinderDelegate
    void didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&) override;
    void failedToFindFriends(FriendsFinder&) override;
    // AppUserDelegate
    void didLoginFacebookForAppUser(AppUser&) override { findFriends(); }
    void failedToLoginFacebookForAppUser(AppUser&) override;
    void didLoginTwitterForAppUser(AppUser&) override { findFriends(); }
    void failedToLoginTwitterForAppUser(AppUser&) override;
    // PeopleControllerDelegate
    void peopleControllerWillDisappear(PeopleController& list) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    FindFriendsController() = default;
    void updateSections();
    void findFriends();

    MivoTableSection::Sections m_sections;
    std::shared_ptr<PeopleController> m_peopleController;
    int m_selectedRow = 0;
    std::shared_ptr<kit::TableView> m_tableView;
    std::weak_ptr<FindFriendsControllerDelegate> m_delegate;
    std::shared_ptr<FriendsFinder> m_friendsFinder;
    std::shared_ptr<void> m_inviteFriendsController;
    QString m_trackingSource;
    std::weak_ptr<AppUser> m_joinedUser;
};
