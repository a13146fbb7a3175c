#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using service::Id;
using service::Outcome;
using service::ServiceStore;

constexpr std::int64_t start = 1'900'000'000;   // Unix seconds
// The bounds the README states: a deleted post's key is kept 30 days, and a writer's newest 1000.
constexpr std::int64_t thirtyDays = 30 * 24 * 3600;
constexpr int keysPerWriter = 1000;

// The first number sql reads from the store's file; -1 when it cannot be read.
std::int64_t countIn(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return count;
}

std::int64_t keptKeys(const std::string& path)
{
    return countIn(path, "SELECT count(*) FROM deleted_keys");
}

class ServiceStoreDeletedKeys : public StoreOfTwo {
protected:
    void SetUp() override
    {
        StoreOfTwo::SetUp();
        if (HasFatalFailure())
            return;
        cine = publish(*store, ada);
    }
    service::CommentRecord keyed(const std::string& key) const
    {
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = bo;
        comment.text = "words " + key;
        comment.textXml = "<comment>words " + key + "</comment>";
        comment.localId = key;
        return comment;
    }
    // Bo's comment with the key, posted and deleted at the time given; its id.
    Id postedAndDeleted(const std::string& key, std::int64_t at) const
    {
        Id id = 0;
        EXPECT_EQ(store->addComment(keyed(key), {}, &id), Outcome::Done);
        EXPECT_EQ(store->deleteComment(cine, id, bo, at), Outcome::Done);
        return id;
    }
    // Whether the comment sent again with its key is answered as the deleted one rather than stored anew.
    bool recognised(const std::string& key, Id deletedId) const
    {
        Id id = 0;
        return store->addComment(keyed(key), {}, &id) == Outcome::Done && id == deletedId
               && store->comments(cine, 10).empty();
    }

    Id cine = 0;
};

// A resend after the app's own retry (half a minute), or its next start, is still recognised however many posts the
// writer deleted meanwhile up to the bound; past the bound's count or age the oldest keys go.
TEST_F(ServiceStoreDeletedKeys, AreKeptWellPastTheAppsResendAndNoLonger)
{
    const Id first = postedAndDeleted("first", start);
    EXPECT_TRUE(recognised("first", first));
    for (int i = 1; i < keysPerWriter; ++i)
        postedAndDeleted("k" + std::to_string(i), start + 30);
    EXPECT_EQ(keptKeys(path), keysPerWriter);
    EXPECT_TRUE(recognised("first", first));
    // One more past the count: the oldest post's key goes, and the count stays.
    postedAndDeleted("over", start + 60);
    EXPECT_EQ(keptKeys(path), keysPerWriter);
    Id again = 0;
    EXPECT_EQ(store->addComment(keyed("first"), {}, &again), Outcome::Done);
    EXPECT_NE(again, first);   // stored anew: its key was forgotten
    EXPECT_EQ(store->deleteComment(cine, again, bo, start + 61), Outcome::Done);
    // Thirty days after the keys deleted at start + 30 they are all still there; a second later they go at the
    // next delete.
    const Id late = postedAndDeleted("late", start + 30 + thirtyDays);
    EXPECT_EQ(keptKeys(path), keysPerWriter);
    EXPECT_TRUE(recognised("late", late));
    postedAndDeleted("later", start + 31 + thirtyDays);
    EXPECT_EQ(keptKeys(path), 4);   // "over", "first" deleted again, "late" and "later"
}

// Deleting a cine takes its reposts from the counts of the people who reposted it, and of no one else.
TEST(ServiceStoreDeleteCine, TakesEachReposterOneRepostDown)
{
    QTemporaryDir dir;
    auto store = ServiceStore::open(dir.path().toStdString() + "/kelmora.db", nullptr);
    ASSERT_TRUE(store);
    const Id ada = newUser(*store, "Ada"), bo = newUser(*store, "Bo"), cy = newUser(*store, "Cy");
    const Id gone = publish(*store, ada), kept = publish(*store, ada);
    for (const Id who : {bo, cy})
        ASSERT_EQ(store->repost(gone, who, true), Outcome::Done);
    ASSERT_EQ(store->repost(kept, bo, true), Outcome::Done);
    ASSERT_EQ(store->like(gone, cy, true), Outcome::Done);
    ASSERT_EQ(store->deleteCine(gone, ada, nullptr), Outcome::Done);
    const struct { const char* who; Id id; int reposts; int cines; } cases[] = {
        {"its creator", ada, 0, 1}, {"a reposter of another cine too", bo, 1, 0}, {"a reposter", cy, 0, 0}};
    for (const auto& c : cases) {
        const auto user = store->user(c.id);
        ASSERT_TRUE(user) << c.who;
        EXPECT_EQ(user->repostsCount, c.reposts) << c.who;
        EXPECT_EQ(user->publicCreationsCount, c.cines) << c.who;
    }
    // Its notices went with it; the other cine's stays.
    const auto acts = store->personalActivity(ada, std::nullopt, 10);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].cineId, kept);
}

// A delete that stopped with the service (the cine gone, its reposts, likes and notices not yet) is finished when
// the store opens again: nothing of the cine stays, and its reposter's count is right.
TEST_F(ServiceStoreDeletedKeys, WhatAStoppedDeleteLeftIsTakenAwayWhenTheStoreOpens)
{
    ASSERT_EQ(store->like(cine, bo, true), Outcome::Done);
    ASSERT_EQ(store->repost(cine, bo, true), Outcome::Done);
    ASSERT_EQ(store->user(bo)->repostsCount, 1);
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string stopped = "INSERT INTO cine_leftovers(cine_id) VALUES(" + std::to_string(cine) + "); DELETE FROM cines WHERE id = "
                                + std::to_string(cine) + "; DELETE FROM posts WHERE is_repost = 0;";
    ASSERT_EQ(sqlite3_exec(db, stopped.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    const std::string of = " WHERE cine_id = " + std::to_string(cine);
    for (const char* table : {"posts", "likes", "activities", "cine_leftovers"})
        EXPECT_EQ(countIn(path, "SELECT count(*) FROM " + std::string(table) + of), 0) << table;
    EXPECT_EQ(store->user(bo)->repostsCount, 0);
}

// A privacy change that stopped with the service before the cine's reposts took it is followed when the store
// opens again.
TEST_F(ServiceStoreDeletedKeys, APrivacyChangeThatStoppedIsFollowedWhenTheStoreOpens)
{
    ASSERT_EQ(store->repost(cine, bo, true), Outcome::Done);
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string stopped = "INSERT INTO privacy_followers(cine_id) VALUES(" + std::to_string(cine) + "); UPDATE cines SET "
                                "private = 1 WHERE id = " + std::to_string(cine) + ";";
    ASSERT_EQ(sqlite3_exec(db, stopped.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    const std::string of = std::to_string(cine);
    EXPECT_EQ(countIn(path, "SELECT count(*) FROM posts WHERE private = 0 AND cine_id = " + of), 0);
    EXPECT_EQ(countIn(path, "SELECT count(*) FROM privacy_followers"), 0);
}

}
