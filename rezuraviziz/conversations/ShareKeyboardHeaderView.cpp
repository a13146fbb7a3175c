/*
 * Builds and places the bar that sits over the keyboard. loadFromNib hands a new view to
 * finishLoading. awakeFromNib loads the nib through the outlet and action table, fixes the bar at
 * 320 by 43, adds a one-point divider and sets the base image. Each layout pass first stands the
 * bar on the keyboard's top edge, if keyboard bounds have been set. It then puts Done at the right
 * and "@" then "#" at the left. The three tap methods only forward to the weakly held delegate.
 */
#include "rezuraviziz/conversations/ShareKeyboardHeaderView.h"

#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/ConversationBars.h"

std::shared_ptr<ShareKeyboardHeaderView> ShareKeyboardHeaderView::loadFromNib()
{
    return finishLoading(std::shared_ptr<ShareKeyboardHeaderView>(new ShareKeyboardHeaderView()));
}

const kit::NibOwnerClass<ShareKeyboardHeaderView>& ShareKeyboardHeaderView::nibOwnerClass()
{
    // Binds the nib's named outlets to the weak button members and its named actions to the tap
    // methods; the table is built once, on the first call, as a function-local static.
    static const auto table = NibHostView::nibOwnerClass<ShareKeyboardHeaderView>(QStringLiteral("ShareKeyboardHeaderView"))
                                  .outlet(QStringLiteral("doneButton"), &ShareKeyboardHeaderView::m_doneButton)
                                  .outlet(QStringLiteral("atButton"), &ShareKeyboardHeaderView::m_atButton)
                                  .outlet(QStringLiteral("hashButton"), &ShareKeyboardHeaderView::m_hashButton)
                                  .action(QStringLiteral("didTapOnDoneButton"), &ShareKeyboardHeaderView::didTapOnDoneButton)
                                  .action(QStringLiteral("didTapOnHashButton"), &ShareKeyboardHeaderView::didTapOnHashButton)
                                  .action(QStringLiteral("didTapOnAtButton"), &ShareKeyboardHeaderView::didTapOnAtButton);
    return table;
}

void ShareKeyboardHeaderView::awakeFromNib()
{
    loadNib(QStringLiteral("ShareKeyboardHeaderView"), nibOwnerClass());
    // The divider made below matches this 320-point width; layoutSubviews later sets its width to
    // the root view's.
    setSize(QSizeF(320, 43));
    m_divider = kit::ImageView::make(QRectF(0, 0, 320, 1));
    m_divider->setImage(kit::Image::named(QStringLiteral("commentDivider.png")));
    m_divider->setBackgroundColor(QColor(214, 214, 216));
    addSubview(m_divider);
    updateAppearance();
    addNibView();
}

void ShareKeyboardHeaderView::updateAppearance()
{
    // Does nothing until the nib's root view exists; the base image is given the bar's own 320 by
    // 43 size.
    if (auto root = view())
        MivoSetBarBaseImage(*root, QStringLiteral("commentTextFieldBaseTall.png"), QSizeF(320, 43));
}

void ShareKeyboardHeaderView::layoutSubviews()
{
    // A null rectangle means no keyboard bounds were set, so the frame stays as it is. Otherwise
    // the keyboard's top-left corner, in window coordinates, is converted into the superview's
    // space and the bar's bottom edge is moved onto it. E.g. a keyboard top at y 264, with a
    // superview lined up with the window, puts the bar at 221 to 264.
    if (superview() && !m_keyboardBounds.isNull()) {
        const QPointF top = superview()->convertPointFromView(m_keyboardBounds.topLeft(), window());
        QRectF f = frame();
        f.moveBottom(top.y());
        setFrame(f);
    }
    auto root = view();
    auto done = m_doneButton.lock();
    auto at = m_atButton.lock();
    auto hash = m_hashButton.lock();
    // Until the nib has loaded and all three buttons are alive, there is nothing to place.
    if (!root || !done || !at || !hash)
        return;
    root->setFrame(bounds());
    done->setAlpha(1);
    // Done keeps a 9-point right margin: in a 320-wide root a 60-wide button lands at x 251; all
    // three sit 6 points from the top.
    done->setOrigin(QPointF(root->bounds().width() - 9 - done->frame().width(), 6));
    at->setAlpha(1);
    at->setOrigin(QPointF(9, 6));
    hash->setAlpha(1);
    // The "#" button follows "@" with another 9-point gap after its 9-point margin, so an "@"
    // button 30 wide puts it at x 48.
    hash->setOrigin(QPointF(at->frame().width() + 18, 6));
    if (m_divider) {
        m_divider->setFrame(QRectF(root->frame().topLeft(), QSizeF(root->frame().width(), 1)));
        // Brought to the front so that views added after it, such as the nib's root, do not cover
        // the line.
        bringSubviewToFront(m_divider.get());
    }
}

void ShareKeyboardHeaderView::didTapOnDoneButton()
{
    // The delegate is weak, so a tap after the share screen is gone does nothing.
    if (auto delegate = m_delegate.lock())
        delegate->keyboardAccessoryDismissKeyboard();
}

void ShareKeyboardHeaderView::didTapOnHashButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->keyboardAccessoryHashtagClicked();
}

void ShareKeyboardHeaderView::didTapOnAtButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->keyboardAccessoryAtClicked();
}
