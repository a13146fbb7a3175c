#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/Button.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/conversations/ActivityCellViews.h"
#include "rezuraviziz/conversations/ActivityDataSource.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/model/AppDataDelegate.h"

#include <memory>
#include <vector>

class BadgeView;

// The activity tab: Me (what happened to the user), Friends (what followed users did) and Direct messages,
// each a paged list with pull-to-refresh and load-more. It clears the badges, records the last-seen ids the
// unread marks compare with, and opens the person, cines or conversation an entry is about.
class ActivityController final : public kit::ViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate,
                                 public ActivityDataSourceDelegate,
                                 public ActivityModelCellViewDelegate,
                                 public DirectMessageActivityCellViewDelegate,
                                 public AppDataDelegate,
                                 public ErrorViewDelegate {
public:
    enum SectionId { SectionList = 0, SectionError = 1, SectionEmpty = 2 };

    static std::shared_ptr<ActivityController> controller();
    ~ActivityController() override;

    void refreshSelf();
    // Selects a segment as a tap on it does (nothing for the one selected).
    void selectSegment(int type);

    int selectedType() const { return m_selectedType; }
    const std::shared_ptr<ActivityDataSource>& dataSource() const;
    const std::shared_ptr<ActivityDataSource>& meDataSource() const { return m_meDataSource; }
    const std::shared_ptr<ActivityDataSource>& socialDataSource() const { return m_socialDataSource; }
    const std::shared_ptr<ActivityDataSource>& dmDataSource() const { return m_dmDataSource; }
    const std::shared_ptr<kit::TableView>& tableView() const { return m_tableView; }
    // The ids of the sections shown, in order, and the entries of the list section.
    std::vector<int> sectionIds() const;
    const std::vector<std::shared_ptr<Activity>>& rows() const { return m_rows; }
    bool hadError() const { return m_hadError; }
    bool pushingController() const { return m_pushingController; }
    BadgeView* messagesBadge() const { return m_messagesBadge.get(); }
    kit::Button* segmentButton(int type) const;

    // kit::TableViewDataSource / Delegate
    int numberOfSectionsInTableView(kit::TableView&) override { return int(m_sections.size()); }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

    // ActivityDataSourceDelegate
    void didLoadActivities(const std::vector<std::shared_ptr<Activity>>& list, ActivityDataSource& source) override;
    void failedToLoadActivitiesForActivityDataSource(ActivityDataSource& source) override;

    // Rows
    void didTapOnUser(const std::shared_ptr<AppUser>& user, const std::shared_ptr<ActivityModel>& activity) override;
    void didTapOnRezuravizizs(const std::vector<std::shared_ptr<Rezuraviziz>>& cines, const std::shared_ptr<ActivityModel>& activity) override;
    void didTapOnCommenterForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>& activity) override;
    void didTapOnCommentForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>& activity) override;
    void didTapOnCineForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>& activity) override;

    void didUpdateFriendsForAppData(AppData&) override;
    void failedToFollowUser(const User& user, AppData& appData) override;
    void didTapRetryButtonForErrorView(ErrorView&) override;
    // The error view in place of a list that failed, while it shows.
    const std::shared_ptr<ErrorView>& currentErrorView() const { return m_currentErrorView; }
    void didTapFindFriends();
    void didTapInviteFriends();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    ActivityController() = default;
    void buildSegments();
    void updateSelectionLook();
    void updateMessagesBadge();
    void updateSpinners();
    void offerFollowBackAgain();
    void setRetryAlpha(double alpha);
    void updateSections();
    void showEmptyOrError(int sectionId);
    void track(const std::shared_ptr<Activity>& activity);
    std::shared_ptr<kit::TableViewCell> plainCell(kit::TableView& table, const QString& identifier);

    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<ActivityDataSource> m_meDataSource;
    std::shared_ptr<ActivityDataSource> m_socialDataSource;
    int m_selectedType = ActivitySourcePersonal;
    std::vector<int> m_sections;
    std::vector<std::shared_ptr<Activity>> m_rows;
    bool m_pushingController = false;
    bool m_hadError = false;
    std::shared_ptr<kit::Button> m_youButton, m_friendsButton, m_dmButton;
    std::shared_ptr<ActivityDataSource> m_dmDataSource;
    std::shared_ptr<ErrorView> m_currentErrorView;
    std::shared_ptr<BadgeView> m_messagesBadge;
    bool m_disableAutoLoad = false;
    QString m_tapType = QStringLiteral("unknown");
    bool m_didSeeActivityMe = false;
    bool m_didSeeActivityPrivateMessages = false;
    base::TimerHandle m_autoLoadTimer;
    base::TimerHandle m_errorTimer;
    // Whether each list's last answer was empty: the screen shows its empty view again when it comes back.
    bool m_endedEmpty[3] = {false, false, false};
};
