#include "platform/services/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace services {
namespace {

const char* service = "org.freedesktop.Notifications";
const char* path = "/org/freedesktop/Notifications";

}

DesktopNotifications& DesktopNotifications::shared()
{
    static DesktopNotifications* notifications = new DesktopNotifications();
    return *notifications;
}

DesktopNotifications::DesktopNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_connected = bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                              QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint,QString)));
    bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint,uint)));
}

bool DesktopNotifications::show(const QString& summary, const QString& body, std::function<void()> clicked)
{
    if (!m_connected)
        return false;
    QDBusInterface notifications(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                                 QDBusConnection::sessionBus());
    if (!notifications.isValid())
        return false;
    const QDBusReply<uint> reply = notifications.call(QStringLiteral("Notify"), QStringLiteral("Kelmora"), 0u, QString(),
                                                      summary, body.toHtmlEscaped(),
                                                      QStringList{QStringLiteral("default"), QStringLiteral("Open")},
                                                      QVariantMap(), -1);
    if (!reply.isValid())
        return false;
    m_actions[reply.value()] = std::move(clicked);
    return true;
}

void DesktopNotifications::actionInvoked(uint id, const QString& actionKey)
{
    auto it = m_actions.find(id);
    if (it == m_actions.end() || actionKey != QLatin1String("default"))
        return;
    auto action = std::move(it->second);
    m_actions.erase(it);
    if (action)
        action();
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    m_actions.erase(id);
}

}
