#pragma once

#include "platform/base/Clock.h"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

// A call the service answered "not now", until the time it asked for has passed: nothing sends the call before
// then, and it goes again by itself at that time. The time is kept across a restart (archived(), restore()).
// Main thread only.
class BusyWait {
public:
    // The longest wait held, whatever the service's Retry-After asks for: a service that names hours behind a
    // passing crowd costs one more request then, not hours of a call held back; nor does a wall clock set back after
    // a restart hold the call for longer.
    static constexpr double longestWait = 10 * 60;
    // The shortest wait held, whatever the service's Retry-After asks for: a front that answers "not now" with no
    // time to wait (0, or a date that has passed) at every try gets one try of the call a second, not a loop.
    static constexpr double shortestWait = 1;

    // Holds the call for seconds from now (at least shortestWait, at most longestWait); resend runs once they have
    // passed.
    void start(double seconds, std::function<void()> resend)
    {
        seconds = std::clamp(seconds, shortestWait, longestWait);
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

    // The wall-clock time the wait ends (ISO 8601, UTC, to the millisecond), to be kept across a restart; null when
    // no wait holds.
    QJsonValue archived() const
    {
        const double left = m_until ? *m_until - base::now() : 0;
        if (left <= 0)
            return QJsonValue::Null;
        return base::currentDateTime().addMSecs(qint64(std::ceil(left * 1000))).toString(Qt::ISODateWithMs);
    }

    // Holds the call until the time an earlier run kept (archived()), as start() does; nothing when that time has
    // passed or is no time.
    void restore(const QJsonValue& archived, std::function<void()> resend)
    {
        const QDateTime until = QDateTime::fromString(archived.toString(), Qt::ISODateWithMs);
        if (!until.isValid())
            return;
        const double left = double(base::currentDateTime().msecsTo(until)) / 1000.0;
        if (left > 0)
            start(left, std::move(resend));
    }

private:
    std::optional<double> m_until;
    std::function<void()> m_resendCall;
    base::TimerHandle m_resend;
};
