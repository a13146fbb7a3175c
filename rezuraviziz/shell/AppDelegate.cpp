#include "rezuraviziz/shell/AppDelegate.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/DeviceInfo.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "platform/kit/UrlOpener.h"
#include "platform/kit/Window.h"
#include "platform/services/AudioRoute.h"
#include "platform/services/AudioSession.h"
#include "platform/services/CrashReports.h"
#include "platform/services/FacebookDialog.h"
#include "platform/services/ImageCache.h"
#include "platform/services/Reachability.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/shell/ExternalEventsManager.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/shell/AppDataRootModel.h"
#include "rezuraviziz/appstate/PlaceholderController.h"
#include "rezuraviziz/shell/TabViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

namespace {

// The shell only ever empties the app's own private folders, never a folder it was handed.
bool isPrivateDirectory(const QString& directory)
{
    // Both sides are made absolute and compared as whole path segments. With a caches root of
    // /x/Caches, both /x/Caches and /x/Caches/movies pass, but /x/CachesOld does not.
    const QString path = QFileInfo(directory).absoluteFilePath();
    for (const QString& root : {base::documentsPath(), base::temporaryPath(), base::cachesPath(), base::libraryPath()}) {
        const QString own = QFileInfo(root).absoluteFilePath();
        if (path == own || path.startsWith(own + QLatin1Char('/')))
            return true;
    }
    return false;
}

}

std::shared_ptr<AppDelegate> AppDelegate::make(AppDelegateEnvironment environment)
{
    // Built inside a shared_ptr so that weak_from_this works before the life cycle handler and the
    // accessors are set up, since both capture weak pointers. The constructor alone leaves the
    // life cycle with an empty handler.
    auto delegate = std::shared_ptr<AppDelegate>(new AppDelegate(std::move(environment)));
    delegate->m_lifeCycle = base::LifeCycle(std::weak_ptr<base::LifeCycleHandler>(delegate));
    delegate->installAccessors();
    return delegate;
}

AppDelegate::AppDelegate(AppDelegateEnvironment environment)
    : m_environment(std::move(environment))
    , m_lifeCycle(std::weak_ptr<base::LifeCycleHandler>())
{
    // Fills the environment's gaps with defaults: the AppData store, a new push client, and an
    // image-cache memory clearer. Later code then uses the store and the push client without null
    // checks.
    if (!m_environment.modelStore)
        m_environment.modelStore = std::make_shared<AppDataRootModelStore>();
    m_pushClient = m_environment.pushClient ? m_environment.pushClient : std::make_shared<services::PushClient>();
    fillPlaceholderScreens(m_environment.screens);
    if (!m_environment.clearImageCacheMemory)
        m_environment.clearImageCacheMemory = [] { services::ImageCache::shared().clearMemory(); };
}

AppDelegate::~AppDelegate()
{
    // The global background flag is only undone when this delegate set it.
    if (m_isCurrentlyInBackground)
        MivoSetAppInBackground(false);   // the state of this application goes with it
    stopObserving();
    cleanupReachability();
}

void AppDelegate::setCurrentlyInBackground(bool inBackground)
{
    m_isCurrentlyInBackground = inBackground;
    MivoSetAppInBackground(inBackground);   // for the engine's threads
}

void AppDelegate::installAccessors()
{
    // Every accessor and hook captures only a weak pointer. Once the delegate is gone they return
    // null, false, zero or an empty string, so the globals never keep it alive.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    MivoAppAccessors accessors;
    accessors.appDelegate = [weak] { return weak.lock(); };
    accessors.appHost = [weak]() -> std::shared_ptr<AppHost> { return weak.lock(); };
    accessors.appData = [weak]() -> std::shared_ptr<AppData> {
        auto self = weak.lock();
        // appData and currentUser read m_model at call time, so after logoutFromKelmora replaces
        // the model they answer with the new one.
        return self && self->m_model ? self->m_model->appData() : nullptr;
    };
    accessors.currentUser = [weak]() -> std::shared_ptr<AppUser> {
        auto self = weak.lock();
        return self && self->m_model ? self->m_model->user() : nullptr;
    };
    accessors.interfaceState = [weak]() -> std::shared_ptr<InterfaceState> {
        auto self = weak.lock();
        return self ? self->m_interfaceState : nullptr;
    };
    MivoSetAppAccessors(std::move(accessors));

    MivoModelHooks hooks;
    hooks.isWIFI = [weak] {
        auto self = weak.lock();
        return self && self->isWIFI();
    };
    hooks.startedCount = [weak] {
        auto self = weak.lock();
        return self ? self->startedCount() : 0;
    };
    hooks.viewStateAsString = [weak] {
        auto self = weak.lock();
        return self ? self->viewStateAsString() : QString();
    };
    hooks.setLastCreationDate = [weak](const QDateTime& date) {
        if (auto self = weak.lock(); self && self->m_interfaceState)
            self->m_interfaceState->setLastCreationDate(date);
    };
    hooks.setLastCommentDate = [weak](const QDateTime& date) {
        if (auto self = weak.lock(); self && self->m_interfaceState)
            self->m_interfaceState->setLastCommentDate(date);
    };
    hooks.remoteNotificationsEnabled = [weak] {
        auto self = weak.lock();
        // Remote notifications count as on only when the client has push enabled and at least one
        // notification type is registered.
        return self && self->m_pushClient->pushEnabled() && self->m_pushClient->registeredTypes() != 0;
    };
    hooks.isOwnCine = [weak](const Rezuraviziz& cine) {
        auto self = weak.lock();
        return self && self->m_model && self->m_model->isOwnCine(cine);
    };
    hooks.trackEvent = [weak](const QString& name, const QVariantMap& properties) {
        if (auto self = weak.lock())
            self->trackEvent(name, properties);
    };
    hooks.registerSuperProperties = [weak](const QVariantMap& properties) {
        if (auto self = weak.lock())
            self->registerSuperPropertiesWithAnalytics(properties);
    };
    hooks.interfaceState = [weak]() -> std::shared_ptr<InterfaceStateRecords> {
        auto self = weak.lock();
        return self ? self->m_interfaceState : nullptr;
    };
    hooks.addListener = [weak](std::weak_ptr<AppDelegateListener> listener) {
        if (auto self = weak.lock())
            self->addListener(std::move(listener));
    };
    hooks.removeListener = [weak](const AppDelegateListener* listener) {
        if (auto self = weak.lock())
            self->removeListener(listener);
    };
    hooks.contactsSource = m_environment.contactsSource;
    // A new picture of the user replaces the old one at the same address: no screen may show the old one.
    hooks.clearImageCache = [] { services::ImageCache::shared().clearDisk(); };
    MivoSetModelHooks(std::move(hooks));
    // Links in the app's own schemes (the Facebook login's return among them) reach the listeners.
    kit::UrlOpener::setAppUrlHandler([weak](const QUrl& url) {
        auto self = weak.lock();
        // The link is passed to openURL with no source application and no annotation; the return
        // tells whether it was handled.
        return self && self->openURL(url.toString(), QString(), QVariant());
    });
    // Facebook's dialog pages open in the browser like any web link; their return comes back through openURL.
    services::FacebookDialog::setUrlOpener([](const QUrl& url) { return kit::UrlOpener::open(url); });
}

// Launch

void AppDelegate::applicationDidFinishLaunching(const QVariantMap& launchOptions)
{
    // Archive classes are registered before loadRootObjects reads the saved files.
    MivoRegisterModelClasses();
    InterfaceState::registerArchiveClass();
    // The route is asked for in the background; until the answer comes the session's current one holds.
    if (m_environment.makeWindow)
        services::refreshAudioSessionRoute(&m_backgroundQuestions);
    MivoSetupAudioSession();
    MivoInitGlobals();
    // A run that was killed never reached its termination: the render stages it left in the temporary folder
    // belong to nobody now and only fill the disk.
    internalCleanupFileSuffix(QString(), MivoGetTempPath());
    // From here on m_model and m_interfaceState are never null, because loadRootObjects creates
    // each one when loading fails.
    loadRootObjects();
    // Counts entries into the foreground from here on; each applicationWillEnterForeground adds
    // one, and logout resets it.
    m_startedCount = 0;
    // The camera is made now and started only by the record screen when it shows.
    MivoMakeSharedCamera();
    m_model->loadFriendsCache();
    startupPatches();
    if (std::shared_ptr<AppData> appData = m_model->appData())
        tellListeners([&](AppDelegateListener& l) { l.didLoadAppData(*appData); });

    m_analytics = m_environment.analytics;
    // Without an injected sink, analytics go to a local sink keyed by the analyticsToken setting.
    // It is set before updateSuperProperties, which follows.
    if (!m_analytics)
        m_analytics = std::make_shared<services::LocalAnalyticsSink>(base::setting(QStringLiteral("analyticsToken")));
    updateSuperProperties();

    takeOffPushClient(launchOptions);
    registerForRemoteNotifications();
    m_pushClient->resetBadge();

    auto user = m_model->user();
    // Compared before anything stores the new version, which only applicationDidEnterBackground
    // does. So the first launch after a version change force-syncs a signed-in user and turns off
    // the Tumblr and Twitter link switches.
    const bool versionChanged = m_interfaceState->lastAppVersionUsed() != InterfaceState::bundleVersion();
    if (user->isAuthorizedWithKelmora() && versionChanged)
        m_model->forceSyncUser();
    if (versionChanged) {
        m_interfaceState->setLinkWithTumblr(false);
        m_interfaceState->setLinkWithTwitter(false);
    }
    showFindFriendsAlertIfNeeded();
    // A user with at least one creation has the effects, capture and share tutorials marked as
    // shown.
    if (user->allCreationsCount() >= 1) {
        m_interfaceState->setHasShownEffectsTutorial(true);
        m_interfaceState->setHasShownCaptureTutorial(true);
        m_interfaceState->setHasShownShareTutorial(true);
    }

    // The reporter is configured before it starts, and then sends any reports left from earlier
    // runs.
    services::CrashReporter& crashes = services::CrashReporter::shared();
    crashes.configure(base::setting(QStringLiteral("crashReportAppId")));
    crashes.start();
    crashes.sendPendingReports();

    // When the environment asks for no window, launch stops short of any UI, and the find-friends
    // alert made above is never shown.
    if (m_environment.makeWindow)
        makeWindow();
}

void AppDelegate::loadRootObjects()
{
    // A failed load marks the first startup and creates fresh data under the same file name. The
    // interface state follows the same load-or-create pattern, but it has no effect on
    // m_firstStartup.
    m_model = m_environment.modelStore->load(dataFileName());
    m_firstStartup = !m_model;
    if (!m_model)
        m_model = m_environment.modelStore->create(dataFileName());
    m_interfaceState = InterfaceState::loadStateFromSaveFileName(interfaceStateFileName());
    if (!m_interfaceState)
        m_interfaceState = InterfaceState::stateWithSaveFileName(interfaceStateFileName());
}

void AppDelegate::startupPatches()
{
    MivoSetupBackButtonAppearance();
    auto user = m_model->user();
    // An authId is only kept alongside an objectId; a user without an objectId loses it.
    if (user->objectId().isEmpty() && !user->authId().isEmpty())
        user->setAuthId(QString());
    // Facebook and Twitter data are refreshed only for a user known to the server, and not on a
    // first startup.
    if (!user->objectId().isEmpty() && !m_firstStartup) {
        m_model->updateUserDataForFacebook();
        m_model->updateUserDataForTwitter();
    }
    const QString name = MivoCleanUserName(user->name());
    const QString description = user->description().trimmed();
    // A null description counts as equal to its empty trim, so a user who never set one is not
    // synced. For example, " hi " trims to "hi", differs from the stored text, and is stored
    // trimmed with a forced sync.
    const bool descriptionsEqual = (user->description().isNull() && description.isEmpty())
        || description == user->description();
    if (name != user->name() || !descriptionsEqual) {
        user->setName(name);
        user->setDescription(description);
        m_model->forceSyncUser();
    } else if (!user->objectId().isEmpty() && user->profilePictureDirty()) {
        m_model->forceSyncUser();
    }
}

void AppDelegate::showFindFriendsAlertIfNeeded()
{
    const QString email = m_model->user()->email();
    // Offered at most once per interface state, and only for an email containing gmail.com. The
    // flag is set before the alert is built, so the alert is not offered again. The alert is only
    // made here; makeWindow shows it.
    if (email.isEmpty() || !email.contains(QLatin1String("gmail.com")) || m_interfaceState->hasShownFindGoogleFriends())
        return;
    m_interfaceState->setHasShownFindGoogleFriends(true);
    m_findFriendsAlert = kit::AlertView::make(QStringLiteral("Find Friends"),
                                              QStringLiteral("Find Friends with '%1' ?").arg(email),
                                              std::static_pointer_cast<kit::AlertViewDelegate>(shared_from_this()),
                                              QStringLiteral("No Thanks"), {QStringLiteral("Yes")});
}

void AppDelegate::makeWindow()
{
    // The phone-sized window: 320 points wide, 568 tall on a tall-screen device class, else 480.
    m_window = kit::Window::make(QRectF(0, 0, 320, MivoIsTallScreenDevice() ? 568 : 480));
    m_window->setBackgroundColor(Qt::white);
    m_window->makeKeyWindow();
    m_rootController = IPhoneRootViewController::make();
    m_window->setRootViewController(m_rootController);
    // The launch's one-time alert shows over the window once there is one.
    if (m_findFriendsAlert)
        m_findFriendsAlert->show();
}

void AppDelegate::takeOffPushClient(const QVariantMap& launchOptions)
{
    QVariantMap configuration;
    configuration.insert(QStringLiteral("developmentAppKey"), base::setting(QStringLiteral("pushDevelopmentAppKey")));
    configuration.insert(QStringLiteral("developmentAppSecret"), base::setting(QStringLiteral("pushDevelopmentAppSecret")));
    configuration.insert(QStringLiteral("productionAppKey"), base::setting(QStringLiteral("pushProductionAppKey")));
    configuration.insert(QStringLiteral("productionAppSecret"), base::setting(QStringLiteral("pushProductionAppSecret")));
    // Both the development and the production key pairs come from the settings, and inProduction
    // is always YES. This delegate is set as the client's delegate before takeOff.
    configuration.insert(QStringLiteral("inProduction"), QStringLiteral("YES"));
    m_pushClient->setDelegate(std::static_pointer_cast<services::PushClientDelegate>(shared_from_this()));
    m_pushClient->takeOff(launchOptions, configuration);
}

std::shared_ptr<IPhoneRootViewController> AppDelegate::rootController() const
{
    return m_rootController;
}

std::shared_ptr<RootNavigation> AppDelegate::rootNavigation() const
{
    return m_rootController;
}

std::shared_ptr<TabViewController> AppDelegate::tabViewController() const
{
    return m_rootController ? m_rootController->tabViewController() : nullptr;
}

std::shared_ptr<kit::ViewController> AppDelegate::presentingController() const
{
    // Gives the controller to present new screens from: whatever the tab controller is presenting,
    // looked at one level deep, else the tab controller itself. Before the window exists it gives
    // null.
    auto tabs = tabViewController();
    if (!tabs)
        return nullptr;
    if (kit::ViewController* presented = tabs->presentedViewController())
        return presented->shared_from_this();
    return tabs;
}

void AppDelegate::setTabBarIsFullScreen(bool fullScreen)
{
    auto tabs = tabViewController();
    if (!tabs)
        return;
    tabs->setIsFullScreen(fullScreen);
    if (tabs->isViewLoaded())
        tabs->view()->setNeedsLayout();
}

int AppDelegate::viewState() const
{
    // Before the window exists the state is RootViewStateNone, which is not RootViewStateCapture,
    // so the activation-time sync and the delayed actions still run.
    return m_rootController ? m_rootController->viewState() : RootViewStateNone;
}

QString AppDelegate::viewStateAsString() const
{
    return m_rootController ? m_rootController->viewStateAsString() : QStringLiteral("Unknown");
}


// Foreground, activation, resigning, background, termination

void AppDelegate::applicationWillEnterForeground()
{
    setCurrentlyInBackground(false);
    ++m_startedCount;
    m_performedDelayedActions = false;
    // Listeners are asked in order. A listener with no opinion is passed over, a true answer lets
    // the loop go on, and the first false answer stops it with the rating gate closed. For
    // example, the answers none, true, false give false, and any listener after the false one is
    // never asked.
    bool gate = true;
    for (const auto& listener : m_listeners.delegates()) {
        if (!gate)
            break;
        // Skips a listener that is no longer registered by the time its turn comes.
        if (!m_listeners.contains(listener.get()))
            continue;
        if (std::optional<bool> answer = listener->canTriggerRating())
            gate = *answer;
    }
    if (m_environment.ratingPrompt)
        m_environment.ratingPrompt(gate);
    tellListeners([](AppDelegateListener& l) { l.applicationWillBecomeActive(); });
}

void AppDelegate::applicationDidBecomeActive()
{
    MivoInitGlobals();
    updateSuperProperties();
    startObserving();
    m_firstStartup = false;
    setCurrentlyInBackground(false);
    // The per-session records are reset at each activation: the messages sent and the cine
    // download times.
    m_interfaceState->setNumMessagesSentThisSession(0);
    m_interfaceState->setCineDownloadTimes({});
    createMovieTempDirectory();
    if (auto experiments = m_interfaceState->experimentsManager())
        experiments->takeOff({}, {});
    // All of the server work below is skipped while the root view shows capture: push
    // registration, cine cleanup, sync, and the account checks.
    if (viewState() != RootViewStateCapture) {
        registerForRemoteNotifications();
        m_model->cleanupRezuravizizs();
        m_model->syncWithServer();
        auto user = m_model->user();
        // A Twitter or Sina Weibo link whose account the system no longer offers is logged out,
        // and that logout also saves.
        if (user->isAuthorizedWithTwitter() && !m_model->canAuthorizeTwitter())
            m_model->logoutFromTwitter();
        if (user->isAuthorizedWithSinaWeibo() && !m_model->canAuthorizeSinaWeibo())
            m_model->logoutFromSinaWeibo();
    }
    tellListeners([](AppDelegateListener& l) { l.applicationDidBecomeActive(); });
    if (m_environment.clearImageCacheMemory)
        m_environment.clearImageCacheMemory();
    performDelayedActions();
    startPushStandIn();
    m_pushClient->resetBadge();
    startReachability();
    const QVariantMap started = sessionStartedProperties();
    trackEvent(MivoEventSessionStarted(), started);
    // SessionStartedNewUser is tracked, with the same properties, only when the
    // KelmoraDidLoginOnce default is not true and the user is not signed in now.
    if (!base::UserDefaults::standard().boolForKey(QStringLiteral("KelmoraDidLoginOnce"))
        && !m_model->user()->isAuthorizedWithKelmora())
        trackEvent(QStringLiteral("SessionStartedNewUser"), started);
    m_startedUsingAppDate = base::currentDateTime();
    m_model->extendFacebookAccessTokenIfNeeded();
    if (m_model->user()->isAuthorizedWithFacebook()) {
        trackEvent(MivoEventFacebookUser(), {{QStringLiteral("usingTimeline"), true},
                                             {QStringLiteral("sendingLikes"), m_interfaceState->sendingLikesToTimeline()},
                                             {QStringLiteral("sendingFollows"), m_interfaceState->sendingFollowsToTimeline()},
                                             {QStringLiteral("socialMode"), m_interfaceState->socialModeActive()}});
    }
}

void AppDelegate::performDelayedActions()
{
    // Runs at most once per foreground entry, and never while the root view shows capture. The
    // flag is cleared in applicationWillEnterForeground and set here only for a signed-in user, so
    // for a signed-out user the custom feeds timer is armed again at each activation.
    if (viewState() == RootViewStateCapture || m_performedDelayedActions)
        return;
    // The timers hold the model and the state of this moment by shared_ptr. Logout cancels them
    // before replacing both, so none runs against replaced objects.
    auto model = m_model;
    auto state = m_interfaceState;
    if (m_model->user()->isAuthorizedWithKelmora()) {
        m_performedDelayedActions = true;
        // The work is staggered after activation: friends at 0.5 s, custom feeds at 3 s, activity
        // count at 7 s.
        m_friendsTimer = base::after(0.5, [model] { model->reloadFriends(); });
        m_customFeedsTimer = base::after(3.0, [state] { state->updateCustomFeeds(); });
        m_activitiesTimer = base::after(7.0, [state] { state->updateActivitiesCount(); });
        m_model->updateServerPushNotificationsEnabled();
    } else {
        m_customFeedsTimer = base::after(1.0, [state] { state->updateCustomFeeds(); });
    }
}

void AppDelegate::cancelDelayedActions(bool alsoFriends)
{
    // Only the friends reload is optional; both callers here pass true.
    m_activitiesTimer.cancel();
    m_customFeedsTimer.cancel();
    if (alsoFriends)
        m_friendsTimer.cancel();
}

// New activity and messages reach a phone as pushes, which refresh the badge while the app is in use (see
// didReceiveRemoteNotification); the desktop has no push service, so while the app is active and registered for
// pushes it checks as such a push would, alternating the activity and the messages (the two checks share one
// request slot, so one at a time).
void AppDelegate::startPushStandIn()
{
    // Started once. A later activation while it runs does nothing, and applicationWillResignActive
    // cancels it.
    if (m_pushStandIn.isActive())
        return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    m_pushStandIn = base::every(pushStandInSeconds, [weak] {
        auto self = weak.lock();
        // A tick does nothing if the delegate is gone, inactive, or has pushes off, and the
        // alternation does not advance then. Each tick that runs a check flips to the other check
        // for the next one.
        if (!self || !self->isActive() || !self->m_pushClient->pushEnabled())
            return;
        if (self->m_pushStandInChecksMessages)
            self->m_interfaceState->updateActivitiesPrivateMessagesCount();
        else
            self->m_interfaceState->updateActivitiesCount();
        self->m_pushStandInChecksMessages = !self->m_pushStandInChecksMessages;
    });
}

void AppDelegate::applicationWillResignActive()
{
    m_pushStandIn.cancel();
    m_interfaceState->updateSeenCines();
    tellListeners([](AppDelegateListener& l) { l.applicationWillResignActive(); });
}

void AppDelegate::applicationDidEnterBackground()
{
    // Listeners hear of the background before route observing stops and before the saves below.
    tellListeners([](AppDelegateListener& l) { l.applicationDidEnterBackground(); });
    stopObserving();
    updateSuperProperties();
    m_model->setAppHasStartedV9(true);
    m_receivedRemoteNotification = false;
    m_receivedRemoteNotificationType.clear();
    m_interfaceState->setLastAppVersionUsed(InterfaceState::bundleVersion());
    // All three delayed timers go, the friends reload included, before the model, interface state
    // and friends cache are saved.
    cancelDelayedActions(true);
    cleanupReachability();
    m_model->save();
    m_interfaceState->save();
    m_model->saveFriendsCache();
    setCurrentlyInBackground(true);
    // Sent straight to the sink rather than through trackEvent.
    m_analytics->track(MivoEventSessionEnded(), sessionEndedProperties());
    cleanupTempFiles();
    m_receivedRemoteNotification = false;
    m_receivedRemoteNotificationType.clear();
}

void AppDelegate::applicationWillTerminate()
{
    m_model->save();
    m_interfaceState->save();
    m_pushClient->land();
    // The saves above and any still under way finish before the program ends, up to a bound: the main loop keeps
    // turning so that merged saves can start their next write.
    QElapsedTimer elapsed;
    elapsed.start();
    // Worked example for the bound: if terminationWriteBoundMs were 2000 and this loop took 1500
    // ms, the archive wait below gets 500 ms. If the loop used up the whole bound, the wait gets
    // 0.
    while (elapsed.elapsed() < terminationWriteBoundMs
           && (m_interfaceState->isSaving() || m_interfaceState->needsSaving() || m_model->isSaving())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    // Running the wait on a detached thread lets it be bounded. The thread holds the promise
    // itself, so the promise stays valid if the wait times out and this function returns.
    std::thread([drained] {
        base::ArchiveWriter::waitForWrites();
        drained->set_value();
    }).detach();
    done.wait_for(std::chrono::milliseconds(std::max<qint64>(0, terminationWriteBoundMs - elapsed.elapsed())));
    internalCleanupFileSuffix(QString(), MivoGetTempPath());
}

void AppDelegate::applicationDidReceiveMemoryWarning()
{
    // The external events manager is dropped only while idle, so one handling an event keeps
    // running.
    if (m_eventsManager && m_eventsManager->state() == ExternalEventStateIdle)
        m_eventsManager.reset();
    if (m_environment.clearImageCacheMemory)
        m_environment.clearImageCacheMemory();
    m_interfaceState->clearMemory();
    if (m_rootController)
        m_rootController->didReceiveMemoryWarning();
    trackEvent(MivoEventMemoryWarning());
}

void AppDelegate::didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&)
{
    HelpLabel::showHelpLabelWithText(QStringLiteral("Found %1 friends").arg(friends.size()));
}

void AppDelegate::logoutFromKelmora()
{
    // Timers are cancelled first. The old model and state are logged out and the friends cache
    // destroyed, push is turned off, and the account's files are deleted.
    cancelDelayedActions(true);
    m_model->logoutFromKelmora();
    m_interfaceState->logoutFromKelmora();
    m_model->destroyFriendsCache();
    m_pushClient->setAlias(QString());
    m_pushClient->setPushEnabled(false);
    m_pushClient->resetBadge();
    m_didRegisterRemoteNotifications = false;
    // The account's cine files go; the photo album and other folders in Documents are not the account's.
    for (const QFileInfo& entry : cineDocumentFiles(MivoGetDocumentsDirectory(), {}))
        QFile::remove(entry.absoluteFilePath());
    internalCleanupFileSuffix(QString(), MivoGetTempPath());
    createMovieTempDirectory();
    // Fresh objects are created under the same file names, not loaded, so the new model and state
    // start empty.
    m_model = m_environment.modelStore->create(dataFileName());
    m_interfaceState = InterfaceState::stateWithSaveFileName(interfaceStateFileName());
    m_startedCount = 0;
    updateSuperProperties();
    // The tab bar's badges follow the new state from now on.
    if (auto tabs = tabViewController())
        tabs->interfaceStateDidChange();
}

// Files

void AppDelegate::createMovieTempDirectory()
{
    // Called at each activation and after logout, so the cine cache folder exists again after
    // cleanup of the temporary folder.
    base::makePrivateDirectory(MivoGetCineCacheDirectory());
}

void AppDelegate::internalCleanupFileSuffix(const QString& suffix, const QString& directory)
{
    // Does nothing for a folder outside the app's own. The suffix is passed through as given;
    // launch, termination and logout pass an empty one for the temporary folder.
    if (!isPrivateDirectory(directory))
        return;
    MivoDeleteFilesWithSuffix(suffix, directory);
}

void AppDelegate::cleanupGifs()
{
    internalCleanupFileSuffix(QStringLiteral(".gif"), MivoGetDocumentsDirectory());
}

void AppDelegate::cleanupTempFiles()
{
    cleanupGifs();
    // Keeps the 150 newest entries of the cine cache and the 70 newest cine files in Documents.
    // Files of own cines are left out of the Documents count entirely.
    keepOnlyRecentlyCachedMovies(150, MivoGetCineCacheDirectory());
    // Only cine files are pruned in Documents, and never those of an own cine still kept.
    QSet<QString> kept;
    for (const QString& path : m_model ? m_model->ownCineFilePaths() : QStringList())
        kept.insert(QFileInfo(path).fileName());
    keepNewest(70, cineDocumentFiles(MivoGetDocumentsDirectory(), kept));
}

QFileInfoList AppDelegate::cineDocumentFiles(const QString& directory, const QSet<QString>& kept)
{
    QFileInfoList files;
    if (!isPrivateDirectory(directory))
        return files;
    // Top-level files only, hidden and system ones included; subfolders are never listed.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (Rezuraviziz::isCineDocumentFileName(entry.fileName()) && !kept.contains(entry.fileName()))
            files.append(entry);
    }
    return files;
}

void AppDelegate::keepOnlyRecentlyCachedMovies(int count, const QString& directory)
{
    if (!isPrivateDirectory(directory))
        return;
    QDir dir(directory);
    if (!dir.exists())
        return;
    // Unlike the Documents pass, folders count here too and are removed whole.
    keepNewest(count, dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

void AppDelegate::keepNewest(int count, const QFileInfoList& entries)
{
    // The size test counts every entry, but the loop counts only entries with a valid time, and
    // undated ones are never removed. For example, 152 entries with 3 undated leave 149 dated,
    // which is under 150, so nothing goes. With 152 dated entries, the 2 least recently modified
    // go.
    if (entries.size() <= count)
        return;
    std::vector<std::pair<QDateTime, QString>> collected;
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified().toUTC();
        if (modified.isValid())
            collected.emplace_back(modified, entry.absoluteFilePath());
    }
    // Sorted oldest first by UTC modification time; ties keep their listing order.
    std::stable_sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; collected.size() - i > std::size_t(count); ++i) {
        const QFileInfo info(collected[i].second);
        // Real folders are removed recursively. A symlink to a folder is removed as a link, so its
        // target is untouched.
        if (info.isDir() && !info.isSymLink())
            QDir(collected[i].second).removeRecursively();
        else
            QFile::remove(collected[i].second);
    }
}

// Listeners: audio route and reachability

void AppDelegate::startObserving()
{
    m_isObserving = true;
}

void AppDelegate::stopObserving()
{
    m_isObserving = false;
}

void AppDelegate::audioRouteChanged(int reason)
{
    // Route changes are ignored between entering the background and the next activation.
    if (!m_isObserving)
        return;
    // Reason codes: 1 means headphones plugged; 2 means unplugged, and the output is forced to the
    // speaker before listeners hear of it; 3 means the category changed; 4 means an override. Any
    // other code is dropped.
    switch (reason) {
    case 1:
        tellListeners([](AppDelegateListener& l) { l.headphonesWerePlugged(); });
        break;
    case 2:
        services::AudioSession::shared().overrideRouteToSpeaker();
        tellListeners([](AppDelegateListener& l) { l.headphonesWereUnplugged(); });
        break;
    case 3:
        tellListeners([](AppDelegateListener& l) { l.audioCategoryChanged(); });
        break;
    case 4:
        tellListeners([](AppDelegateListener& l) { l.audioRouteOverrided(); });
        break;
    default:
        break;
    }
}

void AppDelegate::startReachability()
{
    // A second start while running does nothing; only cleanupReachability allows a restart.
    if (m_reachabilityRunning)
        return;
    m_reachabilityRunning = true;
    // The monitor is passive: its answer is there at once, and each change is posted.
    services::Reachability& reachability = services::Reachability::shared();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    m_reachabilityObservation = base::NotificationCenter::defaultCenter().addObserver(
        weak_from_this(), services::Reachability::changedNotification(), nullptr, [weak](const base::Notification&) {
            if (auto self = weak.lock())
                self->reachabilityChanged();
        });
    // Read after the observer is added, so no change can fall between the read and the
    // subscription.
    m_isWIFI = reachability.isReachableViaWiFi();
}

void AppDelegate::reachabilityChanged()
{
    // A change posted after cleanup is ignored.
    if (m_reachabilityRunning)
        m_isWIFI = services::Reachability::shared().isReachableViaWiFi();
}

void AppDelegate::cleanupReachability()
{
    if (!m_reachabilityRunning)
        return;
    m_reachabilityRunning = false;
    base::NotificationCenter::defaultCenter().removeObserver(m_reachabilityObservation);
    m_reachabilityObservation = 0;
}
