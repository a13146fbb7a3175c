#pragma once

#include "platform/media/Frame.h"

#include <QImage>

// A BGRA frame over an image's pixels, converted to premultiplied BGRA first when the image is in another
// layout; the frame keeps the pixels alive.
media::Frame frameSharingImage(const QImage& image);

// An image over a frame's pixels in one of the BGRA layouts (ARGB32, its premultiplied form or RGB32); the
// image keeps the frame's pixels alive.
QImage imageSharingFrame(const media::Frame& frame, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// The image's own format when its memory order is BGRA, else premultiplied BGRA.
QImage::Format bgraFormatFor(const QImage& image);
