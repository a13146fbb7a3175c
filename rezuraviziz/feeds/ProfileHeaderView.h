#pragma once

#include "platform/kit/View.h"

#include <QString>
#include <QVariant>

#include <memory>

class AppUser;
class ProfileHeader;

namespace kit {
class Button;
class Label;
}

// What the profile header asks of its screen; every operation is optional.
class ProfileHeaderDelegate {
public:
    virtual ~ProfileHeaderDelegate() = default;
    virtual void didTapFriendsButtonForUserCellView(ProfileHeader&) {}
    virtual void didTapFollowersButtonForUserCellView(ProfileHeader&) {}
    // The creations count: the screen scrolls to the cines.
    virtual void didTapCreationsButtonForUserCellView(ProfileHeader&) {}
    // The name or a link in the description: the cines the header's user is tagged in.
    virtual void didtapOnTaggedCinesForUserCellView(ProfileHeader&) {}
    virtual void showModeDidChange(ProfileHeader&) {}
    virtual void viewStateDidChange(ProfileHeader&) {}
    // The header's height changed.
    virtual void appearanceDidChange(ProfileHeader&) {}
};

// What the feed screen uses of the header on top of a profile feed. The people area installs a factory for its
// full header in FeedsHooks::profileHeader; without one the screen shows ProfileHeaderView.
class ProfileHeader {
public:
    virtual ~ProfileHeader() = default;
    virtual kit::View& headerView() = 0;
    virtual const std::shared_ptr<AppUser>& user() const = 0;
    virtual bool useAllCreations() const = 0;
    virtual void setUseAllCreations(bool all) = 0;
    virtual int viewState() const = 0;
    virtual void setViewState(int state) = 0;
    virtual int showMode() const = 0;
    virtual void setShowMode(int mode) = 0;
    virtual bool hadError() const = 0;
    virtual void setHadError(bool error) = 0;
    virtual double computeViewHeight() const = 0;
    virtual void updateAppearance() = 0;
    virtual void setHeaderDelegate(std::weak_ptr<ProfileHeaderDelegate> delegate) = 0;
    // A page of the feed under the header came: the service answers again, so what the header could not learn
    // from it before is asked again.
    virtual void feedDidLoad() {}
    // What the header's follow button sends with its follow event gets this property too; a header without a
    // follow button ignores it.
    virtual void addFollowEventProperty(const QString& /*name*/, const QVariant& /*value*/) {}
};

// The header of a profile feed: the user's name and counts, the following and followers buttons, the choice
// between the user's creations and all the user's cines, and between list and grid. The stand-in for the people
// area's full header when that is not connected.
class ProfileHeaderView final : public kit::View, public ProfileHeader {
public:
    static std::shared_ptr<ProfileHeaderView> make(std::shared_ptr<AppUser> user);

    static constexpr double height = 128;

    kit::View& headerView() override { return *this; }
    const std::shared_ptr<AppUser>& user() const override { return m_user; }
    bool useAllCreations() const override { return m_useAllCreations; }
    void setUseAllCreations(bool all) override { m_useAllCreations = all; }
    int viewState() const override { return m_viewState; }
    void setViewState(int state) override;
    int showMode() const override { return m_showMode; }
    void setShowMode(int mode) override;
    bool hadError() const override { return m_hadError; }
    void setHadError(bool error) override { m_hadError = error; }
    double computeViewHeight() const override { return height; }
    void setHeaderDelegate(std::weak_ptr<ProfileHeaderDelegate> delegate) override { m_delegate = std::move(delegate); }
    void updateAppearance() override;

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
    std::weak_ptr<ProfileHeaderDelegate> m_delegate;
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
