/*
 * A one-line text field: Control supplies touch tracking and first-responder handling, and
 * TextInput supplies the text, the selection and key editing. TextInput reports back through
 * shouldReplace, didEditText, didMoveSelection and returnPressed; these consult the weakly held
 * delegate and send control events. didMoveSelection also recomputes m_scroll so the caret stays
 * inside textRect. Secure entry draws a dot per grapheme, so layout, hit testing and painting use
 * display positions and convert with toDisplay and fromDisplay. A touch either drives the
 * selection while editing or, on release, hits the clear button or begins editing with the caret
 * at the tap through m_clickedCaret.
 */
#include "platform/kit/TextField.h"

#include "platform/kit/Fonts.h"
#include "platform/kit/Touch.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <cmath>

namespace kit {

namespace {

// Drawn once per grapheme in place of secure text.
constexpr QChar secureDot(0x2022);

// The positions in text where a character (grapheme) ends, counting from the first.
std::vector<int> graphemeEnds(const QString& text)
{
    // Ends only, never the starting 0, so the count equals the number of graphemes; e.g. "e" plus
    // a combining accent then "b" gives {2, 3}.
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        ends.push_back(int(p));
    return ends;
}

}

std::shared_ptr<TextField> TextField::make(const QRectF& frame)
{
    // Built with new because the constructor is protected; shared ownership is needed because the
    // field calls shared_from_this.
    return std::shared_ptr<TextField>(new TextField(frame));
}

TextField::TextField(const QRectF& frame)
    : Control(frame)
    , m_font(Fonts::system(17))
{
}

TextField::~TextField() = default;

void TextField::setText(const QString& text)
{
    QString single = text;
    // Newlines become spaces so the text stays on one line; assignText then puts the caret at the
    // end without asking the delegate.
    single.replace(QLatin1Char('\n'), QLatin1Char(' '));
    assignText(single);
    setNeedsDisplay();
}

namespace {

constexpr double clearButtonSide = 19;

}

QRectF TextField::textRect() const
{
    QRectF area = bounds();
    switch (m_borderStyle) {
    // Example: bounds 200 wide with RoundedRect gives text from x 8 to 192, before the clear
    // button is taken off.
    case BorderStyle::RoundedRect: area = bounds().adjusted(8, 0, -8, 0); break;
    case BorderStyle::Bezel:
    case BorderStyle::Line: area = bounds().adjusted(6, 0, -6, 0); break;
    case BorderStyle::None: break;
    }
    // The text stops 4 before a showing clear button; with width 200 and the button at x 175 (200
    // − 6 − 19), the text ends at 171.
    if (const QRectF clear = clearButtonRect(); !clear.isEmpty())
        area.setRight(clear.left() - 4);
    return area;
}

QRectF TextField::clearButtonRect() const
{
    const bool shows = !text().isEmpty()
        && (m_clearButtonMode == ViewMode::Always || (m_clearButtonMode == ViewMode::WhileEditing && m_editing)
            || (m_clearButtonMode == ViewMode::UnlessEditing && !m_editing));
    if (!shows)
        return {};
    const double inset = m_borderStyle == BorderStyle::None ? 0 : 6;
    // A field shorter than 19 gets a button as tall as the field, centred vertically.
    const double side = std::min(clearButtonSide, bounds().height());
    return QRectF(bounds().right() - inset - side, bounds().top() + (bounds().height() - side) / 2, side, side);
}

// The clear button empties the field (an edit of the user's: EditingChanged follows) and gives it the keyboard.
void TextField::clearTapped()
{
    // Held so that a delegate or action that drops the last reference cannot destroy the field
    // mid-call.
    auto keep = shared_from_this();
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textFieldShouldClear(*this).value_or(true))
        return;
    // Clearing needs the keyboard first; if the field is disabled or the delegate refuses to begin
    // editing, the text stays.
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    assignText(QString());
    didEditText();
    didMoveSelection();
}

bool TextField::becomeFirstResponder()
{
    // Already editing: succeeds without asking the delegate again.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textFieldShouldBeginEditing(*this).value_or(true))
        return false;
    return Control::becomeFirstResponder();
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    // A refusal keeps the field first responder and editing.
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textFieldShouldEndEditing(*this).value_or(true))
        return false;
    return Control::resignFirstResponder();
}

void TextField::didBecomeFirstResponder()
{
    auto keep = shared_from_this();
    // Set before the selection moves so that didMoveSelection scrolls to the caret rather than
    // resetting the scroll.
    m_editing = true;
    // A tap that began editing puts the caret where it landed (text "hello", tap after "he" gives
    // {2, 0}); otherwise it goes to the end ({5, 0}). The exchange empties m_clickedCaret so a
    // later begin does not reuse it.
    setSelectedRange(TextRange{std::exchange(m_clickedCaret, std::nullopt).value_or(int(text().size())), 0});
    startCaret(weak_from_this());
    if (auto delegate = m_delegate.lock())
        delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder()
{
    auto keep = shared_from_this();
    m_editing = false;
    // A field that is no longer edited shows its text from the start.
    m_scroll = 0;
    stopCaret();
    if (auto delegate = m_delegate.lock())
        delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    setNeedsDisplay();
}

bool TextField::shouldReplace(TextRange range, const QString& replacement)
{
    auto delegate = m_delegate.lock();
    // Without a delegate, or when it gives no answer, the edit goes ahead.
    return !delegate || delegate->shouldChangeCharactersInRange(*this, range, replacement).value_or(true);
}

void TextField::didEditText()
{
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

void TextField::didMoveSelection()
{
    // Keep the caret in sight within the text rect; a field nobody edits shows its text from the start.
    if (!m_editing) {
        m_scroll = 0;
        setNeedsDisplay();
        return;
    }
    QTextLayout layout;
    layOut(layout, displayText(), m_font);
    const QTextLine line = layout.lineAt(0);
    const double width = textRect().width();
    // The layout holds the display text, so the caret is converted first.
    const double caretX = line.cursorToX(toDisplay(caretPosition()));
    const double natural = line.naturalTextWidth();
    // Example: width 100, natural 300, caret at x 150, scroll 0: 150 > 98 gives scroll 52 and the
    // caret is drawn at 98. Moving the caret to x 40 gives 40 − 52 < 0, so scroll becomes 40. The
    // 2 leaves room for the 2-wide caret bar.
    if (natural <= width)
        m_scroll = 0;
    else if (caretX - m_scroll > width - 2)
        m_scroll = caretX - width + 2;
    else if (caretX - m_scroll < 0)
        m_scroll = caretX;
    // Never scrolled past the text's end: at most 300 − 100 + 2 = 202 in the example.
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, natural - width + 2));
    setNeedsDisplay();
}

void TextField::returnPressed()
{
    auto keep = shared_from_this();
    auto delegate = m_delegate.lock();
    // Return only sends the event; it does not resign first responder.
    if (!delegate || delegate->textFieldShouldReturn(*this).value_or(true))
        sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
}

void TextField::keyPressEvent(QKeyEvent& event)
{
    // Keys that text entry does not handle, and every key while not editing, go on to Control.
    if (m_editing && handleTextKey(event)) {
        event.accept();
        return;
    }
    Control::keyPressEvent(event);
}

bool TextField::isOnClearButton(const QPointF& point) const
{
    const QRectF clear = clearButtonRect();
    // The hit area reaches 6 beyond the button on each side, so a 19-wide button is hit across 31.
    return !clear.isEmpty() && clear.adjusted(-6, -6, 6, 6).contains(point);
}

int TextField::positionAt(const QPointF& point) const
{
    QTextLayout layout;
    layOut(layout, displayText(), m_font);
    const QTextLine line = layout.lineAt(0);
    // Undoes what draw applies: the text rect's left, the alignment offset and the scroll;
    // fromDisplay turns the layout position back into a text position.
    const double x = point.x() - textRect().left() - textOrigin(line.naturalTextWidth()) + m_scroll;
    return fromDisplay(line.xToCursor(x));
}

// Pressed while editing, the caret goes where the press is (a word or everything for a double or triple click)
// and a drag selects on from there; the first tap begins editing with the caret where it lands (the delegate, told
// that editing began, may still choose the selection).
bool TextField::beginTracking(const Touch& touch)
{
    const QPointF point = touch.locationInView(this);
    // Presses on the clear button, or before editing, do not select; the release decides what they
    // do.
    m_selecting = m_editing && !isOnClearButton(point);
    if (m_selecting)
        pointerPressed(positionAt(point), touch.tapCount(), touch.modifiers() & Qt::ShiftModifier);
    // Always tracks so that endTracking receives the release.
    return true;
}

bool TextField::continueTracking(const Touch& touch)
{
    if (m_selecting && m_editing)
        pointerDragged(positionAt(touch.locationInView(this)));
    return true;
}

void TextField::endTracking(const Touch& touch)
{
    // A press that placed the caret owns its release; the exchange resets the flag for the next
    // touch.
    const bool selected = std::exchange(m_selecting, false);
    const QPointF point = touch.locationInView(this);
    // A release outside the bounds does nothing.
    if (!bounds().contains(point) || selected)
        return;
    if (isOnClearButton(point)) {
        clearTapped();
        return;
    }
    if (!isFirstResponder()) {
        // Set only while becomeFirstResponder runs and reset after it, so a refused begin leaves
        // no stale caret behind.
        m_clickedCaret = positionAt(point);
        becomeFirstResponder();
        m_clickedCaret.reset();
    }
}

QString TextField::displayText() const
{
    if (!m_secure)
        return text();
    // One dot per grapheme, so display positions count graphemes.
    return QString(int(graphemeEnds(text()).size()), secureDot);
}

int TextField::toDisplay(int position) const
{
    if (!m_secure)
        return position;
    const auto ends = graphemeEnds(text());
    // Counts the grapheme ends at or before position: with ends {2, 3}, position 2 gives 1, 3
    // gives 2, and 1 (inside the first grapheme) gives 0.
    return int(std::upper_bound(ends.begin(), ends.end(), position) - ends.begin());
}

int TextField::fromDisplay(int position) const
{
    if (!m_secure)
        return position;
    const auto ends = graphemeEnds(text());
    // Display position n maps to the end of the n-th grapheme, capped at the last: with ends {2,
    // 3}, 1 gives 2 and 5 gives 3.
    return position <= 0 || ends.empty() ? 0 : ends[size_t(std::min<int>(position, int(ends.size())) - 1)];
}

void TextField::layOut(QTextLayout& layout, const QString& text, const QFont& font) const
{
    QTextOption option;
    // No wrapping, so the whole text is on the single line that callers read with lineAt(0).
    option.setWrapMode(QTextOption::NoWrap);
    layout.setText(text);
    layout.setFont(font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

double TextField::textOrigin(double naturalWidth) const
{
    const double width = textRect().width();
    // Text wider than the rect starts at its left edge whatever the alignment, so scrolling
    // measures from 0; a 60-wide text centred in 100 starts at 20.
    if (naturalWidth >= width)
        return 0;
    switch (m_alignment) {
    case TextAlignment::Center: return (width - naturalWidth) / 2;
    case TextAlignment::Right: return width - naturalWidth;
    case TextAlignment::Left: break;
    }
    return 0;
}

void TextField::draw(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A background image replaces the border drawing.
    if (!m_background.isNull()) {
        m_background.draw(painter, rect);
    } else if (m_borderStyle == BorderStyle::RoundedRect) {
        painter.setPen(QPen(QColor(150, 150, 150), 1));
        painter.setBrush(Qt::white);
        // The half-pixel inset puts the 1-wide stroke inside the rect on pixel centres.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    } else if (m_borderStyle == BorderStyle::Line || m_borderStyle == BorderStyle::Bezel) {
        painter.setPen(QPen(m_borderStyle == BorderStyle::Bezel ? QColor(120, 120, 120) : QColor(Qt::black), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    if (const QRectF clear = clearButtonRect(); !clear.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(178, 178, 178));
        painter.drawEllipse(clear);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        // Each arm of the cross stops 32% short of each edge, spanning the middle 36% of the
        // button.
        const QRectF cross = clear.adjusted(clear.width() * 0.32, clear.height() * 0.32, -clear.width() * 0.32,
                                            -clear.height() * 0.32);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }

    const QRectF area = textRect();
    // The placeholder shows only over empty text; it is drawn without scroll or selection, and the
    // caret sits at its start.
    const bool placeholder = text().isEmpty() && !m_placeholder.isEmpty();
    QTextLayout layout;
    layOut(layout, placeholder ? m_placeholder : displayText(), m_font);
    const QTextLine line = layout.lineAt(0);
    const double lineHeight = QFontMetricsF(m_font).height();
    const QPointF origin(area.left() + textOrigin(line.naturalTextWidth()) - (placeholder ? 0 : m_scroll),
                         area.top() + (area.height() - lineHeight) / 2);
    painter.save();
    // Widened by 1 on each side so that a caret at either edge, drawn from x − 1 to x + 1, is not
    // cut.
    painter.setClipRect(area.adjusted(-1, 0, 1, 0), Qt::IntersectClip);
    const TextRange selection = selectedRange();
    const bool editing = m_editing && !placeholder;
    // Selection and caret are converted to display positions because the layout holds dots in
    // secure mode.
    paintText(painter, layout, origin, placeholder ? m_placeholderColor : m_textColor,
              editing ? toDisplay(selection.location) : 0, editing ? toDisplay(selection.end()) : 0,
              placeholder ? 0 : toDisplay(caretPosition()), m_editing && isCaretShown());
    painter.restore();
}

}
