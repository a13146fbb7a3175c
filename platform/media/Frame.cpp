/*
 * Implements Frame's shared pixel buffers: each buffer comes from alignedBuffer, which pairs an
 * aligned new with the matching aligned delete, and Frame copies share it through the shared_ptr.
 * An image made from a frame either borrows the pixels or holds its own share of the buffer.
 */
#include "platform/media/Frame.h"

#include <cstring>
#include <new>

namespace media {

Frame::Frame(std::shared_ptr<std::uint8_t[]> buffer, int width, int height, int stride)
    : m_buffer(std::move(buffer)), m_width(width), m_height(height), m_stride(stride)
{
}

std::shared_ptr<std::uint8_t[]> alignedBuffer(std::size_t bytes)
{
    // The deleter has to pass the same alignment the new used.
    return std::shared_ptr<std::uint8_t[]>(new (std::align_val_t(64)) std::uint8_t[bytes],
                                           [](std::uint8_t* p) { operator delete[](p, std::align_val_t(64)); });
}

Frame Frame::allocate(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // Rows round up to a multiple of 64 bytes: a width of 100 needs 400 bytes and gets a stride of
    // 448.
    const int stride = (width * 4 + 63) & ~63;
    std::shared_ptr<std::uint8_t[]> buffer = alignedBuffer(std::size_t(stride) * std::size_t(height));
    std::memset(buffer.get(), 0, std::size_t(stride) * std::size_t(height));
    return Frame(std::move(buffer), width, height, stride);
}

Frame Frame::fromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Frame frame = allocate(source.width(), source.height());
    // Copied a row at a time because the image's bytes per line and the frame's stride may differ.
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame.scanLine(y), source.constScanLine(y), std::size_t(source.width()) * 4);
    return frame;
}

QImage Frame::imageView() const
{
    if (isNull())
        return {};
    return QImage(m_buffer.get(), m_width, m_height, m_stride, QImage::Format_ARGB32_Premultiplied);
}

QImage Frame::sharedImage(QImage::Format format) const
{
    if (isNull())
        return {};
    // A heap copy of the shared_ptr goes along as the cleanup info; QImage deletes it when the
    // last image copy goes, releasing that share of the buffer.
    auto* keep = new std::shared_ptr<std::uint8_t[]>(m_buffer);
    return QImage(
        static_cast<const uchar*>(m_buffer.get()), m_width, m_height, m_stride, format,
        [](void* info) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(info); }, keep);
}

void Frame::detach()
{
    // A sole owner already has the pixels to itself.
    if (isNull() || m_buffer.use_count() == 1)
        return;
    std::shared_ptr<std::uint8_t[]> buffer = alignedBuffer(std::size_t(m_stride) * std::size_t(m_height));
    std::memcpy(buffer.get(), m_buffer.get(), std::size_t(m_stride) * m_height);
    m_buffer = std::move(buffer);
}

}
