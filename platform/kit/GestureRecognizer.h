#pragma once

#include "platform/kit/ActionList.h"
#include "platform/kit/Touch.h"

#include <QPointF>

#include <memory>
#include <optional>
#include <vector>

namespace kit {

class GestureRecognizer;
class View;

// Optional answers that steer a recogniser; nullopt is "does not answer" (the default applies).
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer&) { return std::nullopt; }
    virtual std::optional<bool> shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return std::nullopt; }
    virtual std::optional<bool> shouldReceiveTouch(GestureRecognizer&, const Touch&) { return std::nullopt; }
};

// Turns the touches over its view into a gesture. A discrete gesture (tap, swipe) goes from Possible to Ended
// (recognised) or Failed; a continuous one (pan, pinch, long press) to Began, Changed..., then Ended or
// Cancelled. Its actions run on Began, Changed, Ended and Cancelled. Once one recogniser of a touch sequence
// recognises, the others that could still recognise fail, unless a delegate lets them recognise together; a
// recogniser told to wait for another recognises only after that one failed.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;

    virtual ~GestureRecognizer();

    State state() const { return m_state; }
    View* view() const { return m_view; }

    bool isEnabled() const { return m_enabled; }
    // Disabling a running recogniser cancels it.
    void setEnabled(bool enabled);
    // On recognition, the touched view gets touchesCancelled for the touches it had (default on).
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    // The touched view hears nothing until this recogniser has failed (default off).
    bool delaysTouchesBegan() const { return m_delaysTouchesBegan; }
    void setDelaysTouchesBegan(bool delays) { m_delaysTouchesBegan = delays; }

    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { m_delegate = std::move(delegate); }

    template<class T, class... Args>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(Args...), QString name = {})
    {
        m_actions.add(ActionList<GestureRecognizer>::bind(target, action), target, std::move(name), ~0u);
    }
    // An action owned by nobody, or by target when given (skipped once target is gone).
    void addAction(std::function<void(GestureRecognizer&)> action, std::weak_ptr<const void> target = {})
    {
        m_actions.add(std::move(action), std::move(target), {}, ~0u);
    }
    void removeTarget(const void* target) { m_actions.remove(target, ~0u); }

    // This recogniser recognises only once other has failed, and fails when other recognises.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the touches being tracked (of the last ones, after they ended).
    QPointF locationInView(const View* view) const;
    int numberOfTouches() const { return int(m_touches.size()); }
    QPointF locationOfTouch(int index, const View* view) const;

protected:
    GestureRecognizer() = default;

    void setState(State state);

    virtual void touchesBegan(const TouchSet& touches) { (void)touches; }
    virtual void touchesMoved(const TouchSet& touches) { (void)touches; }
    virtual void touchesEnded(const TouchSet& touches) { (void)touches; }
    virtual void touchesCancelled(const TouchSet& touches);
    // Back to Possible after a sequence; subclasses clear their own state here.
    virtual void reset() {}

    const TouchSet& activeTouches() const { return m_touches; }
    // Window coordinates of the tracked touches' centroid.
    QPointF centroid() const;

private:
    friend class View;
    friend class Window;

    bool isFinished() const { return m_state == State::Ended || m_state == State::Cancelled || m_state == State::Failed; }
    bool isRunning() const { return m_state == State::Began || m_state == State::Changed; }
    bool isWaitingForFailure() const;
    bool mayBegin();
    bool recognizesWith(GestureRecognizer& other);
    std::vector<std::shared_ptr<GestureRecognizer>> rivals() const;
    void handle(TouchPhase phase, const std::shared_ptr<Touch>& touch);
    void forget(const Touch& touch);
    void resetIfIdle();
    void cancelAndReset();

    View* m_view = nullptr;
    State m_state = State::Possible;
    std::optional<State> m_pendingState;   // recognised, waiting for failures
    bool m_engaged = false;                // took part in the current sequence
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    bool m_delaysTouchesBegan = false;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    ActionList<GestureRecognizer> m_actions;
    std::vector<std::weak_ptr<GestureRecognizer>> m_requiredToFail;
    std::vector<std::weak_ptr<GestureRecognizer>> m_waitingOnMe;
    TouchSet m_touches;                    // down now
    TouchSet m_sequence;                   // every touch since the last reset
    QPointF m_lastCentroid;
};

}
