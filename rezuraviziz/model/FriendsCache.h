#pragma once

#include "rezuraviziz/foundation/SerializableRootObject.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppUser;

// One friend as the name pickers search it: the name, the user, and the three texts a typed term is matched
// against, in this order: letters only, accents folded, lower case ("emilezola", "emile zola", "émile zola";
// "søren" folds to "soren").
class FriendSearchEntry final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("FriendSearchEntry"); }

    const QString& name() const { return m_name; }
    const std::shared_ptr<AppUser>& user() const { return m_user; }
    const QStringList& searchStrings() const { return m_searchStrings; }

    // The three search texts of a name, folded with ICU: every people search of the app folds names with this.
    static QStringList searchStringsForName(const QString& name);
    static std::shared_ptr<FriendSearchEntry> entryForUser(const std::shared_ptr<AppUser>& user);
    // Names that start with a letter first, then the rest, each group in plain text order of the lower-case name.
    static bool isOrderedBefore(const FriendSearchEntry& a, const FriendSearchEntry& b);
    // One of the search texts contains term, folded the same way.
    bool matches(const QString& term) const;

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    QString m_name;
    std::shared_ptr<AppUser> m_user;
    QStringList m_searchStrings;
};

class FriendsCacheDelegate {
public:
    virtual ~FriendsCacheDelegate() = default;
    virtual void friendsCacheDidLoadFriends() {}
};

// The signed-in user's friends (the users they follow): loaded from the service, parsed in the background into
// users and search entries sorted by name, kept in the Library file "friendsCache". Every friend stays in
// memory and searchable; the file keeps the first maxSavedFriends of them (and every id). Main thread only.
class FriendsCache final : public SerializableRootObject, public AppDataServerBridgeDelegate {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;
    using Entries = std::vector<std::shared_ptr<FriendSearchEntry>>;

    static constexpr int maxSavedFriends = 1000;

    QString archiveClassName() const override { return QStringLiteral("FriendsCache"); }

    FriendsCache();
    ~FriendsCache() override;

    // The shared cache, read from "friendsCache" on first use or made new.
    static std::shared_ptr<FriendsCache> defaultCache();
    // Tests only: the next defaultCache() reads the file again.
    static void resetDefaultCacheForTesting();

    // Null until the first load (or when restored without them).
    const std::optional<Users>& friends() const { return m_friends; }
    const std::optional<QSet<QString>>& friendIds() const { return m_friendIds; }
    const std::optional<Entries>& friendsInfo() const { return m_friendsInfo; }
    bool isLoaded() const { return m_friends.has_value(); }
    bool isLoading() const { return m_state != 0; }
    bool hasFriendId(const QString& id) const { return m_friendIds && m_friendIds->contains(id); }

    // The entries one of whose search texts contains term, in order.
    Entries searchFriends(const QString& term) const;

    void setDelegate(std::weak_ptr<FriendsCacheDelegate> delegate) { m_delegate = std::move(delegate); }

    // Starts a load for the signed-in user unless one runs. A start while a load runs is made once that load has
    // succeeded if the friends changed since it was sent (its list may predate the change), with the blocks of every
    // such start; otherwise it is ignored and its blocks never run.
    void asyncLoadFriends(std::function<void(const Users&)> success = {}, std::function<void()> failure = {});
    // Keep the ids and the friends in step with a follow or an unfollow; the search entries wait for the next load.
    // A change made while a load runs is also made again on that load's list, so that a list the service made before
    // the change does not undo it.
    void addFriend(const std::shared_ptr<AppUser>& user);
    void removeFriend(const std::shared_ptr<AppUser>& user);
    void clear();
    static std::shared_ptr<FriendSearchEntry> searchDictionaryForUser(const std::shared_ptr<AppUser>& user)
    {
        return FriendSearchEntry::entryForUser(user);
    }

    // Deletes the file, forgets every friend and cancels the load; the cache never saves again.
    void destroy();

    void encodeWithCoder(base::ArchiveEncoder& coder) const override;
    void initWithCoder(const base::ArchiveDecoder& coder) override;

private:
    struct Parsed {
        QSet<QString> ids;
        Users friends;
        Entries entries;
    };
    static Parsed parseFriends(const QJsonValue& reply);
    void setDefaultValues();
    const std::shared_ptr<AppDataServerBridge>& bridge();
    void allFriendsDidSucceed(const QVariantMap& userData);
    void allFriendsDidFail(const QVariantMap& userData);
    // Makes the follows and unfollows recorded since the running load was sent on its parsed list.
    void applyChangesSinceSent(Parsed& parsed) const;
    void forgetChangesSinceSent();

    // A follow (with the user) or an unfollow made while a load runs.
    struct Change {
        std::shared_ptr<AppUser> user;
        bool followed = false;
    };

    std::optional<Users> m_friends;
    std::optional<QSet<QString>> m_friendIds;
    std::optional<Entries> m_friendsInfo;
    std::weak_ptr<FriendsCacheDelegate> m_delegate;
    std::shared_ptr<AppDataServerBridge> m_bridge;
    std::function<void(const Users&)> m_successBlock;
    std::function<void()> m_failureBlock;
    int m_state = 0;
    AppDataServerBridge::Request m_currentRequest;
    std::vector<Change> m_changesSinceSent;   // in order, for the running load
    // The starts asked for while the load runs, their blocks in order, kept until the load ends.
    bool m_loadAgain = false;
    std::function<void(const Users&)> m_loadAgainSuccess;
    std::function<void()> m_loadAgainFailure;
};
