/*
 * Provides a scrolling, editable multi-line text view combining ScrollView with TextInput's
 * editing. A QTextLayout wrapped to the width inside the insets is built lazily by layout() and
 * rebuilt when that width changes or a setting drops it. Its line count gives the content size,
 * and its lines answer caret, line-boundary, vertical-move and hit-test queries. TextInput's hooks
 * (shouldReplace, didEditText, didMoveSelection) and the responder changes are passed on to the
 * delegate. While editing, touches move the caret and select instead of scrolling.
 */
#include "platform/kit/TextView.h"

#include "platform/kit/Fonts.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/Touch.h"

#include <QFontMetricsF>

#include <cmath>

namespace kit {

std::shared_ptr<TextView> TextView::make(const QRectF& frame)
{
    // The constructor is protected, so std::make_shared cannot reach it and plain new is used.
    return std::shared_ptr<TextView>(new TextView(frame));
}

TextView::TextView(const QRectF& frame)
    : ScrollView(frame)
    , m_font(Fonts::system(17))
{
    setBackgroundColor(Qt::white);
    setAlwaysBounceVertical(false);
}

TextView::~TextView() = default;

void TextView::setText(const QString& text)
{
    // Text set this way goes through assignText, not the edit hooks, so the delegate neither vets
    // nor hears of it.
    assignText(text);
    invalidateLayout();
}

void TextView::setFont(const QFont& font)
{
    m_font = font;
    invalidateLayout();
}

void TextView::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    invalidateLayout();
}

void TextView::setTextInset(const EdgeInsets& insets)
{
    m_textInset = insets;
    invalidateLayout();
}

void TextView::setEditable(bool editable)
{
    m_editable = editable;
    // Turning editing off ends any editing under way; the delegate may still refuse the resign.
    if (!editable)
        resignFirstResponder();
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate)
{
    // The base class keeps the delegate for scrolling; the typed copy is used for the editing
    // calls.
    ScrollView::setDelegate(delegate);
    m_delegate = std::move(delegate);
}

void TextView::invalidateLayout()
{
    // Dropping the layout and then updating the content size rebuilds the layout at once through
    // layout().
    m_layout.reset();
    updateContentSize();
    setNeedsDisplay();
}

const QTextLayout& TextView::layout() const
{
    // The wrap width is the bounds less the side insets, at least 1. The layout is reused only
    // while that width is unchanged.
    const double width = std::max(1.0, bounds().width() - m_textInset.left - m_textInset.right);
    if (m_layout && m_layoutWidth == width)
        return *m_layout;
    // Hard line breaks become line separators of the same length, so positions stay those of the text.
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(shown, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(m_alignment == TextAlignment::Center ? Qt::AlignHCenter
                        : m_alignment == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft);
    m_layout->setTextOption(option);
    const double lineHeight = QFontMetricsF(m_font).height();
    double y = 0;
    m_layout->beginLayout();
    // Every line is given the font's line height, stacked from y 0, so line positions match
    // updateContentSize's arithmetic.
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += lineHeight;
    }
    m_layout->endLayout();
    m_layoutWidth = width;
    return *m_layout;
}

void TextView::updateContentSize()
{
    const QTextLayout& text = layout();
    const double lineHeight = QFontMetricsF(m_font).height();
    // Empty text still counts as one line. Example: 3 lines of 20 with insets of 8 and 8 give a
    // content height of 76.
    const double height = std::max(1, text.lineCount()) * lineHeight;
    setContentSize(QSizeF(bounds().width(), std::ceil(height + m_textInset.top + m_textInset.bottom)));
}

void TextView::layoutSubviews()
{
    updateContentSize();
    ScrollView::layoutSubviews();
}

QRectF TextView::caretRect(int position)
{
    const QTextLayout& text = layout();
    const QTextLine line = text.lineForTextPosition(std::clamp(position, 0, int(this->text().size())));
    const double lineHeight = QFontMetricsF(m_font).height();
    // Without a line for the position, the caret sits at the text's top-left corner, one line
    // high.
    if (!line.isValid())
        return QRectF(m_textInset.left, m_textInset.top, 2, lineHeight);
    return QRectF(m_textInset.left + line.cursorToX(position) - 1, m_textInset.top + line.y(), 2, line.height());
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // The delegate may veto; an empty answer counts as yes.
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textViewShouldBeginEditing(*this).value_or(true))
        return false;
    return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textViewShouldEndEditing(*this).value_or(true))
        return false;
    return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder()
{
    // Holds the view alive through the delegate's call in case that call drops the last other
    // reference.
    auto keep = shared_from_this();
    m_editing = true;
    startCaret(weak_from_this());
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidBeginEditing(*this);
    setNeedsDisplay();
}

void TextView::didResignFirstResponder()
{
    auto keep = shared_from_this();
    m_editing = false;
    stopCaret();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidEndEditing(*this);
    setNeedsDisplay();
}

bool TextView::shouldReplace(TextRange range, const QString& replacement)
{
    auto delegate = m_delegate.lock();
    // With no delegate, or one that gives no answer, every change is allowed.
    return !delegate || delegate->shouldChangeTextInRange(*this, range, replacement).value_or(true);
}

void TextView::didEditText()
{
    auto keep = shared_from_this();
    // The layout and content size are updated before the delegate hears of the change, so it sees
    // the new size.
    invalidateLayout();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidChange(*this);
}

void TextView::didMoveSelection()
{
    auto keep = shared_from_this();
    if (m_editing && isScrollEnabled()) {
        // The content size is brought up to date before scrolling, so the scroll aims within the
        // current text. The caret rect is padded by the insets so the margin above and below it
        // comes into view too.
        updateContentSize();
        scrollRectToVisible(caretRect(caretPosition()).adjusted(0, -m_textInset.top, 0, m_textInset.bottom), false);
    }
    setNeedsDisplay();
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidChangeSelection(*this);
}

void TextView::returnPressed()
{
    // Return goes through normal insertion, so the delegate is offered "\n" like any other edit.
    insertText(QStringLiteral("\n"));
}

int TextView::lineBoundary(int position, bool forward) const
{
    const QTextLine line = layout().lineForTextPosition(position);
    if (!line.isValid())
        return TextInput::lineBoundary(position, forward);
    if (!forward)
        return line.textStart();
    int end = line.textStart() + line.textLength();
    // Going forward, the boundary stops before a hard line break that ends the line. Example: a
    // line "ab\n" starting at 0 with length 3 ends at 2.
    if (end > line.textStart() && end <= text().size() && text().at(end - 1) == QLatin1Char('\n'))
        --end;
    return end;
}

int TextView::verticalMove(int position, int lines) const
{
    const QTextLayout& text = layout();
    const QTextLine line = text.lineForTextPosition(position);
    if (!line.isValid())
        return TextInput::verticalMove(position, lines);
    // A move above the first line goes to the text's start, one below the last to its end.
    // Otherwise the caret goes to the same x on the target line.
    const int target = line.lineNumber() + lines;
    if (target < 0)
        return 0;
    if (target >= text.lineCount())
        return int(this->text().size());
    return text.lineAt(target).xToCursor(line.cursorToX(position));
}

void TextView::keyPressEvent(QKeyEvent& event)
{
    // Page Up or Down: the caret goes a view's height of lines up or down (with shift, selecting), as the arrow
    // keys move it by one.
    if (m_editing && (event.key() == Qt::Key_PageUp || event.key() == Qt::Key_PageDown)) {
        const double lineHeight = QFontMetricsF(m_font).height();
        // A page is the lines that fit between the insets, less one, and at least 1. Example: a
        // height of 300, insets of 8 and 8 and lines of 20 give 284 / 20 = 14, so 13 lines.
        const int lines = std::max(1, int((bounds().height() - m_textInset.top - m_textInset.bottom) / lineHeight) - 1);
        moveCaret(verticalMove(caretPosition(), event.key() == Qt::Key_PageUp ? -lines : lines),
                  event.modifiers() & Qt::ShiftModifier);
        event.accept();
        return;
    }
    if (m_editing && handleTextKey(event)) {
        event.accept();
        return;
    }
    ScrollView::keyPressEvent(event);
}

bool TextView::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    // While editing, the pan recogniser never starts, so drags reach touchesMoved and select.
    if (m_editing && &recognizer == &panGestureRecognizer())
        return false;
    return ScrollView::gestureRecognizerShouldBegin(recognizer);
}

int TextView::positionAt(const QPointF& point) const
{
    const QPointF inText = point - QPointF(m_textInset.left, m_textInset.top);
    const QTextLayout& text = layout();
    for (int i = 0; i < text.lineCount(); ++i) {
        const QTextLine line = text.lineAt(i);
        // Picks the first line whose bottom is below the point; a point above the text falls on
        // the first line. A point below every line gives the text's end.
        if (inText.y() < line.y() + line.height())
            return line.xToCursor(inText.x());
    }
    return int(this->text().size());
}

// Pressed while editing, the caret goes where the press is (a word or everything for a double or triple click)
// and a drag selects on from there; the first tap begins editing.
void TextView::touchesBegan(const TouchSet& touches)
{
    // A touch that only stopped a scroll neither places the caret nor selects.
    m_selecting = m_editing && !touches.empty() && !touchStoppedScrolling();
    if (!m_selecting)
        return ScrollView::touchesBegan(touches);
    const Touch& touch = *touches.front();
    pointerPressed(positionAt(touch.locationInView(this)), touch.tapCount(), touch.modifiers() & Qt::ShiftModifier);
}

void TextView::touchesMoved(const TouchSet& touches)
{
    if (!m_selecting || !m_editing || touches.empty())
        return ScrollView::touchesMoved(touches);
    pointerDragged(positionAt(touches.front()->locationInView(this)));
}

void TextView::touchesCancelled(const TouchSet& touches)
{
    // Clears the flag. The scroll view hears the cancel only when the touch was not selecting.
    if (!std::exchange(m_selecting, false))
        ScrollView::touchesCancelled(touches);
}

void TextView::touchesEnded(const TouchSet& touches)
{
    // A touch that placed the caret while editing has already been handled.
    if (std::exchange(m_selecting, false))
        return;
    if (!m_editable || touches.empty() || touchStoppedScrolling())
        return;
    // A tap on an editable view starts editing and puts the caret at the tap, but only if becoming
    // first responder succeeds.
    const int position = positionAt(touches.front()->locationInView(this));
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    setSelectedRange(TextRange{position, 0});
}

void TextView::draw(QPainter& painter, const QRectF& rect)
{
    (void)rect;
    const TextRange selection = selectedRange();
    // Selection and caret are shown only while editing; otherwise an empty selection at 0 is
    // passed.
    paintText(painter, layout(), QPointF(m_textInset.left, m_textInset.top), m_textColor,
              m_editing ? selection.location : 0, m_editing ? selection.end() : 0, caretPosition(),
              m_editing && isCaretShown());
}

}
