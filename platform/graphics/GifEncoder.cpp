/*
 * Collects frames in memory and writes them as a single-palette GIF. addFrame() stores RGB32
 * copies of one size. write() builds one histogram and palette over all frames and maps each frame
 * to palette indices with PaletteMapper. For every frame after the first, it replaces indices
 * equal to what earlier frames left on screen with a transparent index, then hands the frame to
 * GifWriter. Any failure leaves its reason in m_error.
 */
#include "platform/graphics/GifEncoder.h"

#include "platform/graphics/GifWriter.h"
#include "platform/graphics/Palette.h"

namespace graphics {

bool GifEncoder::addFrame(const QImage& image)
{
    // A null image, or one whose size differs from the first frame's, is refused and nothing is
    // stored.
    if (image.isNull() || (!m_frames.empty() && image.size() != m_frames.front().size()))
        return false;
    // A deep copy: the caller's image may share pixels it will reuse.
    m_frames.push_back(image.format() == QImage::Format_RGB32 ? image.copy()
                                                             : image.convertToFormat(QImage::Format_RGB32));
    return true;
}

bool GifEncoder::write(const QString& path, std::span<const int> delays, int loopCount)
{
    if (m_frames.empty() || delays.size() != m_frames.size()) {
        m_error = QStringLiteral("no frames to write");
        return false;
    }
    const QSize screen = size();
    const bool animated = m_frames.size() > 1;

    ColorHistogram histogram;
    for (const QImage& frame : m_frames)
        histogram.addPixels(frame.constBits(), frame.width(), frame.height(), int(frame.bytesPerLine()));
    // An animation keeps the last entry free for "unchanged" pixels.
    Palette palette = histogram.palette(animated ? 255 : 256);
    // The transparent index is the entry appended below. With 255 colours it is 255 and the
    // palette ends with 256 entries. A single frame uses all 256 entries for colours and has no
    // transparent index (-1).
    const int transparent = animated ? palette.size() : -1;
    if (animated)
        palette.colors.push_back(qRgb(0, 0, 0));
    PaletteMapper mapper(palette);

    auto writer = GifWriter::create(path, screen, palette, loopCount);
    if (!writer) {
        m_error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    // shown holds, per pixel, the index the viewer displays after the frames written so far. All
    // frames share one size, so one buffer of width × height serves every frame.
    const size_t pixels = size_t(screen.width()) * size_t(screen.height());
    std::vector<std::uint8_t> shown(pixels), indices(pixels);
    for (size_t i = 0; i < m_frames.size(); ++i) {
        const QImage& frame = m_frames[i];
        mapper.map(frame.constBits(), frame.width(), frame.height(), int(frame.bytesPerLine()), indices.data(), true);
        GifWriter::FrameOptions options{delays[i], 1, -1, nullptr};
        if (i > 0) {
            // What the viewer already shows stays; only the changed pixels are drawn.
            for (size_t p = 0; p < pixels; ++p) {
                // A pixel mapped to 7 in frames 0 and 1 is written as transparent in frame 1.
                // Mapped to 9 in frame 2, it is written as 9 and shown becomes 9.
                if (indices[p] == shown[p])
                    indices[p] = std::uint8_t(transparent);
                else
                    shown[p] = indices[p];
            }
            options.transparentIndex = transparent;
        } else {
            // The first frame is drawn whole and seeds shown.
            shown = indices;
        }
        if (!writer->addFrame(indices.data(), QRect(QPoint(0, 0), screen), options)) {
            m_error = writer->errorString();
            return false;
        }
    }
    if (!writer->finish()) {
        m_error = writer->errorString();
        return false;
    }
    return true;
}

}
