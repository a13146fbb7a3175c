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
// start of a movie of 20,000 frames, one every frame). A movie of up to kMostFramesDecoded frames is read exactly,
// each frame decoded at most once: every time gets the frame on screen at it, given once from its own time, whether
// its key frames lie 250 frames apart or a second apart with frames reordered around them (the app's final movies).
// Of a longer movie with a key frame a second, every time still gets a picture of its own. A picture larger than a
// cine's is refused before any frame is decoded. (What the bytes decoded are held to shows in bench_service --gifs:
// tiny pictures never reach it.)
TEST(ServiceMovieRead, DecodesABoundedNumberOfFramesWhateverTheMovie)
{
    constexpr double frameSeconds = 1.0 / 25;
    struct Case {
        const char* name;
        QString movie;
        MovieFrames::Outcome outcome;
        int frames;   // the movie's
        int given;    // frames given; 0: any number
        bool timed;   // each frame given is the one on screen at its time, or (of a movie not read whole) a key frame
                      // before the next time
    };
    const Case cases[] = {
        {"600 frames, a key frame every 250", tinyMovie(600, "keyint=250"), MovieFrames::Read, 600, 150, true},
        {"543 frames, a key frame a second, reordered", tinyMovie(543, "keyint=25:bframes=3:b-pyramid=normal"),
         MovieFrames::Read, 543, 150, true},
        {"150 frames", tinyMovie(150, "keyint=250"), MovieFrames::Read, 150, 150, true},
        {"3,600 frames, a key frame a second", tinyMovie(3600, "keyint=25"), MovieFrames::Read, 3600, 150, false},
        {"3,600 frames, a key frame every 250", tinyMovie(3600, "keyint=250"), MovieFrames::Read, 3600, 0, false},
        {"20,000 frames after one key frame", tinyMovie(20000, "keyint=infinite:scenecut=0"), MovieFrames::Read, 20000, 0, false},
        {"20,000 key frames", tinyMovie(20000, "keyint=1"), MovieFrames::Read, 20000, 150, true},
        {"a picture larger than a cine's", tinyMovie(2, "keyint=250", QSize(1922, 1080)), MovieFrames::PictureTooLarge, 2, 0, false},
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
        const bool whole = c.frames <= service::kMostFramesDecoded;
        if (whole)
            EXPECT_LE(read.framesDecoded, c.frames) << "a frame decoded twice";
        for (size_t i = 0; c.timed && i < times.size(); ++i) {
            const double at = read.seconds * double(i) / 150, next = read.seconds * double(i + 1) / 150;
            if (whole) {
                // The frame on screen at the time (shown from at most a frame before it).
                EXPECT_LE(times[i], at + 1e-9) << i;
                EXPECT_GT(times[i], at - frameSeconds) << i;
            } else {
                // That frame, or a key frame before the next time.
                EXPECT_LT(times[i], next) << i;
                EXPECT_GT(times[i], at - frameSeconds) << i;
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
    EXPECT_FALSE(turns.begin(cy, MovieTurns::Kind::Check, false, MovieTurns::Clock::now())) << "a wait past its time";

    turns.end(ada, 5.0);   // her check's processor time
    adasGif.get();
    bensGif.get();
    cysCheck.get();
    EXPECT_EQ(order, (std::vector<std::string>{"Cy's check", "Ben's GIF", "Ada's GIF"}));
    EXPECT_GT(turns.lateCost(ada), 4.0);
    EXPECT_EQ(turns.lateCost(ben), 0);

    ASSERT_TRUE(turns.begin(ben, MovieTurns::Kind::Gif));
    EXPECT_FALSE(turns.tryBegin(cy, MovieTurns::Kind::Gif)) << "a second turn";
    auto stopped = std::async(std::launch::async, [&] { return turns.begin(cy, MovieTurns::Kind::Gif); });
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 1; }));
    turns.stop();
    EXPECT_FALSE(stopped.get());
    EXPECT_TRUE(turns.stopping());
}

// One turn more than those of any work is kept for small movies' work: while large movies' work holds every other
// turn, the cheapest small movie's work goes at once, whatever the large work waiting would cost; one small piece at
// a time takes it, and the large work waiting still takes the next turn a large piece leaves.
TEST(ServiceMovieTurns, ASmallMoviesWorkGoesBesideTheLargeInATurnKeptForIt)
{
    constexpr service::Id ada = 1, ben = 2, cy = 3, dee = 4;
    constexpr bool small = true;
    MovieTurns turns(1);
    ASSERT_TRUE(turns.begin(ada, MovieTurns::Kind::Check));
    turns.end(ada, 1.0);
    ASSERT_TRUE(turns.begin(cy, MovieTurns::Kind::Check));
    turns.end(cy, 3.0);
    ASSERT_TRUE(turns.begin(dee, MovieTurns::Kind::Check));
    turns.end(dee, 4.0);

    ASSERT_TRUE(turns.begin(ada, MovieTurns::Kind::Gif));
    auto bensGif = std::async(std::launch::async, [&] { return turns.begin(ben, MovieTurns::Kind::Gif); });
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 1; }));
    EXPECT_TRUE(turns.tryBegin(cy, MovieTurns::Kind::Gif, small)) << "the small turn, though Ben costs less";
    EXPECT_FALSE(turns.tryBegin(dee, MovieTurns::Kind::Gif, small)) << "a second small piece beside the first";
    auto deesCheck = std::async(std::launch::async, [&] { return turns.begin(dee, MovieTurns::Kind::Check, small); });
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 2; }));

    turns.end(cy, 0, small);
    EXPECT_TRUE(deesCheck.get()) << "the small turn, free again";
    EXPECT_EQ(turns.waiting(), 1) << "Ben's GIF has no turn while Ada's holds the large one";
    turns.end(ada, 0);
    EXPECT_TRUE(bensGif.get());
    turns.end(dee, 0, small);
    turns.end(ben, 0);
}

}
