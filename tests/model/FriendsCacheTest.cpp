/*
 * Drives FriendsCache against a FakeService that answers the "allFriends" call: loading, order and
 * search entries, saving at most a thousand friends while keeping every id, follows and unfollows,
 * and loads that overlap, fail or outlive destroy(). The fixture points the "serviceUrl" setting
 * at the fake service, signs in a user with an auth token, and gives each test a fresh default
 * cache, which it resets again on tear-down. A reply is either answered at once or held until
 * release(), which is how a test makes changes while a load is on its way.
 */
#include "rezuraviziz/model/FriendsCache.h"

#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/model/AppUser.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"
#include "tests/support/FakeService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

class FriendsCacheTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The setting lasts only while the optional holds it, so tear-down resets it after the
        // cache is gone.
        serviceUrl.emplace("serviceUrl", service.baseUrl());
        auto me = makeUser("99", "Me");
        // A user with an id and a token; the signed-out check at the end of
        // OneLoadAtATimeAndNoneAfterDestroy shows that without one no load starts.
        me->setAuthId("tok");
        setCurrentUser(me);
        // Reset before the shared instance is taken, so a cache held by an earlier test is not
        // reused.
        FriendsCache::resetDefaultCacheForTesting();
        cache = FriendsCache::defaultCache();
    }

    void TearDown() override
    {
        cache.reset();
        FriendsCache::resetDefaultCacheForTesting();
        serviceUrl.reset();
        ModelTest::TearDown();
    }

    static QByteArray friendsReply(const QJsonArray& friends)
    {
        // The body the fake service sends for "allFriends": a compact object whose "friends"
        // member is the list.
        return QJsonDocument(QJsonObject {{"friends", friends}}).toJson(QJsonDocument::Compact);
    }

    // Loads the cache from a reply; true when the load's success block ran.
    bool load(const QJsonArray& friends)
    {
        // Routed without a hold, so nothing has to be released for this load to finish.
        service.route("allFriends", {200, friendsReply(friends)});
        bool loaded = false;
        cache->asyncLoadFriends([&](const FriendsCache::Users&) { loaded = true; });
        return runUntil([&] { return loaded; });
    }

    static QStringList namesOf(const FriendsCache::Users& users)
    {
        QStringList names;
        for (const auto& user : users)
            names.append(user->name());
        return names;
    }

    FakeService service;
    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<FriendsCache> cache;
};

TEST_F(FriendsCacheTest, KeepsEveryFriendSearchableAndWritesAtMostAThousand)
{
    QJsonArray friends;
    // Names are padded to four digits so that name order matches number order: "friend 0999" sorts
    // before "friend 1000".
    for (int i = 0; i < 1200; ++i)
        friends.append(QJsonObject {{"id", i}, {"name", QString("friend %1").arg(i, 4, 10, QChar('0'))}});
    ASSERT_TRUE(load(friends));
    ASSERT_EQ(cache->friends()->size(), 1200u);
    EXPECT_EQ(cache->friendIds()->size(), 1200);
    EXPECT_EQ(cache->searchFriends("friend 1150").size(), 1u);
    EXPECT_EQ(cache->friendsInfo()->back()->name(), "friend 1199");

    cache->save();
    // The test waits for the archive writes and drains events, so the list below is read after the
    // save has finished.
    base::ArchiveWriter::waitForWrites();
    processEvents();
    EXPECT_EQ(cache->friends()->size(), 1200u) << "saving keeps the whole list in memory";
    EXPECT_EQ(cache->searchFriends("friend 1150").size(), 1u);

    // A fresh default cache reads the saved file, so the checks below see what was written: the
    // first 1,000 friends by name, with all 1,200 ids.
    FriendsCache::resetDefaultCacheForTesting();
    const auto restored = FriendsCache::defaultCache();
    ASSERT_TRUE(restored->isLoaded());
    EXPECT_EQ(restored->friends()->size(), 1000u);
    EXPECT_EQ(restored->friendsInfo()->size(), 1000u);
    EXPECT_EQ(restored->friendIds()->size(), 1200);
    EXPECT_EQ(restored->friends()->back()->name(), "friend 0999");
    // Traced alongside "Émile Zola" in the next test: the strings are letters only and
    // accent-folded, then folded, then only lowercased. "friend 0000" has no accent, and its
    // letters alone are "friend", so its last two strings are the same.
    EXPECT_EQ(restored->friendsInfo()->front()->searchStrings(), QStringList({"friend", "friend 0000", "friend 0000"}));
}

TEST_F(FriendsCacheTest, OrdersByNameLettersFirstAndFoldsAccents)
{
    ASSERT_TRUE(load({QJsonObject {{"id", "1"}, {"name", "zoe"}}, QJsonObject {{"id", "2"}, {"name", "42 Club"}},
                      QJsonObject {{"id", "3"}, {"name", "Bob"}}, QJsonObject {{"id", "4"}, {"name", "alice"}},
                      QJsonObject {{"id", "5"}, {"name", "Émile Zola"}}, QJsonObject {{"id", "6"}, {"name", ""}},
                      QJsonObject {{"name", "No Id"}}, QJsonObject {{"id", "3"}, {"name", "Bob"}, {"fb_id", 77}}}));
    // Expected order: case is ignored, "Émile Zola" sorts after "zoe", and a name starting with a
    // digit goes last. The empty name and the entry without an id are left out, and both "Bob"
    // entries stay in input order, so index 2 holds the later one.
    EXPECT_EQ(namesOf(*cache->friends()), QStringList({"alice", "Bob", "Bob", "zoe", "Émile Zola", "42 Club"}));
    // The ids are 1 to 5: the empty-named entry's id 6 is not counted.
    EXPECT_EQ(cache->friendIds()->size(), 5) << "one id per friend, twice-sent ids once";
    EXPECT_EQ(FriendSearchEntry::searchStringsForName("Émile Zola"), QStringList({"emilezola", "emile zola", "émile zola"}));
    ASSERT_EQ(cache->searchFriends("emile").size(), 1u);
    EXPECT_EQ(cache->searchFriends("Émile").size(), 1u);
    // A query that runs the letters together, as "emilezo" does, is found through the letters-only
    // string.
    EXPECT_EQ(cache->searchFriends("emilezo").size(), 1u);
    // The numeric fb_id 77 comes back as the string "77".
    EXPECT_EQ(cache->friends()->at(2)->facebookUserData().value("id").toString(), "77");
}

TEST_F(FriendsCacheTest, FollowsAndUnfollowsKeepTheIdsInStep)
{
    const auto ada = makeUser("42", "Ada");
    cache->addFriend(ada);
    EXPECT_TRUE(cache->hasFriendId("42"));
    EXPECT_FALSE(cache->isLoaded()) << "before a load only the ids learn of a follow";

    ASSERT_TRUE(load({QJsonObject {{"id", "42"}, {"name", "Ada"}}}));
    cache->addFriend(ada);
    EXPECT_EQ(cache->friends()->size(), 1u);
    EXPECT_EQ(cache->friendsInfo()->size(), 1u) << "a known friend gets no second entry";
    const auto bob = makeUser("43", "Bob"), abe = makeUser("45", "Abe");
    // New follows go to the end unsorted: once Ada is removed the order is Bob, Abe, not Abe, Bob.
    cache->addFriend(bob);
    cache->addFriend(abe);
    EXPECT_EQ(cache->friends()->size(), 3u);
    const auto entryNames = [&] {
        QStringList names;
        for (const auto& entry : *cache->friendsInfo())
            names << entry->name();
        return names;
    };
    EXPECT_EQ(entryNames(), (QStringList {"Ada"})) << "a follow is searchable from the next load";
    EXPECT_TRUE(cache->searchFriends("bo").empty());
    cache->removeFriend(makeUser("44", "Cyd"));
    EXPECT_EQ(cache->friends()->size(), 3u);
    cache->removeFriend(ada);
    EXPECT_FALSE(cache->hasFriendId("42"));
    EXPECT_EQ(namesOf(*cache->friends()), (QStringList {"Bob", "Abe"}));
    EXPECT_EQ(entryNames(), (QStringList {"Ada"})) << "an unfollowed friend is found until the next load";
    EXPECT_EQ(cache->searchFriends("ada").size(), 1u);
}

TEST_F(FriendsCacheTest, OneLoadAtATimeAndNoneAfterDestroy)
{
    // The reply is held until release(), so the second call below arrives while the first load is
    // still waiting.
    service.route("allFriends", FakeReply::hold(200, friendsReply({QJsonObject {{"id", "1"}, {"name", "A"}}})));
    int first = 0, second = 0;
    cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++first; });
    cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++second; });
    ASSERT_TRUE(runUntil([&] { return service.pending("allFriends") == 1; }));
    service.release();
    ASSERT_TRUE(runUntil([&] { return first == 1; }));
    // The call made while a load was pending sent no request of its own.
    EXPECT_EQ(second, 0);
    EXPECT_EQ(service.requests("allFriends").size(), 1);

    cache->save();
    base::ArchiveWriter::waitForWrites();
    ASSERT_TRUE(QFile::exists(cache->saveFullFilePath()));
    service.route("allFriends", FakeReply::hold(200, friendsReply({QJsonObject {{"id", "2"}, {"name", "B"}}})));
    cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++first; });
    ASSERT_TRUE(runUntil([&] { return service.pending("allFriends") == 1; }));
    // destroy() comes while the second load's reply is still held, so that answer arrives after
    // it.
    cache->destroy();
    service.release();
    processEvents();
    cache->save();
    base::ArchiveWriter::waitForWrites();
    processEvents();
    // The block of the load outstanding at destroy() never ran, the cache is not loaded, and the
    // file saved earlier is gone even after another save.
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(cache->isLoaded());
    EXPECT_FALSE(QFile::exists(cache->saveFullFilePath()));

    // Signed out: nothing starts.
    setCurrentUser(AppUser::user());
    cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++first; });
    EXPECT_FALSE(cache->isLoading());
}

// A load's list is made when the load is sent. A follow or an unfollow made while it is on its way (a slow link, a
// long list) is not undone when it comes, and is found or not by name at once; a load asked for meanwhile (as a
// follow's answer asks) is made once it has come, with the blocks of each start asked for, and its list, the
// service's, is the last word. Without a change, the running load serves them all and their blocks never run.
TEST_F(FriendsCacheTest, AFollowOrUnfollowMadeWhileALoadRunsOutlastsThatLoadsList)
{
    const auto ada = makeUser("42", "Ada"), cy = makeUser("44", "Cy");
    const QJsonObject adaJSON {{"id", "42"}, {"name", "Ada"}}, cyJSON {{"id", "44"}, {"name", "Cy"}};
    struct Case {
        const char* name;
        std::function<void()> change;   // made while the load's answer is held
        bool askAgain;                  // a load is asked for meanwhile
        QStringList namesOnceCome;      // the friends once the held list (Ada alone) has come
        QJsonArray nextList;            // what the service answers a second load; empty: none is made
        QStringList namesAtLast;        // the friends once everything has come
    };
    // Traced for "follow passed over by the service": Cy is followed while Ada's held list is on
    // its way, so once that list comes the friends are Ada and Cy. The load asked for meanwhile
    // then gets a list with Ada alone, and that list wins.
    const Case cases[] = {
        {"follow answered", [&] { cache->addFriend(cy); }, true, {"Ada", "Cy"}, {adaJSON, cyJSON}, {"Ada", "Cy"}},
        {"follow passed over by the service", [&] { cache->addFriend(cy); }, true, {"Ada", "Cy"}, {adaJSON}, {"Ada"}},
        {"follow not answered yet", [&] { cache->addFriend(cy); }, false, {"Ada", "Cy"}, {}, {"Ada", "Cy"}},
        {"unfollow", [&] { cache->removeFriend(ada); }, false, {}, {}, {}},
        {"follow refused", [&] { cache->addFriend(cy); cache->removeFriend(cy); }, false, {"Ada"}, {}, {"Ada"}},
        {"follow then unfollow", [&] { cache->addFriend(cy); cache->removeFriend(cy); cache->removeFriend(ada); }, false, {}, {}, {}},
        {"nothing", [] {}, true, {"Ada"}, {}, {"Ada"}},
    };
    const auto idsOf = [](const QStringList& names) {
        QSet<QString> ids;
        for (const QString& name : names)
            ids.insert(name == "Ada" ? "42" : "44");
        return ids;
    };
    // An empty query is relied on to list every search entry, so the names can be compared whole.
    const auto searchable = [&] {
        QStringList names;
        for (const auto& entry : cache->searchFriends({}))
            names << entry->name();
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own default cache loaded with Ada alone, so no case sees
        // another's follows.
        FriendsCache::resetDefaultCacheForTesting();
        cache = FriendsCache::defaultCache();
        // Cleared so the counts at the end cover only this case: the first load, the held load,
        // and the second load when one is made.
        service.clearRequests();
        ASSERT_TRUE(load({adaJSON}));

        service.route("allFriends", FakeReply::hold(200, friendsReply({adaJSON})));
        int first = 0, second = 0;
        cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++first; });
        ASSERT_TRUE(runUntil([&] { return service.pending("allFriends") == 1; }));
        c.change();
        if (c.askAgain) {
            cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++second; });
            // Two asks while the load runs: one more request is expected, and both blocks run when
            // its answer comes.
            cache->asyncLoadFriends([&](const FriendsCache::Users&) { ++second; });
        }
        const bool loadsAgain = !c.nextList.isEmpty();
        // Routed before the release, so a second request sent once the held reply comes is held
        // with this list; an empty list means the case expects no second request.
        service.route("allFriends", FakeReply::hold(200, friendsReply(c.nextList)));
        service.release();
        ASSERT_TRUE(runUntil([&] { return first == 1; }));
        EXPECT_EQ(namesOf(*cache->friends()), c.namesOnceCome);
        EXPECT_EQ(searchable(), c.namesOnceCome);
        EXPECT_EQ(*cache->friendIds(), idsOf(c.namesOnceCome));

        if (loadsAgain) {
            ASSERT_TRUE(runUntil([&] { return service.pending("allFriends") == 1; })) << "no second load";
            service.release();
            ASSERT_TRUE(runUntil([&] { return second == 2; })) << "the blocks of both starts asked for meanwhile";
        }
        ASSERT_TRUE(settle());
        EXPECT_FALSE(cache->isLoading());
        EXPECT_EQ(service.requests("allFriends").size(), loadsAgain ? 3 : 2);
        EXPECT_EQ(second, loadsAgain ? 2 : 0);
        EXPECT_EQ(namesOf(*cache->friends()), c.namesAtLast);
        EXPECT_EQ(searchable(), c.namesAtLast);
        EXPECT_EQ(*cache->friendIds(), idsOf(c.namesAtLast));
    }
}

// A load that fails keeps what the cache has, the changes made meanwhile with it, and asks for nothing more.
TEST_F(FriendsCacheTest, AFailedLoadKeepsTheChangesMadeWhileItRan)
{
    ASSERT_TRUE(load({QJsonObject {{"id", "42"}, {"name", "Ada"}}}));
    // A held 500 reply makes this load fail only after the follow below has been made.
    service.route("allFriends", FakeReply::hold(500, "{}"));
    int failures = 0;
    cache->asyncLoadFriends({}, [&] { ++failures; });
    ASSERT_TRUE(runUntil([&] { return service.pending("allFriends") == 1; }));
    cache->addFriend(makeUser("44", "Cy"));
    // Asked while the failing load runs; the request count below shows that nothing is sent for it
    // after the failure.
    cache->asyncLoadFriends();
    service.release();
    ASSERT_TRUE(runUntil([&] { return failures == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("allFriends").size(), 2);
    EXPECT_FALSE(cache->isLoading());
    EXPECT_EQ(namesOf(*cache->friends()), (QStringList {"Ada", "Cy"}));
    EXPECT_TRUE(cache->hasFriendId("44"));
}

}
