/*
 * Builds the notice plate from its nib and schedules its life. showHelpLabelWithText loads a fresh
 * plate, sizes it to the text and centres it on the target. After showDelay it adds the plate to
 * the target; after showDuration more it fades the plate to alpha 0 and removes it once the fade
 * completes. The scheduled closures hold the plate, and the target is held only weakly.
 */
#include "rezuraviziz/foundation/HelpLabel.h"

#include "platform/base/Clock.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<HelpLabel> HelpLabel::loadFromNib()
{
    return finishLoading(std::shared_ptr<HelpLabel>(new HelpLabel()));
}

const kit::NibOwnerClass<HelpLabel>& HelpLabel::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<HelpLabel>(QStringLiteral("HelpLabel"))
        .outlet(QStringLiteral("bgView"), &HelpLabel::m_bgView)
        .outlet(QStringLiteral("label"), &HelpLabel::m_label);
    return table;
}

void HelpLabel::awakeFromNib()
{
    loadNib(QStringLiteral("HelpLabel"), nibOwnerClass());
    addNibView();
    // initialize runs after addNibView, so the nib's views are already attached when the
    // background is sent to the back.
    initialize();
}

void HelpLabel::initialize()
{
    if (auto label = m_label.lock()) {
        label->setFont(MivoGetMediumFont(20));
        label->setBackgroundColor(Qt::transparent);
        label->setTextColor(Qt::white);
        label->setUserInteractionEnabled(true);
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setTextShadowOffset(QPointF(1, 1));
        label->setTextShadowColor(MivoGetSystemDarkGreyColor());
    }
    setClipsToBounds(true);
    setCornerRadius(3.5);
    if (auto bgView = m_bgView.lock()) {
        if (bgView->superview())
            bgView->superview()->sendSubviewToBack(bgView.get());
        bgView->setAlpha(0.7);
    }
    setBackgroundColor(Qt::transparent);
}

void HelpLabel::sizeToFitText()
{
    auto label = m_label.lock();
    if (!label)
        return;
    MivoSizeLabelToFit(*label, 300, 24);
    // The plate adds 4 points of margin on each side and 2 above and below, so a 120 x 24 label
    // gives a 128 x 28 plate. layoutSubviews then stretches the label over the whole plate, and
    // its centred alignment keeps the text in the middle.
    setSize(QSizeF(label->frame().width() + 8, label->frame().height() + 4));
}

void HelpLabel::layoutSubviews()
{
    const QRectF full(QPointF(0, 0), bounds().size());
    if (view())
        view()->setFrame(full);
    if (auto bgView = m_bgView.lock())
        bgView->setFrame(full);
    if (auto label = m_label.lock())
        label->setFrame(full);
}

void HelpLabel::showHelpLabelWithText(const QString& text)
{
    // With no key window, nothing is shown.
    if (auto window = kit::Window::keyWindow())
        showHelpLabelWithText(text, *window);
}

void HelpLabel::showHelpLabelWithText(const QString& text, kit::View& view)
{
    auto helpLabel = loadFromNib();
    if (auto label = helpLabel->m_label.lock())
        label->setText(text);
    helpLabel->sizeToFitText();
    // The centre is taken from the target's bounds at the time of the call. If the target is
    // resized during the delay, the plate does not follow.
    helpLabel->setCenter(QPointF(view.bounds().width() / 2, view.bounds().height() / 2));
    // Only the scheduled steps keep the label alive, and a target view that goes away takes nothing with it.
    std::weak_ptr<kit::View> target = view.shared_from_this();
    base::after(showDelay, [helpLabel, target] {
        auto view = target.lock();
        // If the target is freed before the delay ends, the plate is dropped without ever being
        // shown.
        if (!view)
            return;
        view->addSubview(helpLabel);
        base::after(showDuration, [helpLabel] {
            kit::animate(fadeDuration, [helpLabel] { helpLabel->setAlpha(0); },
                         [helpLabel](bool) { helpLabel->removeFromSuperview(); });
        });
    });
}
