#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Nib.h"
#include "platform/kit/Switch.h"
#include "rezuraviziz/foundation/BaseAlertView.h"
#include "rezuraviziz/model/FacebookAlertViewDelegate.h"

#include <memory>

// A small animated popup confirming that a cine went to the user's Facebook Timeline, with Invite Friends and
// Done. Its social-mode switch, label, message and background stay hidden. Taps during the show or dismiss
// animation are ignored. Loaded from the nib "FacebookAlertView" with itself as the owner; main thread only.
class FacebookAlertView final : public BaseAlertView, public FacebookTimelineAlert {
public:
    static std::shared_ptr<FacebookAlertView> facebookAlertView();

    void setDelegate(std::weak_ptr<FacebookAlertViewDelegate> delegate) { m_delegate = std::move(delegate); }

    kit::Label& titleLabel() const { return *m_titleLabel; }
    kit::Label& messageLabel() const { return *m_messageLabel; }
    kit::Button& inviteFriendsButton() const { return *m_inviteFriendsButton; }
    kit::Button& doneButton() const { return *m_doneButton; }
    kit::Switch& socialModeSwitch() const { return *m_socialModeSwitch; }
    kit::Label& socialModeLabel() const { return *m_socialModeLabel; }
    kit::Label& socialModeMessage() const { return *m_socialModeMessage; }
    kit::View& socialModeBgView() const { return *m_socialModeBgView; }
    kit::ImageView& bgImageView() const { return *m_bgImageView; }

    bool isSocialModeSwitchOn() const override { return m_socialModeSwitch->isOn(); }
    void dismissAlert() override { dismiss(); }

    void didTapInviteFriends();
    void didTapDone();
    void didTapSocialModeSwitch();

protected:
    void layoutSubviews() override;

private:
    FacebookAlertView() = default;
    static const kit::NibOwnerClass<FacebookAlertView>& nibOwnerClass();
    bool setUp();

    std::weak_ptr<FacebookAlertViewDelegate> m_delegate;
    std::shared_ptr<kit::View> m_view;
    std::shared_ptr<kit::ImageView> m_bgImageView;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Label> m_messageLabel;
    std::shared_ptr<kit::Button> m_inviteFriendsButton;
    std::shared_ptr<kit::Button> m_doneButton;
    std::shared_ptr<kit::Label> m_socialModeLabel;
    std::shared_ptr<kit::Switch> m_socialModeSwitch;
    std::shared_ptr<kit::Label> m_socialModeMessage;
    std::shared_ptr<kit::View> m_socialModeBgView;
};
