#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace base {

struct Notification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

// App-wide named events (reachability changed, keyboard will show, a player reached its end), posted and
// heard on the main thread. An observation ends when its owner is destroyed or it is removed.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // Hears `name` (every name when empty) from `sender` (any sender when null) while owner lives.
    Token addObserver(std::weak_ptr<const void> owner, const QString& name, const void* sender, Handler handler);
    void removeObserver(Token token);
    void removeObserversOwnedBy(const void* owner);

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    struct Observer {
        Token token;
        std::weak_ptr<const void> owner;
        const void* ownerAddress;
        QString name;
        const void* sender;
        Handler handler;
    };

    std::vector<Observer> m_observers;
    Token m_nextToken = 1;
};

}
