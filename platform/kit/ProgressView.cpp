/*
 * Draws a horizontal bar from two image views: a track that fills the whole bounds and a fill
 * whose width is the bounds width times the clamped progress. make adds the track before the fill
 * and lays both out at once. Every progress or image change, and every layout, goes through
 * placeFill to resize the fill. Without an image, each part is a coloured pill whose corner radius
 * is half the height. Setting an image clears that part's background colour and squares its
 * corners.
 */
#include "platform/kit/ProgressView.h"

#include "platform/kit/Colors.h"

#include <algorithm>

namespace kit {

std::shared_ptr<ProgressView> ProgressView::make(const QRectF& frame)
{
    auto view = std::shared_ptr<ProgressView>(new ProgressView(frame));
    view->addSubview(view->m_track);
    view->addSubview(view->m_fill);
    // Lays out before returning, so a view made with a non-empty frame has its track and fill
    // sized at once.
    view->layoutSubviews();
    return view;
}

ProgressView::ProgressView(const QRectF& frame)
    : View(frame)
    , m_track(ImageView::make())
    , m_fill(ImageView::make())
{
    setUserInteractionEnabled(false);
    m_track->setBackgroundColor(Colors::lightTrack());
    m_fill->setBackgroundColor(Colors::accent());
}

QSizeF ProgressView::sizeThatFits(const QSizeF& size) const
{
    const Image& image = m_fill->image();
    // Keeps the offered width and gives a height of 4 points, or the progress image's own height
    // when there is one.
    return QSizeF(size.width(), image.isNull() ? 4 : image.size().height());
}

void ProgressView::setProgress(double progress, bool animated)
{
    // Out-of-range input is pinned, so the fill never passes the track: 1.4 stores 1 and -0.2
    // stores 0.
    m_progress = std::clamp(progress, 0.0, 1.0);
    if (animated)
        animate(0.25, [&] { placeFill(); });
    else
        placeFill();
}

void ProgressView::setProgressTintColor(const QColor& color)
{
    m_fill->setBackgroundColor(color);
}

void ProgressView::setTrackTintColor(const QColor& color)
{
    m_track->setBackgroundColor(color);
}

void ProgressView::setProgressImage(const Image& image)
{
    m_fill->setImage(image);
    m_fill->setBackgroundColor(image.isNull() ? Colors::accent() : QColor(Qt::transparent));
    placeFill();
}

void ProgressView::setTrackImage(const Image& image)
{
    m_track->setImage(image);
    m_track->setBackgroundColor(image.isNull() ? Colors::lightTrack() : QColor(Qt::transparent));
}

void ProgressView::placeFill()
{
    const QRectF b = bounds();
    // For example, bounds of 200x4 at progress 0.25 give a fill of 50x4 with radius 2.
    const double radius = m_fill->image().isNull() ? b.height() / 2 : 0;
    m_fill->setCornerRadius(radius);
    m_fill->setFrame(QRectF(b.topLeft(), QSizeF(b.width() * m_progress, b.height())));
}

void ProgressView::layoutSubviews()
{
    const QRectF b = bounds();
    m_track->setFrame(b);
    m_track->setCornerRadius(m_track->image().isNull() ? b.height() / 2 : 0);
    placeFill();
}

}
