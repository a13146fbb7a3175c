/*
 * Tests movie export end to end on small movies written to the fixture folder: exportMovie trims,
 * joins, scales, turns and retimes, and the results are read back with MovieReader, probeMovie and
 * ThumbnailGenerator. Helpers write movies whose frames encode their own index, read back every
 * frame and sound sample, and copy a movie with one QuickTime box changed so its headers make
 * false claims. The indexed frames show exactly which source frames survive, and colorError bounds
 * the codec loss. Further tests cover cancelled or failed exports leaving no file, thumbnail
 * tolerances, durations set by the video track, progress reports, and refusing bogus sample tables
 * without a large memory cost.
 */
#include "platform/media/MovieExport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/ThumbnailGenerator.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <functional>

using namespace media;

namespace {

// Files with the same name overwrite each other; the patch chain below relies on this to rewrite
// hour-of-sound.mov in place.
QString outputPath(const QString& name) { return fixtureFolder() + QLatin1Char('/') + name; }

// A movie of `count` indexed frames at `rate` frames per second, a key frame every `keyInterval` frames.
QString indexedMovie(const QString& name, QSize size, int count, int rate, int keyInterval, bool sound)
{
    const QString path = outputPath(name);
    WriterSettings settings;
    settings.size = size;
    settings.frameRate = rate;
    settings.keyFrameInterval = keyInterval;
    settings.videoBitRate = 2400000;
    MediaError error;
    const auto writer = MovieWriter::create(path, settings, &error);
    EXPECT_TRUE(writer) << error.description.toStdString();
    // An empty path tells callers that no movie was written.
    if (!writer)
        return {};
    writer->startSession(MediaTime::zero());
    // The sound covers the same time as the frames, 44100 samples per second times count/rate
    // seconds: 30 frames at 30 per second give 44100, and 12 give 17640.
    if (sound) {
        EXPECT_TRUE(writer->appendSamples(toneSamples(MediaTime::zero(), 44100 * count / rate)));
    }
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(writer->appendFrame(indexedFrame(size, i), MediaTime::make(i, rate)));
    EXPECT_TRUE(writer->finish());
    return path;
}

// Everything read back from one movie: frame indexes and times in order, the worst colour error
// over all frames, and the total sound samples.
struct ReadBack {
    MovieInfo info;
    std::vector<int> indexes;   // the index each frame shows
    std::vector<MediaTime> times;
    int worstColorError = 0;
    std::int64_t samples = 0;
};

ReadBack readBack(const QString& path)
{
    ReadBack result;
    MediaError error;
    const auto reader = MovieReader::open(MovieAsset::file(path), {}, &error);
    EXPECT_TRUE(reader) << error.description.toStdString();
    if (!reader)
        return result;
    result.info = reader->info();
    // All the video is read first, until a null frame, and then the sound until readSamples gives
    // nothing.
    while (const Frame frame = reader->readFrame()) {
        result.indexes.push_back(frameIndexOf(frame));
        result.times.push_back(frame.time());
        result.worstColorError = std::max(result.worstColorError, colorError(frame));
    }
    while (const auto samples = reader->readSamples())
        result.samples += samples->sampleCount();
    // Reaching the end must not leave an error behind.
    EXPECT_FALSE(reader->error()) << reader->error().description.toStdString();
    return result;
}

// count ascending values from `from`: range(10, 9) is 10 to 18.
std::vector<int> range(int from, int count)
{
    std::vector<int> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[std::size_t(i)] = from + i;
    return values;
}


// A copy of `source` under `name` with `patch` applied to the box of type `tag` (its `nth` occurrence):
// patch gets the file and the offset of the box's payload (just past its type).
QString patchedMovie(const QString& source, const QString& name, const char* tag, int nth,
                     const std::function<void(QByteArray&, qsizetype)>& patch)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // The whole file is read before anything is written, so the output may be the source path
    // itself.
    QByteArray bytes = in.readAll();
    qsizetype at = -1;
    // Finds the zero-based nth match by searching past the previous one; any four matching bytes
    // count, not only a box header.
    for (int i = 0; i <= nth; ++i) {
        at = bytes.indexOf(tag, at + 1);
        if (at < 0)
            return {};
    }
    // at is where the type tag starts, so the payload begins 4 bytes later, and box - 4 in a patch
    // is the tag itself.
    patch(bytes, at + 4);
    const QString path = outputPath(name);
    QFile out(path);
    // A failed open or a short write gives an empty path, which later steps and isEmpty checks
    // catch.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void putBigEndian32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// Reads the four bytes back in the same order putBigEndian32 writes them.
quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

}

TEST(MovieExport, TrimsAndJoinsOnANewTimelineFromZero)
{
    const QString source = indexedMovie(QStringLiteral("export-source.mov"), QSize(96, 64), 30, 30, 0, true);
    const QString second = indexedMovie(QStringLiteral("export-second.mov"), QSize(96, 64), 12, 30, 0, true);
    struct Case { const char* name; MovieAsset asset; std::vector<int> indexes; std::int64_t samples; };
    std::vector<int> joined = range(0, 30);
    const std::vector<int> tail = range(0, 12);
    joined.insert(joined.end(), tail.begin(), tail.end());
    // The trim starts at 10/30 s and lasts 9/30 s, so frames 10 to 18 remain, with 44100 × 9/30 =
    // 13230 samples. The join has 30 + 12 frames and 44100 + 17640 = 61740 samples.
    const Case cases[] = {
        {"trim", MovieAsset::timeRange(MovieAsset::file(source), {MediaTime::make(10, 30), MediaTime::make(9, 30)}),
         range(10, 9), 13230},
        {"join", MovieAsset::sequence({source, second}), joined, 61740},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = outputPath(QStringLiteral("exported-%1.mov").arg(QLatin1String(c.name)));
        const MediaError error = exportMovie(c.asset, output);
        ASSERT_FALSE(error) << error.description.toStdString();
        const ReadBack result = readBack(output);
        EXPECT_EQ(result.indexes, c.indexes);
        ASSERT_FALSE(result.times.empty());
        // The output timeline starts at zero whatever the source's start was.
        EXPECT_EQ(result.times.front(), MediaTime::zero());
        EXPECT_EQ(result.info.duration, MediaTime::make(std::int64_t(c.indexes.size()), 30));
        EXPECT_EQ(result.samples, c.samples);
        EXPECT_LE(result.worstColorError, 12);
    }
}

TEST(MovieExport, KeepsTheDisplayTransformOfFramesDrawnAsStored)
{
    const QString turned = syntheticClip({96, 64, 30, 1, 0.5, 90, true});
    const QString output = outputPath(QStringLiteral("trimmed-turned.mov"));
    ASSERT_FALSE(exportMovie(MovieAsset::timeRange(MovieAsset::file(turned), {MediaTime::make(1, 10), MediaTime::make(1, 5)}),
                             output));
    const auto info = probeMovie(output);
    ASSERT_TRUE(info);
    // Without settings the frames are copied as stored, so the source's display transform is kept
    // and not drawn into the pixels.
    EXPECT_EQ(info->transform, rotationTransform(90, QSize(96, 64)));
    // 6 frames in 1/5 s is 30 per second.
    EXPECT_EQ(info->videoFrameCount, 6);
    EXPECT_EQ(info->duration, MediaTime::make(1, 5));
}

TEST(MovieExport, ScalesCropsTurnsAndRetimesFrames)
{
    const QString source = indexedMovie(QStringLiteral("scale-source.mov"), QSize(160, 120), 20, 20, 0, false);
    struct Case {
        const char* name;
        ExportSettings settings;
        QSize size;
        std::vector<int> indexes;
    };
    ExportSettings half;
    half.renderSize = QSize(80, 60);
    // Halving the 160×120 source fills the 80×60 render size exactly.
    half.frameTransform = QTransform::fromScale(0.5, 0.5);
    ExportSettings tenPerSecond = half;
    // At one frame per 1/10 s from a 20-per-second source, every second frame is kept: 0, 2, ...,
    // 18.
    tenPerSecond.frameDuration = MediaTime::make(1, 10);
    ExportSettings turned;   // a quarter turn: the top-left quadrant lands at the top right
    turned.renderSize = QSize(120, 160);
    // Maps source (x, y) to (120 - y, x), which turns the 160×120 frame into 120×160.
    turned.frameTransform = QTransform(0, 1, -1, 0, 120, 0);
    const Case cases[] = {
        {"half size", half, QSize(80, 60), range(0, 20)},
        {"ten per second", tenPerSecond, QSize(80, 60), {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        {"turned", turned, QSize(120, 160), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = outputPath(QStringLiteral("scaled-%1.mov").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        const MediaError error = exportMovie(MovieAsset::file(source), output, c.settings);
        ASSERT_FALSE(error) << error.description.toStdString();
        const ReadBack result = readBack(output);
        EXPECT_EQ(result.info.naturalSize, c.size);
        // Each case draws its change into the pixels, so no display transform remains.
        EXPECT_TRUE(result.info.transform.isIdentity());
        // The turned frames are checked by pixel below, not by frameIndexOf.
        if (!c.indexes.empty()) {
            EXPECT_EQ(result.indexes, c.indexes);
            EXPECT_LE(result.worstColorError, 14);
        }
    }

    // The turned movie: frame 3's low nibble (top-left quadrant) now lies in the top-right quadrant.
    MediaError error;
    const auto thumbnails = ThumbnailGenerator::open(outputPath(QStringLiteral("scaled-turned.mov")), &error);
    ASSERT_TRUE(thumbnails);
    const Frame frame = thumbnails->frameAt(MediaTime::make(3, 20));
    ASSERT_TRUE(frame);
    // Reads byte 1 of the 4-byte pixel at (x, y).
    const auto greyAt = [&](int x, int y) { return int(frame.scanLine(y)[4 * x + 1]); };
    // The expected level is nibble × 16 + 8, give or take 8. Output (90, 40) comes from source
    // (40, 30) and shows frame 3's low nibble, 56; output (90, 120) comes from source (120, 30)
    // and shows 8.
    EXPECT_NEAR(greyAt(90, 40), 3 * 16 + 8, 8);
    EXPECT_NEAR(greyAt(90, 120), 0 * 16 + 8, 8);   // the high nibble, bottom right
}

TEST(MovieExport, ACancelledOrFailedExportLeavesNoFile)
{
    const QString source = syntheticClip({64, 48, 30, 1, 0.5, 0, true});
    ExportProgress progress;
    progress.cancel();
    const QString cancelled = outputPath(QStringLiteral("cancelled.mov"));
    // A progress cancelled before the start stops the export with Cancelled.
    EXPECT_EQ(exportMovie(MovieAsset::file(source), cancelled, {}, &progress).code, MediaError::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(cancelled));

    const QString failed = outputPath(QStringLiteral("failed.mov"));
    ExportSettings odd;
    odd.renderSize = QSize(33, 33);
    // A render size of 33×33 is refused as InvalidArgument, and no file is left behind.
    EXPECT_EQ(exportMovie(MovieAsset::file(source), failed, odd).code, MediaError::InvalidArgument);
    EXPECT_FALSE(QFileInfo::exists(failed));

    ExportProgress finished;
    EXPECT_FALSE(exportMovie(MovieAsset::file(source), outputPath(QStringLiteral("finished.mov")), {}, &finished));
    // A finished export reports exactly 1.
    EXPECT_EQ(finished.fraction(), 1.0f);
}

TEST(ThumbnailGenerator, FindsTheFrameOnScreenWithinATolerance)
{
    // 20 frames at 10 per second, key frames at 0, 0.5, 1.0 and 1.5 s.
    const QString path = indexedMovie(QStringLiteral("thumbs.mov"), QSize(96, 64), 20, 10, 5, false);
    struct Case { double time, before, after; int index; };
    const Case cases[] = {
        {0.73, 0, 0, 7},
        {0.7, 0, 0, 7},
        {0.93, 0.1, 0.3, 10},   // the key frame at 1.0 s lies in the span: nothing else to decode
        {1.23, 0.05, 0.05, 11}, // no key frame in the span: the frame on screen at 1.18 s
        {0.0, 0, 0, 0},
        {5.0, 0, 0, 19},        // past the end: the last frame
        {0.26, 0, 0, 2},        // earlier again after the end
    };
    MediaError error;
    const auto generator = ThumbnailGenerator::open(path, &error);
    ASSERT_TRUE(generator) << error.description.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const Frame frame = generator->frameAt(MediaTime::fromSeconds(c.time, 1000), MediaTime::fromSeconds(c.before, 1000),
                                               MediaTime::fromSeconds(c.after, 1000));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frameIndexOf(frame), c.index);
        // The time returned is the frame's own, index/10, not the time asked for.
        EXPECT_EQ(frame.time(), MediaTime::make(c.index, 10));
        EXPECT_LE(colorError(frame), 12);
    }

    // A strip of thumbnails asked in order comes out right whether the decoder seeks or reads on.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frameIndexOf(generator->frameAt(MediaTime::make(2 * i + 1, 20))), i);
    EXPECT_FALSE(generator->error());

    // Asked in order, each frame is decoded once, though the index places every key frame by its decoding time,
    // before the frames reordered ahead of it have shown.
    const auto strip = ThumbnailGenerator::open(path, &error);
    ASSERT_TRUE(strip);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frameIndexOf(strip->frameAt(MediaTime::make(2 * i + 1, 20))), i);
    // 20 decodes for 20 frames means no frame was decoded twice.
    EXPECT_LE(strip->framesDecoded(), 20);
}

TEST(MovieExport, EndsWithTheVideoTrackWhateverTheRateOrTheOtherTracksClaim)
{
    // A slide show at a quarter of a frame per second: three indexed frames, four seconds each.
    const QString slow = outputPath(QStringLiteral("quarter-fps.mov"));
    {
        WriterSettings settings;
        settings.size = QSize(64, 48);
        settings.frameRate = 0.25;
        MediaError error;
        const auto writer = MovieWriter::create(slow, settings, &error);
        ASSERT_TRUE(writer) << error.description.toStdString();
        writer->startSession(MediaTime::zero());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer->appendFrame(indexedFrame(QSize(64, 48), i), MediaTime::make(4 * i, 1)));
        ASSERT_TRUE(writer->finish());
    }
    const auto slowInfo = probeMovie(slow);
    ASSERT_TRUE(slowInfo);
    const auto interval = frameDurationForRate(slowInfo->nominalFrameRate);
    ASSERT_TRUE(interval);
    EXPECT_NEAR(interval->seconds(), 4.0, 0.01);
    // A rate of zero gives no frame duration.
    EXPECT_FALSE(frameDurationForRate(0));

    // A one-second movie whose sound track's header claims an hour.
    const QString clip = syntheticClip({64, 48, 15, 1, 1.0, 0, true});
    QString longSound = patchedMovie(clip, QStringLiteral("hour-of-sound.mov"), "edts", 1, [](QByteArray& bytes, qsizetype box) {
        // Renaming the second edit-list box to "free" makes readers skip it.
        bytes.replace(box - 4, 4, "free");   // the sound track's edit list goes
    });
    longSound = patchedMovie(longSound, QStringLiteral("hour-of-sound.mov"), "stts", 1, [](QByteArray& bytes, qsizetype box) {
        const quint32 entries = bigEndian32(bytes, box + 4);
        // In stts, 4 bytes of version and flags and a 4-byte entry count precede 8-byte (count,
        // duration) entries; this sets the last entry's duration.
        putBigEndian32(bytes, box + 8 + 8 * (entries - 1) + 4, 44100 * 3600);   // its last packet lasts an hour
    });
    longSound = patchedMovie(longSound, QStringLiteral("hour-of-sound.mov"), "mdhd", 1, [](QByteArray& bytes, qsizetype box) {
        // In mdhd, 4 bytes of version and flags, then creation, modification, timescale at +12 and
        // duration at +16; timescale × 3600 is an hour.
        putBigEndian32(bytes, box + 16, bigEndian32(bytes, box + 12) * 3600);   // and so does its header
    });
    ASSERT_FALSE(longSound.isEmpty());
    const auto longInfo = probeMovie(longSound);
    ASSERT_TRUE(longInfo);
    ASSERT_GT(longInfo->duration.seconds(), 3000);   // the fixture claims its hour

    struct Case {
        const char* name;
        QString source;
        std::optional<MediaTime> frameDuration;
        std::vector<int> indexes;   // empty: not indexed
        double duration;
    };
    // Three 4-second frames always last 12 s. At two per second the frames repeat, so indexes are
    // not compared; the one-second clip stays at 1 s despite the sound's claim.
    const Case cases[] = {
        {"quarter fps at its own rate", slow, interval, {0, 1, 2}, 12},
        {"quarter fps at two per second", slow, MediaTime::make(1, 2), {}, 12},
        {"an interval that is no time keeps the source's times", slow, MediaTime::make(1, 0), {0, 1, 2}, 12},
        {"an hour of claimed sound", longSound, MediaTime::make(1, 15), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportSettings settings;
        settings.frameDuration = c.frameDuration;
        const QString output = outputPath(QStringLiteral("bounded-%1.mov").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        ExportProgress progress;
        const MediaError error = exportMovie(MovieAsset::file(c.source), output, settings, &progress);
        ASSERT_FALSE(error) << error.description.toStdString();
        EXPECT_EQ(progress.fraction(), 1.0f);
        const ReadBack result = readBack(output);
        if (!c.indexes.empty()) {
            EXPECT_EQ(result.indexes, c.indexes);
        }
        // Within 0.25 s of the expected length, and the last frame starts before the end.
        EXPECT_NEAR(result.info.duration.seconds(), c.duration, 0.25);
        ASSERT_FALSE(result.times.empty());
        EXPECT_LT(result.times.back().seconds(), c.duration);
    }
}

TEST(MovieExport, ReportsProgressToItsObserverAsItGoes)
{
    const QString source = syntheticClip({64, 48, 30, 1, 1.0, 0, false});
    std::vector<float> seen;
    ExportProgress progress([&](float fraction) { seen.push_back(fraction); });
    ASSERT_FALSE(exportMovie(MovieAsset::file(source), outputPath(QStringLiteral("observed.mov")), {}, &progress));
    // At least ten reports, never decreasing and ending at exactly 1.
    ASSERT_GE(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0f);
}

TEST(MovieExport, RefusesATinyMovieWhoseHeadersClaimMillionsOfSamplesWithoutIndexingThem)
{
    // 2.5 KB whose sample tables claim 67 million pictures of one size and duration: FFmpeg alone would
    // build an index of more than a gigabyte for it while opening it.
    const QString clip = syntheticClip({64, 48, 15, 1, 0.2, 0, false});
    // stsz has version and flags, then one size for all samples at +4 and the count at +8. When
    // that size is 0, the first per-sample size at +12 is copied into it so every claimed sample
    // shares it.
    const auto claim = [](QByteArray& bytes, qsizetype box, bool sizes) {
        constexpr quint32 kClaimed = 67'000'000;
        if (sizes) {   // stsz: version and flags, one size for all, the count
            if (bigEndian32(bytes, box + 4) == 0)
                putBigEndian32(bytes, box + 4, bigEndian32(bytes, box + 12));
            putBigEndian32(bytes, box + 8, kClaimed);
        } else {       // stts: version and flags, entries, the first entry's count
            putBigEndian32(bytes, box + 8, kClaimed);
        }
    };
    QString huge = patchedMovie(clip, QStringLiteral("claims-millions.mov"), "stsz", 0,
                                [&](QByteArray& bytes, qsizetype box) { claim(bytes, box, true); });
    huge = patchedMovie(huge, QStringLiteral("claims-millions.mov"), "stts", 0,
                        [&](QByteArray& bytes, qsizetype box) { claim(bytes, box, false); });
    ASSERT_FALSE(huge.isEmpty());
    // The claim lives only in the headers: the file stays under 8 KB.
    EXPECT_LT(QFileInfo(huge).size(), 8192);

    // ru_maxrss is the peak resident size, which only rises, so the difference is what opening and
    // exporting added at their peak.
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    MediaError error;
    EXPECT_FALSE(probeMovie(huge, &error));
    EXPECT_TRUE(error);
    const QString output = outputPath(QStringLiteral("claims-millions-export.mov"));
    // Export reports an error and leaves no output file.
    EXPECT_TRUE(exportMovie(MovieAsset::file(huge), output));
    EXPECT_FALSE(QFileInfo::exists(output));
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // 200 × 1024 kilobytes is about 200 MB, far below the index the headers would call for.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kilobytes more at the peak";
}
