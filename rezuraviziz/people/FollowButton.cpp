/*
 * Drives one follow toggle for one user and keeps its state in followState (what is known) and
 * updateFollowState (the tap's follow or unfollow). initialize, run from awakeFromNib after the
 * nib is loaded, creates the server bridge and registers the isFollowing reply handlers.
 * updateFollowStateForCurrentUser sends a check through that bridge. A tap calls AppData, and the
 * button listens as an AppData delegate until a result for its own user arrives. Every change ends
 * in redraw, which turns the two states into either the visible button or a spinner.
 */
#include "rezuraviziz/people/FollowButton.h"

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"


std::shared_ptr<FollowButton> FollowButton::followButtonWithUserToFollow(std::shared_ptr<AppUser> user, int activityStyle)
{
    auto button = finishLoading(std::shared_ptr<FollowButton>(new FollowButton()));
    button->m_userToFollow = std::move(user);
    button->m_activityStyle = activityStyle;
    // Redraw is needed after both fields are set, because activityStyle picks which spinner redraw
    // animates.
    button->redraw();
    return button;
}

const kit::NibOwnerClass<FollowButton>& FollowButton::nibOwnerClass()
{
    // Built once per process; each outlet binds a named view in the "FollowButton" nib to a weak
    // member, so the nib's views keep owning them.
    static const auto table = NibHostView::nibOwnerClass<FollowButton>(QStringLiteral("FollowButton"))
        .outlet(QStringLiteral("button"), &FollowButton::m_button)
        .outlet(QStringLiteral("grayActivityIndicator"), &FollowButton::m_grayActivityIndicator)
        .outlet(QStringLiteral("whiteActivityIndicator"), &FollowButton::m_whiteActivityIndicator);
    return table;
}

FollowButton::~FollowButton()
{
    // Cancels a pending isFollowing check and empties the bridge's delegate, so no reply is
    // delivered to a destroyed button; removing the AppData delegate covers a follow still
    // running.
    if (m_serverBridge) {
        m_serverBridge->cancelRequest(m_followRequest);
        m_serverBridge->setDelegate({});
    }
    if (auto appData = MivoGetAppData())
        appData->removeDelegate(this);
}

void FollowButton::awakeFromNib()
{
    // The nib must be loaded and added first: initialize styles and targets m_button, and with no
    // nib the lock fails and taps are never wired.
    loadNib(QStringLiteral("FollowButton"), nibOwnerClass());
    addNibView();
    initialize();
}

void FollowButton::initialize()
{
    // shared_from_this needs the button to be owned by a shared_ptr already, as the factory and
    // the nib loading provide.
    auto self = std::static_pointer_cast<FollowButton>(shared_from_this());
    m_serverBridge = AppDataServerBridge::bridge();
    m_serverBridge->setDelegate(std::weak_ptr<AppDataServerBridgeDelegate>(self));
    std::weak_ptr<FollowButton> weak = self;
    // The handlers hold only a weak pointer, so a pending reply neither keeps the button alive nor
    // touches it once it is gone; each handler clears m_followRequest, so isCheckRunning turns
    // false.
    answer(QLatin1String(ServerCallback::isFollowingDidSucceedForUserData), [weak](const QVariantMap& userData) {
        auto button = weak.lock();
        if (!button)
            return;
        button->m_followRequest.reset();
        if (const auto state = followStateForReply(userData))
            button->setFollowState(*state);
        button->redraw();
    });
    answer(QLatin1String(ServerCallback::isFollowingDidFailForUserData), [weak](const QVariantMap&) {
        auto button = weak.lock();
        if (!button)
            return;
        button->m_followRequest.reset();
        // A failed check makes the state unknown, which hides the button and makes taps return
        // early.
        button->setFollowState(FollowStateUnknown);
        button->redraw();
    });
    // Defaults sent with followUser unless setMixpanelProps replaces them.
    m_mixpanelProps = {{QStringLiteral("isFeedFollow"), false}, {QStringLiteral("isActivityFollow"), false}};
    if (auto button = m_button.lock()) {
        button->titleLabel().setAdjustsFontSizeToFitWidth(true);
        button->titleLabel().setFont(MivoGetBoldFont(16));
        button->addTarget(self, &FollowButton::didTapFollowButton, kit::ControlEvent::TouchUpInside);
    }
    redraw();
}

std::optional<int> FollowButton::followStateForReply(const QVariantMap& userData)
{
    const auto body = userData.find(QStringLiteral("responseData"));
    if (body != userData.end())
        return QString::fromUtf8(body->toByteArray()) == QLatin1String("true") ? FollowStateFollowing : FollowStateNotFollowing;
    if (!userData.contains(QStringLiteral("responseStatusCode")))
        return std::nullopt;
    return FollowStateNotFollowing;   // an answer with an empty body
}

kit::ActivityIndicatorView* FollowButton::isFollowingIndicatorView() const
{
    // Style 1 is gray; any other value, 0 included, is white.
    return (m_activityStyle == 1 ? m_grayActivityIndicator : m_whiteActivityIndicator).lock().get();
}

void FollowButton::setUserToFollow(std::shared_ptr<AppUser> user)
{
    // Users are compared by objectId, and a null user gives an empty id, so swapping one null user
    // for another cancels nothing.
    const auto idOf = [](const std::shared_ptr<AppUser>& u) { return u ? u->objectId() : QString(); };
    if (idOf(user) != idOf(m_userToFollow)) {
        // A reused row now shows another user: the check and the follow under way were for the one before, and
        // their answers are not this user's (AppData still finishes that follow and keeps its friends list).
        if (m_followRequest) {
            m_serverBridge->cancelRequest(m_followRequest);
            m_followRequest.reset();
        }
        // Leaving the running state also makes isOwnUser reject any late result. followState is
        // not reset here, so the caller sets it again with setIsFollowing or
        // updateFollowStateForCurrentUser.
        if (m_updateFollowState == FollowUpdateRunning) {
            m_updateFollowState = FollowUpdateIdle;
            if (auto appData = MivoGetAppData())
                appData->removeDelegate(this);
        }
    }
    m_userToFollow = std::move(user);
    redraw();
}

void FollowButton::setActivityStyle(int style)
{
    m_activityStyle = style;
    redraw();
}

void FollowButton::setIsFollowing(bool following)
{
    m_isFollowing = following;
    setFollowState(following ? FollowStateFollowing : FollowStateNotFollowing);
    redraw();
}

void FollowButton::setIsSmall(bool small)
{
    m_isSmall = small;
    redraw();
}

void FollowButton::setFollowState(int state)
{
    m_followState = state;
    if (auto delegate = m_delegate.lock())
        delegate->followStateChanged(state, *this);
}

void FollowButton::updateFollowStateForCurrentUser(bool force)
{
    const auto current = MivoGetCurrentUser();
    if (!current || current->objectId().isNull() || !m_userToFollow || m_userToFollow->objectId().isNull())
        return;
    // The running check is cancelled even when the call then returns. Without force and with state
    // 2, the pending check is only dropped; with state 0, a fresh check is sent.
    if (m_followRequest) {
        m_serverBridge->cancelRequest(m_followRequest);
        m_followRequest.reset();
    }
    if (!force && m_followState != FollowStateChecking)
        return;
    setFollowState(FollowStateChecking);
    m_followRequest = m_serverBridge->isUser(current, m_userToFollow);
    redraw();
}

void FollowButton::didTapFollowButton()
{
    if (m_followState == FollowStateUnknown)
        return;
    const auto current = MivoGetCurrentUser();
    auto appData = MivoGetAppData();
    if (!current || current->objectId().isNull() || !appData || !m_userToFollow || m_userToFollow->objectId().isEmpty())
        return;
    // A tap while the state is still being found does nothing, and so does not listen for results either.
    if (m_followState != FollowStateFollowing && m_followState != FollowStateNotFollowing)
        return;
    // Only one follow or unfollow runs at a time; a second tap waits for its result.
    if (m_updateFollowState == FollowUpdateRunning)
        return;
    // The button registers before the call so that the result reaches it; finishUpdate removes it
    // again.
    appData->addDelegate(std::weak_ptr<AppDataDelegate>(std::static_pointer_cast<FollowButton>(shared_from_this())));
    m_updateFollowState = FollowUpdateRunning;
    // The current state picks the direction: following (2) unfollows, and not following (3)
    // follows with the analytics props.
    if (m_followState == FollowStateFollowing)
        appData->unfollowUser(m_userToFollow);
    else
        appData->followUser(m_userToFollow, m_mixpanelProps);
    redraw();
}

bool FollowButton::isOwnUser(const User& user) const
{
    // Only a running update for the same objectId counts, so results for other users, or results
    // after setUserToFollow, are dropped.
    return m_updateFollowState == FollowUpdateRunning && user && m_userToFollow
           && user->objectId() == m_userToFollow->objectId();
}

void FollowButton::finishUpdate(AppData& appData)
{
    redraw();
    appData.removeDelegate(this);
}

void FollowButton::didFollowUser(const User& user, AppData& appData)
{
    if (!isOwnUser(user))
        return;
    m_updateFollowState = FollowUpdateIdle;
    // setFollowState also tells the FollowButton delegate before the redraw.
    setFollowState(FollowStateFollowing);
    finishUpdate(appData);
}

void FollowButton::didUnfollowUser(const User& user, AppData& appData)
{
    if (!isOwnUser(user))
        return;
    m_updateFollowState = FollowUpdateIdle;
    setFollowState(FollowStateNotFollowing);
    finishUpdate(appData);
}

// A failed follow or unfollow leaves `followState` as it was, so the button shows again what it showed before the tap.
void FollowButton::putBackAfterFailure(const User& user, AppData& appData)
{
    if (!isOwnUser(user))
        return;
    // Failed is treated like idle by redraw and by the tap check, so the old state shows and a new
    // tap is allowed.
    m_updateFollowState = FollowUpdateFailed;
    finishUpdate(appData);
}

void FollowButton::failedToFollowUser(const User& user, AppData& appData)
{
    putBackAfterFailure(user, appData);
}

void FollowButton::failedToUnfollowUser(const User& user, AppData& appData)
{
    putBackAfterFailure(user, appData);
}

void FollowButton::redraw()
{
    auto button = m_button.lock();
    if (!button)
        return;
    // The base look is reset on each call: the not-following images, a white title and a white
    // shadow.
    button->setTitleColor(Qt::white);
    MivoSetFollowButtonImages(*button, false, m_isSmall);
    auto& title = button->titleLabel();
    title.setShadowColor(Qt::white);
    title.setShadowRadius(4.0);
    title.setShadowOpacity(0.75);
    title.setShadowOffset(QPointF(0, -1));
    for (const auto& spinner : {m_grayActivityIndicator.lock(), m_whiteActivityIndicator.lock()})
        if (spinner)
            spinner->stopAnimating();
    // Idle with state 3 shows the button at alpha 1 with the not-following images. Unknown stays
    // at alpha 0. Checking, or any running update, hides the button behind the spinner.
    if (m_followState != FollowStateChecking && m_updateFollowState != FollowUpdateRunning) {
        button->setAlpha(0);
        if (m_followState != FollowStateUnknown) {
            button->setAlpha(1.0);
            MivoSetFollowButtonImages(*button, m_followState == FollowStateFollowing, m_isSmall);
        }
    } else {
        if (auto* spinner = isFollowingIndicatorView())
            spinner->startAnimating();
        button->setAlpha(0);
    }
    setBackgroundColor(Qt::transparent);
}

void FollowButton::layoutSubviews()
{
    // The nib view and the button fill the bounds, while each spinner keeps its size and is
    // centred: for bounds of 100x40 and a 20x20 spinner, the origin is (40,10).
    const QRectF full(QPointF(0, 0), bounds().size());
    if (view())
        view()->setFrame(full);
    if (auto button = m_button.lock())
        button->setFrame(full);
    for (const auto& spinner : {m_grayActivityIndicator.lock(), m_whiteActivityIndicator.lock()}) {
        if (!spinner)
            continue;
        const QSizeF size = spinner->frame().size();
        spinner->setFrame(QRectF(QPointF((full.width() - size.width()) / 2, (full.height() - size.height()) / 2), size));
    }
}
