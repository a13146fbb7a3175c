/*
 * Keeps social-network accounts and the person's access decision for each network in one JSON file
 * under the library path. Every public method reads the whole file with readStore(), and those
 * that change it write it back whole with writeStore(). No state lives in an AccountStore object
 * apart from the file. Access is asked for with a prompt, and callers that ask while it is showing
 * wait for the same answer.
 */
#include "platform/services/AccountStore.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/services/PromptPresenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <map>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcAccounts, "kelmora.services.accounts")

constexpr qint64 maxStoreFileSize = 1024 * 1024;

struct ServiceNames {
    SocialService service;
    const char* identifier;
    const char* displayName;
};
// identifier is the key used in the file's "type" field and "access" object, and displayName
// appears in the prompt.
const ServiceNames serviceNames[] = {
    {SocialService::Twitter, "twitter", "Twitter"},
    {SocialService::Facebook, "facebook", "Facebook"},
    {SocialService::SinaWeibo, "sinaweibo", "Sina Weibo"},
};

const ServiceNames& namesOf(SocialService service)
{
    return *std::find_if(std::begin(serviceNames), std::end(serviceNames), [service](const ServiceNames& n) { return n.service == service; });
}

std::optional<SocialService> serviceWithIdentifier(const QString& identifier)
{
    for (const ServiceNames& names : serviceNames) {
        // Exact, case-sensitive match, so an unknown identifier gives nothing.
        if (identifier == QLatin1String(names.identifier))
            return names.service;
    }
    return std::nullopt;
}

struct StoreFile {
    std::vector<SocialNetworkAccount> accounts;
    // A network with no entry has not been decided yet, which is not the same as a refusal.
    std::map<SocialService, bool> access;
};

SocialNetworkAccount accountFromJSON(const QJsonObject& json, SocialService service)
{
    SocialNetworkAccount account;
    account.identifier = json.value(QLatin1String("identifier")).toString();
    // The network comes from the caller, which read it from the "type" field, and absent fields
    // read as empty.
    account.service = service;
    account.username = json.value(QLatin1String("username")).toString();
    account.properties = json.value(QLatin1String("properties")).toObject();
    const QJsonObject credential = json.value(QLatin1String("credential")).toObject();
    account.credential.oauthToken = credential.value(QLatin1String("oauthToken")).toString();
    account.credential.oauthTokenSecret = credential.value(QLatin1String("oauthTokenSecret")).toString();
    account.credential.accessToken = credential.value(QLatin1String("accessToken")).toString();
    return account;
}

QJsonObject accountToJSON(const SocialNetworkAccount& account)
{
    // The same keys that accountFromJSON() reads, plus "type" so that readStore() can tell the
    // network.
    return {
        {QStringLiteral("identifier"), account.identifier},
        {QStringLiteral("type"), accountTypeIdentifier(account.service)},
        {QStringLiteral("username"), account.username},
        {QStringLiteral("properties"), account.properties},
        {QStringLiteral("credential"),
         QJsonObject {{QStringLiteral("oauthToken"), account.credential.oauthToken},
                      {QStringLiteral("oauthTokenSecret"), account.credential.oauthTokenSecret},
                      {QStringLiteral("accessToken"), account.credential.accessToken}}},
    };
}

// A missing or unreadable file reads as an empty store.
StoreFile readStore()
{
    StoreFile store;
    // Leftover temporaries of interrupted atomic writes are cleared before every read.
    base::ArchiveWriter::clearStaleTemporaries(AccountStore::storePath());
    QFile file(AccountStore::storePath());
    if (!file.exists())
        return store;
    // A file over 1 MiB is refused like one that cannot be opened.
    if (file.size() > maxStoreFileSize || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAccounts) << "the account store cannot be read";
        return store;
    }
    // Text that is not a JSON object gives an empty object, and so no accounts.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& entry : root.value(QLatin1String("accounts")).toArray()) {
        const QJsonObject json = entry.toObject();
        // Entries with an unknown "type" are dropped, and are gone from the file after the next
        // write.
        if (auto service = serviceWithIdentifier(json.value(QLatin1String("type")).toString()))
            store.accounts.push_back(accountFromJSON(json, *service));
    }
    const QJsonObject access = root.value(QLatin1String("access")).toObject();
    for (const ServiceNames& names : serviceNames) {
        const QJsonValue granted = access.value(QLatin1String(names.identifier));
        // Only boolean values count, and anything else leaves the network undecided.
        if (granted.isBool())
            store.access[names.service] = granted.toBool();
    }
    return store;
}

bool writeStore(const StoreFile& store)
{
    QJsonArray accounts;
    for (const SocialNetworkAccount& account : store.accounts)
        accounts.append(accountToJSON(account));
    QJsonObject access;
    for (const auto& [service, granted] : store.access)
        access.insert(accountTypeIdentifier(service), granted);
    const QJsonObject root {{QStringLiteral("accounts"), accounts}, {QStringLiteral("access"), access}};
    QString error;
    // Writes every account and every decided network, replacing the whole content of the file.
    if (!base::writeFileAtomically(AccountStore::storePath(), QJsonDocument(root).toJson(QJsonDocument::Compact), &error)) {
        qCWarning(lcAccounts) << "the account store cannot be written:" << error;
        return false;
    }
    return true;
}

Prompt accessPrompt(SocialService service, const AccessOptions& options)
{
    const QString name = QString::fromLatin1(namesOf(service).displayName);
    QString message = QStringLiteral("The app asks to use the %1 accounts set up on this computer.").arg(name);
    if (!options.permissions.isEmpty())
        message += QStringLiteral(" It asks for: %1.").arg(options.permissions.join(QStringLiteral(", ")));
    // Button 0 refuses and button 1 grants, which is how requestAccessToAccountsWithType() reads
    // the answer.
    return {QStringLiteral("Allow Access to %1 Accounts?").arg(name), message,
            {QStringLiteral("Don't Allow"), QStringLiteral("OK")}};
}

// Completions waiting for the answer to an open access prompt, by network.
std::map<SocialService, std::vector<std::function<void(bool)>>>& waitingForAnswer()
{
    // A network's prompt is open while its list here is not empty.
    static std::map<SocialService, std::vector<std::function<void(bool)>>> waiting;
    return waiting;
}

}

QString accountTypeIdentifier(SocialService service)
{
    return QString::fromLatin1(namesOf(service).identifier);
}

QString AccountStore::storePath()
{
    return base::libraryPath() + QStringLiteral("/SocialAccounts.json");
}

void AccountStore::requestAccessToAccountsWithType(SocialService service, const AccessOptions& options,
                                                   std::function<void(bool granted)> completion)
{
    const StoreFile store = readStore();
    if (const auto decided = store.access.find(service); decided != store.access.end()) {
        base::dispatchMain([completion = std::move(completion), granted = decided->second] { completion(granted); });
        return;
    }
    auto& waiting = waitingForAnswer()[service];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1)
        return;   // the prompt is already showing
    // The prompt shows the first caller's options only; callers who join later get the same
    // answer.
    presentPrompt(accessPrompt(service, options), [service](int button) {
        // Only "OK", index 1, grants, while "Don't Allow" and an unanswered prompt refuse. A fresh
        // AccountStore can store the answer because all state is in the file.
        const bool granted = button == 1;
        // A prompt that went away unanswered refuses this time only; the person is asked again later.
        if (button >= 0)
            AccountStore().setAccessGranted(service, granted);
        // The list is emptied before the completions run, so one that asks again opens a new
        // prompt; two callers waiting when OK is pressed both get true.
        const auto completions = std::exchange(waitingForAnswer()[service], {});
        for (const auto& completion : completions)
            completion(granted);
    });
}

void AccountStore::setAccessGranted(SocialService service, bool granted)
{
    StoreFile store = readStore();
    // Read, change, write, so the file's other accounts and decisions are kept.
    store.access[service] = granted;
    writeStore(store);
}

std::vector<SocialNetworkAccount> AccountStore::accountsWithAccountType(SocialService service) const
{
    StoreFile store = readStore();
    std::vector<SocialNetworkAccount> accounts;
    // operator[] on the local copy reads an undecided network as false, so undecided and refused
    // networks both give an empty list.
    if (!store.access[service])
        return accounts;
    std::copy_if(store.accounts.begin(), store.accounts.end(), std::back_inserter(accounts),
                 [service](const SocialNetworkAccount& account) { return account.service == service; });
    return accounts;
}

bool AccountStore::isServiceAvailable(SocialService service) const
{
    const StoreFile store = readStore();
    // Unlike accountsWithAccountType(), this ignores the access decision.
    return std::any_of(store.accounts.begin(), store.accounts.end(),
                       [service](const SocialNetworkAccount& account) { return account.service == service; });
}

QString AccountStore::saveAccount(SocialNetworkAccount account)
{
    // An empty identifier gets a new upper-case UUID without braces.
    if (account.identifier.isEmpty())
        account.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    StoreFile store = readStore();
    auto existing = std::find_if(store.accounts.begin(), store.accounts.end(),
                                 [&](const SocialNetworkAccount& a) { return a.identifier == account.identifier; });
    // An account with the same identifier is replaced in place and keeps its position.
    if (existing != store.accounts.end())
        *existing = account;
    else
        store.accounts.push_back(account);
    // An empty string tells the caller that the file was not written.
    return writeStore(store) ? account.identifier : QString();
}

bool AccountStore::removeAccount(const QString& identifier)
{
    StoreFile store = readStore();
    const auto removed = std::erase_if(store.accounts, [&](const SocialNetworkAccount& a) { return a.identifier == identifier; });
    // False when no account had the identifier, in which case nothing is written, or when the
    // write fails.
    return removed > 0 && writeStore(store);
}

}
