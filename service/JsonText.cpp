#include "service/JsonText.h"

#include <QJsonArray>
#include <QJsonValue>

#include <charconv>
#include <cmath>

namespace service {

namespace {

void writeValue(std::string& out, const QJsonValue& value);

void writeString(std::string& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void writeNumber(std::string& out, double number)
{
    if (!std::isfinite(number)) {
        out += "null";   // JSON has no infinities
        return;
    }
    char text[32];
    std::to_chars_result written{};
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

}
