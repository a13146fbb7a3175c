/*
 * Declares a view that keeps its text plus a TextStyle of font, alignment, line count and line
 * breaking, which sizeThatFits and draw pass to TextLayout. Colours, highlight, shadow and the
 * shrink settings are kept beside the style and applied when drawing.
 */
#pragma once

#include "platform/kit/TextLayout.h"
#include "platform/kit/View.h"

#include <QString>

namespace kit {

// A plain text (never interpreted as markup), drawn centred vertically in the label's bounds. Labels take no
// touches unless told to.
class Label : public View {
public:
    static std::shared_ptr<Label> make(const QRectF& frame = {});

    const QString& text() const { return m_text; }
    void setText(QString text);
    const QFont& font() const { return m_style.font; }
    void setFont(const QFont& font) { changeDisplayed(m_style.font, font); }
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { changeDisplayed(m_textColor, color); }
    const QColor& highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor& color) { changeDisplayed(m_highlightedTextColor, color); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { changeDisplayed(m_highlighted, highlighted); }
    TextAlignment textAlignment() const { return m_style.alignment; }
    void setTextAlignment(TextAlignment alignment) { changeDisplayed(m_style.alignment, alignment); }
    int numberOfLines() const { return m_style.numberOfLines; }
    // Negative counts become 0. Only a count of 1 measures on one line and lets the font shrink.
    void setNumberOfLines(int lines) { changeDisplayed(m_style.numberOfLines, std::max(0, lines)); }
    LineBreakMode lineBreakMode() const { return m_style.lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode) { changeDisplayed(m_style.lineBreakMode, mode); }
    const QColor& textShadowColor() const { return m_shadowColor; }
    void setTextShadowColor(const QColor& color) { changeDisplayed(m_shadowColor, color); }
    const QPointF& textShadowOffset() const { return m_shadowOffset; }
    void setTextShadowOffset(const QPointF& offset) { changeDisplayed(m_shadowOffset, offset); }
    // A one-line text too wide for the label is drawn smaller, down to the minimum size.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    // Has an effect only while numberOfLines is 1.
    void setAdjustsFontSizeToFitWidth(bool adjusts) { changeDisplayed(m_adjustsFontSize, adjusts); }
    int minimumFontSize() const { return m_minimumFontSize; }
    // Negative sizes become 0; drawing still never shrinks below a size of 1.
    void setMinimumFontSize(int size) { changeDisplayed(m_minimumFontSize, std::max(0, size)); }

    const TextStyle& textStyle() const { return m_style; }

    QSizeF sizeThatFits(const QSizeF& size) const override;

protected:
    explicit Label(const QRectF& frame);

    void draw(QPainter& painter, const QRectF& rect) override;

private:
    QString m_text;
    TextStyle m_style;
    QColor m_textColor = Qt::black;
    // Invalid by default, so a highlighted label draws in its normal text colour until a
    // highlighted colour is set.
    QColor m_highlightedTextColor;
    // Used only to choose between highlightedTextColor and textColor when drawing.
    bool m_highlighted = false;
    QColor m_shadowColor;
    QPointF m_shadowOffset = QPointF(0, -1);
    bool m_adjustsFontSize = false;
    int m_minimumFontSize = 0;
};

}
