/*
 * Builds OAuth 1.0 HMAC-SHA1 Authorization headers. authorizationHeader() gathers the protocol
 * parameters, and signatureBaseString() merges them with the URL's query and any form parameters
 * into one sorted, encoded string. hmacSha1Signature() signs that string with the two secrets, and
 * the signature then joins the parameters written into the header. Apart from the credentials a
 * signer holds, no state is kept between calls.
 */
#include "platform/net/OAuth1Signer.h"

#include "platform/base/Clock.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

namespace net {
namespace {

using EncodedPair = QPair<QByteArray, QByteArray>;

// A query or form body as name/value pairs, with "+" read as a blank as forms write it.
QueryPairs decodeForm(const QByteArray& encoded)
{
    QueryPairs pairs;
    // Without this check split() would yield one empty item, and so a pair with an empty name.
    if (encoded.isEmpty())
        return pairs;
    for (const QByteArray& item : encoded.split('&')) {
        const qsizetype equals = item.indexOf('=');
        QByteArray name = equals < 0 ? item : item.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        // Blanks are restored before percent-decoding so that an encoded plus, %2B, still decodes
        // to '+': "a=b+c&d" gives (a, "b c") and (d, "").
        pairs.append({QUrl::fromPercentEncoding(name.replace('+', ' ')), QUrl::fromPercentEncoding(value.replace('+', ' '))});
    }
    return pairs;
}

QString randomNonce()
{
    quint32 words[4];
    // Sixteen bytes from the system generator, written as 32 hex digits.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

}

QByteArray OAuth1Signer::percentEncode(const QString& text)
{
    return text.toUtf8().toPercentEncoding({}, {}, '%');
}

QByteArray OAuth1Signer::signatureBaseString(const QByteArray& method, const QUrl& url, const QueryPairs& parameters)
{
    QByteArray uri = url.scheme().toLower().toUtf8() + "://" + url.host().toLower().toUtf8();
    const int port = url.port();
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (port != -1 && port != defaultPort)
        uri += ':' + QByteArray::number(port);
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    uri += path.isEmpty() ? QByteArray("/") : path;

    QList<EncodedPair> encoded;
    // The query is decoded and then encoded again with the same rules as the other parameters, so
    // that all of them are in one form before sorting.
    const QueryPairs query = decodeForm(url.query(QUrl::FullyEncoded).toUtf8());
    for (const QueryPairs* list : {&query, &parameters}) {
        for (const auto& [name, value] : *list)
            encoded.append({percentEncode(name), percentEncode(value)});
    }
    // QPair compares the encoded name first and the encoded value second, so repeated names are
    // ordered by their values.
    std::sort(encoded.begin(), encoded.end());
    QByteArray normalized;
    for (const auto& [name, value] : std::as_const(encoded)) {
        if (!normalized.isEmpty())
            normalized += '&';
        normalized += name + '=' + value;
    }
    // The normalised parameters are encoded a second time here, so "a=b" appears as "a%3Db".
    return method.toUpper() + '&' + percentEncode(QString::fromUtf8(uri)) + '&' + percentEncode(QString::fromUtf8(normalized));
}

QByteArray OAuth1Signer::hmacSha1Signature(const QByteArray& baseString, const QString& consumerSecret,
                                           const QString& tokenSecret)
{
    // With no token secret the key still ends in "&".
    const QByteArray key = percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret);
    return QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();
}

QString OAuth1Signer::authorizationHeader(const QByteArray& method, const QUrl& url, const QueryPairs& bodyParameters,
                                          QString nonce, QString timestamp, const QString& realm) const
{
    if (nonce.isEmpty())
        nonce = randomNonce();
    if (timestamp.isEmpty())
        timestamp = QString::number(base::currentDateTime().toSecsSinceEpoch());

    QueryPairs protocol = {
        {QStringLiteral("oauth_consumer_key"), m_credentials.consumerKey},
        {QStringLiteral("oauth_nonce"), nonce},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), timestamp},
    };
    if (!m_credentials.token.isEmpty())
        protocol.append({QStringLiteral("oauth_token"), m_credentials.token});

    // Only the protocol and body parameters are passed, because signatureBaseString() adds the
    // query itself.
    const QByteArray base = signatureBaseString(method, url, protocol + bodyParameters);
    const QByteArray signature = hmacSha1Signature(base, m_credentials.consumerSecret, m_credentials.tokenSecret);
    // Added after signing, so the signature is never part of its own base string.
    protocol.append({QStringLiteral("oauth_signature"), QString::fromLatin1(signature)});

    QByteArray header = "OAuth ";
    // The realm is written into the header but is not signed.
    if (!realm.isEmpty())
        header += "realm=\"" + percentEncode(realm) + "\", ";
    for (qsizetype i = 0; i < protocol.size(); ++i) {
        if (i > 0)
            header += ", ";
        header += percentEncode(protocol[i].first) + "=\"" + percentEncode(protocol[i].second) + '"';
    }
    return QString::fromLatin1(header);
}

}
