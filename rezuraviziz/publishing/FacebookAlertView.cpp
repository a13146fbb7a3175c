/*
 * Builds the Facebook confirmation popup from its nib, styles its title, message and two buttons,
 * and keeps the social-mode controls invisible. The factory puts the object in a shared_ptr before
 * setUp runs, because setUp and every tap handler call shared_from_this. The nib fills the member
 * outlets and wires the three tap actions through the owner table. layoutSubviews then restacks
 * the message and buttons on each layout pass. Each tap goes to the weakly held delegate unless
 * the alert is animating.
 */
#include "rezuraviziz/publishing/FacebookAlertView.h"

#include "platform/kit/Image.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcFacebookAlert, "kelmora.publishing.facebookalert")

}

// Returns null when any outlet is missing after loading, so callers must check the result before
// showing it.
std::shared_ptr<FacebookAlertView> FacebookAlertView::facebookAlertView()
{
    // Made with new because the constructor is private; the shared_ptr has to own the object
    // before setUp can call shared_from_this.
    auto alert = std::shared_ptr<FacebookAlertView>(new FacebookAlertView());
    if (!alert->setUp())
        return nullptr;
    return alert;
}

const kit::NibOwnerClass<FacebookAlertView>& FacebookAlertView::nibOwnerClass()
{
    // Built once on first use and shared by every instance. The strings must match the outlet and
    // action names in the nib, and an outlet the nib leaves unset fails the null checks in setUp.
    static const auto table = kit::NibOwnerClass<FacebookAlertView>(QStringLiteral("FacebookAlertView"))
        .outlet(QStringLiteral("view"), &FacebookAlertView::m_view)
        .outlet(QStringLiteral("bgImageView"), &FacebookAlertView::m_bgImageView)
        .outlet(QStringLiteral("titleLabel"), &FacebookAlertView::m_titleLabel)
        .outlet(QStringLiteral("messageLabel"), &FacebookAlertView::m_messageLabel)
        .outlet(QStringLiteral("inviteFriendsButton"), &FacebookAlertView::m_inviteFriendsButton)
        .outlet(QStringLiteral("doneButton"), &FacebookAlertView::m_doneButton)
        .outlet(QStringLiteral("socialModeLabel"), &FacebookAlertView::m_socialModeLabel)
        .outlet(QStringLiteral("socialModeSwitch"), &FacebookAlertView::m_socialModeSwitch)
        .outlet(QStringLiteral("socialModeMessage"), &FacebookAlertView::m_socialModeMessage)
        .outlet(QStringLiteral("socialModeBgView"), &FacebookAlertView::m_socialModeBgView)
        .action(QStringLiteral("didTapInviteFriends"), &FacebookAlertView::didTapInviteFriends)
        .action(QStringLiteral("didTapDone"), &FacebookAlertView::didTapDone)
        .action(QStringLiteral("didTapSocialModeSwitch"), &FacebookAlertView::didTapSocialModeSwitch);
    return table;
}

bool FacebookAlertView::setUp()
{
    auto self = std::static_pointer_cast<FacebookAlertView>(shared_from_this());
    const kit::NibResult result = kit::Nib::load(QStringLiteral("FacebookAlertView"), self, nibOwnerClass());
    // All ten outlets are required, because the header's accessors and layoutSubviews dereference
    // them directly.
    if (!m_view || !m_titleLabel || !m_messageLabel || !m_inviteFriendsButton || !m_doneButton || !m_socialModeSwitch
        || !m_socialModeLabel || !m_socialModeMessage || !m_socialModeBgView || !m_bgImageView) {
        qCWarning(lcFacebookAlert) << "the Facebook popup did not load";
        return false;
    }
    // The nib's root view is added as a child and the alert takes its frame, so the alert gets the
    // size designed in the nib.
    addSubview(m_view);
    setFrame(m_view->frame());

    m_titleLabel->setText(MivoGetLocalizedText(156));
    m_titleLabel->setTextColor(MivoGetOrangeColor());
    m_messageLabel->setText(MivoGetLocalizedText(157));

    // The same caps serve both background states, so the normal and highlighted images stretch
    // alike when the button's width changes.
    const kit::EdgeInsets caps{0, 4, 0, 4};
    m_doneButton->setBackgroundImage(kit::Image::named(QStringLiteral("btn_alert_cancel.png")).resizable(caps));
    m_doneButton->setBackgroundImage(kit::Image::named(QStringLiteral("btn_alert_cancel_highlighted.png")).resizable(caps),
                                     kit::ControlState::Highlighted);
    m_doneButton->setTitle(MivoGetLocalizedText(61));
    m_doneButton->setTitleColor(MivoGetDarkGreyColor());
    m_doneButton->titleLabel().setFont(MivoGetMediumFont(18));

    MivoSetSmallFollowButtonImages(*m_inviteFriendsButton, false);
    m_inviteFriendsButton->setTitle(MivoGetLocalizedText(172));
    m_inviteFriendsButton->titleLabel().setFont(MivoGetMediumFont(18));
    m_inviteFriendsButton->setTitleColor(Qt::white);
    m_inviteFriendsButton->setTitleShadowColor(MivoGetGreyColor());
    m_inviteFriendsButton->titleLabel().setTextShadowOffset(QPointF(0, -1));

    // Alpha 0 hides the social-mode controls but keeps them in the layout, and
    // isSocialModeSwitchOn still reads the hidden switch.
    m_socialModeLabel->setAlpha(0);
    m_socialModeSwitch->setAlpha(0);
    m_socialModeMessage->setAlpha(0);
    m_socialModeBgView->setAlpha(0);
    return true;
}

void FacebookAlertView::layoutSubviews()
{
    BaseAlertView::layoutSubviews();
    // No restacking happens until the nib has supplied the root view.
    if (!m_view)
        return;
    // Each label is fitted at its current width with a height limit of 200. The social-mode label
    // gets a fixed width of 140 and the switch's height, so it lines up with the switch.
    for (kit::Label* label : {m_titleLabel.get(), m_messageLabel.get(), m_socialModeMessage.get()})
        MivoSizeLabelToFit(*label, float(label->frame().width()), 200);
    MivoSizeLabelToFit(*m_socialModeLabel, 140, float(m_socialModeSwitch->frame().height()));

    // Order matters: the message is placed after the title has been sized, and the invite button
    // after the done button has moved. Example: background bottom 300 and done button 40 high give
    // a done button from 240 to 280 and an invite bottom at 230; the message top is the title
    // bottom plus 7.
    QRectF message = m_messageLabel->frame();
    message.moveTop(m_titleLabel->frame().bottom() + 7);
    m_messageLabel->setFrame(message);
    QRectF done = m_doneButton->frame();
    done.moveBottom(m_bgImageView->frame().bottom() - 20);
    m_doneButton->setFrame(done);
    QRectF invite = m_inviteFriendsButton->frame();
    invite.moveBottom(done.top() - 10);
    m_inviteFriendsButton->setFrame(invite);
}

void FacebookAlertView::didTapInviteFriends()
{
    if (animating())
        return;
    // The strong self keeps the alert alive through the delegate call, which may dismiss and
    // release it; with no delegate left, the tap does nothing.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapInviteFriendsForFacebookAlertView(*this);
}

void FacebookAlertView::didTapDone()
{
    if (animating())
        return;
    // Keeps the alert alive while the delegate handles Done.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapDoneForFacebookAlertView(*this);
}

void FacebookAlertView::didTapSocialModeSwitch()
{
    if (animating())
        return;
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapSocialModeSwitchForFacebookAlertView(*this);
}
