/*
 * Declares the source-picking screen and its delegate. The screen is a table view controller that
 * also acts as the current user's delegate for Facebook and Twitter logins. It reports either a
 * finished choice or a cancel to a weakly held delegate, which then reads the three finding flags
 * to learn which source was picked.
 */
#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundation/MivoTableSection.h"
#include "rezuraviziz/model/AppUser.h"

#include <memory>

namespace kit {
class Switch;
}

class FindFriendsSourceController;

class FindFriendsSourceControllerDelegate {
public:
    virtual ~FindFriendsSourceControllerDelegate() = default;
    // The empty default bodies let a delegate implement only the call it needs.
    virtual void didCompleteFindFriendsSourceController(FindFriendsSourceController&) {}
    virtual void didCancelFindFriendsSourceController(FindFriendsSourceController&) {}
};

// "Find Friends": picks one source to find friends in (Facebook, Twitter or the contact list), logging in
// first when needed, or opens a user search; the choice goes to the delegate.
class FindFriendsSourceController final : public kit::ViewController,
                                          public kit::TableViewDataSource,
                                          public kit::TableViewDelegate,
                                          public AppUserDelegate {
public:
    // Used both as table row ids and in switch actions. RowSearch is not a source and never sets a
    // flag.
    enum RowId { RowFacebook = 0, RowTwitter = 1, RowContacts = 2, RowSearch = 3 };

    // The only way to make the screen, since the constructor is private. The screen must be owned
    // by a shared_ptr for the weak delegate and callbacks to work.
    static std::shared_ptr<FindFriendsSourceController> sourceController();
    ~FindFriendsSourceController() override;

    void setDelegate(std::weak_ptr<FindFriendsSourceControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // selectRowWithId leaves at most one of these three flags true. Switch changes and login
    // results each set one flag without touching the others.
    bool findingOnFB() const { return m_findingOnFB; }
    bool findingOnTwitter() const { return m_findingOnTwitter; }
    bool findingWithAddressBook() const { return m_findingWithAddressBook; }
    const MivoTableSection::Sections& sections() const { return m_sections; }

    void selectRowWithId(int rowId);
    // A source row's switch changed (the switch is kept transparent on the row).
    void didTapSwitch(kit::Switch& sourceSwitch, int rowId);
    void didTapNextButton();
    void didTapCancelButton();

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override { return int(m_sections.size()); }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    // Every row is 44 points high.
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 44.0; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    // AppUserDelegate
    void didLoginFacebookForAppUser(AppUser&) override;
    void failedToLoginFacebookForAppUser(AppUser&) override;
    void didLoginTwitterForAppUser(AppUser&) override;
    void failedToLoginTwitterForAppUser(AppUser&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    FindFriendsSourceController() = default;
    // True when a login was started and completion now waits for the user's login callbacks.
    bool startLoginIfNeeded(int rowId);

    std::shared_ptr<kit::TableView> m_tableView;
    MivoTableSection::Sections m_sections;
    bool m_findingOnFB = false;
    bool m_findingOnTwitter = false;
    bool m_findingWithAddressBook = false;
    std::weak_ptr<FindFriendsSourceControllerDelegate> m_delegate;
    // Held weakly so the screen never keeps the user alive; the destructor uses it to remove the
    // delegate.
    std::weak_ptr<AppUser> m_joinedUser;
};
