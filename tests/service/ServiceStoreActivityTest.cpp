#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using service::Id;
using service::Outcome;
using service::ServiceStore;

// The bytes the database's pages take, as a reader of its file sees them (the log included).
std::int64_t storedBytes(const std::string& path)
{
    sqlite3* db = nullptr;
    std::int64_t bytes = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &s,
                               nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            bytes = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return bytes;
}

std::string element(Id user, const std::string& name)
{
    return "<user id='" + std::to_string(user) + "'>" + name + "</user>";
}

// A comment that names one person a thousand times and a hundred others once each reaches each of them once, and
// its markup is stored once, not once for every notice: the write stays as small as the comment.
TEST(ServiceStoreActivity, ACommentTellsEachPersonItNamesOnceAndKeepsItsMarkupOnce)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    const Id ada = newUser(*store, "Ada"), bo = newUser(*store, "Bo"), cy = newUser(*store, "Cy");
    const Id cine = publish(*store, ada);
    std::vector<Id> others;
    for (int i = 0; i < 100; ++i)
        others.push_back(newUser(*store, "P" + std::to_string(i)));

    service::CommentRecord comment;
    comment.cineId = cine;
    comment.userId = bo;
    comment.text = "hello";
    comment.textXml = "<comment>";
    std::vector<Id> named;   // as the markup names them, in its order
    for (int i = 0; i < 1000; ++i) {
        comment.textXml += element(cy, "Cy") + " ";
        named.push_back(cy);
    }
    for (Id other : others) {
        comment.textXml += element(other, "P") + " ";
        named.push_back(other);
    }
    named.push_back(ada);   // the creator hears of the comment once, as its creator
    comment.textXml += "</comment>";
    const std::int64_t before = storedBytes(path);
    ASSERT_GT(before, 0);

    Id commentId = 0;
    ASSERT_EQ(store->addComment(comment, named, &commentId), Outcome::Done);
    EXPECT_LT(storedBytes(path) - before, std::int64_t(4 * comment.textXml.size()))
        << "the comment's markup was stored for each notice";

    struct Heard { const char* who; Id user; int kinda; };
    const Heard heard[] = {{"the creator", ada, service::ActivityComment},
                           {"the person named a thousand times", cy, service::ActivityMention},
                           {"a person named once", others.front(), service::ActivityMention},
                           {"another", others.back(), service::ActivityMention}};
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.who);
        const auto acts = store->personalActivity(h.user, std::nullopt, 10);
        ASSERT_EQ(acts.size(), 1u);
        EXPECT_EQ(acts[0].kinda, h.kinda);
        EXPECT_EQ(acts[0].actorId, bo);
        EXPECT_EQ(acts[0].xml, comment.textXml);
    }
    EXPECT_TRUE(store->personalActivity(bo, std::nullopt, 10).empty());

    ASSERT_EQ(store->deleteComment(cine, commentId, bo), Outcome::Done);
    for (Id user : {ada, cy, others.front(), others.back()})
        EXPECT_TRUE(store->personalActivity(user, std::nullopt, 10).empty()) << user;
}

// Notices made before notices named their comment keep the words they hold, and leave with their comment.
TEST(ServiceStoreActivity, CommentNoticesOfAnOlderDatabaseKeepTheirWords)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/kelmora.db";
    Id ada = 0, bo = 0, cine = 0;
    Id commentId = 0;
    const std::string markup = "<comment>so " + element(1, "Ada") + "</comment>";
    {
        auto store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        ada = newUser(*store, "Ada");
        bo = newUser(*store, "Bo");
        cine = publish(*store, ada);
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = bo;
        comment.text = "so Ada";
        comment.textXml = markup;
        ASSERT_EQ(store->addComment(comment, {}, &commentId), Outcome::Done);
    }
    // As the earlier version kept the notice: its own copy of the markup, no comment named.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string old =
        "DROP TABLE activities;"
        "CREATE TABLE activities(id INTEGER NOT NULL, recipient_id INTEGER NOT NULL, actor_id INTEGER NOT NULL, "
        "kinda INTEGER NOT NULL, cine_id INTEGER, xml TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, "
        "PRIMARY KEY(recipient_id, id)) WITHOUT ROWID;"
        "CREATE INDEX activities_actor ON activities(actor_id, id);"
        "INSERT INTO activities(id, recipient_id, actor_id, kinda, cine_id, xml, created_at) SELECT 7, "
        + std::to_string(ada) + ", " + std::to_string(bo) + ", 1, " + std::to_string(cine) + ", text_xml, created_at "
        "FROM comments;";
    ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    auto acts = store->personalActivity(ada, std::nullopt, 10);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].id, 7);
    EXPECT_EQ(acts[0].xml, markup);
    ASSERT_EQ(store->deleteComment(cine, commentId, bo), Outcome::Done);
    EXPECT_TRUE(store->personalActivity(ada, std::nullopt, 10).empty());
    EXPECT_TRUE(store->integrityCheck());
}

}
