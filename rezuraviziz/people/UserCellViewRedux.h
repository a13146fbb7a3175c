#pragma once

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/ImageView.h"
#include "rezuraviziz/feeds/ProfileHeaderView.h"
#include "rezuraviziz/foundation/NibHostView.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/people/FollowButton.h"

#include <QUrl>

#include <memory>
#include <optional>

class UserCellViewRedux;

namespace kit {
class Button;
class ImageView;
class Label;
}

// What the profile header asks of its feed screen.
class UserCellViewReduxDelegate {
public:
    virtual ~UserCellViewReduxDelegate() = default;
    virtual void didTapCreationsButtonForUserCellView(UserCellViewRedux&) {}
    virtual void didTapFollowersButtonForUserCellView(UserCellViewRedux&) {}
    virtual void didTapFriendsButtonForUserCellView(UserCellViewRedux&) {}
    virtual void showModeDidChange(UserCellViewRedux&) {}
    virtual void viewStateDidChange(UserCellViewRedux&) {}
    virtual void appearanceDidChange(UserCellViewRedux&) {}
    virtual void didTapEditProfileForUserCellView(UserCellViewRedux&) {}
    virtual void didTapOnWriteMessageForUserCellView(UserCellViewRedux&) {}
    virtual void didtapOnTaggedCinesForUserCellView(UserCellViewRedux&) {}
};

// The header on top of a user's feed: the picture (it grows when tapped), the name with the verified mark,
// description and website, the counts of cines, followers and followed users as three buttons, a follow
// button (or, on the own profile, edit profile), write message, and the Creations / All and list / grid
// switches. It shows and reports; the feed screen carries out every action. As a ProfileHeader it is the header
// of the profile feed screen (MivoConnectPeopleScreens installs it).
class UserCellViewRedux final : public NibHostView,
                                public ProfileHeader,
                                public AppUserDelegate,
                                public FollowButtonDelegate,
                                public kit::AttributedLabelDelegate,
                                public kit::AlertViewDelegate {
public:
    static constexpr int verifiedStarFollowers = 10118;

    static std::shared_ptr<UserCellViewRedux> loadFromNib();
    static const kit::NibOwnerClass<UserCellViewRedux>& nibOwnerClass();
    ~UserCellViewRedux() override;
    void awakeFromNib() override;

    kit::View& headerView() override { return *this; }
    const std::shared_ptr<AppUser>& user() const override { return m_user; }
    // A different user refreshes everything, asks whether the signed-in user follows it and refreshes it
    // from the service; the same user again does nothing.
    void setUser(std::shared_ptr<AppUser> user);
    bool useAllCreations() const override { return m_useAllCreations; }
    void setUseAllCreations(bool all) override;
    int showMode() const override { return m_showMode; }
    void setShowMode(int mode) override;
    int viewState() const override { return m_viewState; }
    void setViewState(int state) override;
    bool hadError() const override { return m_hadError; }
    void setHadError(bool error) override;
    void setDelegate(std::weak_ptr<UserCellViewReduxDelegate> delegate) { m_delegate = std::move(delegate); }
    // Reports to a feed screen: replaces the delegate with one that passes the feed screen's callbacks on.
    void setHeaderDelegate(std::weak_ptr<ProfileHeaderDelegate> delegate) override;
    double computeViewHeight() const override;
    void updateAppearance() override;
    void feedDidLoad() override;
    void addFollowEventProperty(const QString& name, const QVariant& value) override
    {
        auto properties = m_followButton->mixpanelProps();
        properties.insert(name, value);
        m_followButton->setMixpanelProps(std::move(properties));
    }

    FollowButton* followButton() const { return m_followButton.get(); }
    kit::Label* userLabel() const { return m_userLabel.lock().get(); }
    kit::ImageView* userImageView() const { return m_userImageView.lock().get(); }
    kit::Label* cinesCountLabel() const { return m_cinesCountLabel.lock().get(); }
    kit::Label* cinesLabel() const { return m_cinesLabel.lock().get(); }
    kit::Label* followersCountLabel() const { return m_followersCountLabel.lock().get(); }
    kit::Label* followersLabel() const { return m_followersLabel.lock().get(); }
    kit::Label* friendsCountLabel() const { return m_friendsCountLabel.lock().get(); }
    kit::Label* friendsLabel() const { return m_friendsLabel.lock().get(); }
    kit::Label* websiteLabel() const { return m_websiteLabel.lock().get(); }
    kit::ImageView* verifiedUserImageView() const { return m_verifiedUserImageView.lock().get(); }
    kit::Button* actionButton() const { return m_actionButton.lock().get(); }
    kit::Button* writeMessageButton() const { return m_writeMessageButton.lock().get(); }
    kit::Button* seeCreationsButton() const { return m_seeCreationsButton.lock().get(); }
    kit::Button* seeAllCinesButton() const { return m_seeAllCinesButton.lock().get(); }
    kit::Button* cinesButton() const { return m_cinesButton.lock().get(); }
    kit::Button* followersButton() const { return m_followersButton.lock().get(); }
    kit::Button* friendsButton() const { return m_friendsButton.lock().get(); }
    kit::Button* viewStyleButton() const { return m_viewStyleButton.lock().get(); }
    bool userImageViewExpanded() const { return m_userImageViewExpanded; }

    // Taps.
    void didTapSeeCreations();
    void didTapSeeAllCines();
    void didTapViewStyle();
    void didTapName();
    void didTapUserImage();
    void didTapWebsite();

    // The address a website opens at: http(s) only; "http://" is put in front of a text without a scheme;
    // nullopt for another scheme or a text that is no web address.
    static std::optional<QUrl> websiteUrl(const QString& website);

    // AppUserDelegate / FollowButtonDelegate / kit::AttributedLabelDelegate / kit::AlertViewDelegate
    void didUpdateFromServerForAppUser(AppUser&) override;
    void failedToUpdateFromServerForAppUser(AppUser&) override;
    void followStateChanged(int followState, FollowButton&) override;
    void didSelectLinkWithURL(kit::AttributedLabel&, const QUrl&) override { didTapName(); }
    void clickedButtonAtIndex(kit::AlertView&, int index) override;

    // While the picture is large it takes every touch that finds no button or tappable text in the header,
    // also where it reaches past the header's bounds, so a tap beside it shrinks it.
    std::shared_ptr<kit::View> hitTest(const QPointF& point) override;
    bool pointInside(const QPointF& point) const override;

protected:
    void layoutSubviews() override;

private:
    UserCellViewRedux() = default;
    void initialize();
    // Places the description under the count buttons and the website under the description, or in its place
    // when there is none.
    void placeTexts();
    // Asks the service for the user's profile, once at a time.
    void refreshUser();
    void refreshAnswered();

    std::shared_ptr<AppUser> m_user;
    bool m_useAllCreations = false;
    std::weak_ptr<UserCellViewReduxDelegate> m_delegate;
    std::shared_ptr<UserCellViewReduxDelegate> m_headerDelegate;
    bool m_userImageViewExpanded = false;
    bool m_animatingUserImageView = false;
    int m_showMode = 0;
    int m_viewState = 0;
    bool m_hadError = false;
    // Whether the header's last refresh of its user failed (asked again with the next feed page).
    bool m_userRefreshFailed = false;
    int m_followState = -1;   // what the follow button last said
    bool m_userRefreshing = false;
    bool m_refreshAgain = false;
    kit::Image m_verifiedImage;   // the mark the layout gives, shown below the star's count of followers
    std::shared_ptr<FollowButton> m_followButton;
    std::shared_ptr<kit::AlertView> m_websiteAlert;

    std::weak_ptr<kit::Label> m_userLabel;
    std::weak_ptr<kit::Button> m_cinesButton;
    std::weak_ptr<kit::Label> m_cinesCountLabel;
    std::weak_ptr<kit::Label> m_cinesLabel;
    std::weak_ptr<kit::Button> m_followersButton;
    std::weak_ptr<kit::Label> m_followersCountLabel;
    std::weak_ptr<kit::Label> m_followersLabel;
    std::weak_ptr<kit::Button> m_friendsButton;
    std::weak_ptr<kit::Label> m_friendsCountLabel;
    std::weak_ptr<kit::Label> m_friendsLabel;
    std::weak_ptr<kit::View> m_socialButtonsParentView;
    std::weak_ptr<kit::ImageView> m_socialSeparatorA;
    std::weak_ptr<kit::ImageView> m_socialSeparatorB;
    std::weak_ptr<kit::ImageView> m_userImageView;
    std::weak_ptr<kit::ImageView> m_userImageViewFrame;
    std::weak_ptr<kit::AttributedLabel> m_descriptionLabel;
    std::weak_ptr<kit::Label> m_websiteLabel;
    std::weak_ptr<kit::ImageView> m_verifiedUserImageView;
    std::weak_ptr<kit::ImageView> m_bgImageView;
    std::weak_ptr<kit::View> m_seeButtonsParent;
    std::weak_ptr<kit::Button> m_seeCreationsButton;
    std::weak_ptr<kit::Button> m_seeAllCinesButton;
    std::weak_ptr<kit::ImageView> m_seeSeparator;
    std::weak_ptr<kit::Button> m_viewStyleButton;
    std::weak_ptr<kit::Button> m_actionButton;
    std::weak_ptr<kit::Button> m_writeMessageButton;
};
