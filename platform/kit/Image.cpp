/*
 * Loads bundle images by name into a process-wide cache and draws them either stretched whole or,
 * once cap insets are set, as nine parts. named looks in the cache and calls load only on a miss.
 * load prefers the @2x file and records its scale, so both files measure the same in points. draw
 * lays the parts out in points, converts each source part to pixels by the scale, and fills a part
 * with one colour wherever stretchedPixel allows.
 */
#include "platform/kit/Image.h"

#include "platform/base/Paths.h"
#include "platform/kit/Compositor.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kit {

namespace {

// Keyed by the name exactly as passed to named. Failed loads are stored as null images too, so a
// missing file is not looked up again until clearCache.
QHash<QString, Image>& cache()
{
    static QHash<QString, Image> images;
    return images;
}

Image load(const QString& name)
{
    const QFileInfo info(name);
    // The stem drops the complete suffix and its dot: "arrow.png" gives stem "arrow" and suffix
    // "png", while "arrow" keeps the whole name and the suffix defaults to png.
    const QString stem = info.completeSuffix().isEmpty() ? name : name.left(name.size() - info.completeSuffix().size() - 1);
    const QString suffix = info.completeSuffix().isEmpty() ? QStringLiteral("png") : info.completeSuffix();
    const QString folder = QStringLiteral("images/");
    // The @2x file is tried first at scale 2, then the plain file at scale 1. A file that exists
    // but does not decode falls through to the next one.
    for (const auto& [variant, scale] : {std::pair{QStringLiteral("@2x."), 2.0}, std::pair{QStringLiteral("."), 1.0}}) {
        const QString path = base::resourcePath(folder + stem + variant + suffix);
        if (!QFileInfo::exists(path))
            continue;
        QImage image(path);
        if (!image.isNull())
            return Image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
    }
    return {};
}

// The colour of a part that stretches one opaque pixel over whole device pixels, unfaded: filling with it gives
// the pixels that scaling the pixel up gives, far faster.
std::optional<QColor> stretchedPixel(const QPainter& painter, const QImage& image, const QRectF& from, const QRectF& to)
{
    constexpr double hair = 1e-9;
    const auto whole = [](double value) { return std::abs(value - std::round(value)) < hair; };
    if (std::abs(from.width() - 1) > hair || std::abs(from.height() - 1) > hair || !whole(from.left()) || !whole(from.top()))
        return std::nullopt;
    if (!detail::paintsPlainly(painter))
        return std::nullopt;
    // The part must cover whole device pixels after the painter's world transform, not just whole
    // points.
    const QRectF device = painter.worldTransform().mapRect(to);
    if (!whole(device.left()) || !whole(device.top()) || !whole(device.right()) || !whole(device.bottom()))
        return std::nullopt;
    const QPoint at(int(std::round(from.left())), int(std::round(from.top())));
    if (!image.rect().contains(at))
        return std::nullopt;
    const QRgb pixel = image.pixel(at);
    if (qAlpha(pixel) != 255)
        return std::nullopt;
    return QColor::fromRgb(pixel);
}

}

// A zero, negative or NaN scale becomes 1, which keeps size() from dividing by zero.
Image::Image(QImage image, double scale)
    : m_image(std::move(image))
    , m_scale(scale > 0 ? scale : 1.0)
{
}

Image Image::named(const QString& name)
{
    // Empty names and names containing ".." give a null image without touching the cache.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return {};
    auto it = cache().find(name);
    if (it == cache().end())
        it = cache().insert(name, load(name));
    return *it;
}

void Image::clearCache()
{
    cache().clear();
}

QSizeF Image::size() const
{
    // Pixels over scale: a 60 by 40 pixel image at scale 2 is 30 by 20 points.
    return QSizeF(m_image.size()) / m_scale;
}

Image Image::resizable(const EdgeInsets& capInsets) const
{
    Image copy = *this;
    copy.m_capInsets = capInsets;
    return copy;
}

void Image::draw(QPainter& painter, const QRectF& rect) const
{
    if (isNull() || rect.isEmpty())
        return;
    if (!isResizable()) {
        painter.drawImage(rect, m_image);
        return;
    }
    // Nine parts. Caps that cover the whole image leave its middle pixel row or column to stretch; caps shrink
    // together when the target is smaller than both.
    const QSizeF source = size();
    // Clamps both caps into the length. When they leave less than one image pixel (1/scale points)
    // between them, the second cap is trimmed so exactly one pixel stays to stretch. Example:
    // length 20 at scale 2 with caps 10 and 10 gives a = 10 and b = 9.5.
    const auto split = [&](double first, double second, double length, double& a, double& b) {
        a = std::clamp(first, 0.0, length);
        b = std::clamp(second, 0.0, length - a);
        const double pixel = 1.0 / m_scale;
        if (a + b > length - pixel && length >= pixel) {
            a = std::min(a, length - pixel);
            b = length - pixel - a;
        }
    };
    EdgeInsets caps;
    split(m_capInsets.left, m_capInsets.right, source.width(), caps.left, caps.right);
    split(m_capInsets.top, m_capInsets.bottom, source.height(), caps.top, caps.bottom);
    // Caps wider than the target shrink by one factor: caps of 10 and 10 in a 15-point rect give
    // sx = 0.75, so each cap is drawn 7.5 wide and the middle column gets no width.
    const double sx = caps.left + caps.right > rect.width() ? rect.width() / (caps.left + caps.right) : 1.0;
    const double sy = caps.top + caps.bottom > rect.height() ? rect.height() / (caps.top + caps.bottom) : 1.0;
    const double xs[] = {0, caps.left, source.width() - caps.right, source.width()};
    const double ys[] = {0, caps.top, source.height() - caps.bottom, source.height()};
    const double xd[] = {rect.left(), rect.left() + caps.left * sx, rect.right() - caps.right * sx, rect.right()};
    const double yd[] = {rect.top(), rect.top() + caps.top * sy, rect.bottom() - caps.bottom * sy, rect.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Source parts are in image pixels, so the point edges are multiplied by the scale;
            // destination parts stay in the painter's coordinates.
            const QRectF from(xs[column] * m_scale, ys[row] * m_scale, (xs[column + 1] - xs[column]) * m_scale,
                              (ys[row + 1] - ys[row]) * m_scale);
            const QRectF to(xd[column], yd[row], xd[column + 1] - xd[column], yd[row + 1] - yd[row]);
            // Parts of zero width or height are skipped, such as a middle squeezed out by shrunk
            // caps or a cap of zero.
            if (from.width() <= 0 || from.height() <= 0 || to.width() <= 0 || to.height() <= 0)
                continue;
            if (const auto colour = stretchedPixel(painter, m_image, from, to))
                painter.fillRect(to, *colour);
            else
                painter.drawImage(to, m_image, from);
        }
    }
}

}
