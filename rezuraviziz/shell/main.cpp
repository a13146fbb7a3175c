/*
 * Starts the desktop app. It parses the launch arguments and hands them to an already running
 * instance when there is one. It checks that the image assets exist, wires the playback, feed,
 * creation, conversation, people and onboarding screens into an AppDelegateEnvironment, then
 * builds the AppDelegate and launches its life cycle. A screenshot run renders the window to a
 * file after a short settle and terminates instead of entering the event loop; otherwise signal
 * handlers, an audio route watcher and the instance listener are installed, the window is shown,
 * and launch files and URLs are handled before exec. Every hook looks up the interface state or
 * app delegate when it is called, so each one copes with their absence.
 */
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/Image.h"
#include "platform/kit/Window.h"
#include "platform/services/AudioRoute.h"
#include "platform/services/DesktopNotifications.h"
#include "platform/services/QtLifeCycleDriver.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/ExploreController.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/creation/AlbumFiles.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "platform/kit/NavigationController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/ConversationScreens.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "platform/services/AlertPromptPresenter.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/shell/ApplicationMain.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/shell/LaunchArguments.h"
#include "rezuraviziz/shell/ShellLinks.h"
#include "rezuraviziz/shell/SingleInstance.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// The arguments of a later start, handed over the local socket.
void handleArguments(AppDelegate& app, const LaunchArguments& arguments)
{
    // Problems with the handed-over arguments are reported before anything in them is acted on.
    MivoReportLaunchProblems(arguments);
    // A push is delivered only when the arguments carry one that parses to a non-empty payload; it
    // goes as an Arrival delivery, together with whether the app is active.
    if (const auto payload = arguments.push.isEmpty() ? std::nullopt : MivoParseLaunchPush(arguments.push); payload && !payload->isEmpty())
        app.pushClient().deliver(*payload, services::PushDelivery::Arrival, app.isActive());
    MivoAddLaunchFilesToAlbum(arguments.albumFiles);
    for (const QString& url : arguments.openUrls)
        app.openURL(url, QString(), QVariant());
    // The native windows are restored and activated only when the main window is already shown, so
    // a second launch brings the running one forward.
    if (auto window = app.window(); window && window->isShown()) {
        for (QWindow* native : QGuiApplication::topLevelWindows()) {
            native->showNormal();
            native->requestActivate();
        }
    }
}

// Each playback hook fetches the interface state or delegate when called, not when installed, so a
// state made later is the one it reaches.
void connectPlayback(AppDelegateEnvironment& environment)
{
    PlaybackHooks hooks;
    hooks.isSoundActive = [] {
        auto state = MivoGetInterfaceState();
        // With no interface state, sound counts as active, while hasSeenCine answers false.
        return !state || state->isSoundActive();
    };
    hooks.hasSeenCine = [](const QString& id) {
        auto state = MivoGetInterfaceState();
        return state && state->seenCines().contains(id);
    };
    hooks.addSeenCine = [](const QString& id) {
        if (auto state = MivoGetInterfaceState()) {
            // The seen set is read, extended and written back whole through the setter; with no
            // state the id is dropped.
            QSet<QString> seen = state->seenCines();
            seen.insert(id);
            state->setSeenCines(seen);
        }
    };
    hooks.addCineDownloadTime = [](double seconds) {
        if (auto state = MivoGetInterfaceState())
            state->appendCineDownloadTime(seconds);
    };
    hooks.trackCineView = [] {
        if (auto app = MivoGetAppDelegate())
            app->trackCineView();
    };
    MivoSetPlaybackHooks(std::move(hooks));
    // This one is not a playback hook: the root screens get a way to cancel every movie download
    // and reset the asset manager.
    environment.screens.cancelMovieDownloads = [] { RezuravizizAssetManager::defaultManager()->cancelAllAndReset(); };
}

// Calls back each time the interface state reports its trending tags; dropping it unsubscribes.
struct TrendingTagsObserver final : InterfaceStateDelegate {
    // Must be set before the state can report, since trendingTagsDidUpdate calls it unchecked.
    std::function<void()> fn;
    void trendingTagsDidUpdate(InterfaceState&) override { fn(); }
};

// The feed screens of the friends, explore and you tabs, and what they read of the interface state.
void connectFeeds(AppDelegateEnvironment& environment)
{
    FeedsHooks hooks;
    hooks.flaggedRezuravizizIds = [] {
        auto state = MivoGetInterfaceState();
        return state ? state->flaggedRezuravizizIds() : QSet<QString>();
    };
    hooks.setFlaggedRezuravizizIds = [](QSet<QString> ids) {
        if (auto state = MivoGetInterfaceState()) {
            state->setFlaggedRezuravizizIds(std::move(ids));
            // Flagged ids are saved at once, unlike the other setters here, which only change the
            // state.
            state->save();
        }
    };
    hooks.setLastLikeDate = [](const QDateTime& date) {
        if (auto state = MivoGetInterfaceState())
            state->setLastLikeDate(date);
    };
    hooks.setLastRepostDate = [](const QDateTime& date) {
        if (auto state = MivoGetInterfaceState())
            state->setLastRepostDate(date);
    };
    hooks.setFeedPollutionFactor = [](float factor) {
        if (auto state = MivoGetInterfaceState())
            state->setFeedPollutionFactor(factor);
    };
    hooks.updateSuperProperties = [] {
        if (auto app = MivoGetAppDelegate())
            app->updateSuperProperties();
    };
    hooks.setSoundActive = [](bool active) {
        if (auto state = MivoGetInterfaceState())
            state->setIsSoundActive(active);
    };
    hooks.trendingTags = [] {
        auto state = MivoGetInterfaceState();
        return state ? state->trendingTags() : QStringList();
    };
    hooks.updateTrendingTags = [] {
        if (auto state = MivoGetInterfaceState())
            state->updateTrendingTags();
    };
    // With no interface state at subscription time, the observer is returned unregistered and
    // never fires, even if a state exists later.
    hooks.observeTrendingTags = [](std::function<void()> fn) -> std::shared_ptr<void> {
        auto observer = std::make_shared<TrendingTagsObserver>();
        observer->fn = std::move(fn);
        if (auto state = MivoGetInterfaceState())
            state->addDelegate(observer);
        return observer;
    };
    hooks.customFeeds = [] {
        auto state = MivoGetInterfaceState();
        return state ? state->customFeeds() : std::vector<std::shared_ptr<FeedInfo>>();
    };
    hooks.defaultCustomFeed = []() -> std::shared_ptr<FeedInfo> {
        auto state = MivoGetInterfaceState();
        // defaultCustomFeed is asked only when the state has at least one custom feed; otherwise
        // the answer is null.
        return state && !state->customFeeds().empty() ? state->defaultCustomFeed() : nullptr;
    };
    // Nothing happens when there is no delegate or no root controller yet.
    hooks.setFullScreen = [](bool fullScreen, bool animated) {
        auto app = MivoGetAppDelegate();
        if (auto root = app ? app->rootController() : nullptr)
            root->setFullScreen(fullScreen, animated);
    };
    MivoSetFeedsHooks(std::move(hooks));

    RootScreens& screens = environment.screens;
    // The friends tab is the home feed of the given user with the sound button shown; the second
    // argument is an empty user.
    screens.friends = [](const std::shared_ptr<AppUser>& user) {
        auto feed = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, user), std::shared_ptr<AppUser>());
        feed->setShowSoundButton(true);
        return feed;
    };
    screens.explore = [] { return ExploreController::exploreController(); };
    screens.you = [](const std::shared_ptr<AppUser>& user) { return RezuravizizTableController::controllerForOwnProfile(user); };
    // Both reload hooks share this lambda, and only a RezuravizizTableController screen is
    // reloaded; any other screen is left as it is.
    const auto reload = [](kit::ViewController& screen) {
        if (auto* feed = dynamic_cast<RezuravizizTableController*>(&screen))
            feed->forceReload();
    };
    screens.refreshYou = reload;
    screens.forceReloadFriends = reload;
    // A screen that is not a table controller, or has no data source, answers -1.
    screens.feedType = [](const kit::ViewController& screen) {
        const auto* feed = dynamic_cast<const RezuravizizTableController*>(&screen);
        return feed && feed->dataSource() ? feed->dataSource()->type() : -1;
    };
    // A feed holding just this one cine, built from a local list rather than a remote type; done
    // runs when the screen is closed.
    screens.cineFeed = [](const std::shared_ptr<Rezuraviziz>& cine, std::function<void()> done) {
        auto feed = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRezuravizizs({cine}),
                                                                         std::shared_ptr<AppUser>());
        feed->setDoneAction(std::move(done));
        return feed;
    };
    screens.personFeed = [](const std::shared_ptr<AppUser>& user, std::function<void()> done) {
        auto feed = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, user), user);
        feed->setDoneAction(std::move(done));
        return feed;
    };
    // A tag tapped in a comment or a message opens its feed, as one tapped in a feed's cell does.
    ConversationLinkHooks links = MivoGetConversationLinkHooks();
    // Does nothing for a screen outside a navigation controller; otherwise it pushes a search feed
    // for the tag, animated.
    links.openTag = [](kit::ViewController& from, const QString& tag) {
        auto* navigation = from.navigationController();
        if (!navigation)
            return;
        auto feed = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, tag), tag);
        feed->setStyle(0);
        navigation->pushViewController(feed, true);
    };
    MivoSetConversationLinkHooks(std::move(links));
}

// Runs the event loop for at least the given time, in slices of up to 10 ms with 5 ms sleeps
// between them, so the window can lay out and draw; settle(300) loops until 300 ms have passed.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

int run(int argc, char** argv, std::shared_ptr<AppDelegate>& appDelegate)
{
    // Arguments are parsed before QGuiApplication exists because the offscreen platform for
    // headless runs must be in the environment before the application is constructed.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    LaunchArguments arguments = MivoParseLaunchArguments(raw);
    if (arguments.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication application(argc, argv);
    // The app's windows, views and timers end while the application still exists. When an exception escapes,
    // the delegate stays for the crash report.
    const auto releaseAppDelegate = qScopeGuard([&appDelegate] {
        if (std::uncaught_exceptions() == 0)
            appDelegate.reset();
    });
    QGuiApplication::setApplicationName(QStringLiteral("Kelmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelmora"));

    SingleInstance instance;
    const bool screenshotRun = !arguments.screenshot.isEmpty();
    // A screenshot run skips the hand-over, so it runs even beside another instance; a returned
    // status means another instance took the launch, and the process exits with it.
    if (!screenshotRun) {
        if (const auto status = MivoHandOverLaunch(instance, arguments))
            return *status;
    }
    // The screens are built from nibs that draw with the image assets; without them no screen can be made.
    const QString probeAsset = QStringLiteral("ToolbarAssets/BtnOrange.png");
    // A single known image stands for the whole asset set; if it fails to load, the process exits
    // with 1 and names the path it looked for.
    if (kit::Image::named(probeAsset).isNull()) {
        std::fprintf(stderr,
                     "kelmora: cannot start: the image assets are missing (no %s); build or reinstall them, "
                     "or set KELMORA_RESOURCES to the folder that holds images/\n",
                     qPrintable(base::resourcePath(QStringLiteral("images/") + probeAsset)));
        return 1;
    }
    // A file the album cannot take is named at once, and again in the window once it shows.
    const QStringList albumProblems = MivoTakeUnusableAlbumFiles(arguments.albumFiles);
    MivoReportLaunchProblems(arguments);

    kit::Fonts::registerAppFonts();
    // Address-book and account-access questions and "cannot send" notices appear as alerts.
    services::setPromptPresenter(std::make_shared<services::AlertPromptPresenter>());
    auto pushClient = std::make_shared<services::PushClient>();
    // The notification text is the payload's aps.alert, or a fixed line when that is empty; the
    // click callback is passed through unchanged.
    pushClient->setNotificationPresenter([](const QJsonObject& payload, std::function<void()> clicked) {
        const QJsonObject aps = payload.value(QStringLiteral("aps")).toObject();
        const QString alert = aps.value(QStringLiteral("alert")).toString();
        services::DesktopNotifications::shared().show(QStringLiteral("Kelmora"),
                                                      alert.isEmpty() ? QStringLiteral("Something new happened") : alert,
                                                      std::move(clicked));
    });
    AppDelegateEnvironment environment;
    environment.pushClient = pushClient;
    // The model's friend upload reads the address book once the person allowed it.
    environment.contactsSource = [] { return std::make_shared<MivoAddressBookContactsSource>(); };
    connectPlayback(environment);
    connectFeeds(environment);
    // AppData makes its share pipeline and Facebook action queue from these; the feeds' blog form joins their hooks.
    publishing::install();
    MivoInstallCreation(environment.screens);
    MivoConnectConversationScreens(environment.screens);
    MivoConnectPeopleScreens(environment.screens);
    MivoConnectOnboardingScreens(environment.screens);
    // The environment is moved into the delegate, so every hook and screen factory must be set on
    // it before this line.
    appDelegate = AppDelegate::make(std::move(environment));

    QVariantMap launchOptions;
    // A launch push goes into the launch options under the push client's key as a variant map, set
    // before launch() so the delegate reads it at start.
    if (const auto launchPush = arguments.push.isEmpty() ? std::nullopt : MivoParseLaunchPush(arguments.push); launchPush && !launchPush->isEmpty())
        launchOptions.insert(services::PushClient::launchOptionsRemoteNotificationKey(), launchPush->toVariantMap());
    appDelegate->setLaunchOptions(launchOptions);
    appDelegate->lifeCycle().launch();

    if (screenshotRun) {
        settle(300);
        // Counts as written only when a window exists and rendering succeeds; the life cycle is
        // terminated either way, and a failure exits with 1.
        const bool written = appDelegate->window() && appDelegate->window()->renderToFile(arguments.screenshot);
        appDelegate->lifeCycle().terminate();
        if (!written) {
            std::fprintf(stderr, "kelmora: could not write %s\n", qPrintable(arguments.screenshot));
            return 1;
        }
        return 0;
    }

    services::QtLifeCycleDriver driver(appDelegate->lifeCycle());
    driver.installSignalHandlers();
    // The watcher holds only a weak reference, so it never keeps the delegate alive past the scope
    // guard's reset.
    services::AudioRouteWatcher routes([weakApp = std::weak_ptr<AppDelegate>(appDelegate)](int reason) {
        if (auto app = weakApp.lock())
            app->audioRouteChanged(reason);
    });
    routes.start();
    std::weak_ptr<AppDelegate> weak = appDelegate;
    // From here on, each later launch's arguments are parsed and handled by the live delegate, or
    // ignored once it is gone.
    instance.listen([weak](const QStringList& received) {
        if (auto app = weak.lock())
            handleArguments(*app, MivoParseLaunchArguments(received));
    });
    // Headless runs neither show the window nor have the driver watch any native window.
    if (!arguments.headless) {
        appDelegate->window()->show(2.0);
        for (QWindow* native : QGuiApplication::topLevelWindows())
            driver.watchWindow(native);
    }
    // Album files and URLs are handled only after the delegate has launched and the window has
    // been shown.
    MivoAddLaunchFilesToAlbum(arguments.albumFiles, albumProblems);
    for (const QString& url : arguments.openUrls)
        appDelegate->openURL(url, QString(), QVariant());
    return application.exec();
}

}

int main(int argc, char** argv)
{
    // Declared outside run so that runApplicationMain's second callback reads the delegate at call
    // time, whether run has set it, kept it or reset it.
    std::shared_ptr<AppDelegate> appDelegate;
    return runApplicationMain([&] { return run(argc, argv, appDelegate); }, [&] { return appDelegate; });
}
