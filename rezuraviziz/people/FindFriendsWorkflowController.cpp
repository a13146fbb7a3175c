/*
 * Runs a chain of friend-finding steps, one pushed screen each: contacts, Facebook, then Twitter.
 * Each step is made for a state by findFriendsWorkflowControllerAtState and joins the current user
 * as a delegate while shown, so it hears login results. The find button, or appearing while
 * already signed in to the step's network, runs a FriendsFinder. Its delegate calls put the users
 * found into a child PeopleController under a bar with a friend count and a follow-all toggle.
 * Next, or a confirmed skip, tracks the step and then either pushes the step for the next state,
 * passing on the delegate, finish action and auto-follow, or ends the chain at the Twitter step.
 */
#include "rezuraviziz/people/FindFriendsWorkflowController.h"

#include "platform/base/Settings.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/people/FriendSources.h"
#include "rezuraviziz/people/Invitations.h"

namespace {

// Texts and button layout for one step. sourceNetwork is the name sent with the tracking event.
struct StepLook {
    const char* navigationTitle;
    const char* title;
    const char* buttonTitle;
    const char* buttonImage;
    int fontSize;
    double leftInset;
    const char* sourceNetwork;
};

const StepLook& lookFor(int state)
{
    // Indexed by state, so the order here has to follow the order of the states: contacts,
    // Facebook, Twitter.
    static const StepLook looks[] = {
        {"Find Friends", "Your Friends", "Find Friends", "SettingsAssets/btn_findcontacts.png", 17, 36, "Contacts"},
        {"Facebook", "Your Facebook Friends", "Find Facebook Friends", "SettingsAssets/btn_findfacebook.png", 15, 52, "Facebook"},
        {"Twitter", "Your Twitter Friends", "Find Twitter Friends", "SettingsAssets/btn_findtwitter.png", 15, 52, "Twitter"},
    };
    // Clamped, so a state below 0 uses the first look and one above 2 uses the last; for example,
    // state 3 gets the Twitter look.
    return looks[std::clamp(state, 0, 2)];
}

}

std::shared_ptr<FindFriendsWorkflowController> FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(int state)
{
    // The constructor is private, so the shared_ptr is built from new; joinCurrentUser below needs
    // shared_from_this.
    std::shared_ptr<FindFriendsWorkflowController> step(new FindFriendsWorkflowController(state));
    step->m_isFollowingAll = true;
    // setAutoFollow(false) turns m_isFollowingAll back to false, so a new step starts with both
    // off until its caller sets auto-follow. The button update does nothing yet because the outlet
    // is still null.
    step->setAutoFollow(false);
    // Joined at creation as well as in viewWillAppear, so a step hears logins even before it first
    // appears.
    step->joinCurrentUser();
    return step;
}

FindFriendsWorkflowController::~FindFriendsWorkflowController()
{
    leaveCurrentUser();
    if (m_friendsFinder)
        m_friendsFinder->cancelFindFriends();
}

void FindFriendsWorkflowController::joinCurrentUser()
{
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::weak_ptr<AppUserDelegate>(std::static_pointer_cast<FindFriendsWorkflowController>(shared_from_this())));
        m_joinedUser = user;
    }
}

void FindFriendsWorkflowController::leaveCurrentUser()
{
    if (auto user = m_joinedUser.lock())
        user->removeDelegate(this);
    // Reset so that a second leave, such as the destructor after viewWillDisappear, does nothing.
    m_joinedUser.reset();
}

void FindFriendsWorkflowController::setAutoFollow(bool autoFollow)
{
    m_autoFollow = autoFollow;
    // Auto-follow also sets the follow-all state, so the bar button matches what the finder will
    // do.
    m_isFollowingAll = autoFollow;
    updateFollowAllButton();
}

void FindFriendsWorkflowController::loadView()
{
    // Built once and shared by every step; it maps each nib outlet to its member.
    static const auto table = kit::NibOwnerClass<FindFriendsWorkflowController>(QStringLiteral("FindFriendsWorkflowController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("textLabelBG"), &FindFriendsWorkflowController::m_textLabelBG)
                                  .outlet(QStringLiteral("textLabel"), &FindFriendsWorkflowController::m_textLabel)
                                  .outlet(QStringLiteral("titleLabelBG"), &FindFriendsWorkflowController::m_titleLabelBG)
                                  .outlet(QStringLiteral("titleLabel"), &FindFriendsWorkflowController::m_titleLabel)
                                  .outlet(QStringLiteral("separator"), &FindFriendsWorkflowController::m_separator)
                                  .outlet(QStringLiteral("friendCountLabel"), &FindFriendsWorkflowController::m_friendCountLabel)
                                  .outlet(QStringLiteral("followAllButton"), &FindFriendsWorkflowController::m_followAllButton)
                                  .outlet(QStringLiteral("barBackground"), &FindFriendsWorkflowController::m_barBackground)
                                  .outlet(QStringLiteral("findFriendsButton"), &FindFriendsWorkflowController::m_findFriendsButton);
    QString error;
    // A nib failure is logged and a plain 320 by 416 view is used; ensure below then supplies
    // every part.
    if (!loadViewFromNib(QStringLiteral("FindFriendsWorkflowController"), table, &error)) {
        qWarning("FindFriendsWorkflowController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // Outlets the nib lacks are made here, so the step always has all its parts.
    const auto ensure = [this](auto& member, auto make) {
        if (!member) {
            member = make();
            view()->addSubview(member);
        }
    };
    ensure(m_titleLabelBG, [] { return kit::ImageView::make(); });
    ensure(m_titleLabel, [] { return kit::Label::make(); });
    ensure(m_textLabelBG, [] { return kit::ImageView::make(); });
    ensure(m_textLabel, [] { return kit::Label::make(); });
    ensure(m_separator, [] { return kit::ImageView::make(); });
    ensure(m_findFriendsButton, [] { return kit::Button::make(); });
    ensure(m_barBackground, [] { return kit::ImageView::make(); });
    ensure(m_friendCountLabel, [] { return kit::Label::make(); });
    ensure(m_followAllButton, [] { return kit::Button::make(); });
}

void FindFriendsWorkflowController::viewDidLoad()
{
    auto self = std::static_pointer_cast<FindFriendsWorkflowController>(shared_from_this());
    std::weak_ptr<FindFriendsWorkflowController> weak = self;
    view()->setBackgroundColor(QColor(221, 219, 218));
    navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("Next"), false, [weak] {
        if (auto step = weak.lock())
            step->didTapNext();
    }));
    // Both targets are this step; the Next button above reaches the step through a weak pointer.
    m_findFriendsButton->addTarget(self, &FindFriendsWorkflowController::didTapFindFriendsButton, kit::ControlEvent::TouchUpInside);
    m_followAllButton->addTarget(self, &FindFriendsWorkflowController::didTapFollowAll, kit::ControlEvent::TouchUpInside);
    // The "Mobile #" label is made in code, not in the nib, and is placed on each layout pass.
    m_mobileLabel = kit::Label::make();
    m_mobileLabel->setText(QStringLiteral("Mobile #"));
    m_mobileLabel->setFont(MivoGetMediumFont(15));
    m_mobileLabel->setTextColor(Qt::white);
    m_mobileLabel->setTextAlignment(kit::TextAlignment::Center);
    m_mobileLabel->setCornerRadius(3.5);
    m_mobileLabel->setBorderWidth(1.0);
    m_mobileLabel->setBorderColor(MivoGetGreyColor());
    view()->addSubview(m_mobileLabel);
    // First layout. updateAppearance did nothing before, because the view was not loaded.
    updateAppearance();
}

void FindFriendsWorkflowController::viewWillAppear(bool)
{
    // Rejoined here because viewWillDisappear leaves the user.
    joinCurrentUser();
    updateAppearance();
    const auto user = MivoGetCurrentUser();
    // Only a network step searches on its own, and only when already signed in. The contacts step
    // waits for its button.
    const bool authorised = user
                            && ((m_state == FindFriendsWorkflowFacebook && user->isAuthorizedWithFacebook())
                                || (m_state == FindFriendsWorkflowTwitter && user->isAuthorizedWithTwitter()));
    if (authorised) {
        findFriends();
        m_hideFail = true;   // an empty automatic search shows no message
    }
}

void FindFriendsWorkflowController::viewWillDisappear(bool)
{
    leaveCurrentUser();
}

void FindFriendsWorkflowController::updateFollowAllButton()
{
    if (m_followAllButton)
        m_followAllButton->setTitle(m_isFollowingAll ? QStringLiteral("Unfollow All") : QStringLiteral("Follow All"));
}

void FindFriendsWorkflowController::updateAppearance()
{
    // Before the view loads, the outlets may still be null, and setAutoFollow or didFindFriends
    // can call this early.
    if (!isViewLoaded())
        return;
    const StepLook& look = lookFor(m_state);
    const double width = view()->bounds().width();
    const double height = view()->bounds().height();
    setTitle(QString::fromLatin1(look.navigationTitle));

    m_titleLabelBG->setBackgroundColor(QColor(246, 245, 245));
    m_titleLabelBG->setFrame(QRectF(0, 0, width, 35));
    m_titleLabel->setText(QString::fromLatin1(look.title));
    m_titleLabel->setFont(MivoGetMediumFont(20));
    m_titleLabel->setTextColor(MivoGetGreyColor());
    m_titleLabel->setBackgroundColor(Qt::transparent);
    m_titleLabel->setTextAlignment(kit::TextAlignment::Left);
    m_titleLabel->setFrame(QRectF(10, 0, width - 10, 35));

    m_textLabelBG->setBackgroundColor(Qt::white);
    m_textLabelBG->setFrame(QRectF(0, 35, width, 47));
    m_textLabel->setText(QStringLiteral("See which of your friends are already using Kelmora:"));
    m_textLabel->setFont(MivoGetBookFont(15));
    m_textLabel->setTextColor(MivoGetGreyColor());
    m_textLabel->setNumberOfLines(0);
    m_textLabel->setTextAlignment(kit::TextAlignment::Left);
    m_textLabel->setBackgroundColor(Qt::transparent);
    m_textLabel->setFrame(QRectF(10, 35, width - 20, 47));

    const kit::Image shadow = MivoResizableCenteredImage(QStringLiteral("SettingsAssets/dropshadow.png"));
    m_separator->setImage(shadow);
    // The separator is at least 1 point high even when the image is missing.
    m_separator->setFrame(QRectF(0, m_textLabel->frame().bottom(), width, std::max(1.0, shadow.size().height())));

    const kit::Image buttonImage = kit::Image::named(QString::fromLatin1(look.buttonImage));
    // Without the step's image, the button becomes a 250 by 44 orange box.
    const QSizeF buttonSize = buttonImage.size().isEmpty() ? QSizeF(250, 44) : buttonImage.size();
    m_findFriendsButton->setBackgroundImage(buttonImage);
    if (buttonImage.size().isEmpty())
        m_findFriendsButton->setBackgroundColor(MivoGetOrangeColor());
    m_findFriendsButton->setTitle(QString::fromLatin1(look.buttonTitle));
    m_findFriendsButton->setTitleColor(Qt::white);
    m_findFriendsButton->titleLabel().setFont(MivoGetMediumFont(look.fontSize));
    m_findFriendsButton->setTitleEdgeInsets({0, look.leftInset, 0, 0});
    // Centred and placed 25 points below the text label; for example, at width 320 a 250-wide
    // button gets x 35.
    m_findFriendsButton->setFrame(QRectF((width - buttonSize.width()) / 2, m_textLabel->frame().bottom() + 25, buttonSize.width(),
                                         buttonSize.height()));
    // The badge is a label beside the search, not a control: it sits under the button, clear of it, as high as its
    // image, white on grey so that it reads on the step's light background.
    m_mobileLabel->setBackgroundColor(MivoGetGreyColor());
    // The label is 90 wide and centred, so at width 320 its x is 115. On the contacts step it is
    // made invisible with alpha 0.
    m_mobileLabel->setFrame(QRectF((width - 90) / 2, m_findFriendsButton->frame().bottom() + 10, 90, buttonSize.height()));
    m_mobileLabel->setUserInteractionEnabled(false);
    m_mobileLabel->setAlpha(m_state == FindFriendsWorkflowContacts ? 0.0 : 1.0);

    m_barBackground->setImage(MivoResizableCenteredImage(QStringLiteral("SettingsAssets/bar_bkgd.png")));
    m_barBackground->setBackgroundColor(QColor(60, 60, 62));
    m_barBackground->setFrame(QRectF(0, height - 48, width, 48));
    m_friendCountLabel->setTextColor(QColor(119, 119, 119));
    m_friendCountLabel->setFont(MivoGetMediumFont(14));
    m_friendCountLabel->setBackgroundColor(Qt::transparent);
    m_followAllButton->setBackgroundImage(MivoResizableCenteredImage(QStringLiteral("SettingsAssets/btn_followall.png")));
    m_followAllButton->setBackgroundColor(QColor(240, 240, 240));
    m_followAllButton->setCornerRadius(4);
    m_followAllButton->setTitleColor(Qt::black);
    m_followAllButton->titleLabel().setFont(MivoGetMediumFont(14));

    // m_mode becomes 1 only in didFindFriends. Until a search finds someone, the bar, the count
    // and the follow-all button stay hidden.
    const bool showResults = m_mode == 1;
    m_followAllButton->setHidden(!showResults);
    m_barBackground->setHidden(!showResults);
    m_friendCountLabel->setHidden(!showResults);
    if (showResults) {
        updateFollowAllButton();
        const QRectF bar = m_barBackground->frame();
        m_friendCountLabel->setText(QStringLiteral("%1 friends found").arg(m_friendCount));
        m_friendCountLabel->setFrame(QRectF(bar.left() + 10, bar.top() + 3, 150, bar.height() - 3));
        // The button is 99 by 32, with its right edge 10 in from the bar's right and its centre 3
        // points below the bar's middle. With height 416, the bar top is 368, its middle 392, and
        // the button y is 379.
        m_followAllButton->setFrame(QRectF(bar.right() - 10 - 99, bar.center().y() + 3 - 16, 99, 32));
        if (m_peopleController) {
            const double top = m_textLabelBG->frame().bottom();
            // The list fills from the bottom of the text background down to the bar. With height
            // 416 that is y 82 and a list height of 368 − 82 = 286.
            m_peopleController->view()->setFrame(QRectF(0, top, width, bar.top() - top));
            m_peopleController->view()->setBackgroundColor(Qt::blue);
        }
        // These views are raised so that the list view, added after them, does not cover them.
        view()->bringSubviewToFront(m_separator.get());
        view()->bringSubviewToFront(m_barBackground.get());
        view()->bringSubviewToFront(m_friendCountLabel.get());
        view()->bringSubviewToFront(m_followAllButton.get());
    }
}

void FindFriendsWorkflowController::didTapFindFriendsButton()
{
    auto user = MivoGetCurrentUser();
    if (!user)
        return;
    // A network step searches when already signed in and otherwise starts the login; didLogin…
    // then runs the search.
    if (m_state == FindFriendsWorkflowFacebook) {
        if (user->isAuthorizedWithFacebook())
            findFriends();
        else
            user->authorizeWithFacebook();
    } else if (m_state == FindFriendsWorkflowTwitter) {
        if (user->isAuthorizedWithTwitter())
            findFriends();
        else
            user->authorizeWithTwitter();
    } else {
        std::weak_ptr<FindFriendsWorkflowController> weak = std::static_pointer_cast<FindFriendsWorkflowController>(shared_from_this());
        // The contacts step searches from the permission callback, which does nothing if the step
        // is already gone.
        MivoWithContactsPermission([weak] {
            if (auto step = weak.lock())
                step->findFriends();
        });
    }
}

void FindFriendsWorkflowController::findFriends()
{
    // Set before any result arrives, so Next skips the alert after any search attempt, even one
    // that finds no one.
    m_didSearch = true;
    const auto user = MivoGetCurrentUser();
    // Only the current step's source is turned on. For example, on the Facebook step with no
    // Facebook sign-in, all three are false.
    const bool twitter = m_state == FindFriendsWorkflowTwitter && user && user->isAuthorizedWithTwitter();
    const bool facebook = m_state == FindFriendsWorkflowFacebook && user && user->isAuthorizedWithFacebook();
    const bool contacts = m_state == FindFriendsWorkflowContacts && MivoContactsAuthorized();
    // Any earlier finder is cancelled, so only the newest one reports.
    if (m_friendsFinder)
        m_friendsFinder->cancelFindFriends();
    m_friendsFinder = FriendsFinder::finderWithFindingOnTwitter(twitter, facebook, contacts);
    m_friendsFinder->setDelegate(std::weak_ptr<FriendsFinderDelegate>(std::static_pointer_cast<FindFriendsWorkflowController>(shared_from_this())));
    m_friendsFinder->setAutoFollowFriends(m_autoFollow);
    MivoShowBusyOverlay();
    // The local copy keeps the finder alive through findFriends, because a delegate call made from
    // inside it resets m_friendsFinder.
    auto finder = m_friendsFinder;
    finder->findFriends();
    // With auto-follow the finder follows everyone, so the button is set to show "Unfollow All".
    if (m_autoFollow)
        m_isFollowingAll = true;
    updateFollowAllButton();
}

void FindFriendsWorkflowController::didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder& finder)
{
    // The count is set before the empty check, so an empty result is tracked with 0 found.
    m_friendCount = int(friends.size());
    if (friends.empty()) {
        failedToFindFriends(finder);
        return;
    }
    if (m_autoFollow) {
        for (const auto& user : friends)
            FriendsCache::defaultCache()->addFriend(user);
    }
    m_mode = 1;
    m_peopleController = PeopleController::controllerWithUsers(friends);
    m_peopleController->setRightButtonType(PeopleController::RightButtonNone);
    m_peopleController->setShowSearch(false);
    m_peopleController->setDelegate(std::weak_ptr<PeopleControllerDelegate>(std::static_pointer_cast<FindFriendsWorkflowController>(shared_from_this())));
    // The child list is attached only when the view is loaded. Otherwise it is created but not
    // shown. The find button is hidden once results appear.
    if (isViewLoaded()) {
        addChildViewController(m_peopleController);
        view()->addSubview(m_peopleController->view());
        m_peopleController->didMoveToParentViewController(this);
        m_findFriendsButton->setHidden(true);
    }
    updateAppearance();
    MivoHideBusyOverlay();
    // Releasing the finder and clearing m_hideFail lets the next empty search show its message
    // again.
    m_friendsFinder.reset();
    m_hideFail = false;
}

void FindFriendsWorkflowController::failedToFindFriends(FriendsFinder&)
{
    m_friendCount = 0;
    // The message is suppressed only once, right after the automatic search in viewWillAppear.
    if (!m_hideFail)
        HelpLabel::showHelpLabelWithText(QStringLiteral("No friends were found"));
    m_hideFail = false;
    MivoHideBusyOverlay();
    m_friendsFinder.reset();
}

void FindFriendsWorkflowController::didLoginFacebookForAppUser(AppUser&)
{
    // A login result for another network is ignored, so only the matching step searches.
    if (m_state == FindFriendsWorkflowFacebook)
        findFriends();
}

void FindFriendsWorkflowController::failedToLoginFacebookForAppUser(AppUser&)
{
    if (m_state == FindFriendsWorkflowFacebook)
        HelpLabel::showHelpLabelWithText(QStringLiteral("Failed to login with Facebook"));
}

void FindFriendsWorkflowController::didLoginTwitterForAppUser(AppUser&)
{
    if (m_state == FindFriendsWorkflowTwitter)
        findFriends();
}

void FindFriendsWorkflowController::failedToLoginTwitterForAppUser(AppUser&)
{
    if (m_state == FindFriendsWorkflowTwitter)
        HelpLabel::showHelpLabelWithText(QStringLiteral("Failed to login with Twitter"));
}

void FindFriendsWorkflowController::didTapFollowAll()
{
    // Switches between following and unfollowing everyone on the list. Without a list, only the
    // state and the title change.
    if (m_peopleController) {
        if (!m_isFollowingAll)
            m_peopleController->didTapFollowAll();
        else
            m_peopleController->didTapUnfollowAll();
    }
    m_isFollowingAll = !m_isFollowingAll;
    updateFollowAllButton();
}

void FindFriendsWorkflowController::didTapNext()
{
    // After any search, Next goes straight on; otherwise it first asks for confirmation with a
    // skip alert.
    if (m_didSearch) {
        goToNextStep();
        return;
    }
    // Kept in a member so the alert stays alive while it is shown. The step is its delegate, and
    // clickedButtonAtIndex handles the answer.
    m_skipAlert = kit::AlertView::make(
        QStringLiteral("Are you sure?"),
        QStringLiteral("Kelmora is more fun when you follow your friends and see their cines. Are you sure you want to skip this step?"),
        std::static_pointer_cast<FindFriendsWorkflowController>(shared_from_this()), QStringLiteral("Cancel"), {QStringLiteral("Yes, Skip")});
    m_skipAlert->show();
}

void FindFriendsWorkflowController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // Any button other than Cancel confirms the skip.
    if (index != alert.cancelButtonIndex())
        goToNextStep();
}

void FindFriendsWorkflowController::goToNextStep()
{
    // Tracked before moving on, whether the step searched or was skipped.
    track();
    // The Twitter step, or any later state, ends the chain by calling the delegate and then the
    // finish action.
    if (m_state >= FindFriendsWorkflowTwitter) {
        // Holds the step alive while the delegate and the finish action run, since either may
        // release it.
        auto keep = shared_from_this();
        if (auto delegate = m_delegate.lock())
            delegate->didFinishFindFriendsWorkflowController(*this);
        if (m_finishAction)
            m_finishAction(*this);
        return;
    }
    // The next step inherits the delegate, the finish action and auto-follow, so the whole chain
    // shares them.
    auto next = findFriendsWorkflowControllerAtState(m_state + 1);
    next->setDelegate(m_delegate);
    next->setFinishAction(m_finishAction);
    next->setAutoFollow(m_autoFollow);
    // Without a navigation controller, nothing is pushed and the chain stops here.
    if (auto* navigation = navigationController())
        navigation->pushViewController(next, true);
}

void FindFriendsWorkflowController::track()
{
    QString eventType = QStringLiteral("Skip");
    // "Skip" without a search, "Failure" when none were found, and "Success" for one or more.
    if (m_didSearch)
        eventType = m_friendCount == 0 ? QStringLiteral("Failure") : m_friendCount >= 1 ? QStringLiteral("Success") : QString();
    MivoTrackEvent(QStringLiteral("OnboardFoundFriendsEvent"),
                   {{QStringLiteral("eventType"), eventType},
                    {QStringLiteral("sourceNetwork"), QString::fromLatin1(lookFor(m_state).sourceNetwork)},
                    {QStringLiteral("followedAll"), m_isFollowingAll},
                    {QStringLiteral("numFriendsFollowed"), m_peopleController ? m_peopleController->performedFollows() : 0},
                    {QStringLiteral("totalFollowing"), m_peopleController ? m_peopleController->totalFollowing() : 0},
                    {QStringLiteral("numFriendsFound"), m_friendCount}});
}

void FindFriendsWorkflowController::internalShowSMSController()
{
    auto& composer = services::TextMessageComposer::shared();
    const auto user = MivoGetCurrentUser();
    // Read with an empty default, so without a stored number the method returns early.
    const QString number = base::setting(QStringLiteral("verificationNumber"), QString());
    // Without a way to send a text nothing happens.
    if (!user || number.isEmpty() || !composer.canSendText())
        return;
    // The text carries the user's object id. The tracked success is true only when the result is
    // Sent.
    composer.compose({number}, QStringLiteral("Verify my phone number to find friends #%1").arg(user->objectId()),
                     [](services::TextMessageResult result) {
                         MivoTrackEvent(QStringLiteral("DidVerifyAccount"),
                                        {{QStringLiteral("success"), result == services::TextMessageResult::Sent}});
                     });
}
