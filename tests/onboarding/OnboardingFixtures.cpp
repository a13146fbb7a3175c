/*
 * Implements the helpers of OnboardingAppTest, the whole app run against a fake service. SetUp
 * points the app at that service, answers the calls a launch makes with empty lists, installs the
 * recording link opener and mail composer, and replaces the onboarding hooks with a find-friends
 * step the test finishes by hand and no intro feed. TearDown undoes this in reverse. Tests save a
 * signed-in user before launching, then drive the app through window taps, wait on the fake
 * service's request counts, and play the browser side of a Facebook login.
 */
#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/KeyedArchive.h"
#include "platform/net/DataRequest.h"
#include "platform/services/AccountStore.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/onboarding/IntroController.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/appstate/PlaceholderController.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/shell/TabViewController.h"
#include "tests/support/WindowInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrlQuery>

// Each call makes the renders folder beside the test program; mkpath also succeeds when the folder
// already exists.
QString renderPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void OnboardingAppTest::SetUp()
{
    RunningAppTest::SetUp();
    serviceUrl.emplace(QStringLiteral("serviceUrl"), service.baseUrl());
    // Empty replies to the calls a launch makes, so they succeed with nothing in them.
    service.route("getActiveExperiments", {200, R"({"experiments": []})"});
    service.route("allFriends", {200, R"({"friends": []})"});
    kit::UrlOpener::setShared(opener);
    services::MailComposer::setShared(mail);
    OnboardingHooks hooks;
    // An empty pointer, so the start screen runs without an intro feed.
    hooks.introFeed = [] { return std::shared_ptr<kit::ViewController>(); };
    // Keeps the auto-follow flag and the finishing callback for the test, and the placeholder
    // screen in findFriendsStep so the test can look at what it returned.
    hooks.findFriendsStep = [this](bool autoFollow, std::function<void()> finished) -> std::shared_ptr<kit::ViewController> {
        findFriendsAutoFollow = autoFollow;
        finishFindFriends = std::move(finished);
        findFriendsStep = PlaceholderController::make(QStringLiteral("Find Friends"), QStringLiteral("Friends you may know"));
        return findFriendsStep;
    };
    MivoSetOnboardingHooks(std::move(hooks));
}

void OnboardingAppTest::TearDown()
{
    // The fake step and its callback are let go before the running app is torn down; the shared
    // opener and composer are cleared after it.
    findFriendsStep.reset();
    finishFindFriends = {};
    RunningAppTest::TearDown();
    kit::UrlOpener::setShared(nullptr);
    services::MailComposer::setShared(nullptr);
}

void OnboardingAppTest::launch()
{
    RootScreens screens;
    MivoConnectOnboardingScreens(screens);
    launchWith(std::move(screens));
}

void OnboardingAppTest::saveSignedInUser(int creations, const std::function<void(AppUser&)>& adjust)
{
    auto data = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    auto user = AppUser::userWithId(QStringLiteral("42"));
    user->setAuthId(QStringLiteral("tok"));
    user->setName(QStringLiteral("Ada"));
    user->setEmail(QStringLiteral("ada@example.org"));
    user->setAllCreationsCount(creations);
    // adjust runs after the defaults, so it can override any of them.
    if (adjust)
        adjust(*user);
    data->setUser(user);
    // Cancelling the data bridge's work and waiting for pending archive writes leaves the user on
    // disk before the test goes on to launch.
    data->save();
    data->appDataBridge()->cancellAll();
    base::ArchiveWriter::waitForWrites();
}

std::shared_ptr<AppUser> OnboardingAppTest::currentUser() const
{
    return MivoGetCurrentUser();
}

QStringList OnboardingAppTest::eventNames() const
{
    QStringList names;
    for (const auto& event : analytics->events)
        names << event.name;
    return names;
}

bool OnboardingAppTest::waitForRequests(const QString& callId, int count)
{
    // Counts every request of the call so far, so callers take the count before acting and wait
    // for that count plus one.
    return runUntil([&] { return service.requests(callId).size() >= count; });
}

void OnboardingAppTest::useFakeFacebook()
{
    // Facebook's authorize, token and graph addresses point at the fake service, whose routes
    // below answer the token exchange and the profile lookup.
    settings.emplace_back("facebookAppId", "123456789012345");
    settings.emplace_back("facebookAuthorizeUrl", service.baseUrl() + "/dialog/oauth");
    settings.emplace_back("facebookTokenUrl", service.baseUrl() + "/oauth/token");
    settings.emplace_back("facebookGraphUrl", service.baseUrl());
    service.route("oauth/token", {200, R"({"access_token": "fb-1", "token_type": "bearer", "expires_in": 5184000})"});
    service.route("me", {200, R"({"id": "1001", "name": "Fay", "email": "fay@example.org"})"});
}

void OnboardingAppTest::useFakeCamera()
{
    // Starts from the hooks in place and changes only the camera ones, so the find-friends step
    // set in SetUp stays.
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.hasCamera = [] { return true; };
    hooks.takePicture = [](std::function<void(const QImage&)> taken) {
        QImage shot(300, 500, QImage::Format_RGB32);
        shot.fill(Qt::red);
        taken(shot);
    };
    MivoSetOnboardingHooks(hooks);
}

void OnboardingAppTest::addTwitterAccount()
{
    services::AccountStore store;
    services::SocialNetworkAccount account;
    account.service = services::SocialService::Twitter;
    account.username = QStringLiteral("tess");
    account.properties.insert("user_id", QStringLiteral("777"));
    store.saveAccount(account);
}

void OnboardingAppTest::tapTab(int index)
{
    ASSERT_TRUE(app->rootController() && app->rootController()->tabViewController());
    const auto buttons = app->rootController()->tabViewController()->buttons();
    // A negative index wraps to a huge size_t and fails here too.
    ASSERT_LT(size_t(index), buttons.size());
    tapInWindow(*buttons[size_t(index)]);
    processEvents();
}

IntroController* OnboardingAppTest::intro() const
{
    auto root = app ? app->rootController() : nullptr;
    return root ? dynamic_cast<IntroController*>(root->introController().get()) : nullptr;
}

void OnboardingAppTest::useStandInIntroFeed()
{
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.introFeed = [] {
        auto feed = kit::ViewController::make();
        feed->view()->setBackgroundColor(QColor(230, 230, 230));
        return feed;
    };
    MivoSetOnboardingHooks(std::move(hooks));
}

QImage OnboardingAppTest::shownGetStartedBar()
{
    kit::Window& window = *app->window();
    window.layoutIfNeeded();
    // The bottom 50 points across the full width, rendered at scale 1, so two captures compare
    // pixel for pixel.
    const QRectF place(0, window.bounds().height() - 50, window.bounds().width(), 50);
    return window.render(1.0).copy(place.toAlignedRect());
}

void OnboardingAppTest::tapTheDimmedFeedAndExpectGetStartedBack(const QImage& bar)
{
    IntroController* screen = intro();
    ASSERT_TRUE(screen && screen->blockingView()) << "the feed is not dimmed";
    // A point 100 points down, centred across the window, on the blocking view over the dimmed
    // feed.
    tapWindowPoint(QPointF(app->window()->bounds().center().x(), 100), *screen->blockingView());
    ASSERT_EQ(screen->mode(), IntroModeBrowsing) << "the tap on the dimmed feed did not close the panel";
    // Ten seconds on, the bar must still show, not only at the moment the panel closes.
    advance(10);
    EXPECT_FALSE(screen->blockingView());
    EXPECT_TRUE(shownGetStartedBar() == bar) << "the bottom of the screen does not show Get Started";
    tapInWindow(*screen->getStartedButton());
    EXPECT_EQ(screen->mode(), IntroModeConnect) << "Get Started did not take the tap";
    advance(0.3);
    const kit::View& panel = *screen->connectPanel();
    // The panel's bottom on the window's bottom means it has slid fully up.
    EXPECT_EQ(panel.convertRectToView(panel.bounds(), nullptr).bottom(), app->window()->bounds().bottom()) << "the panel is not up";
}

void OnboardingAppTest::comeBackFromFacebook()
{
    ASSERT_FALSE(opener->opened.isEmpty());
    // The last address opened is the login page; its redirect_uri and state are read back from its
    // query.
    const QUrlQuery page(opener->opened.last());
    const QUrl redirect(page.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const QString state = page.queryItemValue("state", QUrl::FullyDecoded);
    // Follows the redirect as the browser would, with code "c-1" and the page's own state
    // percent-encoded; done is set on success or failure, and the wait fails only if neither
    // comes.
    auto request = net::DataRequest::make(QUrl(redirect.toString() + "?code=c-1&state=" + QUrl::toPercentEncoding(state)));
    bool done = false;
    auto callbacks = net::RequestCallbacks::make([&](const auto&) { done = true; }, [&](const auto&) { done = true; });
    request->setDelegate(callbacks);
    request->start();
    ASSERT_TRUE(runUntil([&] { return done; }));
}
