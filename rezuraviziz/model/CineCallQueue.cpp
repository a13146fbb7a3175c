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
    for (const Cine& cine : std::vector<Cine>(m_cines)) {
        if (!m_inFlight.contains(cine->objectId()) && send(cine))
            m_inFlight.insert(cine->objectId());
    }
}

void CineCallQueue::didSucceed(const Rezuraviziz& cine)
{
    m_inFlight.remove(cine.objectId());
    std::vector<Cine> kept;
    for (const Cine& queued : m_cines) {
        if (queued.get() != &cine && queued->objectId() != cine.objectId())
            kept.push_back(queued);
    }
    m_cines = std::move(kept);
}

void CineCallQueue::didFail(const Rezuraviziz& cine)
{
    m_inFlight.remove(cine.objectId());
}
