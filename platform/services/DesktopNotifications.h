#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>

namespace services {

// Notifications on the desktop's notification server (org.freedesktop.Notifications on the session bus); a
// click on one runs its action. Without a session bus, show() answers false and nothing is shown; the call to
// the server is not waited for, so a server that is missing or slow shows nothing and holds up nothing.
class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    static DesktopNotifications& shared();

    bool show(const QString& summary, const QString& body, std::function<void()> clicked);

private:
    DesktopNotifications();
    Q_SLOT void actionInvoked(uint id, const QString& actionKey);
    Q_SLOT void notificationClosed(uint id, uint reason);

    std::map<uint, std::function<void()>> m_actions;
    bool m_connected = false;
};

}
