/*
 * Runs the Twitter and Sina Weibo sign-in, profile and friends steps on the user, and handles the
 * replies its SocialAccount objects send back as their delegate. The usual path is: an authorize
 * call, then onLoginSuccessful, which stores the account id and requests the profile, then
 * onGetUserDataSuccessful, which fills in the name, description and picture or starts the Kelmora
 * sign-in through Twitter. Each account object is created on first use and released again in
 * onLogOut. Facebook replies reach the same handlers, but only a failed Facebook login is passed
 * on to the delegates.
 */
#include "rezuraviziz/model/AppUser.h"

#include "platform/base/Dispatch.h"
#include "platform/services/AccountStore.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/model/SocialAccount.h"

// The Twitter and Sina Weibo logins through the computer's accounts. Twitter and Sina Weibo run the same steps;
// each step reaches the network's own members through its SocialLogin.

struct AppUser::SocialLogin {
    // Network given to a newly made SocialAccount, so its replies can be traced back to this
    // entry.
    SocialAccountType type;
    // Id of the account chosen on the computer; it is cleared on logout and given back to a fresh
    // account object before profile and friends requests.
    QString AppUser::*accountId;
    // Last profile received; it is emptied on logout and when fetching the profile fails.
    QJsonObject AppUser::*userData;
    // Holds a friends list only while onGetFriendsSuccessful hands it to the delegates.
    QStringList AppUser::*friends;
    // Made lazily by socialAccount and set back to null by onLogOut.
    std::shared_ptr<SocialAccount> AppUser::*account;
};

// Every type other than SinaWeibo maps to the Twitter entry, Facebook included, so each caller
// turns Facebook away before it gets here. Both tables are function-local statics and are built
// once.
const AppUser::SocialLogin& AppUser::socialLogin(SocialAccountType type)
{
    static const SocialLogin twitter {SocialAccountType::Twitter, &AppUser::m_twitterAccountId, &AppUser::m_twitterUserData,
                                      &AppUser::m_twitterFriends, &AppUser::m_twitterAccount};
    static const SocialLogin sinaWeibo {SocialAccountType::SinaWeibo, &AppUser::m_sinaWeiboAccountId,
                                        &AppUser::m_sinaWeiboUserData, &AppUser::m_sinaWeiboFriends, &AppUser::m_sinaWeiboAccount};
    return type == SocialAccountType::SinaWeibo ? sinaWeibo : twitter;
}

bool AppUser::canAuthorizeTwitter()
{
    // Builds a throwaway AccountStore on each call and asks only whether the computer offers the
    // service.
    return services::AccountStore().isServiceAvailable(services::SocialService::Twitter);
}

bool AppUser::canAuthorizeSinaWeibo()
{
    return services::AccountStore().isServiceAvailable(services::SocialService::SinaWeibo);
}

// Creates the account on first use and makes this user its delegate, which is how every on...
// handler below gets called. The returned reference stays valid until onLogOut releases the
// pointer.
SocialAccount& AppUser::socialAccount(const SocialLogin& login)
{
    auto& account = this->*login.account;
    if (!account) {
        account = std::make_shared<SocialAccount>();
        account->setSocialAccountType(login.type);
        account->setDelegate(std::static_pointer_cast<SocialAccountDelegate>(sharedSelf()));
    }
    return *account;
}

void AppUser::authorizeWithTwitter()
{
    socialAccount(socialLogin(SocialAccountType::Twitter)).authorizeSocialNetwork(SocialAccountType::Twitter);
}

void AppUser::authorizeWithSinaWeibo()
{
    socialAccount(socialLogin(SocialAccountType::SinaWeibo)).authorizeSocialNetwork(SocialAccountType::SinaWeibo);
}

void AppUser::logoutFromSocialNetwork(const SocialLogin& login)
{
    this->*login.accountId = QString();
    this->*login.userData = {};
    // The local shared_ptr keeps the account alive through logout(), even if a reply in that call
    // resets the member.
    if (const auto account = this->*login.account)
        account->logout();
    if (const auto appData = MivoGetAppData())
        appData->save();
}

void AppUser::logoutFromTwitter()
{
    logoutFromSocialNetwork(socialLogin(SocialAccountType::Twitter));
}

void AppUser::logoutFromSinaWeibo()
{
    logoutFromSocialNetwork(socialLogin(SocialAccountType::SinaWeibo));
}

void AppUser::updateUserDataForSocialNetwork(const SocialLogin& login)
{
    // Creates the account object if this run has none yet.
    SocialAccount& account = socialAccount(login);
    // After a restart the account object is new: it learns the account chosen in an earlier run, so the
    // refresh at start-up fetches the profile instead of doing nothing.
    if (!account.isAuthorized() && !(this->*login.accountId).isEmpty())
        account.setAccountId(this->*login.accountId);
    account.updateUserData();
}

void AppUser::updateUserDataForTwitter()
{
    updateUserDataForSocialNetwork(socialLogin(SocialAccountType::Twitter));
}

void AppUser::updateUserDataForSinaWeibo()
{
    updateUserDataForSocialNetwork(socialLogin(SocialAccountType::SinaWeibo));
}

void AppUser::getFriendsForSocialNetwork(const SocialLogin& login)
{
    // Copies the pointer, so there is no lazy creation here: without an earlier authorize or
    // profile refresh in this run, no friends request is sent.
    const auto account = this->*login.account;
    if (!account)
        return;
    // Unlike the profile refresh, this applies the stored id every time, whether or not the
    // account is authorized.
    if (!(this->*login.accountId).isEmpty())
        account->setAccountId(this->*login.accountId);
    account->getFriends();
}

void AppUser::getFriendsForTwitter()
{
    getFriendsForSocialNetwork(socialLogin(SocialAccountType::Twitter));
}

void AppUser::getFriendsForSinaWeibo()
{
    getFriendsForSocialNetwork(socialLogin(SocialAccountType::SinaWeibo));
}

void AppUser::cancelFriendsRequestForTwitter()
{
    // Does nothing when no account object exists, and so no request can be pending.
    if (m_twitterAccount)
        m_twitterAccount->cancelFriendsRequest();
}

void AppUser::cancelFriendsRequestForSinaWeibo()
{
    if (m_sinaWeiboAccount)
        m_sinaWeiboAccount->cancelFriendsRequest();
}

// Stores the id, turns sharing on for that network in the default options, tells the delegates,
// and only then asks for the profile. Any non-Twitter type that gets past the Facebook check is
// treated as Sina Weibo.
void AppUser::onLoginSuccessful(SocialAccount& account)
{
    const SocialAccountType type = account.socialAccountType();
    if (type == SocialAccountType::Facebook)
        return;
    const bool twitter = type == SocialAccountType::Twitter;
    // The stored id is what updateUserDataForSocialNetwork hands back to a fresh account object
    // after a restart.
    this->*socialLogin(type).accountId = account.accountId();
    if (const auto appData = MivoGetAppData()) {
        const auto options = appData->defaultSharingOptions();
        if (twitter)
            options->setSharingOnTwitter(true);
        else
            options->setSharingOnSinaWeibo(true);
    }
    tellDelegates([twitter](AppUserDelegate& delegate, AppUser& user) {
        if (twitter)
            delegate.didLoginTwitterForAppUser(user);
        else
            delegate.didLoginSinaWeiboForAppUser(user);
    });
    updateUserDataForSocialNetwork(socialLogin(type));
}

// Reports failures for all three networks; any type that is neither Twitter nor Facebook is
// reported as Sina Weibo.
void AppUser::onFailedToLoginSocialAccount(SocialAccount& account)
{
    const SocialAccountType type = account.socialAccountType();
    tellDelegates([type](AppUserDelegate& delegate, AppUser& user) {
        if (type == SocialAccountType::Twitter)
            delegate.failedToLoginTwitterForAppUser(user);
        else if (type == SocialAccountType::Facebook)
            delegate.failedToLoginFacebookForAppUser(user);
        else
            delegate.failedToLoginSinaWeiboForAppUser(user);
    });
}

void AppUser::onGetUserDataSuccessful(SocialAccount& account)
{
    // Facebook profile replies are ignored: there is no SocialLogin entry for them.
    const SocialAccountType type = account.socialAccountType();
    if (type == SocialAccountType::Facebook)
        return;
    const bool twitter = type == SocialAccountType::Twitter;
    const QJsonObject profile = account.userData();
    this->*socialLogin(type).userData = profile;
    const auto text = [&profile](const char* key) { return MivoGetStringValue(MivoGetJSONValue(profile, QString::fromLatin1(key))); };

    // A Kelmora user only gets blank fields filled in. For example, with an empty name and a set
    // description, only screen_name is taken, and the change is both announced and saved.
    if (isAuthorizedWithKelmora()) {
        const bool takeName = m_name.isEmpty() || m_name == MivoGetUnknownUserName();
        if (takeName)
            m_name = text("screen_name");
        const bool takeDescription = m_description.isEmpty();
        if (takeDescription)
            m_description = text("description");
        if (takeName || takeDescription) {
            notifyDidChange();
            if (const auto appData = MivoGetAppData())
                appData->updateUser(sharedSelf());
        }
        // force is false, so the download is skipped when a local picture exists or a picture URL
        // is already stored. Twitter's address comes from twitterPictureUrl(), Sina Weibo's from
        // the profile's profile_image_url.
        downloadProfilePictureFromUrl(twitter ? twitterPictureUrl() : text("profile_image_url"), false);
    } else if (twitter) {
        authorizeWithKelmoraViaTwitter();
    }
    tellDelegates([twitter](AppUserDelegate& delegate, AppUser& user) {
        if (twitter)
            delegate.didGetTwitterDataForAppUser(user);
        else
            delegate.didGetSinaWeiboDataForAppUser(user);
    });
}

void AppUser::onFailedToGetUserData(SocialAccount& account)
{
    const SocialAccountType type = account.socialAccountType();
    if (type == SocialAccountType::Facebook)
        return;
    // Emptying the profile here stops a stale profile from outliving a failed refresh.
    this->*socialLogin(type).userData = {};
    tellDelegates([type](AppUserDelegate& delegate, AppUser& user) {
        if (type == SocialAccountType::Twitter)
            delegate.failedToGetTwitterDataForAppUser(user);
        else
            delegate.failedToGetSinaWeiboDataForAppUser(user);
    });
}

void AppUser::onGetFriendsSuccessful(SocialAccount& account)
{
    const SocialAccountType type = account.socialAccountType();
    if (type == SocialAccountType::Facebook)
        return;
    // The list is kept in the member only during this call and emptied at the end, so the user
    // keeps no friends list between requests.
    QStringList& friends = this->*socialLogin(type).friends;
    friends = account.friends();
    // A request the screens let go of is still answered; its result goes nowhere.
    if (account.hasFrendsRequestObject()) {
        const QStringList result = friends;
        tellDelegates([type, &result](AppUserDelegate& delegate, AppUser& user) {
            if (type == SocialAccountType::Twitter)
                delegate.didGetTwitterFriendsForAppUser(user, result);
            else
                delegate.didGetSinaWeiboFriendsForAppUser(user, result);
        });
    }
    friends = {};
}

void AppUser::onFailedToGetFriends(SocialAccount& account)
{
    const SocialAccountType type = account.socialAccountType();
    // A failure for a request the screens have let go of is dropped silently, the same as a
    // success.
    if (type == SocialAccountType::Facebook || !account.hasFrendsRequestObject())
        return;
    tellDelegates([type](AppUserDelegate& delegate, AppUser& user) {
        if (type == SocialAccountType::Twitter)
            delegate.failedToGetTwitterFriendsForAppUser(user);
        else
            delegate.failedToGetSinaWeiboFriendsForAppUser(user);
    });
}

void AppUser::onLogOut(SocialAccount& account)
{
    const SocialAccountType type = account.socialAccountType();
    if (type == SocialAccountType::Facebook)
        return;
    // Clears the same fields as logoutFromSocialNetwork, because logging out can also start from
    // the account side.
    const SocialLogin& login = socialLogin(type);
    this->*login.accountId = QString();
    this->*login.userData = {};
    // The account object is still reporting: it is let go once its call has returned.
    if (auto gone = std::exchange(this->*login.account, nullptr))
        base::dispatchMain([gone] {});
}
