/*
 * Implements a horizontal slider control whose round or image thumb rides a track between a
 * minimum and a maximum value. Every change to the value, range or images goes through placeThumb,
 * which places the thumb from thumbRect and asks for a redraw. draw() splits the track at the
 * thumb's presentation centre, so the coloured parts follow the thumb while it animates. Touch
 * tracking starts only near the thumb. It maps the finger, less its offset from the thumb's centre
 * at the grab, to a value, and sends ValueChanged on each move or only at the end depending on
 * m_continuous.
 */
#include "platform/kit/Slider.h"

#include "platform/kit/Colors.h"
#include "platform/kit/GestureRecognizer.h"

#include <algorithm>

namespace kit {

std::shared_ptr<Slider> Slider::make(const QRectF& frame)
{
    auto slider = std::shared_ptr<Slider>(new Slider(frame));
    // The thumb becomes a subview here, after construction; the constructor only styles it.
    slider->addSubview(slider->m_thumb);
    slider->placeThumb();
    return slider;
}

Slider::Slider(const QRectF& frame)
    : Control(frame)
    , m_minimumTint(Colors::accent())
    , m_maximumTint(Colors::lightTrack())
    , m_thumb(ImageView::make(QRectF(0, 0, thumbDiameter, thumbDiameter)))
{
    m_thumb->setUserInteractionEnabled(false);
    // Applies the drawn knob look through the same path a null image takes later.
    setThumbImage(Image());
}

QSizeF Slider::sizeThatFits(const QSizeF& size) const
{
    // At least twice the thumb diameter wide, and always 31 high.
    return QSizeF(std::max(size.width(), thumbDiameter * 2), 31);
}

void Slider::setValue(double value, bool animated)
{
    // Clamped to the range, and no ValueChanged is sent from here; only tracking sends it.
    m_value = std::clamp(value, m_minimum, m_maximum);
    if (animated)
        animate(0.25, [&] { placeThumb(); });
    else
        placeThumb();
}

void Slider::setMinimumValue(double minimum)
{
    m_minimum = minimum;
    // Raising the minimum past the maximum drags the maximum along. For example, with a range of 0
    // to 1, setMinimumValue(5) gives 5 to 5, and the value is re-clamped to 5.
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

// Without an image the thumb is a drawn round knob with a soft shadow.
void Slider::setThumbImage(const Image& image)
{
    const bool drawn = image.isNull();
    m_thumb->setImage(image);
    m_thumb->setBackgroundColor(drawn ? Colors::thumb() : QColor(Qt::transparent));
    m_thumb->setCornerRadius(drawn ? thumbDiameter / 2 : 0);
    m_thumb->setShadowOpacity(drawn ? 0.3 : 0);
    m_thumb->setShadowOffset(QPointF(0, 2));
    m_thumb->setShadowRadius(3);
    placeThumb();
}

void Slider::setMinimumTrackImage(const Image& image)
{
    m_minimumTrackImage = image;
    placeThumb();
}

void Slider::setMaximumTrackImage(const Image& image)
{
    m_maximumTrackImage = image;
    placeThumb();
}

QSizeF Slider::thumbSize() const
{
    return m_thumb->image().isNull() ? QSizeF(thumbDiameter, thumbDiameter) : m_thumb->image().size();
}

QRectF Slider::trackRect(const QRectF& bounds) const
{
    double height = 4;
    // The track is 4 high, or as tall as the taller of the two track images.
    if (!m_minimumTrackImage.isNull() || !m_maximumTrackImage.isNull())
        height = std::max(m_minimumTrackImage.size().height(), m_maximumTrackImage.size().height());
    return QRectF(bounds.left() + 2, bounds.center().y() - height / 2, std::max(0.0, bounds.width() - 4), height);
}

QRectF Slider::thumbRect(const QRectF& bounds, const QRectF& track, double value) const
{
    const QSizeF size = thumbSize();
    const double span = m_maximum - m_minimum;
    // An empty range gives fraction 0, so the thumb sits at the left end.
    const double fraction = span > 0 ? (value - m_minimum) / span : 0;
    // The thumb's centre runs from half a thumb inside the left edge to half a thumb inside the
    // right. With bounds 200 wide and a thumb 28 wide, it runs from 14 to 186, and a value halfway
    // through the range puts it at 100.
    const double left = bounds.left() + size.width() / 2, right = bounds.right() - size.width() / 2;
    const QPointF center(left + (right - left) * fraction, track.center().y());
    return QRectF(center - QPointF(size.width() / 2, size.height() / 2), size);
}

void Slider::placeThumb()
{
    m_thumb->setFrame(thumbRect(bounds(), trackRect(bounds()), m_value));
    setNeedsDisplay();
}

void Slider::layoutSubviews()
{
    placeThumb();
}

void Slider::draw(QPainter& painter, const QRectF& rect)
{
    const QRectF track = trackRect(rect);
    const double height = track.height(), y = track.top();
    const double split = std::clamp(m_thumb->presentationCenter().x(), track.left(), track.right());
    // Each side: its image from the track's end to the thumb's centre, or a rounded bar in its tint.
    auto side = [&](const Image& image, const QColor& tint, const QRectF& part, const QRectF& bar) {
        if (!image.isNull()) {
            image.draw(painter, part);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(bar, height / 2, height / 2);
    };
    // The maximum tint bar covers the whole track first; the minimum side is drawn over it up to
    // the split.
    side(m_maximumTrackImage, m_maximumTint, QRectF(split, y, track.right() - split, height), track);
    side(m_minimumTrackImage, m_minimumTint, QRectF(track.left(), y, split - track.left(), height),
         QRectF(track.left(), y, std::max(height, split - track.left()), height));
}

bool Slider::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    // True only for a recognizer attached to the slider itself.
    return recognizer.view() == this;
}

bool Slider::beginTracking(const Touch& touch)
{
    const QPointF point = touch.locationInView(this);
    // A touch counts only within 10 points around the thumb's frame; anywhere else on the track,
    // tracking does not begin.
    const QRectF grab = m_thumb->frame().adjusted(-10, -10, 10, 10);
    if (!grab.contains(point))
        return false;
    // Remembers where on the thumb the finger landed, so the thumb keeps that offset instead of
    // jumping under the finger.
    m_grabOffset = point.x() - m_thumb->center().x();
    m_valueAtGrab = m_value;
    return true;
}

bool Slider::continueTracking(const Touch& touch)
{
    const double half = thumbSize().width() / 2;
    const double left = bounds().left() + half, right = bounds().right() - half;
    const double x = touch.locationInView(this).x() - m_grabOffset;
    // The fraction is clamped to 0 to 1; a view no wider than the thumb leaves it at 0.
    const double fraction = right > left ? std::clamp((x - left) / (right - left), 0.0, 1.0) : 0.0;
    const double value = m_minimum + (m_maximum - m_minimum) * fraction;
    // An unchanged value sends nothing, so moving past either end does not repeat ValueChanged.
    if (value == m_value)
        return true;
    setValue(value);
    if (m_continuous)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void Slider::endTracking(const Touch&)
{
    // A slider that is not continuous reports once on release, and only when the value differs
    // from the one at the grab.
    if (!m_continuous && m_value != m_valueAtGrab)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

}
