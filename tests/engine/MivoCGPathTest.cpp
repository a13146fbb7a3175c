/*
 * Checks MivoCGPath strokes and the masks built from them. One part pins the rectangle path, a new
 * stroke's defaults and when a stroke counts as empty. The other renders strokes through
 * MivoMaskImageFromPaths with a view-to-video scale, probes the mask's green channel (painted
 * pixels read 0, unpainted 255), then checks the region MivoFeatherMaskImage reports.
 */
#include "rezuraviziz/engine/MivoCGPath.h"

#include "rezuraviziz/AppUtils/MivoImage.h"

#include <gtest/gtest.h>

TEST(MivoCGPath, RectPathIsAClosedFilledRectangle)
{
    const auto stroke = MivoCreateRectPath(10, 20, 300, 400);
    EXPECT_TRUE(stroke->isFill());
    EXPECT_FALSE(stroke->isEraser());
    EXPECT_EQ(stroke->lineWidth(), 1.0f);
    const QPainterPath path = stroke->path();
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 300, 400));
    // A closed rectangle has five elements: a move to the first corner and four lines, the last of
    // which returns to it.
    ASSERT_EQ(path.elementCount(), 5);
    const QPointF corners[] = {{10, 20}, {310, 20}, {310, 420}, {10, 420}, {10, 20}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QPointF(path.elementAt(i)), corners[i]) << i;
}

TEST(MivoCGPath, NewStrokeHasRoundEndsFullScaleAndOpacity)
{
    const auto stroke = MivoCGPath::pathWithCGPath({}, 15.0f, true, false);
    EXPECT_EQ(stroke->lineCap(), MivoCGPath::kLineCapRound);
    EXPECT_EQ(stroke->lineJoin(), MivoCGPath::kLineJoinRound);
    EXPECT_EQ(stroke->scale(), 1.0f);
    EXPECT_EQ(stroke->alpha(), 1.0f);
    EXPECT_EQ(stroke->lineWidth(), 15.0f);
    EXPECT_TRUE(stroke->isEraser());

    // A pen that was only put down draws nothing; a line makes the stroke count.
    EXPECT_TRUE(stroke->isEmpty());
    stroke->moveToPoint({5, 5});
    EXPECT_TRUE(stroke->isEmpty());
    stroke->addLineToPoint({9, 5});
    EXPECT_FALSE(stroke->isEmpty());
    const graphics::Stroke snapshot = stroke->stroke();
    // The line from (5, 5) to (9, 5) gives a bounding box 4 wide and 0 high.
    EXPECT_EQ(snapshot.path.boundingRect(), QRectF(5, 5, 4, 0));
    EXPECT_TRUE(snapshot.eraser);
}

namespace {

// Builds a straight two-point stroke of the given width, optionally an eraser, for the mask cases.
std::shared_ptr<MivoCGPath> line(QPointF from, QPointF to, float width, bool eraser = false)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return MivoCGPath::pathWithCGPath(path, width, eraser, false);
}

}

TEST(MivoMaskImageFromPaths, StrokesGiveTheirPixelsAndFeatheredRegionAtVideoSize)
{
    const QSize video(480, 360);
    // The view shows the video at 320 points across, so strokes are scaled by 1.5 into video pixels.
    const QTransform viewToVideo = QTransform::fromScale(1.5, 1.5);
    struct Probe { int x, y, grey; };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<MivoCGPath>> paths;
        QRectF region;
        std::vector<Probe> probes;
    };
    // Worked example: scaled by 1.5, the brush runs from (150, 150) to (300, 150) with width 30,
    // so its round-capped pixels span x 135 to 315 and y 135 to 165, as the probes at x 137, 313
    // and 318 and at y 170 bracket. The eraser at view x 190 becomes video x 285 with half-width
    // 60, so it clears everything right of 225.
    const Case cases[] = {
        {"a brush line", {line({100, 100}, {200, 100}, 20)}, {130, 129, 189, 41},
         {{225, 150, 0}, {225, 170, 255}, {137, 150, 0}, {313, 150, 0}, {318, 150, 255}}},
        {"an eraser cuts the line's right part away",
         {line({100, 100}, {200, 100}, 20), line({190, 60}, {190, 140}, 80, true)}, {130, 129, 100, 41},
         {{224, 150, 0}, {226, 150, 255}, {310, 150, 255}}},
        {"a fill moves the whole frame", {MivoCreateRectPath(0, 0, 320, 240)}, {0, 0, 480, 360},
         {{0, 0, 0}, {479, 359, 0}}},
        {"nothing painted", {}, {0, 0, 6, 6}, {{240, 180, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage mask = MivoMaskImageFromPaths(c.paths, viewToVideo, video);
        ASSERT_EQ(mask.size(), video);
        for (const Probe& p : c.probes)
            EXPECT_EQ(qGreen(mask.pixel(p.x, p.y)), p.grey) << p.x << "," << p.y;
        QRectF region;
        // The region comes back through the pointer; for the brush it reaches a few pixels past
        // the stroke's bounds.
        MivoFeatherMaskImage(mask, &region);
        EXPECT_EQ(region, c.region);
    }
}
