/*
 * Builds a settings row from the "SettingsSimpleCell" nib and shows or hides its parts according
 * to a few integer type fields. The owner table binds outlet names to weak pointers and one
 * action. awakeFromNib loads the nib, adds its view and runs initialize, which styles the outlets,
 * creates the switch and the button in code, and turns on m_observing so that later setters re-run
 * updateAppearance. updateAppearance turns the type fields into alpha values and images and asks
 * for layout. layoutSubviews places every part around a centre line derived from the row height
 * and padding. Taps on the button, accessory, clear action and switch are forwarded to the weak
 * delegate.
 */
#include "rezuraviziz/foundation/SettingsSimpleCell.h"

#include "platform/kit/TapGestureRecognizer.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<SettingsSimpleCell> SettingsSimpleCell::loadFromNib()
{
    // The constructor is private, so rows are made here. The object is owned by a shared_ptr
    // before finishLoading runs, which initialize needs for its shared_from_this calls.
    return finishLoading(std::shared_ptr<SettingsSimpleCell>(new SettingsSimpleCell()));
}

const kit::NibOwnerClass<SettingsSimpleCell>& SettingsSimpleCell::nibOwnerClass()
{
    // The table is built once, on the first call; each string must match an outlet or action name
    // in the nib.
    static const auto table = NibHostView::nibOwnerClass<SettingsSimpleCell>(QStringLiteral("SettingsSimpleCell"))
        .outlet(QStringLiteral("placeHolderLabel"), &SettingsSimpleCell::m_placeHolderLabel)
        .outlet(QStringLiteral("accessoryView"), &SettingsSimpleCell::m_accessoryView)
        .outlet(QStringLiteral("infoLabel"), &SettingsSimpleCell::m_infoLabel)
        .outlet(QStringLiteral("textView"), &SettingsSimpleCell::m_textView)
        .outlet(QStringLiteral("label"), &SettingsSimpleCell::m_label)
        .outlet(QStringLiteral("textField"), &SettingsSimpleCell::m_textField)
        .outlet(QStringLiteral("imageView"), &SettingsSimpleCell::m_imageView)
        .action(QStringLiteral("didTapClearTextView"), &SettingsSimpleCell::didTapClearTextView);
    return table;
}

void SettingsSimpleCell::awakeFromNib()
{
    // The nib is loaded and its view added before initialize, because initialize returns early
    // without a view and reads the outlets that loading fills.
    loadNib(QStringLiteral("SettingsSimpleCell"), nibOwnerClass());
    addNibView();
    initialize();
}

void SettingsSimpleCell::initialize()
{
    // Without a nib view nothing is styled and m_observing stays false, so later setters only
    // store their values.
    if (!view())
        return;
    // Padding 9 replaces any value set before the nib was awoken.
    m_horizontalPadding = 9;
    auto label = m_label.lock();
    auto info = m_infoLabel.lock();
    auto placeholder = m_placeHolderLabel.lock();
    auto accessory = m_accessoryView.lock();
    auto textView = m_textView.lock();
    auto textField = m_textField.lock();
    if (label) {
        label->setFont(MivoGetBoldFont(16));
        label->setTextColor(MivoGetGreyColorWithAlpha(66, 1));
        label->setTextShadowColor(Qt::transparent);
        label->setTextShadowOffset(QPointF(0, 1));
    }
    if (info) {
        info->setFont(MivoGetBoldFont(17));
        info->setTextColor(MivoGetGreyColorWithAlpha(163, 1));
        info->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8));
        info->setBorderColor(MivoGetGreyColorWithAlpha(154, 1));
        info->setCornerRadius(3);
        info->setClipsToBounds(true);
        info->setTextShadowColor(QColor::fromRgbF(0, 0, 0, 0.75));
        info->setTextShadowOffset(QPointF(0, 1));
        info->setText(QStringLiteral("Tap to set photo"));
        info->setTextAlignment(kit::TextAlignment::Center);
        // The caption is fitted within 320 by 44 and then grown by 8 and 4 as margins, so a fitted
        // 120 by 20 label becomes 128 by 24. It starts hidden at alpha 0, and nothing in this file
        // shows it.
        MivoSizeLabelToFit(*info, 320, 44);
        info->setSize(QSizeF(info->frame().width() + 8, info->frame().height() + 4));
        info->setAlpha(0);
    }
    // Only the height is forced, to 40; the nib width is kept.
    if (placeholder)
        placeholder->setSize(QSizeF(placeholder->frame().width(), 40));
    if (accessory)
        accessory->setContentMode(kit::ContentMode::Center);

    // The switch is created with the type held at this moment. The field is set to 0 further down,
    // and updateAppearance then passes that 0 to setType.
    m_customSwitchView = CustomSwitchView::customSwitchViewWithType(m_customSwitchViewType);
    m_customSwitchView->setDelegate(std::static_pointer_cast<SettingsSimpleCell>(shared_from_this()));
    view()->addSubview(m_customSwitchView);

    m_button = kit::Button::make();
    std::weak_ptr<SettingsSimpleCell> weak = std::static_pointer_cast<SettingsSimpleCell>(shared_from_this());
    // The action captures only a weak pointer, so the button, which the cell owns, does not keep
    // the cell alive.
    m_button->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->didTapButton();
    }, weak);
    view()->addSubview(m_button);

    if (textView) {
        textView->setBackgroundColor(Qt::transparent);
        textView->setFont(MivoGetBookFont(17));
        textView->setTextColor(MivoGetGreyColorWithAlpha(66, 1));
    }
    if (textField) {
        // The field's background is a 1 by 1 transparent image, so no nib border image shows.
        textField->setBackground(kit::Image(MivoCreateSolidColorImage(Qt::transparent, 1, 1)));
        textField->setBackgroundColor(Qt::transparent);
        textField->setFont(MivoGetBookFont(17));
        textField->setTextColor(MivoGetGreyColorWithAlpha(66, 1));
        textField->setPlaceholder(QString());
    }
    if (placeholder) {
        placeholder->setFont(MivoGetBookFont(17));
        placeholder->setTextColor(MivoGetGreyColorWithAlpha(163, 1));
        placeholder->setText(QString());
    }
    // By default the accessory is shown with the arrow icon (type 1 is nonzero and not 2), and the
    // switch is hidden (type 0).
    m_accessoryType = 1;
    m_customSwitchViewType = 0;
    if (accessory)
        accessory->setUserInteractionEnabled(false);
    // From here on, each setter refreshes the appearance; before this point, updateAppearance runs
    // only once, just below.
    m_observing = true;
    updateAppearance();
}

void SettingsSimpleCell::updateAppearance()
{
    auto accessory = m_accessoryView.lock();
    if (accessory) {
        // Type 2 picks the cancel icon and any other value the arrow. Visibility is decided
        // separately further down, where any nonzero type is shown.
        const kit::Image image = kit::Image::named(m_accessoryType == 2 ? QStringLiteral("SettingsAssets/IconCancel.png")
                                                                        : QStringLiteral("SettingsAssets/IconArrow.png"));
        accessory->setImage(image);
        accessory->setBackgroundColor(Qt::transparent);
        accessory->setSize(image.size());
        // The recognizer is attached only once, although updateAppearance runs on every setter
        // call.
        if (!m_accessoryTapAttached) {
            auto tap = kit::TapGestureRecognizer::make(1, 1);
            std::weak_ptr<SettingsSimpleCell> weak = std::static_pointer_cast<SettingsSimpleCell>(shared_from_this());
            tap->addAction([weak](kit::GestureRecognizer& recognizer) {
                auto self = weak.lock();
                if (self && recognizer.state() == kit::GestureRecognizer::Recognized)
                    self->didTapAccessoryView();
            }, weak);
            accessory->addGestureRecognizer(tap);
            m_accessoryTapAttached = true;
        }
    }
    if (auto label = m_label.lock())
        label->setAlpha(m_imageType == 0 ? 1 : 0);
    if (m_customSwitchView) {
        m_customSwitchView->setType(m_customSwitchViewType);
        m_customSwitchView->setAlpha(m_customSwitchViewType != 0 ? 1 : 0);
    }
    if (accessory)
        accessory->setAlpha(m_accessoryType != 0 ? 1 : 0);
    if (auto picture = m_imageView.lock())
        picture->setAlpha(picture->image().isNull() ? 0 : 1);
    if (m_button)
        m_button->setAlpha(m_buttonType != 0 ? 1 : 0);
    auto field = m_textField.lock();
    auto textView = m_textView.lock();
    if (field)
        field->setAlpha(m_textEntryType == 1 ? 1 : 0);
    if (textView)
        textView->setAlpha(m_textEntryType == 2 ? 1 : 0);
    if (auto placeholder = m_placeHolderLabel.lock()) {
        // The placeholder is shown only when an entry type is set and both entries are empty; a
        // missing outlet counts as empty.
        const bool empty = (!field || field->text().isEmpty()) && (!textView || textView->text().isEmpty());
        placeholder->setAlpha(m_textEntryType != 0 && empty ? 1 : 0);
    }
    // Button type 1 gets the rate image and its size; any other nonzero type shows the button with
    // whatever image it already had.
    if (m_buttonType == 1 && m_button) {
        const kit::Image rate = kit::Image::named(QStringLiteral("SettingsAssets/BtnRate.png"));
        m_button->setImage(rate);
        m_button->setSize(rate.size());
    }
    // For entry types 1 and 2, updatePlaceholder looks only at the active entry, which can
    // override the value just computed from both entries.
    updatePlaceholder();
    setNeedsLayout();
}

void SettingsSimpleCell::updatePlaceholder()
{
    auto placeholder = m_placeHolderLabel.lock();
    if (!placeholder)
        return;
    if (m_textEntryType == 1)
        placeholder->setAlpha(m_textField.lock() && m_textField.lock()->text().isEmpty() ? 1 : 0);
    else if (m_textEntryType == 2)
        placeholder->setAlpha(m_textView.lock() && m_textView.lock()->text().isEmpty() ? 1 : 0);
}

void SettingsSimpleCell::updateText(const QString& text)
{
    // The text goes only to the active entry; with type 0 nothing is stored, but the appearance is
    // still refreshed.
    if (m_textEntryType == 1) {
        if (auto field = m_textField.lock())
            field->setText(text);
    } else if (m_textEntryType == 2) {
        if (auto textView = m_textView.lock())
            textView->setText(text);
    }
    // The refresh hides the placeholder once the new text is non-empty.
    updateAppearance();
}

void SettingsSimpleCell::triggerBecomeFirstResponder()
{
    // With entry type 0 neither entry takes focus.
    if (m_textEntryType == 1) {
        if (auto field = m_textField.lock())
            field->becomeFirstResponder();
    } else if (m_textEntryType == 2) {
        if (auto textView = m_textView.lock())
            textView->becomeFirstResponder();
    }
}

void SettingsSimpleCell::triggerResignFirstResponder()
{
    if (m_textEntryType == 1) {
        if (auto field = m_textField.lock())
            field->resignFirstResponder();
    } else if (m_textEntryType == 2) {
        if (auto textView = m_textView.lock())
            textView->resignFirstResponder();
    }
}

void SettingsSimpleCell::updateKind(int kind, float height)
{
    m_kind = kind;
    // Only the height is replaced; the current width is kept.
    setSize(QSizeF(frame().width(), height));
    updateAppearance();
}

void SettingsSimpleCell::setTextEntryType(int type)
{
    // Any change, even to the same type, starts both entries empty.
    if (auto field = m_textField.lock())
        field->setText(QString());
    if (auto textView = m_textView.lock())
        textView->setText(QString());
    // Both entries are cleared before the type changes, so the following refresh finds them empty
    // and shows the placeholder for the new type.
    m_textEntryType = type;
    if (m_observing)
        updateAppearance();
}

// Each setter stores its value and refreshes only once initialize has turned m_observing on.
void SettingsSimpleCell::setImageType(int type) { m_imageType = type; if (m_observing) updateAppearance(); }
void SettingsSimpleCell::setButtonType(int type) { m_buttonType = type; if (m_observing) updateAppearance(); }
void SettingsSimpleCell::setAccessoryType(int type) { m_accessoryType = type; if (m_observing) updateAppearance(); }
void SettingsSimpleCell::setCustomSwitchViewType(int type) { m_customSwitchViewType = type; if (m_observing) updateAppearance(); }

// With m_observing on, the refresh shows the picture for a non-null image, and layoutSubviews then
// starts the title after it.
void SettingsSimpleCell::setImage(const kit::Image& image)
{
    if (auto picture = m_imageView.lock())
        picture->setImage(image);
    if (m_observing)
        updateAppearance();
}

void SettingsSimpleCell::layoutSubviews()
{
    if (!view())
        return;
    const double p = m_horizontalPadding;
    // The nib view is stretched to the cell's bounds, so W and H are the row's size.
    view()->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    const double W = view()->bounds().width(), H = view()->bounds().height();
    auto label = m_label.lock();
    auto accessory = m_accessoryView.lock();
    auto textView = m_textView.lock();
    auto field = m_textField.lock();
    auto picture = m_imageView.lock();
    auto placeholder = m_placeHolderLabel.lock();
    auto info = m_infoLabel.lock();
    const auto setHeight = [H](kit::View& v) { v.setSize(QSizeF(v.frame().width(), H)); };
    const auto centreY = [](kit::View& v, double y) {
        QRectF frame = v.frame();
        frame.moveTop(y - frame.height() / 2);
        v.setFrame(frame);
    };
    // The centre line sits 2 points above the middle: a 44-point row gives y = 20.
    const double y = H * 0.5 - 2;
    if (accessory) {
        // The accessory is made as tall as the row before centring, so its top lands at y - H/2.
        setHeight(*accessory);
        QRectF frame = accessory->frame();
        // The right edge is at W - p: with W 320 and p 9 it ends at 311. The cancel icon (type 2)
        // is nudged 1 point up and to the left.
        frame.moveRight(W - p);
        frame.moveTop(y - frame.height() / 2);
        if (m_accessoryType == 2)
            frame.translate(-1, -1);
        accessory->setFrame(frame);
    }
    double x = p;
    if (picture && !picture->image().isNull()) {
        QRectF frame = picture->frame();
        frame.moveLeft(p);
        frame.moveTop(y - frame.height() / 2);
        picture->setFrame(frame);
        // The title and the field start after the picture plus one padding: a 40-wide picture with
        // p 9 gives x = 58.
        x = p + frame.width() + p;
    }
    if (label) {
        // The title width is W - 2p less each right-side control that is fully visible, plus its
        // padding. With W 320, p 9 and a visible 10-wide accessory, the width is 302 - 19 = 283. A
        // half-faded control does not count.
        double width = W - 2 * p;
        if (m_customSwitchView && m_customSwitchView->alpha() == 1)
            width -= m_customSwitchView->frame().width() + p;
        if (accessory && accessory->alpha() == 1)
            width -= accessory->frame().width() + p;
        // The title spans the full row height, centred on y, and is then moved by m_labelOffset.
        label->setFrame(QRectF(x, y - H / 2, width, H).translated(m_labelOffset));
    }
    // The switch and the button share the same right-edge slot; their type fields decide which one
    // is visible.
    for (kit::View* control : {static_cast<kit::View*>(m_customSwitchView.get()), static_cast<kit::View*>(m_button.get())}) {
        if (!control)
            continue;
        QRectF frame = control->frame();
        frame.moveRight(W - p);
        frame.moveTop(y - frame.height() / 2);
        control->setFrame(frame);
    }
    if (field) {
        // The field starts at x plus the offset and is 6 wider than W - 2p. It keeps its height
        // and is centred on y plus the offset's y.
        field->setFrame(QRectF(x + m_textEntryOffset.x(), 0, W - 2 * p + 6, field->frame().height()));
        centreY(*field, y + m_textEntryOffset.y());
    }
    if (textView) {
        // The text view starts at p rather than x, so it does not move right for a picture.
        textView->setFrame(QRectF(p + m_textEntryOffset.x(), 0, W - 2 * p, H));
        centreY(*textView, y + m_textEntryOffset.y());
        textView->setContentInset({4, 0, 0, 0});
    }
    if (placeholder) {
        // The placeholder's left edge is the field's left edge (or x when there is no field), plus
        // 8 unless the entry type is 1. Its top is only the offset's y, so it is not centred on y,
        // and its width follows the title's width.
        const double left = (field ? field->frame().left() : x) + (m_textEntryType == 1 ? 0 : 8);
        placeholder->setFrame(QRectF(left, m_textEntryOffset.y(), label ? label->frame().width() : W - 2 * p,
                                     placeholder->frame().height()));
    }
    // The caption is centred across the row, with its bottom 8 points above the picture's bottom.
    if (info && picture) {
        QRectF frame = info->frame();
        frame.moveLeft(W * 0.5 - frame.width() / 2);
        frame.moveBottom(picture->frame().bottom() - 8);
        info->setFrame(frame);
    }
}

void SettingsSimpleCell::didTapButton()
{
    // A tap is dropped when the delegate has gone; the same holds for the three handlers below.
    if (auto delegate = m_delegate.lock())
        delegate->didTapButtonForSettingsSimpleCell(*this);
}

void SettingsSimpleCell::didTapAccessoryView()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapAccessoryViewForSettingsSimpleCell(*this);
}

void SettingsSimpleCell::didTapClearTextView()
{
    // The cell does not clear any text itself; the delegate decides what to do.
    if (auto delegate = m_delegate.lock())
        delegate->didTapClearTextFieldForSettingsSimpleCell(*this);
}

void SettingsSimpleCell::valueDidChangeForCustomSwitchView(CustomSwitchView&)
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapSwitchForSettingsSimpleCell(*this);
}

std::shared_ptr<kit::View> SettingsSimpleCell::createDefaultBgView(bool selected, int kind, const QSizeF& size)
{
    QString name;
    // Kind 3, or any value other than 0 to 2, uses the Middle2 asset.
    switch (kind) {
    case 0: name = QStringLiteral("SettingsAssets/BtnBaseSettingsTop.png"); break;
    case 1: name = QStringLiteral("SettingsAssets/BtnBaseSettingsMiddle.png"); break;
    case 2: name = QStringLiteral("SettingsAssets/BtnBaseSettingsBottom.png"); break;
    default: name = QStringLiteral("SettingsAssets/BtnBaseSettingsMiddle2.png"); break;
    }
    kit::Image image = kit::Image::named(name);
    // The selected state is darkened with a 20% grey.
    if (selected)
        image = MivoImageByDarkeningWithColor(image, QColor::fromRgbF(128 / 255.0, 128 / 255.0, 128 / 255.0, 0.2));
    // The 5-point caps keep the corners from stretching when the image is resized.
    image = image.resizable(kit::EdgeInsets::all(5));
    auto container = kit::View::make(QRectF(QPointF(0, 0), size));
    container->setBackgroundColor(Qt::transparent);
    // The background starts 2 points above the container and is 1 point taller, so for a height of
    // 44 it spans y from -2 to 43.
    auto background = kit::ImageView::make(QRectF(0, -2, size.width(), size.height() + 1));
    background->setImage(image);
    background->setBackgroundColor(Qt::transparent);
    container->addSubview(background);
    // A divider is added only to top and middle rows that are not selected. It is 2 high, 4
    // narrower than the row, and centred at height - 2, so it covers height - 3 to height - 1.
    if (kind != 2 && kind != 3 && !selected) {
        auto divider = kit::ImageView::make(QRectF(0, 0, size.width() - 4, 2));
        divider->setImage(kit::Image::named(QStringLiteral("SettingsAssets/Divider.png")));
        divider->setCenter(QPointF(background->center().x(), size.height() - 1 - 1));
        container->addSubview(divider);
    }
    return container;
}
