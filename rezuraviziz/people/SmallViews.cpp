/*
 * Builds three small nib-backed pieces of the people screens: a connect panel with Facebook,
 * Twitter, e-mail and close buttons, the controller that hosts that panel, and a banner with a
 * message and two buttons. Each view loads its nib and binds the named outlets through a static
 * owner table, then styles what it found in initialize. Outlets are weak, so each step locks them
 * first and skips any that are empty. Taps travel one way: a button calls the view's handler,
 * which passes the view to its delegate, and the controller relays the panel's taps to its own
 * delegate. The banner lays itself out again whenever its message or button titles change.
 */
#include "rezuraviziz/people/SmallViews.h"

#include "platform/kit/Button.h"
#include "platform/kit/Colors.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"

// --- IdentityConnectView ---

std::shared_ptr<IdentityConnectView> IdentityConnectView::loadFromNib()
{
    // The constructor is private, so the view is made here and handed to finishLoading from
    // NibHostView.
    return finishLoading(std::shared_ptr<IdentityConnectView>(new IdentityConnectView()));
}

const kit::NibOwnerClass<IdentityConnectView>& IdentityConnectView::nibOwnerClass()
{
    using V = IdentityConnectView;
    // Built once, on the first call: it ties each outlet name in the IdentityConnectView nib to
    // the weak member it fills. A name left out here leaves its member empty, and initialize then
    // skips that control.
    static const auto table = NibHostView::nibOwnerClass<V>(QStringLiteral("IdentityConnectView"))
        .outlet(QStringLiteral("containerView"), &V::m_containerView)
        .outlet(QStringLiteral("bgView"), &V::m_bgView)
        .outlet(QStringLiteral("facebookButton"), &V::m_facebookButton)
        .outlet(QStringLiteral("facebookLabel"), &V::m_facebookLabel)
        .outlet(QStringLiteral("twitterButton"), &V::m_twitterButton)
        .outlet(QStringLiteral("twitterLabel"), &V::m_twitterLabel)
        .outlet(QStringLiteral("emailButton"), &V::m_emailButton)
        .outlet(QStringLiteral("orLabel"), &V::m_orLabel)
        .outlet(QStringLiteral("closeButton"), &V::m_closeButton);
    return table;
}

void IdentityConnectView::awakeFromNib()
{
    // The order matters: the nib's outlets must be bound and its view added before initialize
    // locks and styles them.
    loadNib(QStringLiteral("IdentityConnectView"), nibOwnerClass());
    addNibView();
    initialize();
}

void IdentityConnectView::initialize()
{
    // The buttons keep this shared pointer as their target, and shared_from_this needs the view to
    // be owned by a shared_ptr already, as loadFromNib makes it.
    auto self = std::static_pointer_cast<IdentityConnectView>(shared_from_this());
    // Moves a label out of wherever the nib placed it and into its button, 55 from the button's
    // left edge and as tall as the button, so the label moves with the button. Does nothing if
    // either outlet is empty.
    const auto putInside = [](const std::weak_ptr<kit::Label>& weakLabel, const std::weak_ptr<kit::Button>& weakButton, int text) {
        auto label = weakLabel.lock();
        auto button = weakButton.lock();
        if (!label || !button)
            return;
        label->removeFromSuperview();
        button->addSubview(label);
        label->setFrame(QRectF(55, 0, 200, button->frame().height()));
        label->setText(MivoGetLocalizedText(text));
        label->setFont(MivoGetMediumFont(17));
        label->setTextColor(Qt::white);
        label->setBackgroundColor(Qt::transparent);
        // The label now lies on top of the button, and without this it would take the touch away
        // from the button.
        label->setUserInteractionEnabled(false);
    };
    putInside(m_facebookLabel, m_facebookButton, 227);
    putInside(m_twitterLabel, m_twitterButton, 228);
    // Both connect buttons get the same rounded plate, each in its own color.
    for (const auto& [weakButton, color] : {std::pair{m_facebookButton, MivoGetFacebookBlueColor()}, std::pair{m_twitterButton, QColor(64, 153, 255)}}) {
        if (auto button = weakButton.lock()) {
            button->setBackgroundColor(color);
            button->setCornerRadius(5);
        }
    }
    if (auto email = m_emailButton.lock()) {
        email->setBackgroundColor(Qt::transparent);
        // The insets mark the edges of the image that keep their size while the rest stretches to
        // fit the button.
        email->setBackgroundImage(kit::Image::named(QStringLiteral("btn_alert_cancel.png")).resizable({27, 4, 27, 4}));
        email->setBackgroundImage(kit::Image::named(QStringLiteral("btn_alert_cancel_highlighted.png")).resizable({27, 4, 27, 4}),
                                  kit::ControlState::Highlighted);
        email->setTitle(MivoGetLocalizedText(229));
        email->setTitleColor(kit::Colors::darkGray());
        email->titleLabel().setFont(MivoGetMediumFont(18));
        // The handler reaches the delegate only while the delegate is still alive.
        email->addTarget(self, &IdentityConnectView::didTapEmailButton, kit::ControlEvent::TouchUpInside);
    }
    if (auto label = m_orLabel.lock()) {
        label->setText(MivoGetLocalizedText(230));
        label->setFont(MivoGetMediumFont(14));
        label->setTextAlignment(kit::TextAlignment::Center);
    }
    if (auto button = m_facebookButton.lock())
        button->addTarget(self, &IdentityConnectView::didTapFacebookButton, kit::ControlEvent::TouchUpInside);
    if (auto button = m_twitterButton.lock())
        button->addTarget(self, &IdentityConnectView::didTapTwitterButton, kit::ControlEvent::TouchUpInside);
    if (auto button = m_closeButton.lock()) {
        button->setImage(kit::Image::named(QStringLiteral("SettingsAssets/IconCancel.png")));
        button->addTarget(self, &IdentityConnectView::didTapCloseButton, kit::ControlEvent::TouchUpInside);
    }
}

void IdentityConnectView::didTapFacebookButton()
{
    // Each tap handler only reports to the delegate and does nothing once the delegate has gone.
    if (auto delegate = m_delegate.lock())
        delegate->didTapFacebookConnectForIdentityConnectView(*this);
}

void IdentityConnectView::didTapTwitterButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapTwitterConnectForIdentityConnectView(*this);
}

void IdentityConnectView::didTapEmailButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapEmailConnectForIdentityConnectView(*this);
}

void IdentityConnectView::didTapCloseButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapCloseConnectForIdentityConnectView(*this);
}

// --- IdentityConnectController ---

std::shared_ptr<IdentityConnectController> IdentityConnectController::identityController()
{
    // The constructor is private, so controllers are made only here, owned by a shared_ptr, which
    // viewDidLoad needs for shared_from_this.
    return std::shared_ptr<IdentityConnectController>(new IdentityConnectController());
}

void IdentityConnectController::loadView()
{
    // Built once; it adds no outlets of its own and takes the ones that every view controller
    // binds.
    static const auto table = kit::NibOwnerClass<IdentityConnectController>(QStringLiteral("IdentityConnectController"))
                                  .inherit(kit::ViewController::nibOwnerClass());
    QString error;
    // If the nib cannot be loaded, the error text goes unread and the controller falls back to a
    // plain 320 by 480 view, so viewDidLoad still has a view to fill.
    if (!loadViewFromNib(QStringLiteral("IdentityConnectController"), table, &error))
        setView(kit::View::make(QRectF(0, 0, 320, 480)));
}

void IdentityConnectController::viewDidLoad()
{
    // The controller's own view is clear, so only the connect panel shows.
    view()->setBackgroundColor(Qt::transparent);
    m_connectView = IdentityConnectView::loadFromNib();
    // The panel holds the controller only weakly while the controller owns the panel, so the two
    // form no ownership cycle.
    m_connectView->setDelegate(std::weak_ptr<IdentityConnectViewDelegate>(std::static_pointer_cast<IdentityConnectController>(shared_from_this())));
    view()->addSubview(m_connectView);
}

void IdentityConnectController::didTapFacebookConnectForIdentityConnectView(IdentityConnectView&)
{
    // Relays the panel's tap to this controller's delegate while that delegate is alive; the panel
    // argument is not read.
    if (auto delegate = m_delegate.lock())
        delegate->didTapFacebookConnectForIdentityConnectController(*this);
}

void IdentityConnectController::didTapTwitterConnectForIdentityConnectView(IdentityConnectView&)
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapTwitterConnectForIdentityConnectController(*this);
}

void IdentityConnectController::didTapEmailConnectForIdentityConnectView(IdentityConnectView&)
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapEmailConnectForIdentityConnectController(*this);
}

void IdentityConnectController::didTapCloseConnectForIdentityConnectView(IdentityConnectView&)
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapCloseConnectForIdentityConnectController(*this);
}

// --- ConfirmationView ---

std::shared_ptr<ConfirmationView> ConfirmationView::loadFromNibWithHeight(double height)
{
    // Unlike awakeFromNib, this path sets the frame itself: first the nib's own frame, then the
    // height asked for, with the nib's width kept, before initialize styles and lays out against
    // that size. For example, a height of 60 on a nib 320 wide gives a 320 by 60 banner.
    std::shared_ptr<ConfirmationView> banner(new ConfirmationView());
    banner->loadNib(QStringLiteral("ConfirmationView"), nibOwnerClass());
    banner->addNibView();
    banner->setFrame(banner->nibViewFrame());
    banner->setSize(QSizeF(banner->frame().width(), height));
    banner->initialize();
    return banner;
}

const kit::NibOwnerClass<ConfirmationView>& ConfirmationView::nibOwnerClass()
{
    // Built once; binds the banner's label and its two buttons by their nib names.
    static const auto table = NibHostView::nibOwnerClass<ConfirmationView>(QStringLiteral("ConfirmationView"))
        .outlet(QStringLiteral("titleLabel"), &ConfirmationView::m_titleLabel)
        .outlet(QStringLiteral("acceptButton"), &ConfirmationView::m_acceptButton)
        .outlet(QStringLiteral("ignoreButton"), &ConfirmationView::m_ignoreButton);
    return table;
}

void ConfirmationView::awakeFromNib()
{
    loadNib(QStringLiteral("ConfirmationView"), nibOwnerClass());
    addNibView();
    initialize();
}

void ConfirmationView::initialize()
{
    // Needs the banner to be owned by a shared_ptr already, because the buttons keep it as their
    // target.
    auto self = std::static_pointer_cast<ConfirmationView>(shared_from_this());
    if (auto label = m_titleLabel.lock()) {
        label->setFont(MivoGetMediumFont(17));
        label->setTextColor(Qt::black);
        // Zero lines lets the message wrap over as many lines as it needs, and updateAppearance
        // then sizes the label to fit it.
        label->setNumberOfLines(0);
        label->setTextAlignment(kit::TextAlignment::Center);
    }
    // Both buttons share one plate image, stretched with 10 kept whole on every side. When
    // pressed, the plate is darkened with grey and the title shadow drops away. The title keeps
    // the same color in the normal, highlighted and selected states.
    const auto style = [](kit::Button& button, const QColor& color) {
        const kit::Image plate = kit::Image::named(QStringLiteral("BtnConfirmation.png"));
        button.setBackgroundImage(plate.resizable(kit::EdgeInsets::all(10)));
        button.setBackgroundImage(MivoImageByDarkeningWithColor(plate, MivoGetGreyColorWithAlpha(204, 1.0)).resizable(kit::EdgeInsets::all(10)),
                                  kit::ControlState::Highlighted);
        for (auto state : {kit::ControlState::Normal, kit::ControlState::Highlighted, kit::ControlState::Selected})
            button.setTitleColor(color, state);
        button.setTitleShadowColor(Qt::white);
        button.setTitleShadowColor(Qt::transparent, kit::ControlState::Highlighted);
        button.titleLabel().setTextShadowOffset(QPointF(1, 1));
        button.titleLabel().setFont(MivoGetBoldFont(20));
        // Keeps the button from altering its images when disabled or pressed, so only the
        // highlighted image set above shows.
        button.setAdjustsImageWhenDisabled(false);
        button.setAdjustsImageWhenHighlighted(false);
    };
    if (auto accept = m_acceptButton.lock()) {
        style(*accept, MivoGetOrangeColor());
        accept->addTarget(self, &ConfirmationView::didTapAcceptButton, kit::ControlEvent::TouchUpInside);
    }
    if (auto ignore = m_ignoreButton.lock()) {
        style(*ignore, QColor(51, 51, 51));
        ignore->addTarget(self, &ConfirmationView::didTapIgnoreButton, kit::ControlEvent::TouchUpInside);
    }
    // Fills in the titles and message held so far, which are VIEW and IGNORE by default.
    updateAppearance();
}

void ConfirmationView::setMessage(const QString& message)
{
    // Each setter stores its value and redraws the banner at once.
    m_message = message;
    updateAppearance();
}

void ConfirmationView::setAcceptString(const QString& text)
{
    m_acceptString = text;
    updateAppearance();
}

void ConfirmationView::setIgnoreString(const QString& text)
{
    m_ignoreString = text;
    updateAppearance();
}

void ConfirmationView::setFoundFriends(std::vector<std::shared_ptr<AppUser>> friends)
{
    m_foundFriends = std::move(friends);
    updateAppearance();
}

void ConfirmationView::updateAppearance()
{
    // The nib's content view is stretched to the banner's bounds first, so the layout below works
    // at the banner's current size.
    if (view())
        view()->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    if (auto label = m_titleLabel.lock()) {
        label->setText(m_message);
        // The label is fitted within the banner's width less 30, with 300 as the height limit;
        // layoutSubviews keeps the height that results and only moves the label.
        MivoSizeLabelToFit(*label, float(bounds().width() - 30), 300);
    }
    if (auto accept = m_acceptButton.lock())
        accept->setTitle(m_acceptString);
    if (auto ignore = m_ignoreButton.lock())
        ignore->setTitle(m_ignoreString);
    // Called directly rather than left for the next layout pass, so the buttons take widths that
    // match their new titles at once.
    layoutSubviews();
}

// Centres the two buttons side by side, 16 apart and 8 below the message, each as wide as its
// title plus 30. Example: on a 320-wide banner with titles 50 and 60 wide, the buttons are 80 and
// 90 wide and their run is 186, so the accept button starts at 160 - 93 = 67 and the ignore button
// at 67 + 80 + 16 = 163.
void ConfirmationView::layoutSubviews()
{
    const double width = bounds().width();
    auto label = m_titleLabel.lock();
    auto accept = m_acceptButton.lock();
    auto ignore = m_ignoreButton.lock();
    // Does nothing until all three outlets are bound.
    if (!label || !accept || !ignore)
        return;
    label->setFrame(QRectF(15, 10, width - 30, label->frame().height()));
    const auto widthOf = [](kit::Button& button) {
        // Each title is measured against a 300 by 30 box.
        return button.titleLabel().sizeThatFits(QSizeF(300, 30)).width() + 30;
    };
    const double acceptWidth = widthOf(*accept);
    const double ignoreWidth = widthOf(*ignore);
    const double top = label->frame().bottom() + 8;
    const double left = width / 2 - (acceptWidth + ignoreWidth + 16) / 2;
    accept->setFrame(QRectF(left, top, acceptWidth, 28));
    ignore->setFrame(QRectF(left + acceptWidth + 16, top, ignoreWidth, 28));
}

void ConfirmationView::didTapAcceptButton()
{
    // Both buttons only report to the delegate; the banner itself does nothing else on a tap.
    if (auto delegate = m_delegate.lock())
        delegate->didAcceptConfirmation(*this);
}

void ConfirmationView::didTapIgnoreButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didIgnoreConfirmation(*this);
}
