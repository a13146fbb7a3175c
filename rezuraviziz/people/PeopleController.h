#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundation/GradientButton.h"
#include "rezuraviziz/foundation/MivoTableSection.h"
#include "rezuraviziz/model/AppDataDelegate.h"
#include "rezuraviziz/people/FollowButton.h"
#include "rezuraviziz/people/PeopleDataSource.h"
#include "rezuraviziz/people/PrivateShareController.h"

#include <QVariantMap>

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class FriendSearchEntry;
class PeopleController;

namespace kit {
class ActivityIndicatorView;
class Button;
class ImageView;
}

// What the host of a people list hears; every operation is optional.
class PeopleControllerDelegate {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;
    virtual ~PeopleControllerDelegate() = default;
    // Done: true when the host takes it (answers); a host that does not leaves Done without effect.
    virtual bool didCompletePeopleController(PeopleController&) { return false; }
    // True when the host took the user; the list then opens nothing itself.
    virtual bool didSelectUser(const std::shared_ptr<AppUser>&) { return false; }
    virtual void didScrollPeopleController(PeopleController&) {}
    // The list is leaving its navigation stack.
    virtual void peopleControllerWillDisappear(PeopleController&) {}
    virtual void didSelectUsersToAdd(const Users&) {}
};

// A list of users, each row with its picture, name and follow button: the users a user follows or his
// followers, the likers or reposters of a cine, a given list, a user search (with the suggested users before
// the first search) or the suggested users of a category. The rows filter locally through the search field;
// Follow All follows everyone listed; Load More shows the next slice of the data source.
class PeopleController final : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public kit::SearchBarDelegate,
                               public FollowButtonDelegate,
                               public PeopleDataSourceDelegate,
                               public AppDataDelegate,
                               public PrivateShareControllerDelegate {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;
    enum SectionId { SectionUsers = 0, SectionLoadMore = 1, SectionSuggestedHeader = 2, SectionFindMore = 4 };
    enum RightButton { RightButtonNone = 0, RightButtonDone = 1, RightButtonFollowAll = 2, RightButtonAdd = 3 };
    static constexpr int loadMoreSliceLength = PeopleDataSource::sliceLength;

    static std::shared_ptr<PeopleController> controllerWithKind(int kind, std::shared_ptr<AppUser> user);
    static std::shared_ptr<PeopleController> likersControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    static std::shared_ptr<PeopleController> repostersControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    static std::shared_ptr<PeopleController> controllerWithUsers(Users users);
    static std::shared_ptr<PeopleController> searchControllerWithUsers(Users users);
    static std::shared_ptr<PeopleController> categoryControllerWithCategory(const QString& category);
    ~PeopleController() override;

    void searchFor(const QString& term);
    void showFeaturedUsers();
    void didTapFollowAll();
    void didTapUnfollowAll();

    void setDelegate(std::weak_ptr<PeopleControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    int kind() const { return m_kind; }
    int rightButtonType() const { return m_rightButtonType; }
    void setRightButtonType(int type);
    bool showSearch() const { return m_showSearch; }
    void setShowSearch(bool show);
    bool showFindMoreFriends() const { return m_showFindMoreFriends; }
    void setShowFindMoreFriends(bool show);
    int viewState() const { return m_viewState; }
    int performedFollows() const { return m_performedFollows; }
    bool followAllTapped() const { return m_followAllTapped; }
    int totalFollowing() const;
    // The suggested users while viewState is 1, else the data source's users.
    Users users() const;
    const Users& usersFound() const { return m_usersFound; }
    const std::shared_ptr<PeopleDataSource>& peopleDataSource() const { return m_peopleDataSource; }
    const MivoTableSection::Sections& sections() const { return m_sections; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    kit::SearchBar* searchBar() const { return m_searchBar.get(); }
    // The right bar button's title, empty when there is none.
    QString rightButtonTitle() const;
    void tapRightButton();
    GradientButton* loadMoreButton() const;
    kit::ImageView* searchSeparator() const { return m_searchSeparator.get(); }
    // The follow button of a row in sight of the users section.
    std::shared_ptr<FollowButton> followButtonForRow(int row) const;
    // The search field's text changed to text (as typing does).
    void searchTextChanged(const QString& text);
    void searchCancel();
    void didTapLoadMore();
    // The local filter: users whose deciding search string begins with the term first, latest first.
    static Users filterUsers(const std::vector<std::shared_ptr<FriendSearchEntry>>& usersInfo, const QString& typed);

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override { return int(m_sections.size()); }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 0.0; }
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView&) override;
    // kit::SearchBarDelegate
    void searchBarTextDidBeginEditing(kit::SearchBar&) override;
    void textDidChange(kit::SearchBar&, const QString& text) override;
    void searchBarSearchButtonClicked(kit::SearchBar& bar) override;
    void searchBarCancelButtonClicked(kit::SearchBar&) override;
    // PeopleDataSourceDelegate
    void didInsertPeople(const Users& users, int location, int length, PeopleDataSource&) override;
    void failedToInsertPeople(PeopleDataSource&) override;
    // AppDataDelegate
    void didFollowUser(const User&, AppData&) override;
    void didUnfollowUser(const User&, AppData&) override;
    void didFollowUsers(const Users&, AppData&) override;
    void failedToFollowUsers(const Users&, AppData&) override;
    void didUnfollowUsers(const Users&, AppData&) override;
    void failedToUnfollowUsers(const Users&, AppData&) override;
    void didUpdateFriendsForAppData(AppData&) override { refreshFollowButtons(); }
    void didUpdateFeaturedUsers(const Users&, AppData&) override;
    // PrivateShareControllerDelegate: the add-people picker's friends go to the host.
    void privateShareControllerDone(PrivateShareController&, const Users& friends, const std::vector<ServerFriendData>&) override;
    const std::shared_ptr<PrivateShareController>& friendSelector() const { return m_friendSelector; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void slideSeparator(double x);
    PeopleController(int kind, std::shared_ptr<AppUser> user, Users users, std::shared_ptr<Rezuraviziz> cine, QString category);
    static std::shared_ptr<PeopleController> make(int kind, std::shared_ptr<AppUser> user, Users users,
                                                  std::shared_ptr<Rezuraviziz> cine, QString category);
    void setUp();
    void setViewState(int state);
    void updateUsersInfo();
    void updateSections();
    void updateRightButton();
    void layout();
    void refreshFollowButtons();
    void styleFollowButton(FollowButton& button, const std::shared_ptr<AppUser>& user, int row) const;
    void updateLoadMoreRow();
    bool lastSectionIsLoadMore() const;
    // A search whose list is hidden: the user has left it.
    bool searchLeft();
    void emptyListWhenNoneHandedOut();
    void selectUser(const std::shared_ptr<AppUser>& user);

    std::shared_ptr<kit::TableView> m_tableView;
    MivoTableSection::Sections m_sections;
    std::weak_ptr<PeopleControllerDelegate> m_delegate;
    bool m_pushingController = false;
    int m_kind;
    bool m_searchCancelled = false;
    std::shared_ptr<kit::ImageView> m_searchSeparator;
    std::shared_ptr<PeopleDataSource> m_peopleDataSource;
    int m_viewState = 0;
    bool m_showSearch = true;
    bool m_showFindMoreFriends = false;
    int m_rightButtonType = RightButtonDone;
    bool m_searching = false;
    std::vector<std::shared_ptr<FriendSearchEntry>> m_usersInfo;
    std::shared_ptr<kit::SearchBar> m_searchBar;
    Users m_usersFound;
    int m_performedFollows = 0;
    bool m_followAllTapped = false;
    QString m_searchTerm;
    bool m_rightButtonShown = false;
    bool m_hasMorePages = false;   // the last slice of the list now shown was full: Load More asks for the next
    std::shared_ptr<GradientButton> m_loadMoreButton;
    std::shared_ptr<kit::ActivityIndicatorView> m_loadMoreActivity;
    std::shared_ptr<PrivateShareController> m_friendSelector;
};
