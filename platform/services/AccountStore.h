#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace services {

// The social networks whose accounts the computer keeps for its apps.
enum class SocialService { Twitter, Facebook, SinaWeibo };

// "twitter", "facebook", "sinaweibo": how the store names each network's accounts.
QString accountTypeIdentifier(SocialService service);

// What a network needs to accept a request made for the account.
struct AccountCredential {
    QString oauthToken;        // OAuth 1.0 token and its secret (Twitter)
    QString oauthTokenSecret;
    QString accessToken;       // OAuth 2.0 bearer token (Facebook, Sina Weibo)
};

// One account set up on the computer.
struct SocialNetworkAccount {
    QString identifier;        // unique in the store; given by saveAccount()
    SocialService service = SocialService::Twitter;
    QString username;
    QJsonObject properties;    // "user_id": the network's own id of the account, as text
    AccountCredential credential;
};

// What an app asks for when it asks for a network's accounts.
struct AccessOptions {
    QString facebookAppId;
    QStringList permissions;
    QString audience;
};

// The computer's social accounts, kept with their credentials in a private file of the Library folder
// (mode 0600). An app sees a network's accounts only once the person has allowed it; the first request for
// a network asks through the prompt presenter and the answer is kept. Main thread only.
class AccountStore {
public:
    // The store file.
    static QString storePath();

    // Asks for the network's accounts. completion runs on the main thread, never before this returns, with
    // whether the person allows the app to use them.
    void requestAccessToAccountsWithType(SocialService service, const AccessOptions& options,
                                         std::function<void(bool granted)> completion);

    // The person's answer for the network, as the settings change it; later requests get it without asking.
    void setAccessGranted(SocialService service, bool granted);

    // The network's accounts in the order they were added; none until access is granted.
    std::vector<SocialNetworkAccount> accountsWithAccountType(SocialService service) const;

    // The network has an account set up on the computer, whether or not the app may use it (what the
    // composer of a network asks before it offers itself).
    bool isServiceAvailable(SocialService service) const;

    // Adds an account, or replaces the one with its identifier; a new account gets an identifier. Returns
    // the identifier, or a null string when the file could not be written.
    QString saveAccount(SocialNetworkAccount account);
    bool removeAccount(const QString& identifier);
};

}
