/*
 * Keeps the cines whose service call is pending, the ids with a request in flight and the busy
 * waits, all keyed by objectId. sendAll walks a snapshot of the queue and skips cines held by a
 * wait or already in flight. didSucceed and remove take a cine out along with its wait. didFail
 * only clears the in-flight mark and, for a busy answer, starts a wait whose timer calls back
 * through the shared send-again function.
 */
#include "rezuraviziz/model/CineCallQueue.h"

#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>

bool CineCallQueue::contains(const QString& id) const
{
    return std::any_of(m_cines.begin(), m_cines.end(), [&](const Cine& queued) { return queued->objectId() == id; });
}

void CineCallQueue::add(const Cine& cine)
{
    if (!cine || contains(cine->objectId()))
        return;
    std::vector<Cine> cines = m_cines;
    cines.push_back(cine);
    m_cines = std::move(cines);
}

void CineCallQueue::sendAll(const Send& send)
{
    // The loop runs over a copy, so a send that calls didSucceed or remove before returning can
    // rewrite m_cines without spoiling this loop.
    for (const Cine& cine : std::vector<Cine>(m_cines)) {
        const QString id = cine->objectId();
        // A wait that still holds skips the cine and re-arms its resend. A wait that has ended is
        // erased, so the cine goes now like any other.
        if (const auto waiting = m_waits.find(id); waiting != m_waits.end()) {
            if (waiting->holds())
                continue;
            m_waits.erase(waiting);
        }
        // The id counts as in flight only when send reports that a request went out; a false
        // leaves the cine for the next sendAll.
        if (!m_inFlight.contains(id) && send(cine))
            m_inFlight.insert(id);
    }
}

void CineCallQueue::didSucceed(const Rezuraviziz& cine)
{
    drop(&cine, cine.objectId());
}

void CineCallQueue::drop(const Rezuraviziz* cine, const QString& id)
{
    m_inFlight.remove(id);
    if (const auto waiting = m_waits.find(id); waiting != m_waits.end()) {
        waiting->stopResend();
        m_waits.erase(waiting);
    }
    std::vector<Cine> kept;
    for (const Cine& queued : m_cines) {
        // Matching by address keeps the object passed to didSucceed from staying queued even if
        // its id changed. remove passes null and so matches by id alone.
        if (queued.get() != cine && queued->objectId() != id)
            kept.push_back(queued);
    }
    m_cines = std::move(kept);
}

void CineCallQueue::didFail(const Rezuraviziz& cine, std::optional<double> busyWaitSeconds)
{
    m_inFlight.remove(cine.objectId());
    // operator[] makes a wait when there is none; start on an existing wait replaces its end time.
    if (busyWaitSeconds)
        m_waits[cine.objectId()].start(*busyWaitSeconds, sendAgainCall());
}

void CineCallQueue::sendAgainAfter(double seconds)
{
    // A retry already armed is left alone, so repeated calls keep the earliest time rather than
    // pushing it back.
    if (!m_retry.isActive())
        m_retry = base::after(seconds, sendAgainCall());
}

QJsonObject CineCallQueue::waits() const
{
    QJsonObject archived;
    for (auto it = m_waits.begin(); it != m_waits.end(); ++it) {
        // Waits that have ended, or that belong to cines no longer queued, are left out.
        if (const QJsonValue until = it->archived(); !until.isNull() && contains(it.key()))
            archived.insert(it.key(), until);
    }
    return archived;
}

void CineCallQueue::setWaits(const QJsonObject& waits)
{
    // Only queued ids are restored, so the cines must be set first.
    for (const Cine& cine : m_cines) {
        if (const QJsonValue until = waits.value(cine->objectId()); !until.isUndefined())
            m_waits[cine->objectId()].restore(until, sendAgainCall());
    }
}

std::function<void()> CineCallQueue::sendAgainCall() const
{
    // The lambda captures the shared pointer, not this, so a timer firing after the queue is gone
    // still finds a live function; an unset one does nothing.
    return [sendAgain = m_sendAgain] {
        if (*sendAgain)
            (*sendAgain)();
    };
}
