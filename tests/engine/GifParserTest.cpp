/*
 * Tests GifParser, which scans a GIF's blocks and records where the colour tables, graphic control
 * blocks and image descriptors sit. It also patches frame disposal and offsets in place and merges
 * a second file's frames into the first. Inputs are either built byte by byte by miniGif or
 * written by graphics::GifWriter. Results are checked at byte offsets and by decoding with
 * graphics::readGif.
 */
#include "rezuraviziz/engine/GifParser.h"

#include "platform/graphics/GifReader.h"
#include "platform/graphics/GifWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray colourTable(const std::vector<QRgb>& colours)
{
    QByteArray out;
    for (QRgb c : colours)
        out.append(bytes({qRed(c), qGreen(c), qBlue(c)}));
    return out;
}

// Packed size bits of a table of 2, 4, ... 256 entries.
int sizeBits(size_t entries)
{
    int bits = 0;
    // A GIF table holds 2 << bits entries, so 2 entries give 0, 4 give 1 and 256 give 7; other
    // counts round up.
    while ((size_t(2) << bits) < entries)
        ++bits;
    return bits;
}

// A hand-made GIF of 1 x 1 frames, each showing colour index 0 or 1, with or without colour tables.
struct MiniFrame {
    MiniFrame(int x = 0, int y = 0, int index = 0, std::optional<std::vector<QRgb>> local = {})
        : x(x), y(y), index(index), local(std::move(local))
    {
    }
    int x, y, index;
    std::optional<std::vector<QRgb>> local;
};
QByteArray miniGif(const std::optional<std::vector<QRgb>>& global, const std::vector<MiniFrame>& frames,
                   QSize screen = {4, 4})
{
    QByteArray gif("GIF89a");
    // The 13-byte header is the signature, then width and height with only their low byte set.
    // Next come the packed flags with the global-table bit 0x80 and its size bits, then two zero
    // bytes.
    gif.append(bytes({screen.width(), 0, screen.height(), 0, global ? 0x80 | sizeBits(global->size()) : 0, 0, 0}));
    if (global)
        gif.append(colourTable(*global));
    for (const MiniFrame& f : frames) {
        // Each frame gets an 8-byte graphic control block. Its packed byte 0x08 is disposal 2
        // without transparency, and its delay is 10 centiseconds.
        gif.append(bytes({0x21, 0xF9, 4, 0x08, 10, 0, 0, 0}));
        // A 10-byte image descriptor for a 1 x 1 frame at (x, y), low bytes only, with a local
        // table flagged the same way as the global one.
        gif.append(bytes({0x2C, f.x, 0, f.y, 0, 1, 0, 1, 0, f.local ? 0x80 | sizeBits(f.local->size()) : 0}));
        if (f.local)
            gif.append(colourTable(*f.local));
        // Five bytes of image data; frames of index 0 and 1 differ only in the third byte.
        gif.append(bytes({2, 2, f.index ? 0x4C : 0x44, 0x01, 0}));
    }
    // The trailer byte ends the file.
    gif.append(char(0x3B));
    return gif;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A GIF as the writer makes them: 256-entry global table, a loop extension, `frames` frames of size x size.
QByteArray writtenGif(const QString& path, int frames, int size, QRgb colour)
{
    graphics::Palette palette{{colour, qRgb(1, 2, 3)}};
    auto writer = graphics::GifWriter::create(path, QSize(size, size), palette, 0);
    EXPECT_TRUE(writer);
    const std::vector<std::uint8_t> pixels(size_t(size * size), 0);
    for (int i = 0; i < frames; ++i)
        EXPECT_TRUE(writer->addFrame(pixels.data(), QRect(0, 0, size, size), {5, 2, 1}));
    EXPECT_TRUE(writer->finish());
    return readAll(path);
}

const std::vector<QRgb> kRedBlue{qRgb(255, 0, 0), qRgb(0, 0, 255)};
const std::vector<QRgb> kGreenWhite{qRgb(0, 255, 0), qRgb(255, 255, 255)};

class GifParserTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    std::shared_ptr<GifParser> parse(const QByteArray& data, const QString& name = "x.gif")
    {
        writeAll(path(name), data);
        // Writes the bytes to a file in the temporary directory and parses it; a null parser means
        // the file was refused.
        return GifParser::parserWithGifPath(path(name));
    }

    QTemporaryDir m_dir;
};

}

TEST_F(GifParserTest, ScansTheBlocksOfAWrittenGif)
{
    const QByteArray data = writtenGif(path("w.gif"), 3, 10, qRgb(9, 9, 9));
    auto parser = GifParser::parserWithGifPath(path("w.gif"));
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->state(), GifParser::Complete);
    EXPECT_TRUE(parser->hasGlobalColorTable());
    // The global table starts right after the 13-byte header and holds 256 colours of 3 bytes.
    EXPECT_EQ(parser->globalColorTableIndex(), 13);
    EXPECT_EQ(parser->globalColorTableSize(), 768);
    ASSERT_EQ(parser->frameGraphicExtensionIndices().size(), 3u);
    ASSERT_EQ(parser->frameImageDescriptorIndices().size(), 3u);
    // 13 + 768, then the 19-byte loop extension.
    EXPECT_EQ(parser->frameGraphicExtensionIndices()[0], 13 + 768 + 19);
    for (size_t i = 0; i < 3; ++i) {
        const qsizetype descriptor = parser->frameImageDescriptorIndices()[i];
        // Each image descriptor follows its 8-byte control block directly. Its recorded size runs
        // through the image data to a terminating 0 byte.
        EXPECT_EQ(parser->frameGraphicExtensionIndices()[i] + 8, descriptor);
        EXPECT_EQ(quint8(data[descriptor]), 0x2C);
        EXPECT_EQ(quint8(data[descriptor + parser->frameImageDescriptorSizes()[i] - 1]), 0);
    }
    // The last frame ends one byte before the end, where only the trailer remains.
    EXPECT_EQ(parser->frameImageDescriptorIndices()[2] + parser->frameImageDescriptorSizes()[2], data.size() - 1);
}

TEST_F(GifParserTest, RefusesMissingMalformedAndTruncatedFiles)
{
    const QByteArray good = miniGif(kRedBlue, {{0, 0, 1, {}}, {1, 1, 0, kGreenWhite}});
    ASSERT_TRUE(parse(good));
    QByteArray version87 = good;
    version87.replace(3, 3, "87a");
    // The older 87a signature is accepted too.
    EXPECT_TRUE(parse(version87));

    // kRedBlue's 2 colours make a 6-byte global table after the 13-byte header, and the first
    // image descriptor follows the 8-byte control block.
    const qsizetype firstExtension = 13 + 6;
    const qsizetype firstImage = firstExtension + 8;
    auto with = [&](qsizetype at, const QByteArray& insert) { return QByteArray(good).insert(at, insert); };
    auto replaced = [&](qsizetype at, int value) {
        QByteArray copy = good;
        copy[at] = char(value);
        return copy;
    };
    struct Case { const char* name; QByteArray data; };
    // Byte 10 is the screen's packed byte, and 0x87 there claims a 256-entry table where only 6
    // bytes stand. firstImage + 9 is the frame's packed byte. firstImage + 11 is the first data
    // sub-block's length, set to 200.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not a GIF", QByteArray("PNG89a").append(good.mid(6))},
        {"comment extension without terminator", QByteArray(good.left(firstExtension)).append(bytes({0x21, 0xFE, 2, 'h'}))},
        {"unknown block", with(firstExtension, bytes({0x42}))},
        {"graphic control block of the wrong size", replaced(firstExtension + 2, 5)},
        {"global table longer than the file", replaced(10, 0x87)},
        {"local table longer than the file", replaced(firstImage + 9, 0x87)},
        {"data sub-block longer than the file", replaced(firstImage + 11, 200)},
        {"application extension without terminator", QByteArray(good.left(13 + 6)).append(bytes({0x21, 0xFF, 11}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(c.data));
    }
    // Every prefix fails, even the one that lacks only the trailer.
    for (qsizetype length = 0; length < good.size(); ++length)
        EXPECT_FALSE(parse(good.left(length))) << "truncated to " << length;
    EXPECT_FALSE(GifParser::parserWithGifPath(path("missing.gif")));
}

TEST_F(GifParserTest, RefusesCommentPlainTextAndUnknownExtensions)
{
    // The writer's GIFs hold graphic control and application extensions only; a file with any other extension,
    // wherever it stands, is not patched.
    const QByteArray good = miniGif(kRedBlue, {{0, 0, 1, {}}, {1, 1, 0, kGreenWhite}});
    const qsizetype firstExtension = 13 + 6;
    // The first image takes a 10-byte descriptor plus 5 data bytes with no local table, and the
    // second control block's 8 bytes then lead to the second descriptor.
    const qsizetype secondImage = firstExtension + 8 + 15 + 8;
    const QByteArray comment = bytes({0x21, 0xFE, 2, 'h', 'i', 3, 'y', 'o', 'u', 0});
    // A plain text block: a 12-byte header, then its text in sub-blocks.
    const QByteArray plainText = bytes({0x21, 0x01, 12, 0, 0, 0, 0, 4, 0, 4, 0, 1, 1, 1, 0, 2, 'o', 'k', 0});
    const QByteArray unknown = bytes({0x21, 0x7A, 1, 9, 0});
    struct Case { const char* name; qsizetype at; QByteArray block; };
    const Case cases[] = {
        {"comment before the first frame", firstExtension, comment},
        {"plain text before the first frame", firstExtension, plainText},
        {"unknown extension before the first frame", firstExtension, unknown},
        {"comment between a control block and its image", secondImage, comment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(QByteArray(good).insert(c.at, c.block)));
    }
    // The same file with the loop count's application extension scans to its end.
    const QByteArray loop = bytes({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    auto parser = parse(QByteArray(good).insert(firstExtension, loop));
    ASSERT_TRUE(parser);
    // The second control block sits 23 bytes after the first, the first frame's 8-byte control
    // block plus its 15-byte image.
    EXPECT_EQ(parser->frameGraphicExtensionIndices(),
              (std::vector<qsizetype>{firstExtension + loop.size(), firstExtension + loop.size() + 23}));
}

TEST_F(GifParserTest, DisposalChangesOnlyItsBitField)
{
    QByteArray data = miniGif(kRedBlue, {{}, {}});
    // Offsets of each control block's packed byte, 3 bytes into the block.
    const qsizetype packed[] = {13 + 6 + 3, 13 + 6 + 8 + 15 + 3};
    data[packed[0]] = char(0x09);   // disposal 2 with a transparent colour
    data[packed[1]] = char(0xFF);
    auto parser = parse(data);
    ASSERT_TRUE(parser);
    // The disposal bits 0x1C are cleared and 4 is set. 0x09 becomes 0x01 | 4 = 0x05 and 0xFF
    // becomes 0xE3 | 4 = 0xE7, so 4 gives disposal 1.
    parser->setFramesDisposalMethod(4);
    EXPECT_EQ(quint8(parser->gifData()[packed[0]]), 0x05);
    EXPECT_EQ(quint8(parser->gifData()[packed[1]]), 0xE7);
}

TEST_F(GifParserTest, OffsetMovesEveryFrameWithinTheSixteenBitRange)
{
    struct Case { int x, y; float dx, dy; int wantX, wantY; };
    // Moves add to every frame's x and y with fractions dropped, so 10 + 2.9 gives 12. Results are
    // held to 0 to 65535.
    const Case cases[] = {
        {0, 0, 10, 30, 10, 30},
        {300, 250, 10, 30, 310, 280},
        {10, 20, 2.9f, 0.5f, 12, 20},
        {65530, 5, 10, -10, 65535, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        QByteArray data = miniGif(kRedBlue, {{}});
        const qsizetype descriptor = 13 + 6 + 8;
        // x and y are stored little-endian in bytes 1 to 4 of the descriptor, so 300 is written as
        // 44 and 1.
        data[descriptor + 1] = char(c.x & 0xff);
        data[descriptor + 2] = char(c.x >> 8);
        data[descriptor + 3] = char(c.y & 0xff);
        data[descriptor + 4] = char(c.y >> 8);
        auto parser = parse(data);
        ASSERT_TRUE(parser);
        parser->setFramesOffset(c.dx, c.dy);
        const QByteArray& out = parser->gifData();
        EXPECT_EQ(quint8(out[descriptor + 1]) | (quint8(out[descriptor + 2]) << 8), c.wantX);
        EXPECT_EQ(quint8(out[descriptor + 3]) | (quint8(out[descriptor + 4]) << 8), c.wantY);
    }
}

TEST_F(GifParserTest, MergesAOneFrameGifWithACroppedAnimation)
{
    const QByteArray a = writtenGif(path("a.gif"), 1, 40, qRgb(200, 10, 10));
    const QByteArray b = writtenGif(path("b.gif"), 29, 8, qRgb(10, 10, 200));
    auto first = GifParser::parserWithGifPath(path("a.gif"));
    auto second = GifParser::parserWithGifPath(path("b.gif"));
    ASSERT_TRUE(first && second);
    first->setFramesDisposalMethod(4);
    second->setFramesDisposalMethod(4);
    second->setFramesOffset(10, 30);
    // Both files now use disposal 1, and the second file's frames sit at (10, 30), inside the
    // first file's 40 x 40 screen.
    ASSERT_TRUE(first->mergeWithGifParser(second.get()));

    const QByteArray merged = readAll(path("a.gif"));
    // The merge rewrites the first file on disk with the parser's data.
    EXPECT_EQ(merged, first->gifData());
    const qsizetype c = second->frameGraphicExtensionIndices().front();
    // The first file grows by a 768-byte table and by the second file's bytes from its first
    // control block up to, but not including, its trailer.
    EXPECT_EQ(merged.size(), a.size() + 768 + (b.size() - c - 1));
    const qsizetype descriptor = first->frameImageDescriptorIndices().front();
    // 0x87 in the first frame's packed byte shows a local table of 256 entries, which is the 768
    // bytes added.
    EXPECT_EQ(quint8(merged[descriptor + 9]) & 0x87, 0x87);

    const auto gif = graphics::readGif(path("a.gif"));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->loopCount, 0);
    ASSERT_EQ(gif->frames.size(), 30u);
    EXPECT_EQ(gif->frames[0].image.pixel(20, 20), qRgb(200, 10, 10));
    const QImage& last = gif->frames.back().image;
    EXPECT_EQ(gif->frames.back().rect, QRect(10, 30, 8, 8));
    EXPECT_EQ(last.pixel(12, 32), qRgb(10, 10, 200));
    EXPECT_EQ(last.pixel(5, 5), qRgb(200, 10, 10));   // disposal 1: the first frame stays around the region
    for (const auto& frame : gif->frames)
        EXPECT_EQ(frame.disposal, 1);
}

TEST_F(GifParserTest, MergesColourTablesOfAnySizeAndKeepsLocalTables)
{
    const std::vector<QRgb> grey4{qRgb(50, 50, 50), qRgb(60, 60, 60), qRgb(70, 70, 70), qRgb(80, 80, 80)};
    struct Case {
        const char* name;
        QByteArray a, b;
        std::vector<QRgb> colours;   // the pixel (x, x) of frame x after the merge
    };
    // In the first case, frame 0 shows kRedBlue index 1, blue, and the other file's frames show
    // greys 50 and 60 from its own table. In the last case, a's frame 1, which has no local table,
    // still shows a's blue.
    const Case cases[] = {
        {"small tables on both sides", miniGif(kRedBlue, {{0, 0, 1}}), miniGif(grey4, {{1, 1, 0}, {2, 2, 1}}),
         {qRgb(0, 0, 255), qRgb(50, 50, 50), qRgb(60, 60, 60)}},
        {"the other's table is smaller", miniGif(grey4, {{0, 0, 1}}), miniGif(kGreenWhite, {{1, 1, 1}}),
         {qRgb(60, 60, 60), qRgb(255, 255, 255)}},
        {"the other has only local tables", miniGif(kRedBlue, {{0, 0, 0}}), miniGif({}, {{1, 1, 1, kGreenWhite}}),
         {qRgb(255, 0, 0), qRgb(255, 255, 255)}},
        {"a frame that has its own table keeps it", miniGif(kRedBlue, {{0, 0, 1, kGreenWhite}, {1, 1, 1}}),
         miniGif(grey4, {{2, 2, 0}}), {qRgb(255, 255, 255), qRgb(0, 0, 255), qRgb(50, 50, 50)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = parse(c.a, "a.gif");
        auto b = parse(c.b, "b.gif");
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(a->mergeWithGifParser(b.get()));
        // The merged file must itself parse again.
        EXPECT_TRUE(GifParser::parserWithGifPath(path("a.gif")));
        const auto gif = graphics::readGif(path("a.gif"));
        ASSERT_TRUE(gif);
        ASSERT_EQ(gif->frames.size(), c.colours.size());
        for (size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_EQ(gif->frames[i].image.pixel(int(i), int(i)), c.colours[i]) << "frame " << i;
    }
}

TEST_F(GifParserTest, MergeRefusesWhatItCannotJoinAndWritesNothing)
{
    const QByteArray a = miniGif(kRedBlue, {{}});
    auto first = parse(a, "a.gif");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->mergeWithGifParser(nullptr));
    QByteArray noControl("GIF89a");
    noControl.append(bytes({1, 0, 1, 0, 0x80, 0, 0})).append(colourTable(kRedBlue));
    // A frame with no graphic control block, which the merge cannot take.
    noControl.append(bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B}));
    auto other = parse(noControl, "b.gif");
    ASSERT_TRUE(other);
    EXPECT_FALSE(first->mergeWithGifParser(other.get()));
    // Neither refusal changed the first file.
    EXPECT_EQ(readAll(path("a.gif")), a);

    // A file that can no longer be written is a failed merge, not a silent one.
    QTemporaryDir gone;
    writeAll(gone.filePath("c.gif"), a);
    auto orphan = GifParser::parserWithGifPath(gone.filePath("c.gif"));
    ASSERT_TRUE(orphan);
    // Removing the directory leaves the parser holding data for a path that can no longer be
    // written.
    ASSERT_TRUE(gone.remove());
    EXPECT_FALSE(orphan->mergeWithGifParser(parse(miniGif(kRedBlue, {{}}), "d.gif").get()));
}
