/*
 * Writes compact JSON text by hand from Qt's JSON values. writeValue picks the form by the value's
 * type and recurses through writeObject and arrays, and every string ends in appendEscaped.
 * compactJson writes a whole object into a fresh string. appendJsonString and JsonObjectText
 * instead append to a string the caller holds; JsonObjectText puts commas between members, and the
 * caller must end it with close().
 */
#include "service/JsonText.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace service {

namespace {

void writeValue(std::string& out, const QJsonValue& value);

// Quotes valid UTF-8 text, escaping what JSON needs escaped.
void appendEscaped(std::string& out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape are copied with one append each. For "a\"b": at i=1, "a"
    // is appended, \" is written and plain becomes 2; the final append at the end adds "b".
    size_t plain = 0;   // the start of the bytes not yet written
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // Bytes of 0x80 and above pass through unchanged, so multibyte UTF-8 sequences are kept
        // whole.
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
    out += '"';
}

void writeString(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendEscaped(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void writeNumber(std::string& out, double number)
{
    if (!std::isfinite(number)) {
        out += "null";   // JSON has no infinities
        return;
    }
    char text[32];
    std::to_chars_result written{};
    // Whole numbers below 2^53 in magnitude are written as integers, so 1e15 comes out as
    // 1000000000000000 rather than in exponent form. -0.0 also passes this test and is written as
    // 0.
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
        written = std::to_chars(text, text + sizeof text, static_cast<long long>(number));
    else
        written = std::to_chars(text, text + sizeof text, number);
    out.append(text, written.ptr);
}

void writeObject(std::string& out, const QJsonObject& object)
{
    out += '{';
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first)
            out += ',';
        first = false;
        writeString(out, it.key());
        out += ':';
        writeValue(out, it.value());
    }
    out += '}';
}

void writeValue(std::string& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        writeNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue& item : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, item);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object:
        writeObject(out, value.toObject());
        break;
    case QJsonValue::Null:
    // An Undefined value has no JSON form and is written as null, like Null.
    case QJsonValue::Undefined:
        out += "null";
        break;
    }
}

}

std::string compactJson(const QJsonObject& object)
{
    std::string out;
    out.reserve(512);
    writeObject(out, object);
    return out;
}

void appendJsonString(std::string& out, std::string_view utf8)
{
    // Text that is all ASCII is valid UTF-8 as it stands, so it is escaped directly without going
    // through a QString.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii)
        return appendEscaped(out, utf8);
    // Other text takes Qt's reading of UTF-8, so that bytes which are not UTF-8 turn out as in a QString.
    writeString(out, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::string& JsonObjectText::key(std::string_view name)
{
    // A comma goes before every member after the first. The string returned already holds the
    // quoted name and its colon, ready for the value.
    if (!m_first)
        m_out += ',';
    m_first = false;
    m_out += '"';
    m_out += name;
    m_out += "\":";
    return m_out;
}

void JsonObjectText::integer(std::string_view name, long long number)
{
    std::string& out = key(name);
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, number);
    out.append(text, written.ptr);
}

void JsonObjectText::text(std::string_view name, std::string_view json)
{
    // Empty text writes neither the key nor a value and leaves m_first unchanged, so the member is
    // left out entirely.
    if (!json.empty())
        key(name) += json;
}

}
