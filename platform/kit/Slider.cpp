#include "platform/kit/Slider.h"

#include "platform/kit/Colors.h"
#include "platform/kit/GestureRecognizer.h"

#include <algorithm>

namespace kit {

std::shared_ptr<Slider> Slider::make(const QRectF& frame)
{
    auto slider = std::shared_ptr<Slider>(new Slider(frame));
    slider->addSubview(slider->m_thumb);
    slider->placeThumb();
    return slider;
}

Slider::Slider(const QRectF& frame)
    : Control(frame)
    , m_minimumTint(Colors::accent())
    , m_maximumTint(Colors::lightTrack())
    , m_thumb(View::make(QRectF(0, 0, thumbDiameter, thumbDiameter)))
{
    m_thumb->setUserInteractionEnabled(false);
    m_thumb->setBackgroundColor(Colors::thumb());
    m_thumb->setCornerRadius(thumbDiameter / 2);
    m_thumb->setShadowOpacity(0.3);
    m_thumb->setShadowOffset(QPointF(0, 2));
    m_thumb->setShadowRadius(3);
}

QSizeF Slider::sizeThatFits(const QSizeF& size) const
{
    return QSizeF(std::max(size.width(), thumbDiameter * 2), 31);
}

void Slider::setValue(double value, bool animated)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    if (animated)
        animate(0.25, [&] { placeThumb(); });
    else
        placeThumb();
}

void Slider::setMinimumValue(double minimum)
{
    m_minimum = minimum;
    m_maximum = std::max(m_maximum, minimum);
    setValue(m_value);
}

void Slider::setMaximumValue(double maximum)
{
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    setValue(m_value);
}

void Slider::setMinimumTrackTintColor(const QColor& color)
{
    m_minimumTint = color;
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(const QColor& color)
{
    m_maximumTint = color;
    setNeedsDisplay();
}

double Slider::thumbCenterX(double value) const
{
    const double span = m_maximum - m_minimum;
    const double fraction = span > 0 ? (value - m_minimum) / span : 0;
    const double left = thumbDiameter / 2, right = bounds().width() - thumbDiameter / 2;
    return left + (right - left) * fraction;
}

void Slider::placeThumb()
{
    m_thumb->setCenter(QPointF(thumbCenterX(m_value), bounds().center().y()));
    setNeedsDisplay();
}

void Slider::layoutSubviews()
{
    placeThumb();
}

void Slider::draw(QPainter& painter, const QRectF& rect)
{
    const double height = 4, y = rect.center().y() - height / 2;
    const double split = m_thumb->presentationCenter().x();
    const QRectF track(rect.left() + 2, y, rect.width() - 4, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_maximumTint);
    painter.drawRoundedRect(track, height / 2, height / 2);
    painter.setBrush(m_minimumTint);
    painter.drawRoundedRect(QRectF(track.left(), y, std::max(height, split - track.left()), height), height / 2, height / 2);
}

bool Slider::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    return recognizer.view() == this;
}

bool Slider::beginTracking(const Touch& touch)
{
    const QPointF point = touch.locationInView(this);
    const QRectF grab = m_thumb->frame().adjusted(-10, -10, 10, 10);
    if (!grab.contains(point))
        return false;
    m_grabOffset = point.x() - m_thumb->center().x();
    return true;
}

bool Slider::continueTracking(const Touch& touch)
{
    const double left = thumbDiameter / 2, right = bounds().width() - thumbDiameter / 2;
    const double x = touch.locationInView(this).x() - m_grabOffset;
    const double fraction = right > left ? std::clamp((x - left) / (right - left), 0.0, 1.0) : 0.0;
    const double value = m_minimum + (m_maximum - m_minimum) * fraction;
    if (value == m_value)
        return true;
    setValue(value);
    if (m_continuous)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void Slider::endTracking(const Touch&)
{
    if (!m_continuous)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

}
