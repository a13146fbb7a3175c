#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/feeds/NewFriendsCellViewDelegate.h"
#include "rezuraviziz/feeds/ProfileHeaderView.h"
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"
#include "rezuraviziz/engine/GifGenerator.h"
#include "rezuraviziz/feeds/RezuravizizDataSource.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/foundation/MivoTableSection.h"
#include "rezuraviziz/foundationkit/KelmoraGridCell.h"
#include "rezuraviziz/model/AppDataDelegate.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/AppUser.h"

#include <QHash>
#include <QPointF>
#include <QString>

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AppDataServerBridge;
class FoundFriendsList;
class RezuravizizTableController;

namespace kit {
class Button;
class NavigationController;
}

// What a feed screen tells the screen that opened it; every operation is optional.
class RezuravizizTableControllerDelegate {
public:
    virtual ~RezuravizizTableControllerDelegate() = default;
    virtual void rezuravizizTableControllerDidTapDoneButton(RezuravizizTableController&) {}
    virtual void rezuravizizTableControllerDidTapCancelButton(RezuravizizTableController&) {}
    virtual void didTapSettingsForTableController(RezuravizizTableController&) {}
    virtual void selectionDidChange(const RezuravizizDataSource::Cines&, RezuravizizTableController&) {}
    virtual void shouldResignFirstResponder(RezuravizizTableController&) {}
    virtual void didRemoveRezuraviziz(const std::shared_ptr<Rezuraviziz>&, RezuravizizTableController&) {}
    virtual void tappedEngagementButtonWhileNotLogged(RezuravizizTableController&) {}
};

// The one screen that shows a feed: the home feed, a profile with its header, a tag or search, an explore feed,
// a single cine or a picking list; as feed cards or as a grid of thumbnails. It prepares the cards around the
// scroll position, plays the card nearest the middle with sound, loads pages as the user nears the end and
// answers every action of its cards.
class RezuravizizTableController final : public kit::ViewController,
                                         public kit::TableViewDataSource,
                                         public kit::TableViewDelegate,
                                         public RezuravizizDataSourceDelegate,
                                         public CineCellDelegate,
                                         public KelmoraGridCellDelegate,
                                         public AppDataDelegate,
                                         public AppUserDelegate,
                                         public RezuravizizTableControllerDelegate,
                                         public AppDelegateListener,
                                         public RezuravizizAssetManagerDelegate,
                                         public ErrorViewDelegate,
                                         public ProfileHeaderDelegate,
                                         public GifGeneratorDelegate,
                                         public NewFriendsCellViewDelegate,
                                         public AppDataServerBridgeDelegate,
                                         public kit::ActionSheetDelegate,
                                         public kit::AlertViewDelegate {
public:
    using Cine = std::shared_ptr<Rezuraviziz>;
    using Cines = RezuravizizDataSource::Cines;

    enum SectionId {
        SectionHeader = 0, SectionLoading = 1, SectionCines = 2, SectionFiller = 3, SectionError = 4, SectionFoundFriends = 7
    };

    static std::shared_ptr<RezuravizizTableController> controllerWithDataSource(std::shared_ptr<RezuravizizDataSource> dataSource,
                                                                               std::shared_ptr<AppUser> user = nullptr);
    static std::shared_ptr<RezuravizizTableController> controllerWithDataSource(std::shared_ptr<RezuravizizDataSource> dataSource,
                                                                               const QString& tagName);
    // The signed-in user's own creations with the profile header and the settings button, whose tap opens the
    // settings through the root screen (the "You" tab).
    static std::shared_ptr<RezuravizizTableController> controllerForOwnProfile(const std::shared_ptr<AppUser>& user);
    ~RezuravizizTableController() override;

    // Settings made by the opener.
    const std::shared_ptr<RezuravizizDataSource>& dataSource() const { return m_dataSource; }
    const std::shared_ptr<AppUser>& user() const { return m_user; }
    const QString& tagName() const { return m_tagName; }
    std::shared_ptr<RezuravizizTableControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<RezuravizizTableControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    int style() const { return m_style; }
    void setStyle(int style);
    int behaviour() const { return m_behaviour; }
    void setBehaviour(int behaviour) { m_behaviour = behaviour; }
    bool showDoneButton() const { return m_showDoneButton; }
    void setShowDoneButton(bool show);
    // Shows the Done button and runs the action when it is tapped (after telling the delegate).
    void setDoneAction(std::function<void()> action);
    void setShowSettingsButton(bool show) { m_showSettingsButton = show; }
    void setShowSoundButton(bool show) { m_showSoundButton = show; }
    void setHideTimestamps(bool hide) { m_hideTimestamps = hide; }
    bool disableSound() const { return m_disableSound; }
    void setDisableSound(bool disable) { m_disableSound = disable; }
    void setDisableFullScreenMode(bool disable) { m_disableFullScreenMode = disable; }
    void setIsTrendingTag(bool trending) { m_isTrendingTag = trending; }
    void setPopAfterDelete(bool pop) { m_popAfterDelete = pop; }
    // Where screens opened from this one are pushed; held without ownership.
    kit::NavigationController* navigator() const;
    void setNavigator(kit::NavigationController* navigator);
    const Cines& selectedRezuravizizs() const { return m_selectedRezuravizizs; }

    // Structure.
    kit::TableView* tableView() const { return m_tableView.get(); }
    const MivoTableSection::Sections& sections() const { return m_sections; }
    int sectionIndexForSectionId(int sectionId) const;
    void updateSections();
    void updateTitle();
    QString currentTitle() const;
    void updateNavBarButtons();
    bool canLoadNext() const;
    bool hadError() const { return sectionIndexForSectionId(SectionError) >= 0; }
    ErrorView* currentErrorView() const { return m_currentErrorView.get(); }
    ProfileHeader* userCellView() const { return m_userCellView.get(); }
    void refresh();
    void forceReload();
    void scrollToCines();
    // Stops a running scroll where it is.
    void killScroll();
    void setFullScreen(bool fullScreen, bool animated);
    // Names this feed in the interface state, for the analytics of the cines viewed in it.
    void updateDataSourceMetaData();
    bool isCurrentlyFullScreen() const { return m_isCurrentlyFullScreen; }

    // Loading (pages, errors, search, picking).
    void searchForText(const QString& text);
    void handleDidTapSwitchStyle();
    void didTapScrollToTop();
    void pullToRefresh();
    void loadMore();
    void updateLoadingIndicator();
    void insertUnsyncedCines();
    void showErrorView();
    void hideErrorView();
    void disableAutoLoadNext();
    // Automatic loading of the next page is paused until the end of the last pause made.
    bool temporarilyDisableAutoLoadNext() const;
    void deselectAllCines();

    // Cell preparation and sound.
    void makeVisibleCellsReadyForDisplay(bool forced);
    void makeVisibleAndNextCellsReadyForDisplay(bool forced);
    void muteOrUnmuteVisibleCells(bool forced);
    void unreadyActiveCells();
    int maxVisibleRow();
    std::vector<std::shared_ptr<CineCell>> kelmoraViews();
    void updateVisibleCellsAppearance();
    void enableDisableMasterSound();
    void didTapSoundButton();
    // With showSoundButton, the left bar button shows the master sound's state and toggles it.
    void updateSoundButton();
    bool scrollingUp() const { return m_scrollingUp; }
    bool isScrollToTopButtonShown() const;
    kit::Button* scrollToTopButton() const { return m_scrollToTopButton.get(); }
    size_t cachedReadyCellCount() const { return size_t(m_rezuravizizIdToCachedCells.size()); }

    // Actions.
    // True, and the user told, for a cine the service does not have yet (nothing to like or repost there).
    bool refuseCineNotOnService(const Rezuraviziz& cine);
    bool internalLikeOrUnlikeRezuraviziz(CineCell& cell, const QVariantMap& properties);
    void internalRepostOrUnrepostKelmora(CineCell& cell);
    std::shared_ptr<kit::ViewController> presentCommentController(const Cine& cine, bool editMode);
    void pushUserRezuravizizs(const std::shared_ptr<AppUser>& user, const QString& linkType);
    void askUserToFlagRezuraviziz(const Cine& cine);
    void flagCurrentRezuraviziz(const QString& reason);
    void performRezuravizizRemoval();
    void handleOptionsActionSheet(int buttonIndex);
    void handleDidTapBlockUserButton();
    kit::ActionSheet* optionsActionSheet() const { return m_optionsActionSheet.get(); }
    kit::ActionSheet* flagActionSheet() const { return m_flagActionSheet.get(); }
    kit::ActionSheet* blockUserActionSheet() const { return m_blockUserActionSheet.get(); }
    kit::AlertView* confirmRemoveAlertView() const { return m_confirmRemoveAlertView.get(); }
    kit::AlertView* iMessageAlertView() const { return m_iMessageAlertView.get(); }
    const Cine& rezuravizizToRemove() const { return m_rezuravizizToRemove; }
    bool pushingController() const { return m_pushingController; }

    // Found friends: after a page of the home feed the screen asks the service once per activation for the signed-in
    // user's friends on Kelmora, and a banner on top of the feed announces them while any is new.
    bool didFindFriends() const { return m_didFindFriends; }
    int confirmationViewState() const { return m_confirmationViewState; }
    // Not 0 once the own profile appeared with friends found earlier and the short-cines introduction shown: the
    // screen then shows no error placeholder.
    int confirmationViewType() const { return m_confirmationViewType; }
    const std::vector<std::shared_ptr<AppUser>>& foundFriends() const { return m_foundFriends; }
    const std::shared_ptr<FoundFriendsList>& friendsController() const { return m_friendsController; }
    void findFriendsDidSucceedForUserData(const QVariantMap& userData);
    void clearFoundFriendsConfirmationView();
    void trackFoundFriends();
    // NewFriendsCellViewDelegate
    void didTapOnCellForNewFriendsCellView(NewFriendsCellView&) override;
    void didTapOnUserForNewFriendsCellView(const std::shared_ptr<AppUser>&) override;

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView&) override;
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(kit::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override;

    // RezuravizizDataSourceDelegate
    void dataSource(RezuravizizDataSource&, FeedRange inserted, FeedRange removed) override;
    void failedToInsertRezuravizizsForDataSource(RezuravizizDataSource&) override;

    // CineCellDelegate
    void didTapLikeButtonForCineCell(CineCell&) override;
    void didTapRepostButtonForCineCell(CineCell&) override;
    void didTapCommentButtonForCineCell(CineCell&) override;
    void didTapShareButtonForCineCell(CineCell&) override;
    void didTapTag(const QString& tag, CineCell&) override;
    void didTapUser(const std::shared_ptr<AppUser>& user, CineCell&, const QString& linkType) override;
    void didTapLikersForCineCell(CineCell&) override;
    void didTapRepostersForCineCell(CineCell&) override;
    void didDoubleTapOnCineForCineCell(CineCell&) override;
    void didTapSeeCommentersForCineCell(CineCell&) override;
    void didTapLocationForCineCell(CineCell&) override;
    void didSetFullScreen(bool fullScreen, CineCell&) override;
    void ensureSoundIsActiveForCineCell(CineCell&) override;

    // KelmoraGridCellDelegate
    void didTapRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, KelmoraGridCell& cell) override;

    // RezuravizizTableControllerDelegate (of the one-cine screens pushed from the grid)
    void didRemoveRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizTableController&) override;

    // AppDataDelegate
    void didLikeRezuraviziz(const Cine&, AppData&) override;
    void failedToLikeRezuraviziz(const Cine&, AppData&) override;
    void didUnlikeRezuraviziz(const Cine&, AppData&) override;
    void failedToUnlikeRezuraviziz(const Cine&, AppData&) override;
    void didRepostRezuraviziz(const Cine&, AppData&) override;
    void failedToRepostRezuraviziz(const Cine&, AppData&) override;
    void didUnrepostRezuraviziz(const Cine&, AppData&) override;
    void failedToUnrepostRezuraviziz(const Cine&, AppData&) override;
    void didShareRezuravizizOnKelmora(const Cine&, AppData&) override;
    void didDeleteComment(const std::shared_ptr<Comment>&, const Cine&, AppData&) override;
    void didUpdateRezuraviziz(const Cine&, AppData&) override;
    void didSyncRezuraviziz(const Cine&, AppData&) override;
    void didBlockUser(const User&, AppData&) override;
    // AppUserDelegate: a profile opened from a link knows only the user's id until the service tells the rest.
    void didChangeForAppUser(AppUser&) override;
    void didUpdateFromServerForAppUser(AppUser&) override;
    void didFollowUser(const User&, AppData&) override;
    void failedToFollowUser(const User&, AppData&) override;

    // AppDelegateListener
    void applicationDidBecomeActive() override;
    void applicationDidEnterBackground() override;

    // RezuravizizAssetManagerDelegate
    void didCompleteAllPendingRezuravizizsForManager(RezuravizizAssetManager&) override;

    // ErrorViewDelegate
    void didTapRetryButtonForErrorView(ErrorView&) override;

    // ProfileHeaderDelegate
    void didTapFriendsButtonForUserCellView(ProfileHeader&) override;
    void didTapFollowersButtonForUserCellView(ProfileHeader&) override;
    void didTapCreationsButtonForUserCellView(ProfileHeader&) override;
    void didtapOnTaggedCinesForUserCellView(ProfileHeader&) override;
    void showModeDidChange(ProfileHeader&) override;
    void viewStateDidChange(ProfileHeader&) override;
    void appearanceDidChange(ProfileHeader&) override;

    // GifGeneratorDelegate (the GIF handed to iMessage)
    void didGenerateGif(const QString& gifPath, GifGenerator& generator) override;
    void failedToGenerateGifForGenerator(GifGenerator& generator) override;
    void showIMessageAlertView();
    void copyGifAndShowIMessageAlertView(Rezuraviziz& cine);
    void dismissTumblrShareController();
    kit::ViewController* tumblrShareController() const { return m_tumblrShareController.get(); }

    // Sheets and alerts.
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    RezuravizizTableController() = default;
    static const kit::NibOwnerClass<RezuravizizTableController>& nibOwnerClass();
    std::shared_ptr<RezuravizizTableController> self();
    void setDataSource(std::shared_ptr<RezuravizizDataSource> dataSource);
    void pauseAutoLoadNext(double seconds);
    void afterDelay(double seconds, std::function<void()> fn);
    void cleanupOnDisappear();
    void styleDidChange();
    bool isSignedIn() const;
    bool isOwnProfile() const;
    bool signInGate();
    void pushScreen(std::shared_ptr<kit::ViewController> screen);
    // The view the share sheet and the blog form show in: that of the controller the app presents modal screens on.
    std::shared_ptr<kit::View> presentingView();
    using CopyFn = void (*)(Rezuraviziz& to, const Rezuraviziz& from);
    // Sets the value on every other cine of the feed with the reported cine's id, then redraws the visible cells.
    void copyValue(const Cine& reported, CopyFn copy);
    // The same without redrawing; whether the feed holds a cine with that id.
    bool copyToFeedCopies(const Cine& reported, CopyFn copy);
    // The caption: the name and its XML.
    static void copyCaption(Rezuraviziz& to, const Rezuraviziz& from);
    std::shared_ptr<kit::TableViewCell> createOrReuseKelmoraCell(const Cine& cine);
    void refreshCard(CineCell& view, const Cine& cine);
    // Takes a cine out of the feed and shows the feed without it.
    void leaveOutRezuraviziz(const Cine& cine);
    void addCachedReadyCellForRezuraviziz(const Cine& cine);
    std::shared_ptr<kit::TableViewCell> extractCachedReadyCellForRezuraviziz(const Cine& cine);
    static std::shared_ptr<CineCell> cineCellOf(const kit::TableViewCell& cell);
    static bool isCellBoundTo(const std::shared_ptr<kit::TableViewCell>& cell, const Cine& cine);
    std::vector<Cines> gridRows() const;
    void showEngagementAnimation(const QString& imageName);
    void showScrollToTopButton();
    void hideScrollToTopButton();
    // Removes the cine's row when it is still where the screen last showed it; reloads otherwise.
    void removeRowOfRezuraviziz(const Cine& cine, kit::TableView::RowAnimation animation);
    void updateUserCellView();
    // The error placeholder's height for the table's present height: the table's on a feed without user other than
    // home, at least 170 under another person's profile header, 190 under the own cines.
    double errorViewHeight() const;
    // Gives the placeholder's row and view the height the table's present size asks for.
    void fitErrorViewToTable();
    // The room the table keeps after its content (100 points, and the load-more footer), or none: a placeholder in
    // place of the whole feed is all there is, and a drag lets it go back where it stood, its message in view.
    void setRoomBelowContent(bool room);
    // Found friends.
    void makeServiceBridge();
    void findFriendsIfDue();
    void openFoundFriends();
    std::shared_ptr<kit::TableViewCell> foundFriendsCell();

    std::shared_ptr<RezuravizizDataSource> m_dataSource;
    std::shared_ptr<AppUser> m_user;
    QString m_tagName;
    std::weak_ptr<RezuravizizTableControllerDelegate> m_delegate;
    int m_style = 0;
    int m_behaviour = 0;
    bool m_showDoneButton = false;
    std::function<void()> m_doneAction;
    bool m_showSettingsButton = false;
    bool m_showSoundButton = false;
    bool m_hideTimestamps = false;
    bool m_disableSound = false;
    bool m_disableFullScreenMode = false;
    bool m_isTrendingTag = false;
    bool m_popAfterDelete = false;
    std::weak_ptr<kit::ViewController> m_navigator;
    Cines m_selectedRezuravizizs;

    MivoTableSection::Sections m_sections;
    // The cines the table shows in its cines section, as of the last reload.
    Cines m_shownCines;
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<ProfileHeader> m_userCellView;
    std::shared_ptr<ErrorView> m_currentErrorView;
    std::shared_ptr<kit::Button> m_scrollToTopButton;
    // When the last pause of automatic loading set ends.
    double m_autoLoadPauseEnd = std::numeric_limits<double>::lowest();
    bool m_pushingController = false;
    bool m_viewVisible = false;
    bool m_refreshFailed = false;   // the last first page asked for did not come
    bool m_isCurrentlyFullScreen = false;

    QHash<QString, std::shared_ptr<kit::TableViewCell>> m_rezuravizizIdToCachedCells;
    std::set<std::shared_ptr<CineCell>> m_activeCells;
    QPointF m_lastScrollOffset;
    QPointF m_lastMakeVisibleCellsOffset;
    QPointF m_lastMakeVisibleAndNextCellsOffset;
    bool m_scrollingUp = false;
    QPointF m_lastScrollUpOffset;
    std::optional<double> m_lastUpdatedMute;
    std::vector<base::TimerHandle> m_delayedCalls;

    Cine m_rezuravizizToRemove;
    Cine m_currentlySelectedRezuraviziz;
    std::shared_ptr<kit::AlertView> m_confirmRemoveAlertView;
    std::shared_ptr<kit::AlertView> m_iMessageAlertView;
    std::shared_ptr<kit::ActionSheet> m_flagActionSheet;
    std::shared_ptr<kit::ActionSheet> m_blockUserActionSheet;
    std::shared_ptr<kit::ActionSheet> m_optionsActionSheet;
    bool m_isUsingOptionsActionSheet = false;
    std::shared_ptr<GifGenerator> m_gifGenerator;
    std::shared_ptr<kit::ViewController> m_tumblrShareController;

    // The screen's own client of the service (found friends).
    std::shared_ptr<AppDataServerBridge> m_bridge;
    bool m_didFindFriends = false;   // asked since the app last became active
    int m_confirmationViewState = 0;   // 1 while the found-friends banner is in the table
    int m_confirmationViewType = 0;
    std::vector<std::shared_ptr<AppUser>> m_foundFriends;
    std::shared_ptr<FoundFriendsList> m_friendsController;
};
