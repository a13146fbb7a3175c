/*
 * Keeps the user's Facebook login. The session is made on first use, and the token and its expiry
 * are held on the user and mirrored in the device token store under one entry. That entry belongs
 * to whichever user's session key matches its owner, and restoring, syncing and forgetting touch
 * it only then. A login runs authorize, then fbDidLogin stores the token and asks the Graph for
 * "me", and that reply fills the profile and either starts the Kelmora sign-in or refreshes the
 * app record. Friends are fetched on request and handed to the delegates without being kept.
 */
#include "rezuraviziz/model/AppUser.h"

#include "platform/base/Settings.h"
#include "platform/kit/UrlOpener.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoFacebookAppRequest.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <QJsonArray>
#include <QUuid>

namespace {

// The token store's entry of the device's Facebook login.
const QString facebookTokenName = QStringLiteral("facebook");

// Social mode and sending likes and follows to the timeline are switched together, then saved;
// with no records nothing changes.
void setTimelineSharing(bool on)
{
    const auto records = MivoGetInterfaceStateRecords();
    if (!records)
        return;
    records->setSocialModeActive(on);
    records->setSendingLikesToTimeline(on);
    records->setSendingFollowsToTimeline(on);
    records->save();
}

void saveAppData()
{
    if (const auto appData = MivoGetAppData())
        appData->save();
}

}

// The permissions asked at login; fbDidLogin also records them as granted.
QStringList AppUser::defaultPermissionsForFacebook()
{
    return {QStringLiteral("publish_actions"), QStringLiteral("email")};
}

// The session is made lazily, with the user as its delegate, and the user's token is pushed into
// it at once; the request methods below call this first so m_facebook is set before they use it.
services::FacebookSession& AppUser::facebook()
{
    if (!m_facebook) {
        m_facebook = services::FacebookSession::make(std::static_pointer_cast<services::FacebookSessionDelegate>(sharedSelf()));
        syncFacebookSession();
    }
    return *m_facebook;
}

// The token is handed over only when it differs from the session's. The stored refresh date goes
// with it only if the store's entry is this user's and holds the very same token; otherwise a null
// QDateTime is passed.
void AppUser::syncFacebookSession()
{
    if (!m_facebook || m_facebook->accessToken() == m_facebookAccessToken)
        return;
    QDateTime refreshed;
    if (const auto stored = services::TokenStore::read(facebookTokenName);
        stored && !m_facebookSessionKey.isEmpty() && stored->owner == m_facebookSessionKey && stored->token == m_facebookAccessToken)
        refreshed = stored->refreshDate;
    m_facebook->setAccessToken(m_facebookAccessToken, m_facebookAccessTokenExpirationDate, refreshed);
}

// Only an entry this user owns is loaded; with no session key, no entry or another owner, the
// fields stay as they were.
void AppUser::restoreFacebookToken()
{
    if (m_facebookSessionKey.isEmpty())
        return;
    const auto stored = services::TokenStore::read(facebookTokenName);
    if (!stored || stored->owner != m_facebookSessionKey)
        return;
    m_facebookAccessToken = stored->token;
    m_facebookAccessTokenExpirationDate = stored->expirationDate;
}

// A user with no key gets a new UUID here and so becomes the entry's owner. The refresh date comes
// from the session when one exists, else it is null.
void AppUser::storeFacebookToken()
{
    if (m_facebookSessionKey.isEmpty())
        m_facebookSessionKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    services::StoredToken token;
    token.owner = m_facebookSessionKey;
    token.token = m_facebookAccessToken;
    token.expirationDate = m_facebookAccessTokenExpirationDate;
    token.refreshDate = m_facebook ? m_facebook->refreshDate() : QDateTime();
    services::TokenStore::write(facebookTokenName, token);
}

// The fields are always cleared, but the stored entry is removed only when this user owns it, so
// another user's entry on the device stays.
void AppUser::forgetFacebookToken()
{
    m_facebookAccessToken = QString();
    m_facebookAccessTokenExpirationDate = {};
    if (const auto stored = services::TokenStore::read(facebookTokenName);
        stored && !m_facebookSessionKey.isEmpty() && stored->owner == m_facebookSessionKey)
        services::TokenStore::remove(facebookTokenName);
}

// Copying from oneself is skipped. An empty copied token also clears the key, so a later store
// makes a fresh one. Otherwise the key is shared and the store is rewritten only if its entry is
// missing, owned by another key or holds another token. For example, with key A and token T
// already stored under A, nothing is written. If the other user has a token but no key,
// storeFacebookToken gives only this user a new key.
void AppUser::copyFacebookAuthDataFromUser(const AppUser& other)
{
    if (&other == this)
        return;
    // A login this user kept under an entry of its own goes; the other user's entry is shared, as a copy shares it.
    if (m_facebookSessionKey != other.m_facebookSessionKey)
        forgetFacebookToken();
    m_facebookAccessToken = other.m_facebookAccessToken;
    m_facebookAccessTokenExpirationDate = other.m_facebookAccessTokenExpirationDate;
    if (m_facebookAccessToken.isEmpty()) {
        m_facebookSessionKey = QString();
    } else {
        m_facebookSessionKey = other.m_facebookSessionKey;
        const auto stored = services::TokenStore::read(facebookTokenName);
        if (m_facebookSessionKey.isEmpty() || !stored || stored->owner != m_facebookSessionKey || stored->token != m_facebookAccessToken)
            storeFacebookToken();
    }
    syncFacebookSession();
}

// The outcome of the app-request dialog arrives in the dialog callbacks below.
void AppUser::delayedInviteFriends()
{
    MivoShowFacebookAppRequestDialog(std::static_pointer_cast<services::FacebookDialogDelegate>(sharedSelf()));
}

// The alert is not dropped here, so a completed invite started from it is tracked as post-login.
void AppUser::didTapInviteFriendsForFacebookAlertView(FacebookTimelineAlert& alert)
{
    alert.dismissAlert();
    delayedInviteFriends();
}

// Dropping the alert marks that no post-login invite is pending, which dialogDidComplete checks
// before tracking.
void AppUser::didTapDoneForFacebookAlertView(FacebookTimelineAlert& alert)
{
    alert.dismissAlert();
    m_facebookTimelineAlertView.reset();
}

// Only social mode follows the switch; timeline likes and follows keep their setting.
// notifyDidChange runs even when there are no records.
void AppUser::didTapSocialModeSwitchForFacebookAlertView(FacebookTimelineAlert& alert)
{
    if (const auto records = MivoGetInterfaceStateRecords()) {
        records->setSocialModeActive(alert.isSocialModeSwitchOn());
        records->save();
    }
    notifyDidChange();
}

void AppUser::dialogDidComplete(services::FacebookDialog&, const services::FacebookDialog::Parameters&)
{
    if (m_facebookTimelineAlertView)
        MivoTrackEvent(MivoEventFacebookInvite(), {{QStringLiteral("postLogin"), true}});
    m_facebookTimelineAlertView.reset();
}

void AppUser::dialogDidNotComplete(services::FacebookDialog&)
{
    m_facebookTimelineAlertView.reset();
}

void AppUser::dialogDidFail(services::FacebookDialog&, const QString&)
{
    m_facebookTimelineAlertView.reset();
}

// A login already under way is abandoned by clearing its flag and its gathered profile,
// permissions and friends. The user then listens to app events while authorizing. That listener is
// removed by the profile reply, by a failed login or on reactivation.
void AppUser::authorizeWithFacebook()
{
    if (m_isAuthorizingFB) {
        m_isAuthorizingFB = false;
        m_facebookUserData = {};
        m_facebookPermissions = {};
        m_facebookFriends = {};
    }
    // The login then fails at once and the delegates hear it; the person learns why nothing opened.
    if (!services::FacebookSession::isConfigured())
        services::presentNotice(QStringLiteral("Facebook"), QStringLiteral("Facebook sign-in is not configured."));
    MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(sharedSelf()));
    m_isAuthorizingFB = true;
    facebook().authorize(defaultPermissionsForFacebook(), [](const QUrl& url) { return kit::UrlOpener::open(url); });
}

// Syncing first makes the session log out the token this user holds. Only the profile, permissions
// and friends are cleared here; the token fields change in fbDidLogout.
void AppUser::logoutFromFacebook()
{
    if (!isAuthorizedWithFacebook())
        return;
    syncFacebookSession();
    facebook().logout();
    m_facebookUserData = {};
    m_facebookPermissions = {};
    m_facebookFriends = {};
}

void AppUser::extendFacebookAccessTokenIfNeeded()
{
    if (!isAuthorizedWithFacebook())
        return;
    // facebook() makes sure the session exists before m_facebook is dereferenced.
    facebook();
    syncFacebookSession();
    m_facebook->extendAccessTokenIfNeeded();
}

// The flag allows one profile request at a time and is cleared in didGetFacebookUserData. The weak
// pointer makes a reply that arrives after the user is gone do nothing.
void AppUser::updateUserDataForFacebook()
{
    if (m_isGettingFacebookUserData || !isAuthorizedWithFacebook())
        return;
    m_isGettingFacebookUserData = true;
    facebook();
    syncFacebookSession();
    std::weak_ptr<AppUser> weak = sharedSelf();
    auto request = m_facebook->requestWithGraphPath(QStringLiteral("me"), [weak](int status, const QJsonValue& reply) {
        if (auto self = weak.lock())
            self->didGetFacebookUserData(status, reply);
    });
    m_facebookUserDataRequest = request;
}

// Each request gets a fresh token object, and its reply counts only while that object is still the
// current one. After cancelFriendsRequestForFacebook, an earlier reply is therefore ignored.
void AppUser::getFriendsForFacebook()
{
    if (m_facebookFriendsRequest || !isAuthorizedWithFacebook())
        return;
    facebook();
    syncFacebookSession();
    std::weak_ptr<AppUser> weak = sharedSelf();
    const auto token = std::make_shared<int>(0);
    auto request = m_facebook->requestWithGraphPath(QStringLiteral("me/friends"), [weak, token](int status, const QJsonValue& reply) {
        if (auto self = weak.lock(); self && self->m_facebookFriendsToken == token)
            self->didGetFacebookFriends(status, reply);
    });
    m_facebookFriendsRequest = request;
    m_facebookFriendsToken = token;
}

void AppUser::cancelFriendsRequestForFacebook()
{
    m_facebookFriendsRequest.reset();
    m_facebookFriendsToken.reset();
}

void AppUser::didGetFacebookUserData(int status, const QJsonValue& reply)
{
    MivoRemoveAppDelegateListener(this);
    m_isAuthorizingFB = false;
    m_isGettingFacebookUserData = false;
    m_facebookUserDataRequest.reset();
    const QJsonObject profile = reply.toObject();
    if (status != 200 || profile.isEmpty()) {
        m_facebookUserData = {};
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.failedToGetFacebookDataForAppUser(user); });
        return;
    }
    m_facebookUserData = profile;
    const auto text = [&profile](const char* key) { return MivoGetStringValue(MivoGetJSONValue(profile, QString::fromLatin1(key))); };
    if (const QString email = text("email"); !email.isEmpty())
        m_email = email;
    if (const QString username = text("username"); !username.isEmpty())
        m_altEmails = {username + QLatin1Char('@') + base::setting(QStringLiteral("facebookMailDomain"), QStringLiteral("facebook.com"))};
    if (m_name.isEmpty() || m_name == MivoGetUnknownUserName())
        m_name = text("name");

    if (isAuthorizedWithKelmora()) {
        downloadProfilePictureFromUrl(facebookPictureUrl(), false);
        if (const auto appData = MivoGetAppData()) {
            appData->updateUser(sharedSelf());
            appData->save();
        }
    } else {
        authorizeWithKelmoraViaFacebook();
    }
    tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didGetFacebookDataForAppUser(user); });
}

// A non-200 status reports failure. On success the array is held only while the delegates are told
// and is cleared afterwards, so no friend list stays on the user.
void AppUser::didGetFacebookFriends(int status, const QJsonValue& reply)
{
    m_facebookFriendsRequest.reset();
    m_facebookFriendsToken.reset();
    if (status != 200) {
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.failedToGetFacebookFriendsForAppUser(user); });
        return;
    }
    m_facebookFriends = MivoGetJSONValue(reply.toObject(), QStringLiteral("data")).toArray();
    const QJsonArray friends = m_facebookFriends;
    tellDelegates([&friends](AppUserDelegate& delegate, AppUser& user) { delegate.didGetFacebookFriendsForAppUser(user, friends); });
    m_facebookFriends = {};
}

// The default permissions are assumed granted and the token is stored before the profile is
// requested. Sharing on Facebook and to the timeline are then switched on.
void AppUser::fbDidLogin(services::FacebookSession& session)
{
    m_facebookAccessToken = session.accessToken();
    m_facebookAccessTokenExpirationDate = session.expirationDate();
    m_facebookPermissions = defaultPermissionsForFacebook();
    storeFacebookToken();
    updateUserDataForFacebook();
    tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didLoginFacebookForAppUser(user); });
    if (const auto appData = MivoGetAppData()) {
        appData->defaultSharingOptions()->setSharingOnFacebook(true);
        appData->save();
    }
    setTimelineSharing(true);
}

// The bool is ignored; any failed login ends authorizing and stops the listening.
void AppUser::fbDidNotLogin(services::FacebookSession&, bool)
{
    MivoRemoveAppDelegateListener(this);
    m_isAuthorizingFB = false;
    tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.failedToLoginFacebookForAppUser(user); });
}

// The new token and expiry are stored and the app data saved.
void AppUser::fbDidExtendToken(services::FacebookSession& session)
{
    m_facebookAccessToken = session.accessToken();
    m_facebookAccessTokenExpirationDate = session.expirationDate();
    storeFacebookToken();
    saveAppData();
}

void AppUser::fbDidLogout(services::FacebookSession&)
{
    forgetFacebookToken();
    m_facebookUserData = {};
    m_facebookPermissions = {};
    saveAppData();
    tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didLogoutFacebookForAppUser(user); });
}

// Unlike fbDidLogout, this keeps the profile and tells no delegate, and it turns timeline sharing
// off.
void AppUser::fbSessionInvalidated(services::FacebookSession&)
{
    forgetFacebookToken();
    m_facebookPermissions = {};
    setTimelineSharing(false);
    saveAppData();
}

// The URL is claimed only when a session exists and handles it; nullopt means the user does not
// claim it.
std::optional<bool> AppUser::didOpenURL(const QString& url, const QString&, const QVariant&)
{
    if (m_facebook && m_facebook->handleOpenURL(QUrl(url)))
        return true;
    return std::nullopt;
}

// Returning to the app during an authorization hides the busy overlay.
void AppUser::applicationWillBecomeActive()
{
    if (m_isAuthorizingFB)
        MivoHideBusyOverlay();
}

// During an authorization, becoming active stops the user listening to app events.
void AppUser::applicationDidBecomeActive()
{
    if (m_isAuthorizingFB)
        MivoRemoveAppDelegateListener(this);
}
