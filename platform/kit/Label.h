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
    void setFont(const QFont& font);
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    const QColor& highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor& color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    TextAlignment textAlignment() const { return m_style.alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_style.numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_style.lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    const QColor& textShadowColor() const { return m_shadowColor; }
    void setTextShadowColor(const QColor& color);
    const QPointF& textShadowOffset() const { return m_shadowOffset; }
    void setTextShadowOffset(const QPointF& offset);
    // A one-line text too wide for the label is drawn smaller, down to the minimum size.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    int minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(int size);

    const TextStyle& textStyle() const { return m_style; }

    QSizeF sizeThatFits(const QSizeF& size) const override;

protected:
    explicit Label(const QRectF& frame);

    void draw(QPainter& painter, const QRectF& rect) override;

private:
    QString m_text;
    TextStyle m_style;
    QColor m_textColor = Qt::black;
    QColor m_highlightedTextColor;
    bool m_highlighted = false;
    QColor m_shadowColor;
    QPointF m_shadowOffset = QPointF(0, -1);
    bool m_adjustsFontSize = false;
    int m_minimumFontSize = 0;
};

}
