#include "platform/kit/ReflectionView.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kit {

std::shared_ptr<ReflectionView> ReflectionView::make(const QRectF& frame)
{
    return std::shared_ptr<ReflectionView>(new ReflectionView(frame));
}

void ReflectionView::setReflectionGap(double gap)
{
    changeDisplayed(m_gap, gap);
}

void ReflectionView::setReflectionAlpha(double alpha)
{
    changeDisplayed(m_alpha, std::clamp(alpha, 0.0, 1.0));
}

void ReflectionView::setReflectionScale(double scale)
{
    m_stale = true;
    changeDisplayed(m_scale, std::clamp(scale, 0.0, 1.0));
}

void ReflectionView::setDynamic(bool dynamic)
{
    changeDisplayed(m_dynamic, dynamic);
}

void ReflectionView::setShowsReflection(bool shows)
{
    changeDisplayed(m_shows, shows);
}

void ReflectionView::updateReflection()
{
    m_stale = true;
    setNeedsDisplay();
}

QRectF ReflectionView::reflectionRect() const
{
    const QRectF& b = bounds();
    return QRectF(b.left(), b.bottom() + m_gap, b.width(), b.height() * m_scale);
}

void ReflectionView::draw(QPainter& painter, const QRectF&)
{
    // A reflection out of sight takes no picture; the next paint that shows it does.
    if (!m_shows || m_alpha <= 0)
        return;
    const double scale = std::max(0.01, std::sqrt(std::abs(painter.worldTransform().determinant())));
    if (m_dynamic || m_stale || m_picture.isNull()) {
        m_picture = mirroredContent(scale);
        m_stale = false;
    }
    if (m_picture.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * m_alpha);
    painter.drawImage(reflectionRect(), m_picture);
}

// The lower part of the content painted at scale pixels per point, upside down and faded from full at its top
// edge to nothing at its bottom edge; the reflection's alpha is applied when it is drawn.
QImage ReflectionView::mirroredContent(double scale) const
{
    const QRectF area = reflectionRect();
    const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (pixels.isEmpty() || pixels.width() * pixels.height() > 4096 * 4096)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Row y of the picture shows the content's row bounds.bottom - y.
    painter.scale(scale, scale);
    painter.translate(-bounds().left(), bounds().bottom());
    painter.scale(1, -1);
    const QColor background = presentationBackgroundColor();
    if (background.alpha() > 0)
        painter.fillRect(bounds(), background);
    for (const auto& subview : subviews())
        subview->render(painter);
    painter.resetTransform();
    QLinearGradient fade(0, 0, 0, pixels.height());
    fade.setColorAt(0, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRect(QPoint(0, 0), pixels), fade);
    return image;
}

}
