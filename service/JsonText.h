#pragma once

#include <QJsonObject>

#include <string>

namespace service {

// The compact JSON text of an object (keys in the object's order, strings in UTF-8 with quotes, backslashes and
// control characters escaped), written straight from the object: a reply's JSON is written once per change of a
// cine, and Qt's document writer costs more than making the object.
std::string compactJson(const QJsonObject& object);

}
