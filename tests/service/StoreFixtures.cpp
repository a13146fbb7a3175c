/*
 * Builds the store tests' data straight through ServiceStore calls and reads it back two ways:
 * through the store's own search and feed, and through a separate read-only SQLite handle on the
 * same file, so a test can compare the two answers. HeldWriteTurn parks a thread inside store.bulk
 * until it is released. The thread and the test share a mutex, a condition variable and two flags.
 * StoreOfTwo gives each test its own database file in a temporary folder, with two users already
 * made.
 */
#include "tests/service/StoreFixtures.h"
#include "tests/support/WaitLimit.h"

#include <sqlite3.h>

#include <chrono>

service::Id newUser(service::ServiceStore& store, const std::string& name)
{
    service::NewUser user;
    user.name = name;
    // A failed createUser yields 0 rather than an empty optional.
    return store.createUser(user).value_or(0);
}

service::CineMetadata metadataOf(bool isPrivate)
{
    service::CineMetadata metadata;
    metadata.name = "cine";
    metadata.location = std::string("{}");
    metadata.isPrivate = isPrivate;
    return metadata;
}

service::Id publish(service::ServiceStore& store, service::Id owner, bool isPrivate)
{
    return publish(store, owner, metadataOf(isPrivate));
}

service::Id publish(service::ServiceStore& store, service::Id owner, const service::CineMetadata& metadata)
{
    const service::Id cine = store.createCine(owner);
    store.updateCine(cine, owner, metadata);
    service::MovieUpload upload;
    // The movie name is built from the cine's id, so a cine with id 7 gets "c7.mov" and no two
    // cines share a name.
    upload.movie = std::string("c").append(std::to_string(cine)).append(".mov");
    store.attachMovie(cine, owner, upload, nullptr);
    return cine;
}

std::vector<service::Id> searchedNames(service::ServiceStore& store, const std::string& text)
{
    std::vector<service::Id> ids;
    for (const service::UserRecord& user : store.searchUsers(text, 1000))
        ids.push_back(user.id);
    return ids;
}

std::vector<service::Id> searched(service::ServiceStore& store, const std::string& text, int page)
{
    std::vector<service::Id> ids;
    std::optional<service::Id> upto;
    // Each query after the first passes the previous page's last tline as uptoTline. A page
    // shorter than `page` ends the loop, and 100 pages cap it. With page 10 and 23 matches, the
    // pages hold 10, 10 and 3 ids.
    for (int pages = 0; pages < 100; ++pages) {
        service::FeedQuery query;
        query.kind = service::FeedKind::Search;
        query.text = text;
        query.limit = page;
        query.uptoTline = upto;
        const auto entries = store.feed(query);
        for (const auto& entry : entries)
            ids.push_back(entry.cine.id);
        // A full last page leaves one more query, which comes back empty and ends the loop here
        // before back() is reached.
        if (int(entries.size()) < page)
            break;
        upto = entries.back().tline;
    }
    return ids;
}

service::CineMetadata captionOf(const std::string& caption, bool isPrivate)
{
    service::CineMetadata metadata = metadataOf(isPrivate);
    metadata.name = caption;
    metadata.nameXml = "<comment>" + caption + "</comment>";
    return metadata;
}

namespace {

// A LIKE pattern that finds text anywhere, its wildcards and escape character taken as themselves.
std::string anywhere(const std::string& text)
{
    // Backslash is the ESCAPE character the scanning queries name, so it is escaped like the
    // wildcards: "5%_a" becomes "%5\%\_a%".
    std::string pattern = "%";
    for (const char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\')
            pattern += '\\';
        pattern += ch;
    }
    return pattern + "%";
}

}

std::vector<service::Id> idsRead(const std::string& path, const std::string& sql, const std::vector<std::string>& patterns)
{
    sqlite3* db = nullptr;
    std::vector<service::Id> ids;
    // The file is opened read-only on a connection of its own, so the rows come from the file and
    // not from the store's connection.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "the store's file cannot be read";
        return ids;
    }
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (size_t i = 0; i < patterns.size(); ++i)
        sqlite3_bind_text(s, int(i + 1), patterns[i].data(), int(patterns[i].size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
}

std::vector<service::Id> scanned(const std::string& path, const std::string& text)
{
    return idsRead(path,
                   "SELECT c.id FROM posts p JOIN cines c ON c.id = p.cine_id WHERE p.is_repost = 0 AND c.private = 0 "
                   "AND (c.name LIKE ?1 ESCAPE '\\' OR EXISTS(SELECT 1 FROM comments m WHERE m.cine_id = c.id "
                   "AND m.text LIKE ?2 ESCAPE '\\')) ORDER BY p.id DESC",
                   {anywhere(text), anywhere(text.starts_with('#') ? text : "#" + text)});
}

std::vector<service::Id> scannedNames(const std::string& path, const std::string& text)
{
    return idsRead(path, "SELECT id FROM users WHERE name LIKE ?1 ESCAPE '\\' ORDER BY id", {anywhere(text)});
}

void addRepeatedTexts(service::ServiceStore& store, service::Id cine, service::Id writer, int comments, int people)
{
    // All the rows go in through one bulk call, and the test fails here when bulk returns false.
    ASSERT_TRUE(store.bulk([&](service::ServiceStore& bulk) {
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = writer;
        // Each text is exactly maxTextUnits characters long: with a limit of 10 it would be eight
        // '#' followed by "x#".
        comment.text = comment.textXml = std::string(size_t(service::CommentRecord::maxTextUnits) - 2, '#') + "x#";
        for (int i = 0; i < comments; ++i)
            bulk.addComment(comment, {}, nullptr);
        service::NewUser named;
        // Names likewise fill maxNameUnits: 'a' repeated, then "ba", and every one of the `people`
        // users gets the same name.
        named.name = std::string(size_t(service::UserRecord::maxNameUnits) - 2, 'a') + "ba";
        for (int i = 0; i < people; ++i)
            bulk.createUser(named);
    }));
}

void StoreOfTwo::SetUp()
{
    path = dir.path().toStdString() + "/kelmora.db";
    store = service::ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    ada = newUser(*store, "Ada");
    bo = newUser(*store, "Bo");
}

HeldWriteTurn::HeldWriteTurn(service::ServiceStore& store)
    : m_thread([this, &store] {
          store.bulk([this](service::ServiceStore&) {
              std::unique_lock lock(m_mutex);
              // m_held is set and signalled under the lock. The thread then waits inside bulk
              // until letGo sets m_letGo, so the store's write turn stays taken for that whole
              // time.
              m_held = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_letGo; });
          });
      })
{
}

HeldWriteTurn::~HeldWriteTurn()
{
    // letGo must come first; otherwise join would wait on a thread parked until m_letGo is set.
    letGo();
    m_thread.join();
}

bool HeldWriteTurn::awaitHeld()
{
    std::unique_lock lock(m_mutex);
    // The predicate also covers a thread that took the turn before this wait began. The result is
    // the predicate's value when the wait ends, so a timeout gives false.
    return m_changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [this] { return m_held; });
}

void HeldWriteTurn::letGo()
{
    std::lock_guard lock(m_mutex);
    // Setting the flag under the mutex keeps the thread from checking it and going to sleep just
    // before the notify.
    m_letGo = true;
    m_changed.notify_all();
}
