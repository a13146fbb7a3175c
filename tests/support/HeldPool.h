#pragma once

#include "platform/base/Dispatch.h"
#include "tests/support/AppTest.h"
#include "tests/support/HoldGate.h"

#include <memory>

// Takes every thread of the app's background pool until released, so that work queued there waits while the test
// looks at the main thread. Released at the latest when it goes.
class HeldPool {
public:
    HeldPool()
    {
        const int threads = base::globalPoolThreadCount();
        for (int i = 0; i < threads; ++i)
            base::dispatchGlobal([gate = m_gate] { gate->arriveAndWait(); });
        m_holding = runUntil([&] { return m_gate->arrived() == threads; });
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // Whether every thread of the pool is held.
    bool holding() const { return m_holding; }

    void release() { m_gate->release(); }

private:
    std::shared_ptr<HoldGate> m_gate = std::make_shared<HoldGate>();
    bool m_holding = false;
};
