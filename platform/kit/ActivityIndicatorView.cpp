/*
 * Draws and animates a twelve-spoke loading wheel. startAnimating starts a repeating clock timer
 * that advances the step and asks for a redraw. draw fades each spoke by how far it lies behind
 * the step. stopAnimating cancels the timer and hides the view when hidesWhenStopped is set.
 */
#include "platform/kit/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

namespace kit {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::make(Style style)
{
    return std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(style));
}

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(QRectF())
    , m_style(style)
{
    setUserInteractionEnabled(false);
    setStyle(style);
    // Starts hidden because the view is not animating yet and hidesWhenStopped starts out true.
    setHidden(true);
}

void ActivityIndicatorView::setStyle(Style style)
{
    m_style = style;
    m_color = style == Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white);
    sizeToFit();
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(const QColor& color)
{
    m_color = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // While animating, visibility is left alone; stopAnimating applies the setting later.
    if (!isAnimating())
        setHidden(hides);
}

QSizeF ActivityIndicatorView::sizeThatFits(const QSizeF&) const
{
    return m_style == Style::WhiteLarge ? QSizeF(37, 37) : QSizeF(20, 20);
}

void ActivityIndicatorView::startAnimating()
{
    if (isAnimating())
        return;
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    // The weak pointer guards the raw this capture: a tick that comes after the view is gone
    // returns without touching it.
    m_timer = base::every(stepInterval, [weak, this] {
        if (weak.expired())
            return;
        // Wraps 11 back to 0, so the wheel goes round once every twelve ticks.
        m_step = (m_step + 1) % 12;
        setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating()
{
    m_timer.cancel();
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::draw(QPainter& painter, const QRectF& rect)
{
    const double radius = std::min(rect.width(), rect.height()) / 2;
    const double inner = radius * 0.45, width = radius * 0.17;
    QPen pen(m_color, width, Qt::SolidLine, Qt::RoundCap);
    painter.translate(rect.center());
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is brightest; those behind it fade out.
        const int age = (m_step - i + 12) % 12;
        QColor color = m_color;
        // Alpha falls by 1/14 per step of age. The oldest spoke (age 11) keeps 3/14, about 0.21,
        // instead of vanishing.
        color.setAlphaF(float(1.0 - age / 14.0));
        pen.setColor(color);
        painter.setPen(pen);
        // Spoke 0 points straight up (-pi/2), and each following spoke is 30 degrees further
        // clockwise in screen coordinates.
        const double angle = i * std::numbers::pi / 6 - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Spokes run from 45% of the radius to the edge less half the pen width, so the round cap
        // stays inside the rect.
        painter.drawLine(direction * inner, direction * (radius - width / 2));
    }
}

}
