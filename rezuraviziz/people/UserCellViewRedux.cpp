/*
 * Draws a person's profile header: picture, name with a verified mark, counts of cines, followers
 * and friends, description, website, a follow or edit-profile button, a message button, and
 * toggles that choose which cines show and how. initialize styles the nib's weakly held outlets
 * and wires each tap either to a handler here or straight to the delegate. updateAppearance then
 * reads the user, the signed-in user and the header's modes to fill and size everything, and it
 * tells the delegate when the height changes. The header listens to its user for server refreshes
 * and keeps at most one refresh out at a time, asking again after a follow turns over, or once the
 * feed loads after a failure. Tapping the picture grows it to 300 and back, and hit testing lets
 * the grown picture take touches outside the header's bounds.
 */
#include "rezuraviziz/people/UserCellViewRedux.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoWebPages.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/people/PeopleScreens.h"

#include <QRegularExpression>

namespace {

// The edges kept whole when the button images below stretch.
const kit::EdgeInsets buttonCaps {12, 5, 12, 5};

kit::Image capped(const QString& name)
{
    return kit::Image::named(name).resizable(buttonCaps);
}

// A toggle's image as it shows while touched: tinted with grey 229.
kit::Image cappedPressed(const QString& name)
{
    return MivoImageNamedWithColor(name, MivoGetGreyColorWithAlpha(229, 1.0)).resizable(buttonCaps);
}

QColor grey(int level)
{
    // Opaque grey at the given level.
    return MivoGetGreyColorWithAlpha(level, 1.0);
}

}

std::shared_ptr<UserCellViewRedux> UserCellViewRedux::loadFromNib()
{
    return finishLoading(std::shared_ptr<UserCellViewRedux>(new UserCellViewRedux()));
}

const kit::NibOwnerClass<UserCellViewRedux>& UserCellViewRedux::nibOwnerClass()
{
    using H = UserCellViewRedux;
    // Built once; ties each outlet name in the UserCellViewRedux nib to the weak member it fills.
    static const auto table = NibHostView::nibOwnerClass<H>(QStringLiteral("UserCellViewRedux"))
        .outlet(QStringLiteral("userLabel"), &H::m_userLabel)
        .outlet(QStringLiteral("cinesButton"), &H::m_cinesButton)
        .outlet(QStringLiteral("cinesCountLabel"), &H::m_cinesCountLabel)
        .outlet(QStringLiteral("cinesLabel"), &H::m_cinesLabel)
        .outlet(QStringLiteral("followersButton"), &H::m_followersButton)
        .outlet(QStringLiteral("followersCountLabel"), &H::m_followersCountLabel)
        .outlet(QStringLiteral("followersLabel"), &H::m_followersLabel)
        .outlet(QStringLiteral("friendsButton"), &H::m_friendsButton)
        .outlet(QStringLiteral("friendsCountLabel"), &H::m_friendsCountLabel)
        .outlet(QStringLiteral("friendsLabel"), &H::m_friendsLabel)
        .outlet(QStringLiteral("socialButtonsParentView"), &H::m_socialButtonsParentView)
        .outlet(QStringLiteral("socialSeparatorA"), &H::m_socialSeparatorA)
        .outlet(QStringLiteral("socialSeparatorB"), &H::m_socialSeparatorB)
        .outlet(QStringLiteral("userImageView"), &H::m_userImageView)
        .outlet(QStringLiteral("userImageViewFrame"), &H::m_userImageViewFrame)
        .outlet(QStringLiteral("descriptionLabel"), &H::m_descriptionLabel)
        .outlet(QStringLiteral("websiteLabel"), &H::m_websiteLabel)
        .outlet(QStringLiteral("verifiedUserImageView"), &H::m_verifiedUserImageView)
        .outlet(QStringLiteral("bgImageView"), &H::m_bgImageView)
        .outlet(QStringLiteral("seeButtonsParent"), &H::m_seeButtonsParent)
        .outlet(QStringLiteral("seeCreationsButton"), &H::m_seeCreationsButton)
        .outlet(QStringLiteral("seeAllCinesButton"), &H::m_seeAllCinesButton)
        .outlet(QStringLiteral("seeSeparator"), &H::m_seeSeparator)
        .outlet(QStringLiteral("viewStyleButton"), &H::m_viewStyleButton)
        .outlet(QStringLiteral("actionButton"), &H::m_actionButton)
        .outlet(QStringLiteral("writeMessageButton"), &H::m_writeMessageButton);
    return table;
}

namespace {

// Passes the header's callbacks on to a feed screen.
struct ProfileHeaderForwarder final : UserCellViewReduxDelegate {
    // Holds the feed screen weakly, so the header, which owns this forwarder, does not keep the
    // screen alive.
    explicit ProfileHeaderForwarder(std::weak_ptr<ProfileHeaderDelegate> to) : to(std::move(to)) {}
    void didTapFollowersButtonForUserCellView(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::didTapFollowersButtonForUserCellView, h);
    }
    void didTapFriendsButtonForUserCellView(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::didTapFriendsButtonForUserCellView, h);
    }
    void didTapCreationsButtonForUserCellView(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::didTapCreationsButtonForUserCellView, h);
    }
    void didtapOnTaggedCinesForUserCellView(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::didtapOnTaggedCinesForUserCellView, h);
    }
    void showModeDidChange(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::showModeDidChange, h);
    }
    void viewStateDidChange(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::viewStateDidChange, h);
    }
    void appearanceDidChange(UserCellViewRedux& h) override
    {
        forward(&ProfileHeaderDelegate::appearanceDidChange, h);
    }
    void didTapOnWriteMessageForUserCellView(UserCellViewRedux& h) override
    {
        // The message and edit-profile taps are not forwarded; the forwarder pushes the new screen
        // onto the feed screen's navigation stack itself.
        push(CommentsController::controllerForConversationWithUser(h.user()));
    }
    void didTapEditProfileForUserCellView(UserCellViewRedux&) override { push(MivoMakeEditProfileScreen()); }

    // Hands one of the header's callbacks to the feed screen, while it is there.
    void forward(void (ProfileHeaderDelegate::*callback)(ProfileHeader&), UserCellViewRedux& header)
    {
        if (auto d = to.lock())
            ((*d).*callback)(header);
    }
    // Pushes a screen over the feed screen the header sits on.
    void push(std::shared_ptr<kit::ViewController> screen)
    {
        // The push happens only if the feed screen is also a view controller inside a navigation
        // controller and the new screen was made; otherwise the tap is dropped.
        auto feed = std::dynamic_pointer_cast<kit::ViewController>(to.lock());
        if (auto* navigation = feed ? feed->navigationController() : nullptr; navigation && screen)
            navigation->pushViewController(std::move(screen), true);
    }
    std::weak_ptr<ProfileHeaderDelegate> to;
};

}

void UserCellViewRedux::setHeaderDelegate(std::weak_ptr<ProfileHeaderDelegate> delegate)
{
    // m_delegate is only weak, so the forwarder is kept strongly here; without m_headerDelegate
    // the forwarder would go away and every callback would fall silent.
    m_headerDelegate = std::make_shared<ProfileHeaderForwarder>(std::move(delegate));
    m_delegate = m_headerDelegate;
}

UserCellViewRedux::~UserCellViewRedux()
{
    // Stops the user from calling back into a header that is being destroyed.
    if (m_user)
        m_user->removeDelegate(this);
}

void UserCellViewRedux::awakeFromNib()
{
    // The outlets must be bound and the nib view added before initialize locks and styles them.
    loadNib(QStringLiteral("UserCellViewRedux"), nibOwnerClass());
    addNibView();
    initialize();
}

void UserCellViewRedux::initialize()
{
    // The taps hold the header only weakly, so the gesture and control actions do not keep it
    // alive; shared_from_this needs the header to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<UserCellViewRedux>(shared_from_this());
    std::weak_ptr<UserCellViewRedux> weak = self;
    const QColor background = CineCell::innerBgColor();
    setBackgroundColor(background);
    if (view())
        view()->setBackgroundColor(background);

    if (auto picture = m_userImageView.lock()) {
        picture->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto header = weak.lock())
                header->didTapUserImage();
        });
        picture->addGestureRecognizer(tap);
        picture->setCornerRadius(2.5);
        picture->setClipsToBounds(true);
        picture->setBackgroundColor(Qt::transparent);
    }
    if (auto name = m_userLabel.lock()) {
        name->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto header = weak.lock())
                header->didTapName();
        });
        name->addGestureRecognizer(tap);
        name->setFont(MivoGetBoldFont(18));
        name->setTextColor(grey(78));
    }

    // The follow button takes the place the layout leaves between the picture and the message button.
    m_followButton = FollowButton::followButtonWithUserToFollow(m_user, 1);
    // The header learns of follow state changes through followStateChanged.
    m_followButton->setDelegate(std::weak_ptr<FollowButtonDelegate>(self));
    if (auto action = m_actionButton.lock()) {
        action->setBackgroundImage(capped(QStringLiteral("BtnEditProfile.png")));
        action->setBackgroundImage(capped(QStringLiteral("BtnEditProfileHighlight.png")), kit::ControlState::Highlighted);
        action->setTitle(QStringLiteral("Edit Profile"));
        action->setTitleColor(grey(78));
        action->titleLabel().setFont(MivoGetMediumFont(15));
        action->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
            // Goes straight to the delegate; a header set up through setHeaderDelegate pushes the
            // edit-profile screen.
            if (auto header = weak.lock(); header && header->m_delegate.lock())
                header->m_delegate.lock()->didTapEditProfileForUserCellView(*header);
        });
        // Added on top of the content view with the action button's frame, so the two buttons
        // share one place; updateAppearance shows exactly one of them when signed in and neither
        // when signed out.
        view()->addSubview(m_followButton);
        m_followButton->setFrame(action->frame());
    }
    if (auto style = m_viewStyleButton.lock()) {
        style->setBackgroundImage(capped(QStringLiteral("BtnViewToggle.png")));
        style->setBackgroundImage(cappedPressed(QStringLiteral("BtnViewToggle.png")), kit::ControlState::Highlighted);
        style->setAdjustsImageWhenHighlighted(false);
        style->setAdjustsImageWhenDisabled(false);
        style->addTarget(self, &UserCellViewRedux::didTapViewStyle, kit::ControlEvent::TouchUpInside);
    }
    // The three count buttons form one strip, with left, centre and right images, each given a
    // grey-tinted look while pressed.
    const std::pair<std::weak_ptr<kit::Button>, const char*> counts[] = {
        {m_cinesButton, "BtnViewToggleLeft.png"}, {m_followersButton, "BtnViewToggleCenter.png"}, {m_friendsButton, "BtnViewToggleRight.png"}};
    for (const auto& [weakButton, image] : counts) {
        if (auto button = weakButton.lock()) {
            button->setBackgroundImage(capped(QString::fromLatin1(image)));
            button->setBackgroundImage(cappedPressed(QString::fromLatin1(image)), kit::ControlState::Highlighted);
            button->setAdjustsImageWhenHighlighted(false);
            button->setAdjustsImageWhenDisabled(false);
        }
    }
    // Makes a control action that calls one delegate method with this header, and drops the tap if
    // the header or its delegate has gone.
    const auto tell = [weak](void (UserCellViewReduxDelegate::*operation)(UserCellViewRedux&)) {
        return [weak, operation](kit::Control&) {
            auto header = weak.lock();
            auto delegate = header ? header->m_delegate.lock() : nullptr;
            if (delegate)
                ((*delegate).*operation)(*header);
        };
    };
    if (auto button = m_cinesButton.lock())
        button->addAction(kit::ControlEvent::TouchUpInside, tell(&UserCellViewReduxDelegate::didTapCreationsButtonForUserCellView));
    if (auto button = m_followersButton.lock())
        button->addAction(kit::ControlEvent::TouchUpInside, tell(&UserCellViewReduxDelegate::didTapFollowersButtonForUserCellView));
    if (auto button = m_friendsButton.lock())
        button->addAction(kit::ControlEvent::TouchUpInside, tell(&UserCellViewReduxDelegate::didTapFriendsButtonForUserCellView));
    if (auto button = m_writeMessageButton.lock()) {
        button->setImage(kit::Image::named(QStringLiteral("BtnMessage.png")));
        button->setImage(kit::Image::named(QStringLiteral("BtnMessageHighlight.png")), kit::ControlState::Highlighted);
        button->setAdjustsImageWhenHighlighted(false);
        button->addAction(kit::ControlEvent::TouchUpInside, tell(&UserCellViewReduxDelegate::didTapOnWriteMessageForUserCellView));
    }
    for (const auto& label : {m_cinesCountLabel, m_followersCountLabel, m_friendsCountLabel}) {
        if (auto l = label.lock()) {
            l->setFont(MivoGetBoldFont(17));
            l->setTextColor(grey(78));
            l->setTextAlignment(kit::TextAlignment::Center);
        }
    }
    for (const auto& label : {m_cinesLabel, m_followersLabel, m_friendsLabel}) {
        if (auto l = label.lock()) {
            l->setFont(MivoGetMediumFont(16));
            l->setTextColor(grey(163));
            l->setTextAlignment(kit::TextAlignment::Center);
        }
    }
    for (const auto& separator : {m_socialSeparatorA, m_socialSeparatorB}) {
        if (auto s = separator.lock()) {
            s->setBackgroundColor(grey(223));
            s->setFrame(QRectF(s->frame().x() - 1, s->frame().y(), 1, s->frame().height()));
        }
    }
    // The nib's mark image is kept so updateAppearance can switch back to it from the star.
    if (auto mark = m_verifiedUserImageView.lock())
        m_verifiedImage = mark->image();
    if (auto description = m_descriptionLabel.lock()) {
        description->setNumberOfLines(0);
        description->setDelegate(std::weak_ptr<kit::AttributedLabelDelegate>(self));
    }
    if (auto website = m_websiteLabel.lock()) {
        website->setFont(MivoGetBookFont(15));
        website->setTextColor(MivoGetOrangeColor());
        website->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto header = weak.lock())
                header->didTapWebsite();
        });
        website->addGestureRecognizer(tap);
    }
    for (const auto& [weakButton, title] : {std::pair{m_seeCreationsButton, QStringLiteral("Creations")},
                                            std::pair{m_seeAllCinesButton, QStringLiteral("All")}}) {
        if (auto button = weakButton.lock()) {
            button->setTitle(title);
            button->titleLabel().setFont(MivoGetMediumFont(13));
            button->setTitleColor(MivoGetDarkGreyColor());
            button->setBackgroundImage(capped(QStringLiteral("BtnViewToggle.png")));
        }
    }
    // A disabled button marks the chosen mode: updateAppearance disables the button for the
    // current show mode, and the disabled title color shows it as the selected one.
    if (auto button = m_seeCreationsButton.lock()) {
        button->setTitleColor(MivoGetOrangeColor(), kit::ControlState::Disabled);
        button->addTarget(self, &UserCellViewRedux::didTapSeeCreations, kit::ControlEvent::TouchDown);
    }
    if (auto button = m_seeAllCinesButton.lock()) {
        button->setTitleColor(MivoGetGreyColor(), kit::ControlState::Disabled);
        button->addTarget(self, &UserCellViewRedux::didTapSeeAllCines, kit::ControlEvent::TouchDown);
    }
    updateAppearance();
}

void UserCellViewRedux::setUser(std::shared_ptr<AppUser> user)
{
    // Setting the same user again does nothing, so repeated sets do not restart the refresh.
    if (user == m_user)
        return;
    // The listener moves from the old user to the new one, so only updates for the shown user
    // reach the header.
    if (m_user)
        m_user->removeDelegate(this);
    m_user = std::move(user);
    if (m_user)
        m_user->addDelegate(std::weak_ptr<AppUserDelegate>(std::static_pointer_cast<UserCellViewRedux>(shared_from_this())));
    m_followButton->setUserToFollow(m_user);
    updateAppearance();
    // Asks the follow state afresh for the new user.
    m_followButton->updateFollowStateForCurrentUser(true);
    m_userRefreshFailed = false;
    m_userRefreshing = false;   // the answer for the user before is not this one's
    m_refreshAgain = false;
    refreshUser();
}

void UserCellViewRedux::refreshUser()
{
    if (!m_user)
        return;
    // One request at a time: a refresh asked while one is out goes once that one is answered, so that what it
    // reads is newer than what made it needed.
    if (m_userRefreshing) {
        m_refreshAgain = true;
        return;
    }
    m_userRefreshing = true;
    m_user->updateWithServer();
}

// Runs after both success and failure, and sends out now any refresh that was asked for in the
// meantime. Example: a follow that turns over while a request is out sets m_refreshAgain, so a
// second request starts when the first is answered.
void UserCellViewRedux::refreshAnswered()
{
    m_userRefreshing = false;
    if (std::exchange(m_refreshAgain, false))
        refreshUser();
}

void UserCellViewRedux::didUpdateFromServerForAppUser(AppUser&)
{
    m_userRefreshFailed = false;
    updateAppearance();
    refreshAnswered();
}

void UserCellViewRedux::followStateChanged(int followState, FollowButton&)
{
    // A state that turns straight over, with no check between, is a follow or unfollow the service has taken:
    // the user's followers count moved there, and is read back so that the header shows the service's number.
    const bool turnedOver = (m_followState == FollowStateFollowing && followState == FollowStateNotFollowing)
                            || (m_followState == FollowStateNotFollowing && followState == FollowStateFollowing);
    // Stored before the refresh, so the next change is compared with this state. Following to
    // NotFollowing refreshes the user; Unknown to Following does not.
    m_followState = followState;
    if (turnedOver)
        refreshUser();
    updateAppearance();
}

void UserCellViewRedux::failedToUpdateFromServerForAppUser(AppUser&)
{
    // Nothing is redrawn: the header keeps what it showed, and feedDidLoad asks again.
    m_userRefreshFailed = true;
    refreshAnswered();
}

void UserCellViewRedux::setUseAllCreations(bool all)
{
    // Each of these setters stores its value and redraws at once.
    m_useAllCreations = all;
    updateAppearance();
}

void UserCellViewRedux::setShowMode(int mode)
{
    m_showMode = mode;
    updateAppearance();
}

void UserCellViewRedux::setViewState(int state)
{
    m_viewState = state;
    updateAppearance();
}

void UserCellViewRedux::feedDidLoad()
{
    // A follow check that failed (the service was away when the profile opened) leaves the button hidden and deaf
    // until the state is asked again; the page that just came shows the service is back.
    if (m_followButton->followState() == FollowStateUnknown && !m_followButton->isCheckRunning())
        m_followButton->updateFollowStateForCurrentUser(true);
    // A refresh of the user that failed likewise leaves the name and counts stale or empty: it is asked again, once
    // until that request is answered.
    if (m_userRefreshFailed) {
        m_userRefreshFailed = false;
        refreshUser();
    }
}

void UserCellViewRedux::setHadError(bool error)
{
    m_hadError = error;
    updateAppearance();
}

void UserCellViewRedux::updateAppearance()
{
    // Does nothing until the nib's view exists.
    if (!view())
        return;
    // Kept so the delegate can be told when the height changes.
    const double heightBefore = frame().height();
    const auto current = MivoGetCurrentUser();
    const bool signedIn = current && current->isAuthorizedWithKelmora();
    // An empty id never matches, so a user whose id is not loaded yet is never taken for the
    // signed-in one.
    const bool ownProfile = m_user && current && !m_user->objectId().isEmpty() && m_user->objectId() == current->objectId();

    if (auto description = m_descriptionLabel.lock()) {
        description->setFont(MivoGetBookFont(15));
        description->setTextColor(grey(78));
        description->setText(m_user ? m_user->description() : QString());
        // Measured at 290 wide, and the height is capped at 300.
        const QSizeF size = description->sizeThatFits(QSizeF(290, 300));
        description->setFrame(QRectF(description->frame().topLeft(), QSizeF(290, std::min(300.0, size.height()))));
    }
    const QString website = m_user ? m_user->website() : QString();
    if (auto label = m_websiteLabel.lock()) {
        label->setText(website);
        MivoSizeLabelToFit(*label, 290, 30);
        // An empty website is made transparent, and computeViewHeight and layoutSubviews leave it
        // out as well.
        label->setAlpha(website.isEmpty() ? 0 : 1.0);
    }
    if (auto action = m_actionButton.lock())
        action->setAlpha(signedIn && ownProfile ? 1.0 : 0);
    const bool showFollow = signedIn && !ownProfile;
    m_followButton->setAlpha(showFollow ? 1.0 : 0);
    if (auto message = m_writeMessageButton.lock())
        message->setAlpha(showFollow ? 1.0 : 0);

    const int followers = m_user ? m_user->followersCount() : 0;
    const int friends = m_user ? m_user->friendsCount() : 0;
    int cines = 0;
    if (m_user) {
        cines = m_user->publicCreationsCount();
        if (m_useAllCreations) {
            const auto appData = MivoGetAppData();
            // With all creations, the count adds the creations the app holds that are not synced
            // yet. Example: 12 plus 2 unsynced shows 14.
            cines = m_user->allCreationsCount() + (appData ? int(appData->unsyncedRezuravizizs().size()) : 0);
        }
    }
    if (auto label = m_followersCountLabel.lock())
        label->setText(m_user && m_user->isCurrentUser() ? QString::number(followers) : MivoFormatCount(followers));
    if (auto label = m_friendsCountLabel.lock())
        label->setText(MivoFormatCount(friends));
    if (auto label = m_cinesCountLabel.lock())
        label->setText(MivoFormatCount(cines));
    // Each caption takes one of two texts by whether its count is exactly 1, so zero takes the
    // same text as many.
    if (auto label = m_friendsLabel.lock())
        label->setText(MivoGetLocalizedText(friends == 1 ? 20 : 21));
    if (auto label = m_followersLabel.lock())
        label->setText(MivoGetLocalizedText(followers == 1 ? 22 : 23));
    if (auto label = m_cinesLabel.lock())
        label->setText(cines == 1 ? QStringLiteral("cine") : QStringLiteral("cines"));

    // showMode 1 disables All and showMode 0 disables Creations, marking the current mode; any
    // other value leaves both enabled.
    if (auto all = m_seeAllCinesButton.lock())
        all->setEnabled(m_showMode != 1);
    if (auto creations = m_seeCreationsButton.lock())
        creations->setEnabled(m_showMode != 0);
    if (auto style = m_viewStyleButton.lock())
        style->setImage(kit::Image::named(m_viewState == 1 ? QStringLiteral("IconList.png") : QStringLiteral("IconThumbnail.png")));

    const bool verified = m_user && m_user->isVerified();
    if (auto name = m_userLabel.lock()) {
        name->setText(m_user ? m_user->name() : QString());
        // A verified name gets less width, which leaves room for the mark beside it; the height is
        // then set to 33 whatever the fit gave.
        MivoSizeLabelToFit(*name, verified ? 184 : 221, 33);
        name->setFrame(QRectF(name->frame().topLeft(), QSizeF(name->frame().width(), 33)));
    }
    if (auto mark = m_verifiedUserImageView.lock()) {
        mark->setHidden(!verified);
        if (verified)
            mark->setImage(followers >= verifiedStarFollowers ? kit::Image::named(QStringLiteral("IconVerifiedStar.png")) : m_verifiedImage);
    }
    m_followButton->setUserToFollow(m_user);
    m_followButton->setActivityStyle(1);
    m_followButton->setBackgroundColor(Qt::transparent);
    if (auto picture = m_userImageView.lock(); picture && m_user) {
        // While the large picture loads, the picture already shown stays in place, or the user's
        // small picture if nothing is shown yet.
        const kit::Image meanwhile = picture->image().isNull() ? kit::Image(m_user->profilePicture()) : picture->image();
        services::ImageCache::shared().setImageWithURL(picture, m_user->largeProfilePictureUrl(), meanwhile);
    }
    if (auto see = m_seeButtonsParent.lock())
        see->setHidden(m_hadError);
    if (auto button = m_cinesButton.lock())
        button->setEnabled(!m_hadError);
    // The height is read from where the texts stand, so they take their new places first: a description that
    // came or went moves the website, and a height measured before that would let the header run over the feed.
    placeTexts();
    // A header with no width yet is given a width of 320.
    setSize(QSizeF(bounds().width() > 0 ? bounds().width() : 320, computeViewHeight()));
    setNeedsLayout();
    // The delegate is told only when the height actually changed.
    if (frame().height() != heightBefore)
        if (auto delegate = m_delegate.lock())
            delegate->appearanceDidChange(*this);
}

// The header ends 15 below its last text (the website if the user has one, else the description)
// plus 46 more. Example: a description ending at 180 and no website gives 241; with an error and a
// see bar 30 tall, the height is 241 - 40 = 201.
double UserCellViewRedux::computeViewHeight() const
{
    auto website = m_websiteLabel.lock();
    auto description = m_descriptionLabel.lock();
    double bottom = 0;
    if (website && m_user && !m_user->website().isEmpty())
        bottom = website->frame().bottom();
    else if (description)
        bottom = description->frame().bottom();
    double height = bottom + 15 + 46;
    if (m_hadError)
        if (auto see = m_seeButtonsParent.lock())
            height -= see->frame().height() + 10;
    return height;
}

// The description sits 8 below the social buttons. The website sits 3 below the description, or 8
// below the social buttons when the description has no text.
void UserCellViewRedux::placeTexts()
{
    auto description = m_descriptionLabel.lock();
    auto website = m_websiteLabel.lock();
    auto social = m_socialButtonsParentView.lock();
    const double socialBottom = social ? social->frame().bottom() : 0;
    const bool hasDescription = description && !description->text().isEmpty();
    if (description && social)
        description->setFrame(QRectF(15, socialBottom + 8, 290, description->frame().height()));
    if (website)
        website->setFrame(QRectF(15, hasDescription ? description->frame().bottom() + 3 : socialBottom + 8, website->frame().width(),
                                 website->frame().height()));
}

void UserCellViewRedux::layoutSubviews()
{
    if (view())
        view()->setFrame(QRectF(0, 0, bounds().width(), bounds().height()));
    placeTexts();
    auto description = m_descriptionLabel.lock();
    auto website = m_websiteLabel.lock();
    auto social = m_socialButtonsParentView.lock();
    const double socialBottom = social ? social->frame().bottom() : 0;
    const bool hasDescription = description && !description->text().isEmpty();
    // The background reaches 15 below the last text, and the see buttons start 10 below that, in
    // step with the 15 used in computeViewHeight.
    double backgroundBottom = socialBottom;
    if (website && !website->text().isEmpty())
        backgroundBottom = website->frame().bottom();
    else if (hasDescription)
        backgroundBottom = description->frame().bottom();
    if (auto background = m_bgImageView.lock())
        background->setFrame(QRectF(0, 0, bounds().width(), backgroundBottom + 15));
    if (auto see = m_seeButtonsParent.lock())
        see->setFrame(QRectF(see->frame().x(), backgroundBottom + 15 + 10, see->frame().width(), see->frame().height()));
    if (auto name = m_userLabel.lock(); name) {
        if (auto mark = m_verifiedUserImageView.lock())
            mark->setFrame(QRectF(name->frame().right() + 1, name->frame().center().y() - 1 - 14.5, 29, 29));
    }
    auto picture = m_userImageView.lock();
    // Skipped while the picture is grown, so the buttons are not moved out to the right edge of a
    // 300-wide picture.
    if (auto message = m_writeMessageButton.lock(); message && picture && !m_userImageViewExpanded) {
        const QSizeF size = message->frame().size();
        // The message button sits 6 from the right edge, with its bottom 71 below the picture's
        // top. The follow and action buttons run from 10 right of the picture. Example: at 320
        // wide, with a 40 by 30 message button and a picture ending at 86, the message button goes
        // to x 274 and the other two to x 96 with a width of 174, stopping 4 short of it.
        message->setFrame(QRectF(bounds().width() - 6 - size.width(), picture->frame().top() + 71 - size.height(), size.width(), size.height()));
        const double left = picture->frame().right() + 10;
        const double width = bounds().width() - 6 - size.width() - 14 - picture->frame().right();
        m_followButton->setFrame(QRectF(left, message->frame().top(), std::max(0.0, width), size.height()));
        if (auto action = m_actionButton.lock())
            action->setFrame(QRectF(left, message->frame().top(), std::max(0.0, width), size.height()));
    }
}

void UserCellViewRedux::didTapSeeCreations()
{
    // The mode is set here, the header redraws so the chosen button turns disabled, and then the
    // delegate is told.
    m_showMode = 0;
    updateAppearance();
    if (auto delegate = m_delegate.lock())
        delegate->showModeDidChange(*this);
}

void UserCellViewRedux::didTapSeeAllCines()
{
    m_showMode = 1;
    updateAppearance();
    if (auto delegate = m_delegate.lock())
        delegate->showModeDidChange(*this);
}

void UserCellViewRedux::didTapViewStyle()
{
    // Flips between 1 and 0; any other value becomes 1.
    m_viewState = m_viewState == 1 ? 0 : 1;
    updateAppearance();
    if (auto delegate = m_delegate.lock())
        delegate->viewStateDidChange(*this);
}

void UserCellViewRedux::didTapName()
{
    const auto current = MivoGetCurrentUser();
    // A tap on the name logs whether the user is the signed-in user, then asks the delegate for
    // the cines in which the user is tagged.
    MivoTrackEvent(QStringLiteral("TappedCinesWithUserTagged"),
                   {{QStringLiteral("isCurrentUser"), m_user && current && m_user->objectId() == current->objectId()}});
    if (auto delegate = m_delegate.lock())
        delegate->didtapOnTaggedCinesForUserCellView(*this);
}

void UserCellViewRedux::didTapUserImage()
{
    auto picture = m_userImageView.lock();
    // Ignored while an animation runs, so a second tap cannot start a competing one.
    if (m_animatingUserImageView || !picture)
        return;
    MivoTrackEvent(QStringLiteral("MivoDidTapLargeUserImage"));
    m_animatingUserImageView = true;
    if (auto frame = m_userImageViewFrame.lock())
        frame->setHidden(true);
    // The size to animate to: 300 when the picture is small, 71 when it is grown. The top-left
    // corner stays where it is.
    const double side = m_userImageViewExpanded ? 71 : 300;
    std::weak_ptr<UserCellViewRedux> weak = std::static_pointer_cast<UserCellViewRedux>(shared_from_this());
    const QPointF origin = picture->frame().topLeft();
    // Brought to the front so the grown picture covers the header's other views.
    view()->bringSubviewToFront(picture.get());
    kit::animate(0.2, {}, [picture, origin, side] { picture->setFrame(QRectF(origin, QSizeF(side, side))); }, [weak](bool) {
        auto header = weak.lock();
        if (!header)
            return;
        // The state flips only when the animation ends, and the picture's frame outline shows
        // again only once the picture is small.
        header->m_userImageViewExpanded = !header->m_userImageViewExpanded;
        if (auto frame = header->m_userImageViewFrame.lock())
            frame->setHidden(header->m_userImageViewExpanded);
        header->m_animatingUserImageView = false;
    });
}

std::shared_ptr<kit::View> UserCellViewRedux::hitTest(const QPointF& point)
{
    auto hit = NibHostView::hitTest(point);
    auto picture = m_userImageView.lock();
    if (!m_userImageViewExpanded || !picture || !hit)
        return hit;
    // While the picture is grown, a touch that lands on a view with no control or gesture of its
    // own goes to the picture, so a tap almost anywhere shrinks it again.
    const bool answers = dynamic_cast<kit::Control*>(hit.get()) || !hit->gestureRecognizers().empty();
    return answers ? hit : std::static_pointer_cast<kit::View>(picture);
}

bool UserCellViewRedux::pointInside(const QPointF& point) const
{
    if (NibHostView::pointInside(point))
        return true;
    auto picture = m_userImageView.lock();
    // Touches on the grown picture count as inside even beyond the header's bounds, so that
    // hitTest is reached for them at all.
    return m_userImageViewExpanded && picture && picture->superview()
           && picture->superview()->convertRectToView(picture->frame(), this).contains(point);
}

std::optional<QUrl> UserCellViewRedux::websiteUrl(const QString& website)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QString text = website.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(scheme.match(text).hasMatch() ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);
    const QString s = url.scheme().toLower();
    // Only http or https with a non-empty host passes; any other scheme, an empty host or an
    // invalid address gives nothing.
    if (!url.isValid() || (s != QLatin1String("http") && s != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void UserCellViewRedux::didTapWebsite()
{
    // The alert is shown for any non-empty text; the address is checked only when the person
    // chooses to view the page.
    if (!m_user || m_user->website().isEmpty())
        return;
    // Held in a member while the alert is shown, with the header as its delegate.
    m_websiteAlert = kit::AlertView::make(QStringLiteral("Open Safari"), QStringLiteral("Kelmora will launch Safari to view this page"),
                                          std::static_pointer_cast<UserCellViewRedux>(shared_from_this()), QStringLiteral("Cancel"),
                                          {QStringLiteral("View Page")});
    m_websiteAlert->show();
}

void UserCellViewRedux::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // Cancel, or a user who has gone since the alert appeared, does nothing.
    if (index == alert.cancelButtonIndex() || !m_user)
        return;
    // Text that does not form an http or https address is reported instead of opened.
    if (const auto url = websiteUrl(m_user->website()))
        MivoOpenWebPage(*url);
    else
        MivoPresentNotAWebAddress(m_user->website());
}
