#include "platform/base/DeviceInfo.h"

#include "platform/base/Settings.h"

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

}
