/*
 * Pauses a key until a deadline that doubles with each failure in a row.
 */
#include "platform/base/FailurePause.h"

#include "platform/base/Clock.h"

#include <algorithm>

namespace base {

bool FailurePause::isPaused(const QString& key) const
{
    const auto failure = m_failures.constFind(key);
    return failure != m_failures.cend() && now() < failure->until;
}

void FailurePause::noteFailure(const QString& key)
{
    Failure& failure = m_failures[key];
    // With first 2 and longest 60, failures in a row pause 2, 4, 8, 16, 32, then 60 seconds.
    const double pause = std::min(m_first * double(1 << std::min(failure.count, 16)), m_longest);
    ++failure.count;
    failure.until = now() + pause;
}

}
