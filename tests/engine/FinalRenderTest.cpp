#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/AudioProcessor.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "tests/engine/FilterTestFrames.h"
#include "tests/engine/StageFixtures.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

using media::MediaTime;

namespace {

class FinalRenderTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRecacheTempPath();
    }

    // Runs a body directly, as the generator's queue would.
    static std::optional<StageOutput> render(MovieOperationData data)
    {
        const auto operation = stageOperation(std::move(data));
        (data.loopType != 0 ? CineGenerator::generateFinalMovieOperation
                            : CineGenerator::generateFinalMovieFastOperation)(*operation);
        return operation->takeOutput();
    }

    static MovieOperationData renderData(const QString& input, int loopType, float speed)
    {
        MovieOperationData data = stageData(input, QSize(64, 48));
        data.loopType = loopType;
        data.finalMovieSpeedFactor = speed;
        return data;
    }
};

std::vector<int> range(int from, int to, int step = 1)
{
    std::vector<int> values;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step)
        values.push_back(i);
    return values;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// How many frames of a movie each of its key frames begins, up to the next one or the end, in the order its packets
// are stored. Read in this process: a child started by a test run under ThreadSanitizer trips its fork handling.
std::vector<int> framesFromKeyFrames(const QString& path)
{
    std::vector<int> runs;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) != 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return runs;
    }
    const int video =
        avformat_find_stream_info(format, nullptr) >= 0 ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    EXPECT_GE(video, 0) << path.toStdString();
    AVPacket* packet = av_packet_alloc();
    while (video >= 0 && packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            if ((packet->flags & AV_PKT_FLAG_KEY) || runs.empty())
                runs.push_back(0);
            ++runs.back();
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return runs;
}

}

TEST(SpeedFactor, IsTheNearestSmallFraction)
{
    struct Case { float factor; std::int64_t numerator, denominator; };
    const Case cases[] = {
        {1.0f, 1, 1}, {0.5f, 1, 2}, {2.0f, 2, 1}, {0.7f, 7, 10}, {1.5f, 3, 2}, {1.0f / 3.0f, 1, 3},
        {0.0f, 1, 1}, {-2.0f, 1, 1}, {std::numeric_limits<float>::quiet_NaN(), 1, 1},
        {std::numeric_limits<float>::infinity(), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const SpeedFactor speed = SpeedFactor::fromFloat(c.factor);
        EXPECT_EQ(speed.numerator, c.numerator);
        EXPECT_EQ(speed.denominator, c.denominator);
    }
    // Scaled exactly: 0.7 over a second of 30 fps frames and of sound keeps both in step to the sample.
    const SpeedFactor seven = SpeedFactor::fromFloat(0.7f);
    EXPECT_EQ(seven.apply(MediaTime::make(30, 30)), MediaTime::make(7, 10));
    EXPECT_EQ(seven.apply(std::int64_t(44100)), 30870);
    EXPECT_EQ(SpeedFactor::fromFloat(2.0f).apply(MediaTime::make(1, 600)), MediaTime::make(1, 300));
}

TEST(FinalRenderRules, QualityFollowsFrameCountAndRegion)
{
    struct Case { int frames; QRectF region; RecorderQuality quality; };
    const Case cases[] = {
        {29, QRectF(0, 0, 480, 360), 1},
        {50, QRectF(10, 10, 200, 300), 1},   // 60,000 pixels
        {50, QRectF(0, 0, 250, 250), 2},     // 62,500
        {300, QRectF(0, 0, 250, 250), 2},
        {50, QRectF(0, 0, 0, 300), 2},       // no region: the frame count decides
        {119, {}, 2},
        {120, {}, 3},
        {122, {}, 3},
        {192, {}, 3},
        {193, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, region " << c.region.width() << "x" << c.region.height());
        EXPECT_EQ(CineGenerator::internalGetQualityLevel(c.frames, c.region), c.quality);
    }
}

TEST(FinalRenderRules, LoopScheduleOrdersAndMirrorsTimes)
{
    const std::vector<MediaTime> times{MediaTime::make(0, 30), MediaTime::make(1, 30), MediaTime::make(2, 30),
                                       MediaTime::make(3, 30)};
    using Slot = CineGenerator::LoopSlot;
    const auto t = [](std::int64_t value, std::int32_t scale) { return MediaTime::make(value, scale); };
    struct Case { const char* name; int loopType; float speed; std::vector<Slot> expected; };
    const Case cases[] = {
        {"forwards", 0, 1.0f, {{0, t(0, 30)}, {1, t(1, 30)}, {2, t(2, 30)}, {3, t(3, 30)}}},
        {"forwards then backwards", 1, 1.0f,
         {{0, t(0, 30)}, {1, t(1, 30)}, {2, t(2, 30)}, {3, t(3, 30)}, {2, t(4, 30)}, {1, t(5, 30)}, {0, t(6, 30)}}},
        {"backwards", 2, 1.0f, {{3, t(0, 30)}, {2, t(1, 30)}, {1, t(2, 30)}, {0, t(3, 30)}}},
        {"backwards at double length", 2, 2.0f, {{3, t(0, 30)}, {2, t(2, 30)}, {1, t(4, 30)}, {0, t(6, 30)}}},
        {"forwards then backwards at half length", 1, 0.5f,
         {{0, t(0, 60)}, {1, t(1, 60)}, {2, t(2, 60)}, {3, t(3, 60)}, {2, t(4, 60)}, {1, t(5, 60)}, {0, t(6, 60)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CineGenerator::loopSchedule(times, c.loopType, SpeedFactor::fromFloat(c.speed)), c.expected);
    }
    EXPECT_TRUE(CineGenerator::loopSchedule({}, 1, {}).empty());
}

TEST_F(FinalRenderTest, LaysOutFramesByLoopTypeAndSpeedAndHoldsTheLastFrame)
{
    // 60 frames at 30 fps: the last one at 1.967 s in a 2.0 s movie.
    const QString input = indexedClip(QSize(64, 48), 60);
    const std::vector<int> forwards = range(0, 59);
    const std::vector<int> there = concat(concat(forwards, {59}), range(59, 0, -1));
    struct Case { const char* name; int loopType; float speed; QRectF region; std::vector<int> indexes; double lastTime; };
    const Case cases[] = {
        // 61 kept frames (the last held at 2.0 s), written 121 times: forwards, then mirrored up to 4.0 s.
        {"forwards then backwards", 1, 1.0f, {}, there, 4.0},
        {"forwards then backwards at double speed", 1, 0.5f, {}, there, 2.0},
        // With a painted region the quality is known early, and the forward frames are written while reading.
        {"forwards then backwards at half speed", 1, 2.0f, QRectF(10, 10, 20, 20), there, 8.0},
        {"backwards", 2, 1.0f, {}, concat({59}, range(59, 0, -1)), 2.0},
        {"forwards at double speed", 0, 0.5f, {}, concat(forwards, {59}), 1.0},
        {"forwards at half speed", 0, 2.0f, {}, concat(forwards, {59}), 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieOperationData data = renderData(input, c.loopType, c.speed);
        data.maskRegion = c.region;
        const std::optional<StageOutput> output = render(data);
        ASSERT_TRUE(output);
        ASSERT_FALSE(output->moviePath.isEmpty());
        const DecodedMovie movie = decodeMovie(output->moviePath);
        EXPECT_EQ(movie.indexes(), c.indexes);
        ASSERT_FALSE(movie.times.empty());
        EXPECT_NEAR(movie.times.front().seconds(), 0.0, 1e-9);
        EXPECT_NEAR(movie.times.back().seconds(), c.lastTime, 1e-4);
        // The slow body's anchor is its first frame written; the fast one sets none.
        EXPECT_EQ(output->anchorFrame.isNull(), c.loopType == 0);
        if (c.loopType != 0) {
            EXPECT_EQ(frameIndexOf(media::Frame::fromImage(output->anchorFrame)), c.indexes.front());
        }
    }
}

// The final movie has a key frame every second of its frames, or every 30 frames when a second holds fewer, so that
// a reader of a few of its pictures (the service's GIF of a long movie) finds one near any of them; the encoder's own
// interval is 250 frames.
TEST_F(FinalRenderTest, WritesAKeyFrameEverySecondOfItsFrames)
{
    // 60 frames at 30 fps.
    const QString input = indexedClip(QSize(64, 48), 60);
    struct Case { const char* name; int loopType; float speed; int frames, most; };
    const Case cases[] = {
        {"forwards then backwards", 1, 1.0f, 121, 30},
        {"backwards", 2, 1.0f, 61, 30},
        {"forwards at double speed: 60 frames a second", 0, 0.5f, 61, 60},
        {"forwards at half speed: 15 frames a second", 0, 2.0f, 61, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StageOutput> output = render(renderData(input, c.loopType, c.speed));
        ASSERT_TRUE(output);
        const std::vector<int> runs = framesFromKeyFrames(output->moviePath);
        ASSERT_FALSE(runs.empty()) << "no frames read from " << output->moviePath.toStdString();
        EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), c.frames);
        EXPECT_LE(*std::max_element(runs.begin(), runs.end()), c.most);
    }
}

TEST_F(FinalRenderTest, StretchesLoopsAndChangesTheSoundForEachEffect)
{
    // A 0.5 s tone of exactly 22,050 samples.
    const QString input = indexedClip(QSize(64, 48), 15);
    constexpr std::int64_t d = 22050;
    struct Case { const char* name; int effect; int loopType; float speed; std::int64_t samples; };
    const Case cases[] = {
        {"own sound copied", AudioProcessor::kOwnSound, 0, 1.0f, d},
        {"own sound twice as long", AudioProcessor::kOwnSound, 0, 2.0f, 2 * d},
        {"own sound at 0.7", AudioProcessor::kOwnSound, 0, 0.7f, d * 7 / 10},
        {"own sound there and back", AudioProcessor::kOwnSound, 1, 1.0f, 2 * d},
        {"own sound backwards", AudioProcessor::kOwnSound, 2, 1.0f, d},
        {"chipmunk", AudioProcessor::kChipmunk, 0, 1.0f, d},
        {"mustache there and back at double speed", AudioProcessor::kMustache, 1, 0.5f, d},
        {"robot backwards at half speed", AudioProcessor::kRobot, 2, 2.0f, 2 * d},
        {"no sound", AudioProcessor::kNoSound, 1, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieOperationData data = renderData(input, c.loopType, c.speed);
        data.audioEffect = c.effect;
        const std::optional<StageOutput> output = render(data);
        ASSERT_TRUE(output);
        const DecodedMovie movie = decodeMovie(output->moviePath);
        EXPECT_EQ(std::int64_t(movie.sound.size()), c.samples);
        EXPECT_EQ(movie.hasSound, c.samples > 0);
    }
}

TEST_F(FinalRenderTest, ThinsLongClipsAndSetsFramesPastTheBudgetAsideUntilTheRenderEnds)
{
    // The slowest device class keeps 80 frames in memory and leaves out every fourth frame of longer clips.
    ScopedSetting machine("machine", QStringLiteral("iPod1,1"));
    MivoDetectDeviceClass();
    ASSERT_EQ(MivoGetMaxCineFrames(), 80);
    const QString input = indexedClip(QSize(64, 48), 88, 50, false);

    struct Progress : MovieOperationDelegate {
        std::vector<float> values;
        void didProgressForOperation(MovieOperation& operation) override { values.push_back(operation.progress()); }
        void didCompleteOperation(MovieOperation&) override {}
    };
    // Frames 4, 8, ..., 84 are left out; the last kept one (87) is held to the end.
    std::vector<int> kept;
    for (int i = 0; i < 88; ++i)
        if (i == 0 || i % 4 != 0)
            kept.push_back(i);
    const std::vector<int> backwards(kept.rbegin(), kept.rend());
    // Progress is told for every entry written from the first one read back from disk on: frame 87 first when
    // backwards (68 entries); frame 81, entry 61 of 135, forwards then backwards.
    struct Case { const char* name; int loopType; QRectF region; std::vector<int> indexes; std::size_t reports; };
    const Case cases[] = {
        {"backwards", 2, {}, concat({87}, backwards), 68},
        // Written from disk while reading too, once the painted region has settled the quality.
        {"forwards then backwards", 1, QRectF(0, 0, 30, 20), concat(concat(kept, {87}), backwards), 135 - 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto listener = std::make_shared<Progress>();
        MovieOperationData data = renderData(input, c.loopType, 1.0f);
        data.maskRegion = c.region;
        const auto operation = MovieOperation::operationWithTarget(listener, {}, data);
        const QStringList before = tempMovies();
        CineGenerator::generateFinalMovieOperation(*operation);
        const std::optional<StageOutput> output = operation->takeOutput();
        ASSERT_TRUE(output);
        // Only the new movie is left in the temporary folder.
        QStringList expected = QStringList(before) << QFileInfo(output->moviePath).fileName();
        expected.sort();
        EXPECT_EQ(tempMovies(), expected);
        EXPECT_EQ(decodeMovie(output->moviePath).indexes(), c.indexes);
        // The anchor is the first frame written, even when it was set aside on disk.
        EXPECT_EQ(frameIndexOf(media::Frame::fromImage(output->anchorFrame)), c.indexes.front());
        // Frames read back from disk make the render report progress.
        processEvents();
        EXPECT_EQ(listener->values.size(), c.reports);
        EXPECT_TRUE(std::is_sorted(listener->values.begin(), listener->values.end()));
        EXPECT_LT(listener->values.back(), 1.0f);
    }
    MivoResetGlobalsForTesting();
}

TEST_F(FinalRenderTest, FiltersEveryFrame)
{
    const QString input = indexedClip(QSize(64, 48), 10);
    MovieOperationData data = renderData(input, 1, 1.0f);
    data.filterData = FilterData(QStringLiteral("Moscow"));
    const std::optional<StageOutput> output = render(data);
    ASSERT_TRUE(output);
    const DecodedMovie filtered = decodeMovie(output->moviePath);
    const DecodedMovie plain = decodeMovie(input);
    ASSERT_EQ(filtered.frames.size(), 21u);
    // The filter's tone curve and vignette move the colours well beyond compression noise.
    EXPECT_GT(colorError(filtered.frames[5]), colorError(plain.frames[5]) + 20);
}

// A cine's frames are the first frame again outside the moving region; the render filters only what changed, and
// every frame must still come out as the whole frame filtered.
TEST_F(FinalRenderTest, FramesThatChangeInPlacesComeOutWhollyFiltered)
{
    const QSize size(64, 48);
    const media::Frame still = texturedFrame(size.width(), size.height(), 5);
    media::Frame moving = texturedFrame(size.width(), size.height(), 6);   // in negative
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() * 4; ++x)
            moving.scanLine(y)[x] = std::uint8_t(x % 4 == 3 ? 255 : 255 - moving.scanLine(y)[x]);
    std::vector<media::Frame> frames;
    for (int i = 0; i < 12; ++i) {
        // A block of the other picture slides across; frame 3 is the first frame again.
        const QRect block = i == 3 ? QRect(4, 18, 14, 10) : QRect(4 + 3 * i, 18, 14, 10);
        media::Frame frame = still;
        frame.detach();
        for (int y = block.top(); y <= block.bottom(); ++y)
            std::memcpy(frame.scanLine(y) + block.x() * 4, moving.scanLine(y) + block.x() * 4, std::size_t(block.width()) * 4);
        frames.push_back(frame);
    }
    const QString input = clipFromFrames(frames, 30, QStringLiteral("slidingBlock"), true);
    ASSERT_FALSE(input.isEmpty());

    // Each input frame filtered whole, and the worst 8 x 8 cell of a rendered frame against it.
    const FilterData moscow(QStringLiteral("Moscow"));
    const auto engine = FilterEngine::filterEngineWithProgram(moscow.programWithResolution(size));
    ASSERT_TRUE(engine && engine->filtersPixelsAlone());
    std::vector<media::Frame> expected;
    for (const media::Frame& frame : decodeMovie(input).frames)
        expected.push_back(engine->applyFilterOnPixelBuffer(frame));
    const auto worstCell = [&](const media::Frame& a, const media::Frame& b) {
        double worst = 0;
        for (int cy = 0; cy < size.height(); cy += 8) {
            for (int cx = 0; cx < size.width(); cx += 8) {
                double sum = 0;
                for (int y = cy; y < cy + 8; ++y)
                    for (int x = cx * 4; x < (cx + 8) * 4; ++x)
                        sum += std::abs(int(a.scanLine(y)[x]) - int(b.scanLine(y)[x]));
                worst = std::max(worst, sum / (8 * 8 * 4));
            }
        }
        return worst;
    };
    for (int loopType : {0, 2}) {
        SCOPED_TRACE(loopType);
        MovieOperationData data = renderData(input, loopType, 1.0f);
        data.filterData = moscow;
        const std::optional<StageOutput> output = render(data);
        ASSERT_TRUE(output);
        const DecodedMovie rendered = decodeMovie(output->moviePath);
        ASSERT_EQ(rendered.frames.size(), 13u);   // with the last frame held
        for (std::size_t k = 0; k < rendered.frames.size(); ++k) {
            const std::size_t shown = loopType == 0 ? std::min<std::size_t>(k, 11) : std::min<std::size_t>(12 - k, 11);
            std::vector<double> errors;
            for (const media::Frame& frame : expected)
                errors.push_back(worstCell(rendered.frames[k], frame));
            // As close to its own frame filtered whole as compression allows; frames with the block elsewhere are
            // several times further off.
            EXPECT_LT(errors[shown], 16.0) << k;
            EXPECT_EQ(*std::min_element(errors.begin(), errors.end()), errors[shown]) << k;
        }
    }
}

TEST_F(FinalRenderTest, ARenderCancelledBeforeItBeganWritesNothing)
{
    const QString input = indexedClip(QSize(64, 48), 60);
    for (int loopType : {0, 1}) {
        SCOPED_TRACE(loopType);
        const QStringList before = tempMovies();
        const auto operation = stageOperation(renderData(input, loopType, 1.0f));
        operation->cancel();
        (loopType ? CineGenerator::generateFinalMovieOperation : CineGenerator::generateFinalMovieFastOperation)(*operation);
        // Cancelled before it began: an empty path, and nothing written.
        const std::optional<StageOutput> output = operation->takeOutput();
        ASSERT_TRUE(output);
        EXPECT_TRUE(output->moviePath.isEmpty());
        EXPECT_EQ(tempMovies(), before);
    }
}

// A filter that cannot be made, or frames the filter cannot take, fail the render inside its pipeline: no output,
// and no partial movie left behind.
TEST_F(FinalRenderTest, AFilterThatFailsLeavesNothingBehind)
{
    const QString input = indexedClip(QSize(64, 48), 40);
    struct Case {
        const char* what;
        const char* filter;
        QSize resolution;   // what the snapshot says the frames are
    };
    const Case cases[] = {
        {"unknown filter", "NoSuchFilter", QSize(64, 48)},
        {"frames of another size", "Moscow", QSize(32, 24)},
    };
    for (const Case& c : cases) {
        for (int loopType : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", loop type " << loopType);
            const QStringList before = tempMovies();
            MovieOperationData data = renderData(input, loopType, 1.0f);
            data.filterData = FilterData(QString::fromLatin1(c.filter));
            data.videoResolution = QSizeF(c.resolution);
            const std::optional<StageOutput> output = render(data);
            EXPECT_FALSE(output && !output->moviePath.isEmpty());
            EXPECT_EQ(tempMovies(), before);
        }
    }
}
