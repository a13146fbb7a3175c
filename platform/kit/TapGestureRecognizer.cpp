/*
 * Counts taps that each bring down exactly the required number of fingers. A tap ends when its
 * last finger lifts, and after each tap short of the count a timer fails the gesture unless the
 * next touch-down cancels it within maximumTapInterval. Later taps must start within tapSlop of
 * the first, and fingers may not stray far from where a tap began. reset clears the counts and the
 * timer for the next gesture.
 */
#include "platform/kit/TapGestureRecognizer.h"

#include <QLineF>

namespace kit {

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::make(int taps, int touches)
{
    return std::shared_ptr<TapGestureRecognizer>(new TapGestureRecognizer(taps, touches));
}

TapGestureRecognizer::TapGestureRecognizer(int taps, int touches)
    : m_tapsRequired(std::max(1, taps))
    , m_touchesRequired(std::max(1, touches))
{
}

void TapGestureRecognizer::touchesBegan(const TouchSet&)
{
    m_timeout.cancel();
    const QPointF location = centroid();
    if (m_fingersThisTap == 0) {
        if (m_taps == 0)
            m_firstLocation = location;
        else if (QLineF(m_firstLocation, location).length() > tapSlop)
            return setState(State::Failed);
        m_tapStart = location;
    }
    // Keeps the most fingers down at once during this tap, checked when the last one lifts.
    m_fingersThisTap = std::max(m_fingersThisTap, numberOfTouches());
    if (numberOfTouches() > m_touchesRequired)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    for (const auto& touch : touches) {
        // The allowance grows by 60 points for each extra finger: two fingers may travel 70
        // points.
        if (QLineF(touch->locationInView(nullptr), m_tapStart).length() > allowableMovement + (numberOfTouches() - 1) * 60)
            return setState(State::Failed);
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet&)
{
    if (numberOfTouches() > 1)
        return;   // the tap ends when the last finger lifts
    if (m_fingersThisTap != m_touchesRequired)
        return setState(State::Failed);
    m_fingersThisTap = 0;
    if (++m_taps >= m_tapsRequired)
        return setState(Recognized);
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // Captures this, but calls it only after the weak pointer shows the recognizer still exists.
    m_timeout = base::after(maximumTapInterval, [weak, this] {
        if (weak.lock())
            setState(State::Failed);
    });
}

void TapGestureRecognizer::reset()
{
    m_timeout.cancel();
    m_taps = 0;
    m_fingersThisTap = 0;
}

}
