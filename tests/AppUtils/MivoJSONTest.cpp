/*
 * Tests MivoJSON's decode, encode and lookup helpers and the URL building of MivoServiceUrls. JSON
 * null is treated like a missing key, numeric ids must come back as strings with every digit, and
 * input that is not one complete JSON value decodes to undefined. The URL test holds the
 * 'serviceUrl' setting through a ScopedSetting while the URLs are built.
 */
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "tests/support/ScopedSetting.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(MivoJSON, NullAndMissingValuesAreAbsent)
{
    const QJsonObject object = MivoDecodeJSONData(R"({"a":null,"b":0,"c":""})").toObject();
    // An explicit null reads as undefined, the same as a missing key, while 0 and the empty string
    // are real values that override the defaults.
    EXPECT_TRUE(MivoGetJSONValue(object, "a").isUndefined());
    EXPECT_TRUE(MivoGetJSONValue(object, "missing").isUndefined());
    EXPECT_EQ(MivoGetJSONValue(object, "b").toInt(-1), 0);
    EXPECT_EQ(MivoGetJSONValue(object, "c").toString("x"), "");
}

TEST(MivoJSON, IdsSentAsNumbersKeepEveryDigit)
{
    const QJsonObject object =
        MivoDecodeJSONData(R"({"id":1234567890123456789,"s":"77","f":1.5,"t":true,"n":false,"o":{},"a":[]})").toObject();
    // The 19-digit id exceeds the 2^53 limit of exact doubles, so every digit surviving shows the
    // value was not rounded through a double.
    EXPECT_EQ(MivoGetStringValue(object.value("id")), "1234567890123456789");
    EXPECT_EQ(MivoGetStringValue(object.value("s")), "77");
    EXPECT_EQ(MivoGetStringValue(object.value("f")), "1.5");
    // Booleans are numbers with a string value of their own.
    EXPECT_EQ(MivoGetStringValue(object.value("t")), "1");
    EXPECT_EQ(MivoGetStringValue(object.value("n")), "0");
    // Objects and arrays have no string value and give a null QString.
    EXPECT_TRUE(MivoGetStringValue(object.value("o")).isNull());
    EXPECT_TRUE(MivoGetStringValue(object.value("a")).isNull());
}

TEST(MivoJSON, DecodesScalarsAndRefusesGarbage)
{
    EXPECT_EQ(MivoDecodeJSONData("\"text\"").toString(), "text");
    EXPECT_TRUE(MivoDecodeJSONData("null").isNull());
    // Empty input, a parse error and trailing data all give undefined, which stays apart from the
    // valid literal null above.
    EXPECT_TRUE(MivoDecodeJSONData("").isUndefined());
    EXPECT_TRUE(MivoDecodeJSONData("{not json").isUndefined());
    EXPECT_TRUE(MivoDecodeJSONData("1] [2").isUndefined());
    // Encoding is compact, with no spaces.
    EXPECT_EQ(MivoEncodeJSONString(QJsonArray{"a", 1}), R"(["a",1])");
    EXPECT_EQ(MivoEncodeJSONString(QJsonValue("x")), R"("x")");
}

TEST(MivoServiceUrls, CallUrlsFollowTheServiceSetting)
{
    ScopedSetting url("serviceUrl", QStringLiteral("http://127.0.0.1:8080/"));
    // The trailing slash is dropped, and each API path gets '.json' appended.
    EXPECT_EQ(MivoGetServiceBaseUrl(), "http://127.0.0.1:8080");
    EXPECT_EQ(MivoGetApiUrl("like"), "http://127.0.0.1:8080/like.json");
    EXPECT_EQ(MivoGetApiUrl("activity/personal"), "http://127.0.0.1:8080/activity/personal.json");
}
