/*
 * Sets up the publishing fixture. SetUp points each network's settings at its loopback fake, saves
 * a Twitter and a Sina Weibo account in the account store, and installs model and publishing hooks
 * that record tracked events and fake the GIF render. It then signs in user "99" with every
 * network and exposes the user, AppData and interface state through the app accessors. TearDown
 * waits for archive writes, then clears the hooks, globals and settings. The helpers build synced
 * cines, route every fake endpoint to success, write cached GIFs and filter the recorded events.
 */
#include "tests/publishing/PublishingFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/services/AccountStore.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using services::SocialService;

void PublishingTest::SetUp()
{
    AppTest::SetUp();
    MivoRegisterModelClasses();
    // Each ScopedSetting is kept in settings, so it lasts until TearDown clears the vector.
    auto set = [this](const char* key, const QString& value) {
        settings.push_back(std::make_unique<ScopedSetting>(QString::fromLatin1(key), value));
    };
    set("serviceUrl", service.baseUrl());
    set("facebookGraphUrl", graph.baseUrl());
    set("twitterApiUrl", social.baseUrl());
    set("sinaWeiboApiUrl", social.baseUrl() + "/");
    set("twitterConsumerKey", "tw-app-key");
    set("twitterConsumerSecret", "tw-app-secret");
    set("tumblrApiUrl", tumblr.baseUrl());
    set("tumblrConsumerKey", "tb-consumer-key");
    set("tumblrConsumerSecret", "tb-consumer-secret");

    services::AccountStore store;
    services::SocialNetworkAccount twitter;
    twitter.service = SocialService::Twitter;
    twitter.username = "ada";
    twitter.properties.insert("user_id", "1234");
    twitter.credential.oauthToken = "ada-token";
    twitter.credential.oauthTokenSecret = "ada-secret";
    // saveAccount returns the id that the user is linked to further down.
    twitterAccountId = store.saveAccount(twitter);
    services::SocialNetworkAccount weibo;
    weibo.service = SocialService::SinaWeibo;
    weibo.username = "chen";
    weibo.properties.insert("user_id", "5555");
    weibo.credential.accessToken = "chen-token";
    weiboAccountId = store.saveAccount(weibo);
    store.setAccessGranted(SocialService::Twitter, true);
    store.setAccessGranted(SocialService::SinaWeibo, true);

    MivoModelHooks hooks;
    hooks.trackEvent = [this](const QString& name, const QVariantMap& properties) { events.push_back({name, properties}); };
    // The lambda reads interfaceState at call time, so it sees the state created later in SetUp.
    hooks.interfaceState = [this] { return std::static_pointer_cast<InterfaceStateRecords>(interfaceState); };
    MivoSetModelHooks(std::move(hooks));

    publishing::PublishingHooks publishingHooks;
    // renders is captured as a shared_ptr copy, and gifFails and gifSize are read through this on
    // each call, so a test may change them after SetUp. Every call counts, including failing ones.
    publishingHooks.renderGif = [this, renders = renders](const GifGenerator::Cine& cine) {
        ++*renders;
        publishing::GifResult result;
        // A failing render returns the result untouched, before any file or directory is made.
        if (gifFails)
            return result;
        QDir().mkpath(QFileInfo(cine.finalGifCachePath).absolutePath());
        QFile file(cine.finalGifCachePath);
        if (!file.open(QIODevice::WriteOnly))
            return result;
        // The file is sized, not written, so it holds exactly gifSize bytes (1000 by default).
        file.resize(gifSize);
        result.ok = true;
        result.path = cine.finalGifCachePath;
        result.size = gifSize;
        return result;
    };
    publishingHooks.isInBackground = [this] { return inBackground; };
    publishing::setPublishingHooks(std::move(publishingHooks));

    user = AppUser::userWithId(QStringLiteral("99"));
    user->setName(QStringLiteral("Me"));
    user->setAuthId(QStringLiteral("tok"));
    user->setPhoneId(QStringLiteral("ph"));
    user->setFacebookAccessToken(QStringLiteral("fb-token"));
    // Tests move this date into the past to make the Facebook login stale.
    user->setFacebookAccessTokenExpirationDate(base::currentDateTime().addDays(30));
    user->setTwitterAccountId(twitterAccountId);
    user->setSinaWeiboAccountId(weiboAccountId);
    user->setTumblrAccessToken(QStringLiteral("tb-token"));
    user->setTumblrAccessSecret(QStringLiteral("tb-secret"));
    user->setTumblrPrimaryBlogInfo(QJsonObject{{QStringLiteral("name"), QStringLiteral("ada")},
                                                {QStringLiteral("url"), QStringLiteral("http://ada.tumblr.com/")}});
    user->setDidAuthorizeTumblr(true);

    InterfaceState::registerArchiveClass();
    interfaceState = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    appData->setUser(user);

    MivoAppAccessors accessors;
    // Each accessor reads its field when called, so a test that replaces user or appData is seen
    // at once.
    accessors.appData = [this] { return appData; };
    accessors.currentUser = [this] { return user; };
    accessors.interfaceState = [this] { return interfaceState; };
    MivoSetAppAccessors(std::move(accessors));
}

void PublishingTest::TearDown()
{
    // Pending archive writes and queued events finish before appData goes, and the hooks and
    // globals are reset before the settings are dropped.
    base::ArchiveWriter::waitForWrites();
    processEvents();
    appData.reset();
    publishing::setPublishingHooks({});
    MivoSetPublishingFactories({});
    MivoSetModelHooks({});
    MivoResetGlobalsForTesting();
    settings.clear();
    AppTest::TearDown();
}

std::shared_ptr<Rezuraviziz> PublishingTest::syncedCine(const QString& id, RezuravizizShareState state)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(id);
    // The id's hash modulo 100000 gives a file id from 0 to 99999, the same for the same id within
    // a run.
    cine->setFileId(qHash(id) % 100000);
    cine->setupCachedTempPaths();
    cine->setSyncState(RezuravizizSyncState::Synced);
    cine->setShareState(state);
    cine->setName(QStringLiteral("Sea"));
    cine->setNameWithoutTags(QStringLiteral("Sea"));
    cine->setGifHtmlPath(service.baseUrl() + QStringLiteral("/uploads/%1.gif").arg(id));
    auto options = std::make_shared<SharingOptions>();
    options->setSharingOnFacebook(true);
    options->setSharingOnTwitter(true);
    options->setSharingOnSinaWeibo(true);
    options->setSharingOnTumblr(true);
    cine->setSharingOptions(options);
    // The action is made from the cine with its options already attached, and is then stored on
    // those options.
    auto action = FacebookGraphShareManager::createActionWithRezuraviziz(cine, nullptr);
    options->setFacebookActionToShare(action);
    cine->setSharingOptions(options);
    // Where the cine has a movie path, a small file is written there, so that a file exists at
    // that path.
    if (const QString movie = cine->finalMovieFilePath(); !movie.isEmpty()) {
        QDir().mkpath(QFileInfo(movie).absolutePath());
        QFile file(movie);
        if (file.open(QIODevice::WriteOnly))
            file.write("movie bytes");
    }
    return cine;
}

void PublishingTest::routeAllSucceeding()
{
    service.route("addComment", {200, R"({"kelmora":{"id":"c1","like_count":4,"user":{"id":"99"}}})"});
    graph.route("me/videos", {200, R"({"id":"v1"})"});
    social.route("1/statuses/update", {200, R"({"id":1})"});
    social.route("2/statuses/upload", {200, R"({"id":2})"});
    social.route("2/statuses/update", {200, R"({"id":2})"});
    // The Tumblr path follows the host of the user's primary blog URL set in SetUp.
    tumblr.route("v2/blog/ada.tumblr.com/post", {201, R"({"meta":{"status":201,"msg":"Created"}})"});
}

void PublishingTest::writeCachedGif(const Rezuraviziz& cine, qint64 size)
{
    QDir().mkpath(QFileInfo(cine.finalGifCachePath()).absolutePath());
    QFile file(cine.finalGifCachePath());
    // An ASSERT failure here leaves only this helper; the caller must check HasFatalFailure to
    // stop.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

QList<QVariantMap> PublishingTest::tracked(const QString& name) const
{
    QList<QVariantMap> list;
    // Matching events keep the order in which they were tracked.
    for (const auto& event : events) {
        if (event.name == name)
            list << event.properties;
    }
    return list;
}
