#pragma once

#include "platform/kit/ActionList.h"
#include "platform/kit/View.h"

#include <QFlags>

namespace kit {

enum class ControlEvent : std::uint32_t {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000FFFu,
    AllEditingEvents = 0x000F0000u,
    AllEvents = 0xFFFFFFFFu,
};
Q_DECLARE_FLAGS(ControlEvents, ControlEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlEvents)

enum class ControlState : std::uint32_t { Normal = 0, Highlighted = 1u << 0, Disabled = 1u << 1, Selected = 1u << 2 };
Q_DECLARE_FLAGS(ControlStates, ControlState)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlStates)

// A view that tracks a touch and sends actions to its targets for control events: touch down, drags, touch up
// inside or outside, value changed. A touch counts as inside while it stays within the bounds grown by
// trackingMargin, as fingers are imprecise.
class Control : public View {
public:
    static constexpr double trackingMargin = 70;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    ControlStates state() const;

    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }

    // Calls method on target for the events while target lives; method takes no argument or the sender.
    template<class T, class... Args>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Args...), ControlEvents events, QString name = {})
    {
        m_actions.add(ActionList<Control>::bind(target, method), target, std::move(name), events.toInt());
    }
    // An action owned by nobody, or by target when given (skipped once target is gone); name identifies it.
    void addAction(ControlEvents events, std::function<void(Control&)> action, std::weak_ptr<const void> target = {},
                   QString name = {});
    // Removes target's actions (every action when target is null) for the events.
    void removeTarget(const void* target, ControlEvents events = ControlEvent::AllEvents);
    QStringList actionsForTarget(const void* target, ControlEvent event) const { return m_actions.names(target, std::uint32_t(event)); }
    void sendActionsForControlEvents(ControlEvents events);

    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    explicit Control(const QRectF& frame);

    // Tracking hooks for subclasses; returning false from begin or continue stops tracking.
    virtual bool beginTracking(const Touch& touch);
    virtual bool continueTracking(const Touch& touch);
    virtual void endTracking(const Touch& touch);
    virtual void cancelTracking();
    // Called when enabled, selected or highlighted change.
    virtual void stateDidChange() { setNeedsDisplay(); }

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

    bool isInsideForTracking(const QPointF& point) const;

private:
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touchInside = false;
    ActionList<Control> m_actions;
};

}
