/*
 * Allows links only by scheme and passes allowed ones to a replaceable shared opener. The standard
 * opener sends http and https links to QDesktopServices and any other scheme to the handler the
 * app sets, failing when none is set.
 */
#include "platform/kit/UrlOpener.h"

#include "platform/base/Settings.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace kit {

namespace {

Q_LOGGING_CATEGORY(lcUrl, "kelmora.kit.url")

std::function<bool(const QUrl&)>& appUrlHandler()
{
    // Empty until the app sets one, and then the standard opener returns false for non-web links.
    static std::function<bool(const QUrl&)> handler;
    return handler;
}

class StandardOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return QDesktopServices::openUrl(url);
        const auto& handler = appUrlHandler();
        return handler && handler(url);
    }
};

std::shared_ptr<UrlOpener>& sharedOpener()
{
    static std::shared_ptr<UrlOpener> opener = std::make_shared<StandardOpener>();
    return opener;
}

}

UrlOpener& UrlOpener::shared()
{
    return *sharedOpener();
}

void UrlOpener::setShared(std::shared_ptr<UrlOpener> opener)
{
    // Passing null puts a new standard opener back.
    sharedOpener() = opener ? std::move(opener) : std::make_shared<StandardOpener>();
}

void UrlOpener::setAppUrlHandler(std::function<bool(const QUrl&)> handler)
{
    appUrlHandler() = std::move(handler);
}

QStringList UrlOpener::appSchemes()
{
    QStringList schemes;
    // The setting is read on every call and split at commas. Entries are trimmed and lowercased,
    // and empty ones are skipped.
    for (const QString& scheme : base::setting(QStringLiteral("appUrlSchemes"), QStringLiteral("kelmora,ruvareduzov")).split(QLatin1Char(','))) {
        if (!scheme.trimmed().isEmpty())
            schemes << scheme.trimmed().toLower();
    }
    return schemes;
}

bool UrlOpener::isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // Web links also need a host.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return !scheme.isEmpty() && appSchemes().contains(scheme);
}

bool UrlOpener::open(const QUrl& url)
{
    if (!isAllowed(url)) {
        qCWarning(lcUrl) << "refused to open a link of scheme" << url.scheme();
        return false;
    }
    return shared().openUrl(url);
}

}
