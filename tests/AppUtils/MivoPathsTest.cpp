/*
 * Tests MivoPaths: the fixed folders under the test home, temporary movie names claimed by
 * creating an empty file, deleting files by suffix, and UUID strings. PathsTest re-caches the temp
 * path after AppTest::SetUp so it points into that test's home. Its TearDown clears any number
 * source injected with MivoSetTempMovieNumberSourceForTesting, whose lambda captures test locals.
 */
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "tests/support/AppTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <deque>

namespace {

class PathsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRecacheTempPath();
    }
    void TearDown() override
    {
        MivoSetTempMovieNumberSourceForTesting({});
        AppTest::TearDown();
    }

    // Creates or truncates the file; an ASSERT inside this void helper ends only the helper, not
    // the calling test.
    static void touch(const QString& path, const QByteArray& contents = {})
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
};

}

TEST_F(PathsTest, DirectoriesArePrivateFoldersOfTheHome)
{
    EXPECT_EQ(MivoGetDocumentsDirectory(), home() + "/Documents");
    EXPECT_EQ(MivoGetLibraryDirectory(), home() + "/Library");
    EXPECT_EQ(MivoGetCachesDirectory(), home() + "/Caches");
    EXPECT_EQ(MivoGetCineCacheDirectory(), home() + "/Caches/cached_kelmoras_14");
    EXPECT_EQ(MivoGetTempPath(), home() + "/tmp");
    // The cine cache folder is only named, not created.
    EXPECT_FALSE(QFileInfo::exists(MivoGetCineCacheDirectory()));
}

TEST_F(PathsTest, TemporaryMovieNamesAreClaimedFiles)
{
    // Plain names take numbers of up to five digits and unique names up to six, with no leading
    // zeros.
    const QRegularExpression name(QStringLiteral("^tempMovie(0|[1-9][0-9]{0,4})\\.mov$"));
    const QRegularExpression uniqueName(QStringLiteral("^tempMovie(0|[1-9][0-9]{0,5})\\.mov$"));
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        // Each path already exists as an empty file when it is returned, which is how it is
        // claimed; across the 40 calls of both kinds no path repeats.
        for (const QString& path : {MivoGetTempMoviePath(), MivoGetUniqueTempMoviePath()}) {
            const QFileInfo info(path);
            EXPECT_EQ(info.absolutePath(), MivoGetTempPath());
            EXPECT_TRUE(info.isFile()) << path.toStdString();
            EXPECT_EQ(info.size(), 0);
            EXPECT_FALSE(seen.contains(path));
            seen.insert(path);
        }
    }
    for (const QString& path : seen) {
        const QString file = QFileInfo(path).fileName();
        EXPECT_TRUE(name.match(file).hasMatch() || uniqueName.match(file).hasMatch()) << file.toStdString();
    }
}

TEST_F(PathsTest, TakenNamesAreSkippedAndNeverHandedOutTwice)
{
    touch(MivoGetTempPath() + "/tempMovie7.mov", "somebody else's movie");
    // Six draws cover both calls: the first takes 7, 50007 and 8, and the second 7, 8 and 9, so
    // both an existing file and a name handed out earlier are skipped.
    std::deque<std::uint32_t> draws = {7, 50007, 8, 7, 8, 9};
    MivoSetTempMovieNumberSourceForTesting([&] {
        const std::uint32_t n = draws.front();
        draws.pop_front();
        return n;
    });

    EXPECT_EQ(MivoGetTempMoviePath(), MivoGetTempPath() + "/tempMovie8.mov");   // 7 exists; 50007 is 7 again
    EXPECT_EQ(MivoGetTempMoviePath(), MivoGetTempPath() + "/tempMovie9.mov");   // 8 was claimed by the first
    // The file that was already there keeps its contents, so claiming a name never overwrites.
    QFile existing(MivoGetTempPath() + "/tempMovie7.mov");
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "somebody else's movie");
}

TEST_F(PathsTest, DeletingBySuffixIsCaseSensitiveAndSilent)
{
    const QString folder = MivoGetDocumentsDirectory();
    // Mixes a lower-case match, an upper-case suffix, another extension, a hidden match, and a
    // folder whose name ends in the suffix.
    const auto populate = [&] {
        touch(folder + "/a.gif");
        touch(folder + "/b.GIF");
        touch(folder + "/c.mov");
        touch(folder + "/.hidden.gif");
        QDir(folder).mkpath("frames.gif/inner");
        touch(folder + "/frames.gif/inner/x.png");
    };
    const auto entries = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };

    populate();
    MivoDeleteFilesWithSuffix(".gif", folder);
    // Only 'b.GIF' and 'c.mov' remain: the hidden file and the 'frames.gif' folder with its
    // contents are removed too.
    EXPECT_EQ(entries(), QStringList({"b.GIF", "c.mov"}));

    populate();
    // An empty suffix matches every entry, yet the folder itself stays.
    MivoDeleteFilesWithSuffix(QString(), folder);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A folder that does not exist is not created.
    MivoDeleteFilesWithSuffix(QString(), home() + "/no/such/folder");
    EXPECT_FALSE(QFileInfo::exists(home() + "/no/such/folder"));
}

TEST_F(PathsTest, UUIDsAreUpperCaseAndFresh)
{
    // The form is upper-case hex in groups of 8-4-4-4-12, and two calls must give different
    // strings.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = MivoCreateUUIDString();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(MivoCreateUUIDString(), first);
}
