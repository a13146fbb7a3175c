/*
 * Forms the service's URLs from settings and holds a test-server address that a setter can
 * replace.
 */
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"

#include "platform/base/Settings.h"

#include <optional>

namespace {

std::optional<QString>& testServerUrl()
{
    static std::optional<QString> url;
    return url;
}

}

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

QString MivoGetTestServerUrl()
{
    // The setting is read only on the first call; afterwards the stored value, or one set since,
    // is returned.
    if (!testServerUrl())
        testServerUrl() = base::setting(QStringLiteral("testServerUrl"), QStringLiteral("https://test.kelmora.com"));
    return *testServerUrl();
}

void MivoSetTestServerUrl(const QString& url)
{
    testServerUrl() = url;
}

bool MivoShouldShowTestLogin()
{
    return false;
}
