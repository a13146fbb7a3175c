/*
 * Tracks a pan as the travel of the touches' centroid. touchesBegan sets the origin, and
 * touchesMoved records the centroid along with a short history of timed samples. Translation and
 * velocity are read from these in any view's space. When the finger count changes, the travel so
 * far is folded into an offset and tracking restarts from the new centroid.
 */
#include "platform/kit/PanGestureRecognizer.h"

#include "platform/base/Clock.h"
#include "platform/kit/View.h"

#include <QLineF>

namespace kit {

namespace {

// Maps a window-space vector into view's space (its rotation and scale, not its position).
QPointF vectorInView(const QPointF& vector, const View* view)
{
    if (!view)
        return vector;
    // Subtracting the mapped origin removes the translation part, so only rotation and scale
    // apply: in a view drawn at twice the window's scale, a window vector (10, 0) becomes (5, 0).
    const QTransform toView = view->transformToRoot().inverted();
    return toView.map(vector) - toView.map(QPointF(0, 0));
}

QPointF vectorFromView(const QPointF& vector, const View* view)
{
    if (!view)
        return vector;
    const QTransform toRoot = view->transformToRoot();
    return toRoot.map(vector) - toRoot.map(QPointF(0, 0));
}

}

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::make()
{
    return std::shared_ptr<PanGestureRecognizer>(new PanGestureRecognizer());
}

QPointF PanGestureRecognizer::translationInView(const View* view) const
{
    // Example: origin (100, 100), last centroid (130, 110) and offset (5, 0) give (35, 10) in
    // window space.
    return vectorInView(m_lastCentroid - m_origin + m_offset, view);
}

void PanGestureRecognizer::setTranslation(const QPointF& translation, const View* view)
{
    m_offset = vectorFromView(translation, view);
    // Rebasing on the current centroid makes the next reading equal the given translation until
    // the fingers move; the samples are dropped so velocity restarts too.
    m_origin = m_lastCentroid;
    m_samples.clear();
}

QPointF PanGestureRecognizer::velocityInView(const View* view) const
{
    if (m_samples.size() < 2)
        return {};
    // Velocity is the average over the kept samples: moving (10, 0) in 0.05 s gives (200, 0)
    // points per second.
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const double elapsed = last.time - first.time;
    if (elapsed <= 0)
        return {};
    return vectorInView((last.location - first.location) / elapsed, view);
}

void PanGestureRecognizer::restartFromCentroid()
{
    // A finger joining or leaving moves the centroid; the travel so far is kept.
    m_offset += m_lastCentroid - m_origin;
    m_lastCentroid = centroid();
    m_origin = m_lastCentroid;
    m_samples.clear();
}

void PanGestureRecognizer::touchesBegan(const TouchSet&)
{
    if (numberOfTouches() == 1) {
        m_lastCentroid = m_origin = centroid();
        m_offset = {};
    } else {
        restartFromCentroid();
    }
    // Recording the count here keeps touchesMoved from restarting a second time for the same
    // finger.
    m_touchCount = numberOfTouches();
    // Extra fingers fail the pan only while it has not begun.
    if (numberOfTouches() > m_maximumTouches && state() == State::Possible)
        setState(State::Failed);
}

void PanGestureRecognizer::touchesMoved(const TouchSet&)
{
    // A finger lifting (touchesEnded returns early while others remain) shows up here as a changed
    // count.
    if (numberOfTouches() != m_touchCount) {
        restartFromCentroid();
        m_touchCount = numberOfTouches();
    }
    m_lastCentroid = centroid();
    const double now = base::now();
    m_samples.push_back({now, m_lastCentroid});
    // Only samples from the last 0.1 s are kept, but never fewer than two.
    while (m_samples.size() > 2 && now - m_samples.front().time > 0.1)
        m_samples.pop_front();
    if (state() == State::Possible) {
        const int touches = numberOfTouches();
        // Travel of exactly 10 points does not begin the pan; it must be more.
        if (touches >= m_minimumTouches && touches <= m_maximumTouches
            && QLineF(QPointF(), m_lastCentroid - m_origin + m_offset).length() > hysteresis)
            setState(State::Began);
    } else {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&)
{
    if (numberOfTouches() > 1) {
        // One finger lifted; the others carry on. numberOfTouches still counts the lifting one here.
        return;
    }
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void PanGestureRecognizer::reset()
{
    // Origin and centroid need no reset: the next first finger sets both in touchesBegan.
    m_samples.clear();
    m_offset = {};
}

}
