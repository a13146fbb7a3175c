#include "rezuraviziz/publishing/PublishingServices.h"

#include "platform/base/Settings.h"
#include "platform/net/Loopback.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/engine/GifGenerator.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/publishing/AppDataShareManager.h"
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"
#include "rezuraviziz/shell/AppDelegate.h"

#include <QJsonValue>

namespace publishing {

namespace {

QUrl configuredUrl(const char* key)
{
    const QString text = base::setting(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return {};
    QUrl url(text);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return net::requireHttpsUnlessLoopback(url);
}

PublishingHooks& hooks()
{
    static PublishingHooks installed;
    return installed;
}

}

QUrl facebookGraphUrl() { return configuredUrl("facebookGraphUrl"); }
QUrl tumblrApiUrl() { return configuredUrl("tumblrApiUrl"); }
QString tumblrConsumerKey() { return base::setting(QStringLiteral("tumblrConsumerKey")); }
QString tumblrConsumerSecret() { return base::setting(QStringLiteral("tumblrConsumerSecret")); }

QString tumblrHostName(const AppUser& user)
{
    const QJsonObject blog = user.tumblrPrimaryBlogInfo();
    const QString host = QUrl(blog.value(QStringLiteral("url")).toString()).host();
    if (!host.isEmpty())
        return host;
    const QString name = blog.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return {};
    return name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".tumblr.com");
}

QString shareLink(const Rezuraviziz& cine)
{
    return MivoGetServiceBaseUrl() + QStringLiteral("/show/%1").arg(cine.objectId());
}

QString escapeHtml(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return escaped;
}

void setPublishingHooks(PublishingHooks installed)
{
    hooks() = std::move(installed);
}

GifResult renderGif(const Rezuraviziz& cine)
{
    if (hooks().renderGif)
        return hooks().renderGif(cine);
    const auto generator = GifGenerator::generatorWithRezuraviziz(cine.gifGeneratorCine());
    generator->generateGif();
    GifResult result;
    result.ok = !generator->error().isError();
    result.path = generator->gifPath();
    result.size = generator->gifSize();
    return result;
}

bool isApplicationInBackground()
{
    if (hooks().isInBackground)
        return hooks().isInBackground();
    const auto app = MivoGetAppDelegate();
    return app && app->isCurrentlyInBackground();
}

bool authorize(AppUser& user, const QString& network)
{
    if (!hooks().authorize)
        return false;
    hooks().authorize(user, network);
    return true;
}

void install()
{
    MivoSetPublishingFactories({
        [] { return std::static_pointer_cast<AppDataSharePipeline>(AppDataShareManager::shareManager()); },
        [] { return std::static_pointer_cast<FacebookActionQueue>(FacebookGraphShareManager::manager()); },
    });
}

}
