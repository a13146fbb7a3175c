/*
 * Runs CineGenerator's stage bodies directly on small generated clips and checks the movies, masks
 * and regions they hand back. Each test builds a MovieOperationData with stageData and wraps it in
 * an operation. It then calls one body synchronously and decodes the written movie with
 * decodeMovie, so frames, times and sound can be compared with the input. The mask-effects tests
 * cover drawing a new mask, reusing a cached one, MaskComposer's per-byte blend and the plain-copy
 * case. The others cover trimming, enhancing with progress reports, and failure on unreadable
 * inputs, which must leave no temporary movie behind.
 */
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MaskComposer.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "tests/engine/StageFixtures.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

using media::MediaTime;

namespace {

// 160 x 120 splits into 10 columns and 8 rows of 16-pixel blocks. The last row is only 8 pixels
// tall, because 120 is not a multiple of 16.
constexpr int clipWidth = 160;
constexpr int clipHeight = 120;

class StageBodiesTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRecacheTempPath();
    }

    // Builds a fresh operation with stageOperation, which has no delegate, and runs the body on it
    // synchronously. It returns whatever output the body left. Callers treat an empty optional and
    // an empty moviePath alike as no movie.
    static std::optional<StageOutput> run(const MovieOperation::Selector& body, MovieOperationData data)
    {
        const auto operation = stageOperation(std::move(data));
        body(*operation);
        return operation->takeOutput();
    }
};

// Frames of 16 x 16 blocks of random grey, different in every frame: every pixel moves.
QString movingBlocksClip()
{
    std::vector<media::Frame> frames;
    for (unsigned k = 0; k < 8; ++k) {
        // Each frame seeds its own generator with k + 1. The clip is therefore the same on every
        // run, while each of the 8 frames gets a different set of 80 block greys.
        std::mt19937 random(k + 1);
        media::Frame frame = media::Frame::allocate(clipWidth, clipHeight);
        for (int y = 0; y < clipHeight; ++y) {
            for (int x = 0; x < clipWidth; ++x) {
                // Only the top-left pixel of each block draws a grey and fills its block. The
                // min() bounds cut the bottom row of blocks off at y = 119.
                if (x % 16 == 0 && y % 16 == 0) {
                    const std::uint8_t grey = std::uint8_t(random() % 256);
                    for (int by = y; by < std::min(clipHeight, y + 16); ++by)
                        for (int bx = x; bx < std::min(clipWidth, x + 16); ++bx) {
                            // Four bytes per pixel: the first three get the same grey and the
                            // fourth is set to 255.
                            std::uint8_t* p = frame.scanLine(by) + bx * 4;
                            p[0] = p[1] = p[2] = grey;
                            p[3] = 255;
                        }
                }
            }
        }
        frames.push_back(frame);
    }
    // At 30 frames per second the 8 frames span 8/30 s. An empty string means writing failed,
    // which each test checks before using the clip.
    return clipFromFrames(frames, 30, QStringLiteral("movingBlocks"));
}

std::shared_ptr<MivoCGPath> lineStroke(QPointF from, QPointF to, float lineWidth)
{
    QPainterPath path(from);
    path.lineTo(to);
    return MivoCGPath::pathWithCGPath(path, lineWidth, false, false);
}

}

TEST_F(StageBodiesTest, MaskEffectsMoveOnlyThePaintedRegion)
{
    const QString input = movingBlocksClip();
    ASSERT_FALSE(input.isEmpty());
    MovieOperationData data = stageData(input, QSize(clipWidth, clipHeight));
    // A 20-wide horizontal stroke along y = 40 covers a band around y 30 to 50, which holds the
    // core rectangle checked below.
    data.maskPaths = {lineStroke({40, 40}, {100, 40}, 20)};
    const std::optional<StageOutput> output = run(CineGenerator::generateEffectsMovieOperation, data);
    ASSERT_TRUE(output);
    ASSERT_FALSE(output->moviePath.isEmpty());

    // The region is the painted area widened by the feather's six pixels.
    QRectF expected;
    // The expected region is built with the same mask helpers on the same stroke, so the test can
    // require exact equality rather than a tolerance.
    MivoFeatherMaskImage(MivoMaskImageFromPaths(data.maskPaths, {}, QSize(clipWidth, clipHeight)), &expected);
    ASSERT_TRUE(output->maskRegion);
    EXPECT_EQ(*output->maskRegion, expected);
    EXPECT_EQ(output->cachedMask.size(), expected.size().toSize());

    const DecodedMovie in = decodeMovie(input);
    const DecodedMovie out = decodeMovie(output->moviePath);
    ASSERT_EQ(out.frames.size(), in.frames.size());
    EXPECT_EQ(out.times, in.times);
    const QRect region = expected.toRect().adjusted(-2, -2, 2, 2);   // compression blurs the edge a little
    // The core spans x 45 to 94 and y 35 to 44, several pixels inside the stroke's edges.
    const QRect core(45, 35, 50, 10);
    // Frame 0 is skipped because it is the base for every later frame. For each frame the output
    // outside the widened region must stay on input frame 0, and the core must follow input frame
    // k. The input core must also really change, so the second check cannot pass on a still
    // picture.
    for (std::size_t k = 1; k < out.frames.size(); ++k) {
        SCOPED_TRACE(k);
        const auto outside = [&](int x, int y) { return !region.contains(x, y); };
        const auto inside = [&](int x, int y) { return core.contains(x, y); };
        EXPECT_LT(meanDifference(out.frames[k], in.frames[0], outside), 2.0);
        EXPECT_LT(meanDifference(out.frames[k], in.frames[k], inside), 4.0);
        EXPECT_GT(meanDifference(in.frames[k], in.frames[0], inside), 30.0);
    }

    // A second run with the mask and region handed back draws no new mask: another cached mask is used as it is.
    data.maskRegion = QRectF(100, 70, 40, 30);
    // A 40 x 30 fully opaque mask, the size of the handed-back region. maskPaths still holds the
    // old stroke, so the result shows which source wins.
    data.cachedMask = QImage(40, 30, QImage::Format_Alpha8);
    data.cachedMask.fill(255);
    const std::optional<StageOutput> again = run(CineGenerator::generateEffectsMovieOperation, data);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->maskRegion, data.maskRegion);
    EXPECT_EQ(again->cachedMask, data.cachedMask);
    const DecodedMovie cached = decodeMovie(again->moviePath);
    ASSERT_EQ(cached.frames.size(), in.frames.size());
    // At frame 5, a rectangle 4 pixels inside the cached region follows the input, while the old
    // stroke's area stays on frame 0. This shows the stroke in maskPaths was not drawn again.
    EXPECT_LT(meanDifference(cached.frames[5], in.frames[5], [](int x, int y) { return QRect(104, 74, 32, 22).contains(x, y); }), 4.0);
    EXPECT_LT(meanDifference(cached.frames[5], in.frames[0], [](int x, int y) { return QRect(40, 30, 60, 20).contains(x, y); }), 2.0);
}

TEST_F(StageBodiesTest, MaskEffectsBlendTheFrameOverTheFirstByTheMasksCoverage)
{
    // Every coverage level from 0 to 255 across a region at an odd place: each byte of the composed frame is the
    // rounded blend of the frame and the first frame, and outside the region the first frame is kept as it is.
    MovieOperationData data;
    data.videoResolution = QSizeF(clipWidth, clipHeight);
    data.maskPaths = {lineStroke({40, 40}, {100, 40}, 20)};
    // 64 x 4 = 256 cells. Writing y * 64 + x gives each cell its own coverage, from 0 at the
    // top-left to 255 at the bottom-right.
    data.maskRegion = QRectF(37, 21, 64, 4);
    data.cachedMask = QImage(64, 4, QImage::Format_Alpha8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            data.cachedMask.scanLine(y)[x] = uchar(y * 64 + x);
    MaskComposer composer(data);
    std::mt19937 random(7);
    // Fills all four bytes of every pixel, alpha included, with the generator's low 8 bits. Seed 7
    // makes both frames reproducible.
    const auto noise = [&] {
        media::Frame frame = media::Frame::allocate(clipWidth, clipHeight);
        for (int y = 0; y < clipHeight; ++y)
            for (int x = 0; x < clipWidth * 4; ++x)
                frame.scanLine(y)[x] = std::uint8_t(random());
        return frame;
    };
    const media::Frame first = noise();
    const media::Frame current = noise();
    // Index 0 comes back sharing the very same bits. It is fed before frame 1 because the expected
    // values below blend against it.
    ASSERT_EQ(composer.compose(first, 0).bits(), first.bits());
    const media::Frame composed = composer.compose(current, 1);
    ASSERT_FALSE(composed.isNull());
    int wrong = 0;
    for (int y = 0; y < clipHeight; ++y) {
        // x walks bytes, not pixels, so all four channels including alpha are checked, and x / 4
        // gives the pixel.
        for (int x = 0; x < clipWidth * 4; ++x) {
            const QPoint pixel(x / 4, y);
            const unsigned m = data.maskRegion.toRect().contains(pixel)
                ? data.cachedMask.constScanLine(y - 21)[pixel.x() - 37] : 0;
            // Rounded blend by coverage m. With m = 128, current 200 and first 100: (25600 + 12700
            // + 127) / 255 = 150. With m = 0 the first frame's byte comes back unchanged.
            const unsigned expected = (current.scanLine(y)[x] * m + first.scanLine(y)[x] * (255 - m) + 127) / 255;
            wrong += composed.scanLine(y)[x] != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(StageBodiesTest, MaskEffectsCopyTheInputWhenTheWholeFrameMoves)
{
    const QString input = indexedClip(QSize(64, 48), 5);
    struct Case { const char* name; std::vector<std::shared_ptr<MivoCGPath>> strokes; };
    const Case cases[] = {
        {"no strokes", {}},
        {"one fill", {MivoCreateRectPath(10, 10, 20, 20)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieOperationData data = stageData(input, QSize(64, 48));
        data.maskPaths = c.strokes;
        data.maskRegion = QRectF(1, 2, 3, 4);
        const std::optional<StageOutput> output = run(CineGenerator::generateEffectsMovieOperation, data);
        ASSERT_TRUE(output);
        EXPECT_TRUE(output->cachedMask.isNull());
        // A region left from earlier strokes never outlives them: all zeros, the whole frame moves.
        EXPECT_EQ(output->maskRegion, QRectF());
        // The two files are compared byte for byte, so the stage must hand back a copy of the
        // input rather than a re-encoded movie.
        QFile a(input), b(output->moviePath);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
    }
}

TEST_F(StageBodiesTest, TrimKeepsTheRangeFromTimeZero)
{
    // One second at 30 fps; the range from 0.3 s for 0.3 s holds frames 9 to 17 and 13,230 samples.
    const QString input = indexedClip(QSize(64, 48), 30);
    MovieOperationData data = stageData(input, QSize(64, 48));
    // The range ends at 0.6 s. That is frame 18 at 30 fps, and it is not included.
    data.trimmedRange = media::MediaTimeRange{MediaTime::make(3, 10), MediaTime::make(3, 10)};
    const std::optional<StageOutput> output = run(CineGenerator::generateTrimmedMovieOperation, data);
    ASSERT_TRUE(output);
    const DecodedMovie movie = decodeMovie(output->moviePath);
    EXPECT_EQ(movie.indexes(), (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17}));
    ASSERT_FALSE(movie.times.empty());
    // Kept frames are retimed, so the first starts at zero rather than at 0.3 s.
    EXPECT_EQ(movie.times.front(), MediaTime::zero());
    EXPECT_EQ(movie.sound.size(), 13230u);

    // Without a range the movie is copied as it is.
    data.trimmedRange.reset();
    const std::optional<StageOutput> copied = run(CineGenerator::generateTrimmedMovieOperation, data);
    ASSERT_TRUE(copied);
    // The same data is reused with only the range cleared, and equal file sizes are taken as the
    // sign of a copy.
    EXPECT_EQ(QFileInfo(copied->moviePath).size(), QFileInfo(input).size());
}

TEST_F(StageBodiesTest, EnhanceKeepsEveryFrameAndReportsProgress)
{
    // Stores operation.progress() at each report and ignores completion.
    struct Progress : MovieOperationDelegate {
        std::vector<float> values;
        void didProgressForOperation(MovieOperation& operation) override { values.push_back(operation.progress()); }
        void didCompleteOperation(MovieOperation&) override {}
    };
    const auto listener = std::make_shared<Progress>();
    // 20 fps for 0.5 s gives 10 frames.
    const QString input = syntheticClip({.width = 64, .height = 48, .rateNum = 20, .seconds = 0.5});
    // Built with the listener as target, unlike run(), so progress reports reach it.
    const auto operation = MovieOperation::operationWithTarget(listener, {}, stageData(input, QSize(64, 48)));
    CineGenerator::generateEnhancedMovieOperation(*operation);
    const std::optional<StageOutput> output = operation->takeOutput();
    ASSERT_TRUE(output);
    const DecodedMovie in = decodeMovie(input);
    const DecodedMovie out = decodeMovie(output->moviePath);
    EXPECT_EQ(out.times, in.times);
    EXPECT_EQ(out.sound.size(), in.sound.size());
    // The event loop runs before counting, so reports delivered through it are in the list.
    processEvents();
    // One report per input frame plus one more, the last exactly 1.0. With 10 frames that makes 11
    // values.
    ASSERT_EQ(listener->values.size(), in.frames.size() + 1);
    EXPECT_EQ(listener->values.back(), 1.0f);
}

TEST_F(StageBodiesTest, UnreadableInputsGiveAnEmptyPathAndLeaveNothingBehind)
{
    const QString empty = fixtureFolder() + QStringLiteral("/empty.mov");
    const QString garbage = fixtureFolder() + QStringLiteral("/garbage.mov");
    // Opening for writing creates a zero-byte file, and the temporary QFile closes it at once.
    QFile(empty).open(QIODevice::WriteOnly);
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    // A real movie with a sound track but no picture.
    const QString soundOnly = syntheticClip({.seconds = 0.2, .video = false});

    struct Body { const char* name; MovieOperation::Selector run; };
    const Body bodies[] = {
        {"enhance", CineGenerator::generateEnhancedMovieOperation},
        {"trim", CineGenerator::generateTrimmedMovieOperation},
        {"stabilise", CineGenerator::generateStabilizedMovieOperation},
        {"mask effects", CineGenerator::generateEffectsMovieOperation},
        {"final render", CineGenerator::generateFinalMovieOperation},
        {"fast final render", CineGenerator::generateFinalMovieFastOperation},
    };
    // 4 inputs times 6 bodies give 24 runs. The missing file is never created.
    for (const QString& input : {empty, garbage, soundOnly, fixtureFolder() + QStringLiteral("/missing.mov")}) {
        for (const Body& body : bodies) {
            SCOPED_TRACE(testing::Message() << body.name << " of " << QFileInfo(input).fileName().toStdString());
            MovieOperationData data = stageData(input, QSize(64, 48));
            // A range and a stroke are set so trim and mask effects cannot take the plain-copy
            // routes shown above, which apply when there is no range or no stroke.
            data.trimmedRange = media::MediaTimeRange{MediaTime::zero(), MediaTime::make(1, 10)};
            data.maskPaths = {lineStroke({5, 5}, {30, 5}, 4)};
            const auto operation = stageOperation(data);
            body.run(*operation);
            const std::optional<StageOutput> output = operation->takeOutput();
            EXPECT_TRUE(!output || output->moviePath.isEmpty());
            // Even a failed run must leave no tempMovie file. The leftovers are printed when there
            // are any.
            EXPECT_TRUE(tempMovies().isEmpty()) << tempMovies().join(' ').toStdString();
            // The failure carries its reason: the reader's error, or a movie with no picture.
            const QString reason = operation->failureReason();
            EXPECT_FALSE(reason.isEmpty());
            if (input == garbage || input.endsWith(QStringLiteral("missing.mov"))) {
                EXPECT_TRUE(reason.startsWith(QStringLiteral("reading the movie failed"))) << reason.toStdString();
            }
        }
    }
}
