#pragma once

#include <QRectF>
#include <QSizeF>

namespace kit {

// Insets in points, in the order top, left, bottom, right; negative values grow a rectangle.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static EdgeInsets all(double inset) { return {inset, inset, inset, inset}; }
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

inline QRectF insetRect(const QRectF& rect, const EdgeInsets& insets)
{
    return QRectF(rect.x() + insets.left, rect.y() + insets.top, rect.width() - insets.left - insets.right,
                  rect.height() - insets.top - insets.bottom);
}

}
