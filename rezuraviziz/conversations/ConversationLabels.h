#pragma once

#include "platform/kit/AttributedLabel.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/TextRange.h"

#include <QString>
#include <QUrl>

// Fills an attributed label from comment markup.
class AttributedLabelLinks final : public CommentLinkLabel {
public:
    explicit AttributedLabelLinks(kit::AttributedLabel& label) : m_label(label) {}
    QFont font() const override { return m_label.font(); }
    void setLinkAttributes(const QColor& color, const QFont& font) override;
    void setText(const QString& text) override { m_label.setText(text); }
    void addLinkToURL(const QUrl& url, TextRange range) override;

private:
    kit::AttributedLabel& m_label;
};

// Adds the link unless its range reaches past the label's text (a range read from markup can outlive the text
// it was made for); true when added.
bool MivoAddLinkInText(kit::AttributedLabel& label, const QUrl& url, TextRange range);

// Lays the text into the label at width with the label's own font and colour, the first occurrence of bold
// (ignoring case) in boldFont, and sizes the label to its text. Every character is drawn as plain text.
void MivoLayOutLabel(kit::AttributedLabel& label, double width, const QString& text, const QString& bold,
                     const QFont& font, const QFont& boldFont, const QColor& color);
