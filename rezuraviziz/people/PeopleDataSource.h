#pragma once

#include "rezuraviziz/model/AppDataServerBridge.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class AppUser;
class PeopleDataSource;
class Rezuraviziz;

// What a people list shows: 0 a given list, 1 a user search, 2 the users a user follows, 3 a user's followers,
// 4 the likers and 5 the reposters of a cine, 6 the suggested users of a category.
enum PeopleKind {
    PeopleKindGiven = 0,
    PeopleKindSearch = 1,
    PeopleKindFriends = 2,
    PeopleKindFollowers = 3,
    PeopleKindLikers = 4,
    PeopleKindReposters = 5,
    PeopleKindCategory = 6,
};

class PeopleDataSourceDelegate {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;
    virtual ~PeopleDataSourceDelegate() = default;
    // A slice of the list, at [location, location + length) of the whole; no users and (0, 0) when there are
    // no more.
    virtual void didInsertPeople(const Users& /*users*/, int /*location*/, int /*length*/, PeopleDataSource&) {}
    virtual void failedToInsertPeople(PeopleDataSource&) {}
};

// The users of one people list: a given list, or one request of at most 1000 users for its kind, handed out
// in slices of 150 without further requests.
class PeopleDataSource final : public AppDataServerBridgeDelegate, public std::enable_shared_from_this<PeopleDataSource> {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;
    static constexpr int requestLimit = 1000;
    static constexpr int sliceLength = 150;

    static std::shared_ptr<PeopleDataSource> peopleDataSourceWithKind(int kind, std::shared_ptr<AppUser> user, Users users,
                                                                      std::shared_ptr<Rezuraviziz> cine = nullptr,
                                                                      QString category = {});
    ~PeopleDataSource() override;

    void setDelegate(std::weak_ptr<PeopleDataSourceDelegate> delegate) { m_delegate = std::move(delegate); }
    int kind() const { return m_kind; }
    // The users handed out so far; none (not an empty list) before the first slice.
    std::optional<Users> users() const;
    // A name of the kind for analytics.
    QString dataSourceType() const;
    bool isRefreshing() const { return m_currentRequest != nullptr; }
    const std::shared_ptr<AppUser>& user() const { return m_user; }

    void refresh();
    void search(const QString& term);
    // The next slice; with none held, the list asked for again (after a failed search, that search).
    void loadNext();
    // Stops the running request, whose answer then never comes; what is held stays.
    void cancel();

private:
    PeopleDataSource(int kind, std::shared_ptr<AppUser> user, Users users, std::shared_ptr<Rezuraviziz> cine, QString category);
    void answerReplies();
    void restart();
    void takeReply(const QVariantMap& userData, const QString& listKey, bool trackSearch);
    void failed();
    void handOutSlice();

    std::weak_ptr<PeopleDataSourceDelegate> m_delegate;
    int m_kind;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    Users m_internalUsers;
    int m_currentEndIndex = 0;
    AppDataServerBridge::Request m_currentRequest;
    std::shared_ptr<AppUser> m_user;
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    QString m_category;
    QString m_failedSearch;   // the term of the search whose request failed last; the Load More tap asks it again
    QString m_searchTerm;
};
