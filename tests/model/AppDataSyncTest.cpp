#include "tests/model/AppDataFixtures.h"

#include "platform/base/BackgroundTasks.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/CurrentAppData.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QByteArray newReply = R"({"kelmora":{"id":"s1"}})";
const QByteArray uploadReply = R"({"kelmora":{"id":"s1","path":"public/movies/s1.mov"}})";
const QByteArray updateReply = R"({"kelmora":{"id":"s1"}})";

class AppDataSyncTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        clip = syntheticClip({.seconds = 1.0, .sound = false});
        ASSERT_FALSE(clip.isEmpty());
        routeAll();
    }

    void routeAll()
    {
        service.route("new", {200, newReply});
        service.route("upload", {200, uploadReply});
        service.route("update", {200, updateReply});
        service.route("delete", {200, "{}"});
    }

    // An own cine as the editor leaves it: its source and final movie on disk, in the own list, waiting to be
    // shared on the service.
    std::shared_ptr<Rezuraviziz> editedCine(bool sync)
    {
        auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, sync, 0, 1, {});
        cine->updateFinalMovieWithTmpMoviePath(clip);
        cine->setName("Sea");
        cine->setCreatorTags({"loop"});
        appData->addRezuraviziz(cine);
        cine->setShareState(RezuravizizShareState::Kelmora);
        return cine;
    }

    // The cine's metadata sent: refused (413, with the answer given), the cine shown as the service holds it
    // (answer held), and the update that follows taken, after which the cine goes to its recipients.
    bool refusedOnceThenTaken(const std::shared_ptr<Rezuraviziz>& cine, const QByteArray& refusal, const QByteArray& held)
    {
        service.route("update", {413, refusal});
        service.route("show", FakeReply::hold(200, held));
        appData->updateRezuraviziz(cine);
        if (!runUntil([&] { return service.pending("show") == 1; }))
            return false;
        service.route("update", {200, updateReply});
        service.release("show");
        return waitForRequests("addManyWallposts", 1) && runUntil([&] {
            return cine->syncState() == RezuravizizSyncState::Synced && !appData->isRezuravizizSyncing(cine);
        });
    }

    // Ends this AppData as a kill would once its saves have landed, and starts the next run from its file.
    void relaunch()
    {
        ASSERT_TRUE(runUntil([&] { return appDataSavesLanded(*appData); }));
        appData->appDataBridge()->cancellAll();
        appData.reset();
        makeAppData(true);
    }

    // Removes the synced own cine "s9", flags another's cine "c1" and renames the user (as the profile editor saves),
    // and waits until each call was answered once and nothing is on its way.
    bool removeFlagAndRename()
    {
        const auto removed = editedCine(false);
        removed->setObjectId("s9");
        removed->setSyncState(RezuravizizSyncState::Synced);
        appData->removeRezuraviziz(removed);
        appData->flagRezuraviziz(serverCine("c1"));
        auto edited = appData->user()->copy();
        edited->setName("Changed");
        appData->updateUser(edited);
        return runUntil([&] {
            return service.requests("flag").size() == 1 && service.requests("delete").size() == 1
                && service.requests("updateAccount").size() == 1 && !appData->isSendingFlag("c1")
                && !appData->isDeletingRezuraviziz("s9") && !appData->isSyncingUser();
        });
    }

    // An own cine "s2" chosen to go to Ada (42), published; its private send answered as given, and then queued
    // to go again. The service answers every step as for "s1" again afterwards.
    bool publishedWithItsPrivateSendAnswered(const FakeReply& busy)
    {
        service.route("new", {200, R"({"kelmora":{"id":"s2"}})"});
        service.route("upload", {200, R"({"kelmora":{"id":"s2","path":"public/movies/s2.mov"}})"});
        service.route("update", {200, R"({"kelmora":{"id":"s2"}})"});
        service.route("addManyWallposts", busy);
        const auto sent = editedCine(false);
        sent->setSelectedUsers({makeUser("42", "Ada")});
        appData->syncRezuraviziz(sent);
        const bool queued = runUntil([&] {
            return sent->syncState() == RezuravizizSyncState::Synced && appData->cinemagraphsToSendPrivately().size() == 1
                && appData->appDataBridge()->allRequests().empty();
        });
        routeAll();
        return queued;
    }

    // The five calls a busy service can hold, each answered once as given: the private send of a published cine
    // ("s2"), the update of a cine ("s1"), a delete, a report and a profile change (removeFlagAndRename), with nothing
    // on its way afterwards. The cine whose update it was; nullptr when not every call was answered.
    static constexpr const char* heldCalls[] = {"addManyWallposts", "update", "delete", "flag", "updateAccount"};
    std::shared_ptr<Rezuraviziz> everyCallAnswered(const FakeReply& answer)
    {
        if (!publishedWithItsPrivateSendAnswered(answer))
            return nullptr;
        for (const char* call : heldCalls)
            service.route(call, answer);
        const auto held = editedCine(true);
        const bool answered = removeFlagAndRename() && runUntil([&] {
            return service.requests("update").size() == 2 && !appData->isRezuravizizSyncing(held);
        });
        return answered ? held : nullptr;
    }

    std::shared_ptr<Rezuraviziz> ownCine() const
    {
        return appData->cinemagraphs().empty() ? nullptr : appData->cinemagraphs().front();
    }

    QString clip;
};

TEST_F(AppDataSyncTest, AnOwnCineGoesThroughNewUploadAndUpdateAndIsSharedAfterwards)
{
    const auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, true, 0, 1, {});
    EXPECT_EQ(appData->currentFileId(), 1);
    EXPECT_TRUE(appData->isRezuravizizSyncing(cine));
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Created; }));
    EXPECT_EQ(cine->objectId(), "s1");
    EXPECT_FALSE(appData->isRezuravizizSyncing(cine)) << "no final movie yet: the upload waits";

    // The editor is done: the final movie, the upload, then Done on the share screen.
    cine->updateFinalMovieWithTmpMoviePath(clip);
    appData->uploadRezuraviziz(cine);
    // The movie is up; the metadata, which publishes the cine, waits for Done however long the share screen
    // stays open, through every sync.
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Uploaded; }));
    appData->syncRezuravizizsIfNecessary();
    appData->syncRezuraviziz(cine);
    ASSERT_TRUE(settleFor(120));
    EXPECT_EQ(service.requests("update").size(), 0);
    EXPECT_FALSE(appData->isRezuravizizSyncing(cine));
    appData->addRezuraviziz(cine);
    cine->setShareState(RezuravizizShareState::Kelmora);
    cine->setCreatorTags({"loop"});
    appData->updateRezuraviziz(cine);
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));

    EXPECT_EQ(cine->gifHtmlPath(), MivoGetServiceBaseUrl() + "/movies/s1.gif");
    EXPECT_EQ(appData->lastSyncedCine(), cine);
    EXPECT_TRUE(appData->isOwnCine(*cine));
    EXPECT_FALSE(appData->isOwnCine(*cine->copy()));
    EXPECT_EQ(delegate->events, QStringList({"didSync s1"}));
    ASSERT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(pipeline->shares[0].cine, cine);
    EXPECT_EQ(pipeline->shares[0].tags, QStringList {"loop"});
    EXPECT_EQ(pipeline->shares[0].message, "");
    EXPECT_EQ(service.requests("new").size(), 1);
    EXPECT_EQ(service.requests("upload").size(), 1);
    // The metadata went out once, with the share screen's choices on Done.
    EXPECT_EQ(service.requests("update").size(), 1);
    for (const QString call : {"new", "upload", "update"})
        EXPECT_EQ(service.requests(call).value(0).fields.value("kmr_token"), "tok") << call.toStdString();
    EXPECT_EQ(service.requests("upload").value(0).fields.value("id"), "s1");
}

TEST_F(AppDataSyncTest, ASyncInterruptedAtAnyStepResumesThereAndTheServerEndsWithOneCineAndOneMovie)
{
    enum class Fault { TimeOut, ServerError, TruncatedBody, DroppedConnection };
    const std::pair<Fault, const char*> faults[] = {
        {Fault::TimeOut, "time-out"}, {Fault::ServerError, "500"},
        {Fault::TruncatedBody, "truncated body"}, {Fault::DroppedConnection, "dropped connection"}};
    const std::pair<const char*, QByteArray> steps[] = {{"new", newReply}, {"upload", uploadReply}, {"update", updateReply}};

    for (const auto& [step, reply] : steps) {
        for (const auto& [fault, faultName] : faults) {
            SCOPED_TRACE(std::string(step) + " " + faultName);
            // A service of its own for each case, so that nothing late from an earlier case is counted.
            FakeService service;
            ScopedSetting url("serviceUrl", service.baseUrl());
            const auto routeAll = [&] {
                service.route("new", {200, newReply});
                service.route("upload", {200, uploadReply});
                service.route("update", {200, updateReply});
            };
            routeAll();
            pipeline->shares.clear();
            delegate->events.clear();
            switch (fault) {
            case Fault::TimeOut: service.route(step, FakeReply::hold(200, reply)); break;
            case Fault::ServerError: service.route(step, {500, R"({"error":"busy"})"}); break;
            case Fault::TruncatedBody: service.route(step, FakeReply::truncate(200, reply)); break;
            case Fault::DroppedConnection: service.route(step, FakeReply::drop()); break;
            }

            const auto cine = editedCine(false);
            appData->save();
            appData->syncWithServer();
            const auto failed = [&] { return delegate->events.contains("failedToSync " + cine->objectId()); };
            if (fault == Fault::TimeOut) {
                ASSERT_TRUE(runUntil([&, step = step] { return service.pending(step) == 1; }));
                advance(21);
            }
            ASSERT_TRUE(runUntil(failed)) << delegate->events.join(", ").toStdString();
            EXPECT_TRUE(appData->failedToSyncRezuravizizs());
            service.release();

            // The process dies and starts again; the next activation resumes where the server left it.
            relaunch();
            routeAll();
            appData->syncWithServer();
            ASSERT_TRUE(runUntil([&] { return ownCine() && ownCine()->syncState() == RezuravizizSyncState::Synced; }));

            const auto synced = ownCine();
            QSet<QString> localIds, uploadedIds;
            for (const RecordedRequest& request : service.requests("new"))
                localIds.insert(request.fields.value("local_id"));
            for (const RecordedRequest& request : service.requests("upload"))
                uploadedIds.insert(request.fields.value("id"));
            EXPECT_EQ(localIds.size(), 1) << "one cine on the server";
            EXPECT_EQ(uploadedIds, QSet<QString> {"s1"}) << "one movie, of that cine";
            // The steps the server confirmed before the fault are never sent again, nor those after it twice.
            // (The HTTP client itself may resend a request whose connection closed before any answer.)
            for (const char* other : {"new", "upload", "update"}) {
                if (QString(other) == step)
                    EXPECT_GE(service.requests(other).size(), 2) << other;
                else
                    EXPECT_EQ(service.requests(other).size(), 1) << other;
            }
            EXPECT_EQ(synced->gifHtmlPath(), MivoGetServiceBaseUrl() + "/movies/s1.gif");
            ASSERT_EQ(pipeline->shares.size(), 1u);
            EXPECT_EQ(pipeline->shares[0].cine, synced);

            // Start the next case with an empty own list.
            synced->setShareState(RezuravizizShareState::Done);
            appData->cleanupRezuravizizs();
            ASSERT_TRUE(appData->cinemagraphs().empty());
        }
    }
}

// A cine finished while the service was out is sent again once it is back, while the app stays open: a failed step
// brings one retry of every unsynced own cine 30 s later, and a retry that fails brings the next.
TEST_F(AppDataSyncTest, AStepThatFailsIsSentAgainLaterWithoutAnActivation)
{
    for (const char* step : {"new", "upload", "update"})
        service.route(step, {500, R"({"error":"down"})"});
    const auto cine = editedCine(true);
    ASSERT_TRUE(runUntil([&] { return delegate->events.contains("failedToSync " + cine->objectId()); }));
    EXPECT_TRUE(appData->failedToSyncRezuravizizs());
    EXPECT_EQ(service.requests("new").size(), 1);

    // Still out at the first retry: one more request, and one more retry after it.
    advance(29);
    settle();
    EXPECT_EQ(service.requests("new").size(), 1);
    advance(2);
    ASSERT_TRUE(runUntil([&] { return service.requests("new").size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return appData->failedToSyncRezuravizizs() && !appData->isRezuravizizSyncing(cine); }));

    routeAll();
    advance(31);
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_EQ(service.requests("new").size(), 3);
    EXPECT_EQ(service.requests("upload").size(), 1);
    EXPECT_FALSE(appData->failedToSyncRezuravizizs());
    // Synced: nothing more goes out however long the app stays open.
    ASSERT_TRUE(settleFor(120));
    EXPECT_EQ(service.requests("new").size(), 3);
    EXPECT_EQ(service.requests("upload").size(), 1);
}

// A service that answers a step "not now" (429 or 503) took nothing: the user hears nothing, the step goes again once
// the wait the answer asked for has passed and not before (a sync of every cine, or the later retry of failed steps,
// meanwhile sends nothing), and the cine is published. Without a wait the step goes with the later retry, as for a
// service that could not be reached. A step the service refuses is told, once.
TEST_F(AppDataSyncTest, AStepTheServiceIsBusyForGoesAgainOnceItsWaitHasPassedAndNothingIsTold)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    struct Case {
        const char* step;
        int status;
        const char* retryAfter;   // nullptr: no Retry-After
        double sentAgainAfter;
        const char* told;         // nullptr: nothing is told
    };
    const Case cases[] = {
        {"new", 429, "45", 45, nullptr},
        {"upload", 429, "45", 45, nullptr},
        {"update", 429, "45", 45, nullptr},
        {"upload", 503, "45", 45, nullptr},
        {"update", 503, "3", 3, nullptr},
        {"upload", 503, nullptr, 30, nullptr},
        {"upload", 400, nullptr, 30, "Kelmora did not take your cine (status 400). It is kept here and sent again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.status) + " " + (c.retryAfter ? c.retryAfter : "-"));
        // The retries an earlier case left scheduled are over.
        ASSERT_TRUE(settleFor(31));
        service.clearRequests();
        routeAll();
        prompts->prompts.clear();
        delegate->events.clear();
        pipeline->shares.clear();
        FakeReply notNow {c.status, R"({"error":"two uploads of this person are being checked"})"};
        if (c.retryAfter)
            notNow.headers = {{"Retry-After", c.retryAfter}};
        service.route(c.step, notNow);
        const auto cine = editedCine(true);
        const auto failures = [&] { return delegate->events.filter("failedToSync").size(); };
        ASSERT_TRUE(runUntil([&] { return failures() == 1 && !appData->isRezuravizizSyncing(cine); }))
            << qPrintable(delegate->events.join(", "));
        EXPECT_TRUE(appData->failedToSyncRezuravizizs());
        service.route(c.step, {200, QString(c.step) == "new" ? newReply : QString(c.step) == "upload" ? uploadReply : updateReply});

        // A sync of every cine within the wait sends nothing; without a wait it sends the step, as after any failure.
        if (c.retryAfter)
            appData->syncWithServer();
        ASSERT_TRUE(settleFor(c.sentAgainAfter - 1));
        EXPECT_EQ(service.requests(c.step).size(), 1) << "sent again before the wait was over";
        advance(1);
        ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }))
            << qPrintable(delegate->events.join(", "));
        EXPECT_EQ(service.requests(c.step).size(), 2);
        EXPECT_EQ(pipeline->shares.size(), 1u);
        if (c.told) {
            ASSERT_EQ(prompts->prompts.size(), 1u);
            EXPECT_EQ(prompts->prompts[0].title, "Cine Not Uploaded Yet");
            EXPECT_EQ(prompts->prompts[0].message, c.told);
        } else {
            EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
        }
        cine->setShareState(RezuravizizShareState::Done);
        appData->cleanupRezuravizizs();
    }
}

// A cine whose step waits for a busy service is held on every road that starts a step (an edit, a sync of the cine or
// of all of them) and goes with its newest texts; one removed meanwhile is never sent.
TEST_F(AppDataSyncTest, AStepWaitingForABusyServiceIsHeldByEveryRoadAndDroppedWithItsCine)
{
    FakeReply busy {429, R"({"error":"busy"})"};
    busy.headers = {{"Retry-After", "10"}};
    service.route("update", busy);
    const auto cine = editedCine(true);
    ASSERT_TRUE(runUntil([&] { return delegate->events.contains("failedToSync s1") && !appData->isRezuravizizSyncing(cine); }));
    service.route("update", {200, updateReply});
    cine->setName("Sea at dusk");
    appData->updateRezuraviziz(cine);
    appData->syncRezuraviziz(cine);
    appData->syncRezuravizizsIfNecessary();
    ASSERT_TRUE(settleFor(9));
    EXPECT_EQ(service.requests("update").size(), 1);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
    ASSERT_EQ(service.requests("update").size(), 2);
    EXPECT_EQ(service.requests("update").last().fields.value("name"), "Sea at dusk") << "the newest texts went";

    // Removed while it waits: nothing of it goes but its delete.
    service.route("new", {200, R"({"kelmora":{"id":"s2"}})"});
    service.route("upload", busy);
    const auto removed = editedCine(true);
    ASSERT_TRUE(runUntil([&] { return service.requests("upload").size() == 2 && !appData->isRezuravizizSyncing(removed); }));
    appData->removeRezuraviziz(removed);
    ASSERT_TRUE(settleFor(20));
    EXPECT_EQ(service.requests("upload").size(), 2);
    EXPECT_EQ(service.requests("update").size(), 2);
}

// A report, a delete or a profile change the service answered "not now" is not told, no sync sends it again before
// the wait its answer asked for, and each goes by itself once that wait has passed, with nothing else to start it; a
// report the service refuses is still told.
TEST_F(AppDataSyncTest, ReportsDeletesAndProfileChangesWaitOutABusyServiceWithoutAWordThenGoByThemselves)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    const std::pair<const char*, int> waits[] = {{"flag", 3}, {"delete", 5}, {"updateAccount", 7}};
    for (const auto& [call, seconds] : waits) {
        FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
        busy.headers = {{"Retry-After", QByteArray::number(seconds)}};
        service.route(call, busy);
    }
    ASSERT_TRUE(removeFlagAndRename());

    // The next syncs (an edit saved, a cine removed) within the wait send none of them.
    for (const char* call : {"flag", "delete", "updateAccount"})
        service.route(call, {200, "{}"});
    appData->syncWithServer();
    appData->forceSyncUser();
    // Each goes by itself once its own wait has passed, not before, and with nothing else to start it.
    for (int second = 1; second <= 7; ++second) {
        ASSERT_TRUE(settleFor(1));
        for (const auto& [call, seconds] : waits)
            EXPECT_EQ(service.requests(call).size(), second < seconds ? 1 : 2) << call << " at " << second << " s";
    }
    ASSERT_TRUE(runUntil([&] {
        return appData->user()->syncState() == 2 && !appData->isSyncingUser() && appData->cinemagraphsToDelete().empty()
            && appData->cinemagraphsToFlag().empty();
    }));
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);

    // A report the service refuses is told.
    service.route("flag", {403, R"({"error":"no"})"});
    appData->flagRezuraviziz(serverCine("c2"));
    ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() == 1; }));
    EXPECT_EQ(prompts->prompts[0].title, "Cine Not Flagged Yet");
}

// A delete or a report that got no answer (the service could not be reached, or was busy without saying for how
// long) goes again by itself half a minute later, and again after each further failure, one try at a time: it
// reaches the service within half a minute of the service answering again, with nothing else to start it.
TEST_F(AppDataSyncTest, ADeleteOrAReportThatGotNoAnswerGoesByItselfOnceTheServiceAnswersAgain)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    struct Case {
        const char* call;
        FakeReply failure;
    };
    const Case cases[] = {
        {"delete", FakeReply::drop()},
        {"flag", FakeReply::drop()},
        {"delete", {503, R"({"error":"the service is busy"})"}},
        {"flag", {429, R"({"error":"too many requests from this address at once"})"}},
    };
    int removed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.failure.status));
        ASSERT_TRUE(settleFor(31)) << "the retries an earlier case left are over";
        service.clearRequests();
        service.route(c.call, c.failure);
        const QString id = QStringLiteral("s%1").arg(++removed);
        const bool deleting = QString(c.call) == "delete";
        const auto queued = [&] { return deleting ? appData->cinemagraphsToDelete().size() : appData->cinemagraphsToFlag().size(); };
        const auto sending = [&] { return deleting ? appData->isDeletingRezuraviziz(id) : appData->isSendingFlag(id); };
        if (deleting) {
            const auto cine = editedCine(false);
            cine->setObjectId(id);
            cine->setSyncState(RezuravizizSyncState::Synced);
            appData->removeRezuraviziz(cine);
        } else {
            appData->flagRezuraviziz(serverCine(id));
        }
        ASSERT_TRUE(runUntil([&] { return !service.requests(c.call).isEmpty() && !sending(); }));
        // (The transport may try a dropped connection twice: tries are counted as the service sees them.)
        const auto firstTry = service.requests(c.call).size();

        // Still failing at the first retry: one more try, and one more retry after it.
        ASSERT_TRUE(settleFor(29));
        EXPECT_EQ(service.requests(c.call).size(), firstTry) << "sent again sooner";
        advance(1);
        ASSERT_TRUE(runUntil([&] { return service.requests(c.call).size() > firstTry && !sending(); }));
        const auto secondTry = service.requests(c.call).size();

        // The service answers again 15 s later: the call reaches it at the next retry.
        ASSERT_TRUE(settleFor(15));
        service.route(c.call, {200, "{}"});
        ASSERT_TRUE(settleFor(14));
        EXPECT_EQ(service.requests(c.call).size(), secondTry);
        EXPECT_EQ(queued(), 1u);
        advance(1);
        ASSERT_TRUE(runUntil([&] { return queued() == 0; }));
        EXPECT_EQ(service.requests(c.call).last().fields.value("kelmora_id"), id);
        EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
    }
}

// Every wait a busy service asked for holds across a restart: the next run sends none of the calls it held (a cine's
// step, a private send, a delete, a report and the profile) before its time, however the app starts, and each goes by
// itself at its own time, with nothing else to start it (the profile goes last: its success syncs everything).
TEST_F(AppDataSyncTest, AWaitTheServiceAskedForHoldsAcrossARestart)
{
    const std::pair<const char*, int> waits[] = {
        {"update", 20}, {"delete", 30}, {"flag", 40}, {"addManyWallposts", 50}, {"updateAccount", 60}};
    const auto busyFor = [](int seconds) {
        FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
        busy.headers = {{"Retry-After", QByteArray::number(seconds)}};
        return busy;
    };
    // A published cine whose private send is answered busy, then a cine whose update is, then the rest.
    ASSERT_TRUE(publishedWithItsPrivateSendAnswered(busyFor(50)));
    for (const auto& [call, seconds] : waits)
        service.route(call, busyFor(seconds));
    const auto held = editedCine(true);
    ASSERT_TRUE(removeFlagAndRename());
    ASSERT_TRUE(runUntil([&] { return service.requests("update").size() == 2 && !appData->isRezuravizizSyncing(held); }));

    // The app is quit 8 s into the waits and started again; its start syncs everything.
    ASSERT_TRUE(settleFor(8));
    relaunch();
    routeAll();
    for (const char* call : {"updateAccount", "flag", "addManyWallposts"})
        service.route(call, {200, "{}"});
    appData->syncWithServer();
    const auto sentBefore = [&](const char* call) { return QString(call) == "update" ? 2 : 1; };
    for (double second = 8.5; second < 61; ++second) {
        ASSERT_TRUE(settleFor(second == 8.5 ? 0.5 : 1));
        for (const auto& [call, seconds] : waits)
            EXPECT_EQ(service.requests(call).size(), sentBefore(call) + (second < seconds ? 0 : 1)) << call << " at " << second << " s";
    }
    ASSERT_TRUE(runUntil([&] {
        return appData->user()->syncState() == 2 && appData->cinemagraphsToDelete().empty()
            && appData->cinemagraphsToFlag().empty() && appData->cinemagraphsToSendPrivately().empty();
    }));
    ASSERT_EQ(appData->cinemagraphs().size(), 2u);
    EXPECT_EQ(appData->cinemagraphs().back()->syncState(), RezuravizizSyncState::Synced);
    EXPECT_EQ(service.requests("update").last().fields.value("id"), "s1");
    EXPECT_EQ(service.requests("delete").last().fields.value("kelmora_id"), "s9");
    EXPECT_EQ(service.requests("flag").last().fields.value("kelmora_id"), "c1");
    EXPECT_EQ(service.requests("addManyWallposts").last().fields.value("cine_id"), "s2");
    EXPECT_EQ(service.requests("addManyWallposts").last().fields.value("wall_ids"), R"(["42"])");
    EXPECT_EQ(service.requests("updateAccount").last().fields.value("name"), "Changed");
}

// However long a wait the service names (9700 s, behind a crowd that left a minute later), the app holds no call
// longer than ten minutes: then each goes again by itself, and is taken.
TEST_F(AppDataSyncTest, NoWaitTheServiceNamesHoldsACallLongerThanTenMinutes)
{
    constexpr double tenMinutes = 600;
    FakeReply busy {429, R"({"error":"two uploads of this person are being checked"})"};
    busy.headers = {{"Retry-After", "9700"}};
    const auto& calls = heldCalls;
    const auto held = everyCallAnswered(busy);
    ASSERT_TRUE(held);
    const auto sentBefore = [&](const char* call) { return QString(call) == "update" ? 2 : 1; };

    routeAll();
    for (const char* call : {"updateAccount", "flag", "addManyWallposts"})
        service.route(call, {200, "{}"});
    ASSERT_TRUE(settleFor(tenMinutes - 0.5));
    for (const char* call : calls)
        EXPECT_EQ(service.requests(call).size(), sentBefore(call)) << call << " went before ten minutes";
    ASSERT_TRUE(settleFor(1));
    for (const char* call : calls)
        EXPECT_EQ(service.requests(call).size(), sentBefore(call) + 1) << call << " was held longer than ten minutes";
    ASSERT_TRUE(runUntil([&] {
        return held->syncState() == RezuravizizSyncState::Synced && appData->user()->syncState() == 2
            && appData->cinemagraphsToDelete().empty() && appData->cinemagraphsToFlag().empty()
            && appData->cinemagraphsToSendPrivately().empty();
    }));
}

// A front that answers "not now" with no time to wait (Retry-After 0, or a date that has passed) at every try gets
// each call again a second later at the soonest, never in a loop: a cine's step, a private send, a delete, a report
// and the profile, in one run and in the next (which takes up the waits the first one kept).
TEST_F(AppDataSyncTest, ABusyAnswerWithNoTimeToWaitSendsNoCallAgainWithinASecond)
{
    const auto& calls = heldCalls;
    // The fake clock starts at 12:00 UTC that day.
    const char* noWaits[] = {"0", "Thu, 01 Jan 2026 11:59:00 GMT"};
    for (const char* noWait : noWaits) {
        SCOPED_TRACE(noWait);
        FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
        busy.headers = {{"Retry-After", noWait}};
        ASSERT_TRUE(everyCallAnswered(busy));

        // The fake clock's time of each try of each call, as the app runs in steps of an eighth of a second, every
        // answer handled before the next step.
        QHash<QString, QList<double>> tries;
        QHash<QString, qsizetype> recorded;   // of the requests the service has of each call
        const auto record = [&] {
            for (const char* call : calls) {
                for (const qsizetype received = service.requests(call).size(); recorded[call] < received; ++recorded[call])
                    tries[call].append(clock().now());
            }
        };
        const auto run = [&](double seconds) {
            for (double passed = 0; passed < seconds; passed += 0.125) {
                advance(0.125);
                if (!runUntil([&] { return appData->appDataBridge()->allRequests().empty(); }))
                    return false;
                record();
            }
            return true;
        };
        const auto expectNoTwoTriesWithinASecond = [&](int atLeast) {
            for (const char* call : calls) {
                const QList<double>& times = tries[call];
                EXPECT_GE(times.size(), atLeast) << call << " was not sent again by itself";
                double shortest = 1.0;
                for (qsizetype i = 1; i < times.size(); ++i)
                    shortest = std::min(shortest, times[i] - times[i - 1]);
                EXPECT_GE(shortest, 1.0) << call << " was tried " << times.size() << " times, two of them " << shortest
                                         << " s apart";
            }
        };
        // Each was tried once, now (the published cine's update, taken, is no try of the one held).
        service.clearRequests();
        recorded.clear();
        for (const char* call : calls)
            tries[call] = {clock().now()};
        ASSERT_TRUE(run(6)) << "the app's requests were not answered";
        expectNoTwoTriesWithinASecond(6);

        // The next run takes up the waits, and its start syncs everything: its first tries may go at once, the
        // later ones no sooner than a second after the one before.
        relaunch();
        tries.clear();
        recorded.clear();
        service.clearRequests();
        appData->syncWithServer();
        ASSERT_TRUE(runUntil([&] { return appData->appDataBridge()->allRequests().empty(); }));
        record();
        ASSERT_TRUE(run(5)) << "the app's requests were not answered";
        expectNoTwoTriesWithinASecond(4);

        // The service takes everything; the published cines leave the own list.
        routeAll();
        for (const char* call : {"updateAccount", "flag", "addManyWallposts"})
            service.route(call, {200, "{}"});
        ASSERT_TRUE(settleFor(2));
        ASSERT_TRUE(runUntil([&] {
            return appData->user()->syncState() == 2 && appData->cinemagraphsToDelete().empty()
                && appData->cinemagraphsToFlag().empty() && appData->cinemagraphsToSendPrivately().empty()
                && appData->unsyncedRezuravizizs().empty();
        }));
        for (const auto& cine : appData->cinemagraphs())
            cine->setShareState(RezuravizizShareState::Done);
        appData->cleanupRezuravizizs();
        service.clearRequests();
    }
}

// A movie the service refuses (413, too large for it) would be refused at every try: the user hears once, with the
// service's reason, that Kelmora did not take it; the cine stays on this computer, unsynced (the Logout sheet lists it
// as not on Kelmora), and nothing sends its movie again, in this run or the next. A movie made anew goes.
TEST_F(AppDataSyncTest, AMovieTheServiceRefusesIsToldOnceAndKeptHereWithoutBeingSentAgain)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    service.route("upload", {413, R"({"error":"the movie is too large"})"});
    const auto cine = editedCine(true);
    ASSERT_TRUE(runUntil([&] { return delegate->events.contains("failedToSync s1") && !appData->isRezuravizizSyncing(cine); }))
        << qPrintable(delegate->events.join(", "));
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts[0].title, "Cine Not Uploaded");
    EXPECT_EQ(prompts->prompts[0].message, "Kelmora did not take your cine's movie: the movie is too large. Your cine is "
                                           "kept on this computer and is not sent again.");
    EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Created);
    EXPECT_EQ(appData->unsyncedRezuravizizs(), std::vector<std::shared_ptr<Rezuraviziz>> {cine});

    // Every road that syncs leaves its movie here: the retry of failed steps, a sync of all, the share screen's Done.
    appData->syncWithServer();
    appData->updateRezuraviziz(cine);
    ASSERT_TRUE(settleFor(95));
    EXPECT_EQ(service.requests("upload").size(), 1);
    EXPECT_EQ(prompts->prompts.size(), 1u);

    // Nor does the next run, nor does it tell it again.
    relaunch();
    const auto restored = ownCine();
    ASSERT_TRUE(restored);
    appData->syncWithServer();
    ASSERT_TRUE(settleFor(65));
    EXPECT_EQ(service.requests("upload").size(), 1);
    EXPECT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(restored->syncState(), RezuravizizSyncState::Created);
    EXPECT_EQ(appData->unsyncedRezuravizizs(), std::vector<std::shared_ptr<Rezuraviziz>> {restored});

    // Made anew, the movie goes, and the cine is published.
    service.route("upload", {200, uploadReply});
    appData->uploadRezuraviziz(restored);
    ASSERT_TRUE(runUntil([&] { return restored->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_EQ(service.requests("upload").size(), 2);
    EXPECT_EQ(prompts->prompts.size(), 1u);
}

// A private send the service answered "not now" is not told as unsent: it goes again once the wait has passed.
TEST_F(AppDataSyncTest, APrivateSendTheServiceIsBusyForGoesAgainAfterItsWait)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    FakeReply busy {429, R"({"error":"too many requests from this address at once"})"};
    busy.headers = {{"Retry-After", "2"}};
    service.route("addManyWallposts", busy);
    const auto cine = editedCine(false);
    cine->setSelectedUsers({makeUser("42", "Ada")});
    appData->syncRezuraviziz(cine);
    ASSERT_TRUE(waitForRequests("addManyWallposts", 1));
    ASSERT_TRUE(settle());
    service.route("addManyWallposts", {200, R"({"sent_ids":["42"],"skipped_ids":[]})"});
    ASSERT_TRUE(settleFor(1));
    EXPECT_EQ(service.requests("addManyWallposts").size(), 1);
    advance(1);
    ASSERT_TRUE(waitForRequests("addManyWallposts", 2));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("addManyWallposts").last().fields.value("kmr_token"), "tok");
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
}

// A private send waiting out a busy service goes to no one once the user removes its cine: it leaves its queue with
// the removal, and does not go when its wait has passed, the delete taken and the app started again meanwhile;
// nothing is told of it.
TEST_F(AppDataSyncTest, APrivateSendWaitingForABusyServiceLeavesWithItsRemovedCine)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    busy.headers = {{"Retry-After", "50"}};
    ASSERT_TRUE(publishedWithItsPrivateSendAnswered(busy));
    const auto sent = appData->cinemagraphsToSendPrivately().front();
    ASSERT_EQ(sent->objectId(), "s2");
    // Were it sent, the service would refuse it: no one to send it to any more.
    service.route("addManyWallposts", {404, R"({"error":"no recipient could get the cine: blocked or no such user"})"});

    appData->removeRezuraviziz(sent);
    EXPECT_TRUE(appData->cinemagraphsToSendPrivately().empty()) << "the send still waits";
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); })) << "the delete was not taken";
    // The app is quit with the delete done and started again within the wait.
    relaunch();
    appData->syncWithServer();
    ASSERT_TRUE(settleFor(60));
    EXPECT_EQ(service.requests("addManyWallposts").size(), 1);
    EXPECT_TRUE(appData->cinemagraphsToSendPrivately().empty());
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
}

// A private send on its way when the user removes its cine is not heard of again, however it is answered: not queued
// again when the service is busy, and neither a refusal nor recipients it did not reach are told.
TEST_F(AppDataSyncTest, TheAnswerToAPrivateSendOfACineRemovedMeanwhileIsNotActedOn)
{
    FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    busy.headers = {{"Retry-After", "5"}};
    struct Case {
        const char* what;
        FakeReply answer;
    };
    const Case cases[] = {
        {"busy", busy},
        {"refused", {404, R"({"error":"no recipient could get the cine: blocked or no such user"})"}},
        {"not everyone", {200, R"({"sent_ids":["43"],"skipped_ids":["42"]})"}},
    };
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.clearRequests();
        const QByteArray id = "p" + QByteArray::number(++made);
        service.route("new", {200, R"({"kelmora":{"id":")" + id + R"("}})"});
        service.route("upload", {200, R"({"kelmora":{"id":")" + id + R"(","path":"public/movies/)" + id + R"(.mov"}})"});
        service.route("update", {200, R"({"kelmora":{"id":")" + id + R"("}})"});
        FakeReply held = c.answer;
        held.held = true;
        service.route("addManyWallposts", held);
        const auto cine = editedCine(false);
        cine->setSelectedUsers({makeUser("42", "Ada"), makeUser("43", "Bo")});
        appData->syncRezuraviziz(cine);
        ASSERT_TRUE(runUntil([&] { return service.pending("addManyWallposts") == 1; }));

        appData->removeRezuraviziz(cine);
        service.release("addManyWallposts");
        // (An answer taken is read off the main thread: it has been acted on once the bridge has let it go.)
        ASSERT_TRUE(runUntil([&] { return appData->appDataBridge()->allRequests().empty(); }))
            << "the answers to the send and the delete were not heard";
        EXPECT_TRUE(appData->cinemagraphsToDelete().empty());
        ASSERT_TRUE(settleFor(10));
        EXPECT_EQ(service.requests("addManyWallposts").size(), 1);
        EXPECT_TRUE(appData->cinemagraphsToSendPrivately().empty());
        EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
        prompts->prompts.clear();
    }
}

// Texts the service refuses (413, with its reason) after it took the movie leave the cine unpublished, seen by no
// one else: "update" goes once more with the texts the service holds. Refused again, the cine is still not
// published, so it never counts as synced: the user hears once that it waits here, and it goes again later with the
// service's texts, never the refused ones, until the service takes it.
TEST_F(AppDataSyncTest, ACineRefusedEvenWithTheServicesTextsStaysUnsyncedAndGoesAgainLater)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    service.route("update", {413, R"({"error":"the caption is longer than 2000 characters"})"});
    service.route("show", {200, R"({"kelmora":{"id":"s1","user":{"id":"99","name":"me"},"name":"","name_xml":""}})"});
    const auto cine = editedCine(true);
    const auto failed = [&] { return delegate->events.count("failedToSync s1"); };
    ASSERT_TRUE(runUntil([&] { return failed() == 1 && !appData->isRezuravizizSyncing(cine); }))
        << qPrintable(delegate->events.join(", "));
    EXPECT_EQ(service.requests("update").size(), 2);
    EXPECT_EQ(service.requests("update").last().fields.value("name"), "") << "the service's texts went again";
    EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(appData->unsyncedRezuravizizs(), std::vector<std::shared_ptr<Rezuraviziz>> {cine});
    EXPECT_TRUE(appData->failedToSyncRezuravizizs());
    EXPECT_TRUE(pipeline->shares.empty());
    ASSERT_EQ(prompts->prompts.size(), 2u);
    EXPECT_EQ(prompts->prompts[0].title, "Caption Not Saved");
    EXPECT_EQ(prompts->prompts[0].message, "Kelmora did not take your caption: the caption is longer than 2000 "
                                           "characters. Your cine is sent again without it.");
    EXPECT_EQ(prompts->prompts[1].title, "Cine Not Uploaded Yet");
    EXPECT_EQ(prompts->prompts[1].message, "Kelmora did not take your cine (status 413). It is kept here and sent "
                                           "again later.");

    // The retry half a minute later sends the service's texts once more and says nothing more.
    advance(31);
    ASSERT_TRUE(runUntil([&] { return failed() == 2 && !appData->isRezuravizizSyncing(cine); }));
    EXPECT_EQ(service.requests("update").size(), 3);
    EXPECT_EQ(service.requests("update").last().fields.value("name"), "");
    EXPECT_EQ(service.requests("show").size(), 1);
    EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(prompts->prompts.size(), 2u);

    // Kept across a restart with the service's texts: the next run sends those, never the refused ones, and tells
    // nothing the user has heard already.
    relaunch();
    const auto restored = ownCine();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(restored->name(), "");
    appData->syncWithServer();
    ASSERT_TRUE(runUntil([&] { return failed() == 3 && !appData->isRezuravizizSyncing(restored); }))
        << qPrintable(delegate->events.join(", "));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("update").size(), 4);
    EXPECT_EQ(service.requests("update").last().fields.value("name"), "");
    EXPECT_EQ(restored->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(prompts->prompts.size(), 2u) << qPrintable(prompts->prompts.back().message);

    // Written anew, the texts go at once, without waiting for the retry; a refusal of them is the answer to the
    // change, and is told again. The service's texts follow once more.
    restored->setName("Sea again");
    appData->updateRezuraviziz(restored);
    ASSERT_TRUE(runUntil([&] { return failed() == 4 && !appData->isRezuravizizSyncing(restored); }))
        << qPrintable(delegate->events.join(", "));
    ASSERT_TRUE(settle());
    ASSERT_EQ(service.requests("update").size(), 6);
    EXPECT_EQ(service.requests("update")[4].fields.value("name"), "Sea again");
    EXPECT_EQ(service.requests("update")[5].fields.value("name"), "");
    ASSERT_EQ(prompts->prompts.size(), 3u);
    EXPECT_EQ(prompts->prompts[2].title, "Caption Not Saved");
    EXPECT_EQ(prompts->prompts[2].message, prompts->prompts[0].message);

    // Taken at last: published, synced and shared.
    service.route("update", {200, updateReply});
    advance(31);
    ASSERT_TRUE(runUntil([&] { return restored->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_TRUE(delegate->events.contains("didSync s1"));
    EXPECT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(prompts->prompts.size(), 3u);
}

// Without the service's copy of a refused field (its show fails, or answers with something that is not the cine)
// the field goes empty, as the service holds it of a cine that no update published, and the update goes again
// at once with the user's other choices. The cine counts as synced only once the service took that update.
TEST_F(AppDataSyncTest, WithoutTheServicesCopyARefusedFieldGoesEmptyAndTheCineIsSyncedOnceTaken)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    struct Case {
        const char* name;
        FakeReply show;
    };
    const Case cases[] = {
        {"show refused", {500, R"({"error":"busy"})"}},
        {"no such cine", {404, R"({"error":"no such cine"})"}},
        {"not the cine", {200, "<html><body>Sign in to this network</body></html>", "text/html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        service.clearRequests();
        routeAll();
        prompts->prompts.clear();
        delegate->events.clear();
        const auto cine = editedCine(false);
        cine->setPlace(placeLongerThanTheServiceKeeps());
        appData->uploadRezuraviziz(cine);
        service.route("update", {413, R"({"error":"the place is longer than 3000 characters"})"});
        // The show is held until the next update's answer is set: the app sends that update as soon as the show is
        // answered.
        FakeReply show = c.show;
        show.held = true;
        service.route("show", show);
        ASSERT_TRUE(runUntil([&] { return service.requests("update").size() == 1 && service.pending("show") == 1; }));
        service.route("update", FakeReply::hold(200, updateReply));
        service.release("show");
        ASSERT_TRUE(runUntil([&] { return service.pending("update") == 1; }));
        settle();
        EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Uploaded) << "synced before the service took it";
        const auto again = service.requests("update").last().fields;
        EXPECT_EQ(again.value("location"), "{}");
        EXPECT_EQ(again.value("name"), "Sea");
        EXPECT_FALSE(cine->place());

        service.release("update");
        ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
        EXPECT_TRUE(delegate->events.contains("didSync s1"));
        ASSERT_EQ(prompts->prompts.size(), 1u);
        EXPECT_EQ(prompts->prompts[0].message, "Kelmora did not take your cine's place: the place is longer than 3000 "
                                               "characters. Your cine is sent again without it.");
        cine->setShareState(RezuravizizShareState::Done);
        appData->cleanupRezuravizizs();
    }
}

// A 2xx that is not the cine (a proxy's or a sign-in page's, or another cine's) proves nothing kept: the step stays
// where it was and goes again later, and the cine counts as synced only once the service answered with it.
TEST_F(AppDataSyncTest, AnAnswerThatIsNotTheCineLeavesItsStepToGoAgain)
{
    const QByteArray notTheCine[] = {"{}", "<html><body>Sign in to this network</body></html>",
                                      R"({"kelmora":{"id":"s2"}})"};
    for (const char* step : {"upload", "update"}) {
        for (const QByteArray& answer : notTheCine) {
            SCOPED_TRACE(std::string(step) + " " + answer.toStdString());
            settle();
            service.clearRequests();
            routeAll();
            delegate->events.clear();
            pipeline->shares.clear();
            service.route(step, {200, answer});
            const auto cine = editedCine(true);
            ASSERT_TRUE(runUntil([&] { return delegate->events.contains("failedToSync s1") && !appData->isRezuravizizSyncing(cine); }))
                << qPrintable(delegate->events.join(", "));
            EXPECT_EQ(cine->syncState(), QString(step) == "upload" ? RezuravizizSyncState::Created : RezuravizizSyncState::Uploaded);
            EXPECT_TRUE(appData->failedToSyncRezuravizizs());
            EXPECT_TRUE(pipeline->shares.empty());

            routeAll();
            advance(31);
            ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
            EXPECT_EQ(service.requests(step).size(), 2);
            EXPECT_EQ(pipeline->shares.size(), 1u);
            cine->setShareState(RezuravizizShareState::Done);
            appData->cleanupRezuravizizs();
        }
    }
}

// Done with a caption the service refuses, after the update before Done published the cine public with its first
// name: the user's other choices still reach the service and the networks. "update" goes once more with the texts
// the service holds, the cine made private and the rest as chosen; then the cine goes on as after any update:
// shared, sent to its recipients, the last synced. The user hears of the caption once.
TEST_F(AppDataSyncTest, RefusedTextsLeaveTheUsersOtherChoicesToGoWithTheServicesTexts)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    service.route("addManyWallposts", {200, "{}"});
    const auto cine = editedCine(true);
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced && !appData->isRezuravizizSyncing(cine); }));
    pipeline->shares.clear();
    const qsizetype updatesBefore = service.requests("update").size();

    const QString caption = QString(2107, QLatin1Char('a'));
    cine->setName(caption);
    cine->setNameWithoutTags(caption);
    cine->setNameXML("<comment>" + caption + "</comment>");
    cine->setIsPrivateCine(true);
    cine->setSelectedUsers({makeUser("42", "Ada")});
    ASSERT_TRUE(refusedOnceThenTaken(cine, R"({"error":"the caption is longer than 2000 characters"})",
                                     R"({"kelmora":{"id":"s1","user":{"id":"99","name":"me"},"name":"Sea",)"
                                     R"("name_xml":"<comment>Sea</comment>","desc":"","private_cine":false}})"));

    const auto updates = service.requests("update");
    ASSERT_EQ(updates.size(), updatesBefore + 2);
    EXPECT_EQ(updates[updatesBefore].fields.value("name"), caption);
    const auto& again = updates.last().fields;
    EXPECT_EQ(again.value("name"), "Sea");
    EXPECT_EQ(again.value("name_xml"), "<comment>Sea</comment>");
    EXPECT_EQ(again.value("private_cine"), "1");
    EXPECT_EQ(cine->name(), "Sea");
    EXPECT_EQ(cine->nameWithoutTags(), "Sea") << "the networks would be given the refused caption";
    EXPECT_TRUE(cine->isPrivateCine());

    ASSERT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(pipeline->shares[0].cine, cine);
    EXPECT_EQ(appData->lastSyncedCine(), cine);
    EXPECT_EQ(service.requests("addManyWallposts")[0].fields.value("cine_id"), "s1");
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts[0].message, "Kelmora did not take your caption: the caption is longer than 2000 "
                                           "characters. Your cine is sent again without it.");
}

// Done with a field the service refuses on the update that publishes the cine: the notice names that field, and
// "update" goes once more with the service's copy of that field alone, the user's other choices (the caption,
// privacy, the other app field) as chosen, after which the cine goes to its recipients.
TEST_F(AppDataSyncTest, ARefusedFieldGoesAgainAsTheServiceHoldsItWithTheUsersOtherChoices)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    service.route("addManyWallposts", {200, "{}"});
    const QByteArray held = R"({"kelmora":{"id":"s1","user":{"id":"99","name":"me"},"name":"","name_xml":"",)"
                            R"("desc":"","private_cine":true,"third_party_app_id":"","third_party_app_name":""}})";
    const QString longName = QString(301, QLatin1Char('n'));
    struct Case {
        const char* reason;
        const char* title;
        const char* told;
        QString name, appName;   // as the second update sends them
    };
    const Case cases[] = {
        {"the app name is longer than 300 characters", "App Name Not Saved", "the name of the app your cine came from",
         "Sea", ""},
        {"the caption is longer than 2000 characters", "Caption Not Saved", "your caption", "", longName},
        {"the caption's markup is longer than a caption of 2000 characters makes", "Caption Not Saved", "your caption",
         "", longName},
        {"", "Cine Details Not Saved", "your cine's details", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        settle();
        service.clearRequests();
        routeAll();
        prompts->prompts.clear();
        const auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, true, 0, 1, {});
        cine->updateFinalMovieWithTmpMoviePath(clip);
        appData->uploadRezuraviziz(cine);
        ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Uploaded; }));

        // Done: private, for Ada, from an app with a long name.
        cine->setName("Sea");
        cine->setNameWithoutTags("Sea");
        cine->setNameXML("<comment>Sea</comment>");
        cine->setIsPrivateCine(true);
        cine->setSelectedUsers({makeUser("42", "Ada")});
        cine->setThirdPartyAppId("app-1");
        cine->setThirdPartyAppName(longName);
        appData->addRezuraviziz(cine);
        ASSERT_TRUE(refusedOnceThenTaken(cine, QByteArray(R"({"error":")") + c.reason + R"("})", held));

        const auto updates = service.requests("update");
        ASSERT_EQ(updates.size(), 2);
        const auto& again = updates.last().fields;
        EXPECT_EQ(again.value("private_cine"), "1");
        EXPECT_EQ(again.value("name"), c.name);
        EXPECT_EQ(again.value("third_party_app_name"), c.appName);
        EXPECT_EQ(again.value("third_party_app_id"), QString(c.appName.isEmpty() && c.name.isEmpty() ? "" : "app-1"));
        EXPECT_EQ(service.requests("addManyWallposts")[0].fields.value("cine_id"), "s1");
        ASSERT_EQ(prompts->prompts.size(), 1u);
        EXPECT_EQ(prompts->prompts[0].title, c.title);
        const QString reason = *c.reason ? QStringLiteral(": %1.").arg(c.reason) : QStringLiteral(" (status 413).");
        EXPECT_EQ(prompts->prompts[0].message,
                  QStringLiteral("Kelmora did not take %1%2 Your cine is sent again without it.").arg(c.told, reason));
        appData->cancelRezuravizizCreation(cine);
    }
}

TEST_F(AppDataSyncTest, OneRequestPerCineAtATime)
{
    service.route("new", FakeReply::hold(200, newReply));
    const auto cine = editedCine(true);
    appData->uploadRezuraviziz(cine);   // state 0 waits for "new"
    appData->syncRezuravizizsIfNecessary();
    appData->syncRezuravizizsIfNecessary();
    ASSERT_TRUE(runUntil([&] { return service.pending("new") == 1; }));
    service.release();
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_EQ(service.requests("new").size(), 1);
    EXPECT_EQ(service.requests("upload").size(), 1);
    EXPECT_EQ(service.requests("update").size(), 1);

    // A synced cine sends one new "update"; a running "update" is replaced by the newest.
    service.route("update", FakeReply::hold(200, updateReply));
    appData->updateRezuraviziz(cine);
    const auto first = appData->requestForRezuraviziz(cine);
    appData->updateRezuraviziz(cine);
    EXPECT_NE(appData->requestForRezuraviziz(cine), first);
    EXPECT_EQ(appData->syncingRezuravizizs(), std::vector<std::shared_ptr<Rezuraviziz>> {cine});
    service.route("update", {200, updateReply});
    service.release();
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
}

TEST_F(AppDataSyncTest, CleanupDropsPublishedAndUnsendableCinesOnly)
{
    const auto published = editedCine(false);
    published->setSyncState(RezuravizizSyncState::Synced);
    published->setShareState(RezuravizizShareState::Done);
    const auto sharing = editedCine(false);
    sharing->setSyncState(RezuravizizSyncState::Synced);
    const auto lost = editedCine(false);
    QFile::remove(lost->finalMovieFilePath());
    const auto waiting = editedCine(false);

    appData->cleanupRezuravizizs();
    EXPECT_EQ(appData->cinemagraphs(), (std::vector<std::shared_ptr<Rezuraviziz>> {sharing, waiting}));
    EXPECT_EQ(lost->syncState(), RezuravizizSyncState::Local);
    EXPECT_TRUE(QFile::exists(published->finalMovieFilePath())) << "clean-up deletes no file";
}

TEST_F(AppDataSyncTest, RemovingACineDeletesItOnTheServerFirstAndItsFilesAfterwards)
{
    const auto cine = editedCine(false);
    cine->setObjectId("s9");
    cine->setSyncState(RezuravizizSyncState::Synced);
    service.route("delete", {500, "{}"});
    appData->removeRezuraviziz(cine);
    EXPECT_TRUE(appData->cinemagraphs().empty());
    ASSERT_TRUE(waitForRequests("delete", 1));
    EXPECT_EQ(service.requests("delete")[0].fields.value("kelmora_id"), "s9");
    EXPECT_EQ(service.requests("delete")[0].fields.value("kmr_token"), "tok");
    ASSERT_TRUE(runUntil([&] { return service.pending("delete") == 0; }));
    processEvents();
    EXPECT_TRUE(QFile::exists(cine->finalMovieFilePath())) << "the files stay until the server confirms";

    // Two activations while the next delete is in flight send it once, and the queue survives a relaunch.
    service.route("delete", FakeReply::hold(200, "{}"));
    relaunch();
    ASSERT_EQ(appData->cinemagraphsToDelete().size(), 1u);
    appData->syncWithServer();
    appData->syncWithServer();
    appData->removeRezuraviziz(appData->cinemagraphsToDelete()[0]);
    ASSERT_TRUE(runUntil([&] { return service.pending("delete") == 1; }));
    service.release();
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }));
    EXPECT_EQ(service.requests("delete").size(), 2);
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_FALSE(QFile::exists(cine->movieFilePath()));
}

// A queued delete or report the service answers "no such cine" (an earlier try was taken and its answer lost, or the
// cine's owner deleted it) has nothing left to do: it leaves its queue without a word, a delete takes the cine's files
// with it, and neither goes again at the next sync or in the next run.
TEST_F(AppDataSyncTest, ADeleteOrAReportOfACineTheServiceDoesNotHaveLeavesItsQueueWithoutAWord)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    service.route("delete", {404, R"({"error":"no such cine of this user"})"});
    service.route("flag", {404, R"({"error":"no such cine"})"});
    const auto cine = editedCine(false);
    cine->setObjectId("s9");
    cine->setSyncState(RezuravizizSyncState::Synced);
    appData->removeRezuraviziz(cine);
    appData->flagRezuraviziz(serverCine("c1"));
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty() && appData->cinemagraphsToFlag().empty(); }));
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_FALSE(QFile::exists(cine->movieFilePath()));
    EXPECT_TRUE(appData->removedRezuravizizIds().contains("s9")) << "the deleted cine shows again";

    appData->syncWithServer();
    ASSERT_TRUE(settleFor(31));
    relaunch();
    EXPECT_TRUE(appData->cinemagraphsToDelete().empty());
    EXPECT_TRUE(appData->cinemagraphsToFlag().empty());
    appData->syncWithServer();
    ASSERT_TRUE(settleFor(31));
    EXPECT_EQ(service.requests("delete").size(), 1);
    EXPECT_EQ(service.requests("flag").size(), 1);
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
}

// Only the service's own 404 (its error object) says that it has no such cine. A 404 of something in between (a
// proxy's page during a deploy, a sign-in portal's, an empty one, JSON that is not the service's error) took nothing:
// the delete keeps the cine's files, and the delete and the report stay queued and go again half a minute later, as
// after a try that got no answer, with nothing told.
TEST_F(AppDataSyncTest, OnlyTheServicesOwn404EndsADeleteOrAReport)
{
    struct Case {
        const char* what;
        FakeReply notFound;
        bool ends;
    };
    const Case cases[] = {
        {"the service's error", {404, R"({"error":"no such cine of this user"})"}, true},
        {"a proxy's page", {404, "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>",
                            "text/html"}, false},
        {"an empty body", {404, "", "text/plain"}, false},
        {"other JSON", {404, R"({"message":"Not Found","status":404})"}, false},
        {"an error object with more in it", {404, R"({"error":"Not Found","path":"/delete.json","status":404})"}, false},
        {"JSON that is not an object", {404, R"(["no such cine"])"}, false},
    };
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    int removed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(settleFor(31)) << "the retries an earlier case left are over";
        service.clearRequests();
        service.route("delete", c.notFound);
        service.route("flag", c.notFound);
        const QString id = QStringLiteral("s%1").arg(++removed);
        const QString flagged = QStringLiteral("c%1").arg(removed);
        const auto cine = editedCine(false);
        cine->setObjectId(id);
        cine->setSyncState(RezuravizizSyncState::Synced);
        appData->removeRezuraviziz(cine);
        appData->flagRezuraviziz(serverCine(flagged));
        const auto tries = [&](int count) {
            return service.requests("delete").size() == count && service.requests("flag").size() == count
                && !appData->isDeletingRezuraviziz(id) && !appData->isSendingFlag(flagged);
        };
        ASSERT_TRUE(runUntil([&] { return tries(1); }));
        if (c.ends) {
            EXPECT_TRUE(appData->cinemagraphsToDelete().empty());
            EXPECT_TRUE(appData->cinemagraphsToFlag().empty());
            EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
            EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
            continue;
        }
        EXPECT_EQ(appData->cinemagraphsToDelete().size(), 1u) << "the delete ended";
        EXPECT_EQ(appData->cinemagraphsToFlag().size(), 1u) << "the report ended";
        EXPECT_TRUE(QFile::exists(cine->finalMovieFilePath())) << "the cine's files went";
        EXPECT_TRUE(QFile::exists(cine->movieFilePath())) << "the cine's files went";

        // Both go again by themselves half a minute later, and the service takes them.
        service.route("delete", {200, "{}"});
        service.route("flag", {200, "{}"});
        ASSERT_TRUE(settleFor(29));
        EXPECT_TRUE(tries(1)) << "sent again sooner";
        advance(1);
        ASSERT_TRUE(runUntil([&] { return tries(2) && appData->cinemagraphsToDelete().empty() && appData->cinemagraphsToFlag().empty(); }));
        EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
        EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
    }
}

// A delete answered by a page that is not the service's (a sign-in portal's) deleted nothing there: the cine's files
// stay and its delete goes again, until the service itself answers it.
TEST_F(AppDataSyncTest, ADeleteAnsweredByAPageThatIsNotTheServicesStaysQueued)
{
    const auto cine = editedCine(false);
    cine->setObjectId("s9");
    cine->setSyncState(RezuravizizSyncState::Synced);
    service.route("delete", {200, "<html><body>Sign in to this network</body></html>", "text/html"});
    appData->removeRezuraviziz(cine);
    ASSERT_TRUE(waitForRequests("delete", 1));
    ASSERT_TRUE(runUntil([&] { return !appData->isDeletingRezuraviziz("s9"); }));
    EXPECT_EQ(appData->cinemagraphsToDelete().size(), 1u);
    EXPECT_TRUE(QFile::exists(cine->finalMovieFilePath()));

    service.route("delete", {200, "{}"});
    appData->syncWithServer();
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }));
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
}

TEST_F(AppDataSyncTest, ACineTheServerNeverHadIsRemovedWithItsFilesAndNoDelete)
{
    const auto cine = editedCine(false);
    ASSERT_TRUE(QFile::exists(cine->finalMovieFilePath()));
    appData->removeRezuraviziz(cine);
    EXPECT_TRUE(appData->cinemagraphs().empty());
    EXPECT_TRUE(appData->cinemagraphsToDelete().empty());
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_FALSE(QFile::exists(cine->movieFilePath()));
    settle();
    EXPECT_TRUE(service.requests("delete").isEmpty());
}

TEST_F(AppDataSyncTest, DeletingFromAFeedRemovesOnlyTheFilesThatCineOwns)
{
    // The cine in the editor holds file number 0 and is not in the own list yet; every copy the service sends
    // to a feed carries number 0 as well.
    const auto editing = appData->createRezuravizizWithTmpMovieFilePath(clip, false, 0, 1, {});
    ASSERT_EQ(editing->fileId(), 0);
    ASSERT_TRUE(QFile::exists(editing->movieFilePath()));
    const auto first = editedCine(false);
    first->setObjectId("s1");
    first->setSyncState(RezuravizizSyncState::Synced);
    const auto second = editedCine(false);
    second->setObjectId("s2");
    second->setSyncState(RezuravizizSyncState::Synced);
    const QStringList firstFiles {first->movieFilePath(), first->finalMovieFilePath()};

    // Another of the user's cines, seen only in a feed; the service confirms the delete in the next run.
    service.route("delete", {500, "{}"});
    appData->removeRezuraviziz(serverCine("s7"));
    ASSERT_TRUE(waitForRequests("delete", 1));
    relaunch();
    service.route("delete", {200, "{}"});
    appData->syncWithServer();
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }));
    processEvents();
    EXPECT_TRUE(QFile::exists(editing->movieFilePath())) << "the cine in the editor keeps its movie";
    for (const QString& path : firstFiles)
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
    ASSERT_EQ(appData->cinemagraphs().size(), 2u);

    // The feed's copy of an own cine: that own cine's files go once the service confirms.
    appData->removeRezuraviziz(serverCine("s2"));
    ASSERT_EQ(appData->cinemagraphs().size(), 1u);
    EXPECT_EQ(appData->cinemagraphs()[0]->objectId(), "s1");
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }));
    EXPECT_FALSE(QFile::exists(second->finalMovieFilePath()));
    EXPECT_FALSE(QFile::exists(second->movieFilePath()));
    for (const QString& path : firstFiles)
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
    EXPECT_TRUE(QFile::exists(editing->movieFilePath()));
    EXPECT_EQ(service.requests("delete").size(), 3);
}

TEST_F(AppDataSyncTest, ACineRemovedWhileItsStepIsInFlightIsNeitherUpdatedNorShared)
{
    for (const char* step : {"upload", "update"}) {
        SCOPED_TRACE(step);
        const bool upload = QLatin1String(step) == QLatin1String("upload");
        const auto cine = editedCine(false);
        cine->setObjectId(upload ? "s3" : "s4");
        cine->setSyncState(upload ? RezuravizizSyncState::Created : RezuravizizSyncState::Uploaded);
        cine->setGifHtmlPath("http://k.example/s.gif");
        service.route(step, FakeReply::hold(200, upload ? uploadReply : updateReply));
        appData->syncRezuraviziz(cine);
        ASSERT_TRUE(runUntil([&] { return service.pending(step) == 1; }));

        appData->removeRezuraviziz(cine);
        EXPECT_FALSE(appData->isRezuravizizSyncing(cine));
        const auto updates = service.requests("update").size();
        service.release();
        ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }));
        settle();
        EXPECT_EQ(cine->syncState(), upload ? RezuravizizSyncState::Created : RezuravizizSyncState::Uploaded);
        EXPECT_TRUE(pipeline->shares.empty());
        EXPECT_FALSE(delegate->events.contains("didSync " + cine->objectId()));
        EXPECT_EQ(service.requests("update").size(), updates) << "no later step for the removed cine";
        routeAll();
    }
}

TEST_F(AppDataSyncTest, RefreshingACineFromTheServerIsReportedAroundTheShow)
{
    auto cine = serverCine("c3", 1);
    service.route("show", FakeReply::hold(200, R"({"kelmora":{"id":"c3","like_count":8}})"));
    appData->updateRezuravizizFromServerData(cine);
    appData->updateRezuravizizFromServerData(cine);
    EXPECT_TRUE(appData->isUpdatingRezuraviziz(cine));
    ASSERT_TRUE(runUntil([&] { return service.pending("show") == 2; }));
    service.release();
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didUpdate c3") == 2; }));
    EXPECT_FALSE(appData->isUpdatingRezuraviziz(cine));
    EXPECT_EQ(delegate->events.first(), "willUpdate c3");

    appData->updateRezuravizizFromServerData(serverCine(""));
    auto local = serverCine("c4");
    local->setSyncState(RezuravizizSyncState::Local);
    appData->updateRezuravizizFromServerData(local);
    EXPECT_EQ(delegate->events.count("willUpdate c3"), 2);
    EXPECT_EQ(delegate->events.size(), 4);
}

TEST_F(AppDataSyncTest, AtTheEndOfBackgroundTimeNoCineIsSyncing)
{
    service.route("new", FakeReply::hold(200, newReply));
    const auto cine = editedCine(true);
    appData->applicationDidEnterBackground();
    EXPECT_NE(appData->syncingBackgroundTask(), base::BackgroundTasks::invalidTask);
    base::BackgroundTasks::expireAll();
    processEvents();
    EXPECT_TRUE(appData->syncingRezuravizizs().empty());
    EXPECT_FALSE(appData->isRezuravizizSyncing(cine));
    EXPECT_EQ(appData->syncingBackgroundTask(), base::BackgroundTasks::invalidTask);
    service.release();
}

}

namespace {

TEST_F(AppDataSyncTest, ASyncedCineGoesPrivatelyToItsChosenRecipients)
{
    const auto cine = editedCine(false);
    cine->setSelectedUsers({makeUser("42", "Ada")});
    service.route("addManyWallposts", {200, "{}"});
    appData->syncWithServer();
    ASSERT_TRUE(waitForRequests("addManyWallposts", 1));
    EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Synced);
    EXPECT_EQ(service.requests("addManyWallposts")[0].fields.value("kmr_token"), "tok");
}

TEST_F(AppDataSyncTest, APrivateCineThatDidNotReachEveryoneIsTold)
{
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    const struct {
        int status;
        const char* body;
        const char* title;   // none: nothing is told
        const char* says;
    } cases[] = {
        {200, R"({"sent_ids":["42","43"],"skipped_ids":[]})", nullptr, ""},
        {200, R"({"sent_ids":["42"],"skipped_ids":["43"]})", "Cine Not Sent to Everyone", "did not reach Bo:"},
        {403, R"({"error":"every recipient has blocked you"})", "Cine Not Sent", "not sent: Ada, Bo blocked you"},
        {404, R"({"error":"no recipient could get the cine"})", "Cine Not Sent", "Ada, Bo is not on Kelmora"},
        {500, R"({"error":"the service could not store the message"})", "Cine Not Sent", "(status 500)"},
    };
    // Each told case is waited for; the prompts are counted, so a send answered in full (first) that told the
    // user anything shows as one prompt too many.
    size_t told = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service.clearRequests();
        const auto cine = editedCine(false);
        cine->setSelectedUsers({makeUser("42", "Ada"), makeUser("43", "Bo")});
        service.route("addManyWallposts", {c.status, c.body});
        appData->syncRezuraviziz(cine);
        ASSERT_TRUE(waitForRequests("addManyWallposts", 1));
        EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Synced);
        if (!c.title)
            continue;
        ++told;
        ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() >= told; }));
        ASSERT_EQ(prompts->prompts.size(), told);
        EXPECT_EQ(prompts->prompts.back().title, c.title);
        EXPECT_TRUE(prompts->prompts.back().message.contains(QLatin1String(c.says))) << prompts->prompts.back().message.toStdString();
    }
}

TEST_F(AppDataSyncTest, InTheBackgroundACompletedCineEndsTheTaskAndStartsNoOther)
{
    service.route("new", FakeReply::hold(200, newReply));
    const auto first = editedCine(false);
    appData->syncRezuraviziz(first);
    ASSERT_TRUE(runUntil([&] { return service.pending("new") == 1; }));
    appData->applicationDidEnterBackground();
    ASSERT_NE(appData->syncingBackgroundTask(), base::BackgroundTasks::invalidTask);
    const auto second = editedCine(false);   // waiting for the next sync-all

    service.route("new", {200, newReply});
    service.release();
    ASSERT_TRUE(runUntil([&] { return first->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_EQ(appData->syncingBackgroundTask(), base::BackgroundTasks::invalidTask);
    processEvents();
    EXPECT_EQ(second->syncState(), RezuravizizSyncState::Local);
    EXPECT_FALSE(appData->isRezuravizizSyncing(second));
}

}

namespace {

TEST_F(AppDataSyncTest, AShortCineAnswerSyncsTheCineAndAShortDeleteTakesItsFiles)
{
    // No operation sends these two calls; their answers are taken as they come to AppData's own client.
    const auto send = [&](const char* callId, const std::shared_ptr<Rezuraviziz>& cine) {
        appData->appDataBridge()->asyncPerformRequest(QString::fromLatin1(callId), {}, {},
                                                      {{QStringLiteral("rezuraviziz"), QVariant::fromValue(cine)}}, true);
    };
    const auto refused = editedCine(false);
    const QString localId = refused->objectId();
    service.route("create_short", {500, "{}"});
    send("create_short", refused);
    ASSERT_TRUE(runUntil([&] { return delegate->events.contains("failedToSync " + localId); }));
    EXPECT_TRUE(appData->failedToSyncRezuravizizs());
    EXPECT_EQ(refused->syncState(), RezuravizizSyncState::Local);

    const auto cine = editedCine(false);
    delegate->events.clear();
    service.route("create_short", {200, R"({"kmr_id":77})"});
    send("create_short", cine);
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_EQ(cine->objectId(), "77");
    EXPECT_EQ(cine->gifHtmlPath(), MivoGetServiceBaseUrl() + "/uploads/77.gif");
    EXPECT_EQ(appData->lastSyncedCine(), cine);
    ASSERT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(pipeline->shares[0].tags, QStringList {"loop"});
    EXPECT_EQ(pipeline->shares[0].message, "");
    EXPECT_TRUE(waitForRequests("new", 1)) << "the other own cines go on syncing";
    EXPECT_FALSE(delegate->events.contains("didSync 77")) << "no delegate hears of it";

    service.route("delete_short", {500, "{}"});
    send("delete_short", cine);
    ASSERT_TRUE(waitForRequests("delete_short", 1));
    ASSERT_TRUE(runUntil([&] { return service.pending("delete_short") == 0; }));
    processEvents();
    EXPECT_TRUE(QFile::exists(cine->finalMovieFilePath()));
    service.route("delete_short", {200, "{}"});
    send("delete_short", cine);
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(cine->finalMovieFilePath()); }));
    EXPECT_FALSE(QFile::exists(cine->movieFilePath()));
}

}
