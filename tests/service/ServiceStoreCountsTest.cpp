#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using service::Id;
using service::Outcome;
using service::ServiceStore;

// A user's kept counts: follows, followers, reposts, public cines, all cines.
using Counts = std::array<int, 5>;

Counts countsOf(ServiceStore& store, Id user)
{
    const auto u = store.user(user);
    return u ? Counts{u->friendsCount, u->followersCount, u->repostsCount, u->publicCreationsCount, u->allCreationsCount}
             : Counts{-1, -1, -1, -1, -1};
}

TEST(ServiceStoreCounts, EveryWriteThatChangesAUsersCountsKeepsThemRight)
{
    QTemporaryDir dir;
    auto store = ServiceStore::open(dir.path().toStdString() + "/kelmora.db", nullptr);
    ASSERT_TRUE(store);
    const Id ada = newUser(*store, "Ada"), bo = newUser(*store, "Bo"), cy = newUser(*store, "Cy");
    const Id shown = publish(*store, ada, false);
    const Id hidden = publish(*store, ada, true);
    const Id draft = store->createCine(ada);   // no movie yet: counted nowhere
    ASSERT_TRUE(shown && hidden && draft);

    struct Step {
        const char* what;
        std::function<Outcome()> write;
        Counts ada, bo, cy;
    };
    const service::CineMetadata madePrivate = metadataOf(true);
    const Step steps[] = {
        {"start", [] { return Outcome::Done; }, {0, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"bo follows ada", [&] { return store->follow(bo, ada); }, {0, 1, 0, 1, 2}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"again", [&] { return store->follow(bo, ada); }, {0, 1, 0, 1, 2}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        // The like's answer names ada, read ahead on the writer's connection right after the follow forgot her.
        {"cy follows ada and likes her cine",
         [&] {
             std::optional<service::CineRecord> answer;
             const Outcome followed = store->follow(cy, ada);
             return followed == Outcome::Done ? store->like(shown, cy, true, &answer) : followed;
         },
         {0, 2, 0, 1, 2}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
        {"ada follows bo", [&] { return store->follow(ada, bo); }, {1, 2, 0, 1, 2}, {1, 1, 0, 0, 0}, {1, 0, 0, 0, 0}},
        {"bo reposts", [&] { return store->repost(shown, bo, true); }, {1, 2, 0, 1, 2}, {1, 1, 1, 0, 0}, {1, 0, 0, 0, 0}},
        {"cy reposts", [&] { return store->repost(shown, cy, true); }, {1, 2, 0, 1, 2}, {1, 1, 1, 0, 0}, {1, 0, 1, 0, 0}},
        {"cy unreposts", [&] { return store->repost(shown, cy, false); }, {1, 2, 0, 1, 2}, {1, 1, 1, 0, 0}, {1, 0, 0, 0, 0}},
        {"cy unfollows", [&] { return store->unfollow(cy, ada); }, {1, 1, 0, 1, 2}, {1, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},
        {"a third cine", [&] { return publish(*store, ada, false) ? Outcome::Done : Outcome::Failed; },
         {1, 1, 0, 2, 3}, {1, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},
        {"made private", [&] { return store->updateCine(shown, ada, madePrivate); },
         {1, 1, 0, 1, 3}, {1, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},
        {"deleted with its repost", [&] { return store->deleteCine(shown, ada, nullptr); },
         {1, 1, 0, 1, 2}, {1, 1, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"ada blocks bo", [&] { return store->block(ada, bo); }, {0, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.write(), Outcome::Done) << step.what;
        EXPECT_EQ(countsOf(*store, ada), step.ada) << step.what;
        EXPECT_EQ(countsOf(*store, bo), step.bo) << step.what;
        EXPECT_EQ(countsOf(*store, cy), step.cy) << step.what;
    }
}

TEST(ServiceStoreCounts, ADatabaseWithoutKeptCountsGetsThemCountedAtStart)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    Id ada = 0, bo = 0;
    {
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ada = newUser(*store, "Ada");
        bo = newUser(*store, "Bo");
        publish(*store, ada, false);
        publish(*store, ada, true);
        ASSERT_EQ(store->follow(bo, ada), Outcome::Done);
    }
    // The database as an earlier version left it: no count columns.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const char* column : {"friends_count", "followers_count", "reposts_count", "public_creations_count",
                               "all_creations_count"}) {
        const std::string drop = std::string("ALTER TABLE users DROP COLUMN ") + column;
        ASSERT_EQ(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);

    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    EXPECT_EQ(countsOf(*store, ada), (Counts{0, 1, 0, 1, 2}));
    EXPECT_EQ(countsOf(*store, bo), (Counts{1, 0, 0, 0, 0}));
    EXPECT_TRUE(store->integrityCheck());
}

std::vector<Id> idsOf(const std::vector<service::UserRecord>& users)
{
    std::vector<Id> ids;
    for (const auto& user : users)
        ids.push_back(user.id);
    return ids;
}

std::vector<Id> likedCines(ServiceStore& store, Id user)
{
    service::FeedQuery query;
    query.kind = service::FeedKind::Likes;
    query.userId = query.viewerId = query.visibleTo = user;
    query.viewerIsUser = true;
    std::vector<Id> ids;
    for (const auto& entry : store.feed(query))
        ids.push_back(entry.cine.id);
    return ids;
}

// A database whose likes an earlier version kept in a table of their own ids: they are moved into the table kept
// in cine order with their ids, so a cine's likers and a user's liked cines keep their order, a like that already
// exists is still one, and later likes come after.
TEST(ServiceStoreCounts, LikesOfAnOlderDatabaseKeepTheirOrderAndNewLikesComeAfterThem)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    Id ada = 0, bo = 0, cy = 0, first = 0, second = 0;
    {
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ada = newUser(*store, "Ada");
        bo = newUser(*store, "Bo");
        cy = newUser(*store, "Cy");
        first = publish(*store, ada);
        second = publish(*store, ada);
    }
    // The likes as the earlier version kept them, made in this order: cy, then bo on the first cine; bo on the
    // second.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string old = "DROP TABLE likes;"
                            "CREATE TABLE likes(id INTEGER PRIMARY KEY, cine_id INTEGER NOT NULL, "
                            "user_id INTEGER NOT NULL, created_at TEXT NOT NULL);"
                            "CREATE UNIQUE INDEX likes_cine ON likes(cine_id, user_id);"
                            "CREATE INDEX likes_user ON likes(user_id, id);"
                            "INSERT INTO likes(id, cine_id, user_id, created_at) VALUES"
                            "(7, " + std::to_string(first) + ", " + std::to_string(cy) + ", 'then'),"
                            "(8, " + std::to_string(first) + ", " + std::to_string(bo) + ", 'then'),"
                            "(9, " + std::to_string(second) + ", " + std::to_string(bo) + ", 'then');"
                            "UPDATE cines SET like_count = 2 WHERE id = " + std::to_string(first) + ";"
                            "UPDATE cines SET like_count = 1 WHERE id = " + std::to_string(second) + ";";
    ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    EXPECT_EQ(idsOf(store->likers(first, 10)), (std::vector<Id>{bo, cy}));
    EXPECT_EQ(store->namedLikerIds(first), (std::vector<Id>{bo, cy}));
    EXPECT_EQ(likedCines(*store, bo), (std::vector<Id>{second, first}));
    std::optional<service::CineRecord> answer;
    // Liked before: still one like.
    ASSERT_EQ(store->like(first, bo, true, &answer), Outcome::Done);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->likeCount, 2);
    EXPECT_TRUE(answer->likedByViewer);
    // New likes are the newest, before and after the store opens again.
    ASSERT_EQ(store->like(first, ada, true, &answer), Outcome::Done);
    EXPECT_EQ(answer->likeCount, 3);
    EXPECT_EQ(store->namedLikerIds(first), (std::vector<Id>{ada, bo, cy}));
    ASSERT_EQ(store->like(first, cy, false, &answer), Outcome::Done);
    ASSERT_EQ(store->like(first, cy, true, &answer), Outcome::Done);
    EXPECT_EQ(store->namedLikerIds(first), (std::vector<Id>{cy, ada, bo}));
    ASSERT_EQ(store->like(first, bo, true, &answer), Outcome::Done);   // again: its place stays
    EXPECT_EQ(likedCines(*store, bo), (std::vector<Id>{second, first}));
    store.reset();
    store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->like(second, cy, true, &answer), Outcome::Done);
    EXPECT_EQ(likedCines(*store, cy), (std::vector<Id>{second, first}));
    EXPECT_EQ(store->namedLikerIds(second), (std::vector<Id>{cy, bo}));
    EXPECT_TRUE(store->integrityCheck());
}


std::vector<Id> activityIds(const std::vector<service::ActivityRecord>& entries)
{
    std::vector<Id> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.id);
    return ids;
}

// A database whose activities an earlier version kept in a table of their own ids: they are moved into the table
// kept in recipient order with their ids, so both activity lists keep their order and their pages, and later
// activities come after them, before and after the store opens again.
TEST(ServiceStoreCounts, ActivitiesOfAnOlderDatabaseKeepTheirIdsAndNewOnesComeAfterThem)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    Id ada = 0, bo = 0, cy = 0, cine = 0;
    {
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ada = newUser(*store, "Ada");
        bo = newUser(*store, "Bo");
        cy = newUser(*store, "Cy");
        cine = publish(*store, ada);
    }
    // As the earlier version kept them: bo followed ada (id 40), cy liked her cine (41), bo liked it (57, after a
    // gap) and ada followed cy (58).
    const auto row = [](int id, Id recipient, Id actor, int kinda, std::optional<Id> cineId) {
        return "(" + std::to_string(id) + ", " + std::to_string(recipient) + ", " + std::to_string(actor) + ", "
               + std::to_string(kinda) + ", " + (cineId ? std::to_string(*cineId) : "NULL") + ", '', 'then')";
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string old = "DROP TABLE activities;"
                            "CREATE TABLE activities(id INTEGER PRIMARY KEY, recipient_id INTEGER NOT NULL, "
                            "actor_id INTEGER NOT NULL, kinda INTEGER NOT NULL, cine_id INTEGER, "
                            "xml TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);"
                            "CREATE INDEX activities_recipient ON activities(recipient_id, id);"
                            "CREATE INDEX activities_actor ON activities(actor_id, id);"
                            "INSERT INTO activities(id, recipient_id, actor_id, kinda, cine_id, xml, created_at) VALUES"
                            + row(40, ada, bo, service::ActivityFollow, std::nullopt) + ","
                            + row(41, ada, cy, service::ActivityLike, cine) + ","
                            + row(57, ada, bo, service::ActivityLike, cine) + ","
                            + row(58, cy, ada, service::ActivityFollow, std::nullopt) + ";";
    ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* shape = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT wr FROM pragma_table_list WHERE name = 'activities'", -1, &shape, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(shape), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(shape, 0), 1) << "the activities were not moved into the table in recipient order";
    sqlite3_finalize(shape);
    sqlite3_close(db);
    EXPECT_EQ(activityIds(store->personalActivity(ada, std::nullopt, 10)), (std::vector<Id>{57, 41, 40}));
    EXPECT_EQ(activityIds(store->personalActivity(ada, 57, 1)), (std::vector<Id>{41})) << "a page before an id";
    ASSERT_EQ(store->follow(cy, bo), Outcome::Done);   // cy now sees what bo does
    EXPECT_EQ(activityIds(store->socialActivity(cy, std::nullopt, 10)), (std::vector<Id>{57, 40}));

    // New ones are the newest, before and after the store opens again.
    ASSERT_EQ(store->like(cine, cy, false), Outcome::Done);
    ASSERT_EQ(store->like(cine, cy, true), Outcome::Done);
    auto mine = store->personalActivity(ada, std::nullopt, 10);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_GT(mine[0].id, 58);
    EXPECT_EQ(mine[0].actorId, cy);
    EXPECT_EQ(mine[0].kinda, service::ActivityLike);
    const Id newest = mine[0].id;
    store.reset();
    store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->follow(ada, bo), Outcome::Done);
    const auto bos = store->personalActivity(bo, std::nullopt, 10);
    ASSERT_EQ(bos.size(), 2u) << "cy's follow and ada's";
    EXPECT_GT(bos[0].id, newest);
    EXPECT_EQ(bos[0].actorId, ada);
    EXPECT_LT(bos[1].id, bos[0].id);
    EXPECT_TRUE(store->integrityCheck());
}

}

namespace {

// Makes a table of the database at path again as an earlier version made it (create, which names the table), with
// the rows it holds now in the columns it had then; false when that cannot be done.
bool remakeTableAsBefore(const std::string& path, const std::string& table, const std::string& create)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    std::string columns;
    const auto addColumn = [](void* list, int, char** values, char**) {
        auto& text = *static_cast<std::string*>(list);
        text += (text.empty() ? "" : ", ") + std::string(values[0]);
        return 0;
    };
    const std::string old = "ALTER TABLE " + table + " RENAME TO " + table + "_now;" + create;
    const std::string names = "SELECT name FROM pragma_table_info('" + table + "')";
    bool done = sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
                && sqlite3_exec(db, names.c_str(), addColumn, &columns, nullptr) == SQLITE_OK;
    const std::string copy = "INSERT INTO " + table + "(" + columns + ") SELECT " + columns + " FROM " + table + "_now;"
                             "DROP TABLE " + table + "_now;";
    done = done && sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done)
        ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return done;
}

// The cines table as it was made before: a plain integer key (the newest row's id free again once that row goes),
// and no hashtags kept.
const char* const cinesTableBefore =
    "CREATE TABLE cines(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '', "
    "name_xml TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', private INTEGER NOT NULL DEFAULT 0, "
    "location TEXT NOT NULL DEFAULT '{}', tp_id TEXT NOT NULL DEFAULT '', tp_name TEXT NOT NULL DEFAULT '', "
    "movie TEXT NOT NULL DEFAULT '', width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, "
    "rotation INTEGER NOT NULL DEFAULT 0, num_frames INTEGER NOT NULL DEFAULT 0, fps REAL NOT NULL DEFAULT 0, "
    "has_rect INTEGER NOT NULL DEFAULT 0, rect_x INTEGER NOT NULL DEFAULT 0, rect_y INTEGER NOT NULL DEFAULT 0, "
    "rect_w INTEGER NOT NULL DEFAULT 0, rect_h INTEGER NOT NULL DEFAULT 0, "
    "like_count INTEGER NOT NULL DEFAULT 0, repost_count INTEGER NOT NULL DEFAULT 0, "
    "comment_count INTEGER NOT NULL DEFAULT 0, local_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, "
    "version INTEGER NOT NULL DEFAULT 0);";

}

// The id of a deleted cine is never handed out again, neither by a new database nor by one an earlier version made
// (whose cines table let the newest id come back): the app keys GIFs, marks and flagged cines by it.
TEST(ServiceStoreCounts, ACineIdIsNeverHandedOutTwice)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "database of an earlier version" : "new database");
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/kelmora.db";
        Id ada = 0, kept = 0, newest = 0;
        {
            auto store = ServiceStore::open(path, nullptr);
            ASSERT_TRUE(store);
            ada = newUser(*store, "Ada");
            kept = publish(*store, ada);
            newest = publish(*store, ada);
        }
        if (earlier)
            ASSERT_TRUE(remakeTableAsBefore(path, "cines", cinesTableBefore));
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ASSERT_EQ(store->deleteCine(newest, ada, nullptr), Outcome::Done);
        const Id next = publish(*store, ada);
        EXPECT_NE(next, newest);
        EXPECT_GT(next, kept);
        store.reset();
        store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->integrityCheck());
    }
}

// The trending tags read each cine's hashtags, kept when its caption is written; a database an earlier version made
// finds those of the captions it holds when it opens.
TEST(ServiceStoreCounts, TheTrendingTagsCountTheCaptionsOfAnEarlierDatabase)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    {
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        const Id ada = newUser(*store, "Ada");
        const std::pair<const char*, bool> captions[] = {
            {"a #sunny day at #sea_side, #x and #1", false}, {"#hidden", true}, {"no tags", false}, {"#sea_side#again", false},
        };
        for (const auto& [caption, isPrivate] : captions) {
            service::CineMetadata metadata = metadataOf(isPrivate);
            metadata.name = caption;
            const Id cine = publish(*store, ada, isPrivate);
            ASSERT_EQ(store->updateCine(cine, ada, metadata), Outcome::Done);
        }
        const std::vector<std::string> tags{"sea_side again", "sunny sea_side"};
        EXPECT_EQ(store->recentTags(10), tags);
    }
    ASSERT_TRUE(remakeTableAsBefore(path, "cines", cinesTableBefore));
    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    const std::vector<std::string> tags{"sea_side again", "sunny sea_side"};
    EXPECT_EQ(store->recentTags(10), tags);
    EXPECT_EQ(store->recentTags(1), std::vector<std::string>{"sea_side again"});
}

// Nor is a message's id, in a new database or in one an earlier version made (whose messages table let the newest
// id come back): a recipient who had seen the deleted newest message would take a new one with its id as seen.
// The messages kept from before keep their ids, writers and texts.
TEST(ServiceStoreCounts, AMessageIdIsNeverHandedOutTwice)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "database of an earlier version" : "new database");
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/kelmora.db";
        Id ada = 0, bo = 0, kept = 0, newest = 0;
        const auto message = [&](Id from, Id to, const std::string& text) {
            service::WallpostRecord post;
            post.wallId = to;
            post.userId = from;
            post.text = text;
            return post;
        };
        {
            auto store = ServiceStore::open(path, nullptr);
            ASSERT_TRUE(store);
            ada = newUser(*store, "Ada");
            bo = newUser(*store, "Bo");
            kept = store->addWallpost(message(bo, ada, "hello")).value_or(0);
            newest = store->addWallpost(message(bo, ada, "oops")).value_or(0);
            ASSERT_GT(newest, kept);
        }
        if (earlier) {
            // The messages table as it was made before: a plain integer key.
            ASSERT_TRUE(remakeTableAsBefore(path, "wallposts",
                "CREATE TABLE wallposts(id INTEGER PRIMARY KEY, wall_id INTEGER NOT NULL, user_id INTEGER NOT NULL, "
                "text TEXT NOT NULL, cine_id INTEGER, created_at TEXT NOT NULL);"));
        }
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ASSERT_EQ(store->deleteWallpost(newest, bo), Outcome::Done);
        const Id next = store->addWallpost(message(bo, ada, "hi again")).value_or(0);
        EXPECT_GT(next, newest) << "the deleted newest message's id came back";
        const auto inbox = store->messagesTo(ada, std::nullopt, 10);
        ASSERT_EQ(inbox.size(), 2u);
        EXPECT_EQ(inbox[0].id, next);
        EXPECT_EQ(inbox[1].id, kept);
        EXPECT_EQ(inbox[1].userId, bo);
        EXPECT_EQ(inbox[1].text, "hello");
        store.reset();
        store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->integrityCheck());
    }
}

// Nor is a comment's id, in a new database or in one an earlier version made (whose comments table let the newest
// id come back): a like or notice kept for a deleted newest comment would name the next one. A database of an
// earlier version keeps its comments with their ids, writers and texts, goes on above every id a kept like names,
// and takes the keys comments and messages now carry.
TEST(ServiceStoreCounts, ACommentIdIsNeverHandedOutTwice)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "database of an earlier version" : "new database");
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/kelmora.db";
        Id ada = 0, bo = 0, cine = 0, kept = 0, newest = 0;
        const auto comment = [&](const std::string& words, const std::string& key = {}) {
            service::CommentRecord c;
            c.cineId = cine;
            c.userId = bo;
            c.text = words;
            c.textXml = "<comment>" + words + "</comment>";
            c.localId = key;
            return c;
        };
        const auto add = [&](ServiceStore& store, const service::CommentRecord& c) {
            Id id = 0;
            EXPECT_EQ(store.addComment(c, {}, &id), Outcome::Done);
            return id;
        };
        {
            auto store = ServiceStore::open(path, nullptr);
            ASSERT_TRUE(store);
            ada = newUser(*store, "Ada");
            bo = newUser(*store, "Bo");
            cine = publish(*store, ada);
            kept = add(*store, comment("hello"));
            newest = add(*store, comment("oops"));
            ASSERT_GT(newest, kept);
        }
        // A like kept for a comment deleted before, with an id above every comment's.
        const Id likedBefore = newest + 5;
        if (earlier) {
            // The comments table as it was made before: a plain integer key, no keys of the writers' apps.
            ASSERT_TRUE(remakeTableAsBefore(path, "comments",
                "CREATE TABLE comments(id INTEGER PRIMARY KEY, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, "
                "text TEXT NOT NULL, text_xml TEXT NOT NULL, attached_cine INTEGER, created_at TEXT NOT NULL);"));
            ASSERT_TRUE(remakeTableAsBefore(path, "wallposts",
                "CREATE TABLE wallposts(id INTEGER PRIMARY KEY AUTOINCREMENT, wall_id INTEGER NOT NULL, "
                "user_id INTEGER NOT NULL, text TEXT NOT NULL, cine_id INTEGER, created_at TEXT NOT NULL);"));
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const std::string like = "INSERT INTO comment_likes(comment_id, user_id) VALUES(" + std::to_string(likedBefore)
                                     + ", " + std::to_string(ada) + ")";
            EXPECT_EQ(sqlite3_exec(db, like.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ASSERT_EQ(store->deleteComment(cine, newest, bo), Outcome::Done);
        const Id next = add(*store, comment("hi again"));
        EXPECT_GT(next, newest) << "the deleted newest comment's id came back";
        if (earlier)
            EXPECT_GT(next, likedBefore) << "a new comment took the id a kept like names";
        const auto shown = store->comments(cine, 10);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].id, kept);
        EXPECT_EQ(shown[0].userId, bo);
        EXPECT_EQ(shown[0].text, "hello");
        EXPECT_EQ(shown[1].id, next);

        // A comment and a message sent again with their keys are stored once.
        const Id keyed = add(*store, comment("keyed", "K1"));
        EXPECT_EQ(add(*store, comment("keyed", "K1")), keyed);
        service::WallpostRecord message;
        message.wallId = ada;
        message.userId = bo;
        message.text = "keyed";
        message.localId = "K1";
        const auto sent = store->addWallpost(message);
        ASSERT_TRUE(sent);
        EXPECT_EQ(store->addWallpost(message), sent);
        EXPECT_EQ(store->messagesTo(ada, std::nullopt, 10).size(), 1u);
        store.reset();
        store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->integrityCheck());
        EXPECT_EQ(store->comments(cine, 10).size(), 3u);
    }
}
