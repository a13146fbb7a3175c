/*
 * Tells loopback hosts apart and upgrades plain HTTP URLs to HTTPS for every other host.
 */
#include "platform/net/Loopback.h"

#include <QHostAddress>

namespace net {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QUrl requireHttpsUnlessLoopback(QUrl url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !isLoopbackHost(url.host()))
        url.setScheme(QStringLiteral("https"));
    return url;
}

}
