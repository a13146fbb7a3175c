/*
 * Shows the verify-account overlay and handles its buttons. The nib hook loads the layout, wires
 * its outlets and actions, and styles it. Layout places the name and badge in a row and moves a
 * dimming layer with a round hole over the badge. Both buttons end in dismiss, which fades the
 * view out and removes it from its superview, and both record in the interface state that the
 * question was asked. m_dismissing is shared by the button handlers and the fade-out so that a
 * second dismissal does not start while one is running.
 */
#include "rezuraviziz/onboarding/VerifyAccountView.h"

#include "platform/base/Settings.h"
#include "platform/kit/Animation.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QPainter>
#include <QPainterPath>

std::shared_ptr<VerifyAccountCircleView> VerifyAccountCircleView::make(const QRectF& frame)
{
    // The constructor is private, so make is the only way to build the view. Input is turned off
    // so that taps pass through the dimmed layer to the views beneath.
    auto view = std::shared_ptr<VerifyAccountCircleView>(new VerifyAccountCircleView(frame));
    view->setBackgroundColor(Qt::transparent);
    view->setUserInteractionEnabled(false);
    return view;
}

void VerifyAccountCircleView::setCircleCenter(const QPointF& center)
{
    m_circleCenter = center;
    setNeedsDisplay();
}

void VerifyAccountCircleView::draw(QPainter& painter, const QRectF& rect)
{
    // Fills the whole rect except a 30×30 ellipse centred on m_circleCenter. For a centre of (200,
    // 29), the clear circle spans (185, 14) to (215, 44). The rest is painted black at alpha
    // int(0.4 × 255) = 102.
    QPainterPath dimmed;
    dimmed.addRect(rect);
    QPainterPath hole;
    hole.addEllipse(QRectF(m_circleCenter - QPointF(15, 15), QSizeF(30, 30)));
    painter.fillPath(dimmed.subtracted(hole), QColor(0, 0, 0, int(0.4 * 255)));
}

std::shared_ptr<VerifyAccountView> VerifyAccountView::loadFromNib()
{
    return finishLoading(std::shared_ptr<VerifyAccountView>(new VerifyAccountView()));
}

const kit::NibOwnerClass<VerifyAccountView>& VerifyAccountView::nibOwnerClass()
{
    // Built once and shared. Each outlet or action name must match the name used in the
    // "VerifyAccountView" nib, or that member stays null or the button does nothing.
    static const auto table = NibHostView::nibOwnerClass<VerifyAccountView>(QStringLiteral("VerifyAccountView"))
                                  .outlet(QStringLiteral("bgView"), &VerifyAccountView::m_bgView)
                                  .outlet(QStringLiteral("moduleParentView"), &VerifyAccountView::m_moduleParentView)
                                  .outlet(QStringLiteral("moduleBg"), &VerifyAccountView::m_moduleBg)
                                  .outlet(QStringLiteral("titleLabel"), &VerifyAccountView::m_titleLabel)
                                  .outlet(QStringLiteral("userParentView"), &VerifyAccountView::m_userParentView)
                                  .outlet(QStringLiteral("userProfileImageView"), &VerifyAccountView::m_userProfileImageView)
                                  .outlet(QStringLiteral("userNameLabel"), &VerifyAccountView::m_userNameLabel)
                                  .outlet(QStringLiteral("userVerifiedBadge"), &VerifyAccountView::m_userVerifiedBadge)
                                  .outlet(QStringLiteral("verifyNowButton"), &VerifyAccountView::m_verifyNowButton)
                                  .outlet(QStringLiteral("cancelButton"), &VerifyAccountView::m_cancelButton)
                                  .action(QStringLiteral("didTapVerifyButton"), &VerifyAccountView::didTapVerifyButton)
                                  .action(QStringLiteral("didTapCancelButton"), &VerifyAccountView::didTapCancelButton)
                                  .action(QStringLiteral("handleDismissSelf"), &VerifyAccountView::handleDismissSelf);
    return table;
}

void VerifyAccountView::awakeFromNib()
{
    // The nib must be loaded and its root view added before initialize runs, because initialize
    // reads the outlets and frames that these two calls supply.
    loadNib(QStringLiteral("VerifyAccountView"), nibOwnerClass());
    addNibView();
    initialize();
}

void VerifyAccountView::initialize()
{
    setBackgroundColor(Qt::transparent);
    // Without the root view or these outlets, styling and the circle view are skipped.
    // layoutSubviews then returns early, because m_circleView is never made.
    if (!view() || !m_moduleParentView || !m_userParentView || !m_userVerifiedBadge)
        return;
    view()->setBackgroundColor(Qt::transparent);
    const kit::Image module = kit::Image::named(QStringLiteral("guide/ModuleBase.png"));
    // Each inset is half the image's size, so the caps meet in the middle and only the centre line
    // stretches. A 40×40 image gets insets of 20 on every side.
    m_moduleBg->setImage(module.resizable(kit::EdgeInsets{module.size().height() / 2, module.size().width() / 2,
                                                          module.size().height() / 2, module.size().width() / 2}));
    m_titleLabel->setFont(MivoGetBoldFont(22));
    m_titleLabel->setBackgroundColor(Qt::transparent);
    m_titleLabel->setTextColor(MivoGetDarkGreyColor());
    m_titleLabel->setText(QStringLiteral("Verify your Account"));
    m_userParentView->setBackgroundColor(QColor(250, 250, 250));
    m_verifyNowButton->titleLabel().setFont(MivoGetMediumFont(18));
    m_verifyNowButton->setTitleColor(Qt::white);
    m_verifyNowButton->setTitleColor(Qt::white, kit::ControlState::Highlighted);
    m_verifyNowButton->setAdjustsImageWhenDisabled(false);
    m_verifyNowButton->setAdjustsImageWhenHighlighted(false);
    m_verifyNowButton->setBackgroundImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("guide/BtnOrange.png"))));
    m_userNameLabel->setFont(MivoGetBoldFont(16));
    m_userNameLabel->setBackgroundColor(Qt::transparent);
    m_userNameLabel->setTextColor(QColor(78, 78, 78));
    auto user = MivoGetCurrentUser();
    if (user) {
        // The large picture comes from the service; the one kept here shows until it arrives.
        const QImage picture = user->profilePicture();
        services::ImageCache::shared().setImageWithURL(m_userProfileImageView, user->largeProfilePictureUrl(),
                                                       picture.isNull() ? kit::Image() : kit::Image(picture));
        m_userNameLabel->setText(user->name());
    }
    // This is the room left for the name beside the picture and the badge, less 23 for the gaps.
    // For example, 280 − 50 − 20 − 23 = 187.
    const double width = m_userParentView->frame().width() - m_userProfileImageView->frame().width()
                         - m_userVerifiedBadge->frame().width() - 23;
    MivoSizeLabelToFit(*m_userNameLabel, float(width), 50);
    // The circle view gets the user row's frame, and layoutSubviews keeps the two frames equal.
    m_circleView = VerifyAccountCircleView::make(m_userParentView->frame());
    m_moduleParentView->addSubview(m_circleView);
    setNeedsLayout();
}

void VerifyAccountView::layoutSubviews()
{
    if (!view() || !m_circleView)
        return;
    view()->setFrame(bounds());
    m_bgView->setFrame(bounds());
    QRectF name = m_userNameLabel->frame();
    // The name sits 5 points right of the picture, and the badge sits 5 points right of the name.
    // The badge therefore follows the width the name was sized to.
    name.moveLeft(m_userProfileImageView->frame().right() + 5);
    m_userNameLabel->setFrame(name);
    QRectF badge = m_userVerifiedBadge->frame();
    badge.moveLeft(name.right() + 5);
    m_userVerifiedBadge->setFrame(badge);
    m_circleView->setFrame(m_userParentView->frame());
    // While the circle view's frame equals the user row's frame, the two offsets cancel and the
    // centre is the badge's own centre. A badge centred at (200, 30) gives a hole at (200, 29).
    const QPointF centre = badge.center() + m_userParentView->frame().topLeft() - m_circleView->frame().topLeft();
    m_circleView->setCircleCenter(centre - QPointF(0, 1));
    QRectF module = m_moduleParentView->frame();
    module.moveTop(80);
    m_moduleParentView->setFrame(module);
}

void VerifyAccountView::recordAsked()
{
    // Without an interface state, nothing is recorded.
    if (auto state = MivoGetInterfaceState()) {
        state->setDidAskVerifyAccount(true);
        state->save();
    }
}

void VerifyAccountView::didTapVerifyButton()
{
    recordAsked();
    const auto& send = MivoGetOnboardingHooks().sendTextMessage;
    auto user = MivoGetCurrentUser();
    // The completion may run after the overlay has gone. A weak reference lets it skip dismissing
    // a view that no longer exists.
    std::weak_ptr<VerifyAccountView> weak = std::static_pointer_cast<VerifyAccountView>(shared_from_this());
    const QString number = base::setting(QStringLiteral("verificationNumber"), QStringLiteral("+15550100"));
    // Runs when the send ends. It logs whether the text went out, then closes the overlay if it is
    // still alive.
    const auto done = [weak](bool sent) {
        MivoTrackEvent(QStringLiteral("DidVerifyAccount"), {{QStringLiteral("success"), sent}});
        if (auto self = weak.lock())
            self->dismiss();
    };
    // Without a way to send a text the overlay only closes.
    if (!send || !user || !send(number, QStringLiteral("Verify me #%1").arg(user->objectId()), done)) {
        dismiss();
        return;
    }
    // While the text is being sent, the overlay is hidden but stays in place until done dismisses
    // it. If done already ran during send, a dismissal is under way and its fade is left alone.
    if (!m_dismissing)
        setAlpha(0);
}

void VerifyAccountView::didTapCancelButton()
{
    dismiss();
    recordAsked();
}

void VerifyAccountView::handleDismissSelf()
{
    if (!m_dismissing)
        dismiss();
}

void VerifyAccountView::dismiss()
{
    // The flag stays set until the fade's completion has removed the view, so handleDismissSelf
    // ignores repeated requests in that time.
    m_dismissing = true;
    std::weak_ptr<VerifyAccountView> weak = std::static_pointer_cast<VerifyAccountView>(shared_from_this());
    // The strong copy in the animation block keeps the view alive while it fades. The completion
    // only acts if the view can still be locked.
    auto self = shared_from_this();
    kit::animate(0.2, [self] { self->setAlpha(0); }, [weak](bool) {
        if (auto view = weak.lock()) {
            view->removeFromSuperview();
            view->m_dismissing = false;
        }
    });
}
