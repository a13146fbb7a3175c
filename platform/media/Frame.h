#pragma once

#include "platform/media/MediaTime.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace media {

// A buffer of `bytes` bytes on a 64-byte boundary, left uncleared; copies share it.
std::shared_ptr<std::uint8_t[]> alignedBuffer(std::size_t bytes);

// One video frame: BGRA, 8 bits per channel, rows of stride bytes, with its presentation time. Copies share
// the pixels (a frame is a handle); detach() before writing to a frame others may hold.
class Frame {
public:
    Frame() = default;
    // A frame over a buffer someone else manages (a pool); the buffer lives while any copy does.
    Frame(std::shared_ptr<std::uint8_t[]> buffer, int width, int height, int stride);

    // A new, zeroed frame with a 64-byte aligned stride.
    static Frame allocate(int width, int height);
    // A copy of an image's pixels, converted to premultiplied BGRA when needed.
    static Frame fromImage(const QImage& image);

    bool isNull() const { return !m_buffer; }
    explicit operator bool() const { return !isNull(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    std::uint8_t* bits() { return m_buffer.get(); }
    const std::uint8_t* bits() const { return m_buffer.get(); }
    std::uint8_t* scanLine(int y) { return m_buffer.get() + std::ptrdiff_t(y) * m_stride; }
    const std::uint8_t* scanLine(int y) const { return m_buffer.get() + std::ptrdiff_t(y) * m_stride; }

    MediaTime time() const { return m_time; }
    void setTime(MediaTime time) { m_time = time; }

    // An image over the same pixels (no copy): valid while this frame's buffer lives. BGRA in memory is
    // QImage's ARGB32 on a little-endian machine.
    QImage imageView() const;
    // A deep copy as an image that owns its pixels.
    QImage toImage() const { return imageView().copy(); }
    // A read-only image over the same pixels that keeps them alive (no copy); painting on it makes it copy.
    // format is one of the BGRA layouts: ARGB32, its premultiplied form or RGB32.
    QImage sharedImage(QImage::Format format = QImage::Format_ARGB32_Premultiplied) const;

    // Gives this handle its own copy of the pixels when they are shared.
    void detach();

private:
    std::shared_ptr<std::uint8_t[]> m_buffer;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    MediaTime m_time;
};

}
