/*
 * Tests how a Rezuraviziz cine names and keeps its files. This covers paths for own and service
 * cines, cache names built from remote text, the choice of download quality, a remembered on-disk
 * answer, file removal and replacement, still images, and the bounded caches of first frames and
 * transforms. The fixture makes the cine cache folder and installs model hooks that read its wifi
 * and startedCount fields. It clears the cine caches before and after each test, so a test steers
 * the hooks just by assigning those fields.
 */
#include "rezuraviziz/model/Rezuraviziz.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

class RezuravizizFilesTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        QDir().mkpath(MivoGetCineCacheDirectory());
        installHooks();
        Rezuraviziz::clearCaches();
    }

    void TearDown() override
    {
        Rezuraviziz::clearCaches();
        ModelTest::TearDown();
    }

    void installHooks()
    {
        MivoModelHooks hooks;
        // The hooks capture this, so they read the fields at call time and a test can change them
        // between calls.
        hooks.isWIFI = [this] { return wifi; };
        hooks.startedCount = [this] { return startedCount; };
        MivoSetModelHooks(std::move(hooks));
    }

    // A cine of the service with the movie at public/uploads/<id>.mov.
    std::shared_ptr<Rezuraviziz> serviceCine(const QString& id = "7")
    {
        auto cine = std::make_shared<Rezuraviziz>();
        cine->setObjectId(id);
        // setupCachedTempPaths comes after the id and remote path are set, because the cached
        // names are made from them.
        cine->setRemotePath("public/uploads/" + id + ".mov");
        cine->setFinalMovieURL(QUrl("https://example.com/uploads/" + id + ".mov"));
        cine->setFinalMovieURL3G(QUrl("https://example.com/uploads/" + id + ".mp4"));
        cine->setupCachedTempPaths();
        return cine;
    }

    static void touch(const QString& path, const QByteArray& bytes = "x")
    {
        QFile file(path);
        // An ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool wifi = false;
    int startedCount = 1;
};

}

TEST_F(RezuravizizFilesTest, NamesTheFilesOfAnOwnCine)
{
    // The 12 passed here shows up in each of the three document names below.
    auto cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath({}, nullptr, nullptr, 12, 0, 2, QTransform());
    const QString documents = MivoGetDocumentsDirectory();
    EXPECT_EQ(cine->movieFilePath(), documents + "/movieFile12.mov");
    EXPECT_EQ(cine->finalMovieFilePath(), documents + "/finalMovie12.mov");
    EXPECT_EQ(cine->stabilizedMovieFilePath(), documents + "/stabilizedMovieFile12.mov");

    // While the service has no movie address, the rendered final movie is the cached one once it exists.
    EXPECT_EQ(cine->finalMovieCachePath(), cine->finalMovieCachedLQ());
    touch(cine->finalMovieFilePath());
    EXPECT_EQ(cine->finalMovieCachePath(), cine->finalMovieFilePath());
    EXPECT_TRUE(cine->isFinalMovieCachedLocally());
    cine->setFinalMovieURL(QUrl("https://example.com/uploads/9.mov"));
    EXPECT_EQ(cine->finalMovieCachePath(), cine->finalMovieCachedLQ());

    // A GIF build reads the paths, and the mask region as stored: all zero when the whole frame moves.
    cine->setMovieResolution({640, 480});
    GifGenerator::Cine gif = cine->gifGeneratorCine();
    EXPECT_EQ(gif.objectId, cine->objectId());
    EXPECT_EQ(gif.finalMovieCachePath, cine->finalMovieCachePath());
    EXPECT_EQ(gif.finalGifCachePath, cine->finalGifCachePath());
    EXPECT_EQ(gif.maskRegion, QRectF());
    EXPECT_EQ(gif.movieResolution, QSizeF(640, 480));
    cine->setMaskRegion({5, 5, 20, 20});
    EXPECT_EQ(cine->gifGeneratorCine().maskRegion, QRectF(5, 5, 20, 20));
}

TEST_F(RezuravizizFilesTest, KeepsNamesFromOutsideTextInsideTheirFolders)
{
    struct Case {
        const char* remotePath;
        const char* objectId;
        QString cacheBase;        // empty: hashed
        QString gifId;            // empty: hashed
        const char* anchorName;
    };
    // Traced from the rows: "/" and "." become "_" and a run of them folds to one, so
    // "../../etc/passwd" gives "_etc_passwd". A space, a backslash, "%" or a non-ASCII letter
    // gives a 40-digit hash instead. The anchor name keeps only the digits of the id, so "ab-12_c"
    // gives "12anchor.jpg".
    const Case cases[] = {
        {"public/uploads/7.mov", "151408758", "public_uploads_7_mov", "151408758", "151408758anchor.jpg"},
        {"public//uploads/./x-y_z.mov", "ab-12_c", "public_uploads_x-y_z_mov", "ab-12_c", "12anchor.jpg"},
        {"../../etc/passwd", "../../etc", "_etc_passwd", "", "anchor.jpg"},
        {"uploads/a b.mov", "a b", "", "", "anchor.jpg"},
        {"uploads\\..\\x.mov", "x\\y", "", "", "anchor.jpg"},
        {"uploads/%2e%2e/x.mov", "%2e", "", "", "2anchor.jpg"},
        {"uploads/caf\u00E9.mov", "caf\u00E9", "", "", "anchor.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remotePath);
        Rezuraviziz cine;
        cine.setObjectId(c.objectId);
        cine.setRemotePath(c.remotePath);
        cine.setupCachedTempPaths();

        const QString cacheDir = QDir(MivoGetCineCacheDirectory()).absolutePath();
        // Each of the three movie paths must sit directly in the cache folder, whatever the remote
        // path holds.
        for (const QString& path : {cine.finalMovieCachedHQ(), cine.finalMovieCachedLQ(), cine.finalMovieTmpDownloadPath()})
            EXPECT_EQ(QFileInfo(path).absolutePath(), cacheDir) << path.toStdString();
        EXPECT_EQ(QFileInfo(cine.finalGifCachePath()).absolutePath(), QDir(MivoGetDocumentsDirectory()).absolutePath());
        EXPECT_EQ(QFileInfo(cine.movieAnchorFramePath()).fileName(), c.anchorName);

        // The readable name (or its hash) and a digest of the whole remote path.
        const QString base = QFileInfo(cine.finalMovieCachedHQ()).completeBaseName();
        const QString readable = c.cacheBase.isEmpty() ? QStringLiteral("[0-9a-f]{40}") : QRegularExpression::escape(c.cacheBase);
        EXPECT_TRUE(QRegularExpression("^" + readable + "-[0-9a-f]{16}$").match(base).hasMatch()) << base.toStdString();
        EXPECT_EQ(QFileInfo(cine.finalMovieCachedLQ()).fileName(), base + "LQ.mov");
        EXPECT_EQ(QFileInfo(cine.finalMovieTmpDownloadPath()).fileName(), base + "_tmp_download.mov");

        const QString gif = QFileInfo(cine.finalGifCachePath()).fileName();
        if (!c.gifId.isEmpty()) {
            EXPECT_EQ(gif, "generatedFinalGif" + c.gifId + ".gif");
        } else {
            EXPECT_TRUE(QRegularExpression("^generatedFinalGif[0-9a-f]{40}\\.gif$").match(gif).hasMatch()) << gif.toStdString();
        }
    }
}

TEST_F(RezuravizizFilesTest, NoTwoCinesShareACacheFile)
{
    // Remote paths that read alike once "." and "/" fold together, a path ending where another's
    // low-quality or temporary file name goes on, and an own cine whose id reads like a remote path.
    struct Cine {
        const char* remotePath;   // empty: an own cine
        const char* objectId;
    };
    const Cine cines[] = {
        {"u1/movie.mov", "1"},     {"u1.movie/mov", "2"},     {"u1//movie..mov", "3"},  {"a/b.mov", "4"},
        {"a/b.movLQ", "5"},        {"a/b.mov_tmp_download", "6"}, {"", "7"},            {"", "7LQ"},
        {"cachedFinalMovie7", "8"}, {"", "u1_movie_mov"},
    };
    QMap<QString, QString> owner;
    for (const Cine& c : cines) {
        Rezuraviziz cine;
        cine.setObjectId(c.objectId);
        // An empty remote path is left unset, which makes the cine an own one.
        if (*c.remotePath)
            cine.setRemotePath(c.remotePath);
        cine.setupCachedTempPaths();
        const QString who = QStringLiteral("%1 %2").arg(c.remotePath, c.objectId);
        // Every path is recorded with its cine, so a path met twice names both cines in the
        // failure.
        for (const QString& path : {cine.finalMovieCachedHQ(), cine.finalMovieCachedLQ(), cine.finalMovieTmpDownloadPath()}) {
            EXPECT_FALSE(owner.contains(path)) << path.toStdString() << " of " << who.toStdString() << " is also "
                                               << owner.value(path).toStdString() << "'s";
            owner.insert(path, who);
        }
    }
}

TEST_F(RezuravizizFilesTest, ChoosesTheDownloadQuality)
{
    struct Case {
        bool wifi;
        bool hqOnDisk;
        bool has3G;
        bool cacheIsHQ;
        bool urlIsHQ;
    };
    // Traced: on wifi both the cache and the URL are high quality, and off wifi with a 3G URL both
    // are low. A high-quality file already on disk is used off wifi while the download stays low.
    // With no 3G URL the high-quality URL is the only one, while the cache path stays low.
    const Case cases[] = {
        {true, false, true, true, true},
        {false, false, true, false, false},
        {false, true, true, true, false},
        {false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wifi << c.hqOnDisk << c.has3G);
        wifi = c.wifi;
        auto cine = serviceCine();
        cine->setShouldDownloadHighQuality(wifi);
        if (!c.has3G)
            cine->setFinalMovieURL3G({});
        // Every case uses the cine with id "7", so a high-quality file touched by an earlier case
        // is removed first.
        QFile::remove(cine->finalMovieCachedHQ());
        if (c.hqOnDisk)
            touch(cine->finalMovieCachedHQ());
        EXPECT_EQ(cine->finalMovieCachePath(), c.cacheIsHQ ? cine->finalMovieCachedHQ() : cine->finalMovieCachedLQ());
        EXPECT_EQ(cine->finalMovieURLAutoQuality(), c.urlIsHQ ? cine->finalMovieURL() : cine->finalMovieURL3G());
    }
}

TEST_F(RezuravizizFilesTest, RemembersAMovieOnDiskForOneForegroundPeriod)
{
    auto cine = serviceCine();
    EXPECT_FALSE(cine->isFinalMovieCachedLocally());
    touch(cine->finalMovieCachedLQ());
    EXPECT_TRUE(cine->isFinalMovieCachedLocally());   // a no is never remembered

    QFile::remove(cine->finalMovieCachedLQ());
    EXPECT_TRUE(cine->isFinalMovieCachedLocally());   // answered without the disk
    // A new foreground period drops the remembered answer, and the disk is asked again.
    ++startedCount;
    EXPECT_FALSE(cine->isFinalMovieCachedLocally());

    // A switch to high quality (after a 404 on the low one) forgets the answer.
    touch(cine->finalMovieCachedLQ());
    EXPECT_TRUE(cine->isFinalMovieCachedLocally());
    cine->setHighDownloadQuality(true);
    EXPECT_EQ(cine->finalMovieCachePath(), cine->finalMovieCachedHQ());
    EXPECT_FALSE(cine->isFinalMovieCachedLocally());
    EXPECT_EQ(cine->finalMovieURLAutoQuality(), cine->finalMovieURL());
}

TEST_F(RezuravizizFilesTest, RemovesAndReplacesItsMovies)
{
    auto cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath({}, nullptr, nullptr, 4, 0, 2, QTransform());

    // Not on disk: nothing happens, and the asset opened on the missing file is kept.
    touch(cine->movieFilePath());
    ASSERT_TRUE(cine->finalMovieAsset().has_value());
    cine->removeFinalMovieCachedAsset();
    EXPECT_TRUE(QFile::exists(cine->movieFilePath()));
    // The asset was opened on the low-quality cache path, which has no file.
    EXPECT_EQ(cine->finalMovieAsset()->path(), cine->finalMovieCachedLQ());

    const QString tmp = home() + "/rendered.mov";
    touch(tmp, "rendered");
    // The rendered file is copied into place: its bytes end up in the final movie, and the
    // temporary file is still there at the end.
    cine->updateFinalMovieWithTmpMoviePath(tmp);
    EXPECT_EQ(contents(cine->finalMovieFilePath()), "rendered");
    ASSERT_TRUE(cine->finalMovieAsset().has_value());
    EXPECT_EQ(cine->finalMovieAsset()->path(), cine->finalMovieFilePath());

    cine->removeFinalMovieCachedAsset();
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_FALSE(cine->isFinalMovieCachedLocally());

    touch(cine->finalMovieFilePath());
    // An empty path removes the final movie and leaves the earlier temporary file alone.
    cine->updateFinalMovieWithTmpMoviePath({});
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_TRUE(QFile::exists(tmp));

    touch(cine->movieFilePath());
    touch(cine->finalMovieFilePath());
    cine->deleteFiles();
    EXPECT_FALSE(QFile::exists(cine->movieFilePath()));
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
}

TEST_F(RezuravizizFilesTest, SavesAStillImageOnce)
{
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue = red;
    blue.fill(Qt::blue);
    const QString path = home() + "/still.jpg";
    Rezuraviziz::saveImageIfNecessary(red, path);
    // The path already has a still, so the blue one is not written.
    Rezuraviziz::saveImageIfNecessary(blue, path);
    const QImage loaded = Rezuraviziz::loadImageIfNecessary(path);
    ASSERT_FALSE(loaded.isNull());
    // A margin for JPEG loss: the red channel only has to stay above 200.
    EXPECT_GT(qRed(loaded.pixel(4, 4)), 200);
    EXPECT_TRUE(Rezuraviziz::loadImageIfNecessary(home() + "/none.jpg").isNull());
}

// A still written on a full disk leaves no file behind: an empty one would stand for the still from then on, as a
// still is written only where none exists. Once there is room the next write keeps it whole.
TEST_F(RezuravizizFilesTest, AStillThatDoesNotFitOnTheDiskLeavesNoFileAndIsWrittenOnceThereIsRoom)
{
    ASSERT_TRUE(QDir().mkpath(home() + "/stills"));
    SmallFileSystem disk(1, home() + "/stills");
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
    QImage still(64, 64, QImage::Format_RGB32);
    // Each pixel is set from its coordinates, so the image is not one flat colour.
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x)
            still.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 53) % 256));
    const QString path = disk.path() + "/still.jpg";

    disk.fill();
    Rezuraviziz::saveImageIfNecessary(still, path);
    EXPECT_FALSE(QFile::exists(path)) << "a still of " << QFileInfo(path).size() << " bytes stands for the one not written";

    disk.makeRoom();
    // With room made, the same call now writes the still, as its size after loading shows.
    Rezuraviziz::saveImageIfNecessary(still, path);
    const QImage loaded = Rezuraviziz::loadImageIfNecessary(path);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), still.size());
}

TEST_F(RezuravizizFilesTest, CachesTheFirstFrameAndTransformOfCachedMovies)
{
    const QString clip = syntheticClip({.width = 160, .height = 120, .seconds = 0.2, .rotation = 90, .sound = false});
    ASSERT_FALSE(clip.isEmpty());
    wifi = true;
    auto cine = serviceCine();
    // An identity recording transform, which the cached transform falls back to while nothing is
    // cached.
    cine->setRecordingTransform(QTransform(1, 0, 0, 1, 0, 0));
    ASSERT_TRUE(QFile::copy(clip, cine->finalMovieCachedHQ()));

    // Seventy movies already cached: the oldest makes room for the new one.
    for (int i = 0; i < Rezuraviziz::maxCachedMovieInfos; ++i)
        Rezuraviziz::recacheFinalMovieInfoAsync(*serviceCine(QString::number(100 + i)), QImage(1, 1, QImage::Format_RGB32), {});
    // The image overload stores its entry at once, as the byte check after each call in the next
    // test relies on. Filling every slot means the next entry pushes one out. The list runs oldest
    // first, so its front is the one that goes.
    const QString oldest = Rezuraviziz::cachedMovieInfoPaths().front();

    EXPECT_EQ(cine->finalMovieCachedTransform(), cine->recordingTransform());
    Rezuraviziz::recacheFinalMovieInfoAsync(cine);
    // The read finishes later, so the test waits for the frame.
    ASSERT_TRUE(runUntil([&] { return !cine->finalMovieCachedAnchorFrame().isNull(); }));
    // The frame keeps the movie's stored 160×120 size; the 90-degree rotation is kept as a
    // transform instead.
    EXPECT_EQ(cine->finalMovieCachedAnchorFrame().size(), QSize(160, 120));
    EXPECT_EQ(cine->finalMovieCachedTransform(), rotationTransform(90, {160, 120}));
    const auto paths = Rezuraviziz::cachedMovieInfoPaths();
    EXPECT_EQ(paths.size(), size_t(Rezuraviziz::maxCachedMovieInfos));
    EXPECT_EQ(paths.back(), cine->finalMovieCachePath());
    EXPECT_EQ(std::count(paths.begin(), paths.end(), oldest), 0);

    // The engine's own final frame comes first.
    QImage engineFrame(2, 2, QImage::Format_RGB32);
    engineFrame.fill(Qt::green);
    cine->setFinalMovieAnchorFrame(engineFrame);
    EXPECT_EQ(cine->finalMovieCachedAnchorFrame(), engineFrame);

    Rezuraviziz::clearCaches();
    EXPECT_TRUE(Rezuraviziz::cachedMovieInfoPaths().empty());
    // With the caches cleared, the transform falls back to the recording transform again.
    EXPECT_EQ(cine->finalMovieCachedTransform(), cine->recordingTransform());
}

TEST_F(RezuravizizFilesTest, KeepsTheStillsWithinTheirBytesAndNoLargerThanACardShowsThem)
{
    // A 720p movie read in the background: its still comes down to a card's 600 pixels on its shorter side.
    const QString clip = syntheticClip({.width = 1280, .height = 720, .seconds = 0.2, .sound = false});
    ASSERT_FALSE(clip.isEmpty());
    wifi = true;
    auto cine = serviceCine();
    ASSERT_TRUE(QFile::copy(clip, cine->finalMovieCachedHQ()));
    Rezuraviziz::recacheFinalMovieInfoAsync(cine);
    ASSERT_TRUE(runUntil([&] { return !cine->finalMovieCachedAnchorFrame().isNull(); }));
    // Traced: 720 scaled to 600 is a factor of 600/720, and 1280 × 600/720 = 1066.7, kept as 1067.
    EXPECT_EQ(cine->finalMovieCachedAnchorFrame().size(), QSize(1067, 600));

    // Stills of large movies, stored one after another: the oldest go to keep the bytes in bounds, the newest stay.
    QImage large(1920, 1080, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    std::vector<std::shared_ptr<Rezuraviziz>> cines{cine};
    const auto heldBytes = [&] {
        qsizetype bytes = 0;
        for (const auto& c : cines)
            bytes += c->finalMovieCachedAnchorFrame().sizeInBytes();
        return bytes;
    };
    for (int i = 0; i < 30; ++i) {
        cines.push_back(serviceCine(QString::number(200 + i)));
        Rezuraviziz::recacheFinalMovieInfoAsync(*cines.back(), large, {});
        // Checked after each store: the stills still held never add up to more than the bound.
        ASSERT_LE(heldBytes(), Rezuraviziz::maxCachedStillBytes) << "after " << i + 1 << " stills";
    }
    EXPECT_EQ(cines.back()->finalMovieCachedAnchorFrame().size(), QSize(1067, 600));
    EXPECT_FALSE(cines[cines.size() - 2]->finalMovieCachedAnchorFrame().isNull());
    // The two oldest stills, the first large one and the movie's own, are gone; the newest and the
    // one before it stay.
    EXPECT_TRUE(cines[1]->finalMovieCachedAnchorFrame().isNull());
    EXPECT_TRUE(cine->finalMovieCachedAnchorFrame().isNull());
}

TEST_F(RezuravizizFilesTest, LeavesTheMovieInfoCachesEmptyWhereTheyAreNotRead)
{
    const QString clip = syntheticClip({.seconds = 0.2, .sound = false});
    ASSERT_FALSE(clip.isEmpty());
    struct Case {
        const char* name;
        const char* machine;
        const char* systemVersion;
        bool movieOnDisk;
    };
    const Case cases[] = {
        {"slow device", "iPhone3,1", "7.0", true},
        {"old system", "iPhone5,2", "5.1", true},
        {"no movie", "iPhone5,2", "7.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Globals are reset and the hooks installed again before MivoDetectDeviceClass reads the
        // settings below.
        MivoResetGlobalsForTesting();
        installHooks();
        ScopedSetting machine("machine", c.machine);
        ScopedSetting version("systemVersion", c.systemVersion);
        MivoDetectDeviceClass();
        auto cine = serviceCine();
        cine->setRecordingTransform(QTransform(0, 1, -1, 0, 0, 0));
        // The low-quality file is removed first, so the no-movie case really has none on disk.
        QFile::remove(cine->finalMovieCachedLQ());
        if (c.movieOnDisk) {
            ASSERT_TRUE(QFile::copy(clip, cine->finalMovieCachedLQ()));
        }
        Rezuraviziz::recacheFinalMovieInfoAsync(cine);
        // Only pending events are run, since nothing is expected to be cached.
        processEvents();
        EXPECT_TRUE(Rezuraviziz::cachedMovieInfoPaths().empty());
        EXPECT_EQ(cine->finalMovieCachedTransform(), cine->recordingTransform());
    }
}
