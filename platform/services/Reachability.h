#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace services {

// What the system says of the network, passively: it never sends anything to find out. Every change posts
// changedNotification() on the main thread with the monitor as the sender. Main thread only.
class Reachability {
public:
    virtual ~Reachability() = default;

    // Online (the system reports a usable route to the Internet; unknown counts as online).
    virtual bool isReachable() const = 0;
    // Online over Wi-Fi or a wired link rather than a mobile network.
    virtual bool isReachableViaWiFi() const = 0;

    static QString changedNotification() { return QStringLiteral("kReachabilityChangedNotification"); }

    static Reachability& shared();
    // nullptr restores the system monitor.
    static void setShared(std::shared_ptr<Reachability> reachability);

protected:
    void postChanged();
};

// Set by the test; every set() that changes something posts the change.
class FakeReachability final : public Reachability {
public:
    bool isReachable() const override { return m_reachable; }
    bool isReachableViaWiFi() const override { return m_reachable && m_wifi; }

    void set(bool reachable, bool wifi = true);

private:
    bool m_reachable = true;
    bool m_wifi = true;
};

}
