#include "platform/graphics/GifReader.h"

#include <QFile>
#include <QFileInfo>

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace graphics {

namespace {

constexpr int kMaxSide = 4096;
constexpr int kMaxFrames = 2000;
constexpr qint64 kMaxFileSize = 64 << 20;

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

int loopCountOf(const SavedImage& image)
{
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        const ExtensionBlock& data = image.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11
            && (std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 || std::memcmp(block.Bytes, "ANIMEXTS1.0", 11) == 0)
            && data.ByteCount >= 3 && data.Bytes[0] == 1)
            return data.Bytes[1] | (data.Bytes[2] << 8);
    }
    return -1;
}

}

std::optional<GifAnimation> readGif(const QString& path)
{
    if (QFileInfo(path).size() > kMaxFileSize)
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(fd, &error));
    if (!gif) {
        ::close(fd);
        return std::nullopt;
    }
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide)
        return std::nullopt;
    // The header is checked before DGifSlurp decodes anything; the frame count is checked after it.
    if (DGifSlurp(gif.get()) == GIF_ERROR || gif->ImageCount <= 0 || gif->ImageCount > kMaxFrames)
        return std::nullopt;

    GifAnimation animation;
    animation.screen = QSize(gif->SWidth, gif->SHeight);
    QImage canvas(animation.screen, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        if (animation.loopCount < 0)
            animation.loopCount = loopCountOf(saved);
        GraphicsControlBlock control{0, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        const GifImageDesc& desc = saved.ImageDesc;
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colors)
            return std::nullopt;

        const QRect rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
        const QImage before = control.DisposalMode == DISPOSE_PREVIOUS ? canvas.copy() : QImage();
        for (int y = 0; y < desc.Height; ++y) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= canvas.height())
                continue;
            QRgb* line = reinterpret_cast<QRgb*>(canvas.scanLine(cy));
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                const int index = saved.RasterBits[std::ptrdiff_t(y) * desc.Width + x];
                if (cx < 0 || cx >= canvas.width() || index == control.TransparentColor || index >= colors->ColorCount)
                    continue;
                const GifColorType& c = colors->Colors[index];
                line[cx] = qRgb(c.Red, c.Green, c.Blue);
            }
        }
        animation.frames.push_back({canvas, rect, control.DelayTime, control.DisposalMode});
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            const QRect clear = rect.intersected(canvas.rect());
            for (int y = clear.top(); y <= clear.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(canvas.scanLine(y)) + clear.left(), clear.width(), QRgb(0));
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    return animation;
}

}
