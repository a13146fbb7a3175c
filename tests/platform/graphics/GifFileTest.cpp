/*
 * Round-trips animated GIFs through GifWriter and the two readers, and uses giflib directly to
 * make files the writer does not produce. The writer takes a screen size, a global palette and a
 * loop count, then frames as index buffers with a rectangle and options, and finish completes the
 * file. readGif returns every frame composed onto the full screen and refuses incomplete,
 * malformed, oversized or over-budget files. readGifFrames instead hands frames one at a time to a
 * callback on a single shared canvas, up to a frame limit, so long animations fit where readGif
 * refuses them.
 */
#include "platform/graphics/GifReader.h"
#include "platform/graphics/GifWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Indices used by the frames below: 0 black, 1 red, 2 green, 3 blue.
const graphics::Palette kColours{{qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}};

}

TEST(GifFile, WrittenFramesReadBackComposedWithTheirDelaysAndLoop)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.gif");
    // The loop count 0 given here is read back as 0; the later tests pass -1 and read back -1.
    auto writer = graphics::GifWriter::create(path, QSize(8, 6), kColours, 0);
    ASSERT_TRUE(writer);
    // 8 × 6 = 48 pixels, all index 1, make a red first frame.
    const std::vector<std::uint8_t> red(48, 1);
    // The first option is the frame's delay in centiseconds, read back below as 7.
    ASSERT_TRUE(writer->addFrame(red.data(), QRect(0, 0, 8, 6), {7, 1}));
    // A 2 x 2 frame at (3, 2) whose top-left pixel is transparent and the rest green.
    const std::vector<std::uint8_t> patch{3, 2, 2, 2};
    // The third option makes index 3 transparent, so the patch's first pixel leaves the red
    // beneath it showing and the other three, index 2, are green.
    ASSERT_TRUE(writer->addFrame(patch.data(), QRect(3, 2, 2, 2), {8, 1, 3}));
    // A frame with its own colours: index 1 is white there.
    const graphics::Palette local{{qRgb(0, 0, 0), qRgb(255, 255, 255)}};
    const std::vector<std::uint8_t> dot{1};
    // The fourth option gives this frame its own palette, here with -1 in place of a transparent
    // index.
    ASSERT_TRUE(writer->addFrame(dot.data(), QRect(7, 5, 1, 1), {9, 1, -1, &local}));
    ASSERT_TRUE(writer->finish());

    const auto gif = graphics::readGif(path);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->screen, QSize(8, 6));
    EXPECT_EQ(gif->loopCount, 0);
    ASSERT_EQ(gif->frames.size(), 3u);
    EXPECT_EQ(gif->frames[0].delayCentiseconds, 7);
    EXPECT_EQ(gif->frames[1].delayCentiseconds, 8);
    EXPECT_EQ(gif->frames[2].delayCentiseconds, 9);
    EXPECT_EQ(gif->frames[1].rect, QRect(3, 2, 2, 2));
    const QImage& second = gif->frames[1].image;
    // Each read frame is the whole screen composed so far, so pixels outside the frame's rectangle
    // and under its transparent pixel keep the first frame's red.
    EXPECT_EQ(second.pixel(3, 2), qRgb(255, 0, 0));   // transparent: the first frame shows through
    EXPECT_EQ(second.pixel(4, 2), qRgb(0, 255, 0));
    EXPECT_EQ(second.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(gif->frames[2].image.pixel(7, 5), qRgb(255, 255, 255));
    // The third frame still shows the second frame's green at (4, 3), which lies inside the 2 × 2
    // patch placed at (3, 2).
    EXPECT_EQ(gif->frames[2].image.pixel(4, 3), qRgb(0, 255, 0));
}

TEST(GifFile, WriterRefusesFramesOutsideTheScreen)
{
    QTemporaryDir dir;
    auto writer = graphics::GifWriter::create(dir.filePath("b.gif"), QSize(4, 4), kColours, -1);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> pixels(16, 0);
    // A 4 × 4 rectangle at (2, 2) reaches column and row 5 of a 4 × 4 screen, so the frame is
    // refused; a zero-width screen and a path in a folder that does not exist refuse creation.
    EXPECT_FALSE(writer->addFrame(pixels.data(), QRect(2, 2, 4, 4), {}));
    EXPECT_FALSE(graphics::GifWriter::create(dir.filePath("c.gif"), QSize(0, 4), kColours, 0));
    EXPECT_FALSE(graphics::GifWriter::create(dir.filePath("missing/d.gif"), QSize(4, 4), kColours, 0));
}

TEST(GifFile, ReaderRefusesWhatIsNotACompleteGif)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("e.gif");
    auto writer = graphics::GifWriter::create(path, QSize(4, 4), kColours, -1);
    const std::vector<std::uint8_t> pixels(16, 2);
    ASSERT_TRUE(writer->addFrame(pixels.data(), QRect(0, 0, 4, 4), {}));
    ASSERT_TRUE(writer->finish());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const auto complete = graphics::readGif(path);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->loopCount, -1);

    auto write = [&](const QByteArray& bytes) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    // An empty file, text with no GIF header and the first half of a valid file all fail to read,
    // as does a path with no file at all.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a gif at all"), whole.left(whole.size() / 2)}) {
        write(bytes);
        EXPECT_FALSE(graphics::readGif(path)) << bytes.size();
    }
    EXPECT_FALSE(graphics::readGif(dir.filePath("none.gif")));
}

TEST(GifFile, ReaderRefusesWhatWouldDecodeBeyondItsBudget)
{
    QTemporaryDir dir;
    const std::vector<std::uint8_t> dot{1};
    // A tiny file whose frames each stand for the whole 4096 x 4096 screen: 60 of them would take 3.8 GB.
    const QString big = dir.filePath("big.gif");
    auto writer = graphics::GifWriter::create(big, QSize(4096, 4096), kColours, 0);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(writer->addFrame(dot.data(), QRect(i, 0, 1, 1), {2, 1}));
    ASSERT_TRUE(writer->finish());
    // The 1 × 1 frames compress to a few bytes each, so the budget has to be judged from the
    // decoded size and not from the file size.
    EXPECT_LT(QFile(big).size(), 4096);
    EXPECT_FALSE(graphics::readGif(big));

    // The same frames on a screen within the budget read.
    const QString small = dir.filePath("small.gif");
    writer = graphics::GifWriter::create(small, QSize(320, 240), kColours, 0);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(writer->addFrame(dot.data(), QRect(i, 0, 1, 1), {2, 1}));
    ASSERT_TRUE(writer->finish());
    // 60 screens of 320 × 240 at 4 bytes a pixel come to 18,432,000 bytes, which readGif accepts.
    const auto gif = graphics::readGif(small);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->frames.size(), 60u);
    // The last frame's dot at (59, 0) is index 1, red.
    EXPECT_EQ(gif->frames.back().image.pixel(59, 0), qRgb(255, 0, 0));
}

TEST(GifFile, ReaderDecodesInterlacedFramesAndRefusesOversizedOnes)
{
    QTemporaryDir dir;
    // Written with giflib directly: one interlaced 3 x 10 frame whose row y has colour index y % 4.
    const auto write = [&](const QString& path, int width, int height, bool interlace) {
        int error = 0;
        // With giflib's existence test turned off, the file is created even if one is already
        // there.
        GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
        ASSERT_TRUE(gif);
        GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        ColorMapObject* map = GifMakeMapObject(4, colours);
        // The screen is always 3 × 10 with background index 0, whatever image size follows, which
        // is how the oversized case is built.
        ASSERT_EQ(EGifPutScreenDesc(gif, 3, 10, 2, 0, map), GIF_OK);
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr), GIF_OK);
        std::vector<GifPixelType> row(static_cast<std::size_t>(width));
        // Interlaced rows go in four passes: every eighth row from 0, every eighth from 4, every
        // fourth from 2, then every odd row; for 10 rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7,
        // 9.
        static const int offsets[] = {0, 4, 2, 1};
        static const int jumps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (interlace ? 4 : 1); ++pass)
            for (int y = interlace ? offsets[pass] : 0; y < height; y += interlace ? jumps[pass] : 1) {
                // Each row's colour comes from its true y, so a reader that kept rows in file
                // order would show, for example, row 8's index 0 at row 1 instead of red.
                std::fill(row.begin(), row.end(), GifPixelType(y % 4));
                ASSERT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
            }
        GifFreeMapObject(map);
        EGifCloseFile(gif, &error);
    };
    const QString interlaced = dir.filePath("interlaced.gif");
    write(interlaced, 3, 10, true);
    const auto gif = graphics::readGif(interlaced);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->frames.size(), 1u);
    const QRgb expected[] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(gif->frames[0].image.pixel(1, y), expected[y % 4]) << y;

    // A frame far larger than its screen is refused before its raster is allocated.
    const QString oversized = dir.filePath("oversized.gif");
    // 5000-pixel lines are written into an image descriptor on the 3 × 10 screen, and readGif must
    // return nothing.
    write(oversized, 5000, 2, false);
    EXPECT_FALSE(graphics::readGif(oversized));
}

TEST(GifFile, FrameByFrameReadingTakesOrdinaryLongGifsInOneCanvas)
{
    // 640 x 480 with 218 frames: 268 MB as separate screens, 1.2 MB as one canvas.
    QTemporaryDir dir;
    const QString path = dir.filePath("long.gif");
    auto writer = graphics::GifWriter::create(path, QSize(640, 480), kColours, 0);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> first(640 * 480, 2);
    ASSERT_TRUE(writer->addFrame(first.data(), QRect(0, 0, 640, 480), {4, 1}));
    const std::vector<std::uint8_t> dot{1};
    for (int i = 1; i < 218; ++i)
        ASSERT_TRUE(writer->addFrame(dot.data(), QRect(i, 0, 1, 1), {4 + i % 3, 1}));
    ASSERT_TRUE(writer->finish());
    // readGif keeps a separate screen for each of the 218 frames, so it refuses this file.
    EXPECT_FALSE(graphics::readGif(path));   // every frame kept apart is beyond the budget

    std::vector<int> delays;
    const uchar* canvas = nullptr;
    bool sameCanvas = true;
    QRgb lastDot = 0, lastGreen = 0;
    std::vector<qint64> bytesRead;
    // The limit of 600 is above the 218 frames, so every frame is delivered; returning true asks
    // for the next one.
    const auto read = graphics::readGifFrames(path, 600, [&](const graphics::GifAnimation::Frame& frame) {
        bytesRead.push_back(frame.bytesRead);
        // Each frame's image must point at the same pixel buffer as the one before, so a single
        // canvas is reused and updated in place.
        if (canvas && frame.image.constBits() != canvas)
            sameCanvas = false;
        canvas = frame.image.constBits();
        delays.push_back(frame.delayCentiseconds);
        // Frame i drew its dot at (i, 0), and after the push delays.size() - 1 equals i, so this
        // reads the frame's own dot.
        lastDot = frame.image.pixel(int(delays.size()) - 1, 0);
        lastGreen = frame.image.pixel(639, 479);
        return true;
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->screen, QSize(640, 480));
    ASSERT_EQ(delays.size(), 218u);
    EXPECT_EQ(read->frames.size(), 218u);
    EXPECT_EQ(delays[0], 4);
    // Frame 5 was written with a delay of 4 + 5 % 3 = 6 centiseconds.
    EXPECT_EQ(delays[5], 4 + 5 % 3);
    EXPECT_TRUE(sameCanvas);
    EXPECT_EQ(lastDot, qRgb(255, 0, 0));      // the last frame's own pixel
    EXPECT_EQ(lastGreen, qRgb(0, 255, 0));    // over what the first frame left
    // How far into the file each frame was read, for progress: growing, and never past the file's end.
    EXPECT_GT(bytesRead.front(), 0);
    // bytesRead may stay level but never falls from one frame to the next.
    EXPECT_TRUE(std::is_sorted(bytesRead.begin(), bytesRead.end()));
    EXPECT_LE(bytesRead.back(), QFileInfo(path).size());

    // A caller that wants fewer frames gets those and the file's end is not needed.
    int seen = 0;
    // The callback always returns true, so reading stops at the limit of 10 and not because the
    // callback refused.
    ASSERT_TRUE(graphics::readGifFrames(path, 10, [&](const graphics::GifAnimation::Frame&) { return ++seen > 0; }));
    EXPECT_EQ(seen, 10);
}
