#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/TextRange.h"

#include <QColor>
#include <QKeyEvent>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <memory>

namespace kit {

class View;

enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class AutocorrectionType { Default, No, Yes };
enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad, Twitter };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };

// Text entry shared by text fields and text views: the text, the selection (an anchor and a caret), and the
// edits that typing, deleting, pasting and the arrow keys make, a whole character (grapheme) at a time. Every
// edit of the user's goes through shouldReplace first; text set by code does not. The keyboard traits are
// kept for the screens that set them; a desktop keyboard does not change with them.
class TextInput {
public:
    virtual ~TextInput();

    const QString& text() const { return m_text; }
    bool hasText() const { return !m_text.isEmpty(); }

    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);

    // As if typed: replaces the selection, when allowed.
    void insertText(const QString& text);
    // As the backspace key: the selection, or the character before the caret.
    void deleteBackward();

    // What the keys and the edit menu do with the selection and the clipboard (a secret is never copied).
    bool canCopy() const { return selectedRange().length > 0 && allowsCopy(); }
    void copy();
    void cut();
    void paste();
    void selectAll();
    // A right click at point (the input's own coordinates), before its edit menu opens: the caret goes there,
    // unless the click is in the selection, which the menu then acts on.
    void contextClicked(const QPointF& point);

    AutocapitalizationType autocapitalizationType() const { return m_autocapitalization; }
    void setAutocapitalizationType(AutocapitalizationType type) { m_autocapitalization = type; }
    AutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(AutocorrectionType type) { m_autocorrection = type; }
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    // The tint colours the caret.
    const QColor& tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color) { m_tintColor = color; }

    // A bar the window shows on top of the keyboard while this input is first responder (its height is kept;
    // it is made as wide as the window). The keyboard's notifications report the keyboard and bar together.
    const std::shared_ptr<View>& inputAccessoryView() const { return m_inputAccessoryView; }
    void setInputAccessoryView(std::shared_ptr<View> view) { m_inputAccessoryView = std::move(view); }

protected:
    TextInput() = default;

    // Typing, deleting, moving, selecting, copying and pasting; false for keys that are not text entry's.
    bool handleTextKey(QKeyEvent& event);
    // Replaces the text without asking; the caret goes to its end.
    void assignText(const QString& text);
    // A user's edit: asks shouldReplace, then changes the text and puts the caret after the replacement.
    bool replace(TextRange range, const QString& replacement);
    int caretPosition() const { return m_caret; }
    // The caret goes to position; with extend the selection reaches from its anchor to there.
    void moveCaret(int position, bool extend);
    // The mouse (a finger) pressed at position: the caret goes there, a second press in quick succession selects
    // the word there and a third the whole text; with extend (shift held) the selection reaches from its anchor to
    // there instead. Dragging on extends the selection from where it began.
    void pointerPressed(int position, int tapCount, bool extend = false);
    void pointerDragged(int position);

    // Whether the user's edit of range may go ahead.
    virtual bool shouldReplace(TextRange range, const QString& replacement) = 0;
    // After a user's edit changed the text.
    virtual void didEditText() = 0;
    // After the caret or the selection moved (also after an edit).
    virtual void didMoveSelection() = 0;
    virtual bool isMultiline() const = 0;
    virtual void returnPressed() = 0;
    // The start (or end) of the line holding position, and the position lines further down (up when negative).
    virtual int lineBoundary(int position, bool forward) const;
    virtual int verticalMove(int position, int lines) const;
    virtual bool allowsCopy() const { return true; }
    // The position in the text nearest to point (the input's own coordinates).
    virtual int positionAt(const QPointF& point) const = 0;

    // Paints a laid-out text at origin with the selection (positions in the layout's text) behind it and,
    // when shown, the caret at the selection's end.
    void paintText(QPainter& painter, const QTextLayout& layout, const QPointF& origin, const QColor& color,
                   int selectionStart, int selectionEnd, int caret, bool caretShown) const;

    // The blinking caret, shown while editing; owner is repainted on every blink.
    bool isCaretShown() const { return m_caretShown; }
    void startCaret(std::weak_ptr<View> owner);
    void stopCaret();
    void restartCaretBlink();

private:
    int previousBoundary(int position) const;
    int nextBoundary(int position) const;
    TextRange wordAt(int position) const;
    // Where the word before position starts, or the one after it ends (a secret has no words: its ends).
    int previousWordStart(int position) const;
    int nextWordEnd(int position) const;
    bool handleWordKey(QKeyEvent& event);

    QString m_text;
    int m_anchor = 0;
    int m_caret = 0;
    AutocapitalizationType m_autocapitalization = AutocapitalizationType::Sentences;
    AutocorrectionType m_autocorrection = AutocorrectionType::Default;
    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    std::shared_ptr<View> m_inputAccessoryView;
    bool m_caretShown = false;
    QColor m_tintColor = QColor(66, 107, 242);
    std::weak_ptr<View> m_caretOwner;
    base::TimerHandle m_blink;
};

}
