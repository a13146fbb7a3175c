/*
 * Converts text to and from URL query escaping and form encoding, and escapes five markup
 * characters. The form functions build on the query escaping, and MivoValueDescription turns each
 * map value into the text that form encoding then escapes.
 */
#include "rezuraviziz/model/MivoExtensions.h"

#include <QLocale>
#include <QStringDecoder>
#include <QStringList>

QString stringByEscapingForURLQuery(const QString& text)
{
    // The space is exempted from percent-encoding only so it can be rewritten as "+"; a literal
    // "+" is still escaped, so "a b+c" becomes "a+b%2Bc".
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(" ")).replace(QLatin1Char(' '), QLatin1Char('+'));
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 lowercases an ASCII letter, so "A" to "F" and "a" to "f" both give 10 to
    // 15; every other character gives -1.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}

QString stringByUnescapingFromURLQuery(const QString& text)
{
    const QByteArray escaped = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped.at(i);
        if (c != '%') {
            bytes.append(c == '+' ? ' ' : c);
            continue;
        }
        // Both hex digits must fit before the end, so a trailing "%" or "%4" makes the whole
        // result null; "%41" appends byte 65.
        const int high = i + 2 < escaped.size() ? hexValue(escaped.at(i + 1)) : -1;
        const int low = high >= 0 ? hexValue(escaped.at(i + 2)) : -1;
        if (low < 0)
            return {};
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    // Null is kept for failure only: an empty decode becomes empty text, which
    // dictionaryWithFormEncodedString then keeps.
    return result.isNull() ? QStringLiteral("") : result;
}

QString& xmlSimpleEscape(QString& text)
{
    return text.replace(QLatin1String("&"), QLatin1String("&amp;"))
        .replace(QLatin1String("\""), QLatin1String("&quot;"))
        .replace(QLatin1String("'"), QLatin1String("&#x27;"))
        .replace(QLatin1String(">"), QLatin1String("&gt;"))
        .replace(QLatin1String("<"), QLatin1String("&lt;"));
}

QString& xmlSimpleUnescape(QString& text)
{
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#x27;"), QLatin1String("'"))
        .replace(QLatin1String("&#x39;"), QLatin1String("'"))
        .replace(QLatin1String("&#x92;"), QLatin1String("'"))
        .replace(QLatin1String("&#x96;"), QLatin1String("'"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"));
}

QString xmlSimpleEscapeString(QString text)
{
    // Taking text by value leaves the caller's string unchanged; the escaped copy is returned.
    return xmlSimpleEscape(text);
}

QString xmlSimpleUnescapeString(QString text)
{
    return xmlSimpleUnescape(text);
}

std::optional<QVariantMap> dictionaryWithFormEncodedString(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    QVariantMap dictionary;
    // Empty pieces from "&&" or a trailing "&" are skipped; the split is at the first "=", so
    // "a=b=c" maps "a" to "b=c".
    for (const QString& piece : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString key = stringByUnescapingFromURLQuery(equals < 0 ? piece : piece.left(equals));
        const QString value = equals < 0 ? QStringLiteral("") : stringByUnescapingFromURLQuery(piece.mid(equals + 1));
        if (!key.isNull() && !value.isNull())
            dictionary.insert(key, value);
    }
    return dictionary;
}

QString stringWithFormEncodedComponents(const QVariantMap& dictionary)
{
    QStringList pieces;
    // QVariantMap iterates in key order, so {b: true, a: 1.5} gives "a=1.5&b=1".
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        pieces.append(stringByEscapingForURLQuery(it.key()) + QLatin1Char('=')
                      + stringByEscapingForURLQuery(MivoValueDescription(it.value())));
    return pieces.join(QLatin1Char('&'));
}

QString MivoValueDescription(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Float:
        // Seven significant digits print a float without its binary noise, so 29.97f gives
        // "29.97".
        return QString::number(value.toFloat(), 'g', 7);
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();   // text, and integers of every width in decimal
    }
}
