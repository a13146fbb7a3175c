/*
 * Checks that compactJson turns a QJsonObject into text that Qt's parser reads back without error
 * as an equal object. It also checks that the text is byte for byte what QJsonDocument writes in
 * compact form. A table of objects covers escapes, control characters, non-ASCII text, numbers of
 * many sizes, empties, nulls, nesting and an odd key.
 */
#include "service/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Whatever the object holds, its text reads back as the same object and is compact.
using service::compactJson;

TEST(ServiceJsonText, ReadsBackAsTheSameObject)
{
    const QJsonObject nested{{QStringLiteral("city"), QStringLiteral("Zürich")}, {QStringLiteral("latitude"), 47.3769},
                             {QStringLiteral("longitude"), -0.000001}};
    const QJsonObject objects[] = {
        {},
        {{QStringLiteral("id"), QStringLiteral("42")}, {QStringLiteral("like_count"), 3}, {QStringLiteral("private_cine"), false}},
        {{QStringLiteral("name"), QStringLiteral("quote \" backslash \\ slash / tab\t newline\n return\r")}},
        {{QStringLiteral("controls"), QString::fromUtf16(u"\u0001\u001f\b\f end")}},
        {{QStringLiteral("unicode"), QString::fromUtf16(u"caf\u00e9 \u65e5\u672c \U0001F3AC \u2028")}},
        {{QStringLiteral("numbers"), QJsonArray{0, -7, 1e15, 123456789012.0, 0.5, -2.25e-8, 1e300}}},
        {{QStringLiteral("empty"), QJsonArray()}, {QStringLiteral("nothing"), QJsonValue::Null},
         {QStringLiteral("place"), nested}, {QStringLiteral("list"), QJsonArray{nested, QStringLiteral(""), true}}},
        {{QString::fromUtf16(u"k\u00e9y \"odd\""), QStringLiteral("v")}},
    };
    for (const QJsonObject& object : objects) {
        const std::string text = compactJson(object);
        QJsonParseError error{};
        const QJsonDocument read = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        // ASSERT ends the whole test at the first text that fails to parse, before the object
        // comparisons could run on an empty read.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
        EXPECT_EQ(read.object(), object) << text;
        // Equal objects alone would let key order, spacing or number form differ; comparing with
        // Qt's compact bytes pins those too.
        EXPECT_EQ(QByteArray::fromStdString(text), QJsonDocument(object).toJson(QJsonDocument::Compact)) << text;
    }
}

}
