#pragma once

#include "platform/base/Clock.h"

#include <functional>
#include <optional>
#include <utility>

// A call the service answered "not now", until the time it asked for has passed: nothing sends the call before
// then, and it goes again by itself at that time. Main thread only.
class BusyWait {
public:
    // Holds the call for seconds from now; resend runs once they have passed.
    void start(double seconds, std::function<void()> resend)
    {
        m_resend.cancel();
        m_until = base::now() + seconds;
        m_resendCall = std::move(resend);
        m_resend = base::after(seconds, m_resendCall);
    }

    // True while the wait lasts; a resend stopped meanwhile (or run a little early) is then armed again for its end.
    bool holds()
    {
        if (!m_until)
            return false;
        const double left = *m_until - base::now();
        if (left <= 0) {
            m_until.reset();
            m_resend.cancel();
            return false;
        }
        if (!m_resend.isActive())
            m_resend = base::after(left, m_resendCall);
        return true;
    }

    // Nothing resends the call any more; a holds() afterwards still waits out the time left.
    void stopResend() { m_resend.cancel(); }

private:
    std::optional<double> m_until;
    std::function<void()> m_resendCall;
    base::TimerHandle m_resend;
};
