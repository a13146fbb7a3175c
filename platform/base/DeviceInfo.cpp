/*
 * Answers facts about this computer, each from a setting first and otherwise from the kernel or a
 * fixed value, or for the identifier from the machine id or a random value stored once.
 */
#include "platform/base/DeviceInfo.h"

#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"

#include <QMessageAuthenticationCode>
#include <QSysInfo>
#include <QUuid>

#include <sys/utsname.h>

namespace base {

QString machineName()
{
    utsname name {};
    const QString kernelMachine = uname(&name) == 0 ? QString::fromLatin1(name.machine) : QStringLiteral("unknown");
    return setting(QStringLiteral("machine"), kernelMachine);
}

QString modelName()
{
    return setting(QStringLiteral("model"), machineName());
}

QString systemVersion()
{
    return setting(QStringLiteral("systemVersion"), QStringLiteral("7.0"));
}

QString appVersion()
{
    return QStringLiteral(KELMORA_APP_VERSION);
}

QString deviceIdentifier()
{
    if (const QString configured = setting(QStringLiteral("deviceIdentifier")); !configured.isEmpty())
        return configured;
    if (const QByteArray machine = QSysInfo::machineUniqueId(); !machine.isEmpty()) {
        // The machine id is hashed with HMAC-SHA256 under a fixed key and the first 16 of the 32
        // bytes are hex-encoded, giving 32 digits from which the id cannot be recovered.
        const QByteArray derived = QMessageAuthenticationCode::hash(QByteArrayLiteral("Kelmora device identifier"), machine,
                                                                    QCryptographicHash::Sha256);
        return QString::fromLatin1(derived.left(16).toHex());
    }
    const QString key = QStringLiteral("KelmoraDeviceIdentifier");
    UserDefaults& defaults = UserDefaults::standard();
    QString kept = defaults.stringForKey(key);
    // Made once and stored, so later calls and later runs read the same value back.
    if (kept.isEmpty()) {
        kept = QUuid::createUuid().toString(QUuid::Id128);
        defaults.setString(key, kept);
    }
    return kept;
}

}
