/*
 * Creates image views, stores the normal and highlighted images and asks for a redraw on each
 * change. When drawing, a resizable image fills the rect by its caps; any other image goes through
 * placement for the view's content mode.
 */
#include "platform/kit/ImageView.h"

#include <algorithm>

namespace kit {

std::shared_ptr<ImageView> ImageView::make(const QRectF& frame)
{
    // The constructor is protected, so the shared pointer is built from new rather than
    // std::make_shared.
    return std::shared_ptr<ImageView>(new ImageView(frame));
}

std::shared_ptr<ImageView> ImageView::make(const Image& image)
{
    auto view = make(QRectF(QPointF(0, 0), image.size()));
    view->setImage(image);
    return view;
}

ImageView::ImageView(const QRectF& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(const Image& image)
{
    m_image = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const Image& image)
{
    m_highlightedImage = image;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

QSizeF ImageView::sizeThatFits(const QSizeF&) const
{
    // Returns the normal image's size in points, whatever size is offered.
    return m_image.size();
}

QRectF ImageView::placement(const QSizeF& size, const QRectF& rect, ContentMode mode)
{
    // An empty image size returns the rect unchanged, which also keeps the aspect modes from
    // dividing by zero.
    if (size.isEmpty())
        return rect;
    const double w = size.width(), h = size.height();
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return rect;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // Fit takes the smaller ratio and fill the larger. A 100 by 50 image in a 200 by 200 rect
        // gives ratios 2 and 4, so fit is 200 by 100 and fill is 400 by 200, both centred.
        const double sx = rect.width() / w, sy = rect.height() / h;
        const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        QRectF result(0, 0, w * s, h * s);
        result.moveCenter(rect.center());
        return result;
    }
    default:
        break;
    }
    // The remaining modes keep the image's own size and only choose an edge or a corner; any mode
    // not listed is centred.
    const double left = rect.left(), right = rect.right() - w, midX = rect.center().x() - w / 2;
    const double top = rect.top(), bottom = rect.bottom() - h, midY = rect.center().y() - h / 2;
    switch (mode) {
    case ContentMode::Top: return QRectF(midX, top, w, h);
    case ContentMode::Bottom: return QRectF(midX, bottom, w, h);
    case ContentMode::Left: return QRectF(left, midY, w, h);
    case ContentMode::Right: return QRectF(right, midY, w, h);
    case ContentMode::TopLeft: return QRectF(left, top, w, h);
    case ContentMode::TopRight: return QRectF(right, top, w, h);
    case ContentMode::BottomLeft: return QRectF(left, bottom, w, h);
    case ContentMode::BottomRight: return QRectF(right, bottom, w, h);
    default: return QRectF(midX, midY, w, h);
    }
}

void ImageView::draw(QPainter& painter, const QRectF& rect)
{
    // The highlighted image is used only while highlighted and only when it is not null.
    const Image& image = m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
    if (image.isNull())
        return;
    if (image.isResizable()) {
        image.draw(painter, rect);
        return;
    }
    image.draw(painter, placement(image.size(), rect, contentMode()));
}

}
