#include "service/ServiceStore.h"

#include "service/StoreSql.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

// The store itself: the schema and its upgrades, the connections (a pool for reads, one for writes, one for
// checkpoints), write transactions and the users' cache. The calls' SQL is in StoreAccounts.cpp, StoreCines.cpp,
// StoreReactions.cpp and StoreMessages.cpp.

namespace service {

namespace {

// Likes are kept in the order of their cine and user, so that a like or an unlike changes the page of its cine's
// likes (and the user's index) rather than the last page of a table that every like of every user rewrites. The
// id (which orders a cine's likers and the user's liked cines) comes from the store (see ServiceStore::m_nextLikeId).
#define LIKES_TABLE(name)                                                                                          \
    "CREATE TABLE IF NOT EXISTS " name "(\n"                                                                        \
    "    id INTEGER NOT NULL, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, created_at TEXT NOT NULL,\n"      \
    "    PRIMARY KEY(cine_id, user_id)) WITHOUT ROWID;"
#define LIKES_USER_INDEX "CREATE INDEX IF NOT EXISTS likes_user ON likes(user_id, id);"
// A cine's id is never handed out twice: the app keys its GIFs, its marks and the flagged cines by it, so a new
// cine that took the id of a deleted one would show as the deleted one there. A cine's privacy is 0 (public), 1
// (its creator's and the people it was sent to) or 2 (not yet published): "new" makes it 2, so that no one but its
// creator sees it until its creator's first "update" says what it is; cines made before stay as they were.
#define CINES_TABLE(name)                                                                                          \
    "CREATE TABLE IF NOT EXISTS " name "(\n"                                                                       \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '',\n"          \
    "    name_xml TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', private INTEGER NOT NULL DEFAULT 0,\n" \
    "    location TEXT NOT NULL DEFAULT '{}', tp_id TEXT NOT NULL DEFAULT '', tp_name TEXT NOT NULL DEFAULT '',\n"   \
    "    movie TEXT NOT NULL DEFAULT '', width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,\n"     \
    "    rotation INTEGER NOT NULL DEFAULT 0, num_frames INTEGER NOT NULL DEFAULT 0, fps REAL NOT NULL DEFAULT 0,\n" \
    "    has_rect INTEGER NOT NULL DEFAULT 0, rect_x INTEGER NOT NULL DEFAULT 0, rect_y INTEGER NOT NULL DEFAULT 0,\n" \
    "    rect_w INTEGER NOT NULL DEFAULT 0, rect_h INTEGER NOT NULL DEFAULT 0,\n"                                  \
    "    like_count INTEGER NOT NULL DEFAULT 0, repost_count INTEGER NOT NULL DEFAULT 0,\n"                        \
    "    comment_count INTEGER NOT NULL DEFAULT 0, local_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL,\n" \
    "    version INTEGER NOT NULL DEFAULT 0, tags TEXT NOT NULL DEFAULT '');"
#define CINES_INDEXES                                                                                              \
    "CREATE INDEX IF NOT EXISTS cines_by_user ON cines(user_id, private, movie);\n"                                \
    "CREATE UNIQUE INDEX IF NOT EXISTS cines_local ON cines(user_id, local_id) WHERE local_id <> '';"

// Neither is a message's id: the app marks as unread only the messages with an id above the last one the user
// has seen, so a new message that took the id of a deleted newest one would never show as unread.
#define WALLPOSTS_TABLE(name)                                                                                      \
    "CREATE TABLE IF NOT EXISTS " name "(\n"                                                                       \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT, wall_id INTEGER NOT NULL, user_id INTEGER NOT NULL, text TEXT NOT NULL,\n" \
    "    cine_id INTEGER, created_at TEXT NOT NULL, local_id TEXT NOT NULL DEFAULT '');"
#define WALLPOSTS_COLUMNS_BEFORE_KEYS "id, wall_id, user_id, text, cine_id, created_at"
#define WALLPOSTS_INDEXES                                                                                          \
    "CREATE INDEX IF NOT EXISTS wallposts_wall ON wallposts(wall_id, id);\n"                                       \
    "CREATE INDEX IF NOT EXISTS wallposts_author ON wallposts(user_id, wall_id, id);\n"                            \
    "CREATE INDEX IF NOT EXISTS wallposts_cine ON wallposts(cine_id, wall_id) WHERE cine_id IS NOT NULL;"

// Nor is a comment's id: a like or a notice kept for a deleted newest comment would name a new one that took its
// id. A comment and a message carry the key their writer's app made when it was posted (local_id, '' for none).
#define COMMENTS_TABLE(name)                                                                                       \
    "CREATE TABLE IF NOT EXISTS " name "(\n"                                                                        \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, text TEXT NOT NULL,\n" \
    "    text_xml TEXT NOT NULL, attached_cine INTEGER, created_at TEXT NOT NULL, local_id TEXT NOT NULL DEFAULT '');"
#define COMMENTS_COLUMNS_BEFORE_KEYS "id, cine_id, user_id, text, text_xml, attached_cine, created_at"
// The comments that attach a cine are found when its privacy changes (their cines' JSON shows its id or not).
#define COMMENTS_INDEXES                                                                                           \
    "CREATE INDEX IF NOT EXISTS comments_cine ON comments(cine_id, id);\n"                                          \
    "CREATE INDEX IF NOT EXISTS comments_attached ON comments(attached_cine) WHERE attached_cine IS NOT NULL;"
// One comment and one message per writer and key; made once the columns exist (after an upgrade).
#define LOCAL_ID_INDEXES                                                                                           \
    "CREATE UNIQUE INDEX IF NOT EXISTS comments_local ON comments(user_id, local_id) WHERE local_id <> '';\n"       \
    "CREATE UNIQUE INDEX IF NOT EXISTS wallposts_local ON wallposts(user_id, local_id) WHERE local_id <> '';"

// Activities are kept in the order of their recipient, for the same reason: a like, a follow or a comment adds a
// row to the page of its recipient's activity (which is also the order a user's activity is read in) rather than
// to the last page of the table and to an index. Their ids come from the store (see ServiceStore::m_nextActivityId).
// The notices of a comment (to the cine's creator and to the people it names) point at the comment rather than
// hold a copy of its markup each.
#define ACTIVITIES_TABLE(name)                                                                                     \
    "CREATE TABLE IF NOT EXISTS " name "(\n"                                                                        \
    "    id INTEGER NOT NULL, recipient_id INTEGER NOT NULL, actor_id INTEGER NOT NULL, kinda INTEGER NOT NULL,\n"  \
    "    cine_id INTEGER, xml TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, comment_id INTEGER,\n"            \
    "    PRIMARY KEY(recipient_id, id)) WITHOUT ROWID;"
#define ACTIVITIES_ACTOR_INDEX "CREATE INDEX IF NOT EXISTS activities_actor ON activities(actor_id, id);"

const char* const schema = R"SQL(
CREATE TABLE IF NOT EXISTS users(
    id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', email TEXT UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL DEFAULT '', phone_id TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
    website TEXT NOT NULL DEFAULT '', fb_id TEXT UNIQUE, tw_id TEXT UNIQUE, picture TEXT NOT NULL DEFAULT '',
    private INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,
    friends_count INTEGER NOT NULL DEFAULT 0, followers_count INTEGER NOT NULL DEFAULT 0,
    reposts_count INTEGER NOT NULL DEFAULT 0, public_creations_count INTEGER NOT NULL DEFAULT 0,
    all_creations_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens(
    digest BLOB PRIMARY KEY, user_id INTEGER NOT NULL, created_at TEXT NOT NULL, last_used INTEGER NOT NULL DEFAULT 0)
    WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS follows(
    follower INTEGER NOT NULL, followee INTEGER NOT NULL, created_at TEXT NOT NULL,
    PRIMARY KEY(follower, followee)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS follows_followers ON follows(followee, created_at DESC, follower);
CREATE TABLE IF NOT EXISTS blocks(
    user_id INTEGER NOT NULL, blocked_id INTEGER NOT NULL, PRIMARY KEY(user_id, blocked_id)) WITHOUT ROWID;
)SQL" CINES_TABLE("cines") CINES_INDEXES R"SQL(
CREATE TABLE IF NOT EXISTS posts(
    id INTEGER PRIMARY KEY AUTOINCREMENT, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
    is_repost INTEGER NOT NULL, created_at TEXT NOT NULL, private INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS posts_cine ON posts(cine_id, user_id, is_repost);
)SQL" LIKES_TABLE("likes") LIKES_USER_INDEX R"SQL(
)SQL" COMMENTS_TABLE("comments") COMMENTS_INDEXES R"SQL(
CREATE TABLE IF NOT EXISTS comment_likes(
    comment_id INTEGER NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY(comment_id, user_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS flags(
    cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY(cine_id, user_id)) WITHOUT ROWID;
)SQL" ACTIVITIES_TABLE("activities") ACTIVITIES_ACTOR_INDEX WALLPOSTS_TABLE("wallposts") WALLPOSTS_INDEXES R"SQL(
-- The keys of deleted comments (kind 1) and messages (kind 2), each with the id and a digest of what was posted.
-- Kept for a while and a number per writer (deleted_at: Unix seconds; see rememberDeletedKey).
CREATE TABLE IF NOT EXISTS deleted_keys(
    user_id INTEGER NOT NULL, kind INTEGER NOT NULL, local_id TEXT NOT NULL, id INTEGER NOT NULL, digest BLOB NOT NULL,
    deleted_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user_id, kind, local_id)) WITHOUT ROWID;
-- Deleted cines whose reposts, likes and notices are still being taken away (see ServiceStore::deleteCine).
CREATE TABLE IF NOT EXISTS cine_leftovers(cine_id INTEGER PRIMARY KEY);
-- Users' counts of followers and of published cines, as their rows keep them (see keepPopularity), in the order
-- the most followed and the creators nobody follows yet are listed in.
CREATE TABLE IF NOT EXISTS popularity(
    user_id INTEGER PRIMARY KEY, followers INTEGER NOT NULL, creations INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS popularity_followed ON popularity(followers DESC, user_id) WHERE followers > 0;
CREATE INDEX IF NOT EXISTS popularity_unfollowed_creators ON popularity(user_id) WHERE followers = 0 AND creations > 0;
-- Uploaded movies stored and not yet checked, in the order they came, with what their uploads said of them (see
-- ServiceStore::addUncheckedMovie): a restart checks them again. At most one for a cine: a new upload takes the
-- place of the one waiting.
CREATE TABLE IF NOT EXISTS unchecked_movies(
    id INTEGER PRIMARY KEY, movie TEXT NOT NULL UNIQUE, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
    rotation INTEGER NOT NULL, num_frames INTEGER NOT NULL, fps REAL NOT NULL, has_rect INTEGER NOT NULL,
    rect_x INTEGER NOT NULL, rect_y INTEGER NOT NULL, rect_w INTEGER NOT NULL, rect_h INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS unchecked_movies_cine ON unchecked_movies(cine_id);
-- Why the check of a cine's last upload refused its movie, until the cine's next upload.
CREATE TABLE IF NOT EXISTS movie_refusals(cine_id INTEGER PRIMARY KEY, reason TEXT NOT NULL);
-- Cines whose reposts are still taking their changed privacy (see ServiceStore::followPrivacy).
CREATE TABLE IF NOT EXISTS privacy_followers(cine_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS push_settings(
    user_id INTEGER PRIMARY KEY, fb_creations INTEGER NOT NULL, likes INTEGER NOT NULL, reposts INTEGER NOT NULL,
    comments INTEGER NOT NULL, follows INTEGER NOT NULL, notifications INTEGER NOT NULL);
)SQL";

// One write transaction; nested inside a bulk load it becomes a savepoint. Its statements are prepared once per
// connection, as every other.
class Transaction {
public:
    explicit Transaction(SqliteConnection& db) : m_db(db), m_nested(db.inTransaction())
    {
        m_open = m_db.run(m_nested ? "SAVEPOINT store_write" : "BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (m_open)
            rollback();
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        if (m_db.run(m_nested ? "RELEASE store_write" : "COMMIT"))
            return true;
        // A commit that failed (a full disk) leaves the transaction open: undo it, keeping the reason.
        const int reason = lastSqliteFailure();
        rollback();
        setSqliteFailure(reason);
        return false;
    }

private:
    void rollback()
    {
        if (m_nested) {
            if (m_db.run("ROLLBACK TO store_write"))
                m_db.run("RELEASE store_write");
        } else {
            m_db.run("ROLLBACK");
        }
    }

    SqliteConnection& m_db;
    bool m_nested;
    bool m_open;
};

// Every connection: NORMAL synchronisation (see open()) and a larger page cache. No memory-mapped reads: on a full
// file system a mapped page that cannot be backed ends the process with SIGBUS instead of failing one read.
const char* const connectionSettings = "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; PRAGMA mmap_size=0; PRAGMA journal_size_limit=8388608";

// A new database's pages are 2 KB rather than SQLite's 4 KB: the service's writes are small rows (a like, a
// follow, an activity) each touching a page of a few tables and indexes, and every page a transaction touches is
// written whole to the log at the commit and again to the database when the log is copied. A database made with
// other pages keeps them (SQLite changes the size only of a new file).
const char* const newDatabaseSettings = "PRAGMA page_size=2048";

// Connections of the pool: one for each worker of the server and a few for the program's own threads.
constexpr int poolSize = 16;

// The log is copied into the database (on a thread of its own) each time this many pages (4 MB of 2 KB pages)
// were added to it since the last copy ...
constexpr int checkpointFrames = 2048;
// ... and it starts over by itself at a write that finds no reader of an older snapshot. Past this length it has
// not, as under steady reads: reads are held for a moment to let it ...
constexpr int restartFrames = 4096;
// ... and past this one they may wait longer for the reads under way to end. However little time the checkpoint
// thread gets, the writes never outrun it by more than a batch: a write that finds a copy overdue by a whole batch
// waits for it (see waitForCheckpointer).
constexpr int walFramesBound = 16384;

// How long new reads may wait while the log starts over for the reads under way to end; past its bound, longer.
constexpr std::chrono::milliseconds restartDrain{250}, boundDrain{5000};

// Pool connections this thread holds: a thread already reading may take another while new reads wait.
thread_local int t_poolLeases = 0;
thread_local SqliteConnection* t_bulkConnection = nullptr;
thread_local const ServiceStore* t_bulkStore = nullptr;

}

std::string serviceNow()
{
    // Writes stamp their rows with this, some several times inside the write turn: each thread writes the text
    // once a second.
    thread_local std::time_t written = -1;
    thread_local char text[32] = {};
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (now != written) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+0000", &utc);
        written = now;
    }
    return text;
}

ServiceStore::ServiceStore(std::string path) : m_path(std::move(path))
{
    m_copyAt = checkpointFrames;
}

ServiceStore::~ServiceStore()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_closing = true;
    }
    m_checkpointWake.notify_one();
    m_roundEnded.notify_all();
    if (m_checkpointer.joinable())
        m_checkpointer.join();
}

namespace {

bool hasColumn(SqliteConnection& db, const char* sql)
{
    auto columns = db.query(sql);
    const bool present = columns.step();
    columns.reset();
    return present;
}

// Who a cine's caption mentions, for the cines a person is tagged in, with the cine's own post once it is published
// (tline), in whose order a person's are read.
#define CINE_MENTIONS_TABLE                                                                                        \
    "CREATE TABLE IF NOT EXISTS cine_mentions(user_id INTEGER NOT NULL, cine_id INTEGER NOT NULL, tline INTEGER,\n" \
    "    PRIMARY KEY(user_id, cine_id)) WITHOUT ROWID;\n"                                                          \
    "CREATE INDEX IF NOT EXISTS cine_mentions_cine ON cine_mentions(cine_id);"

// Brings a database made by an earlier version up to date: tokens get the time of their last use (counted as
// now), posts carry their cine's privacy so that feeds pick their page from one covering index, and cines count
// their changes (so that the JSON made of one can be kept until it changes), and users keep their counts of
// follows, followers, reposts and cines in their row (counted once here), cines keep their caption's hashtags
// (found once here), likes are kept in the order of their cine and user and activities in that of their
// recipient, cines, messages and comments are kept in tables that never hand out an id twice, the notices of a
// comment point at it (those made before keep their copy of its markup), and comments and messages keep the key
// their writer's app made for them; captions, comments and names get the indexes searches read, captions the
// people they mention, and deleted posts' keys the time they were deleted.
bool upgradeSchema(SqliteConnection& db)
{
    if (!hasColumn(db, "SELECT 1 FROM pragma_table_info('tokens') WHERE name = 'last_used'")
        && !(db.exec("ALTER TABLE tokens ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0")
             && db.exec("UPDATE tokens SET last_used = CAST(strftime('%s', 'now') AS INTEGER)")))
        return false;
    if (!hasColumn(db, "SELECT 1 FROM pragma_table_info('posts') WHERE name = 'private'")
        && !(db.exec("ALTER TABLE posts ADD COLUMN private INTEGER NOT NULL DEFAULT 0")
             && db.exec("UPDATE posts SET private = (SELECT c.private FROM cines c WHERE c.id = posts.cine_id)")))
        return false;
    if (!hasColumn(db, "SELECT 1 FROM pragma_table_info('cines') WHERE name = 'version'")
        && !db.exec("ALTER TABLE cines ADD COLUMN version INTEGER NOT NULL DEFAULT 0"))
        return false;
    if (!hasColumn(db, "SELECT 1 FROM pragma_table_info('cines') WHERE name = 'tags'")) {
        if (!db.exec("ALTER TABLE cines ADD COLUMN tags TEXT NOT NULL DEFAULT ''"))
            return false;
        const auto captions = allRows(db, "SELECT id, name FROM cines WHERE name LIKE '%#%'",
                                      [](const Statement& s) { return std::pair(s.integer(0), s.text(1)); });
        for (const auto& [id, caption] : captions) {
            if (!runWith(db, "UPDATE cines SET tags = ?2 WHERE id = ?1", id, captionTags(caption)))
                return false;
        }
    }
    if (!hasColumn(db, "SELECT 1 FROM pragma_table_info('users') WHERE name = 'friends_count'")) {
        for (const char* column : {"friends_count", "followers_count", "reposts_count", "public_creations_count",
                                   "all_creations_count"}) {
            const std::string add = std::string("ALTER TABLE users ADD COLUMN ") + column + " INTEGER NOT NULL DEFAULT 0";
            if (!db.exec(add.c_str()))
                return false;
        }
        if (!db.exec(USER_COUNTS_UPDATE) || !db.exec("DELETE FROM popularity"))
            return false;
    }
    // Each user's counts of followers and of cines, as popularUsers reads them (see keepPopularity), copied once.
    if (!hasRow(db, "SELECT 1 FROM popularity LIMIT 1")
        && !db.exec("INSERT INTO popularity(user_id, followers, creations) SELECT id, followers_count, all_creations_count "
                    "FROM users WHERE followers_count > 0 OR all_creations_count > 0"))
        return false;
    // Likes and activities in tables of their own order, cines in one that never hands out an id twice: each is
    // copied whole once into its new table (all columns, in order, when none are named), whose indexes are made
    // again (the old table's go with it).
    const auto rebuild = [&](const std::string& table, const char* create, const std::string& columns, const char* indexes) {
        const std::string moved = table + "_keyed";
        const std::string into = columns.empty() ? moved : moved + "(" + columns + ")";
        return db.exec((create + std::string("\nINSERT OR IGNORE INTO ") + into + " SELECT "
                        + (columns.empty() ? "*" : columns) + " FROM " + table + ";\nDROP TABLE " + table
                        + ";\nALTER TABLE " + moved + " RENAME TO " + table + ";\n" + indexes)
                           .c_str());
    };
    // Statements are kept by their text's address: these are literals, the table a value bound to them.
    const auto keyedById = [&](const char* table) {
        return hasRow(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = 'id' AND pk = 1", table);
    };
    const auto neverReusesIds = [&](const char* table) {
        return hasRow(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 AND sql LIKE '%AUTOINCREMENT%'",
                      table);
    };
    if ((keyedById("likes")
         && !rebuild("likes", LIKES_TABLE("likes_keyed"), "id, cine_id, user_id, created_at", LIKES_USER_INDEX))
        || (keyedById("activities")
            && !rebuild("activities", ACTIVITIES_TABLE("activities_keyed"),
                        "id, recipient_id, actor_id, kinda, cine_id, xml, created_at", ACTIVITIES_ACTOR_INDEX))
        || (!neverReusesIds("cines") && !rebuild("cines", CINES_TABLE("cines_keyed"), {}, CINES_INDEXES))
        || (!neverReusesIds("wallposts")
            && !rebuild("wallposts", WALLPOSTS_TABLE("wallposts_keyed"), WALLPOSTS_COLUMNS_BEFORE_KEYS, WALLPOSTS_INDEXES))
        || (!hasColumn(db, "SELECT 1 FROM pragma_table_info('activities') WHERE name = 'comment_id'")
            && !db.exec("ALTER TABLE activities ADD COLUMN comment_id INTEGER")))
        return false;
    // Comments keep their ids in the table that never hands one out twice, which goes on above every id a like or
    // a notice kept names (a deleted newest comment's among them).
    if (!neverReusesIds("comments")
        && !(rebuild("comments", COMMENTS_TABLE("comments_keyed"), COMMENTS_COLUMNS_BEFORE_KEYS, COMMENTS_INDEXES)
             && db.exec("DELETE FROM sqlite_sequence WHERE name = 'comments';\n"
                        "INSERT INTO sqlite_sequence(name, seq) SELECT 'comments', max(ifnull((SELECT max(id) FROM comments), 0), "
                        "ifnull((SELECT max(comment_id) FROM activities), 0), "
                        "ifnull((SELECT max(comment_id) FROM comment_likes), 0))")))
        return false;
    for (const char* table : {"comments", "wallposts"}) {
        if (!hasRow(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = 'local_id'", table)
            && !db.exec(("ALTER TABLE " + std::string(table) + " ADD COLUMN local_id TEXT NOT NULL DEFAULT ''").c_str()))
            return false;
    }
    // The captions' mentions are found once, of what the store holds then (after the tables above were moved).
    const bool mentions = !hasRow(db, "SELECT 1 FROM sqlite_master WHERE name = 'cine_mentions'");
    if ((mentions && !db.exec(CINE_MENTIONS_TABLE)) || !makeSearchIndexes(db))
        return false;
    if (!mentions && !hasColumn(db, "SELECT 1 FROM pragma_table_info('cine_mentions') WHERE name = 'tline'")
        && !(db.exec("ALTER TABLE cine_mentions ADD COLUMN tline INTEGER")
             && db.exec("UPDATE cine_mentions SET tline = " OWN_POST_OF("cine_mentions.cine_id"))))
        return false;
    if (mentions) {
        const auto marked = allRows(db, "SELECT id, name_xml FROM cines WHERE name_xml LIKE '%<user%'",
                                    [](const Statement& s) { return std::pair(s.integer(0), s.text(1)); });
        for (const auto& [id, markup] : marked) {
            if (!rememberMentions(db, id, markup))
                return false;
        }
    }
    if (!hasColumn(db, "SELECT 1 FROM pragma_table_info('deleted_keys') WHERE name = 'deleted_at'")
        && !(db.exec("ALTER TABLE deleted_keys ADD COLUMN deleted_at INTEGER NOT NULL DEFAULT 0")
             && db.exec("UPDATE deleted_keys SET deleted_at = CAST(strftime('%s', 'now') AS INTEGER)")))
        return false;
    // A cine's notices are found when it is deleted; deleted keys by age and by their writer's newest. The lists of
    // people (a cine's likers and reposters, a person's friends and followers, the most followed and the creators
    // nobody follows yet: see popularity), the cines a person is tagged in and the public cines of everyone are read
    // in their order from an index, a page at a time, rather than sorted or passed over whole.
    return db.exec("CREATE INDEX IF NOT EXISTS likes_newest ON likes(cine_id, id);\n"
                   "CREATE INDEX IF NOT EXISTS cine_mentions_newest ON cine_mentions(user_id, tline) WHERE tline IS NOT NULL;\n"
                   "CREATE INDEX IF NOT EXISTS posts_public ON posts(id) WHERE is_repost = 0 AND private = 0;\n"
                   "CREATE INDEX IF NOT EXISTS posts_reposts ON posts(cine_id, id) WHERE is_repost = 1;\n"
                   "CREATE INDEX IF NOT EXISTS follows_friends ON follows(follower, created_at DESC, followee);\n"
                   "CREATE INDEX IF NOT EXISTS follows_followers ON follows(followee, created_at DESC, follower);\n"
                   "DROP INDEX IF EXISTS follows_followee;\n"
                   "CREATE INDEX IF NOT EXISTS activities_cine ON activities(cine_id) WHERE cine_id IS NOT NULL;\n"
                   "CREATE INDEX IF NOT EXISTS deleted_keys_age ON deleted_keys(deleted_at);\n"
                   "CREATE INDEX IF NOT EXISTS deleted_keys_writer ON deleted_keys(user_id, kind, id);\n"
                   "DROP INDEX IF EXISTS posts_user; DROP INDEX IF EXISTS cines_user; "
                   "CREATE INDEX IF NOT EXISTS posts_by_user ON posts(user_id, id, is_repost, private, cine_id);\n"
                   "CREATE INDEX IF NOT EXISTS cines_tagged ON cines(id, tags) WHERE private = 0 AND movie <> '' "
                   "AND tags <> '';\n" LOCAL_ID_INDEXES);
}

}

std::unique_ptr<ServiceStore> ServiceStore::open(const std::string& path, std::string* error)
{
    std::unique_ptr<ServiceStore> store(new ServiceStore(path));
    auto db = store->connect(error);
    if (!db)
        return nullptr;
    // WAL keeps readers and the writer apart; NORMAL synchronisation in WAL mode never loses a committed
    // transaction when the process dies, only (at worst) the last ones when the machine loses power.
    if (!db->exec(newDatabaseSettings) || !db->exec("PRAGMA journal_mode=WAL") || !db->exec(schema)) {
        if (error)
            *error = db->errorMessage();
        return nullptr;
    }
    {
        // An upgrade lands whole or not at all: a column added but not yet filled would be taken as filled.
        Transaction upgrade(*db);
        if (!upgrade.isOpen() || !upgradeSchema(*db) || !upgrade.commit()) {
            if (error)
                *error = db->errorMessage();
            return nullptr;
        }
    }
    store->m_nextLikeId = 1 + firstRow(*db, "SELECT ifnull(max(id), 0) FROM likes", readId).value_or(0);
    store->m_nextActivityId = 1 + firstRow(*db, "SELECT ifnull(max(id), 0) FROM activities", readId).value_or(0);
    store->m_writer = store->connect(error);
    store->m_checkpointDb = store->connect(error);
    if (!store->m_writer || !store->m_checkpointDb)
        return nullptr;
    store->release(std::move(db), false);
    // The whole pool is opened now, while opening can still be refused with a reason: later a call waits for a
    // free connection rather than opening one on a disk that may have filled meanwhile.
    for (int i = 1; i < poolSize; ++i) {
        auto more = store->connect(error);
        if (!more)
            return nullptr;
        store->release(std::move(more), false);
    }
    store->m_checkpointer = std::thread([raw = store.get()] { raw->checkpointLoop(); });
    // What a delete left when the service stopped (none of it shows; what cannot be taken now is taken later).
    if (!store->removeLeftovers())
        std::fprintf(stderr, "kelmora-service: the rows of deleted cines could not all be removed yet\n");
    for (const Id cine : allRows(*store->acquire(), "SELECT cine_id FROM privacy_followers", readId)) {
        if (!store->followPrivacy(cine))
            std::fprintf(stderr, "kelmora-service: the reposts of cine %lld do not show its privacy yet\n", (long long)cine);
    }
    return store;
}

double ServiceStore::busyWaitSeconds()
{
    return SqliteConnection::lockWaitMilliseconds / 1000.0;
}

std::unique_ptr<SqliteConnection> ServiceStore::connect(std::string* error)
{
    auto db = SqliteConnection::open(m_path, error);
    if (db && !db->exec(connectionSettings)) {
        if (error)
            *error = db->errorMessage();
        return nullptr;
    }
    if (db)
        db->onCommit(&ServiceStore::walCommitted, this);
    return db;
}

int ServiceStore::walCommitted(void* store, sqlite3*, const char*, int frames)
{
    auto* self = static_cast<ServiceStore*>(store);
    if (frames < self->m_lastLogFrames)
        self->m_copyAt = checkpointFrames;   // the log started over
    self->m_lastLogFrames = frames;
    self->m_walFrames = frames;
    if (frames >= self->m_copyAt)
        self->m_checkpointWake.notify_one();
    return SQLITE_OK;
}

void ServiceStore::checkpointLoop()
{
    std::unique_lock lock(m_checkpointMutex);
    bool failing = false, leftOver = false;
    while (!m_closing) {
        m_checkpointWake.wait_for(lock, std::chrono::seconds(1),
                                  [this] { return m_closing || m_walFrames >= m_copyAt; });
        // Commits since the last round; a quiet log is copied too, a second after its last commit.
        const int frames = m_walFrames.exchange(0);
        if (m_closing || (frames == 0 && !leftOver))
            continue;
        m_inRound = true;
        lock.unlock();
        // A passive checkpoint copies what no reader still needs and waits for no one: writes go on meanwhile.
        int logFrames = 0, checkpointed = 0;
        bool done = m_checkpointDb->checkpoint(SQLITE_CHECKPOINT_PASSIVE, &logFrames, &checkpointed);
        // The log starts over by itself only at a write that finds no reader of an older snapshot, which a service
        // with steady reads never does: left alone it would grow toward the bound where every write waits for a
        // full copy, and reads would search an ever longer log. Once it is long, a moment without such readers is
        // made for it (when the reads under way take too long to end, again after the next batch of pages).
        if (done && logFrames >= restartFrames) {
            if (restartLog(logFrames > walFramesBound ? boundDrain : restartDrain, &logFrames, &checkpointed))
                logFrames = checkpointed = 0;
            else if (lastSqliteFailure() != SQLITE_OK)
                done = false;
        }
        if (!done && !failing)
            std::fprintf(stderr, "kelmora-service: the database log could not be copied into the database: %s\n",
                         m_checkpointDb->errorMessage().c_str());
        failing = !done;
        // What is left (pages a reader still needed) is tried again a second later, unless commits ask sooner; the
        // next copy is due once another batch of pages has come (from the start of the log, when it started over).
        leftOver = !done || checkpointed < logFrames;
        m_copyAt = m_lastLogFrames < logFrames ? checkpointFrames : logFrames + checkpointFrames;
        lock.lock();
        m_inRound = false;
        ++m_rounds;
        m_roundEnded.notify_all();
    }
}

void ServiceStore::waitForCheckpointer()
{
    // A bulk load holds the write turn that starting the log over takes, and a thread in the middle of a read holds
    // back the reads' drain: neither waits.
    if ((t_bulkConnection && t_bulkStore == this) || t_poolLeases > 0)
        return;
    const auto overdue = [this] { return m_lastLogFrames >= m_copyAt + checkpointFrames; };
    if (!overdue())
        return;
    // The checkpoint thread was woken a batch ago and has not come round since (starved of time, or held up by the
    // disk): the write waits for its round to end rather than let the log grow on without bound.
    std::unique_lock lock(m_checkpointMutex);
    const std::uint64_t round = m_rounds;
    m_checkpointWake.notify_one();
    m_roundEnded.wait(lock, [&] { return m_closing || m_rounds != round || !overdue(); });
}

namespace {

// Writes the file's changed pages to disk, through a descriptor of its own (a failure shows in the sync after).
void writeBack(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

}

bool ServiceStore::restartLog(std::chrono::milliseconds drain, int* logFrames, int* checkpointed)
{
    setSqliteFailure(SQLITE_OK);
    // Most of the copy is done while writes go on: what was committed during the last copy is copied, and the pages
    // copied into the database since it was last synced are written to disk, so that the sync made with writes
    // held (SQLite syncs the database when a copy reaches the end of the log) has only the last few to write.
    if (!m_checkpointDb->checkpoint(SQLITE_CHECKPOINT_PASSIVE, logFrames, checkpointed))
        return false;
    writeBack(m_path);
    // No commit comes between: what was committed since is copied (and synced) while reads go on.
    const auto turn = writeTurnFirstInLine();
    if (!m_checkpointDb->checkpoint(SQLITE_CHECKPOINT_PASSIVE, logFrames, checkpointed))
        return false;
    bool drained = false;
    {
        std::unique_lock lock(m_mutex);
        m_readsHeld = true;
        drained = m_drained.wait_for(lock, drain, [this] { return m_leased == 0; });
    }
    // With no reader of an older snapshot, the rest (what such readers held back, mostly nothing) is copied and
    // the log starts over.
    const bool done = drained && m_checkpointDb->checkpoint(SQLITE_CHECKPOINT_RESTART, logFrames, checkpointed);
    {
        std::lock_guard lock(m_mutex);
        m_readsHeld = false;
    }
    m_released.notify_all();
    if (done) {
        // What commits said before is of the log that was (no commit comes while the turn is held).
        m_walFrames = 0;
        m_lastLogFrames = 0;
    }
    return done;
}

ServiceStore::Lease ServiceStore::writer()
{
    if (t_bulkConnection && t_bulkStore == this)
        return Lease(this, nullptr, t_bulkConnection);
    // Called with the write turn held, so the writer's connection is this thread's alone. A connection stuck inside
    // a transaction is replaced, as in release().
    if (m_writer && m_writer->inTransaction() && !m_writer->exec("ROLLBACK"))
        m_writer.reset();
    if (!m_writer) {
        std::string error;
        m_writer = connect(&error);
        if (!m_writer)
            throw std::runtime_error("the database connection for writes could not be opened: " + error);
    }
    return Lease(this, nullptr, m_writer.get());
}

ServiceStore::Lease ServiceStore::acquire()
{
    if (t_bulkConnection && t_bulkStore == this)
        return Lease(this, nullptr, t_bulkConnection);
    std::unique_lock lock(m_mutex);
    const bool reading = t_poolLeases > 0;
    if (!m_released.wait_for(lock, std::chrono::seconds(30),
                             [&] { return !m_idle.empty() && (!m_readsHeld || reading); }))
        throw std::runtime_error("no database connection came free in 30 s");
    auto db = std::move(m_idle.back());
    m_idle.pop_back();
    ++m_leased;
    ++t_poolLeases;
    return Lease(this, std::move(db), nullptr);
}

void ServiceStore::release(std::unique_ptr<SqliteConnection> connection, bool leased)
{
    if (connection && connection->inTransaction() && !connection->exec("ROLLBACK")) {
        // A connection stuck inside a transaction is never reused: a fresh one takes its place.
        std::string error;
        connection = connect(&error);
        if (!connection)
            std::fprintf(stderr, "kelmora-service: a database connection could not be replaced: %s\n", error.c_str());
    }
    if (leased)
        --t_poolLeases;
    {
        std::lock_guard lock(m_mutex);
        if (connection)
            m_idle.push_back(std::move(connection));
        if (leased && --m_leased == 0 && m_readsHeld)
            m_drained.notify_one();
    }
    m_released.notify_one();
}

bool ServiceStore::bulk(const std::function<void(ServiceStore&)>& fn)
{
    // A bulk load is a write like any other: on the writer's connection, whose cache keeps the pages it wrote. Its
    // log is copied into the database and starts over before the first call comes, rather than by the checkpoint
    // thread while calls wait behind a copy of the whole load: the checkpoint thread ends the round it may have under
    // way and starts no other until then.
    std::unique_lock rounds(m_checkpointMutex);
    m_roundEnded.wait(rounds, [this] { return !m_inRound; });
    const auto turn = writeTurn();
    auto db = writer();
    if (!db)
        return false;
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return false;
    t_bulkConnection = &*db;
    t_bulkStore = this;
    fn(*this);
    t_bulkConnection = nullptr;
    t_bulkStore = nullptr;
    if (!transaction.commit())
        return false;
    int logFrames = 0, checkpointed = 0;
    if (db->checkpoint(SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointed)) {
        m_walFrames = 0;
        m_lastLogFrames = 0;
    }
    return true;
}

// Forgets the cached records of some users when the write that declares it ends, however it ends.
class ServiceStore::UserChange {
public:
    UserChange(ServiceStore& store, std::vector<Id> ids) : m_store(store), m_ids(std::move(ids)) {}
    ~UserChange() { m_store.forgetUsers(m_ids); }

private:
    ServiceStore& m_store;
    std::vector<Id> m_ids;
};

std::unique_lock<std::mutex> ServiceStore::writeTurn()
{
    // A bulk load already holds the turn for its whole transaction.
    if (t_bulkConnection && t_bulkStore == this)
        return {};
    if (m_turnAsked) {
        std::unique_lock gate(m_gateMutex);
        m_gateOpened.wait(gate, [this] { return !m_turnAsked; });
    }
    return std::unique_lock(m_writeMutex);
}

std::unique_lock<std::mutex> ServiceStore::writeTurnFirstInLine()
{
    m_turnAsked = true;
    std::unique_lock turn(m_writeMutex);
    {
        std::lock_guard gate(m_gateMutex);
        m_turnAsked = false;
    }
    m_gateOpened.notify_all();
    return turn;
}

std::uint64_t ServiceStore::versionOf(Id userId) const
{
    const auto it = m_userVersions.find(userId);
    return it == m_userVersions.end() ? m_versionFloor : it->second;
}

bool ServiceStore::usersAt(const std::vector<std::pair<Id, std::uint64_t>>& versions)
{
    std::lock_guard lock(m_usersMutex);
    for (const auto& [user, version] : versions) {
        if (versionOf(user) != version)
            return false;
    }
    return true;
}

std::uint64_t ServiceStore::userVersion(Id userId)
{
    std::lock_guard lock(m_usersMutex);
    return versionOf(userId);
}

void ServiceStore::forgetUsers(const std::vector<Id>& ids)
{
    std::lock_guard lock(m_usersMutex);
    ++m_usersGeneration;
    if (m_userVersions.size() >= 200000) {
        // Forgetting the versions moves every user to a new one.
        m_userVersions.clear();
        m_versionFloor = m_usersGeneration;
    }
    for (Id id : ids) {
        m_userVersions[id] = m_usersGeneration;
        m_users.erase(id);
    }
}

namespace {
thread_local Outcome t_lastWrite = Outcome::Done;
}

Outcome ServiceStore::write(const std::function<Outcome(SqliteConnection&)>& change, std::vector<Id> changedUsers)
{
    const UserChange forget(*this, std::move(changedUsers));
    waitForCheckpointer();
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return t_lastWrite = failure();
    const Outcome outcome = change(*db);
    if (outcome != Outcome::Done)
        return t_lastWrite = outcome;
    return t_lastWrite = transaction.commit() ? Outcome::Done : failure();
}

Outcome ServiceStore::lastFailure()
{
    return t_lastWrite;
}

bool ServiceStore::integrityCheck()
{
    return firstRow(*acquire(), "PRAGMA integrity_check", readText) == "ok";
}

}
