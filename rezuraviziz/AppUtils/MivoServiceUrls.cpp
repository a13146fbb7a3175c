#include "rezuraviziz/AppUtils/MivoServiceUrls.h"

#include "platform/base/Settings.h"

QString MivoGetServiceBaseUrl()
{
    QString url = base::setting(QStringLiteral("serviceUrl"), QStringLiteral("https://www.kelmora.com"));
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString MivoGetApiUrl(const QString& callId)
{
    return QStringLiteral("%1/%2.json").arg(MivoGetServiceBaseUrl(), callId);
}
