/*
 * Checks HomographyProgram's 3 x 3 matrix inversion and the warp it draws when run through a
 * FilterEngine. Inverses are compared with hand-worked ones, and singular matrices must give no
 * inverse. The warp is compared pixel by pixel with OpenCV's warpPerspective. The program keeps
 * its matrix between renders, so one program and engine serve many matrices, and after a singular
 * matrix the last invertible one is still drawn.
 */
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/HomographyProgram.h"
#include "tests/engine/FilterTestFrames.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Matrix = HomographyProgram::Matrix;

// Wraps the frame's four-byte pixels and row stride in a cv::Mat without copying, so the Mat is
// valid only while the frame lives; the tests only read through it.
cv::Mat matOf(const media::Frame& frame)
{
    return cv::Mat(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.bits()),
                   std::size_t(frame.stride()));
}

}

TEST(HomographyProgram, InvertsMatricesAndRefusesSingularOnes)
{
    struct Case { const char* name; Matrix matrix; std::optional<Matrix> inverse; };
    // Worked example: scale and shift maps x to 2x + 4 and y to 4y - 8, so its inverse maps x to
    // 0.5x - 2 and y to 0.25y + 2; in the rank-two matrix the second row is twice the first.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"scale and shift", {2, 0, 4, 0, 4, -8, 0, 0, 1}, Matrix{0.5, 0, -2, 0, 0.25, 2, 0, 0, 1}},
        {"projective", {1, 0, 0, 0, 1, 0, 0.5, 0, 1}, Matrix{1, 0, 0, 0, 1, 0, -0.5, 0, 1}},
        {"all zeros", {0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"rank two", {1, 2, 3, 2, 4, 6, 0, 0, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Matrix> inverse = HomographyProgram::invert(c.matrix);
        ASSERT_EQ(inverse.has_value(), c.inverse.has_value());
        // The has-value test in the condition makes cases that expect no inverse compare nothing.
        for (std::size_t i = 0; inverse && i < 9; ++i)
            EXPECT_NEAR((*inverse)[i], (*c.inverse)[i], 1e-6) << i;
    }
}

TEST(HomographyProgram, WarpMatchesOpenCV)
{
    const QSize size(320, 240);
    const media::Frame frame = texturedFrame(size.width(), size.height(), 5);
    const double c = std::cos(3.0 * M_PI / 180.0);
    const double s = std::sin(3.0 * M_PI / 180.0);
    struct Case { const char* name; Matrix homography; };
    // The rotation turns 3 degrees about the centre (160, 120); its translation is the centre
    // minus the rotated centre.
    const Case cases[] = {
        {"translation", {1, 0, 6.5, 0, 1, -3.25, 0, 0, 1}},
        {"rotation about the centre", {c, -s, 160 - 160 * c + 120 * s, s, c, 120 - 160 * s - 120 * c, 0, 0, 1}},
        {"zoom", {1.05, 0, -8, 0, 1.05, -6, 0, 0, 1}},
        {"perspective", {1.02, 0.01, -4, -0.015, 0.99, 3, 0.00005, -0.00003, 1}},
    };
    auto program = HomographyProgram::programWithResolution(size);
    auto engine = FilterEngine::filterEngineWithProgram(program);
    ASSERT_TRUE(engine);
    for (const Case& warp : cases) {
        SCOPED_TRACE(warp.name);
        program->setHomography(warp.homography);
        const media::Frame warped = engine->applyFilterOnPixelBuffer(frame);
        ASSERT_FALSE(warped.isNull());

        cv::Mat expected;
        // Without WARP_INVERSE_MAP, OpenCV treats the matrix as mapping source to destination and
        // samples the source at its inverse, and BORDER_REPLICATE extends edge pixels; the program
        // must match both.
        cv::warpPerspective(matOf(frame), expected, cv::Mat(3, 3, CV_64F, const_cast<double*>(warp.homography.data())),
                            cv::Size(size.width(), size.height()), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::Mat difference;
        cv::absdiff(matOf(warped), expected, difference);
        double largest = 0;
        // A single-channel view lets minMaxLoc and mean cover every channel of every pixel.
        cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
        // Both sample bilinearly; they differ only in sub-pixel precision, which shows at hard edges.
        EXPECT_LT(cv::mean(difference.reshape(1))[0], 0.5);
        EXPECT_LE(largest, 6);
    }
}

TEST(HomographyProgram, SingularMatricesKeepTheLastGoodWarp)
{
    const QSize size(64, 48);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    const Matrix singular{0, 0, 0, 0, 0, 0, 0, 0, 0};

    // Without any good matrix a singular one leaves the frame as it is.
    auto program = HomographyProgram::programWithResolution(size);
    auto engine = FilterEngine::filterEngineWithProgram(program);
    program->setHomography(singular);
    // With no invertible matrix set yet, the singular one leaves the output identical to the
    // input.
    EXPECT_EQ(compareFrames(engine->applyFilterOnPixelBuffer(frame), frame).largest, 0);

    program->setHomography({1, 0, 3, 0, 1, 2, 0, 0, 1});
    const media::Frame shifted = engine->applyFilterOnPixelBuffer(frame);
    EXPECT_GT(compareFrames(shifted, frame).mean, 1.0);
    program->setHomography(singular);
    EXPECT_EQ(compareFrames(engine->applyFilterOnPixelBuffer(frame), shifted).largest, 0);
    // The stored matrix is the singular one, even though the drawn warp still comes from the
    // shift.
    EXPECT_EQ(program->homography(), singular);
}
