#include "service/MovieGif.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using service::MovieFrames;
using service::MovieTurns;

// A movie of `frames` 16 x 16 pictures at 25 a second made by the ffmpeg command with the given x264 settings, once
// per process; its path.
QString tinyMovie(int frames, const QString& x264, QSize size = QSize(16, 16))
{
    const QString path = QStringLiteral("%1/tiny-%2-%3-%4x%5.mov")
                             .arg(fixtureFolder())
                             .arg(frames)
                             .arg(QString(x264).replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('='), QLatin1Char('_')))
                             .arg(size.width())
                             .arg(size.height());
    if (!QFile::exists(path)) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(size.width()).arg(size.height()), "-frames:v",
                      QString::number(frames), "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params",
                      x264, "-pix_fmt", "yuv420p", path});
        EXPECT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    }
    return path;
}

// What a movie costs to read is bounded whatever it holds: its GIF's frames are read with at most
// kMostFramesDecoded frames decoded, however many frames it has and however far apart its key frames lie (one at the
// start of a movie of 20,000 frames, one every frame), and a movie of the GIF's own length is read whole, every frame
// given once, from its own time. A picture larger than a cine's is refused before any frame is decoded. (What the
// bytes decoded are held to shows in bench_service --gifs: tiny pictures never reach it.)
TEST(ServiceMovieRead, DecodesABoundedNumberOfFramesWhateverTheMovie)
{
    struct Case {
        const char* name;
        QString movie;
        MovieFrames::Outcome outcome;
        int given;   // frames given; 0: any number
    };
    const Case cases[] = {
        {"150 frames", tinyMovie(150, "keyint=250"), MovieFrames::Read, 150},
        {"3,600 frames, a key frame every 250", tinyMovie(3600, "keyint=250"), MovieFrames::Read, 0},
        {"20,000 frames after one key frame", tinyMovie(20000, "keyint=infinite:scenecut=0"), MovieFrames::Read, 0},
        {"20,000 key frames", tinyMovie(20000, "keyint=1"), MovieFrames::Read, 150},
        {"a picture larger than a cine's", tinyMovie(2, "keyint=250", QSize(1922, 1080)), MovieFrames::PictureTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::exists(c.movie));
        std::vector<double> times;
        const MovieFrames read = service::readFramesForGif(c.movie.toStdString(), [&](const QImage& picture, const QTransform&, double seconds) {
            EXPECT_EQ(picture.size(), QSize(16, 16));
            times.push_back(seconds);
            return true;
        });
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_LE(read.framesDecoded, service::kMostFramesDecoded);
        EXPECT_LE(QFileInfo(c.movie).size(), service::kMostBytesDecoded) << "the bytes would bound the frames read";
        if (c.outcome != MovieFrames::Read) {
            EXPECT_EQ(read.framesDecoded, 0);
            EXPECT_TRUE(times.empty());
            continue;
        }
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.front(), 0);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        if (c.given)
            EXPECT_EQ(int(times.size()), c.given);
        if (c.given == 150) {
            // At each of the times, the frame then on screen (shown from at most a frame, 1/25 s, before it) or a key
            // frame before the next.
            for (size_t i = 0; i < times.size(); ++i) {
                const double at = read.seconds * double(i) / 150, next = read.seconds * double(i + 1) / 150;
                EXPECT_LT(times[i], next) << i;
                EXPECT_GT(times[i], at - 0.04) << i;
            }
        }
    }
}

// Movie work takes its turns by what each person's movies have lately cost: of those waiting, the person whose work
// cost the least goes first (a check before a GIF), so that one who uploads much waits behind one who uploads little,
// however long each has waited. A wait that reaches its time, or the turns' stop, gives no turn.
TEST(ServiceMovieTurns, ThePersonWhoseMoviesCostLeastGoesFirst)
{
    constexpr service::Id ada = 1, ben = 2, cy = 3;
    MovieTurns turns(1);
    ASSERT_TRUE(turns.begin(ada, MovieTurns::Kind::Check));
    std::mutex mutex;
    std::vector<std::string> order;
    const auto next = [&](service::Id person, MovieTurns::Kind kind, const char* name) {
        return std::async(std::launch::async, [&, person, kind, name] {
            if (!turns.begin(person, kind))
                return;
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            turns.end(person, 0);
        });
    };
    auto adasGif = next(ada, MovieTurns::Kind::Gif, "Ada's GIF");
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 1; }));
    auto bensGif = next(ben, MovieTurns::Kind::Gif, "Ben's GIF");
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 2; }));
    auto cysCheck = next(cy, MovieTurns::Kind::Check, "Cy's check");
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 3; }));
    EXPECT_FALSE(turns.begin(cy, MovieTurns::Kind::Check, MovieTurns::Clock::now())) << "a wait past its time";

    turns.end(ada, 5.0);   // her check's processor time
    adasGif.get();
    bensGif.get();
    cysCheck.get();
    EXPECT_EQ(order, (std::vector<std::string>{"Cy's check", "Ben's GIF", "Ada's GIF"}));
    EXPECT_GT(turns.lateCost(ada), 4.0);
    EXPECT_EQ(turns.lateCost(ben), 0);

    ASSERT_TRUE(turns.begin(ben, MovieTurns::Kind::Gif));
    auto stopped = std::async(std::launch::async, [&] { return turns.begin(cy, MovieTurns::Kind::Gif); });
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 1; }));
    turns.stop();
    EXPECT_FALSE(stopped.get());
    EXPECT_TRUE(turns.stopping());
}

}
