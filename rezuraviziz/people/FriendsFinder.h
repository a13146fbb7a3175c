#pragma once

#include "rezuraviziz/appstate/FriendsSearch.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class FriendsFinder;

enum FriendsFinderState { FriendsFinderIdle = 0, FriendsFinderCollecting = 1, FriendsFinderAsking = 2 };
// The sources, always worked in this order.
enum FriendsFinderSource { FriendsFinderNone = 0, FriendsFinderTwitter = 1, FriendsFinderFacebook = 2, FriendsFinderAddressBook = 3 };

// One friend search for the signed-in user over Twitter, Facebook and the address book's e-mail addresses:
// it collects the identifiers of every chosen source, then asks the service, source by source, which belong
// to its users. Only e-mail addresses leave the address book, and only after the person allowed reading it.
class FriendsFinder final : public FriendsSearch,
                            public AppUserDelegate,
                            public AppDataServerBridgeDelegate,
                            public std::enable_shared_from_this<FriendsFinder> {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;

    static std::shared_ptr<FriendsFinder> finderWithFindingOnTwitter(bool twitter, bool facebook, bool addressBook);
    ~FriendsFinder() override;

    void findFriends() override;
    void cancelFindFriends() override;
    bool isFindingFriends() const { return m_state != FriendsFinderIdle; }
    bool autoFollowFriends() const { return m_autoFollowFriends; }
    void setAutoFollowFriends(bool follow) { m_autoFollowFriends = follow; }
    void setDelegate(std::weak_ptr<FriendsFinderDelegate> delegate) override { m_delegate = std::move(delegate); }
    const Users& friends() const { return m_friends; }
    int state() const { return m_state; }
    int findingFriendsState() const { return m_findingFriendsState; }
    int loadingFriendsState() const { return m_loadingFriendsState; }

    // AppUserDelegate
    void didGetTwitterFriendsForAppUser(AppUser&, const QStringList& friendIds) override;
    void failedToGetTwitterFriendsForAppUser(AppUser&) override;
    void didGetFacebookFriendsForAppUser(AppUser&, const QJsonArray& result) override;
    void failedToGetFacebookFriendsForAppUser(AppUser&) override;

    // The address book's e-mail addresses joined by ",", read only with the person's permission (asked first
    // when never asked); done runs on the main thread with the empty text when reading is not allowed.
    static void readAddressBookEmails(std::function<void(const QString& emails)> done);

private:
    FriendsFinder(bool twitter, bool facebook, bool addressBook);
    void answerReplies();
    void loadSource(int source);
    void loadAfter(int source);
    void didLoadEmailFriends(const QString& emails);
    void updateStateAndFindFriends();
    void askSource(int source);
    void askAfter(int source);
    void parseFriends(const QVariantMap& userData);
    void notifySuccess();
    void notifyFailure(bool afterServicePhase);
    bool chosen(int source) const;

    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    Users m_friends;
    int m_state = FriendsFinderIdle;
    bool m_findingOnTwitter;
    bool m_findingOnFacebook;
    bool m_findingWithAddressBook;
    int m_findingFriendsState = FriendsFinderNone;
    QSet<QString> m_existingFriendIds;
    std::weak_ptr<FriendsFinderDelegate> m_delegate;
    QString m_commaSeparatedTwitterFriends;
    QString m_commaSeparatedFacebookFriends;
    QString m_commaSeparatedEmailFriends;
    int m_loadingFriendsState = FriendsFinderNone;
    AppDataServerBridge::Request m_currentServerBridgeRequest;
    bool m_cancelledAddressBookTask = false;
    bool m_autoFollowFriends = false;
    std::weak_ptr<AppUser> m_currentUser;
};
