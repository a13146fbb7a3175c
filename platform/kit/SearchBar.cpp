/*
 * Wraps a text field and a Cancel button in one view and passes the field's delegate calls and
 * edits on to the bar's own delegate. make() builds the bar, then connects the field's delegate
 * object and the two control actions to it. The bar draws the rounded field background and the
 * magnifying glass itself, sized from the field's current frame, so layoutSubviews must place the
 * field before the next draw. setShowsCancelButton changes the layout, which shrinks the field and
 * slides the button in or out at the right edge.
 */
#include "platform/kit/SearchBar.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Fonts.h"

#include <QPainterPath>

namespace kit {

namespace {

constexpr double margin = 8;
constexpr double glassWidth = 22;
constexpr double cancelWidth = 64;

}

// Passes the field's events on as the bar's, so a screen hears one search bar rather than a text field.
class SearchBar::FieldEvents final : public TextFieldDelegate {
public:
    // Holds a raw back pointer; the bar's destructor sets it to null.
    explicit FieldEvents(SearchBar& bar) : m_bar(&bar) {}

    std::optional<bool> textFieldShouldBeginEditing(TextField&) override
    {
        auto delegate = m_bar->m_delegate.lock();
        return delegate ? delegate->searchBarShouldBeginEditing(*m_bar) : std::nullopt;
    }
    void textFieldDidBeginEditing(TextField&) override
    {
        if (auto delegate = m_bar->m_delegate.lock())
            delegate->searchBarTextDidBeginEditing(*m_bar);
    }
    void textFieldDidEndEditing(TextField&) override
    {
        if (auto delegate = m_bar->m_delegate.lock())
            delegate->searchBarTextDidEndEditing(*m_bar);
    }
    // Always answers false after telling the delegate, so the return key only reports a search and
    // never ends editing here.
    std::optional<bool> textFieldShouldReturn(TextField&) override
    {
        if (auto delegate = m_bar->m_delegate.lock())
            delegate->searchBarSearchButtonClicked(*m_bar);
        return false;
    }

    SearchBar* m_bar;   // owns this object
};

std::shared_ptr<SearchBar> SearchBar::make(const QRectF& frame)
{
    std::shared_ptr<SearchBar> bar(new SearchBar(frame));
    // The bar keeps the forwarding object alive through m_fieldEvents, and the field is given that
    // same object as its delegate.
    bar->m_fieldEvents = std::make_shared<FieldEvents>(*bar);
    bar->m_field->setDelegate(bar->m_fieldEvents);
    std::weak_ptr<SearchBar> weak = bar;
    // Both actions capture a weak pointer, so they neither keep the bar alive nor reach it once it
    // is gone.
    bar->m_field->addAction(ControlEvent::EditingChanged, [weak](Control&) {
        auto self = weak.lock();
        if (auto delegate = self ? self->m_delegate.lock() : nullptr)
            delegate->textDidChange(*self, self->text());
    }, bar);
    bar->m_cancel->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        auto self = weak.lock();
        if (auto delegate = self ? self->m_delegate.lock() : nullptr)
            delegate->searchBarCancelButtonClicked(*self);
    }, bar);
    return bar;
}

SearchBar::SearchBar(const QRectF& frame)
    : View(frame)
    , m_field(TextField::make())
    , m_cancel(Button::make())
{
    setBackgroundColor(QColor(201, 201, 206));
    m_field->setFont(Fonts::system(14));
    m_field->setBackgroundColor(Qt::transparent);
    m_field->setClearButtonMode(TextField::ViewMode::WhileEditing);
    m_field->setReturnKeyType(ReturnKeyType::Search);
    m_field->setAutocorrectionType(AutocorrectionType::No);
    m_field->setAutocapitalizationType(AutocapitalizationType::None);
    addSubview(m_field);
    m_cancel->setTitle(QStringLiteral("Cancel"));
    m_cancel->titleLabel().setFont(Fonts::system(15));
    setTintColor(QColor(0, 122, 255));
    m_cancel->setAlpha(0);
    // The button starts hidden and untouchable, matching m_showsCancel being false.
    m_cancel->setUserInteractionEnabled(false);
    addSubview(m_cancel);
}

SearchBar::~SearchBar()
{
    m_fieldEvents->m_bar = nullptr;
}

void SearchBar::setTintColor(const QColor& color)
{
    m_tint = color;
    m_field->setTintColor(color);
    QColor pressed = color;
    pressed.setAlpha(90);
    m_cancel->setTitleColor(color);
    m_cancel->setTitleColor(pressed, ControlState::Highlighted);
}

void SearchBar::setSearchFieldBackgroundColor(const QColor& color)
{
    m_fieldBackground = color;
    setNeedsDisplay();
}

void SearchBar::setShowsCancelButton(bool shows, bool animated)
{
    if (shows == m_showsCancel)
        return;
    m_showsCancel = shows;
    // Interaction changes at once, while the alpha and the new layout may animate.
    m_cancel->setUserInteractionEnabled(shows);
    const auto apply = [this, shows] {
        m_cancel->setAlpha(shows ? 1 : 0);
        layoutSubviews();
    };
    if (animated)
        animate(0.25, apply);
    else
        apply();
}

// The bounds inset by margin on every side, less cancelWidth on the right when the button shows.
// With bounds 320 wide that is x 8 to 312, or 8 to 248 with Cancel.
QRectF SearchBar::fieldArea(bool withCancel) const
{
    const QRectF area = bounds().adjusted(margin, margin, -margin, -margin);
    return withCancel ? area.adjusted(0, 0, -cancelWidth, 0) : area;
}

void SearchBar::layoutSubviews()
{
    const QRectF area = fieldArea(m_showsCancel);
    // The field starts after the glass and leaves 4 points on its right, which draw() adds back to
    // its rounded background.
    m_field->setFrame(area.adjusted(glassWidth, 0, -4, 0));
    // When shown, the button fills the space fieldArea left free: 248 to 312 in a 320-wide bar.
    // When hidden, the area reaches 312, so the button sits at 376 to 440, outside the bounds.
    m_cancel->setFrame(QRectF(area.right() + (m_showsCancel ? 0 : cancelWidth), 0, cancelWidth, bounds().height()));
}

void SearchBar::draw(QPainter& painter, const QRectF& rect)
{
    View::draw(painter, rect);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rounded background runs from the left margin to the field's right edge plus 4, so it
    // follows wherever layoutSubviews last put the field.
    const QRectF area = QRectF(fieldArea(false).topLeft(), QSizeF(m_field->frame().right() + 4 - margin,
                                                                     fieldArea(false).height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fieldBackground);
    painter.drawRoundedRect(area, 6, 6);
    // The magnifying glass.
    const QPointF centre(area.left() + glassWidth / 2 + 1, area.center().y() - 1);
    painter.setPen(QPen(QColor(142, 142, 147), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 4.5, 4.5);
    painter.drawLine(centre + QPointF(3.3, 3.3), centre + QPointF(6.5, 6.5));
}

}
