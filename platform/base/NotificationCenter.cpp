/*
 * Keeps one list of observers, each with a token, a weak owner, its owner's address and name and
 * sender filters, and delivers posts on the main thread. addObserver appends, the remove methods
 * erase by token or by owner address, and post drops observers whose owner has died, then walks a
 * copy of the list so handlers may add or remove observers while it runs.
 */
#include "platform/base/NotificationCenter.h"

#include "platform/base/Dispatch.h"

#include <algorithm>

namespace base {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::weak_ptr<const void> owner, const QString& name,
                                                          const void* sender, Handler handler)
{
    Q_ASSERT(isMainThread());
    // An owner that is already gone yields a null address here.
    const void* address = owner.lock().get();
    // Tokens start at 1 and only grow, so none is handed out twice.
    const Token token = m_nextToken++;
    m_observers.push_back({token, std::move(owner), address, name, sender, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::erase_if(m_observers, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObserversOwnedBy(const void* owner)
{
    std::erase_if(m_observers, [owner](const Observer& o) { return o.ownerAddress == owner; });
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    Q_ASSERT(isMainThread());
    std::erase_if(m_observers, [](const Observer& o) { return o.owner.expired(); });
    const Notification notification{name, sender, userInfo};
    const std::vector<Observer> snapshot = m_observers;
    for (const Observer& observer : snapshot) {
        if (!observer.name.isEmpty() && observer.name != name)
            continue;
        if (observer.sender && observer.sender != sender)
            continue;
        // The live list is checked, so an observer removed by an earlier handler in this post is
        // skipped; one added during the post is not in the copy and hears only later posts.
        const bool listed = std::any_of(m_observers.begin(), m_observers.end(),
                                        [&](const Observer& o) { return o.token == observer.token; });
        // Holding the locked owner keeps it alive through the handler call.
        auto owner = observer.owner.lock();
        if (listed && owner)
            observer.handler(notification);
    }
}

}
