#pragma once

#include "platform/base/Dispatch.h"
#include "tests/support/AppTest.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// Takes every thread of the app's background pool until released, so that work queued there waits while the test
// looks at the main thread. Released at the latest when it goes.
class HeldPool {
public:
    HeldPool()
    {
        const int threads = base::globalPoolThreadCount();
        for (int i = 0; i < threads; ++i) {
            base::dispatchGlobal([state = m_state] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            });
        }
        m_holding = runUntil([&] {
            std::lock_guard lock(m_state->mutex);
            return m_state->holding == threads;
        });
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // Whether every thread of the pool is held.
    bool holding() const { return m_holding; }

    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_holding = false;
};
