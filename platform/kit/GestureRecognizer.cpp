/*
 * Tracks which touches a recogniser holds and settles its state against the other recognisers of
 * the same touch sequence. handle records each new touch in m_touches (down now) and m_sequence
 * (the whole sequence), passes it to the subclass hooks, and forgets ended touches. A subclass
 * reports progress through setState, which gates recognition on required failures and on mayBegin.
 * setState then fails rivals and dependants, asks the window to hold back touches, and runs
 * actions. Links between recognisers are weak in both directions, through m_requiredToFail and
 * m_waitingOnMe. resetIfIdle returns the recogniser to Possible once it is finished and no touch
 * is down.
 */
#include "platform/kit/GestureRecognizer.h"

#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <algorithm>

namespace kit {

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        cancelAndReset();
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    // A null or self requirement is ignored. Duplicates are found by locking the weak entries, so
    // an expired entry never matches.
    if (!other || other.get() == this)
        return;
    const bool known = std::any_of(m_requiredToFail.begin(), m_requiredToFail.end(), [&](const auto& weak) {
        return weak.lock() == other;
    });
    if (known)
        return;
    m_requiredToFail.push_back(other);
    // Recording both sides lets other's recognition fail this one and lets other's failure resume
    // this one's parked state.
    other->m_waitingOnMe.push_back(weak_from_this());
}

QPointF GestureRecognizer::centroid() const
{
    // After all touches lift, the centroid stays where they last were.
    if (m_touches.empty())
        return m_lastCentroid;
    QPointF sum;
    for (const auto& touch : m_touches)
        sum += touch->locationInView(nullptr);
    // Touches at window points (0,0) and (10,20) give (5,10).
    return sum / double(m_touches.size());
}

QPointF GestureRecognizer::locationInView(const View* view) const
{
    const QPointF inWindow = centroid();
    return view ? view->convertPointFromView(inWindow, nullptr) : inWindow;
}

QPointF GestureRecognizer::locationOfTouch(int index, const View* view) const
{
    // An index out of range yields (0,0).
    if (index < 0 || index >= int(m_touches.size()))
        return {};
    return m_touches[size_t(index)]->locationInView(view);
}

void GestureRecognizer::touchesCancelled(const TouchSet&)
{
    // A running gesture is cancelled and a possible one fails. A finished one keeps its state.
    if (isRunning())
        setState(State::Cancelled);
    else if (m_state == State::Possible)
        setState(State::Failed);
}

bool GestureRecognizer::isWaitingForFailure() const
{
    return std::any_of(m_requiredToFail.begin(), m_requiredToFail.end(), [](const auto& weak) {
        auto other = weak.lock();
        // Only a recogniser that is enabled, attached, engaged in this sequence and still Possible
        // holds this one back. Any other counts as failed.
        return other && other->m_enabled && other->m_view && other->m_engaged && other->m_state == State::Possible;
    });
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::rivals() const
{
    std::vector<std::shared_ptr<GestureRecognizer>> result;
    // Rivals come from every touch of the sequence, lifted ones included, and each is listed once.
    for (const auto& touch : m_sequence) {
        for (const auto& recognizer : touch->m_recognizers) {
            if (recognizer.get() != this && std::find(result.begin(), result.end(), recognizer) == result.end())
                result.push_back(recognizer);
        }
    }
    return result;
}

bool GestureRecognizer::recognizesWith(GestureRecognizer& other)
{
    const auto answer = [&](GestureRecognizer& asked, GestureRecognizer& about) -> std::optional<bool> {
        auto delegate = asked.m_delegate.lock();
        return delegate ? delegate->shouldRecognizeSimultaneously(asked, about) : std::nullopt;
    };
    // Either delegate saying yes is enough. No answer counts as no.
    return answer(*this, other).value_or(false) || answer(other, *this).value_or(false);
}

bool GestureRecognizer::mayBegin()
{
    // A delegate that gives no answer lets the gesture begin.
    if (auto delegate = m_delegate.lock(); delegate && !delegate->gestureRecognizerShouldBegin(*this).value_or(true))
        return false;
    if (m_view && !m_view->gestureRecognizerShouldBegin(*this))
        return false;
    for (const auto& touch : m_sequence) {
        // The touched views also get a veto; this is how a Control refuses single taps from
        // recognisers on its ancestors.
        if (touch->view() && touch->view() != m_view && !touch->view()->gestureRecognizerShouldBegin(*this))
            return false;
    }
    // A gesture already running over the same touches keeps them.
    for (const auto& rival : rivals()) {
        if (rival->isRunning() && !recognizesWith(*rival))
            return false;
    }
    return true;
}

void GestureRecognizer::setState(State state)
{
    // Changed is let through when repeated, so every move runs the actions again.
    if (state == m_state && state != State::Changed)
        return;
    auto self = shared_from_this();
    // Only Possible to Began or Ended counts as recognising, so it alone waits for failures and
    // asks mayBegin.
    const bool recognizing = m_state == State::Possible && (state == State::Began || state == State::Ended);
    if (recognizing) {
        if (isWaitingForFailure()) {
            // m_state stays Possible while the requested state is parked.
            m_pendingState = state;
            return;
        }
        if (!mayBegin())
            state = State::Failed;
    }
    m_pendingState.reset();
    m_state = state;

    if (recognizing && state != State::Failed) {
        for (const auto& rival : rivals()) {
            if (rival->m_state == State::Possible && rival->m_engaged && !recognizesWith(*rival))
                rival->setState(State::Failed);
        }
        for (const auto& weak : m_waitingOnMe) {
            if (auto dependant = weak.lock(); dependant && dependant->m_state == State::Possible)
                dependant->setState(State::Failed);
        }
        for (const auto& touch : m_sequence) {
            // Touches are held back from their views when this recogniser cancels touches in view,
            // or when their delivery was delayed.
            if (m_cancelsTouchesInView || touch->m_delivery == Touch::Delivery::Delayed) {
                if (Window* window = touch->window())
                    window->withhold(*touch);
            }
        }
    }
    if (state == State::Failed) {
        for (const auto& touch : m_sequence) {
            if (Window* window = touch->window())
                window->releaseIfUndelayed(*touch);
        }
        for (const auto& weak : m_waitingOnMe) {
            auto dependant = weak.lock();
            // A dependant that had parked its recognition retries it once nothing else it waits on
            // is still possible.
            if (dependant && dependant->m_pendingState && !dependant->isWaitingForFailure())
                dependant->setState(*dependant->m_pendingState);
        }
    }
    // ~0u matches every action, so actions run on Began, Changed, Ended and Cancelled.
    if (state != State::Failed && state != State::Possible)
        m_actions.send(*this, ~0u);
    resetIfIdle();
}

void GestureRecognizer::handle(TouchPhase phase, const std::shared_ptr<Touch>& touch)
{
    if (!m_enabled || !m_view)
        return;
    if (phase == TouchPhase::Began) {
        // A recogniser that has finished takes no new touches until it resets, which happens once
        // all its touches have lifted.
        if (isFinished())
            return;
        m_engaged = true;
        m_touches.push_back(touch);
        m_sequence.push_back(touch);
    } else if (std::find(m_touches.begin(), m_touches.end(), touch) == m_touches.end()) {
        return;
    }
    auto self = shared_from_this();
    const TouchSet touches{touch};
    // While a state is parked the subclass hears nothing, but ended touches are still forgotten,
    // so a reset can happen.
    if (!isFinished() && !m_pendingState) {
        switch (phase) {
        case TouchPhase::Began: touchesBegan(touches); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: touchesMoved(touches); break;
        case TouchPhase::Ended: touchesEnded(touches); break;
        case TouchPhase::Cancelled: touchesCancelled(touches); break;
        }
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        forget(*touch);
}

void GestureRecognizer::forget(const Touch& touch)
{
    // The centroid is saved before removal so that, when the last touch lifts, the location keeps
    // that touch's position.
    m_lastCentroid = centroid();
    std::erase_if(m_touches, [&](const auto& t) { return t.get() == &touch; });
    if (!m_touches.empty())
        m_lastCentroid = centroid();
    resetIfIdle();
}

void GestureRecognizer::resetIfIdle()
{
    if (!isFinished() || !m_touches.empty())
        return;
    m_state = State::Possible;
    m_pendingState.reset();
    m_engaged = false;
    m_sequence.clear();
    reset();
}

void GestureRecognizer::cancelAndReset()
{
    auto self = shared_from_this();
    if (isRunning())
        setState(State::Cancelled);
    else if (m_state == State::Possible && m_engaged)
        setState(State::Failed);
    // Clearing the touches lets resetIfIdle reset a recogniser that has just failed or been
    // cancelled, though its touches are still down.
    m_touches.clear();
    resetIfIdle();
}

}
