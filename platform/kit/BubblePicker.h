#pragma once

#include "platform/kit/TextField.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <memory>
#include <vector>

namespace kit {

class BubblePicker;

// What a bubble picker tells; every method is optional.
class BubblePickerDelegate {
public:
    virtual ~BubblePickerDelegate() = default;
    // After each edit of the user's in the picker's field.
    virtual void bubblePickerTextDidChange(BubblePicker&, const QString& text) { (void)text; }
    // The user deleted the bubble that stood at index (it is gone from the picker already).
    virtual void bubblePickerDidRemoveBubble(BubblePicker&, int index) { (void)index; }
    // The picker grew or shrank with its bubbles.
    virtual void bubblePickerDidResize(BubblePicker&) {}
};

// Choices shown as rounded bubbles that wrap over lines, followed by a field to type in. A tap on a bubble
// selects it (a second tap lets it go); backspace deletes the selected bubble, and backspace in an empty field
// selects the last one, so the keyboard alone can take choices back. The picker is never shorter than the
// height it was made with and grows a line at a time as bubbles wrap.
class BubblePicker : public View {
public:
    struct BubbleStyle {
        QColor top;
        QColor bottom;
        QColor border;
        QColor text = Qt::black;
    };

    static std::shared_ptr<BubblePicker> make(const QRectF& frame);
    ~BubblePicker() override;

    // Bubbles added or removed here are not told to the delegate.
    void addBubble(const QString& title);
    void removeBubbleAtIndex(int index);
    void removeAllBubbles();
    const QStringList& bubbleTitles() const { return m_titles; }
    // The selected bubble, -1 for none.
    int selectedBubble() const { return m_selected; }
    void selectBubble(int index);
    // Where the bubble at index stands, in the picker's coordinates.
    QRectF bubbleFrame(int index) const;

    // Shown in the field while the picker holds no bubble.
    void setPrompt(const QString& prompt);
    void setFont(const QFont& font);
    void setBubbleStyles(const BubbleStyle& normal, const BubbleStyle& selected);
    void setDelegate(std::weak_ptr<BubblePickerDelegate> delegate) { m_delegate = std::move(delegate); }

    TextField& textField() const;
    const QString& text() const { return textField().text(); }
    void setText(const QString& text) { textField().setText(text); }
    bool resignFirstResponder() override;

    void layoutSubviews() override;

protected:
    explicit BubblePicker(const QRectF& frame);

private:
    class Field;
    class Bubble;
    friend class Field;

    // The field's backspace: true when the picker used it on a bubble.
    bool backspace();
    void bubbleTapped(int index);
    void rebuild();

    std::shared_ptr<Field> m_field;
    std::vector<std::shared_ptr<Bubble>> m_bubbles;
    QStringList m_titles;
    int m_selected = -1;
    QString m_prompt;
    QFont m_font;
    BubbleStyle m_normal {QColor(221, 231, 245), QColor(192, 207, 235), QColor(164, 185, 224)};
    BubbleStyle m_selectedStyle {QColor(90, 90, 90), QColor(140, 140, 140), QColor(247, 147, 30), Qt::white};
    double m_minimumHeight;
    std::weak_ptr<BubblePickerDelegate> m_delegate;
};

}
