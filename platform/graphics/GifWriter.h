#pragma once

#include "platform/graphics/Palette.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

struct GifFileType;

namespace graphics {

// Writes a GIF89a file frame by frame with giflib. Colour tables are always written with 256 entries.
class GifWriter {
public:
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Opens a new file with a logical screen of `screen` and the global colour table `colors`; a loop count
    // of 0 loops for ever, below 0 writes no loop extension. Null when the file cannot be opened.
    static std::unique_ptr<GifWriter> create(const QString& path, QSize screen, const Palette& colors, int loopCount);

    struct FrameOptions {
        int delayCentiseconds = 0;
        int disposal = 0;               // 0 unspecified, 1 keep, 2 clear to background, 3 restore previous
        int transparentIndex = -1;      // -1: none
        const Palette* localColors = nullptr;
    };
    // Adds a frame of rect.width() x rect.height() palette indices (rows of rect.width() bytes) at rect's
    // position on the screen.
    bool addFrame(const std::uint8_t* indices, const QRect& rect, const FrameOptions& options);

    // Writes the trailer and closes the file; false when anything failed on the way.
    bool finish();

    const QString& errorString() const { return m_error; }

private:
    GifWriter() = default;
    bool fail(int code);

    GifFileType* m_gif = nullptr;
    QSize m_screen;
    QString m_error;
};

}
