/*
 * Draws an attributed text with links and turns touches on it into delegate calls. Every setter
 * that changes the text or how it is broken into lines clears the cached layouts, and setWithin
 * lays the text out again on demand, keeping the two most recent widths; sizeThatFits, draw and
 * hit testing all read their lines from it. A point maps to a character through characterAt and
 * then to the first link holding that character; pointInside uses this so the label claims touches
 * only over links, or over any drawn character when it takes touches on its text. touchesBegan
 * records what was pressed, and touchesEnded reports only when the release lands on that same
 * link, or on text outside the links.
 */
#include "platform/kit/AttributedLabel.h"

#include "platform/kit/Fonts.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Touch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kit {

std::shared_ptr<AttributedLabel> AttributedLabel::make(const QRectF& frame)
{
    return std::shared_ptr<AttributedLabel>(new AttributedLabel(frame));
}

AttributedLabel::AttributedLabel(const QRectF& frame)
    : View(frame)
    , m_font(Fonts::system())
{
    m_linkAttributes.color = QColor(28, 86, 168);
    m_linkAttributes.underline = true;
}

void AttributedLabel::setText(const QString& text)
{
    setAttributedText(AttributedString(text));
}

void AttributedLabel::setText(const QString& text, const std::function<void(AttributedString&)>& configure)
{
    AttributedString string(text);
    if (configure)
        configure(string);
    setAttributedText(std::move(string));
}

// Drops every cached layout. Any change to the text, font, links, alignment or line count must
// call it before the next measure or draw, or stale lines are used; the text colour needs no call
// because it is applied as the pen at draw time.
void AttributedLabel::textChanged()
{
    m_sets.clear();
}

const AttributedLabel::Set& AttributedLabel::setWithin(double width) const
{
    // All widths of 0 or less share one cache entry, meaning unbounded.
    const double bounded = width > 0 ? width : 0;
    const auto it = std::find_if(m_sets.begin(), m_sets.end(), [bounded](const Set& set) { return set.width == bounded; });
    if (it != m_sets.end()) {
        // Moves the hit to the front and keeps the rest in order, e.g. [100, 200] looking up 200
        // gives [200, 100]. The returned reference holds only until the next call, which may
        // insert or drop entries.
        std::rotate(m_sets.begin(), it, it + 1);
        return m_sets.front();
    }
    auto layout = std::make_shared<QTextLayout>();
    const double height = layOut(*layout, bounded);
    m_sets.insert(m_sets.begin(), Set{bounded, std::move(layout), height});
    // Keeps the two most recent widths, e.g. after 100, 200, then 300 the cache is [300, 200].
    if (m_sets.size() > 2)
        m_sets.pop_back();
    return m_sets.front();
}

void AttributedLabel::setAttributedText(AttributedString text)
{
    textChanged();
    m_text = std::move(text);
    // Old link ranges pointed into the old text, and a press under way must not report a link that
    // no longer exists.
    m_links.clear();
    m_pressedLink.reset();
    setNeedsDisplay();
}

void AttributedLabel::setFont(const QFont& font)
{
    textChanged();
    m_font = font;
    setNeedsDisplay();
}

void AttributedLabel::setTextColor(const QColor& color)
{
    m_textColor = color;
    setNeedsDisplay();
}

void AttributedLabel::addLinkToURL(const QUrl& url, TextRange range)
{
    // Cut to the text, e.g. length 10 with {8, 5} gives {8, 2}; {12, 3} or a negative length gives
    // an empty range and no link.
    const int start = std::clamp(range.location, 0, m_text.length());
    const int end = std::clamp(range.location + std::max(0, range.length), start, m_text.length());
    if (end <= start)
        return;
    textChanged();
    m_links.push_back({url, TextRange{start, end - start}});
    // Added as a run, so the look of a later overlapping link wins, while linkAtPoint still
    // returns the earlier one.
    m_text.addAttributes(m_links.back().range, m_linkAttributes);
    setNeedsDisplay();
}

double AttributedLabel::layOut(QTextLayout& layout, double width) const
{
    // Line breaks become line separators of the same length, so ranges stay those of the text.
    QString shown = m_text.string();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(m_font);
    layout.setFormats(m_text.formats());
    QTextOption option;
    const bool bounded = width > 0;
    option.setWrapMode(bounded ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(m_alignment == TextAlignment::Center ? Qt::AlignHCenter
                        : m_alignment == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft);
    layout.setTextOption(option);
    // Lines past this count are not created, so their text is not drawn or hit.
    const int maxLines = m_numberOfLines > 0 ? m_numberOfLines : std::numeric_limits<int>::max();
    double y = 0;
    layout.beginLayout();
    for (int count = 0; count < maxLines; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A very large finite width stands for no bound.
        line.setLineWidth(bounded ? width : std::numeric_limits<double>::max() / 4);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QSizeF AttributedLabel::sizeThatFits(const QSizeF& size) const
{
    if (m_text.string().isEmpty())
        return {0, 0};
    // A single line is measured unbounded whatever width is offered, so its full natural width is
    // reported.
    const Set& set = setWithin(m_numberOfLines == 1 ? 0 : size.width());
    double width = 0;
    for (int i = 0; i < set.layout->lineCount(); ++i)
        width = std::max(width, set.layout->lineAt(i).naturalTextWidth());
    // The widest line's own text width, rounded up, e.g. lines of 40.2 and 57.6 give 58.
    return QSizeF(std::ceil(width), std::ceil(set.height));
}

QPointF AttributedLabel::textOrigin(double height) const
{
    const QRectF area = bounds();
    // Centred vertically, but pinned to the top when the text is taller than the bounds, e.g.
    // bounds 40 high and text 20 high give an offset of 10.
    return QPointF(area.left(), area.top() + std::max(0.0, (area.height() - height) / 2));
}

int AttributedLabel::characterAt(const QPointF& point) const
{
    const Set& set = setWithin(bounds().width());
    const QPointF local = point - textOrigin(set.height);
    for (int i = 0; i < set.layout->lineCount(); ++i) {
        const QTextLine line = set.layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // Where the line's text stands: a centred or right-aligned line starts further right.
        const QRectF text = line.naturalTextRect();
        // Outside the line's drawn text, even on a line that was hit, there is no character.
        if (local.x() < text.left() || local.x() > text.right())
            return -1;
        // The boundary nearest the point, then the character on the point's side of it.
        int position = line.xToCursor(local.x());
        if (local.x() < line.cursorToX(position))
            --position;
        // With characters spanning 0–10 and 10–20, a point at 8 is nearest boundary 1 at x 10,
        // lies left of it and gives character 0; a point at 12 gives 1. The clamp turns the
        // boundary after a line's last character into that character.
        return std::clamp(position, line.textStart(), line.textStart() + line.textLength() - 1);
    }
    return -1;
}

std::optional<AttributedLabel::Link> AttributedLabel::linkAtPoint(const QPointF& point) const
{
    if (m_links.empty())
        return std::nullopt;
    const int index = characterAt(point);
    for (const Link& link : m_links) {
        if (link.range.contains(index))
            return link;
    }
    return std::nullopt;
}

bool AttributedLabel::pointInside(const QPointF& point) const
{
    if (!View::pointInside(point))
        return false;
    return m_takesTouchesOnText ? characterAt(point) >= 0 : linkAtPoint(point).has_value();
}

// A tap on a link is the label's; a single-tap recogniser further up does not take it.
bool AttributedLabel::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    if (recognizer.view() == this)
        return true;
    const auto* tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer);
    // Taps needing more than one tap or touch, and every other kind of recogniser, still begin.
    return !(tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1);
}

void AttributedLabel::touchesBegan(const TouchSet& touches)
{
    if (touches.empty())
        return;
    const QPointF point = touches.front()->locationInView(this);
    m_pressedLink = linkAtPoint(point);
    m_pressedText = !m_pressedLink && m_takesTouchesOnText && characterAt(point) >= 0;
}

void AttributedLabel::touchesEnded(const TouchSet& touches)
{
    // State is cleared before any early return, so the next touch starts fresh.
    const auto pressed = std::exchange(m_pressedLink, std::nullopt);
    const bool pressedText = std::exchange(m_pressedText, false);
    if (touches.empty())
        return;
    const QPointF point = touches.front()->locationInView(this);
    const auto link = linkAtPoint(point);
    // Keeps the label alive in case the delegate releases it during the call.
    auto keep = shared_from_this();
    if (pressed) {
        // Sliding onto another link or off the links cancels the selection.
        if (!link || link->url != pressed->url || link->range != pressed->range)
            return;
        if (auto delegate = m_delegate.lock())
            delegate->didSelectLinkWithURL(*this, link->url);
    } else if (pressedText && !link && characterAt(point) >= 0) {
        if (auto delegate = m_delegate.lock())
            delegate->didTapTextOutsideLinks(*this);
    }
}

void AttributedLabel::touchesCancelled(const TouchSet&)
{
    m_pressedLink.reset();
    m_pressedText = false;
}

void AttributedLabel::draw(QPainter& painter, const QRectF& rect)
{
    if (m_text.string().isEmpty())
        return;
    // Laid out within the width of the rect being drawn.
    const Set& set = setWithin(rect.width());
    painter.setPen(m_textColor);
    set.layout->draw(&painter, textOrigin(set.height));
}

}
