/*
 * Declares a long-press recognizer with settings for duration, allowed movement and finger count,
 * plus the start point and timer it tracks between touches.
 */
#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/GestureRecognizer.h"

namespace kit {

// Begins when the fingers have stayed down, without travelling, for the minimum press duration; changes as
// they move and ends when they lift.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<LongPressGestureRecognizer> make(double minimumPressDuration = 0.5);

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    // Never fewer than one finger.
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = points; }

protected:
    explicit LongPressGestureRecognizer(double minimumPressDuration);

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

private:
    double m_minimumPressDuration;
    // Points the centroid may drift from its position at the last touch-down before the press
    // begins.
    double m_allowableMovement = 10;
    int m_touchesRequired = 1;
    QPointF m_start;
    // The pending begin timer, cancelled on reset and on each new touch-down.
    base::TimerHandle m_timer;
};

}
