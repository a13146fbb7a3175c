#pragma once

#include "platform/kit/NavigationController.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/shell/TabViewController.h"

#include <QUrl>
#include <QVariantMap>

#include <memory>

class CaptureScreen;
class ExternalEventsManager;

// The root's current screen.
enum RootViewState {
    RootViewStateExplore = 1,
    RootViewStateCapture = 2,
    RootViewStateActivity = 3,
    RootViewStateYou = 4,
    RootViewStateNone = 7,
    RootViewStateFriends = 8,
};

// The window's root screen: owns the tab bar, makes each tab's screen on first use, presents the creation
// workflow and the settings, lays the intro over a signed-out app, handles full-screen feeds and links from
// other apps.
class IPhoneRootViewController final : public kit::ViewController,
                                       public RootNavigation,
                                       public TabViewControllerDelegate,
                                       public AppDelegateListener {
public:
    static std::shared_ptr<IPhoneRootViewController> make();
    ~IPhoneRootViewController() override;

    int viewState() const { return m_viewState; }
    int preViewState() const { return m_preViewState; }
    const std::shared_ptr<TabViewController>& tabViewController() const { return m_tabViewController; }
    kit::NavigationController* selectedNavController() const;
    QString viewStateAsString() const;

    void selectFirstScreen() { selectFriends(); }
    void selectFriends();
    void selectExplore();
    void selectActivity();
    void selectYou();

    void didTapFriendsButtonForTabViewController(TabViewController&) override;
    void didTapExploreButtonForTabViewController(TabViewController&) override;
    void didTapCaptureButtonForTabViewController(TabViewController&) override;
    void didTapActivityButtonForTabViewController(TabViewController&) override;
    void didTapSettingsButtonForTabViewController(TabViewController&) override;

    // The creation workflow.
    void selectCapture(const QUrl& movie = {}, const QVariantMap& movieMetaData = {});
    void initializeCapture();
    const std::shared_ptr<CaptureScreen>& captureController() const { return m_captureController; }
    const std::shared_ptr<void>& tutorialManager() const { return m_tutorialManager; }
    void didCompleteCaptureController() override;
    void didCancelCaptureController() override;
    void requiresAllAvailableRessources() override { cleanupMemory(); }
    void restorePreviousState();

    // Settings and the intro.
    void didTapSettingsForTableController() override;
    void didCompleteSettingsController() override;
    void didLogoutFromKelmoraForSettingsController() override;
    void launchIntroControllerAnimated(bool animated);
    void removeIntroControllerAnimated(bool animated);
    void didCreateAccountForIntroController() override;
    const std::shared_ptr<kit::ViewController>& introController() const { return m_introController; }

    void notifyReceivedNotification() { selectActivity(); }

    void setFullScreen(bool fullScreen, bool animated);
    bool isCurrentlyFullScreen() const { return m_isCurrentlyFullScreen; }

    void cleanupMemory();
    void didReceiveMemoryWarning();

    // The tab screens while they exist.
    const std::shared_ptr<kit::ViewController>& friendsController() const { return m_friendsController; }
    const std::shared_ptr<kit::ViewController>& exploreController() const { return m_exploreController; }
    const std::shared_ptr<kit::ViewController>& activityController() const { return m_activityController; }
    const std::shared_ptr<kit::ViewController>& youController() const { return m_youController; }
    const std::shared_ptr<ExternalEventsManager>& eventsManager() const { return m_eventsManager; }

    // Links and movies from other apps.
    std::optional<bool> didOpenURL(const QString& url, const QString& sourceApplication, const QVariant& annotation) override;
    bool internalImportUrl(const QUrl& url, QVariantMap movieMetaData, const QString& sourceApplication);
    std::optional<bool> canTriggerRating() override { return true; }

protected:
    void viewDidLoad() override;

private:
    // Closes the open workflow, giving its creation up, and opens it again on the movie.
    void reopenCaptureWithMovie(const QUrl& movie, const QVariantMap& movieMetaData);

    // While the creation workflow is on screen, a tab asked for by a link or a push is the one shown when the
    // workflow closes; answers whether the request was kept for then.
    bool keepTabForAfterCapture(int state);
    IPhoneRootViewController() = default;
    std::shared_ptr<IPhoneRootViewController> self();
    void insertTabViewController();
    void dismissCapture(bool animated, std::function<void()> then);
    void releaseTab(int state);
    void fitTabsToView();

    int m_viewState = RootViewStateNone;
    int m_preViewState = RootViewStateNone;
    std::shared_ptr<void> m_tutorialManager;   // the feed tutorial after a first creation
    std::shared_ptr<TabViewController> m_tabViewController;
    std::shared_ptr<kit::ViewController> m_friendsController, m_exploreController, m_activityController, m_youController;
    std::shared_ptr<kit::NavigationController> m_friendsNavController, m_exploreNavController, m_activityNavController,
        m_youNavController;
    std::shared_ptr<CaptureScreen> m_captureController;
    std::shared_ptr<kit::NavigationController> m_captureNavController;
    std::shared_ptr<kit::ViewController> m_settingsController;
    std::shared_ptr<kit::ViewController> m_introController;
    std::shared_ptr<ExternalEventsManager> m_eventsManager;
    bool m_isCurrentlyFullScreen = false;
};

// The text of a RootViewState for analytics.
QString RootViewStateName(int state);
