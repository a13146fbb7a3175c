/*
 * Keeps a string and an ordered list of attribute runs, and turns the runs into QTextLayout format
 * ranges. Runs are only ever appended, never merged or removed; attributesAt and formats both read
 * them in order, so a later run wins wherever it sets the same thing.
 */
#include "platform/kit/AttributedString.h"

namespace kit {

namespace {

QTextCharFormat charFormat(const TextAttributes& attributes)
{
    QTextCharFormat format;
    // FontPropertiesAll makes every property of the font replace what lies underneath, not only
    // the ones set explicitly.
    if (attributes.font)
        format.setFont(*attributes.font, QTextCharFormat::FontPropertiesAll);
    if (attributes.color)
        format.setForeground(*attributes.color);
    if (attributes.underline)
        format.setFontUnderline(*attributes.underline);
    return format;
}

}

AttributedString::AttributedString(QString text, const TextAttributes& attributes)
    : m_text(std::move(text))
{
    // Default attributes add no run.
    addAttributes(TextRange{0, length()}, attributes);
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes)
{
    const int start = std::clamp(range.location, 0, length());
    const int end = std::clamp(range.location + std::max(0, range.length), start, length());
    // E.g. length 5 with {3, 10} stores {3, 2}; empty ranges and attributes that set nothing are
    // skipped.
    if (end > start && attributes != TextAttributes{})
        m_runs.push_back({TextRange{start, end - start}, attributes});
}

TextAttributes AttributedString::attributesAt(int index) const
{
    TextAttributes merged;
    for (const auto& [range, attributes] : m_runs) {
        if (index < range.location || index >= range.end())
            continue;
        if (attributes.font)
            merged.font = attributes.font;
        if (attributes.color)
            merged.color = attributes.color;
        if (attributes.underline)
            merged.underline = attributes.underline;
    }
    return merged;
}

QList<QTextLayout::FormatRange> AttributedString::formats() const
{
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(qsizetype(m_runs.size()));
    for (const auto& [range, attributes] : m_runs) {
        QTextLayout::FormatRange format;
        format.start = range.location;
        format.length = range.length;
        // Fields left unset stay unset in the format, so what lies underneath shows through.
        format.format = charFormat(attributes);
        formats.push_back(format);
    }
    return formats;
}

}
