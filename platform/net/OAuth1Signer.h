#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace net {

using QueryPairs = QList<QPair<QString, QString>>;

// The four secrets of a signed request: the application's (consumer) key pair and the user's token pair.
struct OAuth1Credentials {
    QString consumerKey;
    QString consumerSecret;
    QString token;         // empty while the application has no token (temporary-credential requests)
    QString tokenSecret;
};

// Signs requests with OAuth 1.0 HMAC-SHA1 (RFC 5849). The query of the URL and the parameters of an
// application/x-www-form-urlencoded body are signed with the protocol parameters; other bodies are not.
class OAuth1Signer {
public:
    explicit OAuth1Signer(OAuth1Credentials credentials) : m_credentials(std::move(credentials)) {}

    // The "Authorization" header value for one request. The nonce is random and the timestamp is the clock's
    // wall time unless given.
    QString authorizationHeader(const QByteArray& method, const QUrl& url, const QueryPairs& bodyParameters = {},
                                QString nonce = {}, QString timestamp = {}, const QString& realm = {}) const;

    // RFC 5849 3.6: unreserved characters stay, every other UTF-8 byte becomes %XX (upper case).
    static QByteArray percentEncode(const QString& text);
    // RFC 5849 3.4.1: method, base string URI and normalised parameters, each encoded, joined by "&".
    static QByteArray signatureBaseString(const QByteArray& method, const QUrl& url, const QueryPairs& parameters);
    // RFC 5849 3.4.2: base64 of HMAC-SHA1 over the base string with "<consumer secret>&<token secret>".
    static QByteArray hmacSha1Signature(const QByteArray& baseString, const QString& consumerSecret,
                                        const QString& tokenSecret);

private:
    OAuth1Credentials m_credentials;
};

}
