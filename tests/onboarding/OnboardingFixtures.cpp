#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/KeyedArchive.h"
#include "platform/net/DataRequest.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/shell/PlaceholderController.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrlQuery>

QString renderPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void OnboardingAppTest::SetUp()
{
    AppTest::SetUp();
    MivoResetGlobalsForTesting();
    MivoRegisterModelClasses();
    serviceUrl.emplace(QStringLiteral("serviceUrl"), service.baseUrl());
    service.route("getActiveExperiments", {200, R"({"experiments": []})"});
    service.route("allFriends", {200, R"({"friends": []})"});
    kit::AlertPresenter::setShared(alerts);
    kit::UrlOpener::setShared(opener);
    services::MailComposer::setShared(mail);
    FriendsCache::resetDefaultCacheForTesting();
    PushSettingsSync::resetSharedForTesting();
    OnboardingHooks hooks;
    hooks.introFeed = [] { return std::shared_ptr<kit::ViewController>(); };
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
    if (app) {
        app->cancelDelayedActions(true);
        if (auto data = app->model() ? app->model()->appData() : nullptr)
            data->appDataBridge()->cancellAll();
    }
    MivoHideBusyOverlay();
    PushSettingsSync::resetSharedForTesting();
    app.reset();
    findFriendsStep.reset();
    finishFindFriends = {};
    base::ArchiveWriter::waitForWrites();
    processEvents();
    MivoSetOnboardingHooks({});
    kit::AlertPresenter::setShared(nullptr);
    kit::UrlOpener::setShared(nullptr);
    services::MailComposer::setShared(nullptr);
    FriendsCache::resetDefaultCacheForTesting();
    MivoResetGlobalsForTesting();
    serviceUrl.reset();
    AppTest::TearDown();
}

void OnboardingAppTest::launch()
{
    AppDelegateEnvironment environment;
    environment.analytics = analytics;
    MivoConnectOnboardingScreens(environment.screens);
    app = AppDelegate::make(std::move(environment));
    app->lifeCycle().launch();
    processEvents();
}

void OnboardingAppTest::saveSignedInUser(int creations, const std::function<void(AppUser&)>& adjust)
{
    auto data = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    auto user = AppUser::userWithId(QStringLiteral("42"));
    user->setAuthId(QStringLiteral("tok"));
    user->setName(QStringLiteral("Ada"));
    user->setEmail(QStringLiteral("ada@example.org"));
    user->setAllCreationsCount(creations);
    if (adjust)
        adjust(*user);
    data->setUser(user);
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
    return runUntil([&] { return service.requests(callId).size() >= count; });
}

void OnboardingAppTest::useFakeFacebook()
{
    settings.emplace_back("facebookAppId", "123456789012345");
    settings.emplace_back("facebookAuthorizeUrl", service.baseUrl() + "/dialog/oauth");
    settings.emplace_back("facebookTokenUrl", service.baseUrl() + "/oauth/token");
    settings.emplace_back("facebookGraphUrl", service.baseUrl());
    service.route("oauth/token", {200, R"({"access_token": "fb-1", "token_type": "bearer", "expires_in": 5184000})"});
    service.route("me", {200, R"({"id": "1001", "name": "Fay", "email": "fay@example.org"})"});
}

void OnboardingAppTest::comeBackFromFacebook()
{
    ASSERT_FALSE(opener->opened.isEmpty());
    const QUrlQuery page(opener->opened.last());
    const QUrl redirect(page.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const QString state = page.queryItemValue("state", QUrl::FullyDecoded);
    auto request = net::DataRequest::make(QUrl(redirect.toString() + "?code=c-1&state=" + QUrl::toPercentEncoding(state)));
    bool done = false;
    auto callbacks = net::RequestCallbacks::make([&](const auto&) { done = true; }, [&](const auto&) { done = true; });
    request->setDelegate(callbacks);
    request->start();
    ASSERT_TRUE(runUntil([&] { return done; }));
}
