#pragma once

#include <QDateTime>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

namespace detail {
struct TimerState {
    std::atomic<bool> cancelled = false;
    std::atomic<bool> fired = false;       // a one-shot call has run
    bool repeating = false;
    std::function<void()> onCancel;        // set by the clock that owns the timer; main thread only
};
}

// A scheduled call. Copies share the call; dropping every copy does not cancel it.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : m_state(std::move(state)) {}

    void cancel();
    // Scheduled and neither cancelled nor (for a one-shot call) run yet.
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> m_state;
};

// The one source of time: every delay, timer, animation and "now" asks it. Calls run on the main thread.
class Clock {
public:
    virtual ~Clock() = default;

    virtual double now() const = 0;                 // seconds on a monotonic scale
    virtual QDateTime currentDateTime() const = 0;  // wall-clock time, UTC
    // Runs fn after delay seconds, then every interval seconds when interval > 0.
    virtual TimerHandle schedule(double delay, double interval, std::function<void()> fn) = 0;
};

Clock& clock();
// Replaces the clock (tests install a FakeClock); nullptr restores the event-loop clock.
void setClock(std::shared_ptr<Clock> clock);

inline double now() { return clock().now(); }
inline QDateTime currentDateTime() { return clock().currentDateTime(); }
inline TimerHandle after(double seconds, std::function<void()> fn) { return clock().schedule(seconds, 0, std::move(fn)); }
inline TimerHandle every(double interval, std::function<void()> fn) { return clock().schedule(interval, interval, std::move(fn)); }

// A clock that moves only when told: advance() runs the calls that fall due, in deadline order (ties in the
// order they were scheduled), including calls scheduled by the calls it runs.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    double now() const override;
    QDateTime currentDateTime() const override;
    TimerHandle schedule(double delay, double interval, std::function<void()> fn) override;

    void advance(double seconds);
    void setCurrentDateTime(const QDateTime& dateTime);
    int pendingCount() const;

private:
    struct Entry {
        double deadline;
        std::uint64_t sequence;
        double interval;
        std::function<void()> fn;
        std::shared_ptr<detail::TimerState> state;
    };

    mutable std::mutex m_mutex;
    double m_now = 0;
    QDateTime m_start;
    std::uint64_t m_sequence = 0;
    std::vector<Entry> m_entries;
};

}
