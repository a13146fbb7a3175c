#pragma once

#include "platform/kit/Control.h"
#include "platform/kit/Image.h"
#include "platform/kit/TextInput.h"
#include "platform/kit/TextLayout.h"

#include <QFont>

#include <optional>

namespace kit {

class TextField;

// What a text field asks and tells while it is edited; every method is optional (unanswered questions allow).
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual std::optional<bool> textFieldShouldBeginEditing(TextField&) { return std::nullopt; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual std::optional<bool> textFieldShouldEndEditing(TextField&) { return std::nullopt; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // range is in UTF-16 units of the text before the change.
    virtual std::optional<bool> shouldChangeCharactersInRange(TextField&, TextRange range, const QString& replacement)
    {
        (void)range;
        (void)replacement;
        return std::nullopt;
    }
    virtual std::optional<bool> textFieldShouldReturn(TextField&) { return std::nullopt; }
    // Asked before the clear button empties the field.
    virtual std::optional<bool> textFieldShouldClear(TextField&) { return std::nullopt; }
};

// One line of editable text. A tap makes it first responder (the keyboard's notifications follow); typing
// edits it; the return key asks textFieldShouldReturn and then sends EditingDidEndOnExit. It sends
// EditingDidBegin, EditingChanged (after each edit of the user's) and EditingDidEnd. Secure entry shows a
// dot per character.
class TextField : public Control, public TextInput {
public:
    enum class BorderStyle { None, Line, Bezel, RoundedRect };
    // When the round clear button at the right end shows (only ever over some text).
    enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };

    static std::shared_ptr<TextField> make(const QRectF& frame = {});
    ~TextField() override;

    // Text set here is not offered to the delegate and sends no event.
    void setText(const QString& text);
    const QString& placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& placeholder) { changeDisplayed(m_placeholder, placeholder); }
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font) { changeDisplayed(m_font, font); }
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { changeDisplayed(m_textColor, color); }
    const QColor& placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const QColor& color) { changeDisplayed(m_placeholderColor, color); }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { changeDisplayed(m_alignment, alignment); }
    BorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(BorderStyle style) { changeDisplayed(m_borderStyle, style); }
    const Image& background() const { return m_background; }
    void setBackground(const Image& image) { changeDisplayed(m_background, image); }
    ViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(ViewMode mode) { changeDisplayed(m_clearButtonMode, mode); }
    // Where the clear button stands, or an empty rect while it does not show.
    QRectF clearButtonRect() const;
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure) { changeDisplayed(m_secure, secure); }

    bool isEditing() const { return m_editing; }
    // How far a long text is shifted left to keep the caret in sight; 0 while the field is not being edited.
    double textScroll() const { return m_scroll; }

    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyPressEvent(QKeyEvent& event) override;

    // Where text is drawn inside the bounds.
    QRectF textRect() const;

protected:
    explicit TextField(const QRectF& frame);

    void draw(QPainter& painter, const QRectF& rect) override;
    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    bool shouldReplace(TextRange range, const QString& replacement) override;
    void didEditText() override;
    void didMoveSelection() override;
    bool isMultiline() const override { return false; }
    void returnPressed() override;
    bool allowsCopy() const override { return !m_secure; }

private:
    // The text as shown (dots when secure) and where each position of the text lands in it.
    QString displayText() const;
    int toDisplay(int position) const;
    int fromDisplay(int position) const;
    void clearTapped();
    bool isOnClearButton(const QPointF& point) const;
    int positionAt(const QPointF& point) const override;
    void layOut(QTextLayout& layout, const QString& text, const QFont& font) const;
    double textOrigin(double naturalWidth) const;

    QString m_placeholder;
    QFont m_font;
    QColor m_textColor = Qt::black;
    QColor m_placeholderColor = QColor(179, 179, 179);
    TextAlignment m_alignment = TextAlignment::Left;
    BorderStyle m_borderStyle = BorderStyle::None;
    ViewMode m_clearButtonMode = ViewMode::Never;
    Image m_background;
    bool m_secure = false;
    bool m_editing = false;
    bool m_selecting = false;               // a press while editing placed the caret; a drag selects from there
    std::optional<int> m_clickedCaret;      // where the click that begins editing puts the caret (else the end)
    double m_scroll = 0;                    // how far long text is shifted left to keep the caret in sight
    std::weak_ptr<TextFieldDelegate> m_delegate;
};

}
