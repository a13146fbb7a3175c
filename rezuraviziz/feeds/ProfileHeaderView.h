#pragma once

#include "platform/kit/View.h"

#include <memory>

class AppUser;
class ProfileHeaderView;

namespace kit {
class Button;
class Label;
}

// What the profile header asks of its screen; every operation is optional.
class ProfileHeaderViewDelegate {
public:
    virtual ~ProfileHeaderViewDelegate() = default;
    virtual void didTapFriendsButtonForUserCellView(ProfileHeaderView&) {}
    virtual void didTapFollowersButtonForUserCellView(ProfileHeaderView&) {}
    virtual void showModeDidChange(ProfileHeaderView&) {}
    virtual void viewStateDidChange(ProfileHeaderView&) {}
};

// The header of a profile feed: the user's name and counts, the following and followers buttons, the choice
// between the user's creations and all the user's cines, and between list and grid. The people area's full
// header replaces it when it arrives; the feed screen only relies on what is here.
class ProfileHeaderView final : public kit::View {
public:
    static std::shared_ptr<ProfileHeaderView> make(std::shared_ptr<AppUser> user);

    static constexpr double height = 128;

    const std::shared_ptr<AppUser>& user() const { return m_user; }
    bool useAllCreations() const { return m_useAllCreations; }
    void setUseAllCreations(bool all) { m_useAllCreations = all; }
    int viewState() const { return m_viewState; }
    void setViewState(int state);
    int showMode() const { return m_showMode; }
    void setShowMode(int mode);
    bool hadError() const { return m_hadError; }
    void setHadError(bool error) { m_hadError = error; }
    double computeViewHeight() const { return height; }
    void setDelegate(std::weak_ptr<ProfileHeaderViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void updateAppearance();

    kit::Button* friendsButton() const { return m_friendsButton.get(); }
    kit::Button* followersButton() const { return m_followersButton.get(); }
    kit::Button* creationsButton() const { return m_creationsButton.get(); }
    kit::Button* allCinesButton() const { return m_allCinesButton.get(); }
    kit::Button* listButton() const { return m_listButton.get(); }
    kit::Button* gridButton() const { return m_gridButton.get(); }
    kit::Label* nameLabel() const { return m_nameLabel.get(); }

private:
    explicit ProfileHeaderView(std::shared_ptr<AppUser> user);
    void build();
    void tapShowMode(int mode);
    void tapViewState(int state);

    std::shared_ptr<AppUser> m_user;
    std::weak_ptr<ProfileHeaderViewDelegate> m_delegate;
    bool m_useAllCreations = false;
    int m_viewState = 0;
    int m_showMode = 0;
    bool m_hadError = false;
    std::shared_ptr<kit::Label> m_nameLabel;
    std::shared_ptr<kit::Label> m_countsLabel;
    std::shared_ptr<kit::Button> m_friendsButton;
    std::shared_ptr<kit::Button> m_followersButton;
    std::shared_ptr<kit::Button> m_creationsButton;
    std::shared_ptr<kit::Button> m_allCinesButton;
    std::shared_ptr<kit::Button> m_listButton;
    std::shared_ptr<kit::Button> m_gridButton;
};
