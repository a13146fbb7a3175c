/*
 * Tests the Unshake homography estimator behind UnshakeWrapper, and the stabilise stage that
 * CineGenerator runs over a whole clip. Scenes are seeded random blocks warped by known
 * homographies: shake builds a homography, and shaken renders the frame a camera would see through
 * it. An estimate can then be scored against the truth with largestDisagreement, and a stabilised
 * clip by the median motion of tracked corners. Other tests cover failures: featureless or blank
 * frames raise failedCount and keep the last good homography. They also cover estimates made out
 * of order but taken with takeEstimate in frame order, and the helpers that pick which corners to
 * leave out.
 */
#include "platform/base/Settings.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/Unshake.h"
#include "rezuraviziz/engine/UnshakeWrapper.h"
#include "tests/engine/FilterTestFrames.h"
#include "tests/engine/StageFixtures.h"
#include "tests/support/AppTest.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace {

using Homography = UnshakeWrapper::Homography;

// Every synthetic frame and the stage's working size are 160 by 120.
constexpr int width = 160;
constexpr int height = 120;

// Grey blocks of random brightness, softened a little: a scene full of corners.
cv::Mat blockScene(unsigned seed)
{
    // Seeded, so each seed always gives the same scene.
    std::mt19937 random(seed);
    // Drawn 20 pixels larger on each side so that the crop below drops the border where the blur
    // has to invent pixels.
    cv::Mat grey(height + 40, width + 40, CV_8UC1);
    // Blocks of 6 by 6; std::min trims the last column and row to fit the image.
    for (int y = 0; y < grey.rows; y += 6)
        for (int x = 0; x < grey.cols; x += 6)
            grey(cv::Rect(x, y, std::min(6, grey.cols - x), std::min(6, grey.rows - y))).setTo(int(random() % 256));
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0.8);
    cv::Mat bgra;
    // Cuts out the inner 160 by 120 and expands it to four channels, the layout frames and
    // MivoImageWithCVMat use here.
    cv::cvtColor(grey(cv::Rect(20, 20, width, height)), bgra, cv::COLOR_GRAY2BGRA);
    return bgra;
}

media::Frame frameOf(const cv::Mat& bgra)
{
    // Rows are copied one at a time, 4 bytes a pixel, so any row padding in the frame or the Mat
    // does not matter.
    media::Frame frame = media::Frame::allocate(bgra.cols, bgra.rows);
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(frame.scanLine(y), bgra.ptr(y), std::size_t(bgra.cols) * 4);
    return frame;
}

cv::Mat grayInputOf(const media::Frame& frame)
{
    // Shares the frame's pixels without copying. The const_cast only satisfies cv::Mat's
    // constructor, and the Mat must neither be written through nor outlive the frame.
    return cv::Mat(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.bits()),
                   std::size_t(frame.stride()));
}

// A shake about the frame's centre: turned by degrees, scaled, shifted, with a touch of perspective. It maps the
// shaken frame's pixels onto the still scene's.
Homography shake(double degrees, double scale, double dx, double dy, double perspective = 0)
{
    // The translation column keeps the centre fixed under the turn and scale and then moves it by
    // (dx, dy). For example, shake(0, 1, 4, -3) maps (x, y) to (x + 4, y - 3).
    const double a = degrees * M_PI / 180, c = std::cos(a) * scale, s = std::sin(a) * scale;
    const double cx = width / 2.0, cy = height / 2.0;
    return {c, -s, cx - c * cx + s * cy + dx, s, c, cy - s * cx - c * cy + dy, perspective, 0, 1};
}

// The frame a camera would see when `toScene` maps its pixels onto the scene.
cv::Mat shaken(const cv::Mat& scene, const Homography& toScene)
{
    cv::Mat frame;
    // With WARP_INVERSE_MAP, each output pixel p samples the scene at toScene(p), so toScene
    // really maps frame pixels onto the scene. BORDER_REPLICATE fills what falls outside with edge
    // pixels instead of black.
    cv::warpPerspective(scene, frame, cv::Mat(3, 3, CV_64F, const_cast<double*>(toScene.data())), scene.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return frame;
}

cv::Point2d apply(const Homography& h, cv::Point2d p)
{
    // Projective division: with a perspective term in h[6], w = h[6]·x + 1 differs across the
    // frame.
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// The largest distance between where two homographies put the points of an inner grid.
double largestDisagreement(const Homography& a, const Homography& b)
{
    double largest = 0;
    // The grid runs 20 pixels in from each edge in steps of 10, giving 13 by 9 = 117 points on a
    // 160 by 120 frame.
    for (int y = 20; y <= height - 20; y += 10)
        for (int x = 20; x <= width - 20; x += 10)
            largest = std::max(largest, cv::norm(apply(a, {double(x), double(y)}) - apply(b, {double(x), double(y)})));
    return largest;
}

// The median motion of the inner corners of `from` tracked into `to`, in pixels.
double medianMotion(const media::Frame& from, const media::Frame& to)
{
    cv::Mat a, b;
    cv::cvtColor(grayInputOf(from), a, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(grayInputOf(to), b, cv::COLOR_BGRA2GRAY);
    std::vector<cv::Point2f> corners, tracked;
    // Corners are searched only 16 pixels in from the edges: at most 100 corners, quality 0.01 and
    // at least 8 pixels apart. The next loop moves them back into full-frame coordinates.
    cv::goodFeaturesToTrack(a(cv::Rect(16, 16, width - 32, height - 32)), corners, 100, 0.01, 8);
    for (cv::Point2f& corner : corners)
        corner += cv::Point2f(16, 16);
    std::vector<unsigned char> status;
    std::vector<float> error;
    // Pyramidal Lucas-Kanade with a 21 by 21 window and 3 pyramid levels; only corners with a set
    // status count below.
    cv::calcOpticalFlowPyrLK(a, b, corners, tracked, status, error, cv::Size(21, 21), 3);
    std::vector<double> motion;
    for (std::size_t i = 0; i < corners.size(); ++i)
        if (status[i])
            motion.push_back(cv::norm(tracked[i] - corners[i]));
    // With nothing tracked, the huge value fails any "less than" check in the tests.
    if (motion.empty())
        return 1e9;
    // For an even count this picks the upper middle value; four motions give the one at index 2.
    std::nth_element(motion.begin(), motion.begin() + motion.size() / 2, motion.end());
    return motion[motion.size() / 2];
}

const std::vector<Homography>& shakes()
{
    // Eight shakes; the first is the identity, so frame 0 of a clip built from them is the still
    // scene.
    static const std::vector<Homography> list{
        shake(0, 1, 0, 0),       shake(0, 1, 4, -3),       shake(1.5, 1, -2, 2),     shake(-1, 1.02, 3, 1),
        shake(2, 0.98, -4, -2),  shake(0.5, 1.01, 5, 4, 0.00005), shake(-2, 1, 0, -5), shake(1, 0.99, -3, 3),
    };
    return list;
}

class StabiliseStageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRecacheTempPath();
    }

    static std::optional<StageOutput> stabilise(const QString& input)
    {
        // Runs the stabilise step on one stage operation for the input at 160 by 120 and hands
        // back whatever output it left; no output gives an empty optional.
        const auto operation = stageOperation(stageData(input, QSize(width, height)));
        CineGenerator::generateStabilizedMovieOperation(*operation);
        return operation->takeOutput();
    }
};

}

TEST(Unshake, RecoversKnownHomographies)
{
    const cv::Mat scene = blockScene(7);
    const auto unshake = UnshakeWrapper::unshake();
    unshake->setAnchorFrame(MivoImageWithCVMat(scene));
    for (std::size_t k = 0; k < shakes().size(); ++k) {
        SCOPED_TRACE(k);
        bool success = false;
        const Homography estimate = unshake->computeHomography(MivoImageWithCVMat(shaken(scene, shakes()[k])), &success);
        EXPECT_TRUE(success);
        // Each estimate must put every inner grid point within half a pixel of where the true
        // shake puts it.
        EXPECT_LT(largestDisagreement(estimate, shakes()[k]), 0.5);
    }
    EXPECT_EQ(unshake->failedCount(), 0);
}

TEST(Unshake, AFeaturelessAnchorFailsEveryFrameWithTheIdentity)
{
    const cv::Mat flat(height, width, CV_8UC4, cv::Scalar(90, 120, 150, 255));
    const auto unshake = UnshakeWrapper::unshake();
    unshake->setAnchorFrame(MivoImageWithCVMat(flat));
    for (int k = 1; k <= 3; ++k) {
        bool success = true;
        // With no features in the anchor, every call returns the identity, clears success and adds
        // one to failedCount.
        EXPECT_EQ(unshake->computeHomography(MivoImageWithCVMat(flat), &success), (Homography{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        EXPECT_FALSE(success);
        EXPECT_EQ(unshake->failedCount(), k);
    }
    // Frames too small to track, or missing, fail the same way and never throw.
    const auto tiny = UnshakeWrapper::unshake();
    tiny->setAnchorFrame(MivoImageWithCVMat(cv::Mat(10, 10, CV_8UC4, cv::Scalar(1, 2, 3, 255))));
    // A null image with no success pointer still counts as one failure.
    tiny->computeHomography(QImage());
    EXPECT_EQ(tiny->failedCount(), 1);
}

TEST(Unshake, AFailedFrameKeepsTheLastGoodHomography)
{
    const cv::Mat scene = blockScene(3);
    const auto unshake = UnshakeWrapper::unshake();
    unshake->setAnchorFrame(MivoImageWithCVMat(scene));
    const Homography good = unshake->computeHomography(MivoImageWithCVMat(shaken(scene, shakes()[1])));
    bool success = true;
    const cv::Mat blank(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // The failed frame returns the earlier good estimate, not the identity.
    EXPECT_EQ(unshake->computeHomography(MivoImageWithCVMat(blank), &success), good);
    EXPECT_FALSE(success);
    EXPECT_EQ(unshake->failedCount(), 1);
}

TEST(Unshake, EstimatesMadeInAnyOrderAreTakenInFrameOrder)
{
    // Frames are estimated on several threads and finish in any order; taken in frame order, a failed frame gets the
    // last good homography before it in the clip, as when each frame is tracked in turn.
    const cv::Mat scene = blockScene(5);
    const cv::Mat blank(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const std::vector<cv::Mat> clip{shaken(scene, shakes()[3]), blank, shaken(scene, shakes()[4]), blank, blank};

    const auto inTurn = UnshakeWrapper::unshake();
    inTurn->setAnchorFrame(MivoImageWithCVMat(scene));
    std::vector<Homography> expected;
    for (const cv::Mat& frame : clip)
        expected.push_back(inTurn->computeHomography(MivoImageWithCVMat(frame)));

    const auto unshake = UnshakeWrapper::unshake();
    unshake->setAnchorFrame(MivoImageWithCVMat(scene));
    std::vector<std::optional<Homography>> estimates(clip.size());
    // Estimated in reverse order to stand for threads that finish out of turn.
    for (std::size_t k = clip.size(); k-- > 0;)
        estimates[k] = unshake->estimateHomography(frameOf(clip[k]));
    // Estimating counts no failures; they are counted only when takeEstimate takes each one, three
    // here for the three blank frames.
    EXPECT_EQ(unshake->failedCount(), 0);
    for (std::size_t k = 0; k < clip.size(); ++k) {
        SCOPED_TRACE(k);
        bool success = false;
        EXPECT_EQ(unshake->takeEstimate(estimates[k], &success), expected[k]);
        // Only frames 0 and 2 have texture; each blank frame takes the good homography just before
        // it in the clip.
        EXPECT_EQ(success, k == 0 || k == 2);
    }
    EXPECT_EQ(expected[1], expected[0]);
    EXPECT_EQ(expected[4], expected[2]);
    EXPECT_LT(largestDisagreement(expected[2], shakes()[4]), 0.5);
    EXPECT_EQ(unshake->failedCount(), 3);
}

TEST(Unshake, MeanOfRangeDividesByTheCountAsked)
{
    const std::vector<UnshakeDisplacement> sorted{{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 6.0}};
    struct Case { int start, count; double mean; };
    // The mean divides by the count asked, not by the values present. {2, 10} gives (3 + 6) / 10 =
    // 0.9, and {1, 2} gives (2 + 3) / 2 = 2.5. A start past the end, a negative start and a zero
    // count all give 0.
    const Case cases[] = {{0, 4, 3.0}, {1, 2, 2.5}, {2, 10, 0.9}, {4, 2, 0.0}, {-1, 2, 0.0}, {0, 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        EXPECT_DOUBLE_EQ(unshakeMeanOfRange(sorted, c.start, c.count), c.mean);
    }
    // A 3 by 3 matrix comes back as its nine numbers in row order.
    EXPECT_EQ(UnshakeWrapper::numbersFromHomography(cv::Mat::eye(3, 3, CV_64F)), (Homography{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(Unshake, LeavesOutMoreCornersWhenMostBarelyMoved)
{
    // n corners sorted by displacement: the ten from n / 3 on move by `still`, the rest by 0.001 up to there,
    // then by a larger amount.
    const auto corners = [](int n, double still, double large) {
        std::vector<UnshakeDisplacement> sorted;
        for (int i = 0; i < n; ++i)
            sorted.push_back({n - 1 - i, i < n / 3 ? 0.001 : i < n / 3 + 10 ? still : large});
        return sorted;
    };
    struct Case { const char* name; int n; double still; double share; };
    const Case cases[] = {
        {"many corners, a small mean", 200, 0.005, 0.6},
        {"the fewest that count as many", 151, 0.005, 0.6},
        {"one corner too few", 150, 0.005, 0.2},
        {"many corners that moved", 200, 0.02, 0.2},
        {"a mean just above the limit", 200, 0.0101, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sorted = corners(c.n, c.still, 5.0);
        EXPECT_DOUBLE_EQ(unshakeOutlierShare(sorted), c.share);
        const std::vector<bool> keep = unshakeKeptCorners(sorted);
        const int kept = int(std::count(keep.begin(), keep.end(), true));
        // int(share·n) corners are left out: 200 at 0.6 keeps 80, 151 keeps 61, and 150 at 0.2
        // keeps 120.
        EXPECT_EQ(kept, c.n - int(c.share * c.n));
        // The ones left out are the largest.
        for (int k = 0; k < c.n; ++k)
            EXPECT_EQ(keep[std::size_t(sorted[std::size_t(k)].first)], k < kept) << k;
    }
    // Displacements of 200 or more never count, whatever the share.
    auto sorted = corners(30, 0.005, 250.0);   // the last ten moved by 250; a fifth (six) is left out anyway
    const std::vector<bool> keep = unshakeKeptCorners(sorted);
    // The ten at 250 are dropped, which already covers the six the 0.2 share would leave out, so
    // 20 stay.
    EXPECT_EQ(std::count(keep.begin(), keep.end(), true), 20);
    for (const auto& [index, displacement] : sorted) {
        if (displacement >= 200.0) {
            EXPECT_FALSE(keep[std::size_t(index)]) << index;
        }
    }
}

TEST(Unshake, ImagesCrossIntoOpenCVAndBack)
{
    const media::Frame frame = texturedFrame(40, 30);
    const QImage image = frame.toImage();
    const cv::Mat mat = MivoCVMat(image);
    ASSERT_EQ(mat.type(), CV_8UC4);
    // A four-channel Mat comes back as an equal image, and a one-channel Mat as the image's
    // Grayscale8 form.
    EXPECT_EQ(MivoImageWithCVMat(mat), image);
    const cv::Mat grey = MivoCVGrayscaleMat(image);
    ASSERT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(MivoImageWithCVMat(grey), image.convertToFormat(QImage::Format_Grayscale8));
}

TEST_F(StabiliseStageTest, LinesEveryFrameUpWithTheFirst)
{
    const cv::Mat scene = blockScene(11);
    std::vector<media::Frame> frames;
    for (const Homography& toScene : shakes())
        frames.push_back(frameOf(shaken(scene, toScene)));
    // Eight shaken frames at 30 fps, written as a clip for the stage to read.
    const QString input = clipFromFrames(frames, 30, QStringLiteral("shaken"));
    ASSERT_FALSE(input.isEmpty());

    // The frames are warped on the processor until the filter engine is made; when it warps on the GPU, the frames
    // after that go through it.
    for (const char* path : {"processor", "gpu"}) {
        SCOPED_TRACE(path);
        // The override is cleared before the assertions below, because a failing ASSERT returns
        // early and would leave it set for later tests.
        base::setSettingOverride(QStringLiteral("filterPath"), QString::fromLatin1(path));
        const std::optional<StageOutput> output = stabilise(input);
        base::setSettingOverride(QStringLiteral("filterPath"), std::nullopt);
        ASSERT_TRUE(output);
        ASSERT_FALSE(output->moviePath.isEmpty());
        const DecodedMovie before = decodeMovie(input);
        const DecodedMovie after = decodeMovie(output->moviePath);
        ASSERT_EQ(after.frames.size(), frames.size());
        // Stabilising keeps every frame and its time.
        EXPECT_EQ(after.times, before.times);
        for (std::size_t k = 1; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            // Before, each shaken frame moves by more than 2 pixels against frame 0; after, by
            // less than 1.
            EXPECT_GT(medianMotion(before.frames[0], before.frames[k]), 2.0);
            EXPECT_LT(medianMotion(after.frames[0], after.frames[k]), 1.0);
        }
    }
}

TEST_F(StabiliseStageTest, GivesUpOnAFeaturelessClipAndPassesItOn)
{
    // Twelve frames of one colour: every frame after the first fails, and the ninth failure ends the stage.
    const std::vector<media::Frame> frames(12, solidFrame(width, height, 80, 120, 160));
    const QString input = clipFromFrames(frames, 30, QStringLiteral("flat"));
    const std::optional<StageOutput> output = stabilise(input);
    ASSERT_TRUE(output);
    ASSERT_FALSE(output->moviePath.isEmpty());
    QFile in(input), out(output->moviePath);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
    // When the stage gives up, the output is a byte-for-byte copy of the input.
    EXPECT_EQ(out.readAll(), in.readAll());
    // Only the copy is left behind.
    EXPECT_EQ(tempMovies(), QStringList{QFileInfo(output->moviePath).fileName()});
}
