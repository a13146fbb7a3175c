/*
 * Tests the rules of GifGenerator that need no movie. They cover how a mask rectangle becomes the
 * animated region, which scale and frame cap a region size and frame count pick, and which frames
 * the plan keeps. They also cover how a transform becomes a rotation and what file name an id
 * gives. Each test runs a table of cases with a trace naming the inputs, so a failure shows which
 * row broke.
 */
#include "rezuraviziz/engine/GifGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(GifGeneratorRules, AnimatedRegionSnapsOutwardToMultiplesOfFive)
{
    struct Case { QRectF mask; QSizeF movie; QRect region; };
    // The region's origin moves down to a multiple of 5 and its far edges are cut at the movie's
    // size: 472 becomes 470, and the right edge stops at 480, leaving width 10. An empty mask
    // gives the whole frame, with 359.6 rounded to 360.
    const Case cases[] = {
        {{12.7, 33.2, 101.9, 50.0}, {480, 360}, {10, 30, 110, 55}},
        {{472, 10, 8, 10}, {480, 360}, {470, 10, 10, 10}},             // reaches past the right edge
        {{2, 3, 20, 20}, {480, 360}, {0, 0, 25, 25}},                  // snaps to 0 below 1
        {{100, 100, 300, 300}, {480, 360}, {100, 100, 300, 260}},      // cut at the bottom
        {{0, 0, 0, 0}, {480, 360}, {0, 0, 480, 360}},                  // the whole frame moves
        {{0, 0, 0, 0}, {359.6, 480}, {0, 0, 360, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask.x() << "," << c.mask.y() << " " << c.mask.width());
        EXPECT_EQ(GifGenerator::animatedRegionForMaskRegion(c.mask, c.movie), c.region);
    }
}

TEST(GifGeneratorRules, ScaleAndCapFollowTheRegionAndTheFrameCount)
{
    struct Case { int area, frames; GifGenerator::Downscale expected; };
    // Below 12,000 px the result is 0.8 with cap 80. Between that and 22,000 px, 21,999 px at 30
    // frames still keeps cap 70. From 22,000 px, 15 frames keep cap 70, 20 to 34 frames give cap
    // 30, and 35 or 40 frames give 0.4 with cap 50.
    const Case cases[] = {
        {11999, 100, {0.8, 80}},
        {12000, 15, {0.6, 70}},    // exactly 12,000 is not below it
        {30000, 15, {0.6, 70}},
        {21999, 30, {0.6, 70}},
        {30000, 40, {0.4, 50}},
        {30000, 30, {0.6, 30}},
        {22000, 20, {0.6, 30}},
        {22000, 34, {0.6, 30}},
        {22000, 35, {0.4, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area << " px, " << c.frames << " frames");
        EXPECT_EQ(GifGenerator::downscaleForRegion(c.area, c.frames), c.expected);
    }
}

TEST(GifGeneratorRules, ThinningDropsMultiplesOfTheDivisorsUntilTheCap)
{
    const std::vector<int> hundred = GifGenerator::framePlan(100, 80);
    EXPECT_EQ(hundred.size(), 80u);
    std::vector<int> dropped;
    for (int i = 0; i < 100; ++i)
        if (!std::binary_search(hundred.begin(), hundred.end(), i))
            dropped.push_back(i);
    // The exact dropped frames are pinned: 20 of 100, which brings the plan to the cap of 80.
    EXPECT_EQ(dropped, (std::vector<int>{17, 19, 23, 31, 34, 37, 38, 41, 46, 47, 57, 62, 69, 74, 76, 82, 92, 93, 94, 95}));

    struct Case { int frames, cap; size_t planned; };
    const Case cases[] = {
        {90, 50, 50},
        {80, 80, 80},     // nothing to drop
        {20, 30, 20},
        {180, 30, 30},
        {400, 10, 67},    // every divisor used and still above the cap: the plan stays as it is
        {0, 80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, cap " << c.cap);
        const std::vector<int> plan = GifGenerator::framePlan(c.frames, c.cap);
        EXPECT_EQ(plan.size(), c.planned);
        EXPECT_TRUE(std::is_sorted(plan.begin(), plan.end()));
        if (c.frames > 0) {
            // In every case with frames, frame 0 is the first planned.
            EXPECT_EQ(plan.front(), 0);
        }
    }
}

TEST(GifGeneratorRules, RotationIsAQuarterTurnIncludingMinusNinety)
{
    struct Case { double degrees; int rotation; };
    for (const Case& c : {Case{0, 0}, Case{90, 90}, Case{180, 180}, Case{-180, 180}, Case{-90, 270}, Case{270, 270},
                          Case{89.6, 90}}) {
        SCOPED_TRACE(c.degrees);
        // Angles are taken into 0 to 270: -90 reads as 270, -180 as 180, and 89.6 rounds to 90.
        EXPECT_EQ(GifGenerator::rotationDegrees(QTransform().rotate(c.degrees)), c.rotation);
    }
}

TEST(GifGeneratorRules, FinalGifNameTakesOnlyASafeId)
{
    EXPECT_EQ(GifGenerator::finalGifFileName("a1B2_c-3"), "generatedFinalGifa1B2_c-3.gif");
    for (const char* id : {"../../etc/passwd", "a/b", "", "x y", "abc.gif"}) {
        SCOPED_TRACE(id);
        const QString name = GifGenerator::finalGifFileName(id);
        EXPECT_TRUE(name.startsWith("generatedFinalGif"));
        EXPECT_FALSE(name.contains('/'));
        EXPECT_EQ(name.count('.'), 1);
    }
    // Two unusable ids that differ must still give different names, so their builds do not share a
    // file.
    EXPECT_NE(GifGenerator::finalGifFileName("a/b"), GifGenerator::finalGifFileName("a/c"));
}
