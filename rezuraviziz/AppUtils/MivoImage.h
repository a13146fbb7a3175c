#pragma once

#include "platform/kit/Image.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

// Image helpers. Images are worked on in premultiplied ARGB32 (on a little-endian machine each pixel's bytes
// are B, G, R, A); results are new images and no argument is changed. A null QImage stands for "no image".

// The blend modes of the blending helper, numbered as the filter recipes name them. Modes without a
// counterpart in QPainter (hue, saturation, color, luminosity, plus-darker) draw as normal.
enum class MivoBlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity, Clear, Copy, SourceIn, SourceOut, SourceAtop,
    DestinationOver, DestinationIn, DestinationOut, DestinationAtop, Xor, PlusDarker, PlusLighter,
};

// The part of image inside the rectangle, width x height pixels; parts outside image are transparent.
QImage MivoCropImage(const QImage& image, int x, int y, int width, int height);
QImage MivoCreateSolidColorImage(const QColor& color, int width, int height);

// An image mask from the pixels of image, as coverage (Format_Alpha8): where the first byte of a pixel is 0
// (black) drawing goes through, where it is 255 (white) drawing is blocked.
QImage MivoCreateImageMask(const QImage& image);
// image with each pixel's coverage taken from mask (an image mask, or any image whose alpha is used),
// stretched to image's size.
QImage MivoApplyImageMask(const QImage& image, const QImage& mask);

// second drawn over image's whole area at alpha, then image drawn over it in mode; image itself when either
// image is null.
QImage MivoBlendImages(const QImage& image, const QImage& second, MivoBlendMode mode, float alpha);

// The pixels of image: width x height x 4 bytes, rows from the top, premultiplied ARGB32.
QByteArray MivoGetImagePixelData(const QImage& image);
// An image of image's size and format whose pixels are data (as MivoGetImagePixelData gives them); null
// when data has another size.
QImage MivoCreateImageWithPixelData(const QImage& image, const QByteArray& data);
// Every byte of the pixels, alpha included, is 255.
bool MivoIsImageAllWhite(const QImage& image);

// image rotated by angle (radians, clockwise on screen) about its centre, on a transparent canvas the size of
// its rotated bounds, at the image's own device pixel ratio; mirrored draws it upside down first.
QImage MivoRotateImage(const QImage& image, double angle, bool mirrored);

// The rectangle spanned by two corner points.
QRectF MivoRectFromPoints(float x1, float y1, float x2, float y2);
// width2 / width1 when width2 < height2, else height2 / height1.
float MivoGetAspectScale(float width1, float height1, float width2, float height2);
double MivoDegreesToRadians(double degrees);
QPointF MivoTruncatePoint(float x, float y);
// The rotation of a movie's display transform in degrees, a multiple of 90 in -90...180 (a half turn is
// 180). m11 and m12 are the transform's a and b.
int MivoRotationDegrees(const QTransform& transform);

// Gives a black-on-white mask (first byte 0 painted, 255 not) a soft edge of six grey rings (40, 74, 108,
// 142, 176, 210) that grow outward from the painted area, one city-block step each, and writes the painted
// area's bounds grown by 6 pixels and clipped to the image into rect (when given).
QImage MivoFeatherMaskImage(const QImage& mask, QRectF* rect);

// Tinting and scaling of images, at the image's own device pixel ratio.
namespace MivoExtensions {

// image's shape in color (or in a left-to-right gradient); image itself when it or the colour is missing.
QImage colorizeImage(const QImage& image, const QColor& color);
QImage colorizeImage(const QImage& image, const QColor& leftColor, const QColor& rightColor);
// The bundle image "name" (kit::Image::named) in the left-to-right gradient, at the image's scale; the image itself
// when a colour is missing, and a null image when there is no such image.
kit::Image imageNamed(const QString& name, const QColor& leftColor, const QColor& rightColor);
// image redrawn to fill size (in device-independent pixels).
QImage scaleToSize(const QImage& image, const QSizeF& size);
// image drawn at alpha on a transparent canvas.
QImage imageByApplyingAlpha(const QImage& image, float alpha);
// image's shape filled with color, then image drawn over it in darken mode: the highlighted look of buttons.
QImage imageByDarkeningWithColor(const QImage& image, const QColor& color);

}
