#pragma once

#include "platform/base/Clock.h"
#include "platform/base/DelegateList.h"
#include "platform/base/LifeCycle.h"
#include "platform/kit/AlertView.h"
#include "platform/services/Analytics.h"
#include "platform/services/PushClient.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/FriendsSearch.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/shell/RootModel.h"
#include "rezuraviziz/appstate/RootScreens.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class ContactsSource;
class ExternalEventsManager;
class IPhoneRootViewController;
class InterfaceState;
class TabViewController;

namespace kit {
class ViewController;
class Window;
}

// What the application delegate is made with: where its root model comes from, where analytics go, the
// screens of the other areas, and the platform services it calls. Tests replace any of them.
struct AppDelegateEnvironment {
    std::shared_ptr<RootModelStore> modelStore;                  // AppData in its file when null
    std::shared_ptr<services::AnalyticsClient> analytics;        // the local sink when null
    std::shared_ptr<services::PushClient> pushClient;            // a new client when null
    RootScreens screens;                                         // placeholders for what is unset
    bool makeWindow = true;                                      // tests of the pure life cycle leave it out
    std::function<void(bool canShow)> ratingPrompt;              // told of each return to the foreground
    std::function<void()> clearImageCacheMemory;
    std::function<std::shared_ptr<ContactsSource>()> contactsSource;   // the address book, when there is one
};

// The application: it starts the program, owns the root model, the interface state, the window with the root
// screen and the platform clients, and hears every life-cycle event. Reached through MivoGetAppDelegate(), and
// by the areas as their AppHost through MivoGetAppHost().
class AppDelegate final : public AppHost,
                          public base::LifeCycleHandler,
                          public services::PushClientDelegate,
                          public kit::AlertViewDelegate,
                          public FriendsFinderDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
public:
    static std::shared_ptr<AppDelegate> make(AppDelegateEnvironment environment = {});
    ~AppDelegate() override;

    // The launch: everything up to the window showing the root screen.
    void applicationDidFinishLaunching(const QVariantMap& launchOptions);
    void applicationDidFinishLaunching() override { applicationDidFinishLaunching(m_launchOptions); }
    // What the platform launch hands over (a push payload under the push client's key), for the life cycle's launch.
    void setLaunchOptions(QVariantMap options) { m_launchOptions = std::move(options); }
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillTerminate() override;
    void applicationDidReceiveMemoryWarning() override;

    base::LifeCycle& lifeCycle() { return m_lifeCycle; }
    bool isActive() const { return m_lifeCycle.state() == base::ApplicationState::Active; }

    // The root objects.
    const std::shared_ptr<RootModel>& model() const { return m_model; }
    const std::shared_ptr<InterfaceState>& interfaceState() const { return m_interfaceState; }
    const std::shared_ptr<kit::Window>& window() const { return m_window; }
    std::shared_ptr<IPhoneRootViewController> rootController() const;
    std::shared_ptr<TabViewController> tabViewController() const;
    // The controller modal screens are presented on: the tab bar, or what it presents now.
    std::shared_ptr<kit::ViewController> presentingController() const override;
    void setTabBarIsFullScreen(bool fullScreen) override;
    int viewState() const;
    QString viewStateAsString() const;
    const RootScreens& screens() const override { return m_environment.screens; }
    std::shared_ptr<RootNavigation> rootNavigation() const override;

    bool isCurrentlyInBackground() const override { return m_isCurrentlyInBackground; }
    bool firstStartup() const { return m_firstStartup; }
    bool isWIFI() const { return m_isWIFI.load(); }
    int startedCount() const { return m_startedCount.load(); }
    bool didRegisterRemoteNotifications() const { return m_didRegisterRemoteNotifications; }
    bool performedDelayedActions() const { return m_performedDelayedActions; }
    bool isObservingAudioRoute() const { return m_isObserving; }
    bool isReachabilityRunning() const { return m_reachabilityRunning; }
    const std::shared_ptr<ExternalEventsManager>& eventsManager() const { return m_eventsManager; }
    services::PushClient& pushClient() const { return *m_pushClient; }
    services::AnalyticsClient& analyticsClient() const { return *m_analytics; }

    // Listeners, held without ownership.
    void addListener(std::weak_ptr<AppDelegateListener> listener) override { m_listeners.add(std::move(listener)); }
    void removeListener(const AppDelegateListener* listener) override { m_listeners.remove(listener); }
    std::vector<std::shared_ptr<AppDelegateListener>> unwrappedDelegates() const { return m_listeners.delegates(); }

    // Analytics.
    void trackEvent(const QString& event, const QVariantMap& properties = {}) override;
    void updateSuperProperties() override;
    QVariantMap superProperties() const;
    void registerSuperPropertiesWithAnalytics(const QVariantMap& properties);
    void trackCineView();
    QVariantMap sessionEndedProperties();

    // Delayed start-up work.
    void performDelayedActions();
    void cancelDelayedActions(bool alsoFriends);
    bool hasPendingFriendsReload() const { return m_friendsTimer.isActive(); }
    bool hasPendingCustomFeeds() const { return m_customFeedsTimer.isActive(); }
    bool hasPendingActivitiesCount() const { return m_activitiesTimer.isActive(); }
    // The desktop has no push service: while the app is in use, the badge checks that pushes would start run at
    // this pace instead, the personal activity and the messages in turn.
    static constexpr double pushStandInSeconds = 30.0;
    bool isStandingInForPushes() const { return m_pushStandIn.isActive(); }

    // Push and links.
    void registerForRemoteNotifications();
    void didReceiveRemoteNotification(const QJsonObject& payload, bool appIsActive);
    bool openURL(const QString& url, const QString& sourceApplication = {}, const QVariant& annotation = {});
    void pushClientDidRegisterDeviceToken(const QByteArray& token) override;
    void pushClientDidReceive(const QJsonObject& payload, services::PushDelivery delivery) override;

    // Audio route changes: 1 new device, 2 old device gone, 3 category, 4 override.
    void audioRouteChanged(int reason);
    void startObserving();
    void stopObserving();
    void startReachability();
    void cleanupReachability();
    void reachabilityChanged();

    void logoutFromKelmora();

    // A friend search reporting to the application: its users found are counted in a help label; a failure
    // shows nothing.
    void didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&) override;
    void failedToFindFriends(FriendsFinder&) override {}

    // Files.
    void createMovieTempDirectory();
    void cleanupTempFiles();
    void cleanupGifs();
    static void keepOnlyRecentlyCachedMovies(int count, const QString& directory);
    // Deletes all but the count newest of entries (by modification time).
    static void keepNewest(int count, const QFileInfoList& entries);
    // The cine files directly in a private directory, less those named in kept.
    static QFileInfoList cineDocumentFiles(const QString& directory, const QSet<QString>& kept);
    static void internalCleanupFileSuffix(const QString& suffix, const QString& directory);

    static QString dataFileName() { return QStringLiteral("AppData"); }
    static QString interfaceStateFileName() { return QStringLiteral("InterfaceState"); }

    // The longest termination waits for the archive writes.
    static constexpr int terminationWriteBoundMs = 3000;

private:
    void setCurrentlyInBackground(bool inBackground);
    explicit AppDelegate(AppDelegateEnvironment environment);

    void loadRootObjects();
    void installAccessors();
    void startupPatches();
    void takeOffPushClient(const QVariantMap& launchOptions);
    void makeWindow();
    void showFindFriendsAlertIfNeeded();
    QVariantMap sessionStartedProperties() const;
    template<class Fn>
    void tellListeners(Fn&& fn)
    {
        m_listeners.forEach([&](AppDelegateListener& listener) { fn(listener); });
    }

    AppDelegateEnvironment m_environment;
    QVariantMap m_launchOptions;
    base::LifeCycle m_lifeCycle;
    std::shared_ptr<RootModel> m_model;
    std::shared_ptr<InterfaceState> m_interfaceState;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<IPhoneRootViewController> m_rootController;
    std::shared_ptr<ExternalEventsManager> m_eventsManager;
    std::shared_ptr<services::AnalyticsClient> m_analytics;
    std::shared_ptr<services::PushClient> m_pushClient;
    std::shared_ptr<kit::AlertView> m_findFriendsAlert;
    base::DelegateList<AppDelegateListener> m_listeners;

    bool m_isCurrentlyInBackground = false;
    bool m_firstStartup = false;
    bool m_didRegisterRemoteNotifications = false;
    bool m_performedDelayedActions = false;
    bool m_isObserving = false;
    bool m_reachabilityRunning = false;
    bool m_receivedRemoteNotification = false;
    QString m_receivedRemoteNotificationType;
    QDateTime m_startedUsingAppDate;
    std::atomic<bool> m_isWIFI = false;
    std::atomic<int> m_startedCount = 0;
    std::uint64_t m_reachabilityObservation = 0;

    base::TimerHandle m_friendsTimer;
    base::TimerHandle m_customFeedsTimer;
    base::TimerHandle m_activitiesTimer;
    base::TimerHandle m_pushStandIn;
    bool m_pushStandInChecksMessages = false;
    // Owns the questions the app asks other programs in the background; they end with the app.
    QObject m_backgroundQuestions;
    void startPushStandIn();
};
