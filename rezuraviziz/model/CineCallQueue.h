#pragma once

#include "platform/base/Clock.h"
#include "rezuraviziz/model/BusyWait.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Rezuraviziz;

// Cines that each wait for one call to the service (a delete, a flag, a private send) until the service takes it.
// The owner archives the list, so a call made while the service is away is sent at a later sync, in this run or the
// next; one request per cine is in flight at a time, so syncs that meet while it is on its way never send it twice.
// A call the service was busy for waits the time it asked for (also across a restart) and then goes by itself,
// as the queue does a while after a call that got no answer.
class CineCallQueue {
public:
    using Cine = std::shared_ptr<Rezuraviziz>;
    // Sends the call for a cine; true when a request went out.
    using Send = std::function<bool(const Cine&)>;

    // What sends the queue when it goes by itself (the owner's sendAll); nothing goes by itself until it is set.
    void setSendAgain(std::function<void()> sendAgain) { *m_sendAgain = std::move(sendAgain); }

    const std::vector<Cine>& cines() const { return m_cines; }
    void setCines(std::vector<Cine> cines) { m_cines = std::move(cines); }
    bool contains(const QString& id) const;
    // True while the call for the cine with this id is on its way (sent, its answer not heard yet).
    bool isSending(const QString& id) const { return m_inFlight.contains(id); }

    // Queues the cine unless one with its id waits already.
    void add(const Cine& cine);
    // Sends every queued cine that has no request in flight and is not waiting for a busy service.
    void sendAll(const Send& send);
    // The service took the call for the cine: it leaves the queue.
    void didSucceed(const Rezuraviziz& cine);
    // The call for the cine with this id is not to go any more: it leaves the queue, and an answer to a try on its
    // way finds it gone.
    void remove(const QString& id) { drop(nullptr, id); }
    // It did not: the cine stays queued for the next sync. busyWaitSeconds: the wait a busy service asked for, before
    // which no sync sends it, and after which it goes by itself.
    void didFail(const Rezuraviziz& cine, std::optional<double> busyWaitSeconds = std::nullopt);
    // The queue goes by itself seconds from now (once, however many calls ask for it meanwhile).
    void sendAgainAfter(double seconds);

    // The waits of the queued cines, by id, as kept across a restart (BusyWait::archived()); restored after the
    // cines.
    QJsonObject waits() const;
    void setWaits(const QJsonObject& waits);

private:
    // Takes the cine (by address, or by id) out of the queue, with its wait.
    void drop(const Rezuraviziz* cine, const QString& id);
    std::function<void()> sendAgainCall() const;

    std::vector<Cine> m_cines;
    QSet<QString> m_inFlight;         // ids, not archived
    QHash<QString, BusyWait> m_waits;   // by id: the queued cines a busy service asked to wait for
    // Shared with the timers, which may outlive the queue.
    std::shared_ptr<std::function<void()>> m_sendAgain = std::make_shared<std::function<void()>>();
    base::TimerHandle m_retry;
};
