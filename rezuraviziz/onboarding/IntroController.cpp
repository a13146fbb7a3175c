/*
 * Builds and drives the signed-out screen: a feed from the onboarding hooks plays behind a bottom
 * "Get Started" bar, a connect panel slides up from below with social and e-mail buttons, and a
 * full-screen translucent panel holds the login or register form. updateViewState moves between
 * browsing and connect by animating the panel and a dimming layer that catches taps and drags.
 * showLoginView and showRegisterView lay the form out by hand and fade it in. Typed values are
 * copied onto the current user before the identity manager is asked to sign in, and the manager's
 * callback passes the finished account to this controller's delegate.
 */
#include "rezuraviziz/onboarding/IntroController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Animation.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/OnboardingProgress.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "rezuraviziz/foundation/MivoWebPages.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/ProfilePictureChooser.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Height of the bottom bar; the feed ends where the bar begins, so a 568-point view gives the feed
// 518 points.
constexpr double kBarHeight = 50;
// Height of the raised connect panel: its top sits at the view height minus this, 568 - 141 = 427,
// and at the view height itself when it is lowered.
constexpr double kConnectPanelHeight = 141;

// Loads a named image and gives it left and right caps of half its width and no vertical caps, so
// only its middle column stretches and one base image can span any panel width.
kit::Image stretchedHorizontally(const QString& name)
{
    const kit::Image image = kit::Image::named(name);
    return image.resizable(kit::EdgeInsets{0, image.size().width() / 2, 0, image.size().width() / 2});
}

// A picture as the round Photo button shows it: filling the button's circle, clear around it, at the pixel density
// of the button's own image.
kit::Image roundPicture(const QImage& picture, const QSizeF& size, double scale)
{
    // Works in device pixels: a 60x60-point button at scale 2 gives a 120x120 image.
    const QSize pixels = (size * scale).toSize();
    QImage round(pixels, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The circle is inset one point (scale pixels) on each side, so the antialiased edge is not
    // cut off by the image border.
    const QRectF circle = QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(scale, scale, -scale, -scale);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // Expanding keeps the aspect ratio and covers the whole circle, cropping the longer side
    // instead of leaving gaps: a 400x300 photo drawn into a 118x118 circle becomes about 157x118.
    const QImage filled = picture.scaled(circle.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Centres the covering picture on the circle, so equal amounts overhang and are clipped on
    // both sides.
    painter.drawImage(circle.center() - QPointF(filled.width(), filled.height()) / 2, filled);
    painter.end();
    // Wrapping the pixels at the same scale makes the image's point size equal the size that was
    // asked for.
    return kit::Image(round, scale);
}

// A transparent button exactly the size of its named image, at the origin; callers place it later
// with setOrigin, so layout depends on this size.
std::shared_ptr<kit::Button> imageButton(const QString& name)
{
    const kit::Image image = kit::Image::named(name);
    auto button = kit::Button::make(QRectF(QPointF(0, 0), image.size()));
    button->setImage(image);
    button->setBackgroundColor(Qt::transparent);
    return button;
}

// A clear button showing a line of white text, centred, in the book font with its last words in the medium font;
// the text takes no touches, the button does.
class TextLineButton final : public kit::Button {
public:
    static std::shared_ptr<TextLineButton> make(const QString& text, const QString& lastWords)
    {
        // Starts at 300x30 points; layoutPanels and the panel methods replace this with a
        // full-width frame.
        auto button = std::shared_ptr<TextLineButton>(new TextLineButton(QRectF(0, 0, 300, 30)));
        button->setBackgroundColor(Qt::transparent);
        button->m_label = kit::AttributedLabel::make(button->bounds());
        button->m_label->setTextColor(Qt::white);
        button->m_label->setTextAlignment(kit::TextAlignment::Center);
        button->m_label->setUserInteractionEnabled(false);
        MivoSetTextWithSubtext(*button->m_label, text, MivoGetBookFont(13), lastWords, MivoGetMediumFont(13));
        button->addSubview(button->m_label);
        return button;
    }

protected:
    void layoutSubviews() override
    {
        kit::Button::layoutSubviews();
        // Without this the label would keep its first 300-point width when the button is widened,
        // and the centred text would drift left.
        m_label->setFrame(bounds());
    }

private:
    using kit::Button::Button;
    std::shared_ptr<kit::AttributedLabel> m_label;
};

// Shared look of the three form fields: transparent so the field base image shows through, grey
// medium text, no autocorrection. Callers add the keyboard, capitalisation and secure-entry
// settings for each field.
std::shared_ptr<kit::TextField> field(const QString& placeholder)
{
    auto text = kit::TextField::make();
    text->setPlaceholder(placeholder);
    text->setFont(MivoGetMediumFont(15));
    text->setTextColor(QColor(166, 166, 166));
    text->setAutocorrectionType(kit::AutocorrectionType::No);
    text->setBackgroundColor(Qt::transparent);
    return text;
}

}

// Construction goes through this factory so that a shared_ptr owns the object, which strongSelf
// and the weak captures used later depend on.
std::shared_ptr<IntroController> IntroController::introControllerWithMovies(const QStringList&)
{
    auto controller = std::shared_ptr<IntroController>(new IntroController());
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    controller->m_mode = IntroModeBrowsing;
    controller->m_identityManager = IdentityWorkflowManager::manager();
    // The manager keeps only a weak reference to its delegate, so this screen must own the
    // manager. The cast picks the delegate base of the same object.
    controller->m_identityManager->setDelegate(std::static_pointer_cast<IdentityWorkflowManagerDelegate>(controller));
    return controller;
}

const kit::NibOwnerClass<IntroController>& IntroController::nibOwnerClass()
{
    // Maps nib outlet names onto the three members a nib can supply; makeViews creates any of them
    // the nib left empty.
    static const kit::NibOwnerClass<IntroController> table =
        kit::NibOwnerClass<IntroController>(QStringLiteral("IntroController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("getStartedBgView"), &IntroController::m_getStartedBgView)
            .outlet(QStringLiteral("getStartedButton"), &IntroController::m_getStartedButton)
            .outlet(QStringLiteral("bgView"), &IntroController::m_bgView);
    return table;
}

void IntroController::loadView()
{
    QString error;
    // If the nib fails to load, a plain screen-sized view is used and makeViews builds the bar and
    // panel itself, which is why it checks each outlet for null.
    if (!loadViewFromNib(QStringLiteral("IntroController"), nibOwnerClass(), &error)) {
        qWarning("IntroController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(QPointF(0, 0), MivoGetScreenSize())));
    }
    // The nib is drawn for the shorter screen: the feed, the panels and the bars follow the size the root gives.
    MivoLayOutScreenInItsRoot<IntroController>(*this, [](IntroController& intro) { intro.layoutScreen(); });
}

void IntroController::layoutScreen()
{
    if (!m_loginBGView || !m_buttonAddPhoto)
        return;   // the views are made once the view has loaded
    const QRectF bounds = view()->bounds();
    if (m_cinesController)
        m_cinesController->view()->setFrame(QRectF(0, 0, bounds.width(), bounds.height() - kBarHeight));
    m_loginBGView->setFrame(bounds);
    // Once a picture has been chosen the button keeps its round image and size. Only the
    // placeholder switches between the large and small asset as the height crosses 550 points.
    if (!m_photoChosen) {
        const kit::Image placeholder = kit::Image::named(addPhotoImageName());
        m_buttonAddPhoto->setImage(placeholder);
        m_buttonAddPhoto->setSize(placeholder.size());
    }
    layoutPanels();
}

bool IntroController::isLargeScreen()
{
    // A 568-point-tall view counts as large, a 480-point one does not.
    return view()->bounds().height() > 550;
}

QString IntroController::addPhotoImageName()
{
    return isLargeScreen() ? QStringLiteral("IntroAssets/AddPhoto.png") : QStringLiteral("IntroAssets/AddPhotoSmall.png");
}

void IntroController::viewDidLoad()
{
    kit::ViewController::viewDidLoad();
    // placePanelsForMode reads every panel view through layoutPanels, so it has to run after
    // makeViews.
    makeViews();
    placePanelsForMode();
    // Shown over a signed-in account whose onboarding step never ended (the window closed during it): the step
    // comes back once the intro is in place, and its end hands over to the root as after a sign-up.
    if (auto user = MivoGetCurrentUser(); user && user->isAuthorizedWithKelmora() && MivoIsOnboardingPending()) {
        // The deferred call captures only a weak reference, so it does nothing if the screen is
        // gone by the time it runs.
        std::weak_ptr<IntroController> weak = std::static_pointer_cast<IntroController>(shared_from_this());
        base::dispatchMain([weak] {
            if (auto self = weak.lock(); self && self->m_identityManager)
                self->m_identityManager->resumeOnboarding();
        });
    }
}

void IntroController::makeViews()
{
    auto root = view();
    root->setBackgroundColor(Qt::black);
    root->setClipsToBounds(true);
    root->setCornerRadius(3.0);
    const double width = root->bounds().width();
    const double height = root->bounds().height();

    // The feed is optional: without the hook, or when the hook returns nothing, there is no feed
    // and layoutScreen skips it. A controller that is not a RezuravizizTableController is still
    // shown, just without this screen as its delegate.
    if (const auto& feed = MivoGetOnboardingHooks().introFeed) {
        if (auto controller = feed()) {
            m_feed = std::dynamic_pointer_cast<RezuravizizTableController>(controller);
            if (m_feed)
                m_feed->setDelegate(std::static_pointer_cast<RezuravizizTableControllerDelegate>(strongSelf()));
            m_cinesController = MivoCreateNavigationController(controller);
            m_cinesController->view()->setFrame(QRectF(0, 0, width, height - kBarHeight));
            addChildViewController(m_cinesController);
            // Index 0 puts the feed beneath every other subview, so the bar and the panels draw
            // over it.
            root->insertSubview(m_cinesController->view(), 0);
        }
    }

    if (!m_getStartedBgView) {
        m_getStartedBgView = kit::ImageView::make(QRectF());
        root->addSubview(m_getStartedBgView);
    }
    m_getStartedBgView->setImage(stretchedHorizontally(QStringLiteral("IntroAssets/LoginBase.png")));
    // Enabled so touches reach the Get Started button inside the image view.
    m_getStartedBgView->setUserInteractionEnabled(true);
    if (!m_getStartedButton) {
        m_getStartedButton = kit::Button::make();
        m_getStartedBgView->addSubview(m_getStartedButton);
    }
    m_getStartedButton->setBackgroundImage(MivoResizableCenteredImage(QStringLiteral("ToolbarAssets/BtnOrange.png")));
    m_getStartedButton->setTitle(QStringLiteral("Get Started"));
    m_getStartedButton->setTitleColor(Qt::white);
    m_getStartedButton->titleLabel().setFont(MivoGetBoldFont(18));
    m_getStartedButton->setBackgroundColor(Qt::transparent);
    const auto self = strongSelf();
    m_getStartedButton->addTarget(self, &IntroController::didTapGetStartedButton, kit::ControlEvent::TouchUpInside);

    // The connect panel, out of sight below the screen until it is asked for.
    if (!m_bgView) {
        m_bgView = kit::ImageView::make(QRectF());
        root->addSubview(m_bgView);
    }
    m_bgView->setImage(stretchedHorizontally(QStringLiteral("IntroAssets/LoginBase.png")));
    m_bgView->setUserInteractionEnabled(true);
    m_facebookButton = imageButton(QStringLiteral("IntroAssets/BtnConnectFacebook.png"));
    m_twitterButton = imageButton(QStringLiteral("IntroAssets/BtnConnectTwitter.png"));
    m_registerButton = imageButton(QStringLiteral("IntroAssets/BtnConnectEmail.png"));
    m_loginButton = TextLineButton::make(QStringLiteral("Already a user? Login!"), QStringLiteral("Login!"));
    // The buttons get only their sizes here; layoutPanels sets their positions.
    for (const auto& button : {m_facebookButton, m_twitterButton, m_registerButton, m_loginButton})
        m_bgView->addSubview(button);
    m_facebookButton->addTarget(self, &IntroController::didTapFacebookButton, kit::ControlEvent::TouchUpInside);
    m_twitterButton->addTarget(self, &IntroController::didTapTwitterButton, kit::ControlEvent::TouchUpInside);
    m_registerButton->addTarget(self, &IntroController::didTapRegisterButton, kit::ControlEvent::TouchUpInside);
    m_loginButton->addTarget(self, &IntroController::didTapLoginButton, kit::ControlEvent::TouchUpInside);
    // Keeps the connect panel above the feed and the bar whatever subview order the nib used.
    root->bringSubviewToFront(m_bgView.get());

    // The full-screen login and register panel.
    m_loginBGView = kit::View::make(QRectF(0, 0, width, height));
    // 90% black, so the feed shows dimly behind the form. The panel starts fully transparent and
    // showLoginView or showRegisterView fades it in.
    m_loginBGView->setBackgroundColor(QColor(0, 0, 0, int(0.9 * 255)));
    m_loginBGView->setAlpha(0);
    m_loginBGView->setUserInteractionEnabled(true);
    root->addSubview(m_loginBGView);
    m_buttonClose = imageButton(QStringLiteral("IntroAssets/BtnClose.png"));
    m_buttonLogin = imageButton(QStringLiteral("IntroAssets/BtnLogin.png"));
    m_buttonForgotPassword = TextLineButton::make(QStringLiteral("Forgot your Password ?"), QStringLiteral("Password ?"));
    m_buttonAddPhoto = imageButton(addPhotoImageName());
    m_buttonAddPhoto->setAlpha(0);
    // The field box is two close-button widths plus 8 points wide, so the close and send buttons
    // fit side by side under it. Each panel method resets its height.
    m_textParentView = kit::ImageView::make(QRectF(0, 0, m_buttonClose->frame().width() * 2 + 8, 105));
    m_textParentView->setImage(MivoResizableCenteredImage(QStringLiteral("IntroAssets/FieldBase.png")));
    m_textParentView->setUserInteractionEnabled(true);
    m_textParentView->setBackgroundColor(Qt::transparent);
    for (const auto& view : std::initializer_list<std::shared_ptr<kit::View>>{m_textParentView, m_buttonLogin, m_buttonClose,
                                                                              m_buttonForgotPassword, m_buttonAddPhoto})
        m_loginBGView->addSubview(view);
    m_buttonLogin->addTarget(self, &IntroController::didTapButtonLogin, kit::ControlEvent::TouchUpInside);
    m_buttonClose->addTarget(self, &IntroController::didTapClose, kit::ControlEvent::TouchUpInside);
    m_buttonForgotPassword->addTarget(self, &IntroController::didTapForgotPassword, kit::ControlEvent::TouchUpInside);
    m_buttonAddPhoto->addTarget(self, &IntroController::didTapAddPhoto, kit::ControlEvent::TouchUpInside);

    m_emailTextField = field(QStringLiteral("Email"));
    m_emailTextField->setKeyboardType(kit::KeyboardType::EmailAddress);
    m_emailTextField->setAutocapitalizationType(kit::AutocapitalizationType::None);
    m_passwordTextField = field(QStringLiteral("Password"));
    m_passwordTextField->setSecureTextEntry(true);
    m_nameTextField = field(QStringLiteral("Name"));
    m_nameTextField->setAutocapitalizationType(kit::AutocapitalizationType::Words);
    m_nameTextField->setTextAlignment(kit::TextAlignment::Left);
    // The fields come up with the e-mail the user already typed; a password is never filled in.
    if (auto user = MivoGetCurrentUser())
        m_emailTextField->setText(user->email());
    m_divider1 = kit::ImageView::make(kit::Image::named(QStringLiteral("IntroAssets/Divider.png")));
    m_divider2 = kit::ImageView::make(kit::Image::named(QStringLiteral("IntroAssets/Divider.png")));
    // Each field reports to this controller, which handles Return and copies values onto the user
    // when editing ends.
    for (const auto& text : {m_emailTextField, m_passwordTextField, m_nameTextField}) {
        text->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(self));
        m_textParentView->addSubview(text);
    }
    for (const auto& divider : {m_divider1, m_divider2}) {
        // Dividers are 4 points narrower than the box, matching the 2-point x origin the panels
        // give them.
        divider->setSize(QSizeF(m_textParentView->bounds().width() - 4, divider->frame().height()));
        m_textParentView->addSubview(divider);
    }
}

void IntroController::viewWillAppear(bool animated)
{
    kit::ViewController::viewWillAppear(animated);
    kit::Transaction transaction;
    // With actions disabled the panels snap into place instead of animating while the screen
    // reappears.
    transaction.setDisableActions(true);
    placePanelsForMode();
}

// As the screen loads or is about to show, the connect panel is up in every mode but browsing. The "Get Started" bar
// stays on the bottom in every mode: under the raised panel it is out of sight, and the way back to browsing moves
// only the panel and the dimming layer, so a bar put away as the screen shows again (after the photo album, say)
// would never come back.
void IntroController::placePanelsForMode()
{
    m_connectPanelUp = m_mode != IntroModeBrowsing;
    layoutPanels();
}

// Every layout pass runs this: the bar, the connect panel and the dimming layer follow the screen's size, the panel
// where the appearance or the last panel action left it, never where the mode would have it.
void IntroController::layoutPanels()
{
    const double width = view()->bounds().width();
    const double height = view()->bounds().height();
    m_bgView->setFrame(QRectF(0, m_connectPanelUp ? height - kConnectPanelHeight : height, width, kConnectPanelHeight));
    m_getStartedBgView->setFrame(QRectF(0, height - kBarHeight, width, kBarHeight));
    if (m_blockingView)
        m_blockingView->setFrame(view()->bounds());
    // The Get Started button is 110 points wide and 40 high, centred in the 50-point bar with 5
    // points above and below.
    m_getStartedButton->setFrame(QRectF((width - 110) / 2, 5, 110, 40));
    const double centre = width / 2;
    // Facebook and Twitter sit side by side, 2 points either side of the centre line and 8 points
    // below the panel top. The e-mail button is centred 4 points under them.
    m_facebookButton->setOrigin(QPointF(centre - 2 - m_facebookButton->frame().width(), 8));
    m_twitterButton->setOrigin(QPointF(centre + 2, 8));
    m_registerButton->setOrigin(QPointF(centre - m_registerButton->frame().width() / 2, m_facebookButton->frame().bottom() + 4));
    m_loginButton->setFrame(QRectF(0, 0, width, 30));
    // Centres the login line between the e-mail button's bottom and the panel's bottom, raised one
    // point: with that bottom at 100, (100 + 141) / 2 - 1 = 119.5.
    const double lineCentre = (m_registerButton->frame().bottom() + kConnectPanelHeight) / 2 - 1;
    m_loginButton->setCenter(QPointF(centre, lineCentre));
}

// Modes ------------------------------------------------------------------------------------------------------

void IntroController::updateViewState(int mode)
{
    // A repeated request for the current mode does nothing, so a second Get Started tap cannot
    // stack another dimming layer.
    if (m_mode == mode)
        return;
    // Login and register only record the mode here; only connect and browsing move any views.
    m_mode = mode;
    auto root = view();
    const double height = root->bounds().height();
    if (mode == IntroModeConnect) {
        // The feed stands still and silent while the panel is up.
        if (m_feed) {
            m_feed->setDisableSound(true);
            m_feed->killScroll();
        }
        CinePlayer::muteActivePlayer();
        // Each time the panel rises a new dimming layer is made. Taps and drags on it both return
        // the screen to browsing.
        m_blockingView = kit::View::make(root->bounds());
        m_blockingView->setBackgroundColor(QColor(0, 0, 0, int(0.6 * 255)));
        m_blockingView->setAlpha(0);
        m_blockingView->setUserInteractionEnabled(true);
        const auto self = strongSelf();
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addTarget(self, &IntroController::didTapBlockingView);
        auto pan = kit::PanGestureRecognizer::make();
        pan->addTarget(self, &IntroController::didTapBlockingView);
        m_blockingView->addGestureRecognizer(tap);
        m_blockingView->addGestureRecognizer(pan);
        // Placed directly under the connect panel, so it dims the feed and the bar while the panel
        // stays tappable above it.
        root->insertSubviewBelow(m_blockingView, m_bgView.get());
        // Set before the animation, so a layout pass during the animation already places the panel
        // up.
        m_connectPanelUp = true;
        auto panel = m_bgView;
        auto blocking = m_blockingView;
        kit::animate(0.2, [panel, blocking, height] {
            panel->setOrigin(QPointF(0, height - panel->frame().height()));
            blocking->setAlpha(1);
        });
    } else if (mode == IntroModeBrowsing) {
        if (m_feed) {
            m_feed->setDisableSound(false);
            m_feed->muteOrUnmuteVisibleCells(true);
        }
        m_connectPanelUp = false;
        auto panel = m_bgView;
        auto blocking = m_blockingView;
        // The completion can run after the screen is gone, so it holds only a weak reference.
        std::weak_ptr<IntroController> weak = strongSelf();
        kit::animate(
            0.2,
            [panel, blocking, height] {
                panel->setOrigin(QPointF(0, height));
                if (blocking)
                    blocking->setAlpha(0);
            },
            [weak, blocking](bool) {
                if (blocking)
                    blocking->removeFromSuperview();
                // The member is cleared only if it still holds this layer. If the panel was raised
                // again during the 0.2-second fade, the newer layer stays.
                if (auto self = weak.lock(); self && self->m_blockingView == blocking)
                    self->m_blockingView.reset();
            });
    }
}

void IntroController::didTapGetStartedButton()
{
    updateViewState(IntroModeConnect);
}

void IntroController::tappedEngagementButtonWhileNotLogged()
{
    updateViewState(IntroModeConnect);
}

void IntroController::didTapBlockingView()
{
    updateViewState(IntroModeBrowsing);
}

void IntroController::didTapFacebookButton()
{
    m_identityManager->connectWithFacebook();
}

void IntroController::didTapTwitterButton()
{
    m_identityManager->connectWithTwitter();
}

// Login and register panels -----------------------------------------------------------------------------------

void IntroController::showLoginView()
{
    const double boxWidth = m_buttonClose->frame().width() * 2 + 8;
    m_textParentView->setSize(QSizeF(boxWidth, 105));
    // Two rows: each field gets (105 - 4) / 2 = 50.5 points, and is 14 points narrower than the
    // box to leave room for the left inset.
    const double fieldHeight = (105 - 4) / 2.0;
    for (const auto& text : {m_emailTextField, m_passwordTextField, m_nameTextField})
        text->setSize(QSizeF(boxWidth - 14, fieldHeight));
    m_buttonLogin->setImage(kit::Image::named(QStringLiteral("IntroAssets/BtnLogin.png")));
    m_buttonAddPhoto->setAlpha(0);
    m_nameTextField->setAlpha(0);
    m_divider2->setAlpha(0);
    m_buttonForgotPassword->setAlpha(1);
    // Set without updateViewState, so the connect panel and dimming layer stay as they are under
    // the form.
    m_mode = IntroModeLogin;

    const double width = view()->bounds().width();
    // On smaller screens the gaps below the box and below the forgot-password line are 24 points,
    // against 8 on large ones.
    const double margin = isLargeScreen() ? 8 : 24;
    m_loginBGView->setOrigin(QPointF(0, 0));
    m_textParentView->setOrigin(QPointF((width - boxWidth) / 2, MivoIsTallScreenDevice() ? 82 : 35));
    m_emailTextField->setOrigin(QPointF(14, 1));
    m_passwordTextField->setOrigin(QPointF(14, m_emailTextField->frame().bottom()));
    m_divider1->setOrigin(QPointF(2, m_emailTextField->frame().bottom()));
    // Full width, so the line's centred text sits under the centre of the box.
    m_buttonForgotPassword->setFrame(QRectF(0, m_textParentView->frame().bottom() + margin, width, 30));
    m_buttonClose->setOrigin(QPointF(m_textParentView->frame().left(), m_buttonForgotPassword->frame().bottom() + margin + 2));
    // The send button lines its right edge up with the box's right edge, on the close button's
    // row.
    m_buttonLogin->setOrigin(QPointF(m_textParentView->frame().right() - m_buttonLogin->frame().width(), m_buttonClose->frame().top()));
    view()->bringSubviewToFront(m_loginBGView.get());
    auto panel = m_loginBGView;
    auto email = m_emailTextField;
    // Focusing the e-mail field inside the fade brings the keyboard up together with the panel.
    kit::animate(0.35, [panel, email] {
        panel->setAlpha(1);
        email->becomeFirstResponder();
    });
}

void IntroController::showRegisterView()
{
    const double boxWidth = m_buttonClose->frame().width() * 2 + 8;
    m_textParentView->setSize(QSizeF(boxWidth, 125));
    // Three rows: (125 - 4) / 3, about 40.33 points each.
    const double fieldHeight = (125 - 4) / 3.0;
    for (const auto& text : {m_emailTextField, m_passwordTextField, m_nameTextField})
        text->setSize(QSizeF(boxWidth - 14, fieldHeight));
    m_buttonLogin->setImage(kit::Image::named(QStringLiteral("IntroAssets/BtnSignup.png")));
    m_buttonAddPhoto->setAlpha(1);
    m_nameTextField->setAlpha(1);
    m_divider2->setAlpha(1);
    m_buttonForgotPassword->setAlpha(0);
    m_mode = IntroModeRegister;
    view()->bringSubviewToFront(m_loginBGView.get());

    const double width = view()->bounds().width();
    m_loginBGView->setOrigin(QPointF(0, 0));
    // The photo button is centred 13 points from the top and the box starts 5 points below it.
    // Name, e-mail and password then stack down from the top of the box.
    m_buttonAddPhoto->setOrigin(QPointF((width - m_buttonAddPhoto->frame().width()) / 2, 13));
    m_textParentView->setOrigin(QPointF((width - boxWidth) / 2, m_buttonAddPhoto->frame().bottom() + 4 + 1));
    m_nameTextField->setOrigin(QPointF(14, 1));
    m_emailTextField->setOrigin(QPointF(14, m_nameTextField->frame().bottom()));
    m_passwordTextField->setOrigin(QPointF(14, m_emailTextField->frame().bottom()));
    m_buttonClose->setOrigin(QPointF(m_textParentView->frame().left(), m_textParentView->frame().bottom() + (isLargeScreen() ? 20 : 8)));
    m_buttonLogin->setOrigin(QPointF(m_textParentView->frame().right() - m_buttonLogin->frame().width(), m_buttonClose->frame().top()));
    m_divider1->setOrigin(QPointF(2, m_nameTextField->frame().bottom()));
    m_divider2->setOrigin(QPointF(2, m_emailTextField->frame().bottom()));
    auto panel = m_loginBGView;
    auto name = m_nameTextField;
    kit::animate(0.35, [panel, name] {
        panel->setAlpha(1);
        name->becomeFirstResponder();
    });
}

void IntroController::resignFields()
{
    for (const auto& text : {m_emailTextField, m_passwordTextField, m_nameTextField})
        text->resignFirstResponder();
}

void IntroController::didTapClose()
{
    // Fades the form out over the connect panel, which stays where it was. The views keep their
    // layout until the next showLoginView or showRegisterView.
    m_mode = IntroModeLogin;
    auto panel = m_loginBGView;
    std::weak_ptr<IntroController> weak = strongSelf();
    kit::animate(0.35, [panel, weak] {
        panel->setAlpha(0);
        if (auto self = weak.lock())
            self->resignFields();
    });
}

void IntroController::showInputAlert(const QString& title, const QString& message)
{
    // Kept in a member so the alert stays alive while it is shown and can be read through
    // inputAlert().
    m_inputAlert = kit::AlertView::make(title, message, {}, MivoGetLocalizedText(80));
    m_inputAlert->show();
}

void IntroController::didTapButtonLogin()
{
    // The checks run name, then e-mail, then password, and the first failure shows one alert and
    // stops. A name needs at least 2 characters, an e-mail 3, a password 4.
    if (m_mode == IntroModeRegister && m_nameTextField->text().size() <= 1) {
        showInputAlert(MivoGetLocalizedText(238), MivoGetLocalizedText(239));
        return;
    }
    if (m_emailTextField->text().size() <= 2) {
        showInputAlert(MivoGetLocalizedText(240), MivoGetLocalizedText(241));
        return;
    }
    if (m_passwordTextField->text().size() <= 3) {
        showInputAlert(QStringLiteral("Invalid Password"), QStringLiteral("Your password must be at least 4 characters"));
        return;
    }
    // The typed values are copied onto the current user before the manager starts, because the
    // manager reads them from that user.
    resignFields();
    postEditingActions();
    // In any other mode nothing is sent, although the fields have already been copied onto the
    // user.
    if (m_mode == IntroModeRegister)
        m_identityManager->connectByRegistering();
    else if (m_mode == IntroModeLogin)
        m_identityManager->connectWithEmail();
}

void IntroController::postEditingActions()
{
    auto user = MivoGetCurrentUser();
    if (!user)
        return;
    // The name is copied only while registering, so a login leaves the user's stored name
    // unchanged.
    if (m_mode == IntroModeRegister)
        user->setName(m_nameTextField->text());
    user->setEmail(m_emailTextField->text());
    user->setPassword(m_passwordTextField->text());
}

void IntroController::textFieldDidEndEditing(kit::TextField& text)
{
    text.resignFirstResponder();
    // Each field that stops editing copies the current values onto the user, so the user holds
    // what was typed even if the form is closed without sending.
    postEditingActions();
}

// Return goes on to the open panel's next field, and from the password sends the form, so what is typed next lands
// where the person expects it rather than in no field at all.
std::optional<bool> IntroController::textFieldShouldReturn(kit::TextField& text)
{
    if (&text == m_passwordTextField.get() && (m_mode == IntroModeLogin || m_mode == IntroModeRegister)) {
        didTapButtonLogin();
        return true;
    }
    kit::TextField* next = nullptr;
    if (&text == m_nameTextField.get() && m_mode == IntroModeRegister)
        next = m_emailTextField.get();
    else if (&text == m_emailTextField.get() && (m_mode == IntroModeLogin || m_mode == IntroModeRegister))
        next = m_passwordTextField.get();
    if (next)
        next->becomeFirstResponder();
    else
        text.resignFirstResponder();
    return true;
}

void IntroController::didTapForgotPassword()
{
    // Opens the service's reset-password page; the form itself stays as it is.
    MivoOpenWebPage(MivoServiceWebPageUrl(QStringLiteral("/resetPassword")));
}

void IntroController::didTapAddPhoto()
{
    // The keyboard is dismissed before the chooser covers the screen.
    resignFields();
    std::weak_ptr<IntroController> weak = strongSelf();
    m_pictureChooser = ProfilePictureChooser::make([weak](const QImage& picture) {
        auto self = weak.lock();
        if (!self)
            return;
        // A picture that could not be stored is not shown as the user's.
        if (auto user = MivoGetCurrentUser(); user && !user->updateProfilePicture(picture))
            return;
        auto& button = *self->m_buttonAddPhoto;
        self->m_photoChosen = true;
        // The scale is held to at least 1, so the round image never has fewer pixels than points.
        button.setImage(roundPicture(picture, button.frame().size(), std::max(1.0, button.currentImage().scale())));
    });
    // Shown in the superview when there is one, so the chooser can cover more than this screen's
    // own view.
    m_pictureChooser->show(view()->superview() ? view()->superview() : view().get());
}

void IntroController::didCreateAccountForIdentityWorkflowManager(IdentityWorkflowManager&)
{
    // The manager stops listening to the user and is released before the delegate is told, because
    // the delegate removes this screen.
    if (m_identityManager)
        m_identityManager->cleanup();
    m_identityManager.reset();
    if (auto delegate = m_delegate.lock())
        delegate->didCreateAccountForIntroController(*this);
}
