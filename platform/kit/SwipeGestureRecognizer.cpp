/*
 * Recognises a swipe by comparing the touches' centroid with where it stood at touch-down.
 * touchesBegan records that point and the time, touchesMoved decides as soon as the stroke has
 * gone far enough, and touchesEnded fails any stroke that never reached a decision.
 */
#include "platform/kit/SwipeGestureRecognizer.h"

#include "platform/base/Clock.h"

#include <cmath>

namespace kit {

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::make(unsigned directions)
{
    return std::shared_ptr<SwipeGestureRecognizer>(new SwipeGestureRecognizer(directions));
}

SwipeGestureRecognizer::SwipeGestureRecognizer(unsigned directions)
    : m_directions(directions)
{
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet&)
{
    // More fingers than required fail at once. Each touch-down that passes restarts the start
    // point and the clock from the current centroid.
    if (numberOfTouches() > m_touchesRequired)
        return setState(State::Failed);
    m_start = centroid();
    m_startTime = base::now();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&)
{
    // The time limit is checked on every move, even while the finger count is still wrong.
    if (base::now() - m_startTime > maximumDuration)
        return setState(State::Failed);
    if (numberOfTouches() != m_touchesRequired)
        return;
    const QPointF travel = centroid() - m_start;
    // The longer axis counts as the travel. For example, travel (40, 15) gives along 40 and counts
    // as horizontal and rightward, with across 15; it is recognised if Right is allowed, since 15
    // ≤ 40 / 2.
    const double along = std::max(std::abs(travel.x()), std::abs(travel.y()));
    if (along < minimumDistance)
        return;
    const bool horizontal = std::abs(travel.x()) >= std::abs(travel.y());
    const unsigned direction = horizontal ? (travel.x() > 0 ? Right : Left) : (travel.y() > 0 ? Down : Up);
    const double across = horizontal ? std::abs(travel.y()) : std::abs(travel.x());
    if ((m_directions & direction) && across <= along / 2)
        setState(Recognized);
    else
        setState(State::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&)
{
    // A lift before any move has decided, as with a stroke that is too short, fails; a state
    // already reached is left alone.
    if (state() == State::Possible)
        setState(State::Failed);
}

}
