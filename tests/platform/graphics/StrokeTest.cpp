/*
 * Tests renderMask, which draws strokes into an opaque mask image, and drawStrokes, which paints
 * strokes onto an overlay through a painter. In the mask, covered areas come out black (grey 0) on
 * white, and strokes apply in list order, so an eraser clears only what earlier strokes painted.
 * The overlay test checks that an eraser lowers alpha by its own strength.
 */
#include "platform/graphics/Stroke.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

QPainterPath rect(QRectF r)
{
    QPainterPath path;
    path.addRect(r);
    return path;
}

// The mask is read through its green channel alone.
int grey(const QImage& image, int x, int y) { return qGreen(image.pixel(x, y)); }

}

TEST(RenderMask, StrokesPaintErasersClearAndFillsCover)
{
    using graphics::Stroke;
    // Field order is path, width, eraser flag and fill flag, followed by two more values set only
    // for the half-strength eraser below.
    const Stroke brush{line({10, 20}, {50, 20}), 10};
    const Stroke eraser{line({30, 0}, {30, 40}), 6, true};
    const Stroke fill{rect({0, 0, 64, 40}), 1, false, true};
    struct Probe { int x, y, grey; };
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        QTransform transform;
        std::vector<Probe> probes;
    };
    // The brush, 10 wide with round caps, reaches 5 pixels past each end, x 5 to 55, so x 6 and 53
    // are covered and x 3 and 57 are not; the eraser clears x 27 to 33 in every row. At half scale
    // the brush lies on y 10 and is 5 wide, 7.5 to 12.5, so (15, 14) stays white.
    const Case cases[] = {
        {"brush line with round caps", {brush}, {},
         {{30, 20, 0}, {30, 10, 255}, {6, 20, 0}, {3, 20, 255}, {53, 20, 0}, {57, 20, 255}}},
        {"eraser cuts through the line", {brush, eraser}, {}, {{30, 20, 255}, {20, 20, 0}, {40, 20, 0}}},
        {"eraser before the line erases nothing", {eraser, brush}, {}, {{30, 20, 0}}},
        {"fill covers everything", {fill}, {}, {{0, 0, 0}, {63, 39, 0}, {30, 5, 0}}},
        {"eraser cuts into a fill", {fill, eraser}, {}, {{30, 5, 255}, {10, 5, 0}}},
        {"transform takes strokes to pixels", {brush}, QTransform::fromScale(0.5, 0.5),
         {{15, 10, 0}, {30, 20, 255}, {15, 14, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default QTransform is the identity, so strokes are drawn in pixel units.
        const QImage mask = graphics::renderMask(c.strokes, c.transform, QSize(64, 40));
        ASSERT_EQ(mask.size(), QSize(64, 40));
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
            EXPECT_EQ(grey(mask, probe.x, probe.y), probe.grey);
            // Every probed pixel is fully opaque, whether painted or not.
            EXPECT_EQ(qAlpha(mask.pixel(probe.x, probe.y)), 255);
        }
    }
}

TEST(RenderMask, EdgesAreAntiAliasedGrey)
{
    const std::vector<graphics::Stroke> strokes{{line({0, 10.5}, {40, 10.5}), 5.0}};
    const QImage mask = graphics::renderMask(strokes, {}, QSize(40, 20));
    // The line covers y 8.0 to 13.0 exactly, so row 13 is white and a stroke at a half-pixel edge is grey.
    EXPECT_EQ(grey(mask, 20, 10), 0);
    EXPECT_EQ(grey(mask, 20, 13), 255);
    const std::vector<graphics::Stroke> offset{{line({0, 10}, {40, 10}), 5.0}};
    // Centred on y 10, the 5-wide line spans 7.5 to 12.5, so row 12 is half covered and must be a
    // grey strictly between 40 and 215.
    const int edge = grey(graphics::renderMask(offset, {}, QSize(40, 20)), 20, 12);
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
}

TEST(DrawStrokes, EraserClearsTheOverlayAtItsAlpha)
{
    QImage overlay(40, 40, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    QPainter painter(&overlay);
    graphics::Stroke fill{rect({0, 0, 40, 40}), 1, false, true};
    graphics::Stroke full{line({10, 0}, {10, 40}), 4, true};
    graphics::Stroke half{line({30, 0}, {30, 40}), 4, true, false, 1.0, 0.5};
    const std::vector<graphics::Stroke> strokes{fill, full, half};
    // The fill covers the overlay at alpha 178; the full eraser clears its line to 0, and the one
    // at 0.5 removes half, leaving about 178 × 0.5 = 89.
    graphics::drawStrokes(painter, strokes, QColor(255, 0, 0, 178));
    painter.end();
    EXPECT_EQ(qAlpha(overlay.pixel(20, 20)), 178);
    EXPECT_EQ(qAlpha(overlay.pixel(10, 20)), 0);
    EXPECT_NEAR(qAlpha(overlay.pixel(30, 20)), 89, 2);
}
