#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using service::Id;
using service::Outcome;
using service::ServiceStore;

// The write-ahead log's checkpoint sequence (bytes 12-15 of its header, big-endian): it grows by one each time
// the log starts over from its first page.
std::uint32_t logSequence(const std::string& databasePath)
{
    std::ifstream log(databasePath + "-wal", std::ios::binary);
    unsigned char header[16] = {};
    if (!log.read(reinterpret_cast<char*>(header), sizeof header))
        return 0;
    return std::uint32_t(header[12]) << 24 | std::uint32_t(header[13]) << 16 | std::uint32_t(header[14]) << 8
        | std::uint32_t(header[15]);
}

// The database's page size (bytes 16-17 of its header, big-endian; 1 stands for 65536).
std::uint32_t pageSize(const std::string& databasePath)
{
    std::ifstream database(databasePath, std::ios::binary);
    unsigned char header[18] = {};
    if (!database.read(reinterpret_cast<char*>(header), sizeof header))
        return 0;
    const std::uint32_t size = std::uint32_t(header[16]) << 8 | header[17];
    return size == 1 ? 65536 : size;
}

// Steady likes while readers read without pause, their reads overlapping, so that some read of an older snapshot
// is under way whenever the log could start over by itself: the log still starts over again and again instead of
// growing toward the size where every write waits for a full copy, and no write fails or waits for good. This holds
// however little time the checkpoint thread gets next to the writer and the readers (on a loaded machine): a write
// never runs more than a batch of pages ahead of an overdue copy.
TEST(ServiceStoreLog, SteadyWritesWithOverlappingReadersStartTheLogOverAgainAndAgain)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    std::vector<Id> users, cines;
    for (int i = 0; i < 40; ++i) {
        users.push_back(newUser(*store, "user" + std::to_string(i)));
        cines.push_back(publish(*store, users.back()));
    }

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            for (size_t i = size_t(r); writing; ++i) {
                store->likers(cines[i % cines.size()], 100);
                ++reads;
            }
        });
    }

    const std::uint32_t sequenceBefore = logSequence(path);
    constexpr int commits = 6000;
    int failed = 0;
    std::uintmax_t largestLog = 0;
    for (int i = 0; i < commits; ++i) {
        const Id user = users[size_t(i) % users.size()], cine = cines[size_t(i / 40) % cines.size()];
        if (store->like(cine, user, (i / 1600) % 2 == 0) != Outcome::Done)
            ++failed;
        std::error_code error;
        largestLog = std::max(largestLog, std::uintmax_t(std::filesystem::file_size(path + "-wal", error)));
    }
    writing = false;
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ(failed, 0);
    EXPECT_GT(reads.load(), 0);
    // About 40,000 pages in all: started over every 4,000 or so, the log stays below the 16,384 pages at which
    // writes would wait for a full copy (left to start over by itself, it started over twice and reached that bound).
    EXPECT_GE(logSequence(path), sequenceBefore + 4) << "the log seldom started over";
    const std::uint32_t page = pageSize(path);
    ASSERT_GT(page, 0u);
    EXPECT_LT((largestLog - 32) / (page + 24), 15000u) << "the log grew to its bound";
    EXPECT_TRUE(store->integrityCheck());
}

// A new database is made with 2 KB pages; one made before with SQLite's 4 KB pages keeps them and works on.
TEST(ServiceStoreLog, ANewDatabaseHasSmallPagesAndAnOlderOneKeepsItsOwn)
{
    for (const int older : {0, 4096}) {
        SCOPED_TRACE(older);
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/kelmora.db";
        if (older) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const std::string make = "PRAGMA page_size=" + std::to_string(older)
                + "; PRAGMA journal_mode=WAL; CREATE TABLE made_before(x)";
            EXPECT_EQ(sqlite3_exec(db, make.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        Id bo = 0, cine = 0;
        {
            auto store = ServiceStore::open(path, nullptr);
            ASSERT_TRUE(store);
            bo = newUser(*store, "Bo");
            cine = publish(*store, newUser(*store, "Ada"));
            for (int i = 0; i < 201; ++i)
                ASSERT_EQ(store->like(cine, bo, i % 2 == 0), Outcome::Done);
        }
        EXPECT_EQ(pageSize(path), std::uint32_t(older ? older : 2048));
        auto again = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->cine(cine, bo)->likeCount, 1);
        EXPECT_EQ(again->like(cine, bo, false), Outcome::Done);
        EXPECT_TRUE(again->integrityCheck());
    }
}

}

// A bulk load (seeding, benchmarks) writes one long log; it is copied into the database before the load returns,
// so that the first calls do not wait behind its copy, and what it wrote is there for a store opened afterwards.
TEST(ServiceStoreLog, ABulkLoadLeavesItsPagesInTheDatabaseAndTheLogEmpty)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    std::vector<Id> users;
    {
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->bulk([&](ServiceStore& loading) {
            for (int i = 0; i < 2000; ++i)
                users.push_back(newUser(loading, "user" + std::to_string(i)));
        }));
        EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
        EXPECT_GT(std::filesystem::file_size(path), 2000u * 64);
        // Writes after it go on as usual.
        EXPECT_NE(publish(*store, users.front()), 0);
    }
    auto reopened = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->user(users.back()).has_value());
}
