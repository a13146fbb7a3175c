/*
 * Thin helpers over the kit attributed label. An adapter lets the comment markup reader set link
 * style, text and links. A range-checked link adder sits beside it, along with a layout helper
 * that bolds one span and fits the label's height to its text at a given width.
 */
#include "rezuraviziz/conversations/ConversationLabels.h"

void AttributedLabelLinks::setLinkAttributes(const QColor& color, const QFont& font)
{
    kit::TextAttributes attributes;
    attributes.color = color;
    attributes.font = font;
    m_label.setLinkAttributes(attributes);
}

void AttributedLabelLinks::addLinkToURL(const QUrl& url, TextRange range)
{
    MivoAddLinkInText(m_label, url, range);
}

bool MivoAddLinkInText(kit::AttributedLabel& label, const QUrl& url, TextRange range)
{
    // On a 7-character text, a range at 5 of length 3 ends at 8 and is refused; so is any zero
    // length.
    if (range.location < 0 || range.length <= 0 || range.end() > label.text().size())
        return false;
    label.addLinkToURL(url, kit::TextRange{range.location, range.length});
    return true;
}

void MivoLayOutLabel(kit::AttributedLabel& label, double width, const QString& text, const QString& bold,
                     const QFont& font, const QFont& boldFont, const QColor& color)
{
    label.setFont(font);
    label.setTextColor(color);
    label.setNumberOfLines(0);
    // The empty check matters because indexOf would find an empty string at 0; -1 means nothing is
    // bolded.
    const qsizetype at = bold.isEmpty() ? -1 : text.indexOf(bold, 0, Qt::CaseInsensitive);
    label.setText(text, [&](kit::AttributedString& string) {
        if (at >= 0) {
            kit::TextAttributes attributes;
            attributes.font = boldFont;
            attributes.color = color;
            string.addAttributes(kit::TextRange{int(at), int(bold.size())}, attributes);
        }
    });
    const QSizeF size = label.sizeThatFits(QSizeF(width, 100000));
    label.setSize(QSizeF(width, std::ceil(size.height())));
}
