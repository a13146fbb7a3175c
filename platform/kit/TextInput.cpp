/*
 * The shared editing model: the text, plus an anchor and a caret whose span is the selection (the
 * caret may lie before the anchor). Edits go through replace, which clamps the range, asks
 * shouldReplace, then calls didEditText and didMoveSelection. Caret moves go through moveCaret or
 * setSelectedRange, which clamp and restart the blink. handleTextKey tries edit shortcuts, word
 * keys, whole-text ends, named keys and finally typed text, in that order. Character and word
 * steps follow QTextBoundaryFinder. The blink is a repeating timer that toggles m_caretShown and
 * repaints a weakly held owner view.
 */
#include "platform/kit/TextInput.h"

#include "platform/kit/View.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

namespace kit {

namespace {

// The period passed to base::every between caret toggles.
constexpr double blinkInterval = 0.5;

// Keys whose text is a control character, such as Tab or Escape, are not inserted.
bool isTypedText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

}

TextInput::~TextInput()
{
    // The timer's callback captures this, so it must not outlive the object.
    m_blink.cancel();
}

TextRange TextInput::selectedRange() const
{
    // Normalised: anchor 5 with caret 2 gives {2, 3}.
    const int start = std::min(m_anchor, m_caret);
    return TextRange{start, std::abs(m_caret - m_anchor)};
}

void TextInput::setSelectedRange(TextRange range)
{
    const int size = int(m_text.size());
    const int start = std::clamp(range.location, 0, size);
    // A negative length counts as 0 and the end is kept within the text: size 5 with {3, 10} gives
    // anchor 3 and caret 5. The caret takes the end, so a shift-extend goes on from there.
    const int end = std::clamp(range.location + std::max(0, range.length), start, size);
    m_anchor = start;
    m_caret = end;
    restartCaretBlink();
    didMoveSelection();
}

void TextInput::assignText(const QString& text)
{
    m_text = text;
    // Sends no didEditText and asks no shouldReplace.
    m_anchor = m_caret = int(m_text.size());
    didMoveSelection();
}

bool TextInput::replace(TextRange range, const QString& replacement)
{
    const int size = int(m_text.size());
    range.location = std::clamp(range.location, 0, size);
    range.length = std::clamp(range.length, 0, size - range.location);
    // An empty edit, such as backspace at position 0, sends nothing and returns false.
    if (range.length == 0 && replacement.isEmpty())
        return false;
    if (!shouldReplace(range, replacement))
        return false;
    m_text.replace(range.location, range.length, replacement);
    // Example: "hello" with {1, 3} replaced by "EY" gives "hEYo" and caret 3.
    m_anchor = m_caret = range.location + int(replacement.size());
    restartCaretBlink();
    didEditText();
    didMoveSelection();
    return true;
}

void TextInput::insertText(const QString& text)
{
    QString typed = text;
    if (!isMultiline()) {
        // CRLF goes first so the pair becomes one space, not two.
        typed.replace(QLatin1String("\r\n"), QLatin1String(" "));
        typed.replace(QLatin1Char('\n'), QLatin1Char(' '));
        typed.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    replace(selectedRange(), typed);
}

void TextInput::deleteBackward()
{
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        replace(selection, {});
        return;
    }
    // Backspace removes the whole grapheme before the caret, which may be several UTF-16 units.
    const int start = previousBoundary(m_caret);
    replace(TextRange{start, m_caret - start}, {});
}

int TextInput::previousBoundary(int position) const
{
    if (position <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    finder.setPosition(position);
    const qsizetype previous = finder.toPreviousBoundary();
    // No boundary found falls back to the start.
    return previous < 0 ? 0 : int(previous);
}

int TextInput::nextBoundary(int position) const
{
    if (position >= m_text.size())
        return int(m_text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    finder.setPosition(position);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? int(m_text.size()) : int(next);
}

int TextInput::lineBoundary(int, bool forward) const
{
    // Single-line defaults: Home and End go to the text's ends, and Up and Down likewise.
    return forward ? int(m_text.size()) : 0;
}

int TextInput::verticalMove(int, int lines) const
{
    return lines < 0 ? 0 : int(m_text.size());
}

TextRange TextInput::wordAt(int position) const
{
    // The piece between two word boundaries (a word, or a run of spaces) that holds position; at the very end,
    // the last piece.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_text);
    int start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        // Example "ab cd" has boundaries 2, 3, 5: position 1 gives {0, 2}, 2 gives the space {2,
        // 1}, and 5 matches end == size, giving {3, 2}. An empty text gives {0, 0}.
        if (position < end || end == m_text.size())
            return TextRange{start, int(end) - start};
        start = int(end);
    }
    return TextRange{int(m_text.size()), 0};
}

int TextInput::previousWordStart(int position) const
{
    // A secret has no words, so the step goes to the text's start (or end, below).
    if (!allowsCopy())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_text);
    finder.setPosition(position);
    for (qsizetype p = finder.toPreviousBoundary(); p > 0; p = finder.toPreviousBoundary()) {
        // Walks back past boundaries that start no word, such as the ends of spaces, to the
        // nearest word start; position 5 in "ab cd" gives 3.
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            return int(p);
    }
    return 0;
}

int TextInput::nextWordEnd(int position) const
{
    if (!allowsCopy())
        return int(m_text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_text);
    finder.setPosition(position);
    // Stops before the text's end, which is the fallback.
    for (qsizetype p = finder.toNextBoundary(); p >= 0 && p < m_text.size(); p = finder.toNextBoundary()) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            return int(p);
    }
    return int(m_text.size());
}

// The desktop's word keys: ctrl + arrows move (with shift, select) a word at a time, ctrl + backspace or delete
// takes the word before or after the caret.
bool TextInput::handleWordKey(QKeyEvent& event)
{
    const TextRange selection = selectedRange();
    if (event.matches(QKeySequence::MoveToPreviousWord) || event.matches(QKeySequence::SelectPreviousWord)) {
        // The Select variants keep the anchor and extend the selection.
        moveCaret(previousWordStart(m_caret), event.matches(QKeySequence::SelectPreviousWord));
        return true;
    }
    if (event.matches(QKeySequence::MoveToNextWord) || event.matches(QKeySequence::SelectNextWord)) {
        moveCaret(nextWordEnd(m_caret), event.matches(QKeySequence::SelectNextWord));
        return true;
    }
    const bool before = event.matches(QKeySequence::DeleteStartOfWord);
    if (!before && !event.matches(QKeySequence::DeleteEndOfWord))
        return false;
    // With a selection, either word-delete key removes just the selection.
    if (selection.length > 0) {
        replace(selection, {});
    } else {
        const int start = before ? previousWordStart(m_caret) : m_caret;
        const int end = before ? m_caret : nextWordEnd(m_caret);
        replace(TextRange{start, end - start}, {});
    }
    return true;
}

void TextInput::pointerPressed(int position, int tapCount, bool extend)
{
    if (extend) {
        moveCaret(position, true);
    } else if (tapCount >= 3 || (tapCount == 2 && !allowsCopy())) {
        setSelectedRange(TextRange{0, int(m_text.size())});
    } else if (tapCount == 2) {
        setSelectedRange(wordAt(position));
    } else {
        setSelectedRange(TextRange{position, 0});
    }
}

void TextInput::contextClicked(const QPointF& point)
{
    const int position = positionAt(point);
    const TextRange selection = selectedRange();
    // Both ends count as inside, so a right click at the selection's edge keeps it.
    if (selection.length > 0 && position >= selection.location && position <= selection.end())
        return;
    setSelectedRange(TextRange{position, 0});
}

void TextInput::pointerDragged(int position)
{
    moveCaret(position, true);
}

void TextInput::moveCaret(int position, bool extend)
{
    m_caret = std::clamp(position, 0, int(m_text.size()));
    if (!extend)
        m_anchor = m_caret;
    restartCaretBlink();
    didMoveSelection();
}

void TextInput::paste()
{
    // Goes through insertText, so newlines are flattened and the delegate is asked; an empty
    // clipboard changes nothing.
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insertText(text);
}

void TextInput::copy()
{
    const TextRange selection = selectedRange();
    if (canCopy())
        QGuiApplication::clipboard()->setText(m_text.mid(selection.location, selection.length));
}

void TextInput::cut()
{
    // Cut needs copying to be allowed, so it never deletes a secret or an empty selection.
    if (!canCopy())
        return;
    copy();
    replace(selectedRange(), {});
}

void TextInput::selectAll()
{
    // The anchor is set first so that the extending move selects {0, size}.
    m_anchor = 0;
    moveCaret(int(m_text.size()), true);
}

bool TextInput::handleTextKey(QKeyEvent& event)
{
    const TextRange selection = selectedRange();
    if (event.matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (event.matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (event.matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    // Word keys and the whole-text keys are checked before the plain key switch, which would
    // otherwise take Ctrl + arrows or Ctrl + Home for plain moves.
    if (event.matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (handleWordKey(event))
        return true;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    // Ctrl + Home or End: the start or end of the whole text, not of the line.
    if (event.matches(QKeySequence::MoveToStartOfDocument) || event.matches(QKeySequence::SelectStartOfDocument)) {
        moveCaret(0, shift);
        return true;
    }
    if (event.matches(QKeySequence::MoveToEndOfDocument) || event.matches(QKeySequence::SelectEndOfDocument)) {
        moveCaret(int(m_text.size()), shift);
        return true;
    }
    switch (event.key()) {
    case Qt::Key_Backspace:
        deleteBackward();
        return true;
    case Qt::Key_Delete:
        if (selection.length > 0)
            replace(selection, {});
        else
            replace(TextRange{m_caret, nextBoundary(m_caret) - m_caret}, {});
        return true;
    case Qt::Key_Left:
        // With a selection, a plain Left or Right collapses it to that side instead of stepping.
        if (selection.length > 0 && !shift)
            moveCaret(selection.location, false);
        else
            moveCaret(previousBoundary(m_caret), shift);
        return true;
    case Qt::Key_Right:
        if (selection.length > 0 && !shift)
            moveCaret(selection.end(), false);
        else
            moveCaret(nextBoundary(m_caret), shift);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        moveCaret(verticalMove(m_caret, event.key() == Qt::Key_Up ? -1 : 1), shift);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        moveCaret(lineBoundary(m_caret, event.key() == Qt::Key_End), shift);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        returnPressed();
        return true;
    default:
        break;
    }
    // Unhandled Ctrl or Meta chords are left to other handlers rather than typed.
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    if (!isTypedText(event.text()))
        return false;
    insertText(event.text());
    return true;
}

void TextInput::paintText(QPainter& painter, const QTextLayout& layout, const QPointF& origin, const QColor& color,
                          int selectionStart, int selectionEnd, int caret, bool caretShown) const
{
    painter.save();
    painter.setPen(color);
    QList<QTextLayout::FormatRange> selections;
    // Only a non-empty selection is highlighted.
    if (selectionEnd > selectionStart) {
        QTextLayout::FormatRange range;
        range.start = selectionStart;
        range.length = selectionEnd - selectionStart;
        range.format.setBackground(QColor(168, 205, 255));
        range.format.setForeground(color);
        selections.push_back(range);
    }
    layout.draw(&painter, origin, selections);
    if (caretShown) {
        const QTextLine line = layout.lineForTextPosition(caret);
        if (line.isValid()) {
            // The caret bar is 2 wide, centred on the position's x, and as tall as its line.
            const double x = line.cursorToX(caret);
            painter.fillRect(QRectF(origin.x() + x - 1, origin.y() + line.y(), 2, line.height()), m_tintColor);
        }
    }
    painter.restore();
}

void TextInput::startCaret(std::weak_ptr<View> owner)
{
    m_caretOwner = std::move(owner);
    restartCaretBlink();
}

void TextInput::stopCaret()
{
    m_blink.cancel();
    m_caretShown = false;
    m_caretOwner.reset();
}

void TextInput::restartCaretBlink()
{
    // Without an owner (not editing) the caret does not blink.
    auto owner = m_caretOwner.lock();
    if (!owner)
        return;
    // Each restart shows the caret at once, so it is visible right after every move or edit.
    m_caretShown = true;
    m_blink.cancel();
    std::weak_ptr<View> weak = owner;
    // The view is captured weakly so a destroyed owner stops repainting; this stays valid because
    // the destructor cancels the timer.
    m_blink = base::every(blinkInterval, [this, weak] {
        if (auto view = weak.lock()) {
            m_caretShown = !m_caretShown;
            view->setNeedsDisplay();
        }
    });
    owner->setNeedsDisplay();
}

}
