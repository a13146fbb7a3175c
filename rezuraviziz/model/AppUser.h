#pragma once

#include "platform/base/DelegateList.h"
#include "rezuraviziz/foundation/SerializableObject.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/AppUserCredentials.h"
#include "rezuraviziz/model/ContactFromJSON.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/SocialAccount.h"
#include "platform/kit/AlertView.h"
#include "platform/services/FacebookDialog.h"
#include "platform/services/FacebookSession.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/FacebookAlertViewDelegate.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class AppUser;

namespace net {
class DataRequest;
}

// What a user tells the screens; a delegate overrides the callbacks it answers. Always on the main thread.
class AppUserDelegate {
public:
    virtual ~AppUserDelegate() = default;

    virtual void didChangeForAppUser(AppUser&) {}
    virtual void didCreateKelmoraAccountForUser(AppUser&) {}
    // code: 0 other failure, 1 wrong password, 2 unknown e-mail.
    virtual void failedToCreateKelmoraAccountForUser(AppUser&, int /*code*/) {}
    virtual void didLogoutFacebookForAppUser(AppUser&) {}
    virtual void didLoginFacebookForAppUser(AppUser&) {}
    virtual void failedToLoginFacebookForAppUser(AppUser&) {}
    virtual void didGetFacebookDataForAppUser(AppUser&) {}
    virtual void failedToGetFacebookDataForAppUser(AppUser&) {}
    virtual void didGetFacebookFriendsForAppUser(AppUser&, const QJsonArray& /*result*/) {}
    virtual void failedToGetFacebookFriendsForAppUser(AppUser&) {}
    virtual void didLogoutTumblrForAppUser(AppUser&) {}
    virtual void didLoginTumblrForAppUser(AppUser&) {}
    virtual void failedToLoginTumblrForAppUser(AppUser&) {}
    virtual void didLogoutTwitterForAppUser(AppUser&) {}
    virtual void didLoginTwitterForAppUser(AppUser&) {}
    virtual void failedToLoginTwitterForAppUser(AppUser&) {}
    virtual void didGetTwitterDataForAppUser(AppUser&) {}
    virtual void failedToGetTwitterDataForAppUser(AppUser&) {}
    virtual void didGetTwitterFriendsForAppUser(AppUser&, const QStringList& /*friendIds*/) {}
    virtual void failedToGetTwitterFriendsForAppUser(AppUser&) {}
    virtual void didLogoutSinaWeiboForAppUser(AppUser&) {}
    virtual void didLoginSinaWeiboForAppUser(AppUser&) {}
    virtual void failedToLoginSinaWeiboForAppUser(AppUser&) {}
    virtual void didGetSinaWeiboDataForAppUser(AppUser&) {}
    virtual void failedToGetSinaWeiboDataForAppUser(AppUser&) {}
    virtual void didGetSinaWeiboFriendsForAppUser(AppUser&, const QStringList& /*friendIds*/) {}
    virtual void failedToGetSinaWeiboFriendsForAppUser(AppUser&) {}
    virtual void didUpdateFromServerForAppUser(AppUser&) {}
    virtual void failedToUpdateFromServerForAppUser(AppUser&) {}
};

// A user of the service: the signed-in user of this device or any user the service names. Holds the profile
// and counts, the service token, the state of the social logins and the push preferences, and has its own
// service client, of which it is the delegate. Main thread only, except createdAt() and profilePictureUrl(),
// which a background parse may read. Owned by a std::shared_ptr.
class AppUser final : public SerializableObject,
                      public AppUserCredentials,
                      public AppDataServerBridgeDelegate,
                      public SocialAccountDelegate,
                      public kit::AlertViewDelegate,
                      public AppDelegateListener,
                      public services::FacebookSessionDelegate,
                      public services::FacebookDialogDelegate,
                      public FacebookAlertViewDelegate {
public:
    // Whose record a JSON reply is. Only the signed-in user's own sign-in, sign-up or account reply may give
    // the user the service token; a record of any other user never does.
    enum class JSONOrigin { AnyUser, OwnAccount };

    QString archiveClassName() const override { return QStringLiteral("AppUser"); }

    AppUser();
    // Cancels a picture download still under way.
    ~AppUser() override;

    static std::shared_ptr<AppUser> user();
    static std::shared_ptr<AppUser> userWithId(QString objectId);
    // A user read from server JSON (unwrapped from "user" when present); null without an "id". ensureSecure
    // is carried for the callers and changes nothing that is read.
    static std::shared_ptr<AppUser> userFromJSON(const QJsonValue& json, bool ensureSecure = true);
    static std::vector<std::shared_ptr<AppUser>> usersFromJSON(const QJsonArray& list);
    // A contact of the service as ContactFromJSON reads it; ensureSecure changes nothing that is read.
    static std::optional<QJsonObject> contactFromJSON(const QJsonValue& json, bool /*ensureSecure*/ = true)
    {
        return ContactFromJSON::contactFromJSON(json);
    }
    static std::vector<QJsonObject> contactsFromJSON(const QJsonArray& list) { return ContactFromJSON::contactsFromJSON(list); }

    // Fills the user from server JSON; nothing happens without an "id".
    void fromJSON(const QJsonObject& json, bool ensureSecure = true, JSONOrigin origin = JSONOrigin::AnyUser);
    // Takes the service's record of this user (unwrapped from "user" when present; another id changes
    // nothing). A profile edit still waiting to be sent (sync state 1) keeps the name, description and
    // website it holds, so the refresh never brings back the values it replaces. True when it was taken.
    bool refreshFromServerJSON(const QJsonObject& reply);

    // A new user with every archived value of this one (shared, not copied) and the password typed for a
    // sign-in still under way; no delegates, requests or account objects.
    std::shared_ptr<AppUser> copy() const;

    void initWithCoder(const base::ArchiveDecoder& coder) override;

    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }
    const QString& email() const { return m_email; }
    void setEmail(QString email) { m_email = std::move(email); }
    // Typed for an e-mail sign-in or sign-up; kept in memory only, never archived or logged.
    const QString& password() const { return m_password; }
    void setPassword(QString password) { m_password = std::move(password); }
    const QString& description() const { return m_description; }
    void setDescription(QString description) { m_description = std::move(description); }
    const QString& website() const { return m_website; }
    void setWebsite(QString website) { m_website = std::move(website); }
    QStringList altEmails() const { return m_altEmails; }
    void setAltEmails(QStringList emails) { m_altEmails = std::move(emails); }

    // The device identifier sent with requests while it is set.
    QString phoneId() const override { return m_phoneId; }
    void setPhoneId(QString phoneId) { m_phoneId = std::move(phoneId); }
    void clearPhoneId() { m_phoneId = QString(); }
    // The computer's identifier (base::deviceIdentifier) becomes phoneId.
    void setupPhoneId();

    // The service's token of this user, sent as "kmr_token".
    QString authId() const override { return m_authId; }
    void setAuthId(QString authId) { m_authId = std::move(authId); }

    int followersCount() const { return m_followersCount; }
    void setFollowersCount(int count) { m_followersCount = count; }
    int likesCount() const { return m_likesCount; }
    void setLikesCount(int count) { m_likesCount = count; }
    int publicCreationsCount() const { return m_publicCreationsCount; }
    void setPublicCreationsCount(int count) { m_publicCreationsCount = count; }
    int allCreationsCount() const { return m_allCreationsCount; }
    void setAllCreationsCount(int count) { m_allCreationsCount = count; }
    int friendsCount() const { return m_friendsCount; }
    void setFriendsCount(int count) { m_friendsCount = count; }
    int repostsCount() const { return m_repostsCount; }
    void setRepostsCount(int count) { m_repostsCount = count; }

    bool isVerified() const { return m_isVerified; }
    void setIsVerified(bool verified) { m_isVerified = verified; }
    bool isPrivateAccount() const { return m_isPrivateAccount; }
    void setIsPrivateAccount(bool isPrivate) { m_isPrivateAccount = isPrivate; }
    // 0 no server id, 1 profile to be sent, 2 the server has the profile.
    int syncState() const { return m_syncState; }
    void setSyncState(int state) { m_syncState = state; }

    bool profilePictureDirty() const { return m_profilePictureDirty; }
    void setProfilePictureDirty(bool dirty) { m_profilePictureDirty = dirty; }
    QUrl profilePictureUrl() const;
    void setProfilePictureUrl(QUrl url);

    // Parsed from createdAtString on first read and kept, even when the text changes later.
    QDateTime createdAt() const;
    void setCreatedAt(QDateTime date);
    const QString& createdAtString() const { return m_createdAtString; }
    void setCreatedAtString(QString text) { m_createdAtString = std::move(text); }

    const QString& facebookAccessToken() const { return m_facebookAccessToken; }
    void setFacebookAccessToken(QString token) { m_facebookAccessToken = std::move(token); }
    const QDateTime& facebookAccessTokenExpirationDate() const { return m_facebookAccessTokenExpirationDate; }
    void setFacebookAccessTokenExpirationDate(QDateTime date) { m_facebookAccessTokenExpirationDate = std::move(date); }
    const QJsonObject& facebookUserData() const { return m_facebookUserData; }
    void setFacebookUserData(QJsonObject data) { m_facebookUserData = std::move(data); }
    const QStringList& facebookPermissions() const { return m_facebookPermissions; }
    void setFacebookPermissions(QStringList permissions) { m_facebookPermissions = std::move(permissions); }
    const QJsonArray& facebookFriends() const { return m_facebookFriends; }
    void setFacebookFriends(QJsonArray friends) { m_facebookFriends = std::move(friends); }

    const QString& tumblrEmail() const { return m_tumblrEmail; }
    void setTumblrEmail(QString email) { m_tumblrEmail = std::move(email); }
    // Held only until the Tumblr login succeeds; never archived.
    const QString& tumblrPassword() const { return m_tumblrPassword; }
    void setTumblrPassword(QString password) { m_tumblrPassword = std::move(password); }
    bool didAuthorizeTumblr() const { return m_didAuthorizeTumblr; }
    void setDidAuthorizeTumblr(bool did) { m_didAuthorizeTumblr = did; }
    const QString& tumblrAccessToken() const { return m_tumblrAccessToken; }
    void setTumblrAccessToken(QString token) { m_tumblrAccessToken = std::move(token); }
    const QString& tumblrAccessSecret() const { return m_tumblrAccessSecret; }
    void setTumblrAccessSecret(QString secret) { m_tumblrAccessSecret = std::move(secret); }
    const QJsonObject& tumblrPrimaryBlogInfo() const { return m_tumblrPrimaryBlogInfo; }
    void setTumblrPrimaryBlogInfo(QJsonObject blog) { m_tumblrPrimaryBlogInfo = std::move(blog); }

    const QString& twitterAccountId() const { return m_twitterAccountId; }
    void setTwitterAccountId(QString accountId) { m_twitterAccountId = std::move(accountId); }
    const QJsonObject& twitterUserData() const { return m_twitterUserData; }
    void setTwitterUserData(QJsonObject data) { m_twitterUserData = std::move(data); }
    const QStringList& twitterFriends() const { return m_twitterFriends; }
    void setTwitterFriends(QStringList friendIds) { m_twitterFriends = std::move(friendIds); }
    const std::shared_ptr<SocialAccount>& twitterAccount() const { return m_twitterAccount; }
    void setTwitterAccount(std::shared_ptr<SocialAccount> account) { m_twitterAccount = std::move(account); }

    const QString& sinaWeiboAccountId() const { return m_sinaWeiboAccountId; }
    void setSinaWeiboAccountId(QString accountId) { m_sinaWeiboAccountId = std::move(accountId); }
    const QJsonObject& sinaWeiboUserData() const { return m_sinaWeiboUserData; }
    void setSinaWeiboUserData(QJsonObject data) { m_sinaWeiboUserData = std::move(data); }
    const QStringList& sinaWeiboFriends() const { return m_sinaWeiboFriends; }
    void setSinaWeiboFriends(QStringList friendIds) { m_sinaWeiboFriends = std::move(friendIds); }
    const std::shared_ptr<SocialAccount>& sinaWeiboAccount() const { return m_sinaWeiboAccount; }
    void setSinaWeiboAccount(std::shared_ptr<SocialAccount> account) { m_sinaWeiboAccount = std::move(account); }

    const std::shared_ptr<PushSettings>& pushSettings() const { return m_pushSettings; }
    void setPushSettings(std::shared_ptr<PushSettings> settings) { m_pushSettings = std::move(settings); }

    // Signed in with the service: both the server id and the token are set (an empty token counts).
    bool isAuthorizedWithKelmora() const { return !objectId().isNull() && !m_authId.isNull(); }
    // A Facebook token with an expiry still ahead of the clock.
    bool isAuthorizedWithFacebook() const;
    bool isAuthorizedWithTwitter() const { return !m_twitterAccountId.isEmpty(); }
    bool isAuthorizedWithSinaWeibo() const { return !m_sinaWeiboAccountId.isEmpty(); }
    bool isAuthorizedWithTumblr() const;
    // "facebook", "twitter", "email" or "not_logged", the first login that holds in that order.
    QString accountType() const;
    // The user has a server id equal to the signed-in user's.
    bool isCurrentUser() const;

    // Drops the social profiles and friend lists on the slowest devices, to free memory.
    void clearCache();
    // The user's own service client, made on first use; only the signed-in user's ever sends anything.
    const std::shared_ptr<AppDataServerBridge>& serverBridge();

    // Forgets every delegate, cancels every request of the user's client and deletes the picture kept on this
    // device for the signed-in user; the user hears nothing from now on.
    void logoutFromKelmora();

    // Sign-in and sign-up with the service; the result is didCreateKelmoraAccountForUser or
    // failedToCreateKelmoraAccountForUser (code 0 other, 1 wrong password, 2 unknown e-mail), told once;
    // details the service refuses (status 413) are also told to the person, with its reason, as code 0.
    // By e-mail: email(), name() and password() are sent over a secure call; create picks the sign-up.
    void authorizeWithKelmoraViaEmail(bool create);
    // Through the Facebook or Twitter login the user holds; nothing (and no notice) without that login.
    void authorizeWithKelmoraViaFacebook();
    void authorizeWithKelmoraViaTwitter();
    // Refreshes the profile from the service ("userInfo"): didUpdateFromServerForAppUser or
    // failedToUpdateFromServerForAppUser. Nothing without a server id.
    void updateWithServer();
    // Takes the number of friends from the friends cache while the profile says 0.
    void updateFriendsCountIfZero();

    // The profile picture (AppUserPicture.cpp). A picture chosen or downloaded on this device is a JPEG in the
    // private Library folder until it is uploaded: "localProfilePicture.jpg" for the signed-in user and a user
    // without a server id, "<id>_localProfilePicture.jpg" (a safe form of the id) for any other user.
    QString custumProfilePictureFilePath() const;
    // The local picture when its file exists, else the default image.
    QString profilePictureLocalFilePath() const;
    static QUrl defaultProfilePictureUrl();
    bool usingDefaultProfileImage() const;
    // What people lists and rows show: the local picture of the signed-in user (or of a user without an id) when
    // it exists, else the service's small picture (smallProfilePictureUrl).
    QUrl profilePictureDisplayUrl() const;
    // The service's sizes: the stored URL with "_small.jpg", "_medium.jpg" or "_large.jpg" appended; the local
    // picture of the signed-in user when it exists; the default image without a stored URL.
    QUrl smallProfilePictureUrl() const { return sizedProfilePictureUrl(QStringLiteral("_small.jpg")); }
    QUrl mediumProfilePictureUrl() const { return sizedProfilePictureUrl(QStringLiteral("_medium.jpg")); }
    QUrl largeProfilePictureUrl() const { return sizedProfilePictureUrl(QStringLiteral("_large.jpg")); }
    // The picture at profilePictureLocalFilePath(); null when it cannot be read.
    QImage profilePicture() const;
    // The local picture to upload: null unless a picture of the user's own is waiting in its file.
    QString profilePictureFileToUpload() const;
    // Makes image the user's picture (JPEG, quality 0.7) and marks it for upload; a null image changes nothing.
    // False when nothing changed: a null image, or a file that could not be written (the old picture stays, and
    // the person is told so).
    bool updateProfilePicture(const QImage& image);
    // Fetches a social network's picture for the user, cropped to a centred square, then marks it for upload
    // and asks the root model to sync the user. Without force only a user without any picture fetches. Only a
    // complete 200 reply that decodes as an image is used; anything else changes nothing.
    void downloadProfilePictureFromUrl(const QString& url, bool force);
    const std::shared_ptr<net::HttpRequest>& downloadProfilePicRequest() const { return m_downloadProfilePicRequest; }

    // Twitter and Sina Weibo through the computer's accounts (AppUserSocial.cpp). A login asks for access and
    // chooses the account (asking when there are several), then fetches the profile; a Twitter profile signs a
    // signed-out user up with the service. Logged in while the chosen account's identifier is kept.
    static bool canAuthorizeTwitter();
    static bool canAuthorizeSinaWeibo();
    void authorizeWithTwitter();
    void authorizeWithSinaWeibo();
    void logoutFromTwitter();
    void logoutFromSinaWeibo();
    void updateUserDataForTwitter();
    void updateUserDataForSinaWeibo();
    // The ids the account follows: didGet...FriendsForAppUser or failedToGet...; nothing before a login in this run.
    void getFriendsForTwitter();
    void getFriendsForSinaWeibo();
    // The result of a cancelled friends request, when it comes, is told to nobody.
    void cancelFriendsRequestForTwitter();
    void cancelFriendsRequestForSinaWeibo();

    // SocialAccountDelegate
    void onFailedToLoginSocialAccount(SocialAccount& account) override;
    void onLoginSuccessful(SocialAccount& account) override;
    void onFailedToGetUserData(SocialAccount& account) override;
    void onGetUserDataSuccessful(SocialAccount& account) override;
    void onGetFriendsSuccessful(SocialAccount& account) override;
    void onFailedToGetFriends(SocialAccount& account) override;
    void onLogOut(SocialAccount& account) override;

    // Tumblr (AppUserTumblr.cpp): e-mail and password in an alert, exchanged by xAuth over HTTPS (signed with
    // OAuth 1.0) for a token, then the primary blog. didLoginTumblrForAppUser, or after a failure a retry alert;
    // only giving up tells failedToLoginTumblrForAppUser. The consumer key and secret and the two Tumblr hosts
    // are the settings "tumblrConsumerKey", "tumblrConsumerSecret", "tumblrWebUrl" and "tumblrApiUrl"; without
    // them the login says it is not configured.
    void authorizeWithTumblr();
    void logoutFromTumblr();
    bool isAuthorizingTumblr() const { return m_isAuthorizingTumblr; }
    static QString tumblrConsumerKey();
    static QString tumblrSecretKey();
    static bool isTumblrConfigured();
    // The xAuth token address and the user-info address: https, or plain http on loopback only.
    static QUrl tumblrAccessTokenUrl();
    static QUrl tumblrUserInfoUrl();
    // The primary blog's host name, for the posting path; null without a blog.
    QString tumblrHostName() const;
    const std::shared_ptr<kit::AlertView>& tumblrLoginAlert() const { return m_tumblrLoginAlert; }
    const std::shared_ptr<kit::AlertView>& tumblrRetryAlertView() const { return m_tumblrRetryAlertView; }
    // Takes the other user's Tumblr e-mail, token, secret, blog and whether a login completed.
    void copyTumblrAuthDataFromUser(const AppUser& other);

    // kit::AlertViewDelegate: the Tumblr login and retry alerts.
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

    // Facebook (AppUserFacebook.cpp): the browser login of FacebookSession, then the profile ("me"), which signs
    // a signed-out user up with the service. The token and its expiry live in the private token store, never in
    // the archive; the user archives only the random key that names its entry there.
    static QStringList defaultPermissionsForFacebook();
    void authorizeWithFacebook();
    bool isAuthorizingFB() const { return m_isAuthorizingFB; }
    void logoutFromFacebook();
    // At activation: a token older than a day is exchanged for a fresh one.
    void extendFacebookAccessTokenIfNeeded();
    void updateUserDataForFacebook();
    void getFriendsForFacebook();
    // The friends result, when it comes, is told to nobody.
    void cancelFriendsRequestForFacebook();
    bool hasPublishActionsPermission() const { return m_facebookPermissions.contains(QStringLiteral("publish_actions")); }
    services::FacebookSession& facebook();
    // Takes the other user's Facebook token and expiry, for the login object too; the token stays in the private
    // token store (the entry the other user's names, or one of this user's own).
    void copyFacebookAuthDataFromUser(const AppUser& other);
    // Opens Facebook's invite dialog with this user as its delegate.
    void delayedInviteFriends();

    // The social-mode popup being shown; the app never makes one, so it stays null unless set.
    const std::shared_ptr<FacebookTimelineAlert>& facebookTimelineAlertView() const { return m_facebookTimelineAlertView; }
    void setFacebookTimelineAlertView(std::shared_ptr<FacebookTimelineAlert> alert) { m_facebookTimelineAlertView = std::move(alert); }
    // FacebookAlertViewDelegate: invite opens the invite dialog, done forgets the popup, the switch sets social mode.
    void didTapInviteFriendsForFacebookAlertView(FacebookTimelineAlert& alert) override;
    void didTapDoneForFacebookAlertView(FacebookTimelineAlert& alert) override;
    void didTapSocialModeSwitchForFacebookAlertView(FacebookTimelineAlert& alert) override;
    // services::FacebookDialogDelegate, for the invite dialog: a completed invite from the popup is counted
    // ("FacebookInvite" with "postLogin"); the popup is forgotten however the dialog ends.
    void dialogDidComplete(services::FacebookDialog& dialog, const services::FacebookDialog::Parameters& result) override;
    void dialogDidNotComplete(services::FacebookDialog& dialog) override;
    void dialogDidFail(services::FacebookDialog& dialog, const QString& reason) override;

    // services::FacebookSessionDelegate
    void fbDidLogin(services::FacebookSession& session) override;
    void fbDidNotLogin(services::FacebookSession& session, bool cancelled) override;
    void fbDidExtendToken(services::FacebookSession& session) override;
    void fbDidLogout(services::FacebookSession& session) override;
    void fbSessionInvalidated(services::FacebookSession& session) override;

    // AppDelegateListener, while a Facebook login is under way: the login's return link, and no rating prompt.
    std::optional<bool> didOpenURL(const QString& url, const QString& sourceApplication, const QVariant& annotation) override;
    void applicationWillBecomeActive() override;
    void applicationDidBecomeActive() override;
    std::optional<bool> canTriggerRating() override { return false; }

    void addDelegate(std::weak_ptr<AppUserDelegate> delegate) { m_delegates.add(std::move(delegate)); }
    void removeDelegate(const AppUserDelegate* delegate) { m_delegates.remove(delegate); }
    // The delegates in the order they joined.
    std::vector<std::shared_ptr<AppUserDelegate>> unwrappedDelegates() const;
    void notifyDidChange();

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    enum class SignInKind { Email, Facebook, Twitter };
    void answerServerReplies();
    void handleLoginSuccess(const QVariantMap& userData, SignInKind kind);
    void handleLoginEmailFailure(const QVariantMap& userData, bool signUp);
    // A failed sign-in or sign-up (signUp) other than a wrong password or an unknown address: code 0, and a refusal
    // of the details sent is told with the service's reason.
    void handleSignInFailure(const QVariantMap& userData, bool signUp);
    void updateFriendsCacheAndNotify();
    void notifyDidCreateKelmoraAccount();
    void notifyFailedToCreateKelmoraAccount(int code);
    QUrl sizedProfilePictureUrl(const QString& suffix) const;
    bool keepsPictureAsSignedInUser() const;
    void didDownloadProfilePicture(const std::shared_ptr<net::HttpRequest>& request);
    void cancelProfilePictureDownload();
    QString facebookPictureUrl() const;
    QString twitterPictureUrl() const;
    // The user's own queue of outside requests, one at a time: the picture download and the Tumblr login.
    net::RequestQueue& requestQueue();

    struct SocialLogin;
    static const SocialLogin& socialLogin(SocialAccountType type);
    SocialAccount& socialAccount(const SocialLogin& login);
    void logoutFromSocialNetwork(const SocialLogin& login);
    void updateUserDataForSocialNetwork(const SocialLogin& login);
    void getFriendsForSocialNetwork(const SocialLogin& login);

    void handleTumblrAlertView(kit::AlertView& alert, int index);
    void handleTumblrRetryAlertView(kit::AlertView& alert, int index);
    void startTumblrRequest(const std::shared_ptr<net::DataRequest>& request,
                            void (AppUser::*finished)(const std::shared_ptr<net::HttpRequest>&));
    void didAuthenticateWithTumblr(const std::shared_ptr<net::HttpRequest>& request);
    void internalGetTumblrPrimaryBlogInfo();
    void didGetTumblrPrimaryBlogInfo(const std::shared_ptr<net::HttpRequest>& request);
    void notifyDidLoginTumblr();
    void notifyFailedToLoginTumblr(bool final);

    void syncFacebookSession();
    void restoreFacebookToken();
    void storeFacebookToken();
    void forgetFacebookToken();
    void didGetFacebookUserData(int status, const QJsonValue& reply);
    void didGetFacebookFriends(int status, const QJsonValue& reply);
    std::shared_ptr<AppUser> sharedSelf() { return std::static_pointer_cast<AppUser>(shared_from_this()); }

    // Sends one callback to each delegate of the list as it is now.
    template<class Fn>
    void tellDelegates(Fn&& fn)
    {
        m_delegates.forEach([&](AppUserDelegate& delegate) { fn(delegate, *this); });
    }

    QString m_name = QStringLiteral("");
    QString m_email = QStringLiteral("");
    QString m_password = QStringLiteral("");
    QString m_description;
    QString m_phoneId;
    int m_followersCount = 0;
    int m_likesCount = 0;
    int m_publicCreationsCount = 0;
    int m_allCreationsCount = 0;
    int m_friendsCount = 0;
    int m_repostsCount = 0;
    bool m_profilePictureDirty = false;
    QUrl m_profilePictureUrl;            // under the object's lock
    bool m_isVerified = false;
    mutable QDateTime m_createdAt;       // under the object's lock
    QString m_createdAtString;
    bool m_isPrivateAccount = false;

    QString m_facebookAccessToken;
    QJsonObject m_facebookUserData;
    QDateTime m_facebookAccessTokenExpirationDate;
    QStringList m_facebookPermissions;
    QJsonArray m_facebookFriends;

    QString m_tumblrEmail;
    QString m_tumblrPassword;
    bool m_didAuthorizeTumblr = false;
    QString m_tumblrAccessToken;
    QString m_tumblrAccessSecret;
    QJsonObject m_tumblrPrimaryBlogInfo;

    QString m_twitterAccountId;
    QJsonObject m_twitterUserData;
    QStringList m_twitterFriends;
    std::shared_ptr<SocialAccount> m_twitterAccount;
    QString m_sinaWeiboAccountId;
    QJsonObject m_sinaWeiboUserData;
    QStringList m_sinaWeiboFriends;
    std::shared_ptr<SocialAccount> m_sinaWeiboAccount;

    QString m_authId;
    int m_syncState = 0;
    QStringList m_altEmails;
    QString m_website = QStringLiteral("");
    std::shared_ptr<PushSettings> m_pushSettings = std::make_shared<PushSettings>();

    base::DelegateList<AppUserDelegate> m_delegates;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    std::unique_ptr<net::RequestQueue> m_queue;
    std::shared_ptr<net::HttpRequest> m_downloadProfilePicRequest;
    std::shared_ptr<net::HttpRequestDelegate> m_downloadCallbacks;

    QString m_facebookSessionKey;   // names the token store's entry; not a secret
    std::shared_ptr<services::FacebookSession> m_facebook;
    bool m_isAuthorizingFB = false;
    bool m_isGettingFacebookUserData = false;
    std::shared_ptr<net::HttpRequest> m_facebookUserDataRequest;
    std::shared_ptr<net::HttpRequest> m_facebookFriendsRequest;
    std::shared_ptr<int> m_facebookFriendsToken;   // the friends request still wanted
    std::shared_ptr<FacebookTimelineAlert> m_facebookTimelineAlertView;

    bool m_isAuthorizingTumblr = false;
    std::shared_ptr<kit::AlertView> m_tumblrLoginAlert;
    std::shared_ptr<kit::AlertView> m_tumblrRetryAlertView;
    std::shared_ptr<net::HttpRequest> m_tumblrRequest;
    std::shared_ptr<net::HttpRequestDelegate> m_tumblrCallbacks;
};
