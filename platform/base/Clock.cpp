/*
 * Provides the process-wide clock that all timing goes through: by default an event-loop clock
 * built on QElapsedTimer and main-thread QTimers, or whatever setClock installed, such as a
 * FakeClock that tests move by hand. Each scheduled call shares a TimerState with its TimerHandle;
 * the call checks the cancelled flag before running, and the event-loop clock also stores in
 * onCancel how to stop and delete its QTimer.
 */
#include "platform/base/Clock.h"

#include "platform/base/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace base {

void TimerHandle::cancel()
{
    // exchange lets only the first cancel act; later ones, and default-constructed handles, return
    // at once.
    if (!m_state || m_state->cancelled.exchange(true))
        return;
    // onCancel is moved out so it runs at most once; it touches the QTimer, so from another thread
    // it is posted to the main thread.
    if (m_state->onCancel) {
        auto onCancel = std::move(m_state->onCancel);
        // The event loop's timers are the application's children: with the application gone, they went too.
        if (!QCoreApplication::instance())
            return;
        if (isMainThread())
            onCancel();
        else
            dispatchMain(std::move(onCancel));
    }
}

bool TimerHandle::isActive() const
{
    return m_state && !m_state->cancelled && !(m_state->fired && !m_state->repeating);
}

namespace {

// Timers on the main thread's Qt event loop.
class EventLoopClock final : public Clock {
public:
    EventLoopClock() { m_elapsed.start(); }

    double now() const override { return double(m_elapsed.nsecsElapsed()) / 1e9; }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTimeUtc(); }

    TimerHandle schedule(double delay, double interval, std::function<void()> fn) override
    {
        auto state = std::make_shared<detail::TimerState>();
        state->repeating = interval > 0;
        // The QTimer is made on the main thread, where it must live; a cancel that lands before
        // this runs is caught by the cancelled check.
        auto start = [state, delay, interval, fn = std::move(fn)]() mutable {
            if (state->cancelled)
                return;
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(true);
            state->onCancel = [timer] { timer->stop(); timer->deleteLater(); };
            QObject::connect(timer, &QTimer::timeout, timer, [state, timer, interval, fn] {
                if (state->cancelled)
                    return;
                // A repeating timer waits single-shot for the first delay, then turns itself
                // repeating at interval: schedule(0.5, 2, fn) runs fn at 0.5, 2.5, 4.5 seconds.
                if (interval > 0) {
                    if (timer->isSingleShot()) {
                        timer->setSingleShot(false);
                        timer->start(toMilliseconds(interval));
                    }
                } else {
                    // Set before fn runs, so the handle is already inactive during its own call
                    // and cancelling then finds no onCancel to run.
                    state->fired = true;
                    state->onCancel = nullptr;
                    timer->deleteLater();
                }
                fn();
            });
            timer->start(toMilliseconds(delay));
        };
        if (isMainThread())
            start();
        else
            dispatchMain(std::move(start));
        return TimerHandle(state);
    }

private:
    // Negative delays become zero and seconds round to the nearest millisecond: 1.2345 becomes
    // 1235.
    static int toMilliseconds(double seconds) { return int(std::lround(std::max(0.0, seconds) * 1000.0)); }

    QElapsedTimer m_elapsed;
};

std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Clock>& currentClock()
{
    static std::shared_ptr<Clock> clock;
    return clock;
}

}

Clock& clock()
{
    std::lock_guard lock(clockMutex());
    auto& current = currentClock();
    if (!current)
        current = std::make_shared<EventLoopClock>();
    return *current;
}

void setClock(std::shared_ptr<Clock> clock)
{
    std::shared_ptr<Clock> previous;
    {
        std::lock_guard lock(clockMutex());
        previous = std::exchange(currentClock(), std::move(clock));
    }
    // Released outside the lock: the calls a clock never ran end with it, and what they held may ask the clock.
}

FakeClock::FakeClock(QDateTime start)
    : m_start(std::move(start))
{
}

double FakeClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

QDateTime FakeClock::currentDateTime() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(qint64(std::llround(m_now * 1000.0)));
}

void FakeClock::setCurrentDateTime(const QDateTime& dateTime)
{
    std::lock_guard lock(m_mutex);
    // Moves the start so currentDateTime() answers dateTime at the current now(): with now() at 5
    // seconds, setting 12:00:10 stores 12:00:05.
    m_start = dateTime.addMSecs(-qint64(std::llround(m_now * 1000.0)));
}

TimerHandle FakeClock::schedule(double delay, double interval, std::function<void()> fn)
{
    auto state = std::make_shared<detail::TimerState>();
    state->repeating = interval > 0;
    std::lock_guard lock(m_mutex);
    m_entries.push_back({m_now + std::max(0.0, delay), m_sequence++, interval, std::move(fn), state});
    return TimerHandle(state);
}

void FakeClock::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(m_mutex);
        target = m_now + std::max(0.0, seconds);
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            // Each round takes the earliest uncancelled entry under the lock and runs it after
            // releasing the lock, so the call may schedule, cancel or read the clock; entries it
            // adds that fall due by the target run in this same advance.
            std::erase_if(m_entries, [](const Entry& e) { return e.state->cancelled.load(); });
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
            });
            if (next == m_entries.end() || next->deadline > target)
                break;
            entry = std::move(*next);
            m_entries.erase(next);
            m_now = std::max(m_now, entry.deadline);
            // A repeating entry is requeued from its own deadline, not from the target: every(1)
            // from 0 with advance(2.5) runs at 1 and 2, leaving the next at 3.
            if (entry.interval > 0)
                m_entries.push_back({entry.deadline + entry.interval, m_sequence++, entry.interval, entry.fn, entry.state});
            else
                entry.state->fired = true;
        }
        entry.fn();
    }
    std::lock_guard lock(m_mutex);
    m_now = target;
}

int FakeClock::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts only uncancelled entries, repeating ones included; cancelled entries not yet erased
    // are left out.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const Entry& e) { return !e.state->cancelled.load(); }));
}

}
