/*
 * Tests the phase-correlation aligner from Stabilization. startStabilization sets a square working
 * size from a power of two. phaseCorrelationForImage then returns the shift between two images
 * with a confidence, and the peak's indices. Textures are seeded random greys blurred by
 * upscaling. circularShift wraps pixels around, so the shift is exact for a correlation that
 * treats images as periodic. The second test covers the zero results given before starting, for an
 * unsupported size, for images without texture and after ending.
 */
#include "rezuraviziz/engine/Stabilization.h"

#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Random blobs of grey: enough texture for a sharp correlation peak.
QImage texture(int side)
{
    QImage image(side, side, QImage::Format_Grayscale8);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.scanLine(y)[x] = uchar(random.bounded(256));
    // Upscaled twice with smoothing and cut back to its top-left quarter, so each random grey
    // spreads over about two pixels.
    return image.scaled(side * 2, side * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(0, 0, side, side);
}

QImage circularShift(const QImage& image, int dx, int dy)
{
    QImage out(image.size(), image.format());
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.scanLine((y + dy + h) % h)[(x + dx + w) % w] = image.constScanLine(y)[x];
    return out;
}

}

TEST(Stabilization, FindsTheShiftOfTheSecondImage)
{
    auto aligner = Stabilization::stabilization();
    aligner->setDebugMode(false);
    // 7 is the power of two of the working side: 2^7 = 128.
    aligner->startStabilization(7);
    ASSERT_TRUE(aligner->isStarted());
    EXPECT_EQ(aligner->n(), 128);
    EXPECT_EQ(aligner->dims(), 128 * 128);
    EXPECT_EQ(aligner->nOver2(), 128 * 128 / 2);

    const QImage first = texture(128);
    struct Case { int dx, dy; };
    // (63, -64) sits at both edges of the shifts a 128-wide correlation can tell apart.
    for (const Case& c : {Case{5, -3}, Case{-20, 11}, Case{0, 0}, Case{63, -64}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        float confidence = 0;
        QPointF indices;
        const QPointF shift = aligner->phaseCorrelationForImage(first, circularShift(first, c.dx, c.dy), &confidence,
                                                                &indices);
        EXPECT_EQ(shift, QPointF(c.dx, c.dy));
        EXPECT_GT(confidence, 0.9f);
        // The indices are (row, column) of the peak: dx = -20, dy = 11 gives (11, 108).
        EXPECT_EQ(indices, QPointF((c.dy + 128) % 128, (c.dx + 128) % 128));
    }

    // Two windows of one larger picture: the second, taken 7 right and 4 down, is the first moved up-left.
    const QImage wide = texture(256).convertToFormat(QImage::Format_RGB32);
    float confidence = 0;
    // Unwrapped windows only partly overlap, hence the lower confidence bound.
    EXPECT_EQ(aligner->phaseCorrelationForImage(wide.copy(40, 40, 128, 128), wide.copy(47, 44, 128, 128), &confidence),
              QPointF(-7, -4));
    EXPECT_GT(confidence, 0.2f);
}

TEST(Stabilization, GivesNoShiftWithoutStartOrCorrelation)
{
    auto aligner = Stabilization::stabilization();
    EXPECT_TRUE(aligner->debugMode());
    const QImage picture = texture(64);
    float confidence = 1;
    // Before starting, the result is no shift and confidence is set to 0.
    EXPECT_EQ(aligner->phaseCorrelationForImage(picture, picture, &confidence), QPointF(0, 0));
    EXPECT_EQ(confidence, 0);

    // 30 is refused and leaves the aligner unstarted.
    aligner->startStabilization(30);
    EXPECT_FALSE(aligner->isStarted());
    EXPECT_EQ(aligner->n(), 0);

    aligner->startStabilization(6);
    QImage flat(64, 64, QImage::Format_Grayscale8);
    flat.fill(0);
    // An all-black pair has no correlation peak, so the result is no shift with zero confidence.
    EXPECT_EQ(aligner->phaseCorrelationForImage(flat, flat, &confidence), QPointF(0, 0));
    EXPECT_EQ(confidence, 0);
    aligner->endStabilization();
    EXPECT_FALSE(aligner->isStarted());
    EXPECT_EQ(aligner->dims(), 0);
}
