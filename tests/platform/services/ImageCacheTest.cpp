/*
 * Tests the image cache against a fake HTTP service. It checks that pictures are kept in memory
 * and on disk, and that broken or wrong answers are rejected and retried only after a pause. It
 * also checks that loads of one address share a download, that a view keeps only its latest
 * request, that prefetching can be cancelled, and that the cache stays within its byte limits.
 * Each test starts with a fresh cache over a folder in the test home, using default limits, and
 * the cache is remade when a test changes them. fetch() and bytesOnDisk() wait on the main loop
 * because answers and disk writes arrive asynchronously.
 */
#include "platform/kit/ImageView.h"
#include "platform/services/ImageCache.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>

namespace {

// Encodes a solid-colour PNG, 8×8 unless a size is given.
QByteArray png(const QColor& color, QSize size = QSize(8, 8)) { return solidPng(color, size); }

class ImageCacheTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder = home() + "/images";
        // Uses the default limits here; a test that changes limits must call make again for them
        // to apply.
        cache = services::ImageCache::make(folder, limits);
    }

    // Every name maps to a .png path on the fake service.
    QUrl url(const QString& name) const { return QUrl(service.baseUrl() + "/" + name + ".png"); }

    // Loads through the cache and waits for the answer.
    QImage fetch(const QString& name, QString* reason = nullptr)
    {
        bool done = false;
        QImage result;
        // On failure the callback receives a null image together with the reason.
        cache->load(url(name), [&](const QImage& image, const QString& why) {
            done = true;
            result = image;
            if (reason)
                *reason = why;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return result;
    }

    // Lets the cache's writer finish what it queued (it runs on its own thread).
    qint64 bytesOnDisk(int expectedFiles) const
    {
        // Waits for the writer thread, then polls until the folder holds the expected number of
        // files before adding up their sizes.
        if (cache)
            cache->waitForDiskWrites();
        EXPECT_TRUE(runUntil([&] { return QDir(folder).entryList(QDir::Files).size() == expectedFiles; }));
        qint64 total = 0;
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
            total += file.size();
        return total;
    }

    FakeService service;
    QString folder;
    services::ImageCache::Limits limits;
    std::shared_ptr<services::ImageCache> cache;
};

}

TEST_F(ImageCacheTest, KeepsAPictureInMemoryAndOnDiskUntilCleared)
{
    service.route("red", {200, png(Qt::red), "image/png"});
    EXPECT_EQ(fetch("red").pixelColor(0, 0), QColor(Qt::red));
    // One request so far.
    EXPECT_EQ(service.requests("red").size(), 1);
    EXPECT_GT(bytesOnDisk(1), 0);

    EXPECT_FALSE(cache->imageFromMemory(url("red")).isNull());
    // Served from memory without a new request.
    EXPECT_FALSE(fetch("red").isNull());
    cache->clearMemory();
    EXPECT_TRUE(cache->imageFromMemory(url("red")).isNull());
    // With memory cleared the picture comes from the disk copy, so the service still saw only one
    // request.
    EXPECT_EQ(fetch("red").pixelColor(0, 0), QColor(Qt::red));   // from disk
    EXPECT_EQ(service.requests("red").size(), 1);

    cache->clearDisk();
    EXPECT_EQ(bytesOnDisk(0), 0);
    // Makes a folder like one an interrupted clearing leaves; a new cache must remove every
    // images.cleared-* folder.
    QDir().mkpath(folder + ".cleared-left-by-a-crash");
    cache = services::ImageCache::make(folder, limits);
    ASSERT_TRUE(runUntil([&] { return QDir(home()).entryList({"images.cleared-*"}, QDir::Dirs).isEmpty(); }))
        << "folders set aside by earlier clearings are removed";
    EXPECT_FALSE(fetch("red").isNull());
    // The disk was cleared, so the new cache downloads again: a second request.
    EXPECT_EQ(service.requests("red").size(), 2);
}

TEST_F(ImageCacheTest, KeepsOnlyWholePictures)
{
    // A JPEG is used so that cutting its last 40 bytes leaves a picture without its proper end.
    QImage blue(64, 64, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QByteArray jpeg = encodedImage(blue, "JPEG");
    struct Case { const char* name; FakeReply reply; };
    // Every case must fail: a cut-off body, a JPEG missing its tail, HTML, a 404 carrying PNG
    // bytes, a body one byte over maximumImageBytes, and a dropped connection.
    const Case cases[] = {
        {"cut", FakeReply::truncate(200, png(Qt::green, QSize(200, 200)))},
        {"jpegtail", {200, jpeg.left(jpeg.size() - 40), "image/jpeg"}},
        {"text", {200, "<html>not found</html>", "text/html"}},
        {"missing", {404, png(Qt::green), "image/png"}},
        {"huge", {200, QByteArray(services::ImageCache::maximumImageBytes + 1, 'x'), "image/png"}},
        {"dropped", FakeReply::drop()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route(c.name, c.reply);
        QString reason;
        EXPECT_TRUE(fetch(c.name, &reason).isNull());
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(cache->imageFromMemory(url(c.name)).isNull());
        // Nothing was kept; the address is not asked for again at once, only once its pause has passed.
        const auto asked = service.requests(c.name).size();
        // Asked again at once, the failure is remembered and no new request is made.
        EXPECT_TRUE(fetch(c.name).isNull());
        EXPECT_EQ(service.requests(c.name).size(), asked);
        // After firstRetryPause of test time has passed, the address is requested again.
        advance(services::ImageCache::firstRetryPause);
        settle();
        EXPECT_TRUE(fetch(c.name).isNull());
        EXPECT_GT(service.requests(c.name).size(), asked);
    }
    // No failed answer left a file on disk.
    EXPECT_EQ(bytesOnDisk(0), 0);
    service.route("whole", {200, jpeg, "image/jpeg"});
    EXPECT_FALSE(fetch("whole").isNull());
}

TEST_F(ImageCacheTest, ANewLoadOnAViewReplacesItsEarlierOne)
{
    service.route("slow", FakeReply::hold(200, png(Qt::red)));
    service.route("quick", {200, png(Qt::blue), "image/png"});
    auto view = kit::ImageView::make(QRectF(0, 0, 10, 10));
    int slowAnswers = 0;
    cache->setImageWithURL(view, url("slow"), {}, [&](const QImage&, const QString&) { ++slowAnswers; });
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 1; }));
    // imageLoadURL reports the address the view is waiting for.
    EXPECT_EQ(cache->imageLoadURL(*view), url("slow"));
    QImage grey(4, 4, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    const kit::Image placeholder(grey);
    // Same address again: the placeholder is not shown and the existing load continues.
    cache->setImageWithURL(view, url("slow"), placeholder);
    EXPECT_TRUE(view->image().isNull()) << "asked again for the address it loads, the view keeps waiting for it";

    bool quickDone = false;
    // A different address shows the placeholder at once and stops the slow download, leaving one
    // load.
    cache->setImageWithURL(view, url("quick"), placeholder, [&](const QImage&, const QString&) { quickDone = true; });
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(cache->pendingLoads(), 1);   // nobody waits for the slow picture: its download stopped
    ASSERT_TRUE(runUntil([&] { return quickDone; }));
    EXPECT_EQ(view->image().image().pixelColor(0, 0), QColor(Qt::blue));

    // Releasing the stopped download changes nothing: its callback never runs and the view stays
    // blue.
    service.release("slow");
    processEvents();
    EXPECT_EQ(slowAnswers, 0);
    EXPECT_EQ(view->image().image().pixelColor(0, 0), QColor(Qt::blue));
    // Empty once nothing is loading for the view.
    EXPECT_TRUE(cache->imageLoadURL(*view).isEmpty());

    // In memory now: a reused view shows it at once.
    auto other = kit::ImageView::make(QRectF(0, 0, 10, 10));
    // The picture is already in memory, so it is set before the call returns.
    cache->setImageWithURL(other, url("quick"), {});
    EXPECT_EQ(other->image().image().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(ImageCacheTest, AViewAskedAgainForTheAddressItLoadsAnswersTheLatestAsk)
{
    service.route("slow", FakeReply::hold(200, png(Qt::red)));
    auto view = kit::ImageView::make(QRectF(0, 0, 10, 10));
    QStringList answers;
    cache->setImageWithURL(view, url("slow"), {}, [&](const QImage&, const QString&) { answers << "first"; });
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 1; }));
    // The second ask replaces the first one's callback, and only this one runs, after the image
    // has been set.
    cache->setImageWithURL(view, url("slow"), {}, [&](const QImage& image, const QString&) {
        answers << "second";
        EXPECT_EQ(view->image().image().pixelColor(0, 0), QColor(Qt::red)) << "done runs after the picture is set";
        EXPECT_FALSE(image.isNull());
    });
    service.release("slow");
    ASSERT_TRUE(runUntil([&] { return !answers.isEmpty(); }));
    settle();
    EXPECT_EQ(answers, QStringList{"second"});
    // Both asks shared a single request.
    EXPECT_EQ(service.requests("slow").size(), 1);
    EXPECT_TRUE(cache->imageLoadURL(*view).isEmpty());
}

TEST_F(ImageCacheTest, AViewGoneBeforeItsPictureCameIsLeftAlone)
{
    service.route("slow", FakeReply::hold(200, png(Qt::red)));
    auto view = kit::ImageView::make(QRectF(0, 0, 10, 10));
    bool answered = false;
    cache->setImageWithURL(view, url("slow"), {}, [&](const QImage&, const QString&) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 1; }));
    // Drops the only reference to the view while its download is held.
    view.reset();
    // The next use of the cache finds the view gone and lets its download go.
    cache->setImageWithURL(kit::ImageView::make(), QUrl(), {});
    EXPECT_EQ(cache->pendingLoads(), 0);
    service.release("slow");
    processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(ImageCacheTest, LoadsOfOneAddressShareOneDownload)
{
    service.route("shared", FakeReply::hold(200, png(Qt::red)));
    int answers = 0;
    // Each load returns a handle, and cancel drops only that caller from the shared download.
    auto first = cache->load(url("shared"), [&](const QImage& image, const QString&) { answers += !image.isNull(); });
    auto second = cache->load(url("shared"), [&](const QImage& image, const QString&) { answers += !image.isNull(); });
    auto third = cache->load(url("shared"), [&](const QImage&, const QString&) { answers += 100; });
    third.cancel();
    ASSERT_TRUE(runUntil([&] { return service.pending("shared") == 1; }));
    service.release("shared");
    ASSERT_TRUE(runUntil([&] { return answers == 2; }));
    // Lets any late answer arrive, so the count proves the cancelled third callback never ran.
    settle();
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(service.requests("shared").size(), 1);
}

TEST_F(ImageCacheTest, PrefetchesIntoTheCacheAndStopsWhenCancelled)
{
    service.route("a", {200, png(Qt::red), "image/png"});
    service.route("b", {200, png(Qt::blue), "image/png"});
    service.route("held", FakeReply::hold(200, png(Qt::green)));
    cache->prefetchURLs({url("a"), url("b")});
    ASSERT_TRUE(runUntil([&] { return !cache->imageFromMemory(url("a")).isNull() && !cache->imageFromMemory(url("b")).isNull(); }));

    cache->prefetchURLs({url("held")});
    ASSERT_TRUE(runUntil([&] { return service.pending("held") == 1; }));
    // Stops the held download; once released later, its picture is not put in memory.
    cache->cancelPrefetching();
    EXPECT_EQ(cache->pendingLoads(), 0);
    service.release("held");
    processEvents();
    EXPECT_TRUE(cache->imageFromMemory(url("held")).isNull());
}

TEST_F(ImageCacheTest, StaysWithinItsMemoryAndDiskBounds)
{
    const QByteArray big = png(Qt::red, QSize(100, 100));   // 40,000 bytes of pixels; a small file
    // Fits two 40,000-byte pictures but not three.
    limits.memoryBytes = 100000;
    // Two and a half files, so at most two fit on disk.
    limits.diskBytes = big.size() * 2 + big.size() / 2;
    cache = services::ImageCache::make(folder, limits);
    for (const char* name : {"one", "two", "three", "four"}) {
        service.route(name, {200, big, "image/png"});
        EXPECT_FALSE(fetch(name).isNull());
    }
    EXPECT_LE(cache->memoryBytes(), limits.memoryBytes);
    EXPECT_FALSE(cache->imageFromMemory(url("four")).isNull());
    // After four loads, "one", the first loaded, is gone from memory while "four" stays.
    EXPECT_TRUE(cache->imageFromMemory(url("one")).isNull());
    // Two files remain, within the disk limit.
    EXPECT_LE(bytesOnDisk(2), limits.diskBytes);
}

TEST_F(ImageCacheTest, ReadsLocalFilesAsTheyAreAndRefusesOtherSchemes)
{
    const QString path = home() + "/picture.png";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(Qt::red));
    file.close();
    bool done = false;
    cache->load(QUrl::fromLocalFile(path), [&](const QImage& image, const QString&) {
        done = true;
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(cache->imageFromMemory(QUrl::fromLocalFile(path)).isNull());   // a changed file shows at once

    QString reason;
    done = false;
    // An unsupported scheme fails with a reason instead of loading.
    cache->load(QUrl("ftp://example.com/a.png"), [&](const QImage& image, const QString& why) {
        done = image.isNull();
        reason = why;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_FALSE(reason.isEmpty());
}
