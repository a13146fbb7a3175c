/*
 * Checks MovieWriter by writing small movies and reading them back with probeMovie, MovieReader or
 * ffprobe. A writer is made with create, may be given startSession, takes frames, pictures and
 * sample buffers with their times, and is closed with finish. Once an append fails, later appends
 * and finish also fail. The tests cover the stored rotation, leaving out an unused sound track,
 * placing sound by its times, refused input, lossless round trips, and pictures converted once and
 * reused.
 */
#include "platform/media/MovieInfo.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/WaitLimit.h"

#include <QProcess>

#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

using namespace media;

namespace {

QString writerOutputPath(const QString& name) { return fixtureFolder() + QLatin1Char('/') + name; }

// Sets only the size and the transform; a default QTransform is the identity. A null writer is
// recorded as a failure and then returned.
std::unique_ptr<MovieWriter> makeWriter(const QString& path, QSize size, QTransform transform = {})
{
    WriterSettings settings;
    settings.size = size;
    settings.transform = transform;
    MediaError error;
    auto writer = MovieWriter::create(path, settings, &error);
    EXPECT_TRUE(writer) << error.description.toStdString();
    return writer;
}

// Concatenates every sample buffer of the file. If open fails, it records the failure and returns
// an empty vector.
std::vector<std::int16_t> readAllSound(const QString& path)
{
    std::vector<std::int16_t> sound;
    MediaError error;
    const auto reader = MovieReader::open(MovieAsset::file(path), {}, &error);
    EXPECT_TRUE(reader) << error.description.toStdString();
    while (reader) {
        const auto samples = reader->readSamples();
        if (!samples)
            break;
        sound.insert(sound.end(), samples->samples().begin(), samples->samples().end());
    }
    return sound;
}

}

TEST(MovieWriter, StoresTheDisplayTransformAsOtherToolsReadIt)
{
    // ffprobe states rotations counter-clockwise.
    struct Case { int degrees; QString rotation; };
    // rotationTransform turns clockwise, so 90 maps to ffprobe's -90 and 270 to 90.
    const Case cases[] = {{90, QStringLiteral("-90")}, {180, QStringLiteral("180")}, {270, QStringLiteral("90")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const QSize size(64, 48);
        const QString path = writerOutputPath(QStringLiteral("turned%1.mov").arg(c.degrees));
        const auto writer = makeWriter(path, size, rotationTransform(c.degrees, size));
        ASSERT_TRUE(writer);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer->appendFrame(indexedFrame(size, i), MediaTime::make(i, 30)));
        ASSERT_TRUE(writer->finish());

        const auto info = probeMovie(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->transform, rotationTransform(c.degrees, size));
        // The natural size stays the stored 64x48 whatever the rotation.
        EXPECT_EQ(info->naturalSize, size);

        QProcess ffprobe;
        // The default writer options with nw=1:nk=1 print the bare rotation value, without section
        // wrappers or the key.
        ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                  QStringLiteral("stream_side_data=rotation"), QStringLiteral("-of"),
                                                  QStringLiteral("default=nw=1:nk=1"), path});
        ASSERT_TRUE(ffprobe.waitForFinished(waitLimitMs));
        QString rotation = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
        // ffprobe may print a half turn as -180, so it is brought to 180 before comparing.
        if (rotation == QLatin1String("-180"))
            rotation = QStringLiteral("180");
        EXPECT_EQ(rotation, c.rotation);
    }
}

TEST(MovieWriter, LeavesOutTheSoundTrackWhenNoSoundCame)
{
    const QString path = writerOutputPath(QStringLiteral("silent.mov"));
    const auto writer = makeWriter(path, QSize(64, 48));
    ASSERT_TRUE(writer);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(writer->appendFrame(indexedFrame(QSize(64, 48), i), MediaTime::make(i, 10)));
    ASSERT_TRUE(writer->finish());
    const auto info = probeMovie(path);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->hasAudio);
    EXPECT_EQ(info->videoFrameCount, 10);
    EXPECT_EQ(info->duration, MediaTime::make(1, 1));   // the last frame lasts as long as the one before
}

TEST(MovieWriter, LaysSoundOnTheTimelineByItsTimes)
{
    // From a session start at 1 s: a late first buffer is preceded by silence, an overlap is cut and a gap
    // is filled with silence.
    const QString path = writerOutputPath(QStringLiteral("sound.mov"));
    const auto writer = makeWriter(path, QSize(64, 48));
    ASSERT_TRUE(writer);
    // Times are measured from the session start at 1 s. The first buffer starts 100 samples later,
    // so 100 samples of silence lead.
    writer->startSession(MediaTime::make(1, 1));
    const MediaTime start = MediaTime::make(44100 + 100, 44100);
    ASSERT_TRUE(writer->appendSamples(toneSamples(start, 1000)));
    // The first buffer ends at +1000 and this one starts at +600, so its first 400 samples are cut
    // and the tone runs on to +1600.
    ASSERT_TRUE(writer->appendSamples(toneSamples(start + MediaTime::make(600, 44100), 1000)));   // 400 overlap
    // This buffer starts at +2600, 1000 samples after +1600, so that gap becomes silence.
    ASSERT_TRUE(writer->appendSamples(toneSamples(start + MediaTime::make(2600, 44100), 1000)));  // 1000 gap
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writer->appendFrame(indexedFrame(QSize(64, 48), i), MediaTime::make(30 + i, 30)));
    ASSERT_TRUE(writer->finish());

    const std::vector<std::int16_t> sound = readAllSound(path);
    // The total is 100 leading silence, 1600 tone, 1000 gap and 1000 tone, which is 3700.
    ASSERT_EQ(sound.size(), 100u + 1600u + 1000u + 1000u);
    const auto peak = [&](std::size_t from, std::size_t to) {
        int most = 0;
        for (std::size_t i = from; i < to; ++i)
            most = std::max(most, std::abs(int(sound[i])));
        return most;
    };
    EXPECT_LT(peak(0, 80), 300);            // leading silence (AAC leaks a little across the edge)
    // Each window stays about 50 samples or more inside its edges (tone 100–1700, gap 1700–2700,
    // tone 2700–3700) because the coding smears the boundaries.
    EXPECT_GT(peak(150, 1650), 12000);      // the tone
    EXPECT_LT(peak(1950, 2450), 300);       // the gap
    EXPECT_GT(peak(2750, 3650), 12000);
}

TEST(MovieWriter, RefusesWhatItCannotWrite)
{
    const QSize size(64, 48);
    struct Case { const char* name; std::function<bool(MovieWriter&)> append; };
    // Each case follows a valid first frame at 0 with one bad frame: a different size, a time that
    // does not move forward, or no time at all.
    const Case cases[] = {
        {"another size", [&](MovieWriter& w) { return w.appendFrame(indexedFrame(QSize(32, 48), 1), MediaTime::make(1, 30)); }},
        {"same time", [&](MovieWriter& w) { return w.appendFrame(indexedFrame(size, 1), MediaTime::make(0, 30)); }},
        {"earlier time", [&](MovieWriter& w) { return w.appendFrame(indexedFrame(size, 1), MediaTime::make(-1, 30)); }},
        {"no time", [&](MovieWriter& w) { return w.appendFrame(indexedFrame(size, 1), MediaTime::invalid()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new writer on the same path.
        const auto writer = makeWriter(writerOutputPath(QStringLiteral("refused.mov")), size);
        ASSERT_TRUE(writer);
        writer->startSession(MediaTime::make(-2, 30));
        ASSERT_TRUE(writer->appendFrame(indexedFrame(size, 0), MediaTime::make(0, 30)));
        EXPECT_FALSE(c.append(*writer));
        EXPECT_EQ(writer->error().code, MediaError::InvalidArgument);
        // A failed writer takes nothing more and does not pretend to complete the file.
        EXPECT_FALSE(writer->appendFrame(indexedFrame(size, 2), MediaTime::make(5, 30)));
        EXPECT_FALSE(writer->finish());
    }

    MediaError error;
    WriterSettings odd;
    // The odd width 63 is refused already at create, with InvalidArgument.
    odd.size = QSize(63, 48);
    EXPECT_FALSE(MovieWriter::create(writerOutputPath(QStringLiteral("odd.mov")), odd, &error));
    EXPECT_EQ(error.code, MediaError::InvalidArgument);
}

namespace {

// Grey noise, which any rate-controlled encoding smears: only the colour conversion may round.
std::vector<Frame> greyNoise(QSize size, int count)
{
    std::vector<Frame> frames;
    // The fixed seed gives the same frames on every call, so two calls can be compared.
    std::uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        Frame frame = Frame::allocate(size.width(), size.height());
        for (int y = 0; y < size.height(); ++y) {
            std::uint8_t* row = frame.scanLine(y);
            for (int x = 0; x < size.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top byte modulo 192, plus 32, keeps each grey between 32 and 223.
                const std::uint8_t grey = std::uint8_t(32 + (seed >> 24) % 192);
                // Red, green and blue are equal, so the channel order of the four-byte pixel does
                // not matter. The fourth byte is set to 255.
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
                row[4 * x + 3] = 255;
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

std::unique_ptr<MovieWriter> makeLosslessWriter(const QString& path, QSize size)
{
    WriterSettings settings;
    settings.size = size;
    settings.lossless = true;
    settings.preset = QStringLiteral("ultrafast");
    // The comment marks the bit rate as ignored once lossless is set.
    settings.videoBitRate = 100000;   // ignored
    MediaError error;
    auto writer = MovieWriter::create(path, settings, &error);
    EXPECT_TRUE(writer) << error.description.toStdString();
    return writer;
}

}

TEST(MovieWriter, KeepsEveryPixelOfALosslessMovie)
{
    const QSize size(64, 48);
    const std::vector<Frame> frames = greyNoise(size, 5);
    const QString path = writerOutputPath(QStringLiteral("lossless.mov"));
    MediaError error;
    const auto writer = makeLosslessWriter(path, size);
    ASSERT_TRUE(writer);
    // The sound too comes back sample for sample, from its own time on, in a PCM track.
    std::vector<std::int16_t> sound(3000);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = std::int16_t((i * 7919) % 65536 - 32768);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writer->appendFrame(frames[std::size_t(i)], MediaTime::make(i, 30)));
    // The sound starts at 441/44100 = 0.01 s, so reading it back gives 441 zero samples first, as
    // expectedSound is built below.
    ASSERT_TRUE(writer->appendSamples(SampleBuffer(MediaTime::make(441, 44100), sound)));
    ASSERT_TRUE(writer->finish());
    const auto info = probeMovie(path);
    ASSERT_TRUE(info);
    // Lossless settings must give a 16-bit PCM track; the codec name is printed if they do not.
    EXPECT_TRUE(info->audioCodec.startsWith(QStringLiteral("pcm_s16"))) << info->audioCodec.toStdString();
    std::vector<std::int16_t> expectedSound(441, 0);
    expectedSound.insert(expectedSound.end(), sound.begin(), sound.end());
    EXPECT_EQ(readAllSound(path), expectedSound);

    const auto reader = MovieReader::open(MovieAsset::file(path), {}, &error);
    ASSERT_TRUE(reader) << error.description.toStdString();
    for (const Frame& expected : frames) {
        const Frame frame = reader->readFrame();
        ASSERT_FALSE(frame.isNull());
        int worst = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width() * 4; ++x) {
                // Only the three colour bytes are compared and the fourth byte is skipped. A
                // difference of up to 3 levels allows for rounding in the colour conversion.
                if (x % 4 != 3)
                    worst = std::max(worst, std::abs(int(frame.scanLine(y)[x]) - int(expected.scanLine(y)[x])));
            }
        }
        EXPECT_LE(worst, 3);
    }
    // Exactly the five written frames come back.
    EXPECT_TRUE(reader->readFrame().isNull());
}

TEST(MovieWriter, WritesPicturesConvertedOnceAsItWritesTheirFrames)
{
    // A movie that shows frames again, from pictures converted once, has every pixel of the one written from the
    // frames themselves; a picture of another size is refused.
    const QSize size(64, 48);
    const std::vector<Frame> frames = greyNoise(size, 3);
    // The order shows frames 1 and 0 again, so each converted picture is appended more than once.
    const int order[] = {0, 1, 2, 1, 0, 0};
    std::vector<WriterPicture> pictures;
    for (const Frame& frame : frames)
        pictures.push_back(WriterPicture::fromFrame(frame));
    const QString fromFrames = writerOutputPath(QStringLiteral("frames.mov"));
    const QString fromPictures = writerOutputPath(QStringLiteral("pictures.mov"));
    const auto frameWriter = makeLosslessWriter(fromFrames, size);
    const auto pictureWriter = makeLosslessWriter(fromPictures, size);
    ASSERT_TRUE(frameWriter && pictureWriter);
    for (int i = 0; i < int(std::size(order)); ++i) {
        ASSERT_TRUE(frameWriter->appendFrame(frames[std::size_t(order[i])], MediaTime::make(i, 30)));
        ASSERT_TRUE(pictureWriter->appendPicture(pictures[std::size_t(order[i])], MediaTime::make(i, 30)));
    }
    ASSERT_TRUE(frameWriter->finish());
    ASSERT_TRUE(pictureWriter->finish());

    MediaError error;
    const auto expected = MovieReader::open(MovieAsset::file(fromFrames), {}, &error);
    const auto actual = MovieReader::open(MovieAsset::file(fromPictures), {}, &error);
    ASSERT_TRUE(expected && actual) << error.description.toStdString();
    for (int i = 0; i < int(std::size(order)); ++i) {
        const Frame want = expected->readFrame();
        const Frame got = actual->readFrame();
        ASSERT_FALSE(want.isNull() || got.isNull()) << i;
        EXPECT_EQ(got.time(), want.time()) << i;
        for (int y = 0; y < size.height(); ++y)
            ASSERT_EQ(std::memcmp(got.scanLine(y), want.scanLine(y), std::size_t(size.width()) * 4), 0) << i << " row " << y;
    }
    EXPECT_TRUE(actual->readFrame().isNull());

    const auto refusing = makeLosslessWriter(writerOutputPath(QStringLiteral("refused.mov")), size);
    ASSERT_TRUE(refusing);
    // A well-formed 32x48 picture fails only because its size differs from the writer's 64x48, and
    // the failure sets the writer's error.
    EXPECT_FALSE(refusing->appendPicture(WriterPicture::fromFrame(Frame::allocate(32, 48)), MediaTime::zero()));
    EXPECT_TRUE(refusing->error());
    // For the odd width 33, fromFrame itself gives a null picture.
    EXPECT_TRUE(WriterPicture::fromFrame(Frame::allocate(33, 48)).isNull());
}
