#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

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

}
