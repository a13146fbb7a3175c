/*
 * Checks the string helpers: URL-query escaping and unescaping, XML escaping of five markup
 * characters, form-encoded strings to and from maps, and the text MivoValueDescription writes for
 * values.
 */
#include "rezuraviziz/model/MivoExtensions.h"

#include <gtest/gtest.h>

TEST(URLQueryEscaping, EscapesEverythingButUnreservedCharacters)
{
    struct Case { QString text; QString escaped; };
    // Traced: a space becomes "+", the unreserved "~-._" stay as they are, and anything else is
    // written as its UTF-8 bytes in percent form with upper-case hex, so "ï" (bytes C3 AF) becomes
    // "%C3%AF".
    const Case cases[] = {
        {"a b", "a+b"},
        {"a&b/c", "a%26b%2Fc"},
        {"ï", "%C3%AF"},
        {"~-._", "~-._"},
        {"x=1+2;[]@#?%'$!*(),:\n\r", "x%3D1%2B2%3B%5B%5D%40%23%3F%25%27%24%21%2A%28%29%2C%3A%0A%0D"},
        {"日本 😀", "%E6%97%A5%E6%9C%AC+%F0%9F%98%80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByEscapingForURLQuery(c.text), c.escaped) << c.text.toStdString();
        EXPECT_EQ(stringByUnescapingFromURLQuery(c.escaped), c.text) << c.escaped.toStdString();
    }
}

TEST(URLQueryEscaping, UnescapingRefusesBrokenEscapes)
{
    EXPECT_EQ(stringByUnescapingFromURLQuery("a+b%26c"), "a b&c");
    EXPECT_EQ(stringByUnescapingFromURLQuery("%c3%af"), "ï");
    // An empty input gives an empty, not null, string; a null result is how a broken escape is
    // reported, and lower-case hex is accepted.
    EXPECT_FALSE(stringByUnescapingFromURLQuery("").isNull());
    for (const char* broken : {"%FF", "%C3", "%ED%A0%80", "%zz", "abc%", "%4"})
        EXPECT_TRUE(stringByUnescapingFromURLQuery(broken).isNull()) << broken;
}

TEST(XMLSimpleEscaping, RoundTripsTheFiveMarkupCharacters)
{
    const QString text = "Tom & 'Jo' <b> \"ï\"";
    const QString escaped = "Tom &amp; &#x27;Jo&#x27; &lt;b&gt; &quot;ï&quot;";
    EXPECT_EQ(xmlSimpleEscapeString(text), escaped);
    EXPECT_EQ(xmlSimpleUnescapeString(escaped), text);

    QString inPlace = "a<b";
    EXPECT_EQ(&xmlSimpleEscape(inPlace), &inPlace);
    EXPECT_EQ(inPlace, "a&lt;b");
}

TEST(XMLSimpleEscaping, UnescapingReadsOddApostrophesAndDoubleEscapes)
{
    EXPECT_EQ(xmlSimpleUnescapeString("&#x39;&#x92;&#x96;"), "'''");
    // Unescaping reads the doubly escaped "&amp;lt;" as "<", while escaping does not leave an
    // existing "&amp;" alone.
    EXPECT_EQ(xmlSimpleUnescapeString("&amp;lt;"), "<");
    EXPECT_EQ(xmlSimpleEscapeString("&amp;"), "&amp;amp;");
}

TEST(FormEncoding, DecodesPairs)
{
    struct Case { QString text; QVariantMap expected; };
    // Traced: "x=1&&y" skips the empty pair and gives "y" an empty value; a repeated key keeps its
    // last value; only the first "=" splits a pair; and a pair whose key or value will not
    // unescape is dropped while the others stay.
    const Case cases[] = {
        {"x=1&&y", {{"x", "1"}, {"y", ""}}},
        {"x=1&x=2", {{"x", "2"}}},
        {"k=a=b", {{"k", "a=b"}}},
        {"%FF=1&ok=2&bad=%C3", {{"ok", "2"}}},
        {"movie_url=https%3A%2F%2Fa.b%2Fc%3Fd%3De&name=Zo%C3%AB+K", {{"movie_url", "https://a.b/c?d=e"}, {"name", "Zoë K"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto decoded = dictionaryWithFormEncodedString(c.text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.expected) << c.text.toStdString();
    }
    // Only a null string gives no map; an empty one gives an empty map.
    EXPECT_FALSE(dictionaryWithFormEncodedString(QString()).has_value());
}

TEST(FormEncoding, RoundTripsNonASCIIText)
{
    const QVariantMap dictionary = {
        {"name", "Zoë & Jürgen = friends"}, {"emoji", "😀 ok?"}, {"日本", "語/テキスト"}, {"empty", ""},
    };
    const QString encoded = stringWithFormEncodedComponents(dictionary);
    EXPECT_FALSE(encoded.contains(' '));
    EXPECT_EQ(encoded.count('&'), 3);
    EXPECT_EQ(dictionaryWithFormEncodedString(encoded), dictionary);
    // true is written as 1, as MivoValueDescription writes it.
    EXPECT_EQ(stringWithFormEncodedComponents({{"n", 3}, {"on", true}}), "n=3&on=1");
}

TEST(ValueDescription, WritesNumbersAsTheServiceReadsThem)
{
    struct Case { QVariant value; const char* text; };
    // The 64-bit value is above 2^53, so a trip through a double would change its last digit. The
    // float rows agree with seven significant digits and no trailing zeros: 29.97f is not exactly
    // 29.97, but at seven digits it rounds to 29.97000 and is written "29.97".
    const Case cases[] = {
        {true, "1"},
        {false, "0"},
        {42, "42"},
        {-7, "-7"},
        {qint64(9007199254740993), "9007199254740993"},
        {30.0f, "30"},
        {29.97f, "29.97"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.3333333"},
        {0.5, "0.5"},
        {QString("text as is"), "text as is"},
        {QString(""), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MivoValueDescription(c.value), c.text) << c.text;
}
