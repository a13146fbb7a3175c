/*
 * Supplies the process-wide network monitor. shared() builds a SystemReachability on first use
 * unless one has been installed. Both the system and the fake monitor report changes through
 * postChanged, which posts changedNotification on the default notification center with the monitor
 * as sender.
 */
#include "platform/services/Reachability.h"

#include "platform/base/NotificationCenter.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcReachability, "kelmora.services.reachability")

// The system's own view of the network (NetworkManager on a desktop), through QNetworkInformation. Without a
// backend nothing is known and the network counts as reachable, so no screen refuses to try.
class SystemReachability final : public Reachability {
public:
    SystemReachability()
    {
        // Without a backend that offers the Reachability feature, m_information stays null and
        // both queries answer true.
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcReachability) << "no network information backend; the network counts as reachable";
            return;
        }
        m_information = QNetworkInformation::instance();
        // m_context is the receiver, so these connections end when this monitor is destroyed and
        // the lambdas never run with a dangling this.
        QObject::connect(m_information, &QNetworkInformation::reachabilityChanged, &m_context, [this] { postChanged(); });
        QObject::connect(m_information, &QNetworkInformation::transportMediumChanged, &m_context, [this] { postChanged(); });
    }

    bool isReachable() const override
    {
        if (!m_information)
            return true;
        // Disconnected, Local and Site count as unreachable; Unknown counts as online.
        const auto reachability = m_information->reachability();
        return reachability == QNetworkInformation::Reachability::Online
            || reachability == QNetworkInformation::Reachability::Unknown;
    }

    bool isReachableViaWiFi() const override
    {
        if (!isReachable())
            return false;
        if (!m_information)
            return true;
        const auto medium = m_information->transportMedium();
        // Only Cellular is excluded, so Ethernet, Bluetooth and an unknown medium all count as
        // Wi-Fi.
        return medium != QNetworkInformation::TransportMedium::Cellular;
    }

private:
    QNetworkInformation* m_information = nullptr;
    QObject m_context;
};

std::shared_ptr<Reachability>& installedReachability()
{
    static std::shared_ptr<Reachability> reachability;
    return reachability;
}

}

void Reachability::postChanged()
{
    base::NotificationCenter::defaultCenter().post(changedNotification(), this);
}

Reachability& Reachability::shared()
{
    // Also reached after setShared(nullptr): the next call builds a fresh system monitor.
    if (!installedReachability())
        installedReachability() = std::make_shared<SystemReachability>();
    return *installedReachability();
}

void Reachability::setShared(std::shared_ptr<Reachability> reachability)
{
    // A reference returned by an earlier shared() stays valid only while something else still owns
    // that monitor.
    installedReachability() = std::move(reachability);
}

void FakeReachability::set(bool reachable, bool wifi)
{
    // Setting the same pair again posts nothing, so only real changes notify.
    if (reachable == m_reachable && wifi == m_wifi)
        return;
    m_reachable = reachable;
    m_wifi = wifi;
    postChanged();
}

}
