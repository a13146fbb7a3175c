#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace services {

// How a push payload reached the program: with the launch, by a click on its desktop notification, or while the
// program runs (the command line of a second start, the local socket). Only the first two count as the user
// opening the program from the notification.
enum class PushDelivery { Launch, Click, Arrival };

class PushClientDelegate {
public:
    virtual ~PushClientDelegate() = default;
    virtual void pushClientDidRegisterDeviceToken(const QByteArray& /*token*/) {}
    virtual void pushClientDidReceive(const QJsonObject& /*payload*/, PushDelivery /*delivery*/) {}
};

// The local push-notification client. There is no push service on the desktop: registration hands out a
// synthetic device token kept in the Library folder (mode 0600), and payloads are handed in by the program
// itself (deliver). It keeps the alias, tags, badge and the on/off switch the way the service's client would.
class PushClient {
public:
    static constexpr int notificationTypeBadge = 1;
    static constexpr int notificationTypeSound = 2;
    static constexpr int notificationTypeAlert = 4;

    // Posts a desktop notification for a payload that arrived while the program was not in use; the presenter
    // calls back when the user clicks it. Unset: such payloads are only counted on the badge.
    using NotificationPresenter = std::function<void(const QJsonObject& payload, std::function<void()> clicked)>;

    void takeOff(const QVariantMap& launchOptions, const QVariantMap& configuration);
    bool hasTakenOff() const { return m_tookOff; }
    // Stops the client; nothing is delivered afterwards.
    void land();
    bool hasLanded() const { return m_landed; }

    void setDelegate(std::weak_ptr<PushClientDelegate> delegate) { m_delegate = std::move(delegate); }

    bool pushEnabled() const { return m_pushEnabled; }
    void setPushEnabled(bool enabled) { m_pushEnabled = enabled; }

    // Asks for a device token; the delegate hears it on the main thread. Nothing while push is off.
    void registerForRemoteNotificationTypes(int types);
    int registeredTypes() const { return m_types; }
    // The token kept for this installation, made on first use.
    static QByteArray deviceToken();

    void registerDeviceToken(const QByteArray& token) { m_registeredToken = token; }
    QByteArray registeredDeviceToken() const { return m_registeredToken; }

    QString alias() const { return m_alias; }
    void setAlias(QString alias) { m_alias = std::move(alias); }
    QStringList tags() const { return m_tags; }
    void setTags(QStringList tags) { m_tags = std::move(tags); }

    int badge() const { return m_badge; }
    void setBadge(int badge) { m_badge = badge; }
    void resetBadge() { m_badge = 0; }

    void setNotificationPresenter(NotificationPresenter presenter) { m_presenter = std::move(presenter); }

    // Hands a payload to the delegate. An arrival while the program is not in use (appIsActive false) is shown
    // as a desktop notification first and reaches the delegate as a Click only when the user clicks it.
    void deliver(const QJsonObject& payload, PushDelivery delivery, bool appIsActive = true);

    // The launch options key of a payload that started the program.
    static QString launchOptionsRemoteNotificationKey() { return QStringLiteral("remoteNotification"); }

private:
    std::weak_ptr<PushClientDelegate> m_delegate;
    NotificationPresenter m_presenter;
    bool m_tookOff = false;
    bool m_landed = false;
    bool m_pushEnabled = false;
    int m_types = 0;
    int m_badge = 0;
    QByteArray m_registeredToken;
    QString m_alias;
    QStringList m_tags;
};

}
