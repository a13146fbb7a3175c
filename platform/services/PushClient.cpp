/*
 * Carries out the local push client's state changes. takeOff re-arms the client and hands any
 * launch payload to the delegate on a later main-loop turn, and land stops deliveries and
 * registrations. Registration reads or makes this installation's 32-byte token file and reports it
 * asynchronously. deliver sends a payload straight to the delegate or, for an arrival while the
 * app is inactive, through the notification presenter. The delegate is held weakly, so each
 * callback locks it first and is dropped when the delegate is gone.
 */
#include "platform/services/PushClient.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"

#include <QFile>
#include <QRandomGenerator>

namespace services {

void PushClient::takeOff(const QVariantMap& launchOptions, const QVariantMap& configuration)
{
    (void)configuration;
    // A takeOff after land clears m_landed, so the client delivers and registers again.
    m_tookOff = true;
    m_landed = false;
    // Any valid value under the remoteNotification key counts as a launch payload; a value that is
    // not a map becomes an empty JSON object.
    const QVariant launchPayload = launchOptions.value(launchOptionsRemoteNotificationKey());
    if (launchPayload.isValid()) {
        const QJsonObject payload = QJsonObject::fromVariantMap(launchPayload.toMap());
        std::weak_ptr<PushClientDelegate> weak = m_delegate;
        // Posted rather than called, so the delegate hears the launch payload after takeOff
        // returns; the weak copy is taken now, so a delegate set after takeOff does not get it.
        base::dispatchMain([weak, payload] {
            if (auto delegate = weak.lock())
                delegate->pushClientDidReceive(payload, PushDelivery::Launch);
        });
    }
}

void PushClient::land()
{
    m_landed = true;
}

QByteArray PushClient::deviceToken()
{
    const QString path = base::libraryPath() + QStringLiteral("/pushDeviceToken");
    base::ArchiveWriter::clearStaleTemporaries(path);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Reading at most 64 bytes lets an overlong or damaged file show up as not 32 bytes long,
        // so it is replaced rather than cut down to a token.
        const QByteArray token = file.read(64);
        if (token.size() == 32)
            return token;
    }
    // A missing, unreadable or wrong-sized file gets 32 fresh bytes from the system generator,
    // written back so that later calls return the same token.
    QByteArray token(32, '\0');
    QRandomGenerator::system()->generate(token.begin(), token.end());
    base::writeFileAtomically(path, token);
    return token;
}

void PushClient::registerForRemoteNotificationTypes(int types)
{
    // Ignored while push is off or after land; m_types then keeps its previous value.
    if (!m_pushEnabled || m_landed)
        return;
    m_types = types;
    const QByteArray token = deviceToken();
    std::weak_ptr<PushClientDelegate> weak = m_delegate;
    base::dispatchMain([weak, token] {
        if (auto delegate = weak.lock())
            delegate->pushClientDidRegisterDeviceToken(token);
    });
}

void PushClient::deliver(const QJsonObject& payload, PushDelivery delivery, bool appIsActive)
{
    if (m_landed)
        return;
    // Only an Arrival while inactive takes this path; Launch and Click payloads, and arrivals
    // while active, reach the delegate synchronously below.
    if (delivery == PushDelivery::Arrival && !appIsActive) {
        // The badge counts even without a presenter, and in that case the payload never reaches
        // the delegate.
        ++m_badge;
        if (m_presenter) {
            std::weak_ptr<PushClientDelegate> weak = m_delegate;
            m_presenter(payload, [weak, payload] {
                if (auto delegate = weak.lock())
                    delegate->pushClientDidReceive(payload, PushDelivery::Click);
            });
        }
        return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->pushClientDidReceive(payload, delivery);
}

}
