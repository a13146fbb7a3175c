#include "rezuraviziz/model/CineCallQueue.h"

#include "platform/base/Clock.h"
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
    const double now = base::now();
    m_notBefore.removeIf([now](const auto& entry) { return entry.value() <= now; });
    for (const Cine& cine : std::vector<Cine>(m_cines)) {
        const QString id = cine->objectId();
        if (!m_inFlight.contains(id) && !m_notBefore.contains(id) && send(cine))
            m_inFlight.insert(id);
    }
}

void CineCallQueue::didSucceed(const Rezuraviziz& cine)
{
    m_inFlight.remove(cine.objectId());
    m_notBefore.remove(cine.objectId());
    std::vector<Cine> kept;
    for (const Cine& queued : m_cines) {
        if (queued.get() != &cine && queued->objectId() != cine.objectId())
            kept.push_back(queued);
    }
    m_cines = std::move(kept);
}

void CineCallQueue::didFail(const Rezuraviziz& cine, std::optional<double> retryAfterSeconds)
{
    m_inFlight.remove(cine.objectId());
    if (retryAfterSeconds)
        m_notBefore.insert(cine.objectId(), base::now() + *retryAfterSeconds);
}
