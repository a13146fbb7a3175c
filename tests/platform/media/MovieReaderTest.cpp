/*
 * Checks MovieReader against clips built by syntheticClip, files written here, compositions made
 * with MovieAsset::timeRange and MovieAsset::sequence, and damaged copies of a clip. The cases
 * cover the figures reported in info(), every frame and sample in order, ranges, volume ramps,
 * cancelling, refused inputs and checkMovieIsWhole. Each test opens a reader, reads all its video
 * with readFrame until it returns an empty frame, and then reads all its sound with readSamples.
 * The ClipShape cases give a size, a rate as a fraction, a length in seconds, a rotation and
 * whether there is sound, as the expected figures show.
 */
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/WaitLimit.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

using namespace media;

namespace {

// Records a test failure carrying the error description when open gives null, but still returns
// that null so the caller's ASSERT_TRUE stops the test.
std::unique_ptr<MovieReader> openReader(const MovieAsset& asset, ReaderOptions options = {})
{
    MediaError error;
    auto reader = MovieReader::open(asset, std::move(options), &error);
    EXPECT_TRUE(reader) << error.description.toStdString();
    return reader;
}

// Reads frames until readFrame gives one that tests false, which happens at the end, after an
// error or after cancel. The size is checked only when expectedSize is valid; the default QSize is
// invalid, so it skips the check.
std::vector<MediaTime> readFrameTimes(MovieReader& reader, QSize expectedSize = {})
{
    std::vector<MediaTime> times;
    while (const Frame frame = reader.readFrame()) {
        if (expectedSize.isValid()) {
            EXPECT_EQ(QSize(frame.width(), frame.height()), expectedSize);
        }
        times.push_back(frame.time());
    }
    return times;
}

// Reads all sound and checks it is contiguous; returns its start and its sample count.
std::pair<MediaTime, std::int64_t> readSound(MovieReader& reader)
{
    // Both times stay invalid when no buffer comes, so a reader with no sound in range returns an
    // invalid start and a count of 0.
    MediaTime start = MediaTime::invalid();
    MediaTime expected = MediaTime::invalid();
    std::int64_t count = 0;
    while (const auto samples = reader.readSamples()) {
        if (!start.isValid()) {
            start = samples->time();
        } else {
            // Each buffer must begin exactly at the previous buffer's endTime; a buffer that
            // starts after it is a gap and one that starts before it is an overlap.
            EXPECT_EQ(samples->time(), expected) << "gap or overlap in the sound";
        }
        expected = samples->endTime();
        count += samples->sampleCount();
    }
    return {start, count};
}

// Truncate overwrites a file left by an earlier case of the same name. A failed open is only
// recorded, and the path is returned all the same.
QString writeFile(const QString& name, const QByteArray& data)
{
    const QString path = fixtureFolder() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    return path;
}

}

TEST(MovieReader, ReportsTheFiguresOfTheFirstTracks)
{
    // For 30000/1001 over 1 s, 30 frames span 30 × 1001/30000 = 1.001 s. For 0.6 s at 25 fps the
    // clip has 15 frames. The 90° case keeps its naturalSize at the stored 80x60 and reports the
    // turn only through the transform.
    struct Case { ClipShape shape; double fps; std::int64_t frames; double seconds; };
    const Case cases[] = {
        {{160, 120, 30, 1, 1.0, 0, true}, 30.0, 30, 1.0},
        {{64, 48, 15, 1, 1.0, 0, false}, 15.0, 15, 1.0},
        {{96, 64, 30000, 1001, 1.0, 0, true}, 29.97, 30, 1.001},
        {{80, 60, 25, 1, 0.6, 90, true}, 25.0, 15, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(syntheticClip(c.shape).toStdString());
        const auto reader = openReader(MovieAsset::file(syntheticClip(c.shape)));
        ASSERT_TRUE(reader);
        const MovieInfo& info = reader->info();
        EXPECT_TRUE(info.hasVideo);
        EXPECT_EQ(info.hasAudio, c.shape.sound);
        EXPECT_NEAR(info.nominalFrameRate, c.fps, 0.01);
        EXPECT_EQ(info.videoFrameCount, c.frames);
        EXPECT_NEAR(info.duration.seconds(), c.seconds, 0.002);
        EXPECT_EQ(info.naturalSize, QSize(c.shape.width, c.shape.height));
        EXPECT_EQ(info.transform, rotationTransform(c.shape.rotation, info.naturalSize));
    }
}

// A track whose frames come at uneven intervals: each picture held a while, then a quick run of frames, as a
// slideshow of held photos and dissolves is written. The encoder reorders frames, so decoding starts before time
// 0; the rate is the track's frames over its own duration all the same, and with the duration it gives the
// frames the track holds.
TEST(MovieReader, TheRateOfUnevenlySpacedFramesIsTheirCountOverTheTrack)
{
    // The writer's frameRate is 20, so each step is one twentieth of a second.
    struct Case { const char* name; std::vector<int> steps; };   // each frame's time in twentieths of a second
    const Case cases[] = {
        {"held, then dissolving", {0, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89}},
        {"three photos, the last held to the end",
         {0, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 125, 126, 127, 128,
          129, 130, 131, 132, 133, 134, 135}},
        {"evenly spaced", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = fixtureFolder() + QStringLiteral("/uneven.mov");
        {
            WriterSettings settings;
            settings.size = QSize(64, 48);
            settings.frameRate = 20;
            MediaError error;
            auto writer = MovieWriter::create(path, settings, &error);
            ASSERT_TRUE(writer) << error.description.toStdString();
            for (std::size_t i = 0; i < c.steps.size(); ++i)
                ASSERT_TRUE(writer->appendFrame(indexedFrame(QSize(64, 48), int(i)), MediaTime::make(c.steps[i], 20)));
            ASSERT_TRUE(writer->finish());
        }
        const auto reader = openReader(MovieAsset::file(path));
        ASSERT_TRUE(reader);
        const MovieInfo& info = reader->info();
        const auto frames = std::int64_t(c.steps.size());
        ASSERT_EQ(info.videoFrameCount, frames);
        // The last frame lasts as long as the interval before it.
        const double seconds = (c.steps.back() + (c.steps.back() - c.steps[c.steps.size() - 2])) / 20.0;
        EXPECT_NEAR(info.duration.seconds(), seconds, 1e-6);
        EXPECT_NEAR(info.nominalFrameRate, double(frames) / seconds, 1e-6);
        // Rounding duration × rate must give back the exact frame count, e.g. 4.5 × 4.889 ≈ 22.
        EXPECT_EQ(std::int64_t(info.duration.seconds() * info.nominalFrameRate + 0.5), frames);
        EXPECT_EQ(std::int64_t(readFrameTimes(*reader).size()), frames);
    }
}

TEST(MovieReader, ReadsEveryFrameAndTheWholeSoundAsTheyAreStored)
{
    const ClipShape shape{160, 120, 30, 1, 1.0, 90, true};
    const auto reader = openReader(MovieAsset::file(syntheticClip(shape)));
    ASSERT_TRUE(reader);

    // Frames come untransformed, at the stored size, every 1/30 s from 0.
    const std::vector<MediaTime> times = readFrameTimes(*reader, QSize(160, 120));
    ASSERT_EQ(times.size(), 30u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], MediaTime::make(std::int64_t(i), 30));
    EXPECT_TRUE(reader->videoFinished());

    // The sound, read after all video, is 1 s of mono samples at 44.1 kHz without the codec's padding.
    const auto [start, count] = readSound(*reader);
    EXPECT_EQ(start, MediaTime::zero());
    EXPECT_EQ(count, 44100);
    EXPECT_TRUE(reader->audioFinished());
    EXPECT_FALSE(reader->error());
}

TEST(MovieReader, ReadsOnlyWhatLiesInARange)
{
    const QString path = syntheticClip({160, 120, 30, 1, 1.0, 0, true});
    // A range is a start and a duration. In the first case, 10/30 s lasting 5/30 s gives frames
    // 10–14, the first sample at 10/30 × 44100 = 14700 and 5/30 × 44100 = 7350 samples.
    struct Case { MediaTimeRange range; int first; int count; std::int64_t firstSample; std::int64_t samples; };
    const Case cases[] = {
        {{MediaTime::make(10, 30), MediaTime::make(5, 30)}, 10, 5, 14700, 7350},
        // A start between frames takes the frame on screen then, at its own time.
        {{MediaTime::make(1, 20), MediaTime::make(1, 10)}, 1, 4, 2205, 4410},
        {{MediaTime::make(27, 30), MediaTime::make(1, 1)}, 27, 3, 39690, 4410},
        {{MediaTime::make(2, 1), MediaTime::make(1, 1)}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.start.seconds());
        ReaderOptions options;
        options.range = c.range;
        const auto reader = openReader(MovieAsset::file(path), options);
        ASSERT_TRUE(reader);
        const std::vector<MediaTime> times = readFrameTimes(*reader);
        ASSERT_EQ(int(times.size()), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(times[std::size_t(i)], MediaTime::make(c.first + i, 30));
        const auto [start, count] = readSound(*reader);
        EXPECT_EQ(count, c.samples);
        // The start is only meaningful when some sound came, since readSound leaves it invalid
        // otherwise.
        if (c.samples) {
            EXPECT_EQ(start, MediaTime::make(c.firstSample, 44100));
        }
        EXPECT_FALSE(reader->error());
    }
}

TEST(MovieReader, ReadsACompositionOnItsOwnTimeline)
{
    const QString a = syntheticClip({96, 64, 30, 1, 1.0, 0, true});
    // Clip a lasts 1 s and clip b lasts 0.5 s, both at 30 fps with sound.
    const QString b = syntheticClip({96, 64, 30, 1, 0.5, 0, true});

    // A trim starts at 0; a join puts the second movie right after the first.
    MovieAsset trimmed = MovieAsset::timeRange(MovieAsset::file(a), {MediaTime::make(1, 2), MediaTime::make(1, 5)});
    MovieAsset joined = MovieAsset::sequence({a, b});
    struct Case { const char* name; MovieAsset asset; int frames; MediaTime last; std::int64_t samples; };
    const Case cases[] = {
        {"trim", trimmed, 6, MediaTime::make(5, 30), 8820},
        {"join", joined, 45, MediaTime::make(44, 30), 66150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = openReader(c.asset);
        ASSERT_TRUE(reader);
        const std::vector<MediaTime> times = readFrameTimes(*reader, QSize(96, 64));
        ASSERT_EQ(int(times.size()), c.frames);
        EXPECT_EQ(times.front(), MediaTime::zero());
        EXPECT_EQ(times.back(), c.last);
        // Exactly 1/30 s between neighbours means the join leaves no gap or overlap where b
        // starts.
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_EQ(times[i] - times[i - 1], MediaTime::make(1, 30));
        const auto [start, count] = readSound(*reader);
        EXPECT_EQ(start, MediaTime::zero());
        EXPECT_EQ(count, c.samples);
        EXPECT_FALSE(reader->error());
    }
}

TEST(MovieReader, AppliesVolumeRampsToTheSound)
{
    ReaderOptions options;
    // The checks below read these arguments as a fall from volume 1 to 0, starting at 0.1 s and
    // lasting 0.1 s.
    options.audioMix.addRamp(1, 0, MediaTime::make(1, 10), MediaTime::make(1, 10));
    const auto reader = openReader(MovieAsset::file(syntheticClip({64, 48, 30, 1, 0.5, 0, true})), options);
    ASSERT_TRUE(reader);
    std::vector<std::int16_t> sound;
    while (const auto samples = reader->readSamples())
        sound.insert(sound.end(), samples->samples().begin(), samples->samples().end());
    // The clip lasts 0.5 s, which gives 22050 samples at 44.1 kHz.
    ASSERT_EQ(sound.size(), 22050u);
    const auto peak = [&](std::size_t from, std::size_t to) {
        int most = 0;
        for (std::size_t i = from; i < to; ++i)
            most = std::max(most, std::abs(int(sound[i])));
        return most;
    };
    EXPECT_GT(peak(0, 4410), 2000);       // full volume before the ramp
    // Sample 8820 is 0.2 s, where the ramp has reached 0; 4410 is 0.1 s, where it begins.
    EXPECT_EQ(peak(8820, 22050), 0);      // silent after it
}

TEST(MovieReader, CancelStopsAReadInProgress)
{
    const auto reader = openReader(MovieAsset::file(syntheticClip({160, 120, 30, 1, 1.0, 0, true})));
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->readFrame());
    // join() makes sure cancel has returned before the next read, and it comes after one frame has
    // already been read.
    std::thread other([&] { reader->cancel(); });
    other.join();
    EXPECT_FALSE(reader->readFrame());
    EXPECT_FALSE(reader->readSamples());
    EXPECT_EQ(reader->error().code, MediaError::Cancelled);
}

TEST(MovieReader, RefusesFilesThatAreNotLocalMovies)
{
    const QString movie = syntheticClip({64, 48, 30, 1, 0.5, 0, false});
    // The real clip's path is written into playlist bodies that point at it. Every fake file is
    // named .mov, so the refusal has to come from the content, not the extension.
    const QByteArray moviePath = QFile::encodeName(movie);
    struct Case { const char* name; QString path; int code; };
    // A missing file gives OpenFailed, while content that opens but is not an allowed local movie
    // gives NotAllowed.
    const Case cases[] = {
        {"missing", fixtureFolder() + QStringLiteral("/missing.mov"), MediaError::OpenFailed},
        {"concat playlist", writeFile(QStringLiteral("concat.mov"), "ffconcat version 1.0\nfile '" + moviePath + "'\n"),
         MediaError::NotAllowed},
        {"HLS playlist", writeFile(QStringLiteral("hls.mov"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:"
                                                                   + moviePath + "\n#EXT-X-ENDLIST\n"),
         MediaError::NotAllowed},
        {"text", writeFile(QStringLiteral("text.mov"), "just some words, not a movie at all\n"), MediaError::NotAllowed},
        {"a picture wider than any cine", syntheticClip({media::kMaxPictureSide + 16, 16, 30, 1, 0.1, 0, false}),
         MediaError::NotAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaError error;
        EXPECT_FALSE(MovieReader::open(MovieAsset::file(c.path), {}, &error));
        EXPECT_EQ(error.code, c.code) << error.description.toStdString();
        EXPECT_FALSE(error.description.isEmpty());
    }
}

TEST(MovieReader, ReadsPicturesUpToTheLargestSide)
{
    const auto reader = openReader(MovieAsset::file(syntheticClip({16, media::kMaxPictureSide, 30, 1, 0.1, 0, false})));
    ASSERT_TRUE(reader);
    const Frame frame = reader->readFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.height(), media::kMaxPictureSide);
}

TEST(MovieReader, ReadsGifsOnlyWhenAskedTo)
{
    const QString gif = fixtureFolder() + QStringLiteral("/small.gif");
    // Needs ffmpeg on the PATH. The lavfi source makes a 64x48 GIF at 10 fps lasting 0.5 s, which
    // is 5 frames.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("testsrc2=size=64x48:rate=10:duration=0.5"), gif});
    // The wait is bounded by waitLimitMs, and a non-zero exit code also fails the test.
    ASSERT_TRUE(ffmpeg.waitForFinished(waitLimitMs) && ffmpeg.exitCode() == 0);

    MediaError error;
    // With the default options, a GIF is refused with NotAllowed.
    EXPECT_FALSE(MovieReader::open(MovieAsset::file(gif), {}, &error));
    EXPECT_EQ(error.code, MediaError::NotAllowed);

    ReaderOptions options;
    options.allowGif = true;
    const auto reader = openReader(MovieAsset::file(gif), options);
    ASSERT_TRUE(reader);
    EXPECT_EQ(readFrameTimes(*reader, QSize(64, 48)).size(), 5u);
    EXPECT_FALSE(reader->error());
}

TEST(MovieReader, ReportsDamagedMovies)
{
    QFile file(syntheticClip({160, 120, 30, 1, 1.0, 0, true}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // Finds the first occurrence of the atom name, which must lie after byte 0. It then overwrites
    // up to length bytes, starting `from` bytes past the name and clamped to the data's end, with
    // a pattern that depends on the position.
    const auto scrambled = [&](const char* atom, qsizetype from, qsizetype length) {
        QByteArray data = whole;
        const qsizetype at = whole.indexOf(atom);
        EXPECT_GT(at, 0);
        for (qsizetype i = at + from; i < std::min(at + from + length, data.size()); ++i)
            data[i] = char(0xa5 ^ (i * 7));
        return data;
    };

    struct Case { const char* name; QByteArray data; };
    const Case cases[] = {
        {"truncated", whole.left(whole.size() / 2)},
        {"scrambled header", scrambled("moov", 4, 200)},
        {"scrambled pictures", scrambled("mdat", 100, whole.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))
                                           + QStringLiteral(".mov"),
                                       c.data);
        MediaError error;
        // Damage may show at open or only while reading. Either way, the error from open or from
        // the reader after reading every frame must be Corrupt.
        if (auto reader = MovieReader::open(MovieAsset::file(path), {}, &error)) {
            readFrameTimes(*reader);
            error = reader->error();
        }
        EXPECT_EQ(error.code, MediaError::Corrupt) << error.description.toStdString();
        EXPECT_FALSE(error.description.isEmpty());
    }
}

TEST(MovieReader, TellsAWholeMovieFromOneCutShort)
{
    // Index first, as a server sends movies: a body cut anywhere after it still opens.
    QFile file(syntheticClip({160, 120, 30, 1, 1.0, 0, true}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // An intact file gives an error that tests false.
    EXPECT_FALSE(checkMovieIsWhole(file.fileName()));
    struct Case { const char* name; qsizetype keep; };
    const Case cases[] = {{"half", whole.size() / 2}, {"nine tenths", whole.size() * 9 / 10}, {"all but a byte", whole.size() - 1},
                          {"the index alone", whole.indexOf("mdat") + 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kept length is part of the name, so each case writes its own file.
        const QString path = writeFile(QStringLiteral("cut-%1.mov").arg(c.keep), whole.left(c.keep));
        const MediaError error = checkMovieIsWhole(path);
        EXPECT_EQ(error.code, MediaError::Corrupt) << error.description.toStdString();
    }
}
