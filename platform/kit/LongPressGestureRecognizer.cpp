/*
 * Moves the recognizer through its states from touches and from a one-shot timer, which starts
 * when the required number of fingers is down.
 */
#include "platform/kit/LongPressGestureRecognizer.h"

#include <QLineF>

namespace kit {

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::make(double minimumPressDuration)
{
    return std::shared_ptr<LongPressGestureRecognizer>(new LongPressGestureRecognizer(minimumPressDuration));
}

LongPressGestureRecognizer::LongPressGestureRecognizer(double minimumPressDuration)
    : m_minimumPressDuration(minimumPressDuration)
{
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet&)
{
    // Too many fingers fail a press that has not begun and cancel one that has.
    if (numberOfTouches() > m_touchesRequired)
        return setState(state() == State::Possible ? State::Failed : State::Cancelled);
    m_start = centroid();
    // Each touch-down restarts the wait and resets the start point; with fewer fingers than
    // required, no timer runs.
    m_timer.cancel();
    if (numberOfTouches() == m_touchesRequired) {
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        // The weak pointer is checked before this is used, so a timer that fires after the
        // recognizer is gone does nothing.
        m_timer = base::after(m_minimumPressDuration, [weak, this] {
            if (weak.lock() && state() == State::Possible)
                setState(State::Began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&)
{
    if (state() == State::Possible) {
        if (QLineF(centroid(), m_start).length() > m_allowableMovement)
            setState(State::Failed);
    } else {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&)
{
    // Lifting the fingers before the timer fires fails the press.
    setState(state() == State::Possible ? State::Failed : State::Ended);
}

void LongPressGestureRecognizer::reset()
{
    m_timer.cancel();
}

}
