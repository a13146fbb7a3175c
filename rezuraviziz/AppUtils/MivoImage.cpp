/*
 * Image helpers on QImage: cropping, masks, blending, raw pixel access, rotation, colouring and
 * scaling, plus small geometry conversions. Most results are painted through paintPixels onto a
 * fresh transparent ARGB32 premultiplied canvas in pixel coordinates; the source's device pixel
 * ratio is set on the result afterwards, so the result keeps the source's logical size. The
 * raw-byte helpers first convert to that same premultiplied format, so each pixel is four bytes of
 * one native 32-bit word. Most functions answer a null input with a null image or with the input
 * unchanged.
 */
#include "rezuraviziz/AppUtils/MivoImage.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Every painted or copied result is in this format; with premultiplied alpha, colour channels
// never exceed alpha.
constexpr QImage::Format workFormat = QImage::Format_ARGB32_Premultiplied;

QImage premultiplied(const QImage& image)
{
    // An image already in the work format is returned without conversion; any other is converted.
    return image.format() == workFormat ? image : image.convertToFormat(workFormat);
}

// A transparent canvas of size pixels painted by paint(painter, canvas rect), with the given device pixel
// ratio set afterwards, so painting is always in pixels. Images are drawn with a target rectangle, which
// takes all of their pixels whatever their own ratio.
template<class Paint>
QImage paintPixels(const QSize& size, qreal devicePixelRatio, Paint&& paint)
{
    QImage canvas(size, workFormat);
    // Pixels the painting does not cover stay fully transparent, that is 0 in every byte.
    canvas.fill(Qt::transparent);
    {
        // The painter lives in its own block so it ends before the ratio is changed and the image
        // is returned.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paint(painter, QRect(QPoint(), size));
    }
    canvas.setDevicePixelRatio(devicePixelRatio);
    return canvas;
}

QPainter::CompositionMode compositionMode(MivoBlendMode mode)
{
    switch (mode) {
    case MivoBlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case MivoBlendMode::Screen: return QPainter::CompositionMode_Screen;
    case MivoBlendMode::Overlay: return QPainter::CompositionMode_Overlay;
    case MivoBlendMode::Darken: return QPainter::CompositionMode_Darken;
    case MivoBlendMode::Lighten: return QPainter::CompositionMode_Lighten;
    case MivoBlendMode::ColorDodge: return QPainter::CompositionMode_ColorDodge;
    case MivoBlendMode::ColorBurn: return QPainter::CompositionMode_ColorBurn;
    case MivoBlendMode::SoftLight: return QPainter::CompositionMode_SoftLight;
    case MivoBlendMode::HardLight: return QPainter::CompositionMode_HardLight;
    case MivoBlendMode::Difference: return QPainter::CompositionMode_Difference;
    case MivoBlendMode::Exclusion: return QPainter::CompositionMode_Exclusion;
    case MivoBlendMode::Clear: return QPainter::CompositionMode_Clear;
    case MivoBlendMode::Copy: return QPainter::CompositionMode_Source;
    case MivoBlendMode::SourceIn: return QPainter::CompositionMode_SourceIn;
    case MivoBlendMode::SourceOut: return QPainter::CompositionMode_SourceOut;
    case MivoBlendMode::SourceAtop: return QPainter::CompositionMode_SourceAtop;
    case MivoBlendMode::DestinationOver: return QPainter::CompositionMode_DestinationOver;
    case MivoBlendMode::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    case MivoBlendMode::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case MivoBlendMode::DestinationAtop: return QPainter::CompositionMode_DestinationAtop;
    case MivoBlendMode::Xor: return QPainter::CompositionMode_Xor;
    case MivoBlendMode::PlusLighter: return QPainter::CompositionMode_Plus;
    // Any other mode value, including a normal mode, paints source over destination.
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// image's shape filled with brush.
QImage fillShape(const QImage& image, const QBrush& brush)
{
    // The image sets the shape; SourceIn then keeps the brush only where the image has alpha.
    // Worked: a pixel of alpha 128 filled with red becomes red at alpha 128.
    return paintPixels(image.size(), image.devicePixelRatio(), [&](QPainter& painter, const QRect& area) {
        painter.drawImage(area, image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(area, brush);
    });
}

}

QImage MivoCropImage(const QImage& image, int x, int y, int width, int height)
{
    // A null image or a width or height of 0 or less gives a null image.
    if (image.isNull() || width <= 0 || height <= 0)
        return {};
    QImage cropped = premultiplied(image).copy(x, y, width, height);   // pixels outside the image are 0
    // The crop rectangle is in pixels, so the result is given ratio 1 whatever the source's ratio.
    cropped.setDevicePixelRatio(1);
    return cropped;
}

QImage MivoCreateSolidColorImage(const QColor& color, int width, int height)
{
    // No size check: a width or height of 0 makes a null image, and fill then does nothing.
    QImage image(width, height, workFormat);
    image.fill(color);
    return image;
}

QImage MivoCreateImageMask(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage source = premultiplied(image);
    QImage mask(source.size(), QImage::Format_Alpha8);
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            out[x] = uchar(255 - in[4 * x]);
    }
    return mask;
}

QImage MivoApplyImageMask(const QImage& image, const QImage& mask)
{
    if (image.isNull() || mask.isNull())
        return image;
    // A mask in another format contributes only its alpha channel; a fully opaque colour mask
    // therefore leaves the image unchanged.
    const QImage coverage = mask.format() == QImage::Format_Alpha8 ? mask : mask.convertToFormat(QImage::Format_Alpha8);
    return paintPixels(image.size(), image.devicePixelRatio(), [&](QPainter& painter, const QRect& area) {
        painter.drawImage(area, image);
        // DestinationIn keeps the drawn image scaled by the mask's alpha; the mask is stretched to
        // the image's pixel size.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);   // masks are not interpolated
        painter.drawImage(area, coverage);
    });
}

QImage MivoBlendImages(const QImage& image, const QImage& second, MivoBlendMode mode, float alpha)
{
    if (image.isNull() || second.isNull())
        return image;
    // Unlike the other painted results, this one has ratio 1. second is stretched to image's size
    // and drawn at opacity alpha first; image is then composited over it with the chosen mode.
    // Worked: alpha 0.5 draws second at half opacity.
    return paintPixels(image.size(), 1, [&](QPainter& painter, const QRect& area) {
        painter.setOpacity(alpha);
        painter.drawImage(area, second);
        painter.setOpacity(1);
        painter.setCompositionMode(compositionMode(mode));
        painter.drawImage(area, image);
    });
}

QByteArray MivoGetImagePixelData(const QImage& image)
{
    const QImage source = premultiplied(image);
    // Rows are packed tightly at width × 4 bytes; worked: a 3 × 2 image gives 24 bytes.
    const qsizetype rowBytes = qsizetype(source.width()) * 4;
    QByteArray data(rowBytes * source.height(), Qt::Uninitialized);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(data.data() + y * rowBytes, source.constScanLine(y), size_t(rowBytes));
    return data;
}

QImage MivoCreateImageWithPixelData(const QImage& image, const QByteArray& data)
{
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    // Only image's size and ratio are used; its pixels are ignored, and data must hold exactly
    // width × 4 × height bytes or the result is null.
    if (image.isNull() || data.size() != rowBytes * image.height())
        return {};
    QImage result(image.size(), workFormat);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(result.scanLine(y), data.constData() + y * rowBytes, size_t(rowBytes));
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

bool MivoIsImageAllWhite(const QImage& image)
{
    if (image.isNull())
        return false;
    const QByteArray data = MivoGetImagePixelData(image);
    // True only when every byte is 255, which in premultiplied form means fully opaque white.
    return std::all_of(data.begin(), data.end(), [](char byte) { return uchar(byte) == 255; });
}

QImage MivoRotateImage(const QImage& image, double angle, bool mirrored)
{
    if (image.isNull())
        return {};
    // angle is in radians.
    double degrees = angle * 180.0 / M_PI;
    // Worked: 1.5707963 rad gives 89.99999…°, which snaps to 90, so a quarter turn maps pixels
    // exactly.
    if (const double quarters = std::round(degrees / 90.0); std::abs(degrees - quarters * 90.0) < 1e-9)
        degrees = quarters * 90.0;   // quarter turns stay exact, pixel for pixel
    const qreal ratio = image.devicePixelRatio();
    const QSizeF size = image.deviceIndependentSize();
    const QRectF bounds = QTransform().rotate(degrees).mapRect(QRectF(QPointF(), size));
    // The small subtraction keeps a rounding error such as 480.0000001 from adding a pixel row.
    const QSize pixels(int(std::ceil(bounds.width() * ratio - 1e-6)), int(std::ceil(bounds.height() * ratio - 1e-6)));
    return paintPixels(pixels, ratio, [&](QPainter& painter, const QRect& area) {
        // The image is rotated about the centre of the new, larger canvas.
        painter.translate(area.width() / 2.0, area.height() / 2.0);
        painter.rotate(degrees);
        if (mirrored)
            painter.scale(1, -1);
        painter.drawImage(QRectF(-image.width() / 2.0, -image.height() / 2.0, image.width(), image.height()), image);
    });
}

QRectF MivoRectFromPoints(float x1, float y1, float x2, float y2)
{
    // Any corner order works; worked: (10,5) and (2,8) give x 2, y 5, width 8, height 3.
    return QRectF(std::min(x1, x2), std::min(y1, y2), std::abs(x1 - x2), std::abs(y1 - y2));
}

float MivoGetAspectScale(float width1, float height1, float width2, float height2)
{
    // The factor follows the target's shorter side; worked: 100 × 50 into 200 × 400 gives 200 /
    // 100 = 2.
    return width2 < height2 ? width2 / width1 : height2 / height1;
}

double MivoDegreesToRadians(double degrees)
{
    return degrees * M_PI / 180.0;
}

QPointF MivoTruncatePoint(float x, float y)
{
    // Truncates toward zero, so -1.7 becomes -1, not -2.
    return QPointF(std::trunc(x), std::trunc(y));
}

int MivoRotationDegrees(const QTransform& transform)
{
    // Rounds the angle of the first column to quarter turns; worked: m11 0 and m12 1 give 90, and
    // a half turn read as -180 gives 180, so results are -90, 0, 90 or 180.
    const double degrees = std::atan2(transform.m12(), transform.m11()) * 180.0 / M_PI;
    const int quarterTurns = int(std::lround(degrees / 90.0));
    return quarterTurns == -2 ? 180 : quarterTurns * 90;
}

namespace MivoExtensions {

QImage colorizeImage(const QImage& image, const QColor& color)
{
    // An invalid colour leaves the image unchanged rather than clearing it.
    if (image.isNull() || !color.isValid())
        return image;
    return fillShape(image, color);
}

QImage colorizeImage(const QImage& image, const QColor& leftColor, const QColor& rightColor)
{
    if (image.isNull() || !leftColor.isValid() || !rightColor.isValid())
        return image;
    // A horizontal gradient across the middle row, from the left pixel edge to the right.
    QLinearGradient gradient(0, image.height() / 2.0, image.width(), image.height() / 2.0);
    gradient.setColorAt(0, leftColor);
    gradient.setColorAt(1, rightColor);
    return fillShape(image, gradient);
}

kit::Image imageNamed(const QString& name, const QColor& leftColor, const QColor& rightColor)
{
    // A null named image is returned as is; otherwise its colourised pixels are wrapped with its
    // own scale.
    const kit::Image image = kit::Image::named(name);
    if (image.isNull())
        return image;
    return kit::Image(colorizeImage(image.image(), leftColor, rightColor), image.scale());
}

QImage scaleToSize(const QImage& image, const QSizeF& size)
{
    if (image.isNull())
        return image;
    const qreal ratio = image.devicePixelRatio();
    // The target size is in logical units times the ratio; worked: 100 × 50 at ratio 2 gives 200 ×
    // 100 pixels.
    return paintPixels((size * ratio).toSize(), ratio,
                       [&](QPainter& painter, const QRect& area) { painter.drawImage(area, image); });
}

QImage imageByApplyingAlpha(const QImage& image, float alpha)
{
    if (image.isNull())
        return image;
    return paintPixels(image.size(), image.devicePixelRatio(), [&](QPainter& painter, const QRect& area) {
        // Opacity multiplies every pixel's alpha; 0.5 halves it.
        painter.setOpacity(alpha);
        painter.drawImage(area, image);
    });
}

QImage imageByDarkeningWithColor(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return image;
    // The coloured shape is the base, and Darken keeps the darker value of each channel from the
    // shape and the original.
    const QImage shape = fillShape(image, color);
    return paintPixels(image.size(), image.devicePixelRatio(), [&](QPainter& painter, const QRect& area) {
        painter.drawImage(area, shape);
        painter.setCompositionMode(QPainter::CompositionMode_Darken);
        painter.drawImage(area, image);
    });
}

}
