/*
 * Checks MivoRealTimeVideoRecorder end to end. Each test starts a recording and hands it frames,
 * images and sound stamped with media times. It then stops or cancels, and probes the written
 * movie or reads it back. Writing begins with the first media handed in, whose time becomes the
 * movie's zero. Later frames must match the start size and come in increasing time order, and a
 * failure is kept in error() and ends further writing. Each recorder owns one temporary file,
 * which every start rewrites and which cancel deletes.
 */
#include "platform/base/Paths.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/MovieReader.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

using media::Frame;
using media::MediaTime;

namespace {

class RecorderTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRecacheTempPath();   // this test's own temporary folder
    }
};

// Logs each delegate call as a string so a test can compare the whole sequence; each ready entry
// carries the frame count at the moment of the call.
class RecorderRecordingDelegate : public MivoRealTimeVideoRecorderDelegate {
public:
    void didStartRecording(MivoRealTimeVideoRecorder&) override { events.push_back("start"); }
    void didStopRecording(MivoRealTimeVideoRecorder&) override { events.push_back("stop"); }
    void didCancelRecording(MivoRealTimeVideoRecorder&) override { events.push_back("cancel"); }
    void readyToStopRecording(MivoRealTimeVideoRecorder& recorder) override
    {
        events.push_back("ready" + std::to_string(recorder.numberOfFrames()));
    }
    std::vector<std::string> events;
};

// 8 x 8 blocks of random colours that change every frame, so that the encoder spends the bit rate it is given.
Frame busyFrame(QSize size, int index)
{
    // Seeding from the index makes each frame reproducible yet different from its neighbours.
    std::mt19937 random(std::uint32_t(index) * 7919u + 1u);
    Frame frame = Frame::allocate(size.width(), size.height());
    for (int by = 0; by < size.height(); by += 8) {
        for (int bx = 0; bx < size.width(); bx += 8) {
            // Alpha is forced to opaque, and only the low 24 bits of the random value give the
            // colour.
            const std::uint32_t color = 0xff000000u | (random() & 0xffffffu);
            // std::min clips the last block row and column when a side is not a multiple of 8.
            for (int y = by; y < std::min(by + 8, size.height()); ++y) {
                // Each row is treated as 32-bit pixels, matching the frame's four bytes per pixel.
                auto* row = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
                std::fill(row + bx, row + std::min(bx + 8, size.width()), color);
            }
        }
    }
    return frame;
}

// An indexed frame stamped with a media time, the form addVideoSample takes.
Frame sample(QSize size, int index, MediaTime time)
{
    Frame frame = indexedFrame(size, index);
    frame.setTime(time);
    return frame;
}

struct ReadBack {
    std::vector<int> indexes;
    std::vector<MediaTime> times;
    int worstColorError = 0;
    // Stays invalid when the movie holds no sound.
    MediaTime soundStart = MediaTime::invalid();
    std::int64_t samples = 0;
};

// Reads all frames, then all sound: each frame's index and time in order, the worst colour error,
// the first sound time and the total sample count. If the movie won't open, the test is marked
// failed and an empty result is returned, so the caller's comparisons fail instead of crashing.
ReadBack readBack(const QString& path)
{
    ReadBack result;
    media::MediaError error;
    const auto reader = media::MovieReader::open(media::MovieAsset::file(path), {}, &error);
    EXPECT_TRUE(reader) << error.description.toStdString();
    if (!reader)
        return result;
    while (const Frame frame = reader->readFrame()) {
        result.indexes.push_back(frameIndexOf(frame));
        result.times.push_back(frame.time());
        result.worstColorError = std::max(result.worstColorError, colorError(frame));
    }
    while (const auto samples = reader->readSamples()) {
        if (!result.soundStart.isValid())
            result.soundStart = samples->time();
        result.samples += samples->sampleCount();
    }
    return result;
}

std::vector<int> firstIndexes(int count)
{
    std::vector<int> indexes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        indexes[std::size_t(i)] = i;
    return indexes;
}

}

TEST_F(RecorderTest, WritesWhatItIsGivenAtEveryQualityAndTurn)
{
    struct Case { int quality; int cameraType; int orientation; QString profile; int level; };
    // Quality 1 keeps the encoder's default High profile with no fixed level, so level 0 skips the
    // level check; every other case expects Main at level 41.
    const Case cases[] = {
        {1, 2, 0, QStringLiteral("High"), 0},     // the encoder's defaults
        {2, 2, 1, QStringLiteral("Main"), 41},    // +90 degrees
        {3, 2, 3, QStringLiteral("Main"), 41},    // -180 degrees
        {4, 2, 2, QStringLiteral("Main"), 41},    // -90 degrees
        {0, 1, 1, QStringLiteral("Main"), 41},    // front camera: turned and mirrored
        {5, 2, 4, QStringLiteral("Main"), 41},
    };
    const QSize size(160, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // A fresh recorder for each case, so each case writes and checks its own movie.
        MivoRealTimeVideoRecorder recorder(c.quality);
        ASSERT_TRUE(recorder.startRecordingWithOrientation(c.orientation, c.cameraType, QSizeF(size)));
        // 22050 samples at 44100 Hz last 0.5 s, the same as fifteen frames at 30 fps.
        recorder.addAudioSample(toneSamples(MediaTime::zero(), 22050));
        for (int i = 0; i < 15; ++i)
            recorder.addVideoSample(sample(size, i, MediaTime::make(i, 30)));
        recorder.stopRecording();
        ASSERT_FALSE(recorder.error()) << recorder.error().description.toStdString();

        const auto info = media::probeMovie(recorder.outVideoPath());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(info->videoProfile, c.profile);
        if (c.level) {
            EXPECT_EQ(info->videoLevel, c.level);
        }
        EXPECT_EQ(info->naturalSize, size);
        EXPECT_EQ(info->videoFrameCount, 15);
        // Fifteen frames of 1/30 s each give 15/30 = 1/2 s.
        EXPECT_EQ(info->duration, MediaTime::make(1, 2));
        // The written transform must equal MivoTransformForOrientation for the same camera and
        // orientation.
        EXPECT_EQ(info->transform, MivoTransformForOrientation(c.cameraType, c.orientation));
        EXPECT_EQ(info->audioCodec, QStringLiteral("aac"));
        EXPECT_EQ(info->sampleRate, 44100);
        EXPECT_EQ(info->channels, 1);
        EXPECT_NEAR(double(info->audioBitRate), 64000, 16000);

        const ReadBack result = readBack(recorder.outVideoPath());
        EXPECT_EQ(result.indexes, firstIndexes(15));
        // Lossy encoding may shift colours by up to 12, while the indexes must still read back
        // exactly.
        EXPECT_LE(result.worstColorError, 12);
        EXPECT_EQ(result.samples, 22050);
    }
}

TEST_F(RecorderTest, BitRatesFollowTheQualityTable)
{
    // Sizes where each bit rate buys a sensible picture, so the encoder can keep to it.
    struct Case { int quality; QSize size; double bitRate; };
    // Each quality maps to a bit rate: 2 to 2.4 Mbit/s, 3 to 1.8, 4 to 1.4 and 7 to 0.4.
    const Case cases[] = {
        {2, QSize(320, 240), 2400000},
        {3, QSize(320, 240), 1800000},
        {4, QSize(320, 240), 1400000},
        {7, QSize(160, 120), 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        MivoRealTimeVideoRecorder recorder(c.quality);
        ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(c.size)));
        // Sixty frames at 30 fps give 2 s of video; the measured rate must land within 12 % of the
        // table value.
        for (int i = 0; i < 60; ++i)
            recorder.addPixelBuffer(busyFrame(c.size, i), MediaTime::make(i, 30));
        recorder.stopRecording();
        const auto info = media::probeMovie(recorder.outVideoPath());
        ASSERT_TRUE(info);
        EXPECT_NEAR(double(info->videoBitRate), c.bitRate, c.bitRate * 0.12);
    }
}

TEST_F(RecorderTest, TheMovieStartsAtTheFirstMediaHandedIn)
{
    // Sound at 2.0 s comes before the first frame at 2.1 s: the sound starts the movie.
    MivoRealTimeVideoRecorder recorder(1);
    ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(64, 48)));
    // Starting alone doesn't count as recording; the first media handed in does.
    EXPECT_FALSE(recorder.isRecording());
    // 4410 x 3 = 13230 samples, 0.3 s at 44100 Hz, starting at 2.0 s.
    recorder.addAudioSample(toneSamples(MediaTime::make(2, 1), 4410 * 3));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.startTime(), MediaTime::make(2, 1));
    for (int i = 0; i < 6; ++i)
        recorder.addVideoSample(sample(QSize(64, 48), i, MediaTime::make(21 + i, 10) ));
    recorder.stopRecording();
    EXPECT_FALSE(recorder.isRecording());

    const ReadBack result = readBack(recorder.outVideoPath());
    ASSERT_EQ(result.times.size(), 6u);
    // The first frame, at 2.1 s, is written 0.1 s after the start time taken from the sound.
    EXPECT_EQ(result.times.front(), MediaTime::make(1, 10));
    EXPECT_EQ(result.soundStart, MediaTime::zero());
    EXPECT_EQ(result.indexes, firstIndexes(6));
}

TEST_F(RecorderTest, TellsItsDelegateAndCountsCameraFramesOnly)
{
    MivoRealTimeVideoRecorder recorder(1);
    const auto delegate = std::make_shared<RecorderRecordingDelegate>();
    recorder.setDelegate(delegate);

    // Stopping a recorder that never started does nothing and tells nobody.
    recorder.stopRecording();
    EXPECT_TRUE(delegate->events.empty());

    const QSize size(64, 48);
    ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(size)));
    for (int i = 0; i < 12; ++i)
        recorder.addVideoSample(sample(size, i, MediaTime::make(i, 30)));
    recorder.addPixelBuffer(indexedFrame(size, 12), MediaTime::make(12, 30));
    recorder.addImageAsFrame(indexedFrame(size, 13).toImage(), MediaTime::make(13, 30));
    recorder.stopRecording();
    // Only addVideoSample counts: addPixelBuffer and addImageAsFrame leave the count at 12.
    EXPECT_EQ(recorder.numberOfFrames(), 12u);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "ready11", "ready12", "stop"}));

    // The count survives a second start.
    delegate->events.clear();
    ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(size)));
    recorder.addVideoSample(sample(size, 0, MediaTime::zero()));
    recorder.cancelRecording();
    // The count carries on from the first recording: 12 + 1 = 13.
    EXPECT_EQ(recorder.numberOfFrames(), 13u);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "ready13", "cancel"}));
}

TEST_F(RecorderTest, EachStartRewritesTheSameFileAndCancelDeletesIt)
{
    MivoRealTimeVideoRecorder recorder(1);
    const QString path = recorder.outVideoPath();
    const QSize size(64, 48);

    ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(size)));
    for (int i = 0; i < 8; ++i)
        recorder.addVideoSample(sample(size, i, MediaTime::make(i, 30)));
    // A second start abandons the first writing and writes the file anew.
    ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(size)));
    for (int i = 0; i < 4; ++i)
        recorder.addVideoSample(sample(size, 20 + i, MediaTime::make(100 + i, 30)));
    recorder.stopRecording();
    EXPECT_EQ(recorder.outVideoPath(), path);
    EXPECT_EQ(recorder.outVideoAsset().path(), path);
    // Only the second recording's frames remain in the file.
    EXPECT_EQ(readBack(path).indexes, (std::vector<int>{20, 21, 22, 23}));

    recorder.cancelRecording();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(RecorderTest, ClaimsItsOwnTemporaryFile)
{
    MivoRealTimeVideoRecorder first(1);
    MivoRealTimeVideoRecorder second(1);
    EXPECT_NE(first.outVideoPath(), second.outVideoPath());
    for (const MivoRealTimeVideoRecorder* recorder : {&first, &second}) {
        const QFileInfo file(recorder->outVideoPath());
        EXPECT_TRUE(file.exists());
        EXPECT_EQ(file.absolutePath(), QDir(base::temporaryPath()).absolutePath());
        EXPECT_TRUE(recorder->outFileName().startsWith(QStringLiteral("tempMovie")));
        EXPECT_TRUE(recorder->outFileName().endsWith(QStringLiteral(".mov")));
        // No group or other read or write bit may be set on the file.
        EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup), 0);
    }
}

TEST_F(RecorderTest, AStartThatCannotMakeItsFileFails)
{
    // A folder with content stands where the movie should go.
    MivoRealTimeVideoRecorder blocked(QStringLiteral("blocked.mov"), 1);
    // mkpath makes a folder at the movie's path and a subfolder inside it, so no file can take
    // that path.
    ASSERT_TRUE(QDir().mkpath(blocked.outVideoPath() + QStringLiteral("/inside")));
    // A name that would leave the temporary folder.
    MivoRealTimeVideoRecorder escaping(QStringLiteral("../escaping.mov"), 1);
    MivoRealTimeVideoRecorder odd(1);

    struct Case { const char* name; MivoRealTimeVideoRecorder* recorder; QSizeF size; };
    // Only the odd 63 x 47 size makes the third recorder's start fail; its name is the default.
    const Case cases[] = {
        {"folder in the way", &blocked, QSizeF(64, 48)},
        {"name outside the folder", &escaping, QSizeF(64, 48)},
        {"odd size", &odd, QSizeF(63, 47)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.recorder->startRecordingWithOrientation(0, 2, c.size));
        EXPECT_TRUE(c.recorder->error());
        // Without a writer, media go nowhere and nothing starts.
        c.recorder->addVideoSample(sample(QSize(64, 48), 0, MediaTime::zero()));
        EXPECT_FALSE(c.recorder->isRecording());
        EXPECT_EQ(c.recorder->numberOfFrames(), 0u);
    }
    // The refused name must not create a file one level above the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(base::temporaryPath() + QStringLiteral("/../escaping.mov")));
}

TEST_F(RecorderTest, MediaThatCannotBeWrittenFailTheRecording)
{
    const QSize size(64, 48);
    struct Case { const char* name; std::function<void(MivoRealTimeVideoRecorder&)> add; };
    // Each case breaks one rule after two good frames: a 32 x 32 image, a 32 x 48 frame, or a
    // frame at 5/60 s, which is 2.5/30 s and so earlier than the 3/30 s frame already written.
    const Case cases[] = {
        {"image of another size",
         [](MivoRealTimeVideoRecorder& r) { r.addImageAsFrame(QImage(32, 32, QImage::Format_RGB32), MediaTime::make(5, 30)); }},
        {"frame of another size", [](MivoRealTimeVideoRecorder& r) { r.addPixelBuffer(indexedFrame(QSize(32, 48), 1), MediaTime::make(5, 30)); }},
        {"frame out of order", [&](MivoRealTimeVideoRecorder& r) { r.addVideoSample(sample(size, 1, MediaTime::make(5, 60))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MivoRealTimeVideoRecorder recorder(1);
        ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(size)));
        recorder.addVideoSample(sample(size, 0, MediaTime::make(2, 30)));
        recorder.addVideoSample(sample(size, 0, MediaTime::make(3, 30)));
        ASSERT_FALSE(recorder.error());
        c.add(recorder);
        EXPECT_EQ(recorder.error().code, media::MediaError::InvalidArgument);
        // Nothing more is written and the stop keeps the error rather than completing a movie.
        recorder.addVideoSample(sample(size, 2, MediaTime::make(9, 30)));
        recorder.stopRecording();
        EXPECT_EQ(recorder.error().code, media::MediaError::InvalidArgument);
        // No readable movie is left at the path.
        EXPECT_FALSE(media::probeMovie(recorder.outVideoPath()));
    }
}

TEST_F(RecorderTest, WritesImagesOfAnyPixelFormat)
{
    const QSize size(64, 48);
    MivoRealTimeVideoRecorder recorder(2);
    ASSERT_TRUE(recorder.startRecordingWithOrientation(0, 2, QSizeF(size)));
    // Each frame arrives in a different pixel format, and all three must read back as indexes 0 to
    // 2.
    const QImage::Format formats[] = {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_RGBA8888};
    for (int i = 0; i < 3; ++i)
        recorder.addImageAsFrame(indexedFrame(size, i).toImage().convertToFormat(formats[i]), MediaTime::make(i, 30));
    recorder.stopRecording();
    ASSERT_FALSE(recorder.error());
    const ReadBack result = readBack(recorder.outVideoPath());
    EXPECT_EQ(result.indexes, firstIndexes(3));
    EXPECT_LE(result.worstColorError, 12);
}
