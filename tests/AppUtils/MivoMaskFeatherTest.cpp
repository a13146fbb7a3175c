/*
 * Checks MivoFeatherMaskImage, which turns a white mask with black painted pixels into grey rings
 * around the painting and reports a rectangle through an optional out pointer. expectedLevel
 * computes the reference by brute force from the city-block distance to the nearest black pixel.
 * The ring test compares every pixel with it and checks the reported rectangle. Further tests
 * cover masks of one colour and grey stroke edges.
 */
#include "rezuraviziz/AppUtils/MivoImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

QImage whiteMask(int width, int height, const std::vector<QPoint>& black)
{
    QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::white);
    for (const QPoint& p : black)
        mask.setPixel(p, qRgb(0, 0, 0));
    return mask;
}

// The level a feathered pixel must have: 0 when painted, the grey of its ring at city-block distances 1 to 6
// from the painted area, white beyond.
int expectedLevel(const QPoint& pixel, const std::vector<QPoint>& black)
{
    // Distance starts at INT_MAX so any black pixel lowers it; with no black pixels every level is
    // 255.
    int distance = INT_MAX;
    for (const QPoint& p : black)
        distance = std::min(distance, std::abs(p.x() - pixel.x()) + std::abs(p.y() - pixel.y()));
    if (distance == 0)
        return 0;
    // Ring 1 is 40 and each further ring adds 34, so ring 6 is 210; anything farther is full
    // white.
    return distance <= 6 ? 40 + 34 * (distance - 1) : 255;
}

}

TEST(MaskFeathering, RingsGrowOneStepAtATimeFromThePaintedArea)
{
    struct Case {
        const char* name;
        int width, height;
        std::vector<QPoint> black;
        QRectF rect;
    };
    const Case cases[] = {
        {"one pixel", 100, 100, {{10, 10}}, QRectF(4, 4, 12, 12)},
        {"top-left corner", 30, 30, {{0, 0}}, QRectF(0, 0, 6, 6)},
        {"below the corner", 30, 30, {{0, 1}}, QRectF(0, 0, 6, 7)},
        {"right edge", 20, 20, {{19, 5}, {19, 6}, {19, 7}}, QRectF(13, 0, 7, 13)},
        {"two spots", 40, 30, {{5, 20}, {8, 20}, {30, 3}}, QRectF(0, 0, 36, 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRectF rect;
        const QImage feathered = MivoFeatherMaskImage(whiteMask(c.width, c.height, c.black), &rect);
        ASSERT_EQ(feathered.size(), QSize(c.width, c.height));
        EXPECT_EQ(rect, c.rect);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int level = expectedLevel(QPoint(x, y), c.black);
                // Only the first three wrong pixels are reported to keep the output short; the
                // total is checked after the loops.
                if (feathered.pixel(x, y) != qRgb(level, level, level) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << qRed(feathered.pixel(x, y)) << ", not " << level;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(MaskFeathering, UniformMasksAreLeftAlone)
{
    const QImage white = whiteMask(50, 40, {});
    QRectF rect;
    // A mask with no black comes back unchanged, and so does an all-black one, which reports the
    // whole image as its rectangle.
    EXPECT_EQ(MivoFeatherMaskImage(white, &rect), white);
    EXPECT_EQ(rect, QRectF(0, 0, 6, 6));

    QImage black(50, 40, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::black);
    EXPECT_EQ(MivoFeatherMaskImage(black, &rect), black);
    EXPECT_EQ(rect, QRectF(0, 0, 50, 40));
}

TEST(MaskFeathering, SoftStrokeEdgesJoinTheFirstRing)
{
    QImage mask = whiteMask(20, 20, {{5, 5}});
    // The grey pixel is raised to the first ring's 40 but still seeds distances like a painted
    // pixel, so (7,5), one step from it, is 40 and (8,5) is 74.
    mask.setPixel(6, 5, qRgb(128, 128, 128));
    const QImage feathered = MivoFeatherMaskImage(mask, nullptr);
    EXPECT_EQ(feathered.pixel(6, 5), qRgb(40, 40, 40));
    EXPECT_EQ(feathered.pixel(7, 5), qRgb(40, 40, 40));   // next to a pixel that is not white
    EXPECT_EQ(feathered.pixel(8, 5), qRgb(74, 74, 74));
}
