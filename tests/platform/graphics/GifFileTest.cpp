#include "platform/graphics/GifReader.h"
#include "platform/graphics/GifWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

const graphics::Palette kColours{{qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}};

}

TEST(GifFile, WrittenFramesReadBackComposedWithTheirDelaysAndLoop)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.gif");
    auto writer = graphics::GifWriter::create(path, QSize(8, 6), kColours, 0);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> red(48, 1);
    ASSERT_TRUE(writer->addFrame(red.data(), QRect(0, 0, 8, 6), {7, 1}));
    // A 2 x 2 frame at (3, 2) whose top-left pixel is transparent and the rest green.
    const std::vector<std::uint8_t> patch{3, 2, 2, 2};
    ASSERT_TRUE(writer->addFrame(patch.data(), QRect(3, 2, 2, 2), {8, 1, 3}));
    // A frame with its own colours: index 1 is white there.
    const graphics::Palette local{{qRgb(0, 0, 0), qRgb(255, 255, 255)}};
    const std::vector<std::uint8_t> dot{1};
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
    EXPECT_EQ(second.pixel(3, 2), qRgb(255, 0, 0));   // transparent: the first frame shows through
    EXPECT_EQ(second.pixel(4, 2), qRgb(0, 255, 0));
    EXPECT_EQ(second.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(gif->frames[2].image.pixel(7, 5), qRgb(255, 255, 255));
    EXPECT_EQ(gif->frames[2].image.pixel(4, 3), qRgb(0, 255, 0));
}

TEST(GifFile, WriterRefusesFramesOutsideTheScreen)
{
    QTemporaryDir dir;
    auto writer = graphics::GifWriter::create(dir.filePath("b.gif"), QSize(4, 4), kColours, -1);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> pixels(16, 0);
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
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a gif at all"), whole.left(whole.size() / 2)}) {
        write(bytes);
        EXPECT_FALSE(graphics::readGif(path)) << bytes.size();
    }
    EXPECT_FALSE(graphics::readGif(dir.filePath("none.gif")));
}
