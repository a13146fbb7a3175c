#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace graphics {

// A decoded GIF: every frame composed onto the logical screen as a viewer shows it.
struct GifAnimation {
    struct Frame {
        QImage image;                 // the whole screen after this frame, premultiplied ARGB32
        QRect rect;                   // where the frame's own pixels lie
        int delayCentiseconds = 0;
        int disposal = 0;
        qint64 bytesRead = 0;         // how far into the file decoding has read (give or take a read buffer)
    };
    QSize screen;
    int loopCount = -1;               // -1 without a loop extension, 0 for ever
    std::vector<Frame> frames;
};

// What decoding one GIF may take: every frame's copy of the screen (4 bytes a pixel) and its raster.
inline constexpr qint64 kMaxGifDecodedBytes = qint64(256) << 20;

// Decodes a GIF file with giflib, frame by frame; nullopt for a file that cannot be read, is not a GIF or is
// larger than the limits (64 MB of file, a screen or frame above 4096 x 4096 pixels, more than 2000 frames,
// more than kMaxGifDecodedBytes decoded).
std::optional<GifAnimation> readGif(const QString& path);

// Decodes a GIF file frame by frame into one screen-sized canvas, handing each composed frame to `frame` as it
// is decoded (the image is the shared canvas: copy what must outlive the call); `frame` answers false to stop.
// Memory stays at one canvas and one raster whatever the frame count. Stops after maxFrames frames. The same
// file and size limits as readGif; nullopt when they refuse the file or it cannot be decoded (frames handed
// over until then stand), otherwise the frames handed over with the screen and loop count (no images kept).
std::optional<GifAnimation> readGifFrames(const QString& path, int maxFrames,
                                          const std::function<bool(const GifAnimation::Frame& frame)>& frame);

}
