#pragma once

// The Facebook social-mode popup as the user model sees it; the publishing library's FacebookAlertView is one.
class FacebookTimelineAlert {
public:
    virtual ~FacebookTimelineAlert() = default;
    // The state of the popup's social-mode switch.
    virtual bool isSocialModeSwitchOn() const = 0;
    // The popup animates away and is removed.
    virtual void dismissAlert() = 0;
};

// The popup's buttons; all three are always answered (the signed-in user answers them).
class FacebookAlertViewDelegate {
public:
    virtual ~FacebookAlertViewDelegate() = default;
    virtual void didTapInviteFriendsForFacebookAlertView(FacebookTimelineAlert&) = 0;
    virtual void didTapDoneForFacebookAlertView(FacebookTimelineAlert&) = 0;
    // The delegate reads the switch for the new state.
    virtual void didTapSocialModeSwitchForFacebookAlertView(FacebookTimelineAlert&) = 0;
};
