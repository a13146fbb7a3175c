/*
 * Reads values out of server JSON and converts between JSON values and UTF-8 text. Decoding and
 * encoding both pass bare scalars through a one-element array, since QJsonDocument only holds an
 * object or an array at the top.
 */
#include "rezuraviziz/AppUtils/MivoJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

QJsonValue MivoGetJSONValue(const QJsonObject& dictionary, const QString& key)
{
    const QJsonValue value = dictionary.value(key);
    // A JSON null becomes undefined here, so callers test one state for both a missing key and a
    // null value.
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

QString MivoGetStringValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble()) {
        const QVariant number = value.toVariant();
        // Whole numbers parsed from the text are held as 64-bit integers and print exactly; other
        // numbers print with 17 significant digits, enough to read back the same double (0.1 gives
        // "0.10000000000000001").
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        const double d = value.toDouble();
        return QString::number(d, 'g', 17);
    }
    return {};
}

QJsonValue MivoDecodeJSONData(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > maxJSONDocumentSize)
        return QJsonValue(QJsonValue::Undefined);
    // QJsonDocument only takes an object or an array at the top; wrapping lets scalars through as well.
    QByteArray wrapped;
    wrapped.reserve(data.size() + 2);
    wrapped.append('[').append(data).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // Data holding more than one value, such as "1,2", parses to a two-element array and is
    // refused by the size check.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

QByteArray MivoEncodeJSONData(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar is written as a one-element array, "[5]" for 5, and the brackets are cut off to
    // leave "5".
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QString MivoEncodeJSONString(const QJsonValue& value)
{
    return QString::fromUtf8(MivoEncodeJSONData(value));
}
