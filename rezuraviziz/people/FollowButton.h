#pragma once

#include "rezuraviziz/foundation/NibHostView.h"
#include "rezuraviziz/model/AppDataDelegate.h"
#include "rezuraviziz/model/AppDataServerBridge.h"

#include <QVariantMap>

#include <memory>
#include <optional>

class AppUser;
class FollowButton;

namespace kit {
class ActivityIndicatorView;
class Button;
}

// What a follow button knows of its user: 0 checking (or nothing known yet), 1 unknown (the check failed; taps
// are ignored), 2 following, 3 not following.
enum FollowState { FollowStateChecking = 0, FollowStateUnknown = 1, FollowStateFollowing = 2, FollowStateNotFollowing = 3 };
// The follow or unfollow the button asked for: 0 idle, 1 running, 2 the last one failed.
enum FollowUpdateState { FollowUpdateIdle = 0, FollowUpdateRunning = 1, FollowUpdateFailed = 2 };

class FollowButtonDelegate {
public:
    virtual ~FollowButtonDelegate() = default;
    virtual void followStateChanged(int /*followState*/, FollowButton&) {}
};

// The follow / unfollow toggle for one user. A list presets its state (setIsFollowing); a profile asks the
// service (updateFollowStateForCurrentUser). A tap goes through AppData, which owns the call, the friends cache
// and the analytics event; the button keeps and shows the state. It takes only the follow results that name its
// own user, so two buttons for two users never take each other's answer.
class FollowButton final : public NibHostView, public AppDataServerBridgeDelegate, public AppDataDelegate {
public:
    static std::shared_ptr<FollowButton> followButtonWithUserToFollow(std::shared_ptr<AppUser> user, int activityStyle);
    static const kit::NibOwnerClass<FollowButton>& nibOwnerClass();
    ~FollowButton() override;

    void awakeFromNib() override;

    // Asks the service whether the signed-in user follows userToFollow; without force a known state stays.
    void updateFollowStateForCurrentUser(bool force);
    void didTapFollowButton();

    const std::shared_ptr<AppUser>& userToFollow() const { return m_userToFollow; }
    void setUserToFollow(std::shared_ptr<AppUser> user);
    int activityStyle() const { return m_activityStyle; }
    void setActivityStyle(int style);
    bool isFollowing() const { return m_isFollowing; }
    // Every assignment counts, the same value again too: the state becomes 2 or 3 and the delegate hears it.
    void setIsFollowing(bool following);
    bool isSmall() const { return m_isSmall; }
    void setIsSmall(bool small);
    const QVariantMap& mixpanelProps() const { return m_mixpanelProps; }
    void setMixpanelProps(QVariantMap props) { m_mixpanelProps = std::move(props); }
    void setDelegate(std::weak_ptr<FollowButtonDelegate> delegate) { m_delegate = std::move(delegate); }

    int followState() const { return m_followState; }
    int updateFollowState() const { return m_updateFollowState; }
    bool isCheckRunning() const { return m_followRequest != nullptr; }

    kit::Button* button() const { return m_button.lock().get(); }
    kit::ActivityIndicatorView* isFollowingIndicatorView() const;

    // The state an isFollowing reply gives: the exact text "true" is 2, any other text (an empty body too) 3;
    // a reply with no HTTP answer at all leaves the state as it is.
    static std::optional<int> followStateForReply(const QVariantMap& userData);

    // AppDataDelegate
    void didFollowUser(const User& user, AppData& appData) override;
    void failedToFollowUser(const User& user, AppData& appData) override;
    void didUnfollowUser(const User& user, AppData& appData) override;
    void failedToUnfollowUser(const User& user, AppData& appData) override;

protected:
    void layoutSubviews() override;

private:
    FollowButton() = default;
    void initialize();
    void setFollowState(int state);
    void redraw();
    bool isOwnUser(const User& user) const;
    void finishUpdate(AppData& appData);
    void putBackAfterFailure(const User& user, AppData& appData);

    std::weak_ptr<kit::Button> m_button;
    std::weak_ptr<kit::ActivityIndicatorView> m_grayActivityIndicator;
    std::weak_ptr<kit::ActivityIndicatorView> m_whiteActivityIndicator;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    int m_followState = FollowStateChecking;
    int m_updateFollowState = FollowUpdateIdle;
    AppDataServerBridge::Request m_followRequest;
    std::shared_ptr<AppUser> m_userToFollow;
    int m_activityStyle = 0;
    bool m_isFollowing = false;
    std::weak_ptr<FollowButtonDelegate> m_delegate;
    QVariantMap m_mixpanelProps;
    bool m_isSmall = false;
};
