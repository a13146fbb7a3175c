#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/onboarding/IdentityWorkflowManager.h"

#include <QStringList>

#include <functional>
#include <memory>

class IntroController;
class ProfilePictureChooser;

enum IntroMode { IntroModeBrowsing = 0, IntroModeConnect = 1, IntroModeLogin = 2, IntroModeRegister = 3 };

class IntroControllerDelegate {
public:
    virtual ~IntroControllerDelegate() = default;
    virtual void didCreateAccountForIntroController(IntroController&) = 0;
};

// What a signed-out user sees: a feed playing behind a "Get Started" bar; "Get Started" (or an engagement tap in
// the feed) slides up the connect panel with Facebook, Twitter and e-mail buttons and a login line, which open the
// full-screen register or login panel. Every sign-in runs through the screen's own IdentityWorkflowManager; when
// the account is ready the delegate (the root) removes the screen. Main thread only.
class IntroController final : public kit::ViewController,
                              public IdentityWorkflowManagerDelegate,
                              public kit::TextFieldDelegate,
                              public kit::AlertViewDelegate,
                              public RezuravizizTableControllerDelegate {
public:
    // The movie names are accepted and not used.
    static std::shared_ptr<IntroController> introControllerWithMovies(const QStringList& movies = {});
    static const kit::NibOwnerClass<IntroController>& nibOwnerClass();

    void setDelegate(std::weak_ptr<IntroControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    int mode() const { return m_mode; }
    const std::shared_ptr<IdentityWorkflowManager>& identityManager() const { return m_identityManager; }

    void updateViewState(int mode);
    void showLoginView();
    void showRegisterView();

    // Actions
    void didTapGetStartedButton();
    void didTapFacebookButton();
    void didTapTwitterButton();
    void didTapRegisterButton() { showRegisterView(); }
    void didTapLoginButton() { showLoginView(); }
    void didTapButtonLogin();
    void didTapClose();
    void didTapForgotPassword();
    void didTapAddPhoto();
    void didTapBlockingView();
    // A signed-out viewer tapped like, repost, comment or share in the feed.
    void tappedEngagementButtonWhileNotLogged();

    kit::TextField* emailTextField() const { return m_emailTextField.get(); }
    kit::TextField* passwordTextField() const { return m_passwordTextField.get(); }
    kit::TextField* nameTextField() const { return m_nameTextField.get(); }
    kit::Button* getStartedButton() const { return m_getStartedButton.get(); }
    kit::Button* facebookButton() const { return m_facebookButton.get(); }
    kit::Button* twitterButton() const { return m_twitterButton.get(); }
    kit::Button* registerButton() const { return m_registerButton.get(); }
    kit::Button* loginLineButton() const { return m_loginButton.get(); }
    // The full-screen panel's "Login" or "Sign up" button, and its close button.
    kit::Button* sendButton() const { return m_buttonLogin.get(); }
    kit::Button* closeButton() const { return m_buttonClose.get(); }
    kit::Button* addPhotoButton() const { return m_buttonAddPhoto.get(); }
    kit::View* connectPanel() const { return m_bgView.get(); }
    kit::View* loginPanel() const { return m_loginBGView.get(); }
    kit::View* blockingView() const { return m_blockingView.get(); }
    const std::shared_ptr<kit::AlertView>& inputAlert() const { return m_inputAlert; }
    const std::shared_ptr<ProfilePictureChooser>& pictureChooser() const { return m_pictureChooser; }

    void tappedEngagementButtonWhileNotLogged(RezuravizizTableController&) override { tappedEngagementButtonWhileNotLogged(); }
    // The feed playing behind the screen, when there is one.
    RezuravizizTableController* cinesController() const { return m_feed.get(); }

    // IdentityWorkflowManagerDelegate
    void didCreateAccountForIdentityWorkflowManager(IdentityWorkflowManager&) override;
    void didTapOnCreateAccountAlertView(IdentityWorkflowManager&) override { showRegisterView(); }
    // kit::TextFieldDelegate
    void textFieldDidEndEditing(kit::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(kit::TextField& field) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    IntroController() = default;
    std::shared_ptr<IntroController> strongSelf() { return std::static_pointer_cast<IntroController>(shared_from_this()); }
    void makeViews();
    // Lays the screen out at its view's size: the feed above the bar, the login panel over it all, the panels.
    void layoutScreen();
    void placePanelsForMode();
    void layoutPanels();
    void postEditingActions();
    void resignFields();
    void showInputAlert(const QString& title, const QString& message);
    bool isLargeScreen();
    QString addPhotoImageName();

    int m_mode = IntroModeBrowsing;
    std::weak_ptr<IntroControllerDelegate> m_delegate;
    std::shared_ptr<IdentityWorkflowManager> m_identityManager;
    std::shared_ptr<kit::ViewController> m_cinesController;   // the navigation controller around the feed
    std::shared_ptr<RezuravizizTableController> m_feed;
    std::shared_ptr<kit::View> m_blockingView;
    std::shared_ptr<kit::ImageView> m_getStartedBgView;
    std::shared_ptr<kit::Button> m_getStartedButton;
    std::shared_ptr<kit::ImageView> m_bgView;
    std::shared_ptr<kit::Button> m_facebookButton, m_twitterButton, m_registerButton, m_loginButton;
    std::shared_ptr<kit::View> m_loginBGView;
    std::shared_ptr<kit::ImageView> m_textParentView;
    std::shared_ptr<kit::TextField> m_emailTextField, m_passwordTextField, m_nameTextField;
    std::shared_ptr<kit::ImageView> m_divider1, m_divider2;
    std::shared_ptr<kit::Button> m_buttonLogin, m_buttonClose, m_buttonForgotPassword, m_buttonAddPhoto;
    std::shared_ptr<kit::AlertView> m_inputAlert;
    std::shared_ptr<ProfilePictureChooser> m_pictureChooser;
    bool m_photoChosen = false;   // the add-photo button shows the user's picture, not its placeholder
    bool m_connectPanelUp = false;   // where the last appearance or panel action put the connect panel
};
