/*
 * Measures a two-finger pinch. touchesBegan notes the distance between the first two touches, and
 * touchesMoved waits for it to change by more than hysteresis. After that, scale is reported as
 * the base scale times the current distance over the distance where the pinch began.
 */
#include "platform/kit/PinchGestureRecognizer.h"

#include "platform/base/Clock.h"

#include <QLineF>

namespace kit {

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::make()
{
    return std::shared_ptr<PinchGestureRecognizer>(new PinchGestureRecognizer());
}

double PinchGestureRecognizer::distance() const
{
    const TouchSet& touches = activeTouches();
    if (touches.size() < 2)
        return 0;
    return QLineF(touches[0]->locationInView(nullptr), touches[1]->locationInView(nullptr)).length();
}

void PinchGestureRecognizer::setScale(double scale)
{
    m_baseScale = scale;
    m_scale = scale;
    // Rebases on the current distance: after setScale(2) at 100 points apart, fingers at 150 give
    // 2 × 150 / 100 = 3.
    m_initialDistance = distance();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&)
{
    if (numberOfTouches() == 2) {
        m_initialDistance = distance();
        m_lastTime = base::now();
    } else if (numberOfTouches() > 2 && state() == State::Possible) {
        setState(State::Failed);
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&)
{
    // A zero initial distance is skipped so the division below is never by zero.
    if (numberOfTouches() != 2 || m_initialDistance <= 0)
        return;
    const double current = distance();
    if (state() == State::Possible) {
        if (std::abs(current - m_initialDistance) <= hysteresis)
            return;
        // Only a third finger fails the pinch, and only before it has begun.
        m_initialDistance = current;   // the scale starts at 1 where the pinch begins
        m_lastTime = base::now();
        m_scale = m_baseScale;
        return setState(State::Began);
    }
    const double scale = m_baseScale * current / m_initialDistance;
    const double now = base::now();
    // Two moves at the same time keep the previous velocity; scale going from 1.0 to 1.1 in 0.05 s
    // gives 2 per second.
    if (now > m_lastTime)
        m_velocity = (scale - m_scale) / (now - m_lastTime);
    m_lastTime = now;
    m_scale = scale;
    setState(State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&)
{
    if (numberOfTouches() > 2)
        return;
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void PinchGestureRecognizer::reset()
{
    m_initialDistance = 0;
    m_baseScale = 1;
    m_scale = 1;
    m_velocity = 0;
}

}
