/*
 * Draws a pill or disc with centred bold text, sized from the text and a scale factor.
 */
#include "rezuraviziz/conversations/BadgeView.h"

#include "rezuraviziz/foundation/MivoLook.h"

#include <QFontMetricsF>
#include <QPainter>

std::shared_ptr<BadgeView> BadgeView::make(const QString& text, const QColor& textColor, const QColor& insetColor, double scale)
{
    const QFont font = MivoGetBoldFont(16);
    // Width grows with the text but never drops below the 30-point height, so short texts give a
    // circle. An 8-point advance gives 26, which is raised to 30, then becomes 60 by 60 at scale
    // 2.
    const double width = std::max(30.0, QFontMetricsF(font).horizontalAdvance(text) + 18);
    auto badge = std::shared_ptr<BadgeView>(new BadgeView(QRectF(0, 0, width * scale, 30 * scale)));
    badge->m_text = text;
    badge->m_textColor = textColor;
    badge->m_insetColor = insetColor;
    badge->m_scale = scale;
    badge->setBackgroundColor(Qt::transparent);
    badge->setUserInteractionEnabled(false);
    return badge;
}

void BadgeView::draw(QPainter& painter, const QRectF&)
{
    // Inset by one point; a corner radius of half the height rounds the ends fully.
    const QRectF r = bounds().adjusted(1, 1, -1, -1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_insetColor);
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // An empty text leaves just the disc.
    if (m_text.isEmpty())
        return;
    QFont font = MivoGetBoldFont(16);
    font.setPixelSize(std::max(1, int(16 * m_scale)));
    painter.setFont(font);
    painter.setPen(m_textColor);
    painter.drawText(r, Qt::AlignCenter, m_text);   // a count, never markup
}
