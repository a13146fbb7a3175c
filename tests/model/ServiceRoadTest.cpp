#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "tests/model/AppDataFixtures.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/CurrentAppData.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/calls/PublishedOnService.h"
#include "tests/support/calls/ServiceCalls.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The app's model, driven through a whole road against the real kelmora-service program.
class ServiceRoadTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        ASSERT_TRUE(startService()) << qPrintable(realService.log());
        serviceUrl.emplace("serviceUrl", realService.baseUrl());
    }

    virtual bool startService() { return realService.start(); }

    void TearDown() override
    {
        AppDataTest::TearDown();
        realService.stop();
    }

    // Makes the user the signed-in user of a new AppData, as a sign-in on this device would.
    void becomeCurrent(const std::shared_ptr<AppUser>& user)
    {
        if (appData)
            appData->appDataBridge()->cancellAll();
        makeAppData();
        appData->setUser(user);
    }

    // A new own cine of a short clip (of the shape given), its final movie in place, named as given.
    std::shared_ptr<Rezuraviziz> finishedCine(const QString& name, const ClipShape& shape = {.seconds = 1.0, .sound = false})
    {
        const QString clip = syntheticClip(shape);
        if (clip.isEmpty())
            return nullptr;
        auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, false, 0, 0, QTransform());
        cine->setName(name);
        cine->setNameXML("<comment>" + name + "</comment>");
        cine->setupCachedTempPaths();
        QDir().mkpath(QFileInfo(cine->finalMovieFilePath()).path());
        return QFile::copy(clip, cine->finalMovieFilePath()) ? cine : nullptr;
    }

    // Waits until the app publishes the own cines it syncs, with nothing more of theirs or any other call in flight.
    [[nodiscard]] bool awaitPublished(const std::vector<std::shared_ptr<Rezuraviziz>>& cines)
    {
        return awaitPublishedOnService(*appData, realService, cines, [this](double seconds) { advance(seconds); })
            && awaitEvents([&] { return appData->appDataBridge()->allRequests().empty(); },
                           QStringLiteral("the app's calls answered once its cines were published"));
    }

    // Once the service has done the work the app waits for, moves the app's clock on a second at a time, each step's
    // calls answered before the next, until done holds: the app sends again by itself what the service asked it to
    // wait for. Fails the test, saying what it waited for, when done does not hold within the longest wait.
    [[nodiscard]] bool advanceUntil(const std::function<bool()>& done, const QString& what)
    {
        const bool held = advanceClockUntil(
            done, [&] { return appData->appDataBridge()->allRequests().empty(); },
            [this](double seconds) { advance(seconds); }, what);
        if (!held)
            ADD_FAILURE() << "what the app told: " << qPrintable(delegate->events.join(", "));
        return held;
    }

    // Ends this AppData as a kill would once its saves have landed, and starts the next run from its file, which syncs
    // with the service as a start does.
    void relaunch()
    {
        ASSERT_TRUE(awaitEvents([&] { return appDataSavesLanded(*appData); }, QStringLiteral("the app's saves")));
        appData->appDataBridge()->cancellAll();
        appData.reset();
        makeAppData(true);
        appData->syncWithServer();
    }

    // Ada's own finished cine "For Bo", private to Bo, not synced yet: both signed up on the service, Ada the
    // current user.
    std::shared_ptr<Rezuraviziz> privateCineFromAdaToBo()
    {
        const auto ada = signUpOnService("ada@example.com", "Ada");
        bo = signUpOnService("bo@example.com", "Bo");
        becomeCurrent(ada);
        auto cine = finishedCine("For Bo");
        if (cine) {
            cine->setIsPrivateCine(true);
            cine->setSelectedUsers({bo});
        }
        return cine;
    }

    // A copy of the cine named "(not shown)", refreshed from the service as the viewer's app does (made the current
    // user) when a push or a link opens it; nullptr when no answer came.
    std::shared_ptr<Rezuraviziz> refreshedAs(const std::shared_ptr<AppUser>& viewer, const std::shared_ptr<Rezuraviziz>& cine)
    {
        becomeCurrent(viewer);
        const auto seen = cine->copy();
        seen->setName("(not shown)");
        appData->updateRezuravizizFromServerData(seen);
        return awaitEvents([&] { return !appData->isUpdatingRezuraviziz(seen); }, QStringLiteral("the cine's refresh")) ? seen
                                                                                                                          : nullptr;
    }

    ServiceProcess realService;
    std::shared_ptr<AppUser> bo;   // the recipient of privateCineFromAdaToBo()
};

TEST_F(ServiceRoadTest, SignUpUploadFeedLikeRepostCommentFollowActivityAndMessage)
{
    const auto ada = signUpOnService("ada@example.com", "Ada");
    const auto bo = signUpOnService("bo@example.com", "Bo");
    ASSERT_TRUE(ada->isAuthorizedWithKelmora() && bo->isAuthorizedWithKelmora());
    callService([&](AppDataServerBridge& b) { return b.userFollowUser(bo, ada); });

    // Ada, signed in, follows Bo and makes a cine that the model syncs from state 0 to 3.
    becomeCurrent(ada);
    appData->followUser(bo);
    ASSERT_TRUE(awaitEvents([&] { return delegate->events.contains("didFollow " + bo->objectId()); }, QStringLiteral("the follow")));

    auto cine = finishedCine("Tide #sea");
    ASSERT_TRUE(cine);
    appData->addRezuraviziz(cine);
    appData->syncRezuraviziz(cine);
    ASSERT_TRUE(awaitPublished({cine}));
    ASSERT_FALSE(cine->objectId().isEmpty());
    EXPECT_TRUE(delegate->events.contains("didSync " + cine->objectId()));

    // Bo, on another device, sees it in his home feed, likes it, reposts it and comments with a mention.
    becomeCurrent(bo);
    const QJsonObject feed = callService([&](AppDataServerBridge& b) {
        return b.getRezuravizizsForFeedId("homeNoFollow", {}, {}, {}, 40, appData->user(), {}, nullptr);
    });
    const auto cines = Rezuraviziz::cinemagraphsFromJSONList(feed.value("kelmoraList"));
    ASSERT_EQ(cines.size(), 1u);
    const auto seen = cines.front();
    EXPECT_EQ(seen->objectId(), cine->objectId());
    EXPECT_EQ(seen->creator()->objectId(), ada->objectId());
    EXPECT_EQ(seen->name(), "Tide #sea");
    EXPECT_TRUE(seen->finalMovieURL().toString().startsWith(realService.baseUrl() + "/uploads/"))
        << qPrintable(seen->finalMovieURL().toString());

    appData->likeRezuraviziz(seen);
    ASSERT_TRUE(awaitEvents([&] { return delegate->events.contains("didLike " + seen->objectId()); }, QStringLiteral("the like")));
    EXPECT_EQ(seen->likes(), 1);
    EXPECT_TRUE(seen->isLiked());
    appData->repostRezuraviziz(seen);
    ASSERT_TRUE(awaitEvents([&] { return delegate->events.contains("didRepost " + seen->objectId()); }, QStringLiteral("the repost")));
    EXPECT_EQ(seen->reposts(), 1);

    auto comment = Comment::commentWithCommenter(appData->user());
    comment->setText("lovely Ada");
    comment->setTextXML(CommentXMLParser::convertString("lovely @Ada", {ada}));
    const QJsonObject commented =
        callService([&](AppDataServerBridge& b) { return b.addCommentForRezuraviziz(seen, comment, appData->user()); });
    seen->fromJSON(commented.value("kelmora").toObject());
    ASSERT_EQ(seen->comments().size(), 1u);
    EXPECT_EQ(seen->comments().front()->text(), "lovely Ada");

    // And writes to her directly.
    auto message = Comment::commentWithCommenter(appData->user());
    message->setText("hello Ada");
    const QJsonObject sent = callService([&](AppDataServerBridge& b) { return b.addWallPostForOwner(ada, message, appData->user()); });
    EXPECT_FALSE(sent.value("wallpost").toObject().value("id").toString().isEmpty());

    // Ada reads her activity: the comment with its mention, the repost, the like and the follow, newest first;
    // with no activity seen before, all four count towards the badge.
    becomeCurrent(ada);
    const QJsonObject activity =
        callService([&](AppDataServerBridge& b) { return b.activitiesForUser(appData->user(), {}, QStringLiteral("100")); });
    const QJsonArray acts = activity.value("acts").toArray();
    QList<int> kinds;
    for (const QJsonValue& act : acts)
        kinds.append(act.toObject().value("kinda").toInt());
    EXPECT_EQ(kinds, (QList<int>{1, 5, 3, 2}));
    const int badge = int(acts.size());
    EXPECT_EQ(badge, 4);
    // The comment's entry, read as its row reads it: the writer named as a link, then the comment with its mention.
    Comment told;
    told.setTextXML(acts.at(0).toObject().value("xml").toString());
    CommentXMLParser reader;
    reader.setMode(1);
    reader.loadAndParse(told);
    EXPECT_EQ(reader.finalString(), "Bo commented on your cine: lovely Ada");
    ASSERT_EQ(told.userMentions().size(), 2u);
    EXPECT_EQ(told.userMentions().at(0).userId, bo->objectId());
    EXPECT_EQ(told.userMentions().at(0).range, (TextRange{0, 2}));
    EXPECT_EQ(told.userMentions().at(1).userId, ada->objectId());
    EXPECT_EQ(activity.value("activity_min").toString(), acts.last().toObject().value("id").toString());
    for (const QJsonValue& act : acts)
        EXPECT_EQ(act.toObject().value("actor").toObject().value("id").toString(), bo->objectId());

    const QJsonObject messages = callService([&](AppDataServerBridge& b) {
        return b.privateMessageActivitiesForUser(appData->user(), {}, QStringLiteral("100"));
    });
    const QJsonArray inbox = messages.value("direct_messages").toArray();
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.at(0).toObject().value("commentString").toString(), "hello Ada");
    EXPECT_EQ(inbox.at(0).toObject().value("user_id").toString(), bo->objectId());

    // Ada's follow of Bo reached the service too.
    const QJsonObject friends = callService([&](AppDataServerBridge& b) { return b.friendsForUser(ada, 1000); });
    ASSERT_EQ(friends.value("friends").toArray().size(), 1);
    EXPECT_EQ(friends.value("friends").toArray().at(0).toObject().value("id").toString(), bo->objectId());
}

// A place longer than the service keeps, on the update that publishes a cine: the service refuses it (413) and
// keeps the cine unpublished, shown to its creator alone. The app takes the service's copy of the place (none) and
// sends the update again without it, and only that publishes the cine: another person's feed lists it and a
// signed-out caller is shown it, with its caption and without the place. The user heard that the place was not
// taken and that the cine went again without it, and nothing more.
TEST_F(ServiceRoadTest, ACineWhosePlaceTheServiceRefusesIsPublishedWithoutItAndSeenByOthers)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    const auto ada = signUpOnService("ada@example.com", "Ada");
    const auto bo = signUpOnService("bo@example.com", "Bo");
    becomeCurrent(ada);
    auto cine = finishedCine("Tide at the pier");
    ASSERT_TRUE(cine);
    cine->setPlace(placeLongerThanTheServiceKeeps());
    appData->addRezuraviziz(cine);
    appData->syncRezuraviziz(cine);
    ASSERT_TRUE(awaitPublished({cine}));
    EXPECT_FALSE(cine->place());
    EXPECT_EQ(cine->name(), "Tide at the pier");
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts[0].title, "Place Not Saved");
    EXPECT_EQ(prompts->prompts[0].message, "Kelmora did not take your cine's place: the place is longer than 3000 "
                                           "characters. Your cine is sent again without it.");

    // Bo, who follows nobody, gets every public cine in his home feed: this one among them.
    becomeCurrent(bo);
    const QJsonObject feed = callService([&](AppDataServerBridge& b) {
        return b.getRezuravizizsForFeedId("homeNoFollow", {}, {}, {}, 40, appData->user(), {}, nullptr);
    });
    const auto listed = Rezuraviziz::cinemagraphsFromJSONList(feed.value("kelmoraList"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->objectId(), cine->objectId());

    // Signed out, the cine is shown as published.
    becomeCurrent(AppUser::user());
    const QJsonObject shown = callService([&](AppDataServerBridge& b) { return b.showRezuraviziz(cine); });
    const QJsonObject held = shown.value("kelmora").toObject();
    EXPECT_EQ(held.value("id").toString(), cine->objectId());
    EXPECT_EQ(held.value("name").toString(), "Tide at the pier");
    EXPECT_FALSE(held.contains("location"));
    EXPECT_FALSE(held.value("private_cine").toBool());
}

// The real service with its movie checks held: each check notes that it began and waits for the test to let them go.
class ServiceRoadHeldChecksTest : public ServiceRoadTest {
protected:
    bool startService() override
    {
        const QString program = QFileInfo(ServiceProcess::program()).dir().filePath(QStringLiteral("kelmora-movie"));
        if (!QFileInfo(program).isExecutable() || !bin.isValid())
            return false;
        QFile script(QDir(bin.path()).filePath(QStringLiteral("kelmora-movie")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = check ]; then\n  : > '%1/started-'$$\n"
                                    "  while [ ! -e '%1/go' ]; do sleep 0.01; done\nfi\nexec '%2' \"$@\"\n")
                         .arg(bin.path(), program)
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        realService.setExtraArguments({QStringLiteral("--movie-program"), script.fileName()});
        return realService.start();
    }

    void TearDown() override
    {
        letChecksGo();   // before the service is stopped, whatever failed
        ServiceRoadTest::TearDown();
    }

    int checksStarted() const { return int(QDir(bin.path()).entryList({QStringLiteral("started-*")}, QDir::Files).size()); }
    void letChecksGo() { QFile(QDir(bin.path()).filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly); }

    QTemporaryDir bin;
};

// Three cines published in a row while the service's checks are held (a machine too busy to give them any time): the
// uploads go together and are all taken at once, and each first update is answered 503 with a wait until its check
// is expected to end. The user hears nothing, and nothing is sent again before the wait has passed on the app's
// clock, however long the checks take; once they have passed, each update goes again after its wait and all three are
// published.
TEST_F(ServiceRoadHeldChecksTest, ThreeCinesPublishedInARowAreAllPublishedOnceTheServiceHasCheckedThem)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    const auto ada = signUpOnService("ada@example.com", "Ada");
    const auto bo = signUpOnService("bo@example.com", "Bo");
    becomeCurrent(ada);
    std::vector<std::shared_ptr<Rezuraviziz>> cines;
    for (const QString name : {"Tide", "Pier", "Gulls"}) {
        auto cine = finishedCine(name);
        ASSERT_TRUE(cine);
        appData->addRezuraviziz(cine);
        appData->syncRezuraviziz(cine);
        cines.push_back(cine);
    }
    const auto failures = [&] { return delegate->events.filter("failedToSync").size(); };
    ASSERT_TRUE(awaitEvents([&] { return failures() == 3 && appData->appDataBridge()->allRequests().empty(); },
                            QStringLiteral("the three uploads taken and their updates answered 503")))
        << qPrintable(delegate->events.join(", ")) << qPrintable(realService.log());
    for (const auto& cine : cines)
        EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Uploaded);
    ASSERT_TRUE(awaitFolder(bin.path(), [&] { return checksStarted() >= 1; }, QStringLiteral("the first check to begin")));
    EXPECT_EQ(checksStarted(), 1) << "a person's checks are made one at a time";

    // Checked, the cines wait for the app's clock; then all three are published.
    letChecksGo();
    for (const auto& cine : cines) {
        const QString gif = cine->gifHtmlPath().section(QLatin1Char('/'), -1);
        ASSERT_TRUE(realService.awaitUploads([&] { return realService.hasUpload(gif); }, QStringLiteral("the GIF ") + gif));
    }
    ASSERT_TRUE(settle());
    for (const auto& cine : cines)
        EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Uploaded) << "sent again before its wait was over";
    ASSERT_TRUE(awaitPublished(cines));
    EXPECT_EQ(failures(), 3);
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);

    // Bo, who follows nobody, gets every public cine in his home feed: all three.
    becomeCurrent(bo);
    const QJsonObject feed = callService([&](AppDataServerBridge& b) {
        return b.getRezuravizizsForFeedId("homeNoFollow", {}, {}, {}, 40, appData->user(), {}, nullptr);
    });
    QSet<QString> listed;
    for (const auto& cine : Rezuraviziz::cinemagraphsFromJSONList(feed.value("kelmoraList")))
        listed.insert(cine->name());
    EXPECT_EQ(listed, (QSet<QString>{"Tide", "Pier", "Gulls"}));
}

// A movie the service's check refuses (another app's picture, larger than a cine's) is taken at its upload and
// refused at the update that would publish the cine, as often as it is sent: the user hears once, with the service's
// reason, that Kelmora did not take the cine's movie; the cine stays on this computer, unsynced (the Logout sheet
// lists it as not on Kelmora), and neither its update nor its movie goes again, by any road that syncs, in this run or
// the next. A movie made anew goes, and the cine is published.
TEST_F(ServiceRoadTest, AMovieTheServicesCheckRefusesIsToldOnceAndNotSentAgainAcrossARestart)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    const LoopbackRelay relay(realService.port());
    ASSERT_TRUE(relay.isListening());
    serviceUrl.emplace("serviceUrl", relay.baseUrl());
    becomeCurrent(signUpOnService("ada@example.com", "Ada"));
    const auto cine = finishedCine("Tide", {.width = 1920, .height = 1080, .seconds = 0.5, .sound = false});
    ASSERT_TRUE(cine);
    appData->addRezuraviziz(cine);
    appData->syncRezuraviziz(cine);

    // The upload is taken; the update is answered 503 until the check has ended, then refused with the reason.
    ASSERT_TRUE(awaitEvents([&] {
        return cine->syncState() != RezuravizizSyncState::Local && !appData->isRezuravizizSyncing(cine)
            && appData->appDataBridge()->allRequests().empty();
    }, QStringLiteral("the upload taken and the first update answered")))
        << qPrintable(realService.log());
    ASSERT_EQ(relay.handedOn("/upload.json"), 1);
    const QString movie = cine->gifHtmlPath().section(QLatin1Char('/'), -1).replace(QStringLiteral(".gif"), QStringLiteral(".mov"));
    ASSERT_TRUE(movie.endsWith(QStringLiteral(".mov"))) << qPrintable(cine->gifHtmlPath());
    ASSERT_TRUE(realService.awaitUploads([&] { return !realService.hasUpload(movie); }, QStringLiteral("the check refusing ") + movie));
    ASSERT_TRUE(advanceUntil([&] { return !prompts->prompts.empty(); }, QStringLiteral("the refusal told")));
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts[0].title, "Cine Not Uploaded");
    EXPECT_EQ(prompts->prompts[0].message,
              "Kelmora did not take your cine's movie: the movie's picture of 1920 x 1080 is larger than a cine's (at most "
              "800 x 600, either way up). Your cine is kept on this computer and is not sent again.");
    EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(appData->unsyncedRezuravizizs(), std::vector<std::shared_ptr<Rezuraviziz>> {cine});
    const int updates = relay.handedOn("/update.json");
    EXPECT_GE(updates, 1);

    // Every road that syncs leaves it here: the retry of failed steps, a sync of all, the share screen's Done.
    appData->syncWithServer();
    appData->updateRezuraviziz(cine);
    ASSERT_TRUE(settleFor(95));
    EXPECT_EQ(relay.handedOn("/upload.json"), 1);
    EXPECT_EQ(relay.handedOn("/update.json"), updates);
    EXPECT_EQ(prompts->prompts.size(), 1u);

    // Nor does the next run, nor does it tell it again.
    relaunch();
    ASSERT_EQ(appData->cinemagraphs().size(), 1u);
    const auto restored = appData->cinemagraphs().front();
    ASSERT_TRUE(settleFor(65));
    EXPECT_EQ(relay.handedOn("/upload.json"), 1);
    EXPECT_EQ(relay.handedOn("/update.json"), updates);
    EXPECT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(restored->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(appData->unsyncedRezuravizizs(), std::vector<std::shared_ptr<Rezuraviziz>> {restored});

    // Made anew, the movie goes, and the cine is published.
    ASSERT_TRUE(QFile::remove(restored->finalMovieFilePath()));
    ASSERT_TRUE(QFile::copy(syntheticClip({.seconds = 1.0, .sound = false}), restored->finalMovieFilePath()));
    appData->uploadRezuraviziz(restored);
    ASSERT_TRUE(awaitPublished({restored}));
    EXPECT_EQ(relay.handedOn("/upload.json"), 2);
    EXPECT_EQ(prompts->prompts.size(), 1u);
}

// A private cine shows only to its creator and to the people it was sent to, as the caller's token proves: its
// recipient's app refreshes it from the service (as a push or a link to it opens it), where a signed-out caller is
// told there is no such cine.
TEST_F(ServiceRoadTest, APrivateCinesRecipientIsShownItAndASignedOutCallerIsNot)
{
    const auto cine = privateCineFromAdaToBo();
    ASSERT_TRUE(cine);
    appData->addRezuraviziz(cine);
    appData->syncRezuraviziz(cine);
    // Synced, then sent to Bo.
    ASSERT_TRUE(awaitPublished({cine}));

    for (const auto& viewer : {bo, AppUser::user()}) {
        const bool recipient = viewer == bo;
        SCOPED_TRACE(recipient ? "recipient" : "signed out");
        delegate->events.clear();
        const auto seen = refreshedAs(viewer, cine);
        ASSERT_TRUE(seen);
        EXPECT_EQ(delegate->events.last(), (recipient ? "didUpdate " : "failedToUpdate ") + cine->objectId());
        EXPECT_EQ(seen->name(), recipient ? "For Bo" : "(not shown)");
    }
}

// A private send the service answers 503 (its store held by another writer for longer than a write waits there) is
// held for the wait the service gave: the app quit and started again meanwhile sends it at the wait's end, not
// before, and its recipient is then shown the cine.
TEST_F(ServiceRoadTest, APrivateSendAnsweredBusyGoesAtTheEndOfItsWaitAcrossARestart)
{
    const LoopbackRelay relay(realService.port());
    ASSERT_TRUE(relay.isListening());
    serviceUrl.emplace("serviceUrl", relay.baseUrl());
    const auto cine = privateCineFromAdaToBo();
    ASSERT_TRUE(cine);
    // Once the cine is published, before its private send goes, another writer holds the store.
    sqlite3* store = nullptr;
    ASSERT_EQ(sqlite3_open_v2(qPrintable(realService.dataDir() + "/kelmora.db"), &store, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    bool held = false;
    delegate->onEvent = [&](const QString& event) {
        if (event == "didSync " + cine->objectId() && !held)
            held = sqlite3_exec(store, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    appData->addRezuraviziz(cine);
    appData->syncRezuraviziz(cine);
    ASSERT_TRUE(awaitPublished({cine}));
    delegate->onEvent = nullptr;
    ASSERT_TRUE(held) << sqlite3_errmsg(store);
    EXPECT_EQ(sqlite3_exec(store, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(store);
    ASSERT_EQ(relay.handedOn("/addManyWallposts.json"), 1);
    ASSERT_EQ(appData->cinemagraphsToSendPrivately().size(), 1u) << "the send was not answered busy";
    // The Retry-After of a write the store kept waiting: as long as the service lets a write wait for it.
    constexpr double wait = 10;

    // Quit a second into the wait and started again: the send goes at the wait's end, not before.
    ASSERT_TRUE(settleFor(1));
    relaunch();
    ASSERT_TRUE(settleFor(wait - 1.5));
    EXPECT_EQ(relay.handedOn("/addManyWallposts.json"), 1) << "sent before the wait was over";
    ASSERT_TRUE(settleFor(1));
    ASSERT_TRUE(awaitEvents([&] { return appData->cinemagraphsToSendPrivately().empty(); }, QStringLiteral("the private send taken")));
    EXPECT_EQ(relay.handedOn("/addManyWallposts.json"), 2);

    const auto seen = refreshedAs(bo, cine);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name(), "For Bo") << "the recipient is not shown the cine";
}

// On a slow link the friends list a follow asks for can take seconds to come. A follow or an unfollow the service
// answers in that time is not undone by the list, which the service made before it: once the list has come, the
// person is followed or not as the user left them, as the service holds, and the name search ("@") finds them or
// not accordingly; the follow that asked for the list stays too.
TEST_F(ServiceRoadTest, AFollowOrUnfollowAnsweredWhileTheFriendsLoadIsKeptOnceTheListComes)
{
    LoopbackRelay relay(realService.port());
    ASSERT_TRUE(relay.isListening());
    serviceUrl.emplace("serviceUrl", relay.baseUrl());
    struct Case {
        const char* name;
        bool followedBefore;   // Cy, before the list is asked for
        bool follow;           // what the user does to Cy while the list is on its way
    };
    const Case cases[] = {{"follow", false, true}, {"unfollow", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QString::fromLatin1(c.name);
        const auto ada = signUpOnService(prefix + "-ada@example.com", "Ada");
        const auto bo = signUpOnService(prefix + "-bo@example.com", "Bo Lane");
        const auto cy = signUpOnService(prefix + "-cy@example.com", "Cy Novak");
        FriendsCache::resetDefaultCacheForTesting();
        const auto cache = FriendsCache::defaultCache();
        becomeCurrent(ada);
        delegate->events.clear();
        if (c.followedBefore) {
            callService([&](AppDataServerBridge& b) { return b.userFollowUser(ada, cy); });
            appData->reloadFriends();
            ASSERT_TRUE(awaitEvents([&] { return delegate->events.contains("didUpdateFriends"); }, QStringLiteral("the friends list")));
            ASSERT_TRUE(appData->isFollowingUser(cy));
        }

        // The follow of Bo asks for the list; the service makes it at once, and the relay keeps it on the way.
        relay.holdNextAnswer("/allFriends.json");
        appData->followUser(bo);
        ASSERT_TRUE(awaitEvents([&] { return delegate->events.contains("didFollow " + bo->objectId()); }, QStringLiteral("the follow of Bo")));
        ASSERT_TRUE(runUntil([&] { return relay.hasWholeHeldAnswer(); })) << "the service did not answer the friends load";
        ASSERT_TRUE(cache->isLoading());

        // Meanwhile the user follows or unfollows Cy, and the service takes it.
        const QString told = (c.follow ? "didFollow " : "didUnfollow ") + cy->objectId();
        if (c.follow)
            appData->followUser(cy);
        else
            appData->unfollowUser(cy);
        ASSERT_TRUE(awaitEvents([&] { return delegate->events.contains(told); }, QStringLiteral("the answer to ") + told));
        ASSERT_TRUE(cache->isLoading()) << "the list came before the test let it go";

        // The list made before it comes; the app is left with what the user did, as the service holds it.
        relay.releaseHeldAnswer();
        ASSERT_TRUE(awaitEvents([&] { return !cache->isLoading(); }, QStringLiteral("the friends list after the follow")));
        ASSERT_TRUE(settle());
        EXPECT_EQ(appData->isFollowingUser(cy), c.follow);
        EXPECT_EQ(cache->searchFriends(QStringLiteral("cy")).size(), c.follow ? 1u : 0u) << "the name search of Cy";
        EXPECT_TRUE(appData->isFollowingUser(bo));
        EXPECT_EQ(cache->searchFriends(QStringLiteral("bo")).size(), 1u) << "the name search of Bo";
        QSet<QString> held;
        const QJsonObject friends = callService([&](AppDataServerBridge& b) { return b.friendsForUser(ada, 1000); });
        for (const QJsonValue& entry : friends.value("friends").toArray())
            held.insert(entry.toObject().value("id").toString());
        EXPECT_EQ(held.contains(cy->objectId()), c.follow) << "the service holds otherwise";
        EXPECT_TRUE(held.contains(bo->objectId()));
    }
}

}
