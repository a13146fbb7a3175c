/*
 * Builds an on/off switch from two non-interactive subviews, a track and a thumb, and positions
 * both through place(). place() takes the thumb's centre x and the on/off look separately, so a
 * drag can show the thumb between the two ends. Tracking records where the touch and the thumb
 * started and moves the thumb with the finger after a 3-point slop. On release the new state comes
 * from a tap or from the half the thumb ended in, and only that path sends ValueChanged; setOn
 * never does.
 */
#include "platform/kit/Switch.h"

#include "platform/kit/Colors.h"
#include "platform/kit/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace kit {

std::shared_ptr<Switch> Switch::make(const QPointF& origin)
{
    auto control = std::shared_ptr<Switch>(new Switch(QRectF(origin, defaultSize)));
    control->addSubview(control->m_track);
    control->addSubview(control->m_thumb);
    // Starts in the off position, before any layout pass has run.
    control->place(control->thumbX(false), false);
    return control;
}

Switch::Switch(const QRectF& frame)
    : Control(frame)
    , m_onTint(Colors::accent())
    , m_track(View::make())
    , m_thumb(View::make())
{
    m_track->setUserInteractionEnabled(false);
    m_track->setBorderColor(Colors::lightTrack());
    m_thumb->setUserInteractionEnabled(false);
    m_thumb->setBackgroundColor(Colors::thumb());
    m_thumb->setShadowOpacity(0.3);
    m_thumb->setShadowOffset(QPointF(0, 2));
    m_thumb->setShadowRadius(3);
}

QSizeF Switch::sizeThatFits(const QSizeF&) const
{
    return defaultSize;
}

void Switch::setOnTintColor(const QColor& color)
{
    m_onTint = color;
    place(thumbX(m_on), m_on);
}

double Switch::thumbX(bool on) const
{
    // Gives the thumb's centre x. With the default 51×31 size the diameter is 27, so off is 2 +
    // 13.5 = 15.5 and on is 51 − 2 − 13.5 = 35.5.
    const double inset = 2, diameter = bounds().height() - 2 * inset;
    return on ? bounds().width() - inset - diameter / 2 : inset + diameter / 2;
}

void Switch::place(double x, bool on)
{
    const QRectF b = bounds();
    // Uses the same 2-point inset on each side as thumbX, so the thumb fits inside the rounded
    // track.
    const double diameter = b.height() - 4;
    m_track->setFrame(b);
    m_track->setCornerRadius(b.height() / 2);
    // Off shows a white track with a 1.5-point border. On fills the track with the tint and drops
    // the border.
    m_track->setBackgroundColor(on ? m_onTint : QColor(Qt::white));
    m_track->setBorderWidth(on ? 0 : 1.5);
    m_thumb->setFrame(QRectF(x - diameter / 2, b.center().y() - diameter / 2, diameter, diameter));
    m_thumb->setCornerRadius(diameter / 2);
}

void Switch::layoutSubviews()
{
    // While tracking, the thumb stays where the drag left it instead of snapping back to m_on.
    if (!isTracking())
        place(thumbX(m_on), m_on);
}

void Switch::setOn(bool on, bool animated)
{
    // An unchanged value does nothing, so no animation restarts. A programmatic change never sends
    // ValueChanged.
    if (on == m_on)
        return;
    m_on = on;
    if (animated)
        animate(0.25, [&] { place(thumbX(on), on); });
    else
        place(thumbX(on), on);
}

bool Switch::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    return recognizer.view() == this;
}

bool Switch::beginTracking(const Touch& touch)
{
    m_startX = touch.locationInView(this).x();
    m_startThumbX = thumbX(m_on);
    m_dragged = false;
    return true;
}

bool Switch::continueTracking(const Touch& touch)
{
    const double dx = touch.locationInView(this).x() - m_startX;
    // Moves under 3 points still count as a tap. Once a drag has started, even small moves track.
    if (!m_dragged && std::abs(dx) < 3)
        return true;
    m_dragged = true;
    // The thumb is clamped between its two end positions, and the on look flips as its centre
    // crosses the middle of the bounds.
    const double x = std::clamp(m_startThumbX + dx, thumbX(false), thumbX(true));
    place(x, x > bounds().center().x());
    return true;
}

void Switch::endTracking(const Touch&)
{
    bool on = m_on;
    // A drag decides by the side the thumb is on. A tap toggles only if the touch lifts inside;
    // otherwise the state stays as it was.
    if (m_dragged)
        on = m_thumb->center().x() > bounds().center().x();
    else if (isTouchInside())
        on = !m_on;
    const bool changed = on != m_on;
    m_on = on;
    animate(0.25, [&] { place(thumbX(on), on); });   // from wherever the drag left the thumb
    if (changed)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::cancelTracking()
{
    // Animates the thumb back to the unchanged state and sends no action.
    animate(0.25, [&] { place(thumbX(m_on), m_on); });
}

}
