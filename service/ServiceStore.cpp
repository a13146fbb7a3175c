#include "service/ServiceStore.h"

#include "service/SqliteConnection.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace service {

namespace {

const char* const schema = R"SQL(
CREATE TABLE IF NOT EXISTS users(
    id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', email TEXT UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL DEFAULT '', phone_id TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
    website TEXT NOT NULL DEFAULT '', fb_id TEXT UNIQUE, tw_id TEXT UNIQUE, picture TEXT NOT NULL DEFAULT '',
    private INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
    digest BLOB PRIMARY KEY, user_id INTEGER NOT NULL, created_at TEXT NOT NULL, last_used INTEGER NOT NULL DEFAULT 0)
    WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS follows(
    follower INTEGER NOT NULL, followee INTEGER NOT NULL, created_at TEXT NOT NULL,
    PRIMARY KEY(follower, followee)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS follows_followee ON follows(followee, follower);
CREATE TABLE IF NOT EXISTS blocks(
    user_id INTEGER NOT NULL, blocked_id INTEGER NOT NULL, PRIMARY KEY(user_id, blocked_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS cines(
    id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '',
    name_xml TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', private INTEGER NOT NULL DEFAULT 0,
    location TEXT NOT NULL DEFAULT '{}', tp_id TEXT NOT NULL DEFAULT '', tp_name TEXT NOT NULL DEFAULT '',
    movie TEXT NOT NULL DEFAULT '', width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,
    rotation INTEGER NOT NULL DEFAULT 0, num_frames INTEGER NOT NULL DEFAULT 0, fps REAL NOT NULL DEFAULT 0,
    has_rect INTEGER NOT NULL DEFAULT 0, rect_x INTEGER NOT NULL DEFAULT 0, rect_y INTEGER NOT NULL DEFAULT 0,
    rect_w INTEGER NOT NULL DEFAULT 0, rect_h INTEGER NOT NULL DEFAULT 0,
    like_count INTEGER NOT NULL DEFAULT 0, repost_count INTEGER NOT NULL DEFAULT 0,
    comment_count INTEGER NOT NULL DEFAULT 0, local_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL,
    version INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS cines_by_user ON cines(user_id, private, movie);
CREATE UNIQUE INDEX IF NOT EXISTS cines_local ON cines(user_id, local_id) WHERE local_id <> '';
CREATE TABLE IF NOT EXISTS posts(
    id INTEGER PRIMARY KEY AUTOINCREMENT, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
    is_repost INTEGER NOT NULL, created_at TEXT NOT NULL, private INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS posts_cine ON posts(cine_id, user_id, is_repost);
CREATE TABLE IF NOT EXISTS likes(
    id INTEGER PRIMARY KEY, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, created_at TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS likes_cine ON likes(cine_id, user_id);
CREATE INDEX IF NOT EXISTS likes_user ON likes(user_id, id);
CREATE TABLE IF NOT EXISTS comments(
    id INTEGER PRIMARY KEY, cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, text TEXT NOT NULL,
    text_xml TEXT NOT NULL, attached_cine INTEGER, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS comments_cine ON comments(cine_id, id);
CREATE TABLE IF NOT EXISTS comment_likes(
    comment_id INTEGER NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY(comment_id, user_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS flags(
    cine_id INTEGER NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY(cine_id, user_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS activities(
    id INTEGER PRIMARY KEY, recipient_id INTEGER NOT NULL, actor_id INTEGER NOT NULL, kinda INTEGER NOT NULL,
    cine_id INTEGER, xml TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS activities_recipient ON activities(recipient_id, id);
CREATE INDEX IF NOT EXISTS activities_actor ON activities(actor_id, id);
CREATE TABLE IF NOT EXISTS wallposts(
    id INTEGER PRIMARY KEY, wall_id INTEGER NOT NULL, user_id INTEGER NOT NULL, text TEXT NOT NULL,
    cine_id INTEGER, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wallposts_wall ON wallposts(wall_id, id);
CREATE INDEX IF NOT EXISTS wallposts_author ON wallposts(user_id, wall_id, id);
CREATE INDEX IF NOT EXISTS wallposts_cine ON wallposts(cine_id, wall_id) WHERE cine_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS push_settings(
    user_id INTEGER PRIMARY KEY, fb_creations INTEGER NOT NULL, likes INTEGER NOT NULL, reposts INTEGER NOT NULL,
    comments INTEGER NOT NULL, follows INTEGER NOT NULL, notifications INTEGER NOT NULL);
)SQL";

#define USER_COLUMNS                                                                                              \
    "u.id, u.name, u.email, u.description, u.website, u.fb_id, u.tw_id, u.picture, u.created_at, u.private, "    \
    "u.verified, (SELECT count(*) FROM follows f WHERE f.follower = u.id), "                                      \
    "(SELECT count(*) FROM follows f WHERE f.followee = u.id), "                                                  \
    "(SELECT count(*) FROM posts p WHERE p.user_id = u.id AND p.is_repost = 1), "                                 \
    "(SELECT count(*) FROM cines k WHERE k.user_id = u.id AND k.movie <> '' AND k.private = 0), "                 \
    "(SELECT count(*) FROM cines k WHERE k.user_id = u.id AND k.movie <> '')"

// ?1 is always the viewer, for the liked and reposted flags.
#define CINE_COLUMNS                                                                                              \
    "c.id, c.user_id, c.name, c.name_xml, c.description, c.private, c.location, c.tp_id, c.tp_name, c.movie, "   \
    "c.width, c.height, c.rotation, c.num_frames, c.fps, c.has_rect, c.rect_x, c.rect_y, c.rect_w, c.rect_h, "    \
    "c.like_count, c.repost_count, c.comment_count, c.created_at, "                                               \
    "EXISTS(SELECT 1 FROM likes l WHERE l.cine_id = c.id AND l.user_id = ?1), "                                   \
    "EXISTS(SELECT 1 FROM posts r WHERE r.cine_id = c.id AND r.user_id = ?1 AND r.is_repost = 1), c.version"
constexpr int cineColumnCount = 27;

// True when the cine aliased `cine` may be seen by the user id `viewer` (an SQL parameter; 0 for no one): a public
// cine by everyone, a private one by its creator and the people it was sent to.
#define VISIBLE_TO(cine, viewer)                                                                                  \
    "(" cine ".private = 0 OR " cine ".user_id = " viewer " OR EXISTS(SELECT 1 FROM wallposts w WHERE w.cine_id = " \
    cine ".id AND w.wall_id = " viewer "))"

#define FEED_SELECT "SELECT " CINE_COLUMNS ", p.id, p.is_repost, p.user_id FROM posts p JOIN cines c ON c.id = p.cine_id "

UserRecord readUser(const Statement& s, int at = 0)
{
    UserRecord u;
    u.id = s.integer(at);
    u.name = s.text(at + 1);
    u.email = s.text(at + 2);
    u.description = s.text(at + 3);
    u.website = s.text(at + 4);
    u.fbId = s.text(at + 5);
    u.twId = s.text(at + 6);
    u.picture = s.text(at + 7);
    u.createdAt = s.text(at + 8);
    u.isPrivate = s.integer(at + 9) != 0;
    u.verified = s.integer(at + 10) != 0;
    u.friendsCount = int(s.integer(at + 11));
    u.followersCount = int(s.integer(at + 12));
    u.repostsCount = int(s.integer(at + 13));
    u.publicCreationsCount = int(s.integer(at + 14));
    u.allCreationsCount = int(s.integer(at + 15));
    return u;
}

CineRecord readCine(const Statement& s)
{
    CineRecord c;
    c.id = s.integer(0);
    c.userId = s.integer(1);
    c.name = s.text(2);
    c.nameXml = s.text(3);
    c.description = s.text(4);
    c.isPrivate = s.integer(5) != 0;
    c.location = s.text(6);
    c.thirdPartyAppId = s.text(7);
    c.thirdPartyAppName = s.text(8);
    c.movie = s.text(9);
    c.width = int(s.integer(10));
    c.height = int(s.integer(11));
    c.rotation = int(s.integer(12));
    c.numFrames = int(s.integer(13));
    c.fps = s.real(14);
    c.hasRect = s.integer(15) != 0;
    for (int i = 0; i < 4; ++i)
        c.rect[i] = int(s.integer(16 + i));
    c.version = s.integer(26);
    c.likeCount = int(s.integer(20));
    c.repostCount = int(s.integer(21));
    c.commentCount = int(s.integer(22));
    c.createdAt = s.text(23);
    c.likedByViewer = s.integer(24) != 0;
    c.repostedByViewer = s.integer(25) != 0;
    return c;
}

std::vector<UserRecord> readUsers(Statement& s)
{
    std::vector<UserRecord> users;
    while (s.step())
        users.push_back(readUser(s));
    return users;
}

std::optional<UserRecord> readOneUser(Statement& s)
{
    if (s.step())
        return readUser(s);
    return std::nullopt;
}

std::optional<Id> optionalId(const Statement& s, int column)
{
    return s.isNull(column) ? std::nullopt : std::optional<Id>(s.integer(column));
}

// A LIKE pattern that finds text anywhere, its own wildcards taken literally (with ESCAPE '\').
std::string containsPattern(const std::string& text)
{
    std::string pattern = "%";
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\')
            pattern += '\\';
        pattern += ch;
    }
    return pattern + '%';
}

// Tells recipient that actor did something; nothing for a recipient that does not exist.
bool addActivity(SqliteConnection& db, Id recipient, Id actor, int kinda, std::optional<Id> cineId = std::nullopt,
                 const std::string& xml = {})
{
    auto a = db.query("INSERT INTO activities(recipient_id, actor_id, kinda, cine_id, xml, created_at) "
                      "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE EXISTS(SELECT 1 FROM users WHERE id = ?1)");
    a.bind(1, recipient).bind(2, actor).bind(3, kinda).bind(4, cineId).bind(5, xml).bind(6, serviceNow());
    return a.run();
}

// The cine with the flags of viewerId; inside a write, as that write leaves it (its pages in the writer's cache).
std::optional<CineRecord> readCineSeenBy(SqliteConnection& db, Id cineId, Id viewerId)
{
    auto s = db.query("SELECT " CINE_COLUMNS " FROM cines c WHERE c.id = ?2");
    s.bind(1, viewerId).bind(2, cineId);
    if (!s.step())
        return std::nullopt;
    CineRecord cine = readCine(s);
    cine.viewerKnown = viewerId != 0;
    return cine;
}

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

// The outcome of a failed write, from the SQLite result that failed it.
Outcome failure()
{
    const int code = lastSqliteFailure() & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return Outcome::Busy;
    if (code == SQLITE_FULL || lastSqliteSystemError() == ENOSPC || lastSqliteSystemError() == EDQUOT)
        return Outcome::Full;
    return Outcome::Failed;
}

// Every connection: NORMAL synchronisation (see open()) and a larger page cache. No memory-mapped reads: on a full
// file system a mapped page that cannot be backed ends the process with SIGBUS instead of failing one read.
const char* const connectionSettings = "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; PRAGMA mmap_size=0; PRAGMA journal_size_limit=8388608";

// Connections of the pool: one for each worker of the server and a few for the program's own threads.
constexpr int poolSize = 16;

// The log is copied into the database (on a thread of its own) once it holds this many pages, about 8 MB ...
constexpr int checkpointFrames = 2048;
// ... and when readers keep it from starting over, writes wait for a full copy once it holds about 64 MB.
constexpr int walFramesBound = 16384;

thread_local SqliteConnection* t_bulkConnection = nullptr;
thread_local const ServiceStore* t_bulkStore = nullptr;

}

std::string serviceNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+0000", &utc);
    return text;
}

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

ServiceStore::ServiceStore(std::string path) : m_path(std::move(path)) {}

ServiceStore::~ServiceStore()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_closing = true;
    }
    m_checkpointWake.notify_one();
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

// Brings a database made by an earlier version up to date: tokens get the time of their last use (counted as
// now), posts carry their cine's privacy so that feeds pick their page from one covering index, and cines count
// their changes (so that the JSON made of one can be kept until it changes); a user's counts of cines are read
// from cines_by_user alone.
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
    return db.exec("DROP INDEX IF EXISTS posts_user; DROP INDEX IF EXISTS cines_user; "
                   "CREATE INDEX IF NOT EXISTS posts_by_user ON posts(user_id, id, is_repost, private, cine_id)");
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
    if (!db->exec("PRAGMA journal_mode=WAL") || !db->exec(schema) || !upgradeSchema(*db)) {
        if (error)
            *error = db->errorMessage();
        return nullptr;
    }
    store->m_writer = store->connect(error);
    store->m_checkpointDb = store->connect(error);
    if (!store->m_writer || !store->m_checkpointDb)
        return nullptr;
    store->release(std::move(db));
    // The whole pool is opened now, while opening can still be refused with a reason: later a call waits for a
    // free connection rather than opening one on a disk that may have filled meanwhile.
    for (int i = 1; i < poolSize; ++i) {
        auto more = store->connect(error);
        if (!more)
            return nullptr;
        store->release(std::move(more));
    }
    store->m_checkpointer = std::thread([raw = store.get()] { raw->checkpointLoop(); });
    return store;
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
    self->m_walFrames = frames;
    if (frames >= checkpointFrames)
        self->m_checkpointWake.notify_one();
    return SQLITE_OK;
}

void ServiceStore::checkpointLoop()
{
    std::unique_lock lock(m_checkpointMutex);
    bool failing = false, leftOver = false;
    while (!m_closing) {
        m_checkpointWake.wait_for(lock, std::chrono::seconds(1),
                                  [this] { return m_closing || m_walFrames >= checkpointFrames; });
        // Commits since the last round; a quiet log is copied too, a second after its last commit.
        const int frames = m_walFrames.exchange(0);
        if (m_closing || (frames == 0 && !leftOver))
            continue;
        lock.unlock();
        // A passive checkpoint copies what no reader still needs and waits for no one: writes go on meanwhile.
        int logFrames = 0, checkpointed = 0;
        bool done = m_checkpointDb->checkpoint(SQLITE_CHECKPOINT_PASSIVE, &logFrames, &checkpointed);
        if (done && logFrames > walFramesBound) {
            // Readers kept the log from starting over and it grew past its bound: writes wait while it is copied
            // whole and started over.
            const auto turn = writeTurn();
            done = m_checkpointDb->checkpoint(SQLITE_CHECKPOINT_RESTART, &logFrames, &checkpointed);
        }
        if (!done && !failing)
            std::fprintf(stderr, "kelmora-service: the database log could not be copied into the database: %s\n",
                         m_checkpointDb->errorMessage().c_str());
        failing = !done;
        // What is left (pages a reader still needed) is tried again a second later, unless commits ask sooner.
        leftOver = !done || checkpointed < logFrames;
        lock.lock();
    }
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
    if (!m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_idle.empty(); }))
        throw std::runtime_error("no database connection came free in 30 s");
    auto db = std::move(m_idle.back());
    m_idle.pop_back();
    return Lease(this, std::move(db), nullptr);
}

void ServiceStore::release(std::unique_ptr<SqliteConnection> connection)
{
    if (!connection)
        return;
    if (connection->inTransaction() && !connection->exec("ROLLBACK")) {
        // A connection stuck inside a transaction is never reused: a fresh one takes its place.
        std::string error;
        connection = connect(&error);
        if (!connection) {
            std::fprintf(stderr, "kelmora-service: a database connection could not be replaced: %s\n", error.c_str());
            return;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(connection));
    }
    m_released.notify_one();
}

bool ServiceStore::bulk(const std::function<void(ServiceStore&)>& fn)
{
    auto db = acquire();
    if (!db)
        return false;
    const auto turn = writeTurn();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return false;
    t_bulkConnection = &*db;
    t_bulkStore = this;
    fn(*this);
    t_bulkConnection = nullptr;
    t_bulkStore = nullptr;
    return transaction.commit();
}

// Accounts and tokens

std::optional<Id> ServiceStore::createUser(const NewUser& user)
{
    auto db = acquire();
    const auto turn = writeTurn();
    auto s = db->query("INSERT INTO users(name, email, password_hash, phone_id, fb_id, tw_id, description, created_at) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, user.name).bind(2, user.email).bind(3, user.passwordHash).bind(4, user.phoneId);
    s.bind(5, user.fbId).bind(6, user.twId).bind(7, user.description).bind(8, serviceNow());
    if (!s.run())
        return std::nullopt;
    const Id id = db->lastInsertId();
    return id;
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
    return std::unique_lock(m_writeMutex);
}

std::uint64_t ServiceStore::versionOf(Id userId) const
{
    const auto it = m_userVersions.find(userId);
    return it == m_userVersions.end() ? m_versionFloor : it->second;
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

std::optional<UserRecord> ServiceStore::user(Id id)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_usersMutex);
        if (const auto it = m_users.find(id); it != m_users.end())
            return it->second;
        generation = versionOf(id);
    }
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.id = ?1");
    s.bind(1, id);
    auto user = readOneUser(s);
    if (user) {
        std::lock_guard lock(m_usersMutex);
        if (generation == versionOf(id)) {
            if (m_users.size() >= 50000)
                m_users.clear();
            m_users.emplace(id, *user);
        }
    }
    return user;
}

std::optional<UserRecord> ServiceStore::userByEmail(const std::string& email)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.email = ?1");
    s.bind(1, email);
    return readOneUser(s);
}

std::optional<UserRecord> ServiceStore::userByFacebookId(const std::string& fbId)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.fb_id = ?1");
    s.bind(1, fbId);
    return readOneUser(s);
}

std::optional<UserRecord> ServiceStore::userByTwitterId(const std::string& twId)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.tw_id = ?1");
    s.bind(1, twId);
    return readOneUser(s);
}

std::string ServiceStore::passwordHash(Id userId)
{
    auto db = acquire();
    auto s = db->query("SELECT password_hash FROM users WHERE id = ?1");
    s.bind(1, userId);
    return s.step() ? s.text(0) : std::string();
}

namespace {

std::int64_t unixNow(std::int64_t given)
{
    return given ? given : std::int64_t(std::time(nullptr));
}

}

bool ServiceStore::addToken(Id userId, const std::string& digest, std::int64_t now)
{
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("INSERT INTO tokens(digest, user_id, created_at, last_used) VALUES(?1, ?2, ?3, ?4)");
    s.bindBlob(1, digest).bind(2, userId).bind(3, serviceNow()).bind(4, unixNow(now));
    return s.run();
}

std::optional<Id> ServiceStore::userForTokenDigest(const std::string& digest, std::int64_t now)
{
    now = unixNow(now);
    {
        // A token seen in the last minute is known without reading the database.
        std::lock_guard lock(m_usersMutex);
        if (const auto it = m_tokens.find(digest); it != m_tokens.end() && now - it->second.second <= 60
                                                   && now >= it->second.second)
            return it->second.first;
    }
    auto db = acquire();
    auto s = db->query("SELECT digest, user_id, last_used FROM tokens WHERE digest = ?1");
    s.bindBlob(1, digest);
    if (!s.step())
        return std::nullopt;
    const std::string stored = s.text(0);
    if (stored.size() != digest.size() || CRYPTO_memcmp(stored.data(), digest.data(), digest.size()) != 0)
        return std::nullopt;
    const Id user = s.integer(1);
    const std::int64_t lastUsed = s.integer(2);
    s.reset();
    if (now - lastUsed > tokenLifetimeSeconds)
        return std::nullopt;
    {
        std::lock_guard lock(m_usersMutex);
        if (m_tokens.size() >= 100000)
            m_tokens.clear();
        m_tokens[digest] = {user, now - lastUsed > 60 ? now : lastUsed};   // the use recorded below, or the last one
    }
    if (now - lastUsed > 60) {
        // Renewing is best effort: a busy or full disk must not refuse a valid token.
        const auto turn = writeTurn();
        auto renew = db->query("UPDATE tokens SET last_used = ?2 WHERE digest = ?1");
        renew.bindBlob(1, digest).bind(2, now);
        renew.run();
    }
    return user;
}

bool ServiceStore::revokeToken(const std::string& digest)
{
    {
        std::lock_guard lock(m_usersMutex);
        m_tokens.erase(digest);
    }
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("DELETE FROM tokens WHERE digest = ?1");
    s.bindBlob(1, digest);
    return s.run() && db->changes() > 0;
}

Outcome ServiceStore::updateProfile(Id userId, const ProfileUpdate& update, std::string* oldPicture)
{
    const UserChange change(*this, {userId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto current = db->query("SELECT picture FROM users WHERE id = ?1");
    current.bind(1, userId);
    if (!current.step())
        return Outcome::NotFound;
    const std::string picture = current.text(0);
    current.reset();
    auto s = db->query("UPDATE users SET name = coalesce(?2, name), description = coalesce(?3, description), "
                       "website = coalesce(?4, website), fb_id = coalesce(?5, fb_id), tw_id = coalesce(?6, tw_id), "
                       "picture = coalesce(?7, picture) WHERE id = ?1");
    s.bind(1, userId).bind(2, update.name).bind(3, update.description).bind(4, update.website);
    s.bind(5, update.fbId).bind(6, update.twId).bind(7, update.picture);
    if (!s.run())
        return s.lastResult() == SQLITE_CONSTRAINT_UNIQUE ? Outcome::Conflict : failure();
    if (!transaction.commit())
        return failure();
    if (oldPicture && update.picture)
        *oldPicture = picture;
    return Outcome::Done;
}

Outcome ServiceStore::lastFailure()
{
    return failure();
}

Outcome ServiceStore::setPrivacy(Id userId, bool isPrivate)
{
    const UserChange change(*this, {userId});
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("UPDATE users SET private = ?2 WHERE id = ?1");
    s.bind(1, userId).bind(2, int(isPrivate));
    if (!s.run())
        return failure();
    return db->changes() ? Outcome::Done : Outcome::NotFound;
}

std::vector<UserRecord> ServiceStore::searchUsers(const std::string& text, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.name LIKE ?1 ESCAPE '\\' ORDER BY u.id LIMIT ?2");
    s.bind(1, containsPattern(text)).bind(2, limit);
    return readUsers(s);
}

std::vector<UserRecord> ServiceStore::usersByField(const std::string& field, const std::vector<std::string>& values,
                                                   int limit)
{
    std::vector<UserRecord> users;
    auto db = acquire();
    for (const std::string& value : values) {
        if (int(users.size()) >= limit)
            break;
        // The column is chosen among fixed statements, never from the caller's text.
        const char* sql = field == "fb_id"   ? "SELECT " USER_COLUMNS " FROM users u WHERE u.fb_id = ?1"
                          : field == "tw_id" ? "SELECT " USER_COLUMNS " FROM users u WHERE u.tw_id = ?1"
                                             : "SELECT " USER_COLUMNS " FROM users u WHERE u.email = ?1";
        auto s = db->query(sql);
        s.bind(1, value);
        if (s.step())
            users.push_back(readUser(s));
    }
    return users;
}

std::vector<UserRecord> ServiceStore::popularUsers(Id exceptUserId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.id <> ?1 AND u.id IN "
                       "(SELECT f.followee FROM follows f GROUP BY f.followee ORDER BY count(*) DESC LIMIT ?2) "
                       "UNION ALL SELECT " USER_COLUMNS " FROM users u WHERE u.id <> ?1 AND u.id NOT IN "
                       "(SELECT f.followee FROM follows f) AND u.id IN (SELECT k.user_id FROM cines k) LIMIT ?2");
    s.bind(1, exceptUserId).bind(2, limit);
    return readUsers(s);
}

int ServiceStore::userCount()
{
    auto db = acquire();
    auto s = db->query("SELECT count(*) FROM users");
    return s.step() ? int(s.integer(0)) : 0;
}

// Follows and blocks

Outcome ServiceStore::follow(Id userId, Id otherId)
{
    const UserChange change(*this, {userId, otherId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto exists = db->query("SELECT 1 FROM users WHERE id = ?1");
    exists.bind(1, otherId);
    if (!exists.step())
        return Outcome::NotFound;
    exists.reset();
    auto s = db->query("INSERT OR IGNORE INTO follows(follower, followee, created_at) VALUES(?1, ?2, ?3)");
    s.bind(1, userId).bind(2, otherId).bind(3, serviceNow());
    if (!s.run())
        return failure();
    if (db->changes() > 0 && !addActivity(*db, otherId, userId, ActivityFollow))
        return failure();
    return transaction.commit() ? Outcome::Done : failure();
}

Outcome ServiceStore::unfollow(Id userId, Id otherId)
{
    const UserChange change(*this, {userId, otherId});
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("DELETE FROM follows WHERE follower = ?1 AND followee = ?2");
    s.bind(1, userId).bind(2, otherId);
    return s.run() ? Outcome::Done : failure();
}

bool ServiceStore::isFollowing(Id userId, Id otherId)
{
    auto db = acquire();
    auto s = db->query("SELECT 1 FROM follows WHERE follower = ?1 AND followee = ?2");
    s.bind(1, userId).bind(2, otherId);
    return s.step();
}

std::vector<UserRecord> ServiceStore::friends(Id userId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM follows f JOIN users u ON u.id = f.followee WHERE f.follower = ?1 "
                       "ORDER BY f.created_at DESC, u.id LIMIT ?2");
    s.bind(1, userId).bind(2, limit);
    return readUsers(s);
}

std::vector<UserRecord> ServiceStore::followers(Id userId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM follows f JOIN users u ON u.id = f.follower WHERE f.followee = ?1 "
                       "ORDER BY f.created_at DESC, u.id LIMIT ?2");
    s.bind(1, userId).bind(2, limit);
    return readUsers(s);
}

Outcome ServiceStore::block(Id userId, Id blockedId)
{
    const UserChange change(*this, {userId, blockedId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto exists = db->query("SELECT 1 FROM users WHERE id = ?1");
    exists.bind(1, blockedId);
    if (!exists.step())
        return Outcome::NotFound;
    exists.reset();
    auto s = db->query("INSERT OR IGNORE INTO blocks(user_id, blocked_id) VALUES(?1, ?2)");
    s.bind(1, userId).bind(2, blockedId);
    auto unfollow = db->query("DELETE FROM follows WHERE (follower = ?1 AND followee = ?2) OR (follower = ?2 AND followee = ?1)");
    unfollow.bind(1, userId).bind(2, blockedId);
    if (!s.run() || !unfollow.run())
        return failure();
    return transaction.commit() ? Outcome::Done : failure();
}

bool ServiceStore::isBlocked(Id byUserId, Id userId)
{
    auto db = acquire();
    auto s = db->query("SELECT 1 FROM blocks WHERE user_id = ?1 AND blocked_id = ?2");
    s.bind(1, byUserId).bind(2, userId);
    return s.step();
}

// Cines

Id ServiceStore::createCine(Id userId, const std::string& localId)
{
    const auto turn = writeTurn();
    auto db = writer();
    if (localId.empty()) {
        auto s = db->query("INSERT INTO cines(user_id, created_at) VALUES(?1, ?2)");
        s.bind(1, userId).bind(2, serviceNow());
        return s.run() ? db->lastInsertId() : 0;
    }
    // A repeated "new" for the same local cine (its first reply was lost) gets the cine made the first time.
    auto insert = db->query("INSERT INTO cines(user_id, local_id, created_at) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING");
    insert.bind(1, userId).bind(2, localId).bind(3, serviceNow());
    if (!insert.run())
        return 0;
    auto s = db->query("SELECT id FROM cines WHERE user_id = ?1 AND local_id = ?2");
    s.bind(1, userId).bind(2, localId);
    return s.step() ? s.integer(0) : 0;
}

std::optional<CineRecord> ServiceStore::cine(Id id, Id viewerId)
{
    auto db = acquire();
    return readCineSeenBy(*db, id, viewerId);
}

Outcome ServiceStore::updateCine(Id cineId, Id userId, const CineMetadata& m)
{
    const UserChange change(*this, {userId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto s = db->query("UPDATE cines SET name = ?3, name_xml = ?4, description = ?5, private = ?6, location = ?7, "
                       "tp_id = ?8, tp_name = ?9, version = version + 1 WHERE id = ?1 AND user_id = ?2");
    s.bind(1, cineId).bind(2, userId).bind(3, m.name).bind(4, m.nameXml).bind(5, m.description);
    s.bind(6, int(m.isPrivate)).bind(7, m.location).bind(8, m.thirdPartyAppId).bind(9, m.thirdPartyAppName);
    if (!s.run())
        return failure();
    if (db->changes() == 0)
        return Outcome::NotFound;
    auto posts = db->query("UPDATE posts SET private = ?2 WHERE cine_id = ?1");
    posts.bind(1, cineId).bind(2, int(m.isPrivate));
    if (!posts.run())
        return failure();
    return transaction.commit() ? Outcome::Done : failure();
}

Outcome ServiceStore::attachMovie(Id cineId, Id userId, const MovieUpload& u, std::string* oldMovie)
{
    const UserChange change(*this, {userId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto current = db->query("SELECT movie FROM cines WHERE id = ?1 AND user_id = ?2");
    current.bind(1, cineId).bind(2, userId);
    if (!current.step())
        return Outcome::NotFound;
    const std::string previous = current.text(0);
    current.reset();
    auto s = db->query("UPDATE cines SET movie = ?2, width = ?3, height = ?4, rotation = ?5, num_frames = ?6, fps = ?7, "
                       "has_rect = ?8, rect_x = ?9, rect_y = ?10, rect_w = ?11, rect_h = ?12, version = version + 1 WHERE id = ?1");
    s.bind(1, cineId).bind(2, u.movie).bind(3, u.width).bind(4, u.height).bind(5, u.rotation).bind(6, u.numFrames);
    s.bind(7, u.fps).bind(8, int(u.hasRect));
    for (int i = 0; i < 4; ++i)
        s.bind(9 + i, u.rect[i]);
    if (!s.run())
        return failure();
    auto post = db->query("INSERT OR IGNORE INTO posts(cine_id, user_id, is_repost, created_at, private) "
                          "SELECT ?1, ?2, 0, ?3, private FROM cines WHERE id = ?1");
    post.bind(1, cineId).bind(2, userId).bind(3, serviceNow());
    if (!post.run() || !transaction.commit())
        return failure();
    if (oldMovie)
        *oldMovie = previous;
    return Outcome::Done;
}

Outcome ServiceStore::deleteCine(Id cineId, Id userId, std::string* movie)
{
    const UserChange change(*this, {userId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto current = db->query("SELECT movie FROM cines WHERE id = ?1 AND user_id = ?2");
    current.bind(1, cineId).bind(2, userId);
    if (!current.step())
        return Outcome::NotFound;
    const std::string file = current.text(0);
    current.reset();
    const char* const statements[] = {
        "DELETE FROM cines WHERE id = ?1",
        "DELETE FROM posts WHERE cine_id = ?1",
        "DELETE FROM likes WHERE cine_id = ?1",
        "DELETE FROM comment_likes WHERE comment_id IN (SELECT id FROM comments WHERE cine_id = ?1)",
        "DELETE FROM comments WHERE cine_id = ?1",
        "DELETE FROM activities WHERE cine_id = ?1",
        "DELETE FROM flags WHERE cine_id = ?1",
    };
    for (const char* sql : statements) {
        auto s = db->query(sql);
        s.bind(1, cineId);
        if (!s.run())
            return failure();
    }
    if (!transaction.commit())
        return failure();
    if (movie)
        *movie = file;
    return Outcome::Done;
}

Outcome ServiceStore::flagCine(Id cineId, Id userId)
{
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("INSERT OR IGNORE INTO flags(cine_id, user_id) SELECT id, ?2 FROM cines WHERE id = ?1");
    s.bind(1, cineId).bind(2, userId);
    if (!s.run())
        return failure();
    return Outcome::Done;
}

std::vector<FeedEntry> ServiceStore::feed(const FeedQuery& q)
{
    auto db = acquire();
    Id upto = q.uptoTline.value_or(LLONG_MAX);
    if (!q.uptoTline && q.uptoCineId) {
        auto s = q.kind == FeedKind::Likes
                     ? db->query("SELECT id FROM likes WHERE cine_id = ?1 AND user_id = ?2")
                     : db->query("SELECT min(id) FROM posts WHERE cine_id = ?1 AND ?2 = ?2");
        s.bind(1, *q.uptoCineId).bind(2, q.userId);
        if (s.step() && !s.isNull(0))
            upto = s.integer(0);
    }

    const char* sql = nullptr;
    switch (q.kind) {
    case FeedKind::Everyone:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.is_repost = 0 AND c.private = 0 ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::Home:
        // The page is picked from posts_by_user alone (each followed person's newest posts), and only its own
        // cines are read.
        sql = "SELECT " CINE_COLUMNS ", p.id, p.is_repost, p.user_id FROM (SELECT id, cine_id, is_repost, user_id "
              "FROM posts WHERE user_id IN (SELECT ?4 UNION ALL SELECT f.followee FROM follows f WHERE f.follower = ?4) "
              "AND id < ?2 AND (private = 0 OR user_id = ?4) ORDER BY id DESC LIMIT ?3) p JOIN cines c ON c.id = p.cine_id "
              "ORDER BY p.id DESC";
        break;
    case FeedKind::Creations:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.user_id = ?4 AND p.is_repost = 0 AND (c.private = 0 OR ?5) "
                          "ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::PublicCreations:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.user_id = ?4 AND p.is_repost = 0 AND c.private = 0 "
                          "ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::PrivateCreations:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.user_id = ?4 AND p.is_repost = 0 AND c.private = 1 AND ?5 "
                          "ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::Likes:
        sql = "SELECT " CINE_COLUMNS ", k.id, 0, c.user_id FROM likes k JOIN cines c ON c.id = k.cine_id "
              "WHERE k.id < ?2 AND k.user_id = ?4 AND c.movie <> '' AND " VISIBLE_TO("c", "?8") " "
              "ORDER BY k.id DESC LIMIT ?3";
        break;
    case FeedKind::Reposts:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.user_id = ?4 AND p.is_repost = 1 AND c.private = 0 "
                          "ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::Search:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.is_repost = 0 AND c.private = 0 AND c.name LIKE ?6 ESCAPE '\\' "
                          "ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::AroundCine:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.is_repost = 0 AND c.private = 0 AND p.user_id = "
                          "(SELECT k.user_id FROM cines k WHERE k.id = ?7) ORDER BY p.id DESC LIMIT ?3";
        break;
    }
    auto s = db->query(sql);
    s.bind(1, q.viewerId).bind(2, upto).bind(3, q.limit).bind(4, q.userId).bind(5, int(q.viewerIsUser));
    s.bind(6, containsPattern(q.text)).bind(7, q.cineId).bind(8, q.visibleTo);
    std::vector<FeedEntry> entries;
    while (s.step()) {
        FeedEntry entry;
        entry.cine = readCine(s);
        entry.cine.viewerKnown = q.viewerId != 0;
        entry.tline = s.integer(cineColumnCount);
        if (s.integer(cineColumnCount + 1) != 0)
            entry.reposterId = s.integer(cineColumnCount + 2);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<UserRecord> ServiceStore::likers(Id cineId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM likes k JOIN users u ON u.id = k.user_id WHERE k.cine_id = ?1 "
                       "ORDER BY k.id DESC LIMIT ?2");
    s.bind(1, cineId).bind(2, limit);
    return readUsers(s);
}

std::vector<Id> ServiceStore::likerIds(Id cineId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT user_id FROM likes WHERE cine_id = ?1 ORDER BY id DESC LIMIT ?2");
    s.bind(1, cineId).bind(2, limit);
    std::vector<Id> ids;
    while (s.step())
        ids.push_back(s.integer(0));
    return ids;
}

std::vector<UserRecord> ServiceStore::reposters(Id cineId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT " USER_COLUMNS " FROM posts p JOIN users u ON u.id = p.user_id WHERE p.cine_id = ?1 "
                       "AND p.is_repost = 1 ORDER BY p.id DESC LIMIT ?2");
    s.bind(1, cineId).bind(2, limit);
    return readUsers(s);
}

std::vector<std::string> ServiceStore::recentCaptions(int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT name FROM cines WHERE private = 0 AND movie <> '' AND name LIKE '%#%' "
                       "ORDER BY id DESC LIMIT ?1");
    s.bind(1, limit);
    std::vector<std::string> names;
    while (s.step())
        names.push_back(s.text(0));
    return names;
}

bool ServiceStore::integrityCheck()
{
    auto db = acquire();
    auto s = db->query("PRAGMA integrity_check");
    return s.step() && s.text(0) == "ok";
}

std::set<std::string> ServiceStore::storedMovies()
{
    auto db = acquire();
    auto s = db->query("SELECT movie FROM cines WHERE movie <> ''");
    std::set<std::string> movies;
    while (s.step())
        movies.insert(s.text(0));
    return movies;
}

bool ServiceStore::canSee(Id cineId, Id viewerId)
{
    auto db = acquire();
    auto s = db->query("SELECT 1 FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2"));
    s.bind(1, cineId).bind(2, viewerId);
    return s.step();
}

bool ServiceStore::movieExists(const std::string& fileName)
{
    auto db = acquire();
    auto s = db->query("SELECT 1 FROM cines WHERE movie = ?1");
    s.bind(1, fileName);
    return s.step();
}

// Likes, reposts, comments

Outcome ServiceStore::like(Id cineId, Id userId, bool on, std::optional<CineRecord>* after)
{
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto owner = db->query("SELECT c.user_id FROM cines c WHERE c.id = ?1 AND c.movie <> '' AND " VISIBLE_TO("c", "?2"));
    owner.bind(1, cineId).bind(2, userId);
    if (!owner.step())
        return Outcome::NotFound;
    const Id ownerId = owner.integer(0);
    owner.reset();
    auto s = on ? db->query("INSERT OR IGNORE INTO likes(cine_id, user_id, created_at) VALUES(?1, ?2, ?3)")
                : db->query("DELETE FROM likes WHERE cine_id = ?1 AND user_id = ?2 AND ?3 = ?3");
    s.bind(1, cineId).bind(2, userId).bind(3, serviceNow());
    if (!s.run())
        return failure();
    if (db->changes() > 0) {
        auto count = db->query("UPDATE cines SET like_count = like_count + ?2, version = version + 1 WHERE id = ?1");
        count.bind(1, cineId).bind(2, on ? 1 : -1);
        if (!count.run())
            return failure();
        if (on && ownerId != userId && !addActivity(*db, ownerId, userId, ActivityLike, cineId))
            return failure();
    }
    if (after)
        *after = readCineSeenBy(*db, cineId, userId);
    return transaction.commit() ? Outcome::Done : failure();
}

Outcome ServiceStore::repost(Id cineId, Id userId, bool on, std::optional<CineRecord>* after)
{
    const UserChange change(*this, {userId});
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto owner = db->query("SELECT user_id FROM cines WHERE id = ?1 AND movie <> '' AND private = 0");
    owner.bind(1, cineId);
    if (!owner.step())
        return Outcome::NotFound;
    const Id ownerId = owner.integer(0);
    owner.reset();
    if (on && ownerId == userId)
        return Outcome::Forbidden;
    auto s = on ? db->query("INSERT OR IGNORE INTO posts(cine_id, user_id, is_repost, created_at) VALUES(?1, ?2, 1, ?3)")
                : db->query("DELETE FROM posts WHERE cine_id = ?1 AND user_id = ?2 AND is_repost = 1 AND ?3 = ?3");
    s.bind(1, cineId).bind(2, userId).bind(3, serviceNow());
    if (!s.run())
        return failure();
    if (db->changes() > 0) {
        auto count = db->query("UPDATE cines SET repost_count = repost_count + ?2, version = version + 1 WHERE id = ?1");
        count.bind(1, cineId).bind(2, on ? 1 : -1);
        if (!count.run())
            return failure();
        if (on && !addActivity(*db, ownerId, userId, ActivityRepost, cineId))
            return failure();
    }
    if (after)
        *after = readCineSeenBy(*db, cineId, userId);
    return transaction.commit() ? Outcome::Done : failure();
}

Outcome ServiceStore::addComment(const CommentRecord& c, const std::vector<Id>& mentioned, Id* id)
{
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto owner = db->query("SELECT c.user_id FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2"));
    owner.bind(1, c.cineId).bind(2, c.userId);
    if (!owner.step())
        return Outcome::NotFound;
    const Id ownerId = owner.integer(0);
    owner.reset();
    if (c.attachedCineId) {
        auto attached = db->query("SELECT 1 FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2"));
        attached.bind(1, *c.attachedCineId).bind(2, c.userId);
        if (!attached.step())
            return Outcome::NotFound;
    }
    const std::string now = serviceNow();
    auto s = db->query("INSERT INTO comments(cine_id, user_id, text, text_xml, attached_cine, created_at) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, c.cineId).bind(2, c.userId).bind(3, c.text).bind(4, c.textXml).bind(5, c.attachedCineId).bind(6, now);
    if (!s.run())
        return failure();
    const Id newId = db->lastInsertId();
    auto count = db->query("UPDATE cines SET comment_count = comment_count + 1, version = version + 1 WHERE id = ?1");
    count.bind(1, c.cineId);
    if (!count.run())
        return failure();
    const auto notify = [&](Id recipient, int kinda) {
        return addActivity(*db, recipient, c.userId, kinda, c.cineId, c.textXml);
    };
    if (ownerId != c.userId && !notify(ownerId, ActivityComment))
        return failure();
    for (Id user : mentioned) {
        if (user == c.userId || user == ownerId)
            continue;
        // Someone who cannot see the cine hears nothing of a comment on it.
        auto sees = db->query("SELECT 1 FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2"));
        sees.bind(1, c.cineId).bind(2, user);
        const bool visible = sees.step();
        sees.reset();
        if (visible && !notify(user, ActivityMention))
            return failure();
    }
    if (!transaction.commit())
        return failure();
    if (id)
        *id = newId;
    return Outcome::Done;
}

Outcome ServiceStore::deleteComment(Id cineId, Id commentId, Id userId)
{
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    // The comment's writer or the cine's creator may delete it.
    auto s = db->query("DELETE FROM comments WHERE id = ?1 AND cine_id = ?2 AND (user_id = ?3 OR "
                       "EXISTS(SELECT 1 FROM cines WHERE id = ?2 AND user_id = ?3))");
    s.bind(1, commentId).bind(2, cineId).bind(3, userId);
    if (!s.run())
        return failure();
    if (db->changes() == 0)
        return Outcome::NotFound;
    auto count = db->query("UPDATE cines SET comment_count = max(comment_count - 1, 0), version = version + 1 WHERE id = ?1");
    count.bind(1, cineId);
    auto likes = db->query("DELETE FROM comment_likes WHERE comment_id = ?1");
    likes.bind(1, commentId);
    if (!count.run() || !likes.run())
        return failure();
    return transaction.commit() ? Outcome::Done : failure();
}

Outcome ServiceStore::likeComment(Id commentId, Id userId)
{
    const auto turn = writeTurn();
    auto db = writer();
    Transaction transaction(*db);
    if (!transaction.isOpen())
        return failure();
    auto comment = db->query("SELECT k.user_id, k.cine_id FROM comments k JOIN cines c ON c.id = k.cine_id "
                             "WHERE k.id = ?1 AND " VISIBLE_TO("c", "?2"));
    comment.bind(1, commentId).bind(2, userId);
    if (!comment.step())
        return Outcome::NotFound;
    const Id writer = comment.integer(0), cineId = comment.integer(1);
    comment.reset();
    auto s = db->query("INSERT OR IGNORE INTO comment_likes(comment_id, user_id) VALUES(?1, ?2)");
    s.bind(1, commentId).bind(2, userId);
    if (!s.run())
        return failure();
    if (db->changes() > 0 && writer != userId && !addActivity(*db, writer, userId, ActivityLikeComment, cineId))
        return failure();
    return transaction.commit() ? Outcome::Done : failure();
}

std::vector<CommentRecord> ServiceStore::comments(Id cineId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT * FROM (SELECT id, cine_id, user_id, text, text_xml, attached_cine, created_at "
                       "FROM comments WHERE cine_id = ?1 ORDER BY id DESC LIMIT ?2) ORDER BY id");
    s.bind(1, cineId).bind(2, limit);
    std::vector<CommentRecord> list;
    while (s.step())
        list.push_back({s.integer(0), s.integer(1), s.integer(2), s.text(3), s.text(4), optionalId(s, 5), s.text(6)});
    return list;
}

// Activity and messages

namespace {

std::vector<ActivityRecord> readActivities(Statement& s)
{
    std::vector<ActivityRecord> list;
    while (s.step())
        list.push_back({s.integer(0), s.integer(1), s.integer(2), int(s.integer(3)), optionalId(s, 4), s.text(5), s.text(6)});
    return list;
}

std::vector<WallpostRecord> readWallposts(Statement& s)
{
    std::vector<WallpostRecord> list;
    while (s.step())
        list.push_back({s.integer(0), s.integer(1), s.integer(2), s.text(3), optionalId(s, 4), s.text(5)});
    return list;
}

}

std::vector<ActivityRecord> ServiceStore::personalActivity(Id userId, std::optional<Id> uptoId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT id, recipient_id, actor_id, kinda, cine_id, xml, created_at FROM activities "
                       "WHERE recipient_id = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3");
    s.bind(1, userId).bind(2, uptoId.value_or(LLONG_MAX)).bind(3, limit);
    return readActivities(s);
}

std::vector<ActivityRecord> ServiceStore::socialActivity(Id userId, std::optional<Id> uptoId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT id, recipient_id, actor_id, kinda, cine_id, xml, created_at FROM activities "
                       "WHERE actor_id IN (SELECT followee FROM follows WHERE follower = ?1) AND recipient_id <> ?1 "
                       "AND id < ?2 ORDER BY id DESC LIMIT ?3");
    s.bind(1, userId).bind(2, uptoId.value_or(LLONG_MAX)).bind(3, limit);
    return readActivities(s);
}

std::optional<Id> ServiceStore::addWallpost(const WallpostRecord& post)
{
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("INSERT INTO wallposts(wall_id, user_id, text, cine_id, created_at) "
                       "SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS(SELECT 1 FROM users WHERE id = ?1)");
    s.bind(1, post.wallId).bind(2, post.userId).bind(3, post.text).bind(4, post.cineId).bind(5, serviceNow());
    if (!s.run() || db->changes() == 0)
        return std::nullopt;
    return db->lastInsertId();
}

Outcome ServiceStore::deleteWallpost(Id postId, Id userId)
{
    const auto turn = writeTurn();
    auto db = writer();
    // The writer or the owner of the wall may delete a post.
    auto s = db->query("DELETE FROM wallposts WHERE id = ?1 AND (user_id = ?2 OR wall_id = ?2)");
    s.bind(1, postId).bind(2, userId);
    if (!s.run())
        return failure();
    return db->changes() ? Outcome::Done : Outcome::NotFound;
}

std::vector<WallpostRecord> ServiceStore::messagesTo(Id userId, std::optional<Id> uptoId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT id, wall_id, user_id, text, cine_id, created_at FROM wallposts "
                       "WHERE wall_id = ?1 AND user_id <> ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3");
    s.bind(1, userId).bind(2, uptoId.value_or(LLONG_MAX)).bind(3, limit);
    return readWallposts(s);
}

std::vector<WallpostRecord> ServiceStore::dialog(Id userId, Id otherId, int limit)
{
    auto db = acquire();
    auto s = db->query("SELECT * FROM (SELECT id, wall_id, user_id, text, cine_id, created_at FROM wallposts "
                       "WHERE (wall_id = ?1 AND user_id = ?2) OR (wall_id = ?2 AND user_id = ?1) "
                       "ORDER BY id DESC LIMIT ?3) ORDER BY id");
    s.bind(1, userId).bind(2, otherId).bind(3, limit);
    return readWallposts(s);
}

bool ServiceStore::receivedCine(Id cineId, Id userId)
{
    auto db = acquire();
    auto s = db->query("SELECT 1 FROM wallposts WHERE cine_id = ?1 AND wall_id = ?2 LIMIT 1");
    s.bind(1, cineId).bind(2, userId);
    return s.step();
}

// Push settings

PushSettingsRecord ServiceStore::pushSettings(Id userId)
{
    auto db = acquire();
    auto s = db->query("SELECT fb_creations, likes, reposts, comments, follows, notifications FROM push_settings "
                       "WHERE user_id = ?1");
    s.bind(1, userId);
    PushSettingsRecord p;
    if (s.step()) {
        p.fbCreations = s.integer(0);
        p.likes = s.integer(1);
        p.reposts = s.integer(2);
        p.comments = s.integer(3);
        p.follows = s.integer(4);
        p.notifications = s.integer(5);
    }
    return p;
}

void ServiceStore::setPushSettings(Id userId, const std::function<void(PushSettingsRecord&)>& change)
{
    PushSettingsRecord p = pushSettings(userId);
    change(p);
    const auto turn = writeTurn();
    auto db = writer();
    auto s = db->query("INSERT OR REPLACE INTO push_settings(user_id, fb_creations, likes, reposts, comments, follows, "
                       "notifications) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, userId).bind(2, int(p.fbCreations)).bind(3, int(p.likes)).bind(4, int(p.reposts));
    s.bind(5, int(p.comments)).bind(6, int(p.follows)).bind(7, int(p.notifications));
    s.run();
}

}
