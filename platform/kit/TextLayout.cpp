/*
 * Sets plain text in lines with QTextLayout, cutting whatever does not fit into the last line, and
 * measures and paints it from what was set. setText does the line breaking and eliding into a
 * SetText. SetCache keeps each result together with its QTextLayout, keyed by text, font, line
 * count, break mode and bounds. TextLayout::measure and TextLayout::draw both fetch through
 * setCache().find, so measuring a label and then painting it at the same size shapes the text
 * once. The cache is used only on the main thread and is emptied when the application goes away.
 */
#include "platform/kit/TextLayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QTextLayout>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kit {

namespace {

// One set line: its span of the text, its width and its top. Lines with text are drawn as that
// string; the others are drawn from the kept QTextLayout.
struct SetLine {
    QString text;      // set when the line is elided, else empty
    int start = 0;
    int length = 0;
    double width = 0;
    double y = 0;      // top of the line
};

struct SetText {
    std::vector<SetLine> lines;
    double width = 0;
    double height = 0;
    double ascent = 0;
};

// Breaks text into lines no wider than maxWidth. It stops at numberOfLines or at the last line
// that fits maxHeight (0 or less means unbounded for either). Any text left over is put into the
// last line, elided or whole. The result's height is the line count times the font's line height.
SetText setText(const QString& source, const TextStyle& style, double maxWidth, double maxHeight, QTextLayout& layout)
{
    SetText result;
    QString text = source;
    // A line separator has the same length as '\n', so line starts and lengths still index the
    // source text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const bool wraps = style.numberOfLines != 1
        || style.lineBreakMode == LineBreakMode::WordWrap || style.lineBreakMode == LineBreakMode::CharWrap;
    const bool singleLine = style.numberOfLines == 1;
    // A single line is never wrapped. Any other line count wraps, at any character for CharWrap,
    // otherwise at word boundaries and anywhere only when a word is too long.
    QTextOption option;
    if (!wraps || singleLine)
        option.setWrapMode(QTextOption::NoWrap);
    else
        option.setWrapMode(style.lineBreakMode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                                          : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(text);
    layout.setFont(style.font);
    layout.setTextOption(option);
    const QFontMetricsF metrics(style.font);
    const double lineHeight = metrics.height();
    result.ascent = metrics.ascent();
    // An unbounded width becomes a huge finite one, a quarter of the largest double, so sums with
    // it stay finite.
    const double width = maxWidth > 0 ? maxWidth : std::numeric_limits<double>::max() / 4;
    const int maxLines = style.numberOfLines > 0 ? style.numberOfLines : std::numeric_limits<int>::max();

    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // This line is the last when it reaches the line limit, or when a further line would pass
        // maxHeight (with 0.01 of slack). The first line is always kept. Example: a line height of
        // 20 and maxHeight 50 give lines at y 0 and 20; at y 20, 20 + 40 > 50.01, so two lines are
        // set, 40 high.
        const bool last = int(result.lines.size()) + 1 == maxLines
            || (maxHeight > 0 && y + 2 * lineHeight > maxHeight + 0.01 && !result.lines.empty());
        result.lines.push_back({{}, line.textStart(), line.textLength(), line.naturalTextWidth(), y});
        y += lineHeight;
        if (last)
            break;
    }
    layout.endLayout();
    if (result.lines.empty())
        return result;

    // Text left over after the last line is cut into it, as the mode says.
    SetLine& lastLine = result.lines.back();
    const int end = lastLine.start + lastLine.length;
    // Overflow is either text beyond the last line or a last line wider than maxWidth, as an
    // unwrapped single line can be.
    const bool overflow = end < text.size() || (maxWidth > 0 && lastLine.width > maxWidth + 0.01);
    if (overflow) {
        Qt::TextElideMode elide = Qt::ElideNone;
        switch (style.lineBreakMode) {
        case LineBreakMode::TruncateHead: elide = Qt::ElideLeft; break;
        case LineBreakMode::TruncateMiddle: elide = Qt::ElideMiddle; break;
        case LineBreakMode::TruncateTail: elide = Qt::ElideRight; break;
        case LineBreakMode::WordWrap:
        // Wrapping modes elide the tail only after several lines; a single wrapped line is clipped
        // instead.
        case LineBreakMode::CharWrap: elide = result.lines.size() > 1 ? Qt::ElideRight : Qt::ElideNone; break;
        case LineBreakMode::Clip: break;
        }
        QString rest = text.mid(lastLine.start);
        // Separators in the leftover become spaces, so all of it can sit on the one last line.
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        if (elide != Qt::ElideNone && maxWidth > 0) {
            lastLine.text = metrics.elidedText(rest, elide, maxWidth);
            lastLine.width = metrics.horizontalAdvance(lastLine.text);
        } else if (end < text.size()) {
            lastLine.text = rest;
            lastLine.width = metrics.horizontalAdvance(rest);
        }
    }
    for (const SetLine& line : result.lines)
        result.width = std::max(result.width, maxWidth > 0 ? std::min(line.width, maxWidth) : line.width);
    result.height = y;
    return result;
}

// A text set in lines, kept for measuring and painting it again.
struct Set {
    QTextLayout layout;
    SetText text;
};

// Everything that changes how the text is set. Alignment is left out because it only shifts lines
// when they are drawn.
struct SetKey {
    QString text;
    QFont font;
    int numberOfLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    double width = 0;
    double height = 0;
    friend bool operator==(const SetKey&, const SetKey&) = default;
};

size_t qHash(const SetKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.numberOfLines, int(key.lineBreakMode), key.width, key.height);
}

// The texts set most recently, by text, style and the size they were set in: a row's labels painted strip by
// strip, or again when it scrolls back, are shaped once. Kept for the main thread, like the views; a text set on
// another thread (an image drawn in the background) is set afresh each time.
class SetCache {
public:
    // Returns the kept set for these arguments, or sets the text and keeps it. The returned
    // shared_ptr keeps a set alive for its caller even after it is dropped from the cache.
    std::shared_ptr<const Set> find(const QString& text, const TextStyle& style, double width, double height)
    {
        const auto made = [&] {
            auto set = std::make_shared<Set>();
            set->text = setText(text, style, width, height, set->layout);
            return set;
        };
        // Without an application, or off its thread, the cache is not touched at all.
        if (const auto* app = QCoreApplication::instance(); !app || QThread::currentThread() != app->thread())
            return made();
        SetKey key{text, style.font, style.numberOfLines, style.lineBreakMode, width, height};
        if (const auto it = m_sets.constFind(key); it != m_sets.constEnd())
            return *it;
        auto set = made();
        // When full, the oldest quarter (128 of 512) goes at once, so eviction runs once per 128
        // insertions. The order is that of insertion; a hit does not make a set newer.
        if (size_t(m_order.size()) >= TextLayout::keptLayouts) {
            const size_t drop = TextLayout::keptLayouts / 4;
            for (size_t i = 0; i < drop; ++i)
                m_sets.remove(m_order[i]);
            m_order.erase(m_order.begin(), m_order.begin() + qsizetype(drop));
        }
        m_sets.insert(key, set);
        m_order.push_back(std::move(key));
        return set;
    }
    void clear()
    {
        m_sets.clear();
        m_order.clear();
    }
    size_t size() const { return size_t(m_sets.size()); }

private:
    QHash<SetKey, std::shared_ptr<const Set>> m_sets;
    QList<SetKey> m_order;   // oldest first
};

SetCache& setCache()
{
    // Let go with the application, while fonts can still be let go of.
    static SetCache& cache = [] () -> SetCache& {
        static SetCache kept;
        qAddPostRoutine([] { setCache().clear(); });
        return kept;
    }();
    return cache;
}

}

QSizeF TextLayout::measure(const QString& text, const TextStyle& style, const QSizeF& size)
{
    // Empty text measures 0×0 without going through the cache.
    if (text.isEmpty())
        return {0, 0};
    const SetText& set = setCache().find(text, style, size.width(), size.height())->text;
    // Rounded up to whole points, e.g. 40.3 × 40 becomes 41 × 40.
    return QSizeF(std::ceil(set.width), std::ceil(set.height));
}

size_t TextLayout::keptLayoutCount()
{
    return setCache().size();
}

void TextLayout::clearKeptLayouts()
{
    setCache().clear();
}

void TextLayout::draw(QPainter& painter, const QString& text, const TextStyle& style, const QRectF& rect,
                      const QColor& color, const QColor& shadowColor, const QPointF& shadowOffset)
{
    // Nothing is drawn for empty text or a rect with no width. The rect's width is always the
    // width the text is set in.
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const auto kept = setCache().find(text, style, rect.width(), rect.height());
    const SetText& set = kept->text;
    const QTextLayout& layout = kept->layout;
    // Centres the set block vertically. A block taller than the rect starts above it.
    const double top = rect.top() + (rect.height() - set.height) / 2;
    const auto paint = [&](const QColor& ink, const QPointF& offset) {
        painter.setPen(ink);
        painter.setFont(style.font);
        for (const SetLine& line : set.lines) {
            double x = rect.left();
            if (style.alignment == TextAlignment::Center)
                x += (rect.width() - line.width) / 2;
            else if (style.alignment == TextAlignment::Right)
                x += rect.width() - line.width;
            const QPointF origin = QPointF(x, top + line.y) + offset;
            // Elided or leftover lines are drawn as strings on their baseline, ascent below the
            // line's top. The others are drawn from the kept QTextLine, moved from its own
            // position to the origin.
            if (!line.text.isNull()) {
                painter.drawText(origin + QPointF(0, set.ascent), line.text);
            } else {
                const QTextLine textLine = layout.lineForTextPosition(line.start);
                textLine.draw(&painter, origin - QPointF(textLine.x(), textLine.y()));
            }
        }
    };
    painter.save();
    // The clip is wider by a point on the left and by a point plus the shadow's horizontal offset
    // on the right. It reaches a whole rect height above and below, so in effect only the sides
    // cut. Example: a 100×20 rect at the origin with no shadow clips to x −1…101, y −20…40.
    painter.setClipRect(rect.adjusted(-1, -rect.height(), 1 + std::abs(shadowOffset.x()), rect.height()), Qt::IntersectClip);
    // The shadow is drawn first so the text lies over it, and only when its colour is valid and
    // not fully transparent.
    if (shadowColor.isValid() && shadowColor.alpha() > 0)
        paint(shadowColor, shadowOffset);
    paint(color, {});
    painter.restore();
}

}
