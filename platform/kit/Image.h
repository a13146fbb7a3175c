#pragma once

#include "platform/kit/Geometry.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>

namespace kit {

// A bitmap with a scale (device pixels per point) and, when made resizable, cap insets in points: the caps keep
// their size and the middle stretches. A copy shares the pixels.
class Image {
public:
    Image() = default;
    explicit Image(QImage image, double scale = 1.0);

    // The bundle image "name" (a ".png" is added when the name has no suffix); "name@2x" is preferred when it
    // exists. Images are kept once loaded. A missing image is null.
    static Image named(const QString& name);
    static void clearCache();

    bool isNull() const { return m_image.isNull(); }
    const QImage& image() const { return m_image; }
    double scale() const { return m_scale; }
    QSizeF size() const;

    Image resizable(const EdgeInsets& capInsets) const;
    const EdgeInsets& capInsets() const { return m_capInsets; }
    bool isResizable() const { return !m_capInsets.isZero(); }

    // Draws into rect: stretched, or by its caps when resizable.
    void draw(QPainter& painter, const QRectF& rect) const;

    friend bool operator==(const Image& a, const Image& b)
    {
        return a.m_image.cacheKey() == b.m_image.cacheKey() && a.m_scale == b.m_scale && a.m_capInsets == b.m_capInsets;
    }

private:
    QImage m_image;
    double m_scale = 1.0;
    EdgeInsets m_capInsets;
};

}
