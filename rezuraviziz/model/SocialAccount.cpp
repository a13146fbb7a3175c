#include "rezuraviziz/model/SocialAccount.h"

#include "platform/base/Settings.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"

namespace {

constexpr int maxOfferedAccounts = 4;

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

std::weak_ptr<SocialAccount> SocialAccount::weakSelf()
{
    return std::static_pointer_cast<SocialAccount>(shared_from_this());
}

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
        services::Prompt choice {getSocialNetworkTitle(), MivoGetLocalizedText(62), {}};
        for (const services::SocialNetworkAccount& account : m_accounts)
            choice.buttons.append(account.username);
        services::presentPrompt(choice, [weak = weakSelf()](int button) {
            if (auto self = weak.lock())
                self->chooseAccount(button);
        });
        return;
    }

    const QString title = getSocialNetworkTitle();
    const QString message = granted
        ? MivoGetLocalizedText(206)
        : QStringLiteral("Kelmora has not been given access to ") + title
            + QStringLiteral(". Please open iOS settings and turn on access for Kelmora");
    // Whatever account list an earlier choice left, a refused or empty login fails.
    services::presentPrompt({title, message, {MivoGetLocalizedText(80)}}, [weak = weakSelf()](int) {
        if (auto self = weak.lock())
            self->reportLoginFailure();
    });
}

void SocialAccount::chooseAccount(int index)
{
    if (index < 0 || index >= int(m_accounts.size())) {
        reportLoginFailure();
        return;
    }
    const services::SocialNetworkAccount& account = m_accounts[size_t(index)];
    m_accountId = account.identifier;
    m_properAccountId = MivoGetStringValue(account.properties.value(QStringLiteral("user_id")));
    report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onLoginSuccessful(self); });
    m_isAuthorizing = false;
}

void SocialAccount::reportLoginFailure()
{
    report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onFailedToLoginSocialAccount(self); });
    m_isAuthorizing = false;
}

void SocialAccount::logout()
{
    m_accountId = QString();
    m_userData = {};
    m_accounts.clear();
    m_accountStore.reset();
    report([](SocialAccountDelegate& delegate, SocialAccount& self) { delegate.onLogOut(self); });
}

void SocialAccount::cancelFriendsRequest()
{
    m_friendsRequest.reset();
}
