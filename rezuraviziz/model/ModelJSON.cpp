/*
 * Reads 32-bit integers and booleans from JSON values of any scalar kind, clamping integers into
 * int range.
 */
#include "rezuraviziz/model/ModelJSON.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int clampToInt(long double value)
{
    constexpr long double low = std::numeric_limits<int>::min();
    constexpr long double high = std::numeric_limits<int>::max();
    // Clamping in long double before converting keeps out-of-range values defined: 3e9 becomes
    // 2147483647 and -3e9 becomes -2147483648.
    return int(std::clamp(value, low, high));
}

int leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long double magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min<long double>(magnitude * 10 + (text[i].unicode() - u'0'), 1e12L);
    return clampToInt(negative ? -magnitude : magnitude);
}

}

std::optional<int> MivoGetIntValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        // Integral numbers come back as 64-bit integers and are clamped from those exactly, with
        // no rounding through double.
        if (number.typeId() == QMetaType::LongLong)
            return clampToInt(number.toLongLong());
        const double d = value.toDouble();
        // Fractions are truncated toward zero, so -2.7 gives -2; NaN gives 0.
        return std::isnan(d) ? 0 : clampToInt(std::trunc(d));
    }
    case QJsonValue::String:
        return leadingInteger(value.toString());
    default:
        return std::nullopt;
    }
}

std::optional<bool> MivoGetBoolValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String: {
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        while (i < text.size() && text[i] == u'0')
            ++i;
        // Blanks, one sign and leading zeros are skipped first, so "", "0" and "-000" are false,
        // "007" is true, and "0.5" is false because "." follows the zero.
        if (i == text.size())
            return false;
        const QChar c = text[i];
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    default:
        return std::nullopt;
    }
}
