/*
 * Drives the movie asset manager against a fake service and a recording listener, whose events
 * read "load id", "fail id", "cancel id" and "all". A cine whose movie is already cached is
 * answered at once with an asset; any other request queues the cine, and downloads run one at a
 * time in queue order, the listener hearing each outcome and "all" after the last queued cine has
 * been downloaded. The queue holds three cines: a normal request beyond that is dropped, and a
 * high-priority one takes the place of the oldest. Each test gets a fresh manager with the
 * listener already added.
 */
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "tests/feeds/FeedsFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class AssetManagerTest : public FeedsTest {
protected:
    void SetUp() override
    {
        FeedsTest::SetUp();
        manager = RezuravizizAssetManager::make();
        manager->addDelegate(listener);
    }

    // A complete movie reply: status 200 with the movie bytes as QuickTime.
    FakeReply movie() { return {200, movieBytes(), "video/quicktime"}; }

    // Queue order by id, the running download first, as the tests compare it.
    QStringList queuedIds() const
    {
        QStringList ids;
        for (const auto& cine : manager->cinemagraphsQueue())
            ids << cine->objectId();
        return ids;
    }

    bool waitForEvents(int count)
    {
        // True once at least count events are recorded; the tests compare the whole list
        // afterwards.
        return runUntil([&] { return listener->events.size() >= count; });
    }

    std::shared_ptr<RezuravizizAssetManager> manager;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

}

TEST_F(AssetManagerTest, AnswersACachedMovieAtOnceAndTouchesItsFile)
{
    auto cine = serviceCine("1");
    QFile file(cine->finalMovieCachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(movieBytes());
    file.close();
    // A fixed clock time makes the touch visible: the cached file's modification time is expected
    // to equal it.
    clock().setCurrentDateTime(QDateTime(QDate(2030, 5, 1), QTime(10, 0), Qt::UTC));

    // Answered synchronously from the cache, with nothing queued, requested or reported.
    const auto asset = manager->asyncLoadAssetForRezuraviziz(cine, false);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->path(), cine->finalMovieCachePath());
    EXPECT_EQ(QFileInfo(cine->finalMovieCachePath()).lastModified().toUTC(), QDateTime(QDate(2030, 5, 1), QTime(10, 0), Qt::UTC));
    EXPECT_TRUE(manager->cinemagraphsQueue().empty());
    settle();
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(listener->events.isEmpty());
}

TEST_F(AssetManagerTest, DownloadsOneAtATimeInOrderAndDropsANormalRequestWhenFull)
{
    routeMovie("1", false, FakeReply{200, movieBytes(), "video/quicktime", 0, true});
    for (const QString id : {"2", "3", "4"})
        routeMovie(id, false, movie());
    // Not cached, so each request returns no asset and only queues the cine.
    for (const QString id : {"1", "2", "3"})
        EXPECT_FALSE(manager->asyncLoadAssetForRezuraviziz(serviceCine(id), false));
    EXPECT_FALSE(manager->asyncLoadAssetForRezuraviziz(serviceCine("4"), false));   // full: dropped
    EXPECT_EQ(queuedIds(), QStringList({"1", "2", "3"}));
    // The first queued cine starts downloading at once.
    EXPECT_EQ(manager->currentlyDownloadedRezuraviziz()->objectId(), "1");
    // With one request pending, the queue is read before any download has finished.
    ASSERT_TRUE(runUntil([&] { return service.pending() == 1; }));

    service.release();
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(listener->events, QStringList({"load 1", "load 2", "load 3", "all"}));
    // At most one request was ever outstanding, so the downloads ran one after another.
    EXPECT_EQ(service.maxPending(), 1);
    EXPECT_TRUE(service.requests("m/4lq").isEmpty());
    EXPECT_TRUE(manager->cinemagraphsQueue().empty());
    // One download time recorded per finished download.
    EXPECT_EQ(downloadTimes.size(), 3u);
    EXPECT_FLOAT_EQ(listener->lastProgress, 1.0f);
    for (const QString id : {"1", "2", "3"}) {
        auto cine = serviceCine(id);
        EXPECT_TRUE(cine->isFinalMovieCachedLocally());
        // Each finished movie sits at its cache path and its temporary download file is gone.
        EXPECT_FALSE(QFile::exists(cine->finalMovieTmpDownloadPath()));
    }
}

TEST_F(AssetManagerTest, AHighPriorityRequestEvictsTheOldestAndGoesBehindTheRunningDownload)
{
    routeMovie("1", false, FakeReply::hold(200, movieBytes()));
    routeMovie("2", false, FakeReply::hold(200, movieBytes()));
    for (const QString id : {"3", "4"})
        routeMovie(id, false, movie());
    for (const QString id : {"1", "2", "3"})
        manager->asyncLoadAssetForRezuraviziz(serviceCine(id), false);
    ASSERT_TRUE(runUntil([&] { return service.pending("m/1lq") == 1; }));

    // With 1 running and 2, 3 waiting, a high-priority 4 finds the queue full: the oldest, the
    // running 1, is cancelled, 2 starts, and 4 goes right behind it, ahead of 3.
    manager->asyncLoadAssetForRezuraviziz(serviceCine("4"), true);
    EXPECT_EQ(listener->events, QStringList({"cancel 1"}));
    EXPECT_EQ(queuedIds(), QStringList({"2", "4", "3"}));
    EXPECT_EQ(manager->currentlyDownloadedRezuraviziz()->objectId(), "2");

    ASSERT_TRUE(runUntil([&] { return service.pending("m/2lq") == 1; }));
    service.release();
    ASSERT_TRUE(waitForEvents(5));
    EXPECT_EQ(listener->events, QStringList({"cancel 1", "load 2", "load 4", "load 3", "all"}));
    EXPECT_FALSE(serviceCine("1")->isFinalMovieCachedLocally());   // the cancelled answer is not kept
}

TEST_F(AssetManagerTest, AHighPriorityRequestOnAnIdleQueueStartsAtOnce)
{
    routeMovie("1", false, FakeReply::hold(200, movieBytes()));
    routeMovie("2", false, FakeReply::hold(200, movieBytes()));
    auto cine = serviceCine("1");
    manager->asyncLoadAssetForRezuraviziz(cine, true);
    EXPECT_EQ(manager->currentlyDownloadedRezuraviziz(), cine);
    // The same cine again, by another object or with high priority, changes nothing.
    manager->asyncLoadAssetForRezuraviziz(serviceCine("1"), true);
    manager->asyncLoadAssetForRezuraviziz(cine, true);
    EXPECT_EQ(queuedIds(), QStringList({"1"}));
    // Whether a cine is downloading is answered by id: a freshly built cine 1 counts too.
    EXPECT_TRUE(manager->isDownloadingRezuraviziz(*serviceCine("1")));
    manager->cancelRequestForRezuraviziz(serviceCine("1"));   // another object cancels nothing
    EXPECT_EQ(queuedIds(), QStringList({"1"}));
    EXPECT_TRUE(listener->events.isEmpty());
}

TEST_F(AssetManagerTest, FallsBackToTheHighQualityMovieOnceWhenTheLowQualityOneIsMissing)
{
    routeMovie("1", false, {404, "missing"});
    routeMovie("1", true, movie());
    routeMovie("2", false, {404, "missing"});
    routeMovie("2", true, {404, "missing"});
    auto first = serviceCine("1");
    auto second = serviceCine("2");
    manager->asyncLoadAssetForRezuraviziz(first, false);
    manager->asyncLoadAssetForRezuraviziz(second, false);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(listener->events, QStringList({"load 1", "fail 2"}));
    // After the low-quality 404 the cine is switched to high quality, and its cache path now names
    // the high-quality file.
    EXPECT_TRUE(first->shouldDownloadHighQuality());
    EXPECT_TRUE(first->isFinalMovieCachedLocally());
    EXPECT_EQ(first->finalMovieCachePath(), first->finalMovieCachedHQ());
    // Cine 2 is tried once in each quality and then reported failed once, with no further
    // attempts.
    EXPECT_EQ(service.requests("m/2lq").size(), 1);
    EXPECT_EQ(service.requests("m/2hq").size(), 1);
    EXPECT_FALSE(second->isFinalMovieCachedLocally());
}

TEST_F(AssetManagerTest, ReportsAFailureOnceMovesOnAndQueuesTheMovieAgainWhenAskedLater)
{
    struct Case {
        const char* name;
        FakeReply reply;
    };
    const Case cases[] = {
        {"server error", {500, "oops"}},
        {"dropped connection", FakeReply::drop()},
        {"an error page with status 200", {200, "<html><body>Service unavailable</body></html>", "text/html"}},
        {"a body cut short after its announced length", FakeReply::truncate(200, movieBytes())},
        // What a connection closed early yields when the response announced no length: half a movie, whole
        // as far as HTTP can tell.
        {"half a movie as the whole body", {200, movieBytes().left(movieBytes().size() / 2), "video/quicktime"}},
    };
    // Each case takes two fresh ids, the failing one first: case one uses 1 and 2, case two 3 and
    // 4, so no reply or cache file of an earlier case is hit.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener->events.clear();
        const QString bad = QString::number(++n), good = QString::number(++n);
        routeMovie(bad, false, c.reply);
        routeMovie(good, false, movie());
        auto failing = serviceCine(bad);
        manager->asyncLoadAssetForRezuraviziz(failing, false);
        manager->asyncLoadAssetForRezuraviziz(serviceCine(good), false);
        // The failure does not stop the queue: the good cine still loads and "all" follows.
        ASSERT_TRUE(waitForEvents(3));
        EXPECT_EQ(listener->events, QStringList({"fail " + bad, "load " + good, "all"}));
        EXPECT_FALSE(failing->isFinalMovieCachedLocally());
        // A failed download leaves neither a cached movie nor a temporary file.
        EXPECT_FALSE(QFile::exists(failing->finalMovieTmpDownloadPath()));
        EXPECT_FALSE(manager->isDownloadingRezuraviziz(*failing));

        // A later request queues the failed movie again, at once.
        const auto asked = service.requests("m/" + bad + "lq").size();
        manager->asyncLoadAssetForRezuraviziz(failing, false);
        // No failure mark holds it back: it counts as downloading straight away, and a fresh
        // request reaches the service and fails as before.
        EXPECT_TRUE(manager->isDownloadingRezuraviziz(*failing));
        ASSERT_TRUE(waitForEvents(4));
        EXPECT_EQ(listener->events.last(), "fail " + bad);
        EXPECT_GT(service.requests("m/" + bad + "lq").size(), asked);
    }
}

TEST_F(AssetManagerTest, CancelsSilentlyExceptForTheRunningDownload)
{
    routeMovie("1", false, FakeReply{200, movieBytes(), "video/quicktime", 30});   // slow
    routeMovie("2", false, movie());
    routeMovie("3", false, movie());
    auto first = serviceCine("1");
    auto second = serviceCine("2");
    manager->asyncLoadAssetForRezuraviziz(first, false);
    manager->asyncLoadAssetForRezuraviziz(second, false);
    manager->asyncLoadAssetForRezuraviziz(serviceCine("3"), false);
    ASSERT_TRUE(runUntil([&] { return service.pending("m/1lq") == 1; }));

    manager->cancelRequestForRezuraviziz(second);   // waiting: nobody hears of it
    EXPECT_TRUE(listener->events.isEmpty());
    EXPECT_EQ(queuedIds(), QStringList({"1", "3"}));

    manager->cancelRequestForRezuraviziz(first);    // running: its listeners hear the cancel, the next starts
    EXPECT_EQ(listener->events, QStringList({"cancel 1"}));
    // Waits for the cancel and the rest of the queue, 3 loading and "all", while 1's slow reply is
    // still under way.
    ASSERT_TRUE(waitForEvents(3));
    service.release();
    // The late reply to the cancelled request adds no event.
    settle();
    EXPECT_EQ(listener->events, QStringList({"cancel 1", "load 3", "all"}));
    EXPECT_TRUE(service.requests("m/2lq").isEmpty());

    routeMovie("4", false, FakeReply::hold(200, movieBytes()));
    manager->asyncLoadAssetForRezuraviziz(serviceCine("4"), false);
    manager->asyncLoadAssetForRezuraviziz(serviceCine("5"), false);
    ASSERT_TRUE(runUntil([&] { return service.pending("m/4lq") == 1; }));
    // Resets with 4 running and 5 waiting: only the running one is reported, as a cancel, 5 is
    // never requested, and 4's answer, released afterwards, is not cached.
    manager->cancelAllAndReset();
    EXPECT_TRUE(manager->cinemagraphsQueue().empty());
    EXPECT_EQ(manager->currentlyDownloadedRezuraviziz(), nullptr);
    service.release();
    settle();
    EXPECT_EQ(listener->events.last(), "cancel 4");
    EXPECT_TRUE(service.requests("m/5lq").isEmpty());
    EXPECT_FALSE(serviceCine("4")->isFinalMovieCachedLocally());
}

// A cine without a movie address is queued as any other: its download fails at once, without a request going
// out, is reported once, and the queue moves on.
TEST_F(AssetManagerTest, ACineWithoutAMovieAddressFailsAndTheQueueMovesOn)
{
    routeMovie("2", false, movie());
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId("local");
    cine->setupCachedTempPaths();
    // No asset and no cache, yet the cine is queued, even at high priority, like any other.
    EXPECT_FALSE(manager->asyncLoadAssetForRezuraviziz(cine, true));
    EXPECT_TRUE(manager->isDownloadingRezuraviziz(*cine));
    manager->asyncLoadAssetForRezuraviziz(serviceCine("2"), false);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(listener->events, QStringList({"fail local", "load 2", "all"}));
    EXPECT_EQ(service.requests().size(), 1);
    // Its failure, too, leaves no temporary file.
    EXPECT_FALSE(QFile::exists(cine->finalMovieTmpDownloadPath()));
}

TEST_F(AssetManagerTest, SkipsACineThatWasCachedWhileItWaited)
{
    routeMovie("1", false, FakeReply::hold(200, movieBytes()));
    routeMovie("2", false, movie());
    manager->asyncLoadAssetForRezuraviziz(serviceCine("1"), false);
    auto second = serviceCine("2");
    manager->asyncLoadAssetForRezuraviziz(second, false);
    // Cine 2 gets its cache file while it waits behind the held first download.
    QFile file(second->finalMovieCachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(movieBytes());
    file.close();
    ASSERT_TRUE(runUntil([&] { return service.pending("m/1lq") == 1; }));
    service.release();
    ASSERT_TRUE(waitForEvents(1));
    settle();
    EXPECT_EQ(listener->events, QStringList({"load 1"}));   // "all" only follows the last queued cine
    // Before its turn the waiting cine is checked again and skipped: no request and no event.
    EXPECT_TRUE(service.requests("m/2lq").isEmpty());
    EXPECT_TRUE(manager->cinemagraphsQueue().empty());
}

TEST_F(AssetManagerTest, KeepsADownloadInsideTheMovieCacheWhateverTheServerPathSays)
{
    routeMovie("1", false, movie());
    auto cine = serviceCine("1");
    // A server path that climbs out with .. and mixes in a backslash and a space must not move the
    // files.
    cine->setRemotePath("../../outside/..\\evil name.mov");
    cine->setupCachedTempPaths();
    manager->asyncLoadAssetForRezuraviziz(cine, false);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(listener->events.first(), "load 1");
    const QString cache = QDir(MivoGetCineCacheDirectory()).absolutePath();
    // Both the final and the temporary path sit directly in the cache directory.
    EXPECT_EQ(QFileInfo(cine->finalMovieCachePath()).absolutePath(), cache);
    EXPECT_EQ(QFileInfo(cine->finalMovieTmpDownloadPath()).absolutePath(), cache);
    EXPECT_TRUE(QFile::exists(cine->finalMovieCachePath()));
    // Nothing named outside appeared beside the cache directory, in its parent.
    EXPECT_EQ(QDir(QFileInfo(cache).absolutePath()).entryList({QStringLiteral("outside")}, QDir::AllEntries).size(), 0);
}
