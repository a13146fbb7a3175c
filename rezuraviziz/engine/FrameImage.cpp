/*
 * Exposes an image's pixels as a BGRA media frame, converting only images whose memory order is
 * not BGRA.
 */
#include "rezuraviziz/engine/FrameImage.h"

QImage::Format bgraFormatFor(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        return image.format();
    default:
        return QImage::Format_ARGB32_Premultiplied;
    }
}

media::Frame frameSharingImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage source = image.convertToFormat(bgraFormatFor(image));
    auto* bits = const_cast<std::uint8_t*>(source.constBits());
    // The no-op deleter holds a copy of the converted image, which keeps its pixels alive for as
    // long as any frame shares the buffer.
    std::shared_ptr<std::uint8_t[]> buffer(bits, [source](std::uint8_t*) {});
    return media::Frame(std::move(buffer), source.width(), source.height(), int(source.bytesPerLine()));
}

