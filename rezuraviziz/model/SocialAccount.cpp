/*
 * Drives one social-network account through chains of asynchronous steps. For a login,
 * authorizeSocialNetwork asks the account store for access, didGetAccess takes or offers up to
 * four accounts, and either chooseAccount records the choice or reportLoginFailure gives up. For
 * reads and posts, runRequest leads to startRequest and then requestFinished; each asks for access
 * again and finds the chosen account anew by its identifier. Callbacks capture only a weak
 * pointer, so a destroyed account drops late answers. Busy flags stop a second concurrent login,
 * profile read or friends read, and are cleared after the delegate hears the outcome.
 */
#include "rezuraviziz/model/SocialAccount.h"

#include "platform/base/Settings.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcSocialAccount, "kelmora.model.socialaccount")

constexpr int maxOfferedAccounts = 4;

// Twitter, and any value outside the enum, map to the Twitter service.
services::SocialService serviceOfType(SocialAccountType type)
{
    switch (type) {
    case SocialAccountType::Facebook:
        return services::SocialService::Facebook;
    case SocialAccountType::SinaWeibo:
        return services::SocialService::SinaWeibo;
    case SocialAccountType::Twitter:
        break;
    }
    return services::SocialService::Twitter;
}

}

// The object must be owned by a shared_ptr. Every asynchronous callback below captures this weak
// pointer, so an answer that arrives after destruction is dropped.
std::weak_ptr<SocialAccount> SocialAccount::weakSelf()
{
    return std::static_pointer_cast<SocialAccount>(shared_from_this());
}

// The store is built on first use, and again after logout has reset it.
services::AccountStore& SocialAccount::accountStore()
{
    if (!m_accountStore)
        m_accountStore = std::make_unique<services::AccountStore>();
    return *m_accountStore;
}

QString SocialAccount::getSocialNetworkTitle() const
{
    switch (m_socialAccountType) {
    case SocialAccountType::Twitter:
        return QStringLiteral("Twitter");
    case SocialAccountType::Facebook:
        return QStringLiteral("Facebook");
    case SocialAccountType::SinaWeibo:
        return MivoGetSinaWeiboServiceName();
    }
    return QStringLiteral("account");
}

services::SocialService SocialAccount::getSLServiceType() const
{
    return serviceOfType(m_socialAccountType);
}

QString SocialAccount::getACAccountIdentifier(SocialAccountType type)
{
    return services::accountTypeIdentifier(serviceOfType(type));
}

// Only Facebook gets filled options; the other networks get default ones. Publish asks for two
// permissions. Read, the default 0 and any other value ask for email alone.
services::AccessOptions SocialAccount::accessOptions(int permissionType) const
{
    services::AccessOptions options;
    if (m_socialAccountType != SocialAccountType::Facebook)
        return options;
    options.facebookAppId = base::setting(QStringLiteral("facebookAppId"));
    options.permissions = permissionType == SocialPermissionPublish
        ? QStringList {QStringLiteral("publish_actions"), QStringLiteral("email")}
        : QStringList {QStringLiteral("email")};
    options.audience = QStringLiteral("friends");
    return options;
}

// A call made while a login is running is ignored, even one for another network. The type is
// stored before the request, so getSLServiceType and the later steps use the new type.
void SocialAccount::authorizeSocialNetwork(SocialAccountType type, int permissionType)
{
    if (m_isAuthorizing)
        return;
    m_socialAccountType = type;
    m_isAuthorizing = true;
    accountStore().requestAccessToAccountsWithType(getSLServiceType(), accessOptions(permissionType),
                                                   [weak = weakSelf()](bool granted) {
                                                       if (auto self = weak.lock())
                                                           self->didGetAccess(granted);
                                                   });
}

// The list is built only when access was given; a refusal goes straight to the failure prompt. A
// single account is taken without asking, and several accounts become prompt buttons.
void SocialAccount::didGetAccess(bool granted)
{
    std::vector<services::SocialNetworkAccount> available =
        granted ? accountStore().accountsWithAccountType(getSLServiceType()) : std::vector<services::SocialNetworkAccount> {};
    if (!available.empty()) {
        if (available.size() > maxOfferedAccounts)
            available.resize(maxOfferedAccounts);
        m_accounts = std::move(available);
        if (m_accounts.size() == 1) {
            chooseAccount(0);
            return;
        }
        // The buttons follow m_accounts in order, so the index of the pressed button is the index
        // that chooseAccount looks up.
        services::Prompt choice {getSocialNetworkTitle(), MivoGetLocalizedText(62), {}};
        for (const services::SocialNetworkAccount& account : m_accounts)
            choice.buttons.append(account.username);
        services::presentPrompt(choice, [weak = weakSelf()](int button) {
            if (auto self = weak.lock())
                self->chooseAccount(button);
        });
        return;
    }

    // The failure prompt has one button, and any press on it ends in reportLoginFailure with the
    // reason chosen here.
    const QString title = getSocialNetworkTitle();
    const QString message = granted
        ? MivoGetLocalizedText(206)
        : QStringLiteral("Kelmora has not been given access to ") + title
            + QStringLiteral(". Please open iOS settings and turn on access for Kelmora");
    // Whatever account list an earlier choice left, a refused or empty login fails.
    const char* reason = granted ? "no account of the network on this computer" : "access to the accounts not given";
    services::presentPrompt({title, message, {MivoGetLocalizedText(80)}}, [weak = weakSelf(), reason](int) {
        if (auto self = weak.lock())
            self->reportLoginFailure(reason);
    });
}

// Any index outside the offered list, a negative one for example, fails the login. The delegate
// hears of success while isAuthorizing() still returns true; the flag clears afterwards.
void SocialAccount::chooseAccount(int index)
{
    if (index < 0 || index >= int(m_accounts.size())) {
        reportLoginFailure("no account chosen");
        return;
    }
    const services::SocialNetworkAccount& account = m_accounts[size_t(index)];
    m_accountId = account.identifier;
    m_properAccountId = MivoGetStringValue(account.properties.value(QStringLiteral("user_id")));
    report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onLoginSuccessful(self); });
    m_isAuthorizing = false;
}

void SocialAccount::reportLoginFailure(const char* reason)
{
    qCWarning(lcSocialAccount) << getSocialNetworkTitle() << "login failed:" << reason;
    report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onFailedToLoginSocialAccount(self); });
    m_isAuthorizing = false;
}

// Clears the chosen account, the user data and the offered list. It drops the store, so the next
// access request starts from a new one.
void SocialAccount::logout()
{
    m_accountId = QString();
    m_userData = {};
    m_accounts.clear();
    m_accountStore.reset();
    report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onLogOut(self); });
}

// This only drops the hold on the request. Its handler still reaches requestFinished through the
// weak pointer.
void SocialAccount::cancelFriendsRequest()
{
    m_friendsRequest.reset();
}

// Picks a setting, its fallback root and a path for the network, then joins root and path with
// exactly one slash. A root ending in two slashes loses both, so for a Twitter post the result is
// root/1/statuses/update.json. Facebook and Sina Weibo have no friends path, so Friends gives an
// empty URL, which startRequest reports as a failure.
QUrl SocialAccount::requestUrl(SocialRequestAction action) const
{
    struct Api { const char* setting; const char* fallback; const char* profile; const char* friends; const char* post; };
    static const Api twitter {"twitterApiUrl", "https://api.twitter.com", "1/account/verify_credentials.json",
                              "1/friends/ids.json?cursor=-1", "1/statuses/update.json"};
    static const Api facebook {"facebookGraphUrl", "https://graph.facebook.com", "me", nullptr, "me/feed"};
    static const Api sinaWeibo {"sinaWeiboApiUrl", "https://api.weibo.com", "2/users/show.json?uid=", nullptr,
                                "2/statuses/upload.json"};
    const Api& api = m_socialAccountType == SocialAccountType::Facebook ? facebook
        : m_socialAccountType == SocialAccountType::SinaWeibo         ? sinaWeibo
                                                                      : twitter;
    QString path;
    switch (action) {
    case SocialRequestAction::Profile:
        path = QString::fromLatin1(api.profile);
        // The Sina Weibo profile path ends in "uid=", so the percent-encoded network id goes after
        // it. A user id of 123 gives 2/users/show.json?uid=123.
        if (m_socialAccountType == SocialAccountType::SinaWeibo)
            path += QString::fromLatin1(QUrl::toPercentEncoding(m_properAccountId));
        break;
    case SocialRequestAction::Friends:
        if (!api.friends)
            return {};
        path = QString::fromLatin1(api.friends);
        break;
    case SocialRequestAction::Post:
        path = QString::fromLatin1(api.post);
        break;
    }
    QString root = base::setting(QString::fromLatin1(api.setting), QString::fromLatin1(api.fallback));
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return QUrl(root + QLatin1Char('/') + path);
}

// Does nothing, and reports nothing, when no account is chosen or a profile read is already
// running.
void SocialAccount::updateUserData()
{
    if (!isAuthorized() || m_isGettingUserData)
        return;
    m_isGettingUserData = true;
    runRequest(SocialRequestAction::Profile);
}

// Without a chosen account it only starts a login with the default permission. The caller must ask
// again after onLoginSuccessful.
void SocialAccount::getFriends()
{
    if (m_isGettingFriends)
        return;
    if (!isAuthorized()) {
        authorizeSocialNetwork(m_socialAccountType);
        return;
    }
    m_isGettingFriends = true;
    runRequest(SocialRequestAction::Friends);
}

// Each post replaces the store with a new one. Posts have no busy flag, so they can overlap.
void SocialAccount::tweet(const QString& text)
{
    m_accountStore = std::make_unique<services::AccountStore>();
    runRequest(SocialRequestAction::Post, text);
}

void SocialAccount::runRequest(SocialRequestAction action, const QString& text)
{
    const int permission = action == SocialRequestAction::Post ? SocialPermissionPublish : SocialPermissionRead;
    accountStore().requestAccessToAccountsWithType(getSLServiceType(), accessOptions(permission),
                                                   [weak = weakSelf(), action, text](bool granted) {
                                                       if (auto self = weak.lock())
                                                           self->startRequest(action, text, granted);
                                                   });
}

// Refused access fails the action at once. The chosen account is looked up again, by identifier,
// in the store's current list.
void SocialAccount::startRequest(SocialRequestAction action, const QString& text, bool granted)
{
    if (!granted) {
        reportRequestFailure(action);
        return;
    }
    const auto accounts = accountStore().accountsWithAccountType(getSLServiceType());
    const auto account = std::find_if(accounts.begin(), accounts.end(),
                                      [&](const services::SocialNetworkAccount& a) { return a.identifier == m_accountId; });
    // A post whose account has vanished is reported as onNoAccountFound, with no onTweetFailed. A
    // read first logs out, so the delegate hears onLogOut before the failure.
    if (account == accounts.end()) {
        if (action == SocialRequestAction::Post) {
            report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onNoAccountFound(self); });
            return;
        }
        logout();
        reportRequestFailure(action);
        return;
    }
    const QUrl url = requestUrl(action);
    if (url.isEmpty()) {
        reportRequestFailure(action);
        return;
    }

    const bool post = action == SocialRequestAction::Post;
    net::QueryPairs parameters;
    if (post) {
        const QString name = m_socialAccountType == SocialAccountType::Facebook ? QStringLiteral("message") : QStringLiteral("status");
        parameters.append({name, text});
    }
    auto request = services::SocialRequest::make(getSLServiceType(),
                                                 post ? services::SocialRequest::Method::Post : services::SocialRequest::Method::Get,
                                                 url, std::move(parameters));
    request->setAccount(*account);
    // The whole GIF is read into memory and sent as the "pic" part, whatever the network. A file
    // that cannot be opened fails the post before anything is sent.
    if (post && !m_gifCachePath.isEmpty()) {
        QFile gif(m_gifCachePath);
        if (!gif.open(QIODevice::ReadOnly)) {
            reportRequestFailure(action);
            return;
        }
        request->addMultipartData(gif.readAll(), QStringLiteral("pic"), QStringLiteral("image/gif"), QStringLiteral("kelmora.gif"));
    }
    // Only the friends request is kept, and it is the one that hasFrendsRequestObject and
    // cancelFriendsRequest see.
    if (action == SocialRequestAction::Friends)
        m_friendsRequest = request;
    request->performRequestWithHandler([weak = weakSelf(), action](const services::SocialRequest::Response& response) {
        if (auto self = weak.lock())
            self->requestFinished(action, response);
    });
}

// A transport error fails every action. Reads accept only status 200, while a post accepts any
// 2xx, so 201 counts as posted.
void SocialAccount::requestFinished(SocialRequestAction action, const services::SocialRequest::Response& response)
{
    if (response.transportError) {
        reportRequestFailure(action);
        return;
    }
    switch (action) {
    case SocialRequestAction::Friends: {
        if (response.statusCode != 200) {
            reportRequestFailure(action);
            return;
        }
        // Each entry of the "ids" array becomes a string. With no "ids" array the list ends up
        // empty, and success is still reported.
        const QJsonValue ids = MivoGetJSONValue(MivoDecodeJSONData(response.body).toObject(), QStringLiteral("ids"));
        m_friends.clear();
        for (const QJsonValue& id : ids.toArray())
            m_friends.append(MivoGetStringValue(id));
        report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onGetFriendsSuccessful(self); });
        m_isGettingFriends = false;
        return;
    }
    case SocialRequestAction::Profile:
        if (response.statusCode != 200) {
            reportRequestFailure(action);
            return;
        }
        m_userData = MivoDecodeJSONData(response.body).toObject();
        // The flag is cleared only after the delegate is told, so a new read started from inside
        // that callback is ignored.
        report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onGetUserDataSuccessful(self); });
        m_isGettingUserData = false;
        return;
    case SocialRequestAction::Post:
        // A post that the network refused did not happen, whatever the body says.
        if (response.statusCode < 200 || response.statusCode > 299) {
            reportRequestFailure(action);
            return;
        }
        report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onTweetSuccessful(self); });
        return;
    }
}

// Sends the failure report that matches the action and clears that action's busy flag. Posts have
// no flag to clear.
void SocialAccount::reportRequestFailure(SocialRequestAction action)
{
    switch (action) {
    case SocialRequestAction::Friends:
        report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onFailedToGetFriends(self); });
        m_isGettingFriends = false;
        return;
    case SocialRequestAction::Profile:
        report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onFailedToGetUserData(self); });
        m_isGettingUserData = false;
        return;
    case SocialRequestAction::Post:
        report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onTweetFailed(self); });
        return;
    }
}
