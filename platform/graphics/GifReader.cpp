/*
 * Decodes a GIF with giflib into one persistent screen-sized canvas: each image record is drawn
 * onto the canvas, handed to the caller's callback, and then disposed of according to its graphics
 * control block. Extension records are read between images; they update the pending control block
 * or the loop count, or are skipped. readGifFrames keeps only the canvas, the raster of the
 * current frame and per-frame metadata. readGif builds on it by copying each composed canvas
 * inside the callback and checking that against a memory budget.
 */
#include "platform/graphics/GifReader.h"

#include <QFile>
#include <QFileInfo>

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace graphics {

namespace {

// Limits checked before any allocation: the file size before opening, and each side of the screen
// and of every frame before rasters or canvases are sized from them.
constexpr int kMaxSide = 4096;
constexpr int kMaxFrames = 2000;
constexpr qint64 kMaxFileSize = 64 << 20;

// Lets unique_ptr release the decoder on every early return; the error code from closing is
// ignored.
struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The loop count of a NETSCAPE2.0 (or ANIMEXTS1.0) application extension whose first block is `header`.
int loopCountOf(GifFileType* gif, const GifByteType* header)
{
    int loopCount = -1;
    // header[0] is the identifier's length byte, so only an 11-byte NETSCAPE2.0 or ANIMEXTS1.0
    // identifier turns on looping.
    const bool looping = header[0] == 11 && (std::memcmp(header + 1, "NETSCAPE2.0", 11) == 0
                                             || std::memcmp(header + 1, "ANIMEXTS1.0", 11) == 0);
    GifByteType* block = nullptr;
    // Every sub-block is read, even after the count is found, so the decoder ends up at the next
    // record. Only the first sub-block of form {len >= 3, 1, lo, hi} counts; for example, bytes 3,
    // 1, 5, 0 give 5.
    while (DGifGetExtensionNext(gif, &block) == GIF_OK && block) {
        if (looping && loopCount < 0 && block[0] >= 3 && block[1] == 1)
            loopCount = block[2] | (block[3] << 8);
    }
    return loopCount;
}

// Reads the rest of an extension; false when the file ends inside it.
bool skipExtension(GifFileType* gif)
{
    GifByteType* block = nullptr;
    do {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    } while (block);
    return true;
}

}

std::optional<GifAnimation> readGifFrames(const QString& path, int maxFrames,
                                          const std::function<bool(const GifAnimation::Frame& frame)>& frame)
{
    // A file whose size cannot be read reports 0 here and passes; only oversized files are refused
    // before opening.
    if (QFileInfo(path).size() > kMaxFileSize)
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int error = 0;
    // Once the decoder exists, GifCloser releases it on every exit. Only the failed-open path
    // closes the descriptor by hand.
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(fd, &error));
    if (!gif) {
        ::close(fd);
        return std::nullopt;
    }
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide)
        return std::nullopt;

    GifAnimation animation;
    animation.screen = QSize(gif->SWidth, gif->SHeight);
    // The canvas persists across frames, so each frame is drawn over what the previous disposal
    // left.
    QImage canvas(animation.screen, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // The control block that applies when no graphics extension precedes an image: no disposal, no
    // delay, no transparent index.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifByteType> raster;
    // A maxFrames above kMaxFrames is lowered to it, so the hard limit always applies.
    const int frameLimit = std::min(maxFrames, kMaxFrames);

    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE;) {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return std::nullopt;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* header = nullptr;
            if (DGifGetExtension(gif.get(), &code, &header) == GIF_ERROR)
                return std::nullopt;
            if (!header)
                continue;
            // A graphics control extension carries 4 data bytes; a shorter one leaves the pending
            // control untouched and is only skipped.
            if (code == GRAPHICS_EXT_FUNC_CODE && header[0] >= 4) {
                DGifExtensionToGCB(header[0], header + 1, &control);
            } else if (code == APPLICATION_EXT_FUNC_CODE) {
                // loopCountOf has already consumed the extension's sub-blocks, so this branch must
                // continue rather than fall into skipExtension. The first application extension
                // that sets a count wins.
                const int loopCount = loopCountOf(gif.get(), header);
                if (animation.loopCount < 0)
                    animation.loopCount = loopCount;
                continue;
            }
            if (!skipExtension(gif.get()))
                return std::nullopt;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return std::nullopt;
        // A caller's own, smaller limit ends decoding with success and keeps the frames so far.
        // Reaching the hard limit refuses the file. With maxFrames 10, the 11th image breaks the
        // loop; with 2000, the 2001st returns nullopt.
        if (animation.frames.size() >= std::size_t(frameLimit)) {
            if (frameLimit < kMaxFrames)
                break;   // the caller has what it wants
            return std::nullopt;
        }
        const GifImageDesc desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > kMaxSide || desc.Height > kMaxSide)
            return std::nullopt;
        const qint64 rasterBytes = qint64(desc.Width) * desc.Height;
        // A local colour table takes precedence. An image with neither a local nor a global table
        // cannot be coloured and fails the decode.
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colors)
            return std::nullopt;

        raster.resize(std::size_t(rasterBytes));
        // Interlaced rows arrive in four passes: rows 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then
        // every odd row. Each row is written straight to its place in the raster.
        if (desc.Interlace) {
            static const int offsets[] = {0, 4, 2, 1};
            static const int jumps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = offsets[pass]; y < desc.Height; y += jumps[pass])
                    if (DGifGetLine(gif.get(), raster.data() + std::ptrdiff_t(y) * desc.Width, desc.Width) == GIF_ERROR)
                        return std::nullopt;
        } else if (DGifGetLine(gif.get(), raster.data(), int(rasterBytes)) == GIF_ERROR) {
            return std::nullopt;
        }

        const QRect rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
        // The restore-previous state must be captured before this frame's pixels are drawn. Other
        // disposals skip the copy.
        const QImage before = control.DisposalMode == DISPOSE_PREVIOUS ? canvas.copy() : QImage();
        for (int y = 0; y < desc.Height; ++y) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= canvas.height())
                continue;
            QRgb* line = reinterpret_cast<QRgb*>(canvas.scanLine(cy));
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                const int index = raster[std::size_t(std::ptrdiff_t(y) * desc.Width + x)];
                // Frames may extend past the logical screen, so pixels are clipped per axis.
                // Transparent indices leave the canvas as it was, and indices beyond the table are
                // ignored.
                if (cx < 0 || cx >= canvas.width() || index == control.TransparentColor || index >= colors->ColorCount)
                    continue;
                const GifColorType& c = colors->Colors[index];
                line[cx] = qRgb(c.Red, c.Green, c.Blue);
            }
        }
        // The stored frame keeps only metadata; the composed image goes to the callback alone.
        animation.frames.push_back({QImage(), rect, control.DelayTime, control.DisposalMode});
        bool more = false;
        {
            // Gone before the canvas changes again, so that it is never copied.
            const GifAnimation::Frame composed{canvas, rect, control.DelayTime, control.DisposalMode, qint64(::lseek(fd, 0, SEEK_CUR))};
            more = frame(composed);
        }
        if (!more)
            break;
        // Disposal runs after the callback, so the callback sees the frame fully composed and the
        // next frame starts from the disposed canvas. Background disposal clears the frame's
        // on-screen part to transparent.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            const QRect clear = rect.intersected(canvas.rect());
            for (int y = clear.top(); y <= clear.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(canvas.scanLine(y)) + clear.left(), clear.width(), QRgb(0));
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
        // A control block applies to the one image that follows it.
        control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (animation.frames.empty())
        return std::nullopt;
    return animation;
}

// Every accepted frame gets its own deep copy of the canvas. When the callback refuses a frame
// over budget, the decode stops and the whole result is discarded.
std::optional<GifAnimation> readGif(const QString& path)
{
    // Every frame keeps its own copy of the screen, and each counts against the budget before it is made.
    std::vector<QImage> images;
    qint64 decodedBytes = 0;
    bool overBudget = false;
    auto animation = readGifFrames(path, kMaxFrames, [&](const GifAnimation::Frame& frame) {
        const qint64 screenBytes = qint64(frame.image.width()) * frame.image.height() * 4;
        decodedBytes += screenBytes;
        if (decodedBytes + screenBytes > kMaxGifDecodedBytes) {
            overBudget = true;
            return false;
        }
        images.push_back(frame.image.copy());
        return true;
    });
    if (!animation || overBudget)
        return std::nullopt;
    // Each frame in the result had its callback accept it and push exactly one copy, so images and
    // frames line up index for index.
    for (std::size_t i = 0; i < animation->frames.size(); ++i)
        animation->frames[i].image = std::move(images[i]);
    return animation;
}

}
