#pragma once

#include "platform/services/AccountStore.h"
#include "platform/services/SocialRequest.h"
#include "rezuraviziz/foundation/SerializableObject.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <vector>

class SocialAccount;

enum class SocialAccountType : std::int32_t { Twitter = 0, Facebook = 1, SinaWeibo = 2 };

// What a request asks the network for: publishing asks for "publish_actions" and "email", everything else
// for "email" alone.
enum SocialPermissionType : int { SocialPermissionRead = 1, SocialPermissionPublish = 2 };

enum class SocialRequestAction { Friends = 1, Post = 2, Profile = 3 };

// What a social account reports, always on the main thread; a delegate overrides the reports it answers.
class SocialAccountDelegate {
public:
    virtual ~SocialAccountDelegate() = default;

    virtual void onFailedToLoginSocialAccount(SocialAccount&) {}
    virtual void onLoginSuccessful(SocialAccount&) {}
    virtual void onFailedToGetUserData(SocialAccount&) {}
    virtual void onGetUserDataSuccessful(SocialAccount&) {}
    virtual void onGetFriendsSuccessful(SocialAccount&) {}
    virtual void onFailedToGetFriends(SocialAccount&) {}
    virtual void onLogOut(SocialAccount&) {}
    virtual void onTweetSuccessful(SocialAccount&) {}
    virtual void onTweetFailed(SocialAccount&) {}
    virtual void onNoAccountFound(SocialAccount&) {}
};

// One of the computer's accounts of a social network, used by this app: asks the person for access, picks
// the account (asking when there are several), reads its profile and, for Twitter, the ids it follows, and
// posts a status with an optional GIF. Reports to one delegate that it does not own. Main thread only; made
// with std::make_shared.
class SocialAccount final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("SocialAccount"); }

    SocialAccountType socialAccountType() const { return m_socialAccountType; }
    void setSocialAccountType(SocialAccountType type) { m_socialAccountType = type; }

    std::shared_ptr<SocialAccountDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SocialAccountDelegate> delegate) { m_delegate = std::move(delegate); }

    // Asks for access and chooses an account; reports onLoginSuccessful or onFailedToLoginSocialAccount.
    void authorizeSocialNetwork(SocialAccountType type, int permissionType = 0);
    // The chosen account's profile: onGetUserDataSuccessful (userData() filled) or onFailedToGetUserData.
    void updateUserData();
    // The ids the chosen Twitter account follows: onGetFriendsSuccessful (friends() filled) or
    // onFailedToGetFriends. Without an account it starts a login instead.
    void getFriends();
    // Posts text, with the GIF at gifCachePath() when set: onTweetSuccessful, onTweetFailed or onNoAccountFound.
    void tweet(const QString& text);
    // Forgets the chosen account, then reports onLogOut.
    void logout();

    bool isAuthorized() const { return !m_accountId.isEmpty(); }
    bool isAuthorizing() const { return m_isAuthorizing; }
    bool isGettingUserData() const { return m_isGettingUserData; }
    bool isGettingFriends() const { return m_isGettingFriends; }

    // Lets go of the friends request; its transfer runs on and its result is still reported.
    void cancelFriendsRequest();
    bool hasFrendsRequestObject() const { return m_friendsRequest != nullptr; }

    // The identifier of the chosen account in the store.
    const QString& accountId() const { return m_accountId; }
    void setAccountId(QString accountId) { m_accountId = std::move(accountId); }
    // The network's own id of the chosen account.
    const QString& properAccountId() const { return m_properAccountId; }
    void setProperAccountId(QString userId) { m_properAccountId = std::move(userId); }
    // The accounts offered at the last choice, at most four.
    const std::vector<services::SocialNetworkAccount>& accounts() const { return m_accounts; }
    const QJsonObject& userData() const { return m_userData; }
    // Text ids, exact whatever their size.
    const QStringList& friends() const { return m_friends; }
    const QString& gifCachePath() const { return m_gifCachePath; }
    void setGifCachePath(QString path) { m_gifCachePath = std::move(path); }

    // "Twitter", "Facebook", the Sina Weibo service name, or "account".
    QString getSocialNetworkTitle() const;
    services::SocialService getSLServiceType() const;
    static QString getACAccountIdentifier(SocialAccountType type);

private:
    std::weak_ptr<SocialAccount> weakSelf();
    services::AccountStore& accountStore();
    services::AccessOptions accessOptions(int permissionType) const;

    void didGetAccess(bool granted);
    void chooseAccount(int index);
    void reportLoginFailure(const char* reason);
    QUrl requestUrl(SocialRequestAction action) const;
    void runRequest(SocialRequestAction action, const QString& text = {});
    void startRequest(SocialRequestAction action, const QString& text, bool granted);
    void requestFinished(SocialRequestAction action, const services::SocialRequest::Response& response);
    void reportRequestFailure(SocialRequestAction action);

    // Tells the delegate, if it is still there.
    template<class Fn>
    void report(Fn&& fn)
    {
        if (auto delegate = m_delegate.lock())
            fn(*delegate, *this);
    }

    bool m_isAuthorizing = false;
    bool m_isGettingUserData = false;
    bool m_isGettingFriends = false;
    QString m_accountId;
    std::vector<services::SocialNetworkAccount> m_accounts;
    SocialAccountType m_socialAccountType = SocialAccountType::Twitter;
    QJsonObject m_userData;
    std::unique_ptr<services::AccountStore> m_accountStore;
    QStringList m_friends;
    std::shared_ptr<services::SocialRequest> m_friendsRequest;
    QString m_properAccountId;
    QString m_gifCachePath;
    std::weak_ptr<SocialAccountDelegate> m_delegate;
};
