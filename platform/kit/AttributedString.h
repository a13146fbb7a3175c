#pragma once

#include "platform/kit/TextRange.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <utility>
#include <vector>

namespace kit {

// The look of a stretch of text; what is not set comes from underneath (earlier attributes, then the view).
struct TextAttributes {
    std::optional<QFont> font = std::nullopt;
    std::optional<QColor> color = std::nullopt;
    std::optional<bool> underline = std::nullopt;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// A text with attributes on UTF-16 ranges. Attributes added later win where they set the same thing.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(QString text, const TextAttributes& attributes = {});

    const QString& string() const { return m_text; }
    int length() const { return int(m_text.size()); }

    // Ranges reaching past the text are cut to it.
    void addAttributes(TextRange range, const TextAttributes& attributes);
    // What applies at index, all runs merged.
    TextAttributes attributesAt(int index) const;
    const std::vector<std::pair<TextRange, TextAttributes>>& runs() const { return m_runs; }

    // The runs as formats a QTextLayout merges in order.
    QList<QTextLayout::FormatRange> formats() const;

private:
    QString m_text;
    std::vector<std::pair<TextRange, TextAttributes>> m_runs;
};

}
