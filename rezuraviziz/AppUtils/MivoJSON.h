#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Reading and writing the service's JSON. A JSON null read from a server dictionary counts as absent: the
// readers give an undefined QJsonValue for it, as for a missing key. Integers keep all 64 bits (never read
// through a double).

// The dictionary's value for key; undefined when the key is missing or its value is JSON null.
QJsonValue MivoGetJSONValue(const QJsonObject& dictionary, const QString& key);

// The value itself when it is a string, its decimal text when it is a number, "1" or "0" for a boolean, else a
// null QString.
QString MivoGetStringValue(const QJsonValue& value);

// The parsed document (object, array, string, number or null); undefined for empty data or data that does
// not parse. Documents larger than maxJSONDocumentSize are refused.
QJsonValue MivoDecodeJSONData(const QByteArray& data);

// Compact UTF-8 JSON text of an object, array or scalar.
QByteArray MivoEncodeJSONData(const QJsonValue& value);
QString MivoEncodeJSONString(const QJsonValue& value);

inline constexpr qsizetype maxJSONDocumentSize = 64 * 1024 * 1024;
