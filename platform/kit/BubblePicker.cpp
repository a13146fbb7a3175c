/*
 * Lays out a list of titles as rounded bubbles that wrap across lines, followed by a text field
 * that takes what is left of the last line. Every change to the titles, font or styles goes
 * through rebuild, which discards and recreates all bubble controls and then lays out at once, so
 * the picker's height and the delegate's resize notice follow immediately. The field passes
 * backspace to the picker first, which deletes the selected bubble or selects the last one. The
 * field's and the bubbles' actions hold only weak references to the picker.
 */
#include "platform/kit/BubblePicker.h"

#include "platform/kit/Control.h"
#include "platform/kit/Fonts.h"

#include <QFontMetricsF>
#include <QLinearGradient>

#include <algorithm>

namespace kit {

namespace {

// Sizes in points: the gap around and between bubbles, the height of one line of the flow, a
// bubble's height within its line, and the narrowest width the field may take beside bubbles
// before it moves to a line of its own.
constexpr double bubblePadding = 5;
constexpr double lineHeight = 28;
constexpr double bubbleHeight = 24;
constexpr double minimumFieldWidth = 80;

}

// The picker's field: a text field that lets the picker have backspace first.
class BubblePicker::Field final : public TextField {
public:
    // m_picker is a raw back-pointer that the picker's destructor clears, so a field outliving its
    // picker handles keys as a plain text field.
    explicit Field(BubblePicker& picker) : TextField(QRectF()), m_picker(&picker) {}

    void keyPressEvent(QKeyEvent& event) override
    {
        if (m_picker && isEditing()) {
            // backspace() returns false when the field holds text and no bubble is selected, so
            // the key then deletes a character as usual.
            if (event.key() == Qt::Key_Backspace && m_picker->backspace()) {
                event.accept();
                return;
            }
            // Only printable text drops the selection; arrows, modifiers and a backspace the
            // picker did not use leave it alone.
            if (!event.text().isEmpty() && event.text().at(0).isPrint())
                m_picker->selectBubble(-1);   // typing lets a selected bubble go
        }
        TextField::keyPressEvent(event);
    }

    BubblePicker* m_picker;   // owns this field
};

// One rounded bubble with a top-to-bottom gradient and its title.
class BubblePicker::Bubble final : public Control {
public:
    Bubble(QString title, const QFont& font) : Control(QRectF()), m_title(std::move(title)), m_font(font) {}

    // The extra 20 leaves 10 points either side of the title; drawing uses 8, which leaves room
    // for the border.
    double naturalWidth() const { return QFontMetricsF(m_font).horizontalAdvance(m_title) + 20; }
    void setStyle(const BubbleStyle& style)
    {
        m_style = style;
        setNeedsDisplay();
    }

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on whole pixels instead of blurring it
        // across two.
        const QRectF shape = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient gradient(shape.topLeft(), shape.bottomLeft());
        gradient.setColorAt(0, m_style.top);
        gradient.setColorAt(1, m_style.bottom);
        painter.setBrush(gradient);
        painter.setPen(QPen(m_style.border, 1));
        // A radius of half the height makes both ends full semicircles.
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.setPen(m_style.text);
        painter.setFont(m_font);
        // The title is elided when layout has capped the bubble to the picker's width.
        const QString shown = QFontMetricsF(m_font).elidedText(m_title, Qt::ElideRight, rect.width() - 16);
        painter.drawText(rect.adjusted(8, 0, -8, 0), Qt::AlignCenter, shown);
    }

private:
    QString m_title;
    QFont m_font;
    BubbleStyle m_style;
};

std::shared_ptr<BubblePicker> BubblePicker::make(const QRectF& frame)
{
    // The field is made here, not in the constructor, because the picker must already be owned by
    // a shared pointer for the weak pointer below.
    std::shared_ptr<BubblePicker> picker(new BubblePicker(frame));
    picker->m_field = std::make_shared<Field>(*picker);
    picker->m_field->setFont(picker->m_font);
    picker->m_field->setBackgroundColor(Qt::transparent);
    picker->m_field->setAutocorrectionType(AutocorrectionType::No);
    std::weak_ptr<BubblePicker> weak = picker;
    picker->m_field->addAction(ControlEvent::EditingChanged, [weak](Control&) {
        auto self = weak.lock();
        if (auto delegate = self ? self->m_delegate.lock() : nullptr)
            delegate->bubblePickerTextDidChange(*self, self->text());
    }, picker);
    picker->addSubview(picker->m_field);
    // The first rebuild sets the field's frame and shows the prompt as placeholder.
    picker->rebuild();
    return picker;
}

BubblePicker::BubblePicker(const QRectF& frame)
    : View(frame)
    , m_font(Fonts::system(15))
    , m_minimumHeight(frame.height())
{
    setBackgroundColor(Qt::white);
    setClipsToBounds(true);
}

BubblePicker::~BubblePicker()
{
    if (m_field)
        m_field->m_picker = nullptr;
}

TextField& BubblePicker::textField() const
{
    // m_field is set in make, so it exists for any picker made through make.
    return *m_field;
}

bool BubblePicker::resignFirstResponder()
{
    return m_field->resignFirstResponder();
}

void BubblePicker::addBubble(const QString& title)
{
    // Appending shifts no index, so the selection stays valid; duplicate titles become separate
    // bubbles.
    m_titles << title;
    rebuild();
}

void BubblePicker::removeBubbleAtIndex(int index)
{
    if (index < 0 || index >= m_titles.size())
        return;
    m_titles.removeAt(index);
    // Removal shifts later indexes, so the selection is dropped rather than left on another
    // bubble.
    m_selected = -1;
    rebuild();
}

void BubblePicker::removeAllBubbles()
{
    m_titles.clear();
    m_selected = -1;
    rebuild();
}

void BubblePicker::selectBubble(int index)
{
    // Any out-of-range index, -1 included, means no selection; only the bubbles' styles change,
    // with no rebuild.
    index = index >= 0 && index < m_titles.size() ? index : -1;
    if (index == m_selected)
        return;
    m_selected = index;
    for (size_t i = 0; i < m_bubbles.size(); ++i)
        m_bubbles[i]->setStyle(int(i) == m_selected ? m_selectedStyle : m_normal);
}

QRectF BubblePicker::bubbleFrame(int index) const
{
    return index >= 0 && size_t(index) < m_bubbles.size() ? m_bubbles[size_t(index)]->frame() : QRectF();
}

void BubblePicker::setPrompt(const QString& prompt)
{
    m_prompt = prompt;
    m_field->setPlaceholder(m_titles.isEmpty() ? m_prompt : QString());
}

void BubblePicker::setFont(const QFont& font)
{
    m_font = font;
    m_field->setFont(font);
    rebuild();
}

void BubblePicker::setBubbleStyles(const BubbleStyle& normal, const BubbleStyle& selected)
{
    m_normal = normal;
    m_selectedStyle = selected;
    rebuild();
}

bool BubblePicker::backspace()
{
    // keep holds the picker alive through the delegate call. With titles a and b and an empty
    // field, a first backspace selects b (index 1), a second removes it and reports index 1.
    auto keep = shared_from_this();
    if (m_selected >= 0) {
        const int index = m_selected;
        m_titles.removeAt(index);
        m_selected = -1;
        rebuild();
        if (auto delegate = m_delegate.lock())
            delegate->bubblePickerDidRemoveBubble(*this, index);
        return true;
    }
    if (text().isEmpty() && !m_titles.isEmpty()) {
        selectBubble(int(m_titles.size()) - 1);
        return true;
    }
    return false;
}

void BubblePicker::bubbleTapped(int index)
{
    auto keep = shared_from_this();
    // A tap does nothing unless the field is or becomes first responder, so a bubble is selected
    // only while backspace can reach it.
    if (!m_field->isFirstResponder() && !m_field->becomeFirstResponder())
        return;
    // A tap on the selected bubble deselects it.
    selectBubble(index == m_selected ? -1 : index);
}

void BubblePicker::rebuild()
{
    for (const auto& bubble : m_bubbles)
        bubble->removeFromSuperview();
    m_bubbles.clear();
    // Empty if the picker is not yet owned by a shared pointer; the bubbles' actions then do
    // nothing.
    std::weak_ptr<BubblePicker> weak = std::static_pointer_cast<BubblePicker>(weak_from_this().lock());
    for (int i = 0; i < m_titles.size(); ++i) {
        auto bubble = std::make_shared<Bubble>(m_titles[i], m_font);
        bubble->setBackgroundColor(Qt::transparent);
        bubble->setStyle(i == m_selected ? m_selectedStyle : m_normal);
        // Each action captures its index; this holds because every change to the titles rebuilds
        // all bubbles.
        bubble->addAction(ControlEvent::TouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock())
                self->bubbleTapped(i);
        });
        addSubview(bubble);
        m_bubbles.push_back(std::move(bubble));
    }
    if (m_field)
        m_field->setPlaceholder(m_titles.isEmpty() ? m_prompt : QString());
    layoutSubviews();   // at once: the picker's height follows its bubbles before anyone lays out around it
}

// Bubbles flow over lines; the field takes the rest of the last line, or a line of its own when too little is
// left. The picker's height follows, and the delegate hears of a change.
void BubblePicker::layoutSubviews()
{
    // Example: width 300, bubbles 120 and 150 wide. The first goes at x 5, the second at 130 (130
    // + 150 ≤ 295), leaving x 285; the 10 points left are under 80, so the field moves to y 33,
    // and the height is the larger of the minimum and 66.
    const double width = bounds().width();
    double x = bubblePadding;
    double y = bubblePadding;
    for (const auto& bubble : m_bubbles) {
        // Capped to the inner width, so an over-long bubble takes a line alone and elides its
        // title.
        const double w = std::min(width - 2 * bubblePadding, bubble->naturalWidth());
        // x above the padding means the line already holds a bubble; the first bubble of a line
        // never wraps.
        if (x > bubblePadding && x + w > width - bubblePadding) {
            x = bubblePadding;
            y += lineHeight;
        }
        // Centred in its line, then raised 2 points; the field below is raised by the same amount.
        bubble->setFrame(QRectF(x, y + (lineHeight - bubbleHeight) / 2 - 2, w, bubbleHeight));
        x += w + bubblePadding;
    }
    if (x > bubblePadding && width - bubblePadding - x < minimumFieldWidth) {
        x = bubblePadding;
        y += lineHeight;
    }
    if (m_field)
        m_field->setFrame(QRectF(x, y - 2, width - bubblePadding - x, lineHeight));
    const double height = std::max(m_minimumHeight, y + lineHeight + bubblePadding);
    // The tolerance keeps rounding from resizing and notifying on every layout; only the height
    // changes.
    if (std::abs(height - frame().height()) > 0.01) {
        setSize(QSizeF(frame().width(), height));
        if (auto delegate = m_delegate.lock())
            delegate->bubblePickerDidResize(*this);
    }
}

}
