#include "platform/base/Dispatch.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/Window.h"
#include "platform/services/AudioRoute.h"
#include "platform/services/DesktopNotifications.h"
#include "platform/services/QtLifeCycleDriver.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/ExploreController.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/creation/AlbumFiles.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/conversations/ConversationScreens.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/shell/InterfaceState.h"
#include "rezuraviziz/shell/ApplicationMain.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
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

namespace {

struct Arguments {
    bool headless = false;
    QString screenshot;
    QString push;
    QStringList openUrls;   // links and movie files, as URL texts
    QStringList albumFiles; // files to add to the photo album (after --add-to-album), as absolute paths
};

Arguments parseArguments(const QStringList& list)
{
    Arguments arguments;
    bool toAlbum = false;
    for (int i = 1; i < list.size(); ++i) {
        const QString& a = list[i];
        if (a == QLatin1String("--add-to-album")) {
            toAlbum = true;
        } else if (toAlbum && !a.startsWith(QLatin1String("--"))) {
            arguments.albumFiles << QFileInfo(a).absoluteFilePath();
        } else if (a == QLatin1String("--headless")) {
            arguments.headless = true;
        } else if (a == QLatin1String("--screenshot") && i + 1 < list.size()) {
            arguments.screenshot = list[++i];
        } else if (a == QLatin1String("--push") && i + 1 < list.size()) {
            arguments.push = list[++i];
        } else if (!a.startsWith(QLatin1String("--"))) {
            // A link in the app's own scheme (or any URL) stays as it is; anything else names a file.
            const bool link = a.contains(QLatin1String("://"));
            arguments.openUrls << (link ? a : QUrl::fromLocalFile(QFileInfo(a).absoluteFilePath()).toString());
        }
    }
    return arguments;
}

// The arguments as a running program reads them: files are already absolute URLs, so they do not depend on the
// folder this start was made in.
QStringList handOverArguments(const Arguments& arguments)
{
    QStringList list{QStringLiteral("kelmora")};
    if (!arguments.push.isEmpty())
        list << QStringLiteral("--push") << arguments.push;
    list << arguments.openUrls;
    if (!arguments.albumFiles.isEmpty())
        list << QStringLiteral("--add-to-album") << arguments.albumFiles;
    return list;
}

QJsonObject parsePush(const QString& text)
{
    if (text.size() > 65536)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// The arguments of a later start, handed over the local socket.
void handleArguments(AppDelegate& app, const Arguments& arguments)
{
    if (!arguments.push.isEmpty()) {
        const QJsonObject payload = parsePush(arguments.push);
        if (!payload.isEmpty())
            app.pushClient().deliver(payload, services::PushDelivery::Arrival, app.isActive());
    }
    MivoAddFilesToPhotoAlbum(arguments.albumFiles);
    for (const QString& url : arguments.openUrls)
        app.openURL(url, QString(), QVariant());
    if (auto window = app.window(); window && window->isShown()) {
        for (QWindow* native : QGuiApplication::topLevelWindows()) {
            native->showNormal();
            native->requestActivate();
        }
    }
}

void connectPlayback(AppDelegateEnvironment& environment)
{
    PlaybackHooks hooks;
    hooks.isSoundActive = [] {
        auto state = MivoGetInterfaceState();
        return !state || state->isSoundActive();
    };
    hooks.hasSeenCine = [](const QString& id) {
        auto state = MivoGetInterfaceState();
        return state && state->seenCines().contains(id);
    };
    hooks.addSeenCine = [](const QString& id) {
        if (auto state = MivoGetInterfaceState()) {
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
    environment.screens.cancelMovieDownloads = [] { RezuravizizAssetManager::defaultManager()->cancelAllAndReset(); };
}

// Calls back each time the interface state reports its trending tags; dropping it unsubscribes.
struct TrendingTagsObserver final : InterfaceStateDelegate {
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
        return state && !state->customFeeds().empty() ? state->defaultCustomFeed() : nullptr;
    };
    hooks.setFullScreen = [](bool fullScreen, bool animated) {
        auto app = MivoGetAppDelegate();
        if (auto root = app ? app->rootController() : nullptr)
            root->setFullScreen(fullScreen, animated);
    };
    MivoSetFeedsHooks(std::move(hooks));

    RootScreens& screens = environment.screens;
    screens.friends = [](const std::shared_ptr<AppUser>& user) {
        auto feed = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, user), std::shared_ptr<AppUser>());
        feed->setShowSoundButton(true);
        return feed;
    };
    screens.explore = [] { return ExploreController::exploreController(); };
    screens.you = [](const std::shared_ptr<AppUser>& user) {
        auto feed = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, user), user);
        feed->setShowSettingsButton(true);
        return feed;
    };
    const auto reload = [](kit::ViewController& screen) {
        if (auto* feed = dynamic_cast<RezuravizizTableController*>(&screen))
            feed->forceReload();
    };
    screens.refreshYou = reload;
    screens.forceReloadFriends = reload;
    screens.feedType = [](const kit::ViewController& screen) {
        const auto* feed = dynamic_cast<const RezuravizizTableController*>(&screen);
        return feed && feed->dataSource() ? feed->dataSource()->type() : -1;
    };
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
}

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
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const Arguments arguments = parseArguments(raw);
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
    if (!screenshotRun && instance.sendToRunningInstance(handOverArguments(arguments)))
        return 0;

    kit::Fonts::registerAppFonts();
    auto pushClient = std::make_shared<services::PushClient>();
    pushClient->setNotificationPresenter([](const QJsonObject& payload, std::function<void()> clicked) {
        const QJsonObject aps = payload.value(QStringLiteral("aps")).toObject();
        const QString alert = aps.value(QStringLiteral("alert")).toString();
        services::DesktopNotifications::shared().show(QStringLiteral("Kelmora"),
                                                      alert.isEmpty() ? QStringLiteral("Something new happened") : alert,
                                                      std::move(clicked));
    });
    AppDelegateEnvironment environment;
    environment.pushClient = pushClient;
    connectPlayback(environment);
    connectFeeds(environment);
    // AppData makes its share pipeline and Facebook action queue from these; the feeds' blog form joins their hooks.
    publishing::install();
    MivoInstallCreation(environment.screens);
    MivoConnectConversationScreens(environment.screens);
    MivoConnectPeopleScreens(environment.screens);
    MivoConnectOnboardingScreens(environment.screens);
    appDelegate = AppDelegate::make(std::move(environment));

    QVariantMap launchOptions;
    const QJsonObject launchPush = parsePush(arguments.push);
    if (!launchPush.isEmpty())
        launchOptions.insert(services::PushClient::launchOptionsRemoteNotificationKey(), launchPush.toVariantMap());
    appDelegate->setLaunchOptions(launchOptions);
    appDelegate->lifeCycle().launch();

    if (screenshotRun) {
        settle(300);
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
    services::AudioRouteWatcher routes([weakApp = std::weak_ptr<AppDelegate>(appDelegate)](int reason) {
        if (auto app = weakApp.lock())
            app->audioRouteChanged(reason);
    });
    routes.start();
    std::weak_ptr<AppDelegate> weak = appDelegate;
    instance.listen([weak](const QStringList& received) {
        if (auto app = weak.lock())
            handleArguments(*app, parseArguments(received));
    });
    if (!arguments.headless) {
        appDelegate->window()->show(2.0);
        for (QWindow* native : QGuiApplication::topLevelWindows())
            driver.watchWindow(native);
    }
    MivoAddFilesToPhotoAlbum(arguments.albumFiles);
    for (const QString& url : arguments.openUrls)
        appDelegate->openURL(url, QString(), QVariant());
    return application.exec();
}

}

int main(int argc, char** argv)
{
    std::shared_ptr<AppDelegate> appDelegate;
    return runApplicationMain([&] { return run(argc, argv, appDelegate); }, [&] { return appDelegate; });
}
