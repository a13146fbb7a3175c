#include "service/ServiceStore.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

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

// Under steady likes, with a reader that always has a read going (so that some reader holds an older snapshot
// whenever a copy of the log ends), the log is still copied once per batch of pages rather than after every
// commit, and it still starts over instead of growing toward the size where writes wait for a full copy.
TEST(ServiceStoreLog, SteadyWritesWithReadersCopyTheLogInBatchesAndStartItOver)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    std::vector<Id> users, cines;
    for (int i = 0; i < 40; ++i) {
        service::NewUser user;
        user.name = "user" + std::to_string(i);
        users.push_back(store->createUser(user).value_or(0));
        const Id cine = store->createCine(users.back());
        service::CineMetadata metadata;
        metadata.name = "cine";
        metadata.location = std::string("{}");
        store->updateCine(cine, users.back(), metadata);
        service::MovieUpload upload;
        upload.movie = "c" + std::to_string(cine) + ".mov";
        store->attachMovie(cine, users.back(), upload, nullptr);
        cines.push_back(cine);
    }

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM likes", -1, &count, nullptr);
        while (writing) {
            sqlite3_step(count);
            sqlite3_reset(count);
            ++reads;
        }
        sqlite3_finalize(count);
        sqlite3_close(db);
    });

    const std::uint32_t sequenceBefore = logSequence(path);
    const std::uint64_t copiesBefore = store->logCopies();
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
    reader.join();

    EXPECT_EQ(failed, 0);
    EXPECT_GT(reads.load(), 0);
    // Each like adds a few pages; copied once per thousand new pages (or once a quiet second), the log is copied a
    // few dozen times at most, never once per commit.
    EXPECT_LT(store->logCopies() - copiesBefore, std::uint64_t(commits / 60));
    // Started over again and again, the log never nears the 64 MB at which writes would wait for a full copy.
    EXPECT_GE(logSequence(path), sequenceBefore + 3) << "the log seldom started over";
    EXPECT_LT(largestLog, std::uintmax_t(32) << 20);
    EXPECT_TRUE(store->integrityCheck());
}

}
