/*
 * Loads the small cell views from nibs named after their classes. Each class builds one static
 * outlet table on first use, which maps nib names to its member pointers. awakeFromNib loads the
 * nib through that table, adds the nib view and sets fonts on the outlets that were found.
 * GradientButtonView also swaps its placeholder for a separately loaded button and passes its
 * colors on to it, and its resetToDefaults returns a reused row to its first look.
 */
#include "rezuraviziz/foundation/CellViews.h"

#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<LabelCellView> LabelCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<LabelCellView>(new LabelCellView()));
}

const kit::NibOwnerClass<LabelCellView>& LabelCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<LabelCellView>(className())
        .outlet(QStringLiteral("label"), &LabelCellView::m_label)
        .outlet(QStringLiteral("accessoryImageView"), &LabelCellView::m_accessoryImageView);
    return table;
}

void LabelCellView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    addNibView();
    if (m_label)
        m_label->setFont(MivoGetMediumFont(17));
}

void LabelCellView::setHideImage(bool hide)
{
    m_hideImage = hide;
    // Only hiding acts: the image view is detached and released, so passing false later just
    // records the flag and never brings the image back.
    if (hide && m_accessoryImageView) {
        m_accessoryImageView->removeFromSuperview();
        m_accessoryImageView.reset();
    }
    // Relayout lets the label take the space the image left, starting at 10.
    setNeedsLayout();
}

void LabelCellView::layoutSubviews()
{
    if (view())
        view()->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    if (!m_label)
        return;
    const double height = bounds().height();
    double left = 10;
    // Example: with a 20-wide image in a 320-wide cell, the image spans 11 to 31, the label starts
    // at 41 and gets 320 - 41 - 10 = 269. The label width never drops below zero.
    if (m_accessoryImageView) {
        QRectF frame = m_accessoryImageView->frame();
        frame.moveTopLeft(QPointF(11, height / 2 - frame.height() / 2));
        m_accessoryImageView->setFrame(frame);
        left = frame.right() + 10;
    }
    m_label->setFrame(QRectF(left, 0, std::max(0.0, bounds().width() - left - 10), height));
}

std::shared_ptr<SwitchCellView> SwitchCellView::loadFromNib()
{
    auto host = std::shared_ptr<SwitchCellView>(new SwitchCellView());
    // Loads and sizes the view here directly: awakeFromNib runs first, and the frame is then set
    // from nibViewFrame, which is read after loading.
    host->awakeFromNib();
    // At the origin with the size of its nib view.
    host->setFrame(QRectF(QPointF(0, 0), host->nibViewFrame().size()));
    return host;
}

const kit::NibOwnerClass<SwitchCellView>& SwitchCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<SwitchCellView>(className())
        .outlet(QStringLiteral("label"), &SwitchCellView::m_label)
        .outlet(QStringLiteral("switchView"), &SwitchCellView::m_switchView);
    return table;
}

void SwitchCellView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    addNibView();
    if (m_label)
        m_label->setFont(MivoGetMediumFont(17));
}

std::shared_ptr<TextFieldCellView> TextFieldCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<TextFieldCellView>(new TextFieldCellView()));
}

const kit::NibOwnerClass<TextFieldCellView>& TextFieldCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<TextFieldCellView>(className())
        .outlet(QStringLiteral("label"), &TextFieldCellView::m_label)
        .outlet(QStringLiteral("textField"), &TextFieldCellView::m_textField);
    return table;
}

void TextFieldCellView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    addNibView();
    if (m_textField) {
        m_textField->setTextColor(QColor(63, 105, 188));
        m_textField->setFont(MivoGetMediumFont(15));
    }
    if (m_label)
        m_label->setFont(MivoGetMediumFont(17));
}

std::shared_ptr<GradientButtonView> GradientButtonView::loadFromNib()
{
    return finishLoading(std::shared_ptr<GradientButtonView>(new GradientButtonView()));
}

const kit::NibOwnerClass<GradientButtonView>& GradientButtonView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<GradientButtonView>(className())
        .outlet(QStringLiteral("label"), &GradientButtonView::m_label)
        .outlet(QStringLiteral("buttonPlace"), &GradientButtonView::m_buttonPlace)
        .outlet(QStringLiteral("messageLabel"), &GradientButtonView::m_messageLabel)
        .outlet(QStringLiteral("actIndicator"), &GradientButtonView::m_actIndicator)
        .outlet(QStringLiteral("imageView"), &GradientButtonView::m_imageView);
    return table;
}

void GradientButtonView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    // The glossy button hosts a nib of its own; it takes the place the row's nib keeps for it.
    if (m_buttonPlace) {
        m_button = GradientButton::loadFromNib();
        m_button->setFrame(m_buttonPlace->frame());
        if (auto* parent = m_buttonPlace->superview())
            parent->insertSubviewAbove(m_button, m_buttonPlace.get());
        m_buttonPlace->removeFromSuperview();
        m_buttonPlace.reset();
    }
    if (m_label)
        m_label->setFont(MivoGetMediumFont(17));
    if (m_button)
        m_button->titleLabel().setFont(MivoGetMediumFont(15));
    if (auto message = m_messageLabel.lock())
        message->setFont(MivoGetMediumFont(15));
    if (auto image = m_imageView.lock())
        image->setImage(MivoImageNamedWithColor(QStringLiteral("186-CheckCircleAlt.png"), QColor(80, 158, 6)));
    // The colors are set after the button exists, so the setters pass them on to it. addNibView
    // comes last.
    setTintColor(QColor(74, 132, 224));
    setBorderColor(QColor(56, 111, 199));
    addNibView();
}

void GradientButtonView::setTintColor(const QColor& color)
{
    // The color is stored even when there is no button, so the getter still reports it.
    m_tintColor = color;
    if (m_button)
        m_button->setTintColor(color);
}

void GradientButtonView::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    if (m_button)
        m_button->setBorderColor(color);
}

void GradientButtonView::resetToDefaults()
{
    // Undoes one use of the row: the button and label are shown, the message is hidden and set to
    // black, the spinner is stopped and the check image is hidden.
    if (m_button)
        m_button->setAlpha(1);
    if (m_label)
        m_label->setAlpha(1);
    if (auto message = m_messageLabel.lock()) {
        message->setAlpha(0);
        message->setTextColor(Qt::black);
    }
    if (auto spinner = m_actIndicator.lock())
        spinner->stopAnimating();
    if (auto image = m_imageView.lock())
        image->setAlpha(0);
}

void GradientButtonView::layoutSubviews()
{
    if (!m_button)
        return;
    // The button's fill spans its own size from its origin.
    if (auto* root = m_button->rootLayer())
        root->setFrame(QRectF(QPointF(0, 0), m_button->bounds().size()));
    if (auto* glass = m_button->glassLayer())
        glass->setFrame(QRectF(0, 0, m_button->bounds().width(), m_button->bounds().height() / 2));
}

std::shared_ptr<SourceCellView> SourceCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<SourceCellView>(new SourceCellView()));
}

const kit::NibOwnerClass<SourceCellView>& SourceCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<SourceCellView>(className())
        .outlet(QStringLiteral("nameLabel"), &SourceCellView::m_nameLabel)
        .outlet(QStringLiteral("imageView"), &SourceCellView::m_imageView);
    return table;
}

void SourceCellView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    addNibView();
    if (auto image = m_imageView.lock()) {
        // Rounded at radius 3; clipping makes the image itself follow the corners.
        image->setCornerRadius(3);
        image->setClipsToBounds(true);
    }
}
