/*
 * Shows notifications through the freedesktop notification service on the session bus and runs a
 * notification's action when it is clicked. The constructor subscribes to the server's
 * ActionInvoked and NotificationClosed signals. show sends Notify without waiting and files the
 * click action under the id the server answers with. The two slots then run or drop that action by
 * id.
 */
#include "platform/services/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace services {
namespace {

const char* service = "org.freedesktop.Notifications";
const char* path = "/org/freedesktop/Notifications";

}

DesktopNotifications& DesktopNotifications::shared()
{
    // Allocated and never deleted, so the object and its bus subscriptions last for the whole
    // process.
    static DesktopNotifications* notifications = new DesktopNotifications();
    return *notifications;
}

DesktopNotifications::DesktopNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Only the ActionInvoked subscription decides m_connected, and with it whether show sends
    // anything.
    m_connected = bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                              QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint,QString)));
    bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint,uint)));
}

bool DesktopNotifications::show(const QString& summary, const QString& body, std::function<void()> clicked)
{
    if (!m_connected)
        return false;
    // Sent without waiting: the server's answer, the notification's id, comes back through the event loop.
    QDBusMessage notify = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                         QString::fromLatin1(service), QStringLiteral("Notify"));
    // Arguments in Notify's order: app name, replaces-id 0 for a new notification, no icon,
    // summary, escaped body, actions as key/label pairs, no hints, and -1 for the server's default
    // timeout.
    notify << QStringLiteral("Kelmora") << 0u << QString() << summary << body.toHtmlEscaped()
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, clicked = std::move(clicked)](QDBusPendingCallWatcher* call) mutable {
                const QDBusPendingReply<uint> reply = *call;
                call->deleteLater();
                // A call that failed files nothing, so its action can never run.
                if (reply.isValid())
                    m_actions[reply.value()] = std::move(clicked);
            });
    return true;
}

void DesktopNotifications::actionInvoked(uint id, const QString& actionKey)
{
    auto it = m_actions.find(id);
    // Only the "default" key, a click on the notification itself, runs the action; any other key
    // leaves the entry in place.
    if (it == m_actions.end() || actionKey != QLatin1String("default"))
        return;
    // The action is moved out and erased before it runs, so whatever it does to m_actions cannot
    // touch the entry being run.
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
