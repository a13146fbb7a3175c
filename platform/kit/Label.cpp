/*
 * Measures and draws the label's text through TextLayout with the stored style. When asked, it
 * shrinks a copy of the font at draw time.
 */
#include "platform/kit/Label.h"

#include "platform/kit/Fonts.h"

namespace kit {

std::shared_ptr<Label> Label::make(const QRectF& frame)
{
    return std::shared_ptr<Label>(new Label(frame));
}

Label::Label(const QRectF& frame)
    : View(frame)
{
    m_style.font = Fonts::system();
    setUserInteractionEnabled(false);
}

void Label::setText(QString text)
{
    // Setting text equal to the current text does not ask for a redraw.
    if (text == m_text)
        return;
    m_text = std::move(text);
    setNeedsDisplay();
}

QSizeF Label::sizeThatFits(const QSizeF& size) const
{
    // Multi-line text wraps within the given width; one line takes the width it needs.
    const QSizeF limit(m_style.numberOfLines == 1 ? 0 : size.width(), 0);
    return TextLayout::measure(m_text, m_style, limit);
}

void Label::draw(QPainter& painter, const QRectF& rect)
{
    TextStyle style = m_style;
    // Shrinks the copy by one pixel size at a time until the one-line text fits the rect or
    // reaches the minimum, which is never below 1. The stored font is left unchanged.
    if (m_adjustsFontSize && style.numberOfLines == 1) {
        const int minimum = std::max(1, m_minimumFontSize);
        while (style.font.pixelSize() > minimum && TextLayout::measure(m_text, style, {}).width() > rect.width())
            style.font.setPixelSize(style.font.pixelSize() - 1);
    }
    const QColor color = m_highlighted && m_highlightedTextColor.isValid() ? m_highlightedTextColor : m_textColor;
    TextLayout::draw(painter, m_text, style, rect, color, m_shadowColor, m_shadowOffset);
}

}
