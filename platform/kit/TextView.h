#pragma once

#include "platform/kit/ScrollView.h"
#include "platform/kit/TextInput.h"
#include "platform/kit/TextLayout.h"

#include <QFont>
#include <QTextLayout>

#include <memory>
#include <optional>

namespace kit {

class TextView;

// What a text view asks and tells while it is edited, besides its scrolling; every method is optional.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<bool> textViewShouldBeginEditing(TextView&) { return std::nullopt; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual std::optional<bool> textViewShouldEndEditing(TextView&) { return std::nullopt; }
    virtual void textViewDidEndEditing(TextView&) {}
    // range is in UTF-16 units of the text before the change; the return key offers "\n".
    virtual std::optional<bool> shouldChangeTextInRange(TextView&, TextRange range, const QString& replacement)
    {
        (void)range;
        (void)replacement;
        return std::nullopt;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

// Several lines of text, wrapped at the view's width, scrolling when taller than the view; editable by default.
// Its content size is the text's height with the text insets; while editing, the caret is kept in sight.
class TextView : public ScrollView, public TextInput {
public:
    static std::shared_ptr<TextView> make(const QRectF& frame = {});
    ~TextView() override;

    // Text set here is not offered to the delegate and is not reported as a change.
    void setText(const QString& text);
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { changeDisplayed(m_textColor, color); }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    // Room between the bounds and the text.
    const EdgeInsets& textInset() const { return m_textInset; }
    void setTextInset(const EdgeInsets& insets);

    bool isEditing() const { return m_editing; }

    void setDelegate(std::weak_ptr<TextViewDelegate> delegate);

    // Content coordinates of the caret at position.
    QRectF caretRect(int position);

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyPressEvent(QKeyEvent& event) override;
    // While editing, a drag selects text instead of scrolling (the wheel still scrolls).
    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    explicit TextView(const QRectF& frame);

    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) override;
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    bool shouldReplace(TextRange range, const QString& replacement) override;
    void didEditText() override;
    void didMoveSelection() override;
    bool isMultiline() const override { return true; }
    void returnPressed() override;
    int lineBoundary(int position, bool forward) const override;
    int verticalMove(int position, int lines) const override;

private:
    const QTextLayout& layout() const;
    void invalidateLayout();
    void updateContentSize();
    int positionAt(const QPointF& point) const override;

    QFont m_font;
    QColor m_textColor = Qt::black;
    TextAlignment m_alignment = TextAlignment::Left;
    bool m_editable = true;
    bool m_editing = false;
    bool m_selecting = false;   // a press while editing placed the caret; a drag selects from there
    EdgeInsets m_textInset = EdgeInsets::all(8);
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable double m_layoutWidth = -1;
    std::weak_ptr<TextViewDelegate> m_delegate;
};

}
