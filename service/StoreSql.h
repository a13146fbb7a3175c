#pragma once

// What the store's files (ServiceStore.cpp and Store*.cpp) share: the column lists and readers of its rows, the
// binding of a statement's values, and the few steps that several writes take. Nothing outside the store uses it.

#include "service/ServiceStore.h"
#include "service/SqliteConnection.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

// A connection taken from the pool for one call, or the connection of the bulk load running on this thread.
class ServiceStore::Lease {
public:
    Lease(ServiceStore* store, std::unique_ptr<SqliteConnection> owned, SqliteConnection* borrowed)
        : m_store(store), m_owned(std::move(owned)), m_db(borrowed ? borrowed : m_owned.get()) {}
    Lease(Lease&& other) noexcept = default;
    ~Lease()
    {
        if (m_owned)
            m_store->release(std::move(m_owned));
    }
    SqliteConnection* operator->() const { return m_db; }
    SqliteConnection& operator*() const { return *m_db; }
    explicit operator bool() const { return m_db != nullptr; }

private:
    ServiceStore* m_store;
    std::unique_ptr<SqliteConnection> m_owned;
    SqliteConnection* m_db;
};

// A user's record with the counts kept in its row (see refreshUserCounts).
#define USER_COLUMNS                                                                                              \
    "u.id, u.name, u.email, u.description, u.website, u.fb_id, u.tw_id, u.picture, u.created_at, u.private, "    \
    "u.verified, u.friends_count, u.followers_count, u.reposts_count, u.public_creations_count, "                 \
    "u.all_creations_count"

// Whether the viewer ?1 liked and reposted the cine aliased c (false for no viewer, 0). Most people repost
// nothing: the count kept in the viewer's row (read once for a statement's rows) spares each row its look-up.
#define VIEWER_FLAGS                                                                                              \
    "CASE WHEN ?1 = 0 THEN 0 ELSE EXISTS(SELECT 1 FROM likes l WHERE l.cine_id = c.id AND l.user_id = ?1) END, "   \
    "CASE WHEN ?1 = 0 OR NOT EXISTS(SELECT 1 FROM users v WHERE v.id = ?1 AND v.reposts_count > 0) THEN 0 "        \
    "ELSE EXISTS(SELECT 1 FROM posts r WHERE r.cine_id = c.id AND r.user_id = ?1 AND r.is_repost = 1) END"

// A whole cine; ?1 is always the viewer.
#define CINE_COLUMNS                                                                                              \
    "c.id, c.user_id, c.name, c.name_xml, c.description, c.private, c.location, c.tp_id, c.tp_name, c.movie, "   \
    "c.width, c.height, c.rotation, c.num_frames, c.fps, c.has_rect, c.rect_x, c.rect_y, c.rect_w, c.rect_h, "    \
    "c.like_count, c.repost_count, c.comment_count, c.created_at, " VIEWER_FLAGS ", c.version"

// A feed's cine: what finds its JSON once made (see CineRecord::whole), then the position and the reposter.
#define FEED_CINE_COLUMNS "c.id, c.user_id, c.version, " VIEWER_FLAGS
constexpr int feedCineColumnCount = 5;
// A feed's rows: its posts (aliased p) with their cines (c).
#define FEED_SELECT "SELECT " FEED_CINE_COLUMNS ", p.id, p.is_repost, p.user_id FROM posts p JOIN cines c ON c.id = p.cine_id "

// True when the cine aliased `cine` may be seen by the user id `viewer` (an SQL parameter; 0 for no one): by its
// creator, and by others once it has a movie (which it takes only with its GIF and still): a public cine by everyone,
// a private one by the people its creator sent it to (anyone may send a public cine, and a cine made private later
// leaves the messages of others behind it).
#define VISIBLE_TO(cine, viewer)                                                                                  \
    "(" cine ".user_id = " viewer " OR (" cine ".movie <> '' AND (" cine ".private = 0 OR EXISTS(SELECT 1 FROM "     \
    "wallposts w WHERE w.cine_id = " cine ".id AND w.wall_id = " viewer " AND w.user_id = " cine ".user_id))))"

// Row readers, each for the columns its statements select in this order.
UserRecord readUser(const Statement& s);
FeedEntry readEntry(const Statement& s);   // FEED_SELECT
CineRecord readCine(const Statement& s);   // CINE_COLUMNS
CommentRecord readComment(const Statement& s);   // and whether the attached cine is public
ActivityRecord readActivity(const Statement& s);
WallpostRecord readWallpost(const Statement& s);
Id readId(const Statement& s);
std::string readText(const Statement& s);
std::optional<Id> optionalId(const Statement& s, int column);

// Binds values to ?1, ?2, ... in order.
template<class... Values>
Statement& bindAll(Statement& s, const Values&... values)
{
    int at = 0;
    (s.bind(++at, values), ...);
    return s;
}

// Every row of sql with values bound, each made by read.
template<class Read, class... Values>
auto allRows(SqliteConnection& db, const char* sql, Read read, const Values&... values)
{
    auto s = db.query(sql);
    bindAll(s, values...);
    std::vector<decltype(read(s))> rows;
    while (s.step())
        rows.push_back(read(s));
    return rows;
}

// The first row of sql with values bound, made by read; nullopt when there is none.
template<class Read, class... Values>
auto firstRow(SqliteConnection& db, const char* sql, Read read, const Values&... values)
{
    auto s = db.query(sql);
    bindAll(s, values...);
    using Row = decltype(read(s));
    return s.step() ? std::optional<Row>(read(s)) : std::nullopt;
}

// The rows of sql (which reads newest first) with values bound, each made by read, oldest first: no further than
// the newest whose sizes (bytesOf each) together take at most maxBytes, the newest one always. A long list of long
// texts is never read whole.
template<class Read, class BytesOf, class... Values>
auto newestRowsWithin(SqliteConnection& db, const char* sql, std::size_t maxBytes, Read read, BytesOf bytesOf,
                      const Values&... values)
{
    auto s = db.query(sql);
    bindAll(s, values...);
    std::vector<decltype(read(s))> rows;
    std::size_t bytes = 0;
    while (s.step()) {
        auto row = read(s);
        bytes += bytesOf(row);
        if (!rows.empty() && bytes > maxBytes)
            break;
        rows.push_back(std::move(row));
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// The newest ?3 positions (ids) of rows of several people: `people` selects them (as `person`), and `newest` reads
// one person's (f.person) newest ?3 ids in order from their index. Each person's are read apart, at most a page of
// them, so that the page costs what it holds for each person, however many rows each has.
#define NEWEST_OF_EACH(people, newest)                                                                             \
    "SELECT f.person, j.value FROM (" people ") f, json_each((SELECT json_group_array(id) FROM (" newest "))) j "    \
    "ORDER BY j.value DESC LIMIT ?3"

// True when sql with values bound has a row.
template<class... Values>
bool hasRow(SqliteConnection& db, const char* sql, const Values&... values)
{
    auto s = db.query(sql);
    bindAll(s, values...);
    return s.step();
}

// Runs a statement without rows with values bound; false when it failed.
template<class... Values>
bool runWith(SqliteConnection& db, const char* sql, const Values&... values)
{
    auto s = db.query(sql);
    bindAll(s, values...);
    return s.run();
}

// The hashtags of a caption ("#" and 2 to 40 letters, digits or "_"), without their "#" and each after a space,
// as a cine keeps them for the trending tags, which then read no caption.
std::string captionTags(const std::string& caption);

// A LIKE pattern that finds text anywhere, its own wildcards taken literally (with ESCAPE '\').
std::string containsPattern(const std::string& text);
// The UTF-16 units of a text up to its first NUL character, where LIKE ends a pattern: the measure of the bounds of
// stored texts, so that a search longer than any text it looks in is known to find nothing.
int unitsOfPattern(std::string_view text);

// While it lives, the statements of db are held to the processor time a search is given (a search that needs more
// throws SearchTooCostly: see searchBudget), and what they read is counted as the search's (see
// ServiceStore::lastSearchWork).
class SearchBudget {
public:
    explicit SearchBudget(SqliteConnection& db);
    ~SearchBudget();
    SearchBudget(const SearchBudget&) = delete;
    SearchBudget& operator=(const SearchBudget&) = delete;
    // Steps s to its next row: false at its end; throws SearchTooCostly when it stopped for the budget, and
    // runtime_error when it failed otherwise (a search that could not be read is a failure, never fewer results).
    bool step(Statement& s) const;

private:
    SearchWork work() const;
    SqliteConnection& m_db;
};

// Inside an upgrade: makes the indexes searches read (see StoreSearch.cpp), filled from what the store holds when
// they are new, in place of those of earlier versions.
bool makeSearchIndexes(SqliteConnection& db);
// The writes keep the indexes in their own transactions, each through these.
// A cine as the indexes hold it while it is published and public: its own post's position and its caption.
struct IndexedCine {
    Id tline = 0;
    std::string caption;
    bool operator==(const IndexedCine&) const = default;
};
// Inside a write: the cine as the indexes should hold it now; nullopt while it is unpublished, private or deleted.
std::optional<IndexedCine> indexedCine(SqliteConnection& db, Id cineId);
// Inside a write that changed a cine's caption, privacy or post: the indexes from what they held of it (indexedCine
// before the change) to what they should hold now, its comments' tags with it when it comes or goes.
bool reindexCine(SqliteConnection& db, Id cineId, const std::optional<IndexedCine>& before);
// Inside a write that deletes a cine, before its comments go: takes it out of the indexes.
bool unindexCine(SqliteConnection& db, Id cineId);
// Inside a write that adds (in) or deletes a comment: its tags, while its cine is in the indexes.
bool indexComment(SqliteConnection& db, Id cineId, Id commentId, const std::string& text, bool in);
// Inside a write that gives a user a name (in) or takes it away.
bool indexName(SqliteConnection& db, Id userId, const std::string& name, bool in);
// A cine search (FeedKind::Search), older than the post upto; see ServiceStore::feed.
std::vector<FeedEntry> searchCines(SqliteConnection& db, const FeedQuery& query, Id upto);

// The outcome of a failed write, from the SQLite result that failed it: Busy, Full or Failed.
Outcome failure();

// Inside a write that undoes an action (a like, a repost, a follow) made at madeAt: takes back the notice the action
// gave recipient: the one of its kind from actor (about the cine, if any) made at or after it. A notice made before
// is another action's and stays.
bool takeBackActivity(SqliteConnection& db, Id recipient, Id actor, int kinda, std::optional<Id> cineId,
                      const std::string& madeAt);

// The cine with the flags of viewerId; inside a write, as that write leaves it (its pages in the writer's cache).
// withLikers also reads the newest likers a cine's JSON names, so that it can be made without another read.
std::optional<CineRecord> readCineSeenBy(SqliteConnection& db, Id cineId, Id viewerId, bool withLikers = false);

// The newest likers a cine's JSON names: those of a cine with at most CineRecord::namedLikers likes, else none.
std::vector<Id> recentLikerIds(SqliteConnection& db, const CineRecord& cine);
// The newest CineRecord::namedLikers likers of a cine, newest first.
std::vector<Id> newestLikerIds(SqliteConnection& db, Id cineId);

// A comment or message with the key its writer's app made for it (local_id), and what it was posted with: its place
// (the cine or the wall), text, markup (a message has none) and attached cine.
struct KeyedPost {
    enum Kind { Comment = 1, Message = 2 };
    Kind kind;
    Id writer;
    std::string_view key;
    Id place;
    std::string_view text, markup;
    std::optional<Id> attached;
};

// Inside a write that adds a keyed comment or message: the one the writer already gave that key, as its id and Done
// when it was posted with all the same (the same one sent again, also after it was deleted), or Conflict when it is
// another; nullopt for a key not given before. The keys of deleted ones are remembered (see rememberDeletedKey), so
// that a resend never stores again what its owner or recipient deleted.
std::optional<std::pair<Id, Outcome>> postedWithKey(SqliteConnection& db, const KeyedPost& post);
// Inside a write that deletes a comment or message (id): keeps its key, if it has one, with a digest of what it was
// posted with, at now (Unix seconds, 0 for now); keys past deletedKeyLifetimeSeconds, and the writer's of that kind
// past the newest deletedKeysPerWriter (by the posts' ids), are forgotten.
bool rememberDeletedKey(SqliteConnection& db, const KeyedPost& post, Id id, std::int64_t now);

// The own post of the cine whose id is `cine` (an SQL expression): its position in the feeds once it is published,
// NULL before.
#define OWN_POST_OF(cine)                                                                                          \
    "(SELECT p.id FROM cines c JOIN posts p ON p.cine_id = c.id AND p.user_id = c.user_id AND p.is_repost = 0 "     \
    "WHERE c.id = " cine ")"

// Inside a write that sets a cine's caption markup: the people it mentions, in place of those it mentioned before.
bool rememberMentions(SqliteConnection& db, Id cineId, const std::string& markup);

// Sets the counts kept in users' rows from the rows they count (for the users a WHERE clause appended picks).
#define USER_COUNTS_UPDATE                                                                                        \
    "UPDATE users SET friends_count = (SELECT count(*) FROM follows f WHERE f.follower = users.id), "             \
    "followers_count = (SELECT count(*) FROM follows f WHERE f.followee = users.id), "                            \
    "reposts_count = (SELECT count(*) FROM posts p WHERE p.user_id = users.id AND p.is_repost = 1), "             \
    "public_creations_count = (SELECT count(*) FROM cines k WHERE k.user_id = users.id AND k.movie <> '' "        \
    "AND k.private = 0), "                                                                                        \
    "all_creations_count = (SELECT count(*) FROM cines k WHERE k.user_id = users.id AND k.movie <> '' "         \
    "AND k.private <> 2)"

// Counts a user's follows, followers, reposts and cines again into the user's row, in the transaction of a write
// that changes them in ways not simply counted up or down (publishing, privacy, deleting, blocking); follows and
// reposts count themselves up and down.
bool refreshUserCounts(SqliteConnection& db, Id userId);
// Inside a write that changed a user's count of followers or cines: keeps them in `popularity` too, whose indexes
// give the most followed people and the creators nobody follows yet in order (see popularUsers).
bool keepPopularity(SqliteConnection& db, Id userId);

}
