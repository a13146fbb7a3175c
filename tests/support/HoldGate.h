#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Where background threads wait until the test opens it: each that arrives is counted and waits there.
class HoldGate {
public:
    void arriveAndWait()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    int arrived() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    // Waits until `count` threads have arrived; false when fewer did within `limit`.
    bool awaitArrived(int count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_arrived >= count; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_released = false;
};
