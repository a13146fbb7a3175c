/*
 * Checks the OAuth 1.0 signer against the worked examples of RFC 5849 and against its encoding and
 * URI normalisation rules. The static signatureBaseString and percentEncode are tested directly;
 * authorizationHeader is tested once with a fixed nonce, timestamp and realm, giving a known
 * signature, and once without them, where the timestamp must come from the app clock that AppTest
 * provides.
 */
#include "platform/net/OAuth1Signer.h"

#include "tests/support/AppTest.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using net::OAuth1Signer;

namespace {

// RFC 5849 section 3.4.1.1: the request of section 3.1 and its published signature base string.
TEST(OAuth1Signer, BuildsTheBaseStringOfThePublishedExample)
{
    // The URL's query and the given parameters form one list, sorted by encoded name and then
    // value: "a3=2 q" comes before "a3=a" because "2" sorts before "a". Values are encoded again,
    // so "%20" in the URL becomes "%2520".
    const QUrl url(QStringLiteral("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b"));
    const net::QueryPairs parameters = {
        {"oauth_consumer_key", "9djdj82h48djs9d2"},
        {"oauth_token", "kkg2d1bg8f75shh5"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131201"},
        {"oauth_nonce", "7d8f3e4a"},
        {"c2", ""},
        {"a3", "2 q"},
    };
    EXPECT_EQ(OAuth1Signer::signatureBaseString("POST", url, parameters),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540"
              "%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHM"
              "AC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

// RFC 5849 section 1.2. The signature printed there is the subject of an erratum; the corrected value is the
// one every conforming signer computes.
TEST(OAuth1Signer, SignsThePublishedPhotoRequest)
{
    const OAuth1Signer signer({"dpf43f3p2l4k3l03", "kd94hf93k423kf44", "nnpp935s01sl7vtp", "pfkkdhi9sl3r4s00"});
    // With nonce, timestamp and realm given, the header is fully determined: realm comes first,
    // the oauth parameters follow in sorted order and the signature comes last, itself
    // percent-encoded.
    const QString header = signer.authorizationHeader(
        "GET", QUrl(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original")), {},
        "chapoH", "137131202", "Photos");
    EXPECT_EQ(header.toStdString(),
              "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_nonce=\"chapoH\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"137131202\", oauth_token=\"nnpp935s01sl7vtp\", "
              "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
}

TEST(OAuth1Signer, NormalisesTheBaseStringUri)
{
    struct Case { const char* url; const char* uri; };
    // Scheme and host are lowercased, the default ports 80 and 443 dropped while 8080 stays, the
    // query is removed, path case is kept and an empty path becomes "/".
    const Case cases[] = {
        {"HTTP://EXAMPLE.com:80/r%20v/X?id=123", "http%3A%2F%2Fexample.com%2Fr%2520v%2FX"},
        {"https://www.example.net:8080/?q=1", "https%3A%2F%2Fwww.example.net%3A8080%2F"},
        {"https://api.example.org:443", "https%3A%2F%2Fapi.example.org%2F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QByteArray base = OAuth1Signer::signatureBaseString("get", QUrl(QString::fromLatin1(c.url)), {});
        // The method is uppercased, so "get" appears as "GET".
        EXPECT_EQ(base.split('&').value(0), "GET");
        EXPECT_EQ(base.split('&').value(1), c.uri);
    }
}

TEST(OAuth1Signer, EncodesEverythingButUnreservedCharactersAsUtf8)
{
    EXPECT_EQ(OAuth1Signer::percentEncode(QStringLiteral("Az09-._~")), "Az09-._~");
    EXPECT_EQ(OAuth1Signer::percentEncode(QStringLiteral("a b+c*d/e=f&g")), "a%20b%2Bc%2Ad%2Fe%3Df%26g");
    EXPECT_EQ(OAuth1Signer::percentEncode(QString::fromUtf8("caf\u00e9 \u2603")), "caf%C3%A9%20%E2%98%83");
}

class OAuth1SignerClockTest : public AppTest {};

TEST_F(OAuth1SignerClockTest, StampsTheClockTimeAndAFreshNonceWithoutATokenWhenThereIsNone)
{
    // With no token given, oauth_token is left out of the header.
    const OAuth1Signer signer({"key", "secret", {}, {}});
    const QUrl url(QStringLiteral("https://api.example.com/1/statuses/update.json"));
    const QString first = signer.authorizationHeader("POST", url, {{"status", "hello"}});
    const QString second = signer.authorizationHeader("POST", url, {{"status", "hello"}});

    const QString stamp = QString::number(clock().currentDateTime().toSecsSinceEpoch());
    EXPECT_TRUE(first.contains("oauth_timestamp=\"" + stamp + "\""));
    EXPECT_FALSE(first.contains("oauth_token"));
    // Each header gets a nonce of 32 lowercase hex digits, and two calls are expected to differ in
    // it.
    const QRegularExpression nonce(QStringLiteral("oauth_nonce=\"([0-9a-f]{32})\""));
    const auto a = nonce.match(first);
    const auto b = nonce.match(second);
    ASSERT_TRUE(a.hasMatch() && b.hasMatch());
    EXPECT_NE(a.captured(1), b.captured(1));
    EXPECT_NE(first, second);
}

}
