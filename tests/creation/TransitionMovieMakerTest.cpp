/*
 * Checks the movie maker that turns photos into a movie by decoding the written file and reading
 * each frame's time and centre colour. It covers the number of dissolve frames per photo count,
 * the step timing and blend colours with transitions on, the quarter-turn transform for a portrait
 * set, the five-per-second pacing and progress reports with transitions off, failure on an empty
 * list, and the cover-style drawing of one image. Solid-colour photos make the centre pixel enough
 * to tell which photo or blend is shown.
 */
#include "rezuraviziz/creation/TransitionMovieMaker.h"

#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "tests/creation/EditorFixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace {

// The centre pixel is enough to identify a solid photo or a blend of two.
struct DecodedFrame {
    double time;
    QRgb centre;
};

// Returns an empty list when the asset cannot be opened, and copies out the track transform if one
// is asked for.
std::vector<DecodedFrame> decode(const QString& path, QTransform* transform = nullptr)
{
    std::vector<DecodedFrame> frames;
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
    if (!iterator)
        return frames;
    if (transform)
        *transform = iterator->transform();
    // A null frame marks the end of the samples.
    for (media::Frame frame = iterator->copyNextSample(); !frame.isNull(); frame = iterator->copyNextSample()) {
        const QImage image = frame.toImage();
        frames.push_back({frame.time().seconds(), image.pixel(image.width() / 2, image.height() / 2)});
    }
    return frames;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

using TransitionMovieMakerTest = EditorTest;

}

TEST_F(TransitionMovieMakerTest, DissolveFramesPerPhotoCount)
{
    // With transitions on, one to three photos get 10 blend frames each, and the count then falls
    // to 3 at ten photos.
    const std::vector<int> expected = {10, 10, 10, 9, 7, 5, 4, 4, 3, 3};
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(TransitionMovieMaker::dissolveFrames(n, true), expected[std::size_t(n - 1)]) << n;
    EXPECT_EQ(TransitionMovieMaker::dissolveFrames(3, false), 0);
    // Every one of the 10 blend steps lies strictly between 0 and 1, so no blend repeats a photo
    // exactly.
    for (int k = 1; k <= 10; ++k) {
        const double p = TransitionMovieMaker::dissolveProgress(k, 10);
        EXPECT_GT(p, 0);
        EXPECT_LT(p, 1);
    }
}

TEST_F(TransitionMovieMakerTest, TwoPhotosHoldThenDissolveIntoEachOtherAndLoop)
{
    const QString path = TransitionMovieMaker::createMovieWithAssets(
        {TransitionMovieMaker::photoWithImage(solid({120, 80}, Qt::red)),
         TransitionMovieMaker::photoWithImage(solid({120, 80}, Qt::blue))},
        true, QSize(96, 64));
    ASSERT_FALSE(path.isEmpty());
    QTransform transform;
    const auto frames = decode(path, &transform);
    EXPECT_TRUE(transform.isIdentity());   // a landscape set is not turned
    // Each photo: its own frame, held 35 steps, then 10 blend frames: 22 frames over 90 steps of 1/20 s.
    ASSERT_EQ(frames.size(), 22u);
    const double t0 = frames.front().time;
    std::vector<int> steps;
    for (const auto& frame : frames)
        steps.push_back(int(std::lround((frame.time - t0) * 20)) + 1);
    // Red sits at step 1 with its blends at 36 to 45, and blue at 46 with its blends at 81 to 90,
    // so each photo spans 45 steps.
    std::vector<int> expected = {1};
    for (int k = 36; k <= 45; ++k)
        expected.push_back(k);
    expected.push_back(46);
    for (int k = 81; k <= 90; ++k)
        expected.push_back(k);
    EXPECT_EQ(steps, expected);

    // Red fades into blue along the eased curve, and blue back into red.
    EXPECT_NEAR(qRed(frames[0].centre), 255, 25);
    for (int k = 1; k <= 10; ++k) {
        const double p = TransitionMovieMaker::dissolveProgress(k, 10);
        // Frames 1 to 10 blend red into blue, and frames 12 to 21 blend blue back into red, each
        // following the same eased progress.
        EXPECT_NEAR(qRed(frames[std::size_t(k)].centre), 255 * (1 - p), 30) << k;
        EXPECT_NEAR(qBlue(frames[std::size_t(11 + k)].centre), 255 * (1 - p), 30) << k;
    }
    EXPECT_NEAR(qBlue(frames[11].centre), 255, 25);
    EXPECT_GT(qRed(frames.back().centre), 200);   // the last blend is nearly the first photo again
    QFile::remove(path);
}

TEST_F(TransitionMovieMakerTest, APortraitSetIsTurnedAndOnePhotoDissolvesIntoItself)
{
    const QString path = TransitionMovieMaker::createMovieWithAssets(
        {TransitionMovieMaker::photoWithImage(solid({80, 120}, Qt::green))}, true, QSize(96, 64));
    ASSERT_FALSE(path.isEmpty());
    QTransform transform;
    const auto frames = decode(path, &transform);
    // An 80 x 120 photo makes a portrait set, so the track carries a quarter-turn transform.
    EXPECT_NEAR(std::abs(transform.m12()), 1.0, 1e-6);   // a quarter turn
    ASSERT_EQ(frames.size(), 11u);                        // its frame and 10 blends into itself over 45 steps
    // The last blend sits at step 45, which is 44 steps of 1/20 s after the first frame.
    EXPECT_NEAR(frames.back().time - frames.front().time, 44.0 / 20, 1e-3);
    for (const auto& frame : frames)
        EXPECT_GT(qGreen(frame.centre), 200);
    QFile::remove(path);
}

TEST_F(TransitionMovieMakerTest, WithoutTransitionsPhotosFlipFiveTimesASecond)
{
    std::vector<TransitionMovieMaker::Photo> photos;
    for (int i = 0; i < 20; ++i)
        photos.push_back(TransitionMovieMaker::photoWithImage(solid({120, 80}, i % 2 ? Qt::white : Qt::black)));
    std::vector<float> progress;
    const QString path = TransitionMovieMaker::createMovieWithAssets(photos, false, QSize(96, 64),
                                                                     [&](float value) { progress.push_back(value); });
    ASSERT_FALSE(path.isEmpty());
    const auto frames = decode(path);
    ASSERT_EQ(frames.size(), 20u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Each photo lasts 0.2 s, which is five per second.
        EXPECT_NEAR(frames[i].time - frames.front().time, 0.2 * double(i), 1e-3);
        EXPECT_EQ(qRed(frames[i].centre) > 128, i % 2 == 1) << i;
    }
    processEvents();   // progress is posted to the main thread
    ASSERT_EQ(progress.size(), 20u);
    // The eleventh of twenty progress reports is exactly one half.
    EXPECT_FLOAT_EQ(progress[10], 0.5f);
    // An empty photo list gives an empty path rather than a movie.
    EXPECT_TRUE(TransitionMovieMaker::createMovieWithAssets(std::vector<TransitionMovieMaker::Photo>{}, true, QSize(96, 64)).isEmpty());
    QFile::remove(path);
}

TEST_F(TransitionMovieMakerTest, CoversTheFrameWithTheImageCentred)
{
    // The context is never filled, so white at both corners shows the drawn image covers the whole
    // frame.
    QImage context(100, 50, QImage::Format_ARGB32_Premultiplied);
    QImage tall(20, 40, QImage::Format_RGB32);
    tall.fill(Qt::white);
    const QImage drawn = TransitionMovieMaker::cropAndDrawImage(tall, context, QRectF(0, 0, 100, 50));
    // Scaled by 5 to cover the width: 100 x 200, centred, so the whole frame is white.
    EXPECT_EQ(drawn.pixel(0, 0), QColor(Qt::white).rgb());
    EXPECT_EQ(drawn.pixel(99, 49), QColor(Qt::white).rgb());
}
