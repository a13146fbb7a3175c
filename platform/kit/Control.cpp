/*
 * Turns the raw touch callbacks of a view into tracking hooks and control events. The first touch
 * of a sequence starts tracking and highlights the control. Each move updates whether the touch is
 * inside, which uses the bounds grown by trackingMargin. Lifting the touch sends TouchUpInside or
 * TouchUpOutside, and a cancel sends TouchCancel. The state setters change a flag and call
 * stateDidChange only on a real change. While disabled, a control hands touches on to View.
 */
#include "platform/kit/Control.h"

#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Touch.h"

namespace kit {

Control::Control(const QRectF& frame)
    : View(frame)
{
}

void Control::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // A control disabled under the finger (one side of a switch that disables itself on touch-down) lets go of the
    // touch: it would otherwise stay highlighted and tracking, and swallow the next tap once enabled again.
    if (!enabled) {
        // Tracking is cancelled before the flags are cleared, so a subclass's cancelTracking still
        // sees the touch it was following.
        if (m_tracking)
            cancelTracking();
        m_tracking = false;
        m_touchInside = false;
        m_highlighted = false;
    }
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    stateDidChange();
}

ControlStates Control::state() const
{
    ControlStates state = ControlState::Normal;
    if (m_highlighted)
        state |= ControlState::Highlighted;
    if (!m_enabled)
        state |= ControlState::Disabled;
    if (m_selected)
        state |= ControlState::Selected;
    return state;
}

void Control::addAction(ControlEvents events, std::function<void(Control&)> action, std::weak_ptr<const void> target,
                        QString name)
{
    m_actions.add(std::move(action), std::move(target), std::move(name), events.toInt());
}

void Control::removeTarget(const void* target, ControlEvents events)
{
    m_actions.remove(target, events.toInt());
}

void Control::sendActionsForControlEvents(ControlEvents events)
{
    // Holds the control alive while actions run, since an action may release its last owner. This
    // requires the control to be held by a shared_ptr.
    auto keep = shared_from_this();
    m_actions.send(*this, events.toInt());
}

// A control keeps its own taps: a single-finger single tap recogniser over an ancestor does not take them.
bool Control::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    // A recogniser attached to the control itself may always begin. From ancestors, only
    // single-finger single-tap recognisers are refused, so a double tap or a pan over the control
    // still runs.
    if (recognizer.view() == this)
        return true;
    const auto* tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer);
    return !(tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1);
}

bool Control::isInsideForTracking(const QPointF& point) const
{
    // With bounds 0,0 100x44, the test rectangle runs from -70,-70 to 170,114, so a point at
    // (150,100) still counts as inside.
    return bounds().adjusted(-trackingMargin, -trackingMargin, trackingMargin, trackingMargin).contains(point);
}

bool Control::beginTracking(const Touch&)
{
    return true;
}

bool Control::continueTracking(const Touch&)
{
    return true;
}

void Control::endTracking(const Touch&)
{
}

void Control::cancelTracking()
{
}

void Control::touchesBegan(const TouchSet& touches)
{
    // Only the first touch is tracked. A touch that arrives while tracking goes to View.
    if (!m_enabled || m_tracking || touches.empty())
        return View::touchesBegan(touches);
    auto keep = shared_from_this();
    const Touch& touch = *touches.front();
    m_touchInside = true;
    // A false from beginTracking only stops the tracking hooks; the highlight and TouchDown are
    // still sent.
    m_tracking = beginTracking(touch);
    setHighlighted(true);
    ControlEvents events = ControlEvent::TouchDown;
    if (touch.tapCount() > 1)
        events |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches)
{
    if (!m_enabled || touches.empty())
        return View::touchesMoved(touches);
    auto keep = shared_from_this();
    const Touch& touch = *touches.front();
    const bool inside = isInsideForTracking(touch.locationInView(this));
    const bool wasInside = m_touchInside;
    m_touchInside = inside;
    setHighlighted(inside);
    if (m_tracking)
        m_tracking = continueTracking(touch);
    // Enter or exit goes out before the drag event of the same move.
    if (inside != wasInside)
        sendActionsForControlEvents(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
    sendActionsForControlEvents(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches)
{
    if (!m_enabled || touches.empty())
        return View::touchesEnded(touches);
    auto keep = shared_from_this();
    const Touch& touch = *touches.front();
    // Inside or outside is decided by where the touch lifted, not by where it went before. The
    // flag is cleared only after the actions run, so they can read isTouchInside.
    m_touchInside = isInsideForTracking(touch.locationInView(this));
    if (m_tracking)
        endTracking(touch);
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(m_touchInside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    m_touchInside = false;
}

void Control::touchesCancelled(const TouchSet& touches)
{
    if (!m_enabled)
        return View::touchesCancelled(touches);
    auto keep = shared_from_this();
    if (m_tracking)
        cancelTracking();
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}
