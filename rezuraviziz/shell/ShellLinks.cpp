/*
 * Small stateless helpers for reading links handed to the app. They pull a cine id out of a deep
 * link, check callback schemes, copy import metadata from a link's form, and detect photo-album
 * movie links that lack a file extension. didOpenURL uses the id and metadata helpers while
 * routing opened links.
 */
#include "rezuraviziz/shell/ShellLinks.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/MivoExtensions.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

QString lastPathComponent(const QString& link)
{
    // A link that gives no path is used as it stands. Trailing slashes are removed first, so
    // "/c/abc/" gives "abc" and "/" gives an empty string.
    QString path = QUrl(link).path();
    if (path.isEmpty())
        path = link;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isOpenableCallbackUrl(const QString& link)
{
    const int colon = link.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString scheme = link.left(colon).toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ruvareduzov")
        || scheme == QLatin1String("kelmora");
}

void addImportMetaData(QVariantMap& metaData, const QVariantMap& form)
{
    // The app's id and name go to the service with the cine: what the service would not keep is cut here.
    const auto bounded = [&](const QString& key) {
        // Only the app id and the app name are cut. The callback link is kept whole, but only when
        // isOpenableCallbackUrl accepts it. A key that is present with an empty value is still
        // copied.
        return MivoCutToLength(form.value(key).toString(), Rezuraviziz::maxThirdPartyAppLength);
    };
    if (form.contains(QStringLiteral("apple_id")))
        metaData.insert(MivoGetExternalAppAppleIdKey(), bounded(QStringLiteral("apple_id")));
    const QString callback = form.value(QStringLiteral("callback_url")).toString();
    if (form.contains(QStringLiteral("callback_url")) && isOpenableCallbackUrl(callback))
        metaData.insert(MivoGetExternalAppCallbackUrlKey(), callback);
    if (form.contains(QStringLiteral("app_name")))
        metaData.insert(MivoGetExternalAppNameKey(), bounded(QStringLiteral("app_name")));
}

QString albumLinkProblem(const QString& link)
{
    const QVariantMap form = dictionaryWithFormEncodedString(link).value_or(QVariantMap());
    const QString movie = form.value(QStringLiteral("ruvareduzov://movie_url")).toString();
    if (!movie.contains(QLatin1String("assets-library://")))
        return {};
    const QUrl parsed(movie);
    const QUrlQuery query(parsed);
    if (query.queryItemValue(QStringLiteral("ext")).isEmpty() && QFileInfo(parsed.path()).suffix().isEmpty())
        return QStringLiteral("The album link lacks the movie's file extension (\"ext\", such as ext=MOV), so the movie cannot be found.");
    return {};
}
