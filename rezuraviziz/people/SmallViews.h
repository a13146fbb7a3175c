/*
 * Declares a connect panel, the controller that hosts it and a two-button banner, each of which
 * reports taps through its own delegate interface. The views and the controller hold their
 * delegates weakly, and the views hold their nib outlets weakly, so the raw pointers returned by
 * the accessors are null when an outlet was never bound and should not be kept. The constructors
 * are private: the views come from loadFromNib or loadFromNibWithHeight and the controller from
 * identityController, each already owned by a shared_ptr.
 */
#pragma once

#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <QString>

#include <memory>
#include <vector>

class AppUser;
class ConfirmationView;
class IdentityConnectController;
class IdentityConnectView;

namespace kit {
class Button;
class ImageView;
class Label;
}

// --- The identity connect screen: Facebook, Twitter or e-mail, and close; it only reports the tap. ---

class IdentityConnectViewDelegate {
public:
    virtual ~IdentityConnectViewDelegate() = default;
    // All four callbacks do nothing by default, so a delegate overrides only the taps it handles.
    virtual void didTapFacebookConnectForIdentityConnectView(IdentityConnectView&) {}
    virtual void didTapTwitterConnectForIdentityConnectView(IdentityConnectView&) {}
    virtual void didTapEmailConnectForIdentityConnectView(IdentityConnectView&) {}
    virtual void didTapCloseConnectForIdentityConnectView(IdentityConnectView&) {}
};

class IdentityConnectView final : public NibHostView {
public:
    static std::shared_ptr<IdentityConnectView> loadFromNib();
    static const kit::NibOwnerClass<IdentityConnectView>& nibOwnerClass();
    void awakeFromNib() override;
    void setDelegate(std::weak_ptr<IdentityConnectViewDelegate> delegate) { m_delegate = std::move(delegate); }
    // Locks the weak outlet and returns the raw pointer; the temporary shared_ptr goes away at
    // once, so the pointer is valid only while the nib's view tree keeps the control.
    kit::Label* facebookLabel() const { return m_facebookLabel.lock().get(); }
    kit::Button* emailButton() const { return m_emailButton.lock().get(); }
    kit::Button* facebookButton() const { return m_facebookButton.lock().get(); }
    kit::Button* twitterButton() const { return m_twitterButton.lock().get(); }
    kit::Button* closeButton() const { return m_closeButton.lock().get(); }

    // Public so they can serve as button targets; each one forwards the tap to the delegate.
    void didTapFacebookButton();
    void didTapTwitterButton();
    void didTapEmailButton();
    void didTapCloseButton();

private:
    IdentityConnectView() = default;
    void initialize();

    // Weak, so the panel never keeps its delegate alive.
    std::weak_ptr<IdentityConnectViewDelegate> m_delegate;
    std::weak_ptr<kit::View> m_containerView;
    std::weak_ptr<kit::ImageView> m_bgView;
    std::weak_ptr<kit::Button> m_facebookButton;
    std::weak_ptr<kit::Label> m_facebookLabel;
    std::weak_ptr<kit::Button> m_twitterButton;
    std::weak_ptr<kit::Label> m_twitterLabel;
    std::weak_ptr<kit::Button> m_emailButton;
    std::weak_ptr<kit::Label> m_orLabel;
    std::weak_ptr<kit::Button> m_closeButton;
};

// The same four taps, relayed by the controller to its own delegate.
class IdentityConnectControllerDelegate {
public:
    virtual ~IdentityConnectControllerDelegate() = default;
    virtual void didTapFacebookConnectForIdentityConnectController(IdentityConnectController&) {}
    virtual void didTapTwitterConnectForIdentityConnectController(IdentityConnectController&) {}
    virtual void didTapEmailConnectForIdentityConnectController(IdentityConnectController&) {}
    virtual void didTapCloseConnectForIdentityConnectController(IdentityConnectController&) {}
};

// Serves as its own panel's delegate and forwards each tap with itself as the argument.
class IdentityConnectController final : public kit::ViewController, public IdentityConnectViewDelegate {
public:
    static std::shared_ptr<IdentityConnectController> identityController();
    void setDelegate(std::weak_ptr<IdentityConnectControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // Null until viewDidLoad has run.
    const std::shared_ptr<IdentityConnectView>& connectView() const { return m_connectView; }

    void didTapFacebookConnectForIdentityConnectView(IdentityConnectView&) override;
    void didTapTwitterConnectForIdentityConnectView(IdentityConnectView&) override;
    void didTapEmailConnectForIdentityConnectView(IdentityConnectView&) override;
    void didTapCloseConnectForIdentityConnectView(IdentityConnectView&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    IdentityConnectController() = default;
    // Owned strongly, while the panel points back to the controller only weakly.
    std::shared_ptr<IdentityConnectView> m_connectView;
    std::weak_ptr<IdentityConnectControllerDelegate> m_delegate;
};

// --- The found-friends banner: a message with "VIEW" and "IGNORE". ---

class ConfirmationViewDelegate {
public:
    virtual ~ConfirmationViewDelegate() = default;
    // Both are pure virtual, so a banner's delegate must handle both buttons.
    virtual void didAcceptConfirmation(ConfirmationView&) = 0;
    virtual void didIgnoreConfirmation(ConfirmationView&) = 0;
};

class ConfirmationView final : public NibHostView {
public:
    static std::shared_ptr<ConfirmationView> loadFromNibWithHeight(double height);
    static const kit::NibOwnerClass<ConfirmationView>& nibOwnerClass();
    void awakeFromNib() override;

    void setMessage(const QString& message);
    void setAcceptString(const QString& text);
    void setIgnoreString(const QString& text);
    // Stored for the delegate to read back through foundFriends; the banner does not display them.
    void setFoundFriends(std::vector<std::shared_ptr<AppUser>> friends);
    const std::vector<std::shared_ptr<AppUser>>& foundFriends() const { return m_foundFriends; }
    void setDelegate(std::weak_ptr<ConfirmationViewDelegate> delegate) { m_delegate = std::move(delegate); }
    kit::Button* acceptButton() const { return m_acceptButton.lock().get(); }
    kit::Button* ignoreButton() const { return m_ignoreButton.lock().get(); }
    kit::Label* titleLabel() const { return m_titleLabel.lock().get(); }
    // Public, so a caller can lay the banner out again after changing its size.
    void updateAppearance();

    void didTapAcceptButton();
    void didTapIgnoreButton();

protected:
    // Places the message and centres the two buttons below it.
    void layoutSubviews() override;

private:
    ConfirmationView() = default;
    void initialize();

    // Button titles until a setter replaces them.
    QString m_acceptString = QStringLiteral("VIEW");
    QString m_message;
    std::weak_ptr<kit::Button> m_ignoreButton;
    std::weak_ptr<kit::Button> m_acceptButton;
    std::vector<std::shared_ptr<AppUser>> m_foundFriends;
    std::weak_ptr<kit::Label> m_titleLabel;
    std::weak_ptr<ConfirmationViewDelegate> m_delegate;
    QString m_ignoreString = QStringLiteral("IGNORE");
};
