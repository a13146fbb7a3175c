/*
 * Builds and reads the app's own kelmora links and holds the process-wide link hooks. The hooks
 * live in one function-local static, so setting them replaces all of them at once, and callers
 * read, change and set them back. Reading a link sorts it by scheme, then by host, decoding only
 * its last path segment.
 */
#include "rezuraviziz/conversations/ConversationLinks.h"

namespace {

ConversationLinkHooks& hooks()
{
    static ConversationLinkHooks instance;
    return instance;
}

QUrl appLink(const char* host, const QString& value)
{
    // The whole value is percent-encoded, so a tag "a/b" becomes "a%2Fb" and stays a single path
    // segment.
    return QUrl(QStringLiteral("kelmora://%1/%2").arg(QLatin1String(host), QString::fromLatin1(QUrl::toPercentEncoding(value))),
                QUrl::StrictMode);
}

}

void MivoSetConversationLinkHooks(ConversationLinkHooks value)
{
    hooks() = std::move(value);
}

const ConversationLinkHooks& MivoGetConversationLinkHooks()
{
    return hooks();
}

QUrl MivoUserLink(const QString& userId)
{
    return appLink("user", userId);
}

QUrl MivoTagLink(const QString& tagWithoutHash)
{
    return appLink("tag", tagWithoutHash);
}

ConversationLink MivoReadConversationLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return {ConversationLink::Kind::Web, url.toString()};
    if (scheme != QLatin1String("kelmora"))
        return {};
    // The encoded path keeps an encoded "/" inside the id apart from the path's own separators.
    const QString path = url.path(QUrl::FullyEncoded);
    const QString last = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    // A link with nothing after its last "/" names nobody and reads as None.
    if (last.isEmpty())
        return {};
    if (url.host() == QLatin1String("user"))
        return {ConversationLink::Kind::User, last};
    if (url.host() == QLatin1String("tag"))
        return {ConversationLink::Kind::Tag, last};
    return {};
}
