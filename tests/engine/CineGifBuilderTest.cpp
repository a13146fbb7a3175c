/*
 * Tests CineGifBuilder: mapping a region into the display orientation, splitting a duration into
 * centisecond delays, and clamping the region to the frame. Also covered: writing a looping GIF in
 * which each frame is the turned first frame with that frame's region laid over it, and refusing
 * to finish with a single frame. Written GIFs are checked twice, once decoded with
 * graphics::readGif and once played through ffmpegGifInfo.
 */
#include "rezuraviziz/engine/CineGifBuilder.h"

#include "platform/graphics/GifReader.h"
#include "tests/engine/GifChecks.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <numeric>

namespace {

// The square's colour differs from all four bands, so its movement shows in the decoded frames.
constexpr QRgb kSquare = qRgb(250, 200, 0);

// Four bands of colour with a square moving along the region's diagonal from frame to frame.
QImage syntheticFrame(int index)
{
    QImage frame(64, 48, QImage::Format_RGB32);
    QPainter painter(&frame);
    const QColor bands[] = {QColor(20, 40, 160), QColor(200, 30, 30), QColor(30, 160, 60), QColor(240, 240, 240)};
    for (int band = 0; band < 4; ++band)
        painter.fillRect(band * 16, 0, 16, 48, bands[band]);
    // The square moves 2 right and 1 down per frame: frame 7 covers x 30..35, y 19..24, still
    // inside the region used below.
    painter.fillRect(16 + index * 2, 12 + index, 6, 6, QColor(kSquare));
    return frame;
}

QImage turned(const QImage& image, int rotation)
{
    // Rotates the whole image the way the expected GIF frames are turned; the conversion keeps the
    // format equal for the image comparison.
    return image.transformed(QTransform().rotate(rotation)).convertToFormat(QImage::Format_RGB32);
}

}

TEST(CineGifBuilder, RegionTurnsWithTheDisplayOrientation)
{
    const QSize movie(480, 360);
    const QRect region(10, 30, 110, 55);
    struct Case { int rotation; QRect display; };
    const Case cases[] = {
        {0, QRect(10, 30, 110, 55)},
        {90, QRect(360 - 30 - 55, 10, 55, 110)},
        {180, QRect(480 - 10 - 110, 360 - 30 - 55, 110, 55)},
        {270, QRect(30, 480 - 10 - 110, 55, 110)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        EXPECT_EQ(CineGifBuilder::regionInDisplayOrientation(region, c.rotation, movie), c.display);
        // The same rectangle that turning a whole frame moves the region's pixels to.
        const QRect mapped = QTransform().rotate(c.rotation).mapRect(QRectF(region)).toRect();
        // Rotating about the origin gives negative coordinates; shifting by the rotated frame's
        // top left puts the result where QImage::transformed places pixels.
        const QRect bounds = QTransform().rotate(c.rotation).mapRect(QRectF(QPointF(0, 0), QSizeF(movie))).toRect();
        EXPECT_EQ(mapped.translated(-bounds.topLeft()), c.display);
    }
}

TEST(CineGifBuilder, DelaysAddUpToTheDuration)
{
    struct Case { int count; double duration; };
    // 47 frames over 330 centiseconds need delays of 7 and 8; 3 frames over 1 centisecond leave
    // some delays at zero.
    for (const Case& c : {Case{80, 6.0}, Case{30, 2.0}, Case{47, 3.3}, Case{3, 0.01}}) {
        SCOPED_TRACE(c.count);
        const std::vector<int> delays = CineGifBuilder::frameDelays(c.count, c.duration);
        ASSERT_EQ(int(delays.size()), c.count);
        EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), int(std::lround(c.duration * 100)));
        const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
        EXPECT_LE(*high - *low, 1);
    }
}

TEST(CineGifBuilder, WritesTheFirstFrameWholeAndTheRegionOverItInEveryOrientation)
{
    QTemporaryDir dir;
    const QRect region(16, 12, 30, 24);
    const int frames = 8;
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const QString gif = dir.filePath(QStringLiteral("cine%1.gif").arg(rotation));
        CineGifBuilder builder(region, rotation);
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(builder.addFrame(syntheticFrame(i)));
        QString error;
        // 0.8 seconds over 8 frames gives the 10-centisecond delays checked below.
        ASSERT_TRUE(builder.finish(gif, dir.filePath("tmp.gif"), 0.8, &error)) << qPrintable(error);

        const auto decoded = graphics::readGif(gif);
        ASSERT_TRUE(decoded);
        // A loop count of 0 means the GIF repeats without end.
        EXPECT_EQ(decoded->loopCount, 0);
        ASSERT_EQ(int(decoded->frames.size()), frames);
        const QImage first = turned(syntheticFrame(0), rotation);
        EXPECT_EQ(decoded->screen, first.size());
        const QRect display = CineGifBuilder::regionInDisplayOrientation(region, rotation, QSize(64, 48));
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(decoded->frames[size_t(i)].delayCentiseconds, 10);
            // Inside the region the frame's own pixels, outside it the first frame's.
            QImage expected = first.copy();
            // The region is cut from frame i, turned, and drawn over the turned first frame at the
            // region's display position.
            QPainter(&expected).drawImage(display.topLeft(), turned(syntheticFrame(i).copy(region), rotation));
            EXPECT_EQ(decoded->frames[size_t(i)].image.convertToFormat(QImage::Format_RGB32), expected);
        }

        // Asking for more than one pass of frames only gets them all back if the GIF loops.
        const FfmpegGifInfo played = ffmpegGifInfo(gif, 2 * frames + 1);
        EXPECT_EQ(played.errors, QString());
        EXPECT_EQ(played.delays, std::vector<int>(frames, 10));
        EXPECT_EQ(played.framesPlayedWhenLooping, 2 * frames + 1);   // loops for ever
    }
}

TEST(CineGifBuilder, AnEmptyOrOutsideRegionAnimatesTheWholeFrame)
{
    // The region is resolved against the first frame: an empty one or one wholly outside 64 x 48
    // becomes the whole frame.
    for (const QRect& region : {QRect(), QRect(100, 100, 20, 20)}) {
        CineGifBuilder builder(region, 0);
        builder.addFrame(syntheticFrame(0));
        EXPECT_EQ(builder.region(), QRect(0, 0, 64, 48));
    }
    CineGifBuilder partly(QRect(50, 40, 30, 30), 0);
    partly.addFrame(syntheticFrame(0));
    // Clipped to the frame: x 50..63 and y 40..47.
    EXPECT_EQ(partly.region(), QRect(50, 40, 14, 8));
}

TEST(CineGifBuilder, RefusesAOneFrameGif)
{
    QTemporaryDir dir;
    const QString gif = dir.filePath("one.gif");
    CineGifBuilder builder(QRect(0, 0, 10, 10), 0);
    ASSERT_TRUE(builder.addFrame(syntheticFrame(0)));
    // The mismatched frame is rejected, leaving one frame, so finish fails with a message and
    // writes no file.
    EXPECT_FALSE(builder.addFrame(QImage(10, 10, QImage::Format_RGB32)));   // a frame of another size
    QString error;
    EXPECT_FALSE(builder.finish(gif, dir.filePath("tmp.gif"), 1.0, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(gif));
}
