#pragma once

#include "platform/media/Frame.h"

#include <QImage>

// A BGRA frame over an image's pixels, converted to premultiplied BGRA first when the image is in another
// layout; the frame keeps the pixels alive.
media::Frame frameSharingImage(const QImage& image);

// The image's own format when its memory order is BGRA, else premultiplied BGRA.
QImage::Format bgraFormatFor(const QImage& image);
