#include "rezuraviziz/engine/MivoCGPath.h"

#include <gtest/gtest.h>

TEST(MivoCGPath, RectPathIsAClosedFilledRectangle)
{
    const auto stroke = MivoCreateRectPath(10, 20, 300, 400);
    EXPECT_TRUE(stroke->isFill());
    EXPECT_FALSE(stroke->isEraser());
    EXPECT_EQ(stroke->lineWidth(), 1.0f);
    const QPainterPath path = stroke->path();
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 300, 400));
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
    EXPECT_EQ(snapshot.path.boundingRect(), QRectF(5, 5, 4, 0));
    EXPECT_TRUE(snapshot.eraser);
}
