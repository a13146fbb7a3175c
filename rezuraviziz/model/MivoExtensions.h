#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Text escaping for URL queries and simple markup, and form-encoded query text.

// Percent-escapes the text's UTF-8 bytes, keeping only ASCII letters, digits and "-_.~" as they are, and writes
// a space as "+".
QString stringByEscapingForURLQuery(const QString& text);
// Reads "+" as a space and decodes the percent escapes as UTF-8; a null QString when an escape is malformed or
// the bytes are not valid UTF-8.
QString stringByUnescapingFromURLQuery(const QString& text);

// Escapes & " ' > < as entities, the ampersand first.
QString& xmlSimpleEscape(QString& text);
// Reverses xmlSimpleEscape; "&#x39;", "&#x92;" and "&#x96;" are read as the apostrophe as well.
QString& xmlSimpleUnescape(QString& text);
QString xmlSimpleEscapeString(QString text);
QString xmlSimpleUnescapeString(QString text);

// The pairs of "key=value&key=value" text, unescaped; a piece without "=" maps to the empty text, a later key
// replaces an earlier one and a piece that does not unescape is dropped. nullopt for a null text.
std::optional<QVariantMap> dictionaryWithFormEncodedString(const QString& text);
// The map as form-encoded text, the escaped descriptions of its values.
QString stringWithFormEncodedComponents(const QVariantMap& dictionary);

// A value as the service reads it in a form: text unchanged, booleans as 1 or 0, integers in decimal, 32-bit
// floats with at most 7 significant digits and no trailing zeros (30, 29.97), doubles in their shortest exact form.
QString MivoValueDescription(const QVariant& value);
