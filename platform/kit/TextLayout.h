#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace kit {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class TextAlignment { Left, Center, Right };

// How a plain text is set: font, lines (0: as many as needed), where lines break and how an overlong last line
// is cut.
struct TextStyle {
    QFont font;
    int numberOfLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    TextAlignment alignment = TextAlignment::Left;
};

// Plain text set in lines within a width; the shared engine of labels and button titles. Texts once set are
// kept (at most keptLayouts of them, by text, style and size) and measured and painted again from what was kept.
class TextLayout {
public:
    static constexpr size_t keptLayouts = 512;
    static size_t keptLayoutCount();
    static void clearKeptLayouts();

    // The size the text needs within size (a width or height of 0 or less is unbounded), rounded up to points.
    static QSizeF measure(const QString& text, const TextStyle& style, const QSizeF& size);
    // Draws the text centred vertically in rect, aligned horizontally per style.
    static void draw(QPainter& painter, const QString& text, const TextStyle& style, const QRectF& rect,
                     const QColor& color, const QColor& shadowColor = {}, const QPointF& shadowOffset = {});
};

}
