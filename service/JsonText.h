#pragma once

#include <QJsonObject>

#include <string>
#include <string_view>

namespace service {

// The compact JSON text of an object (keys in the object's order, strings in UTF-8 with quotes, backslashes and
// control characters escaped), written straight from the object: a reply's JSON is written once per change of a
// cine, and Qt's document writer costs more than making the object.
std::string compactJson(const QJsonObject& object);

// A JSON string of UTF-8 text, as compactJson writes the same text held in a QString (bytes that are not UTF-8
// read as U+FFFD).
void appendJsonString(std::string& out, std::string_view utf8);

// Writes an object's members straight into a text, each member given with its key. Qt keeps an object's keys in
// order, so the members are given in the order of their keys to write the same text as compactJson.
class JsonObjectText {
public:
    explicit JsonObjectText(std::string& out) : m_out(out) { m_out += '{'; }
    JsonObjectText(const JsonObjectText&) = delete;
    JsonObjectText& operator=(const JsonObjectText&) = delete;

    // The key, ready for its value's text.
    std::string& key(std::string_view name);
    void string(std::string_view name, std::string_view utf8) { appendJsonString(key(name), utf8); }
    void integer(std::string_view name, long long number);
    void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
    // A value already written as JSON text; nothing when it is empty.
    void text(std::string_view name, std::string_view json);
    void close() { m_out += '}'; }

private:
    std::string& m_out;
    bool m_first = true;
};

}
