// The store's accounts: users, sign-in tokens and profiles, follows and blocks, and the lists of people.

#include "service/JsonText.h"
#include "service/StoreSql.h"

#include <openssl/crypto.h>

#include <ctime>

namespace service {

namespace {

// A follow made (delta 1) or undone (-1), in the two users' kept counts.
bool countFollow(SqliteConnection& db, Id follower, Id followee, int delta)
{
    // Stops at the first statement that fails and returns false. The follower's friends_count and
    // the followee's followers_count move by the same delta, and keepPopularity runs for the
    // followee only.
    return runWith(db, "UPDATE users SET friends_count = friends_count + ?2 WHERE id = ?1", follower, delta)
           && runWith(db, "UPDATE users SET followers_count = followers_count + ?2 WHERE id = ?1", followee, delta)
           && keepPopularity(db, followee);
}

std::int64_t unixNow(std::int64_t given)
{
    // A given time of 0 means the system clock's current seconds; any other value, negative
    // included, is used as given.
    return given ? given : std::int64_t(std::time(nullptr));
}

}

// Accounts and tokens

std::optional<Id> ServiceStore::createUser(const NewUser& user)
{
    std::optional<Id> id;
    const Outcome outcome = write([&](SqliteConnection& db) {
        if (!runWith(db, "INSERT INTO users(name, email, password_hash, phone_id, fb_id, tw_id, description, created_at) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     user.name, user.email, user.passwordHash, user.phoneId, user.fbId, user.twId, user.description,
                     serviceNow()))
            return failure();
        // Read right after the INSERT on the same connection, before indexName runs statements of
        // its own.
        id = db.lastInsertId();
        return indexName(db, *id, user.name, true) ? Outcome::Done : failure();
    });
    // An id set before indexName failed is not returned: only Outcome::Done yields it.
    return outcome == Outcome::Done ? id : std::nullopt;
}

std::optional<UserRecord> ServiceStore::user(Id id)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_usersMutex);
        if (const auto it = m_users.find(id); it != m_users.end())
            return it->second;
        // The version is taken under the same lock as the cache miss. If versionOf(id) differs
        // once the read below is done, the row is still returned but not kept, since it may
        // predate that change.
        generation = versionOf(id);
    }
    // The read runs with m_usersMutex released, so other lookups are not held up by the database.
    auto user = firstRow(*acquire(), "SELECT " USER_COLUMNS " FROM users u WHERE u.id = ?1", readUser, id);
    if (user) {
        std::lock_guard lock(m_usersMutex);
        if (generation == versionOf(id))
            keepUser(*user);
    }
    return user;
}

// Callers hold m_usersMutex. At 50000 entries the whole map is emptied rather than one entry
// dropped, so the next kept user leaves it holding 1. emplace leaves an entry already there as it
// was.
void ServiceStore::keepUser(const UserRecord& user)
{
    if (m_users.size() >= 50000)
        m_users.clear();
    m_users.emplace(user.id, user);
}

void ServiceStore::readUserAhead(SqliteConnection& db, Id id)
{
    {
        std::lock_guard lock(m_usersMutex);
        if (m_users.count(id))
            return;
    }
    // With the write turn held no other write can change the user meanwhile; one that changed it and has not yet
    // said so forgets what is kept here when it does.
    const auto user = firstRow(db, "SELECT " USER_COLUMNS " FROM users u WHERE u.id = ?1", readUser, id);
    if (user) {
        std::lock_guard lock(m_usersMutex);
        keepUser(*user);
    }
}

std::optional<UserRecord> ServiceStore::userByEmail(const std::string& email)
{
    // Lookups by email, Facebook id or Twitter id bypass m_users and read the database each time;
    // the user found is not kept.
    return firstRow(*acquire(), "SELECT " USER_COLUMNS " FROM users u WHERE u.email = ?1", readUser, email);
}

std::optional<UserRecord> ServiceStore::userByFacebookId(const std::string& fbId)
{
    return firstRow(*acquire(), "SELECT " USER_COLUMNS " FROM users u WHERE u.fb_id = ?1", readUser, fbId);
}

std::optional<UserRecord> ServiceStore::userByTwitterId(const std::string& twId)
{
    return firstRow(*acquire(), "SELECT " USER_COLUMNS " FROM users u WHERE u.tw_id = ?1", readUser, twId);
}

std::string ServiceStore::passwordHash(Id userId)
{
    // A missing user gives an empty string, the same as a stored empty hash.
    return firstRow(*acquire(), "SELECT password_hash FROM users WHERE id = ?1", readText, userId).value_or(std::string());
}

bool ServiceStore::addToken(Id userId, const std::string& digest, std::int64_t now)
{
    return write([&](SqliteConnection& db) {
        auto s = db.query("INSERT INTO tokens(digest, user_id, created_at, last_used) VALUES(?1, ?2, ?3, ?4)");
        // The digest is bound as a blob. created_at takes serviceNow() while last_used takes the
        // caller's time, or the clock when that is 0.
        s.bindBlob(1, digest).bind(2, userId).bind(3, serviceNow()).bind(4, unixNow(now));
        return s.run() ? Outcome::Done : failure();
    }) == Outcome::Done;
}

std::optional<Id> ServiceStore::userForTokenDigest(const std::string& digest, std::int64_t now)
{
    return tokenUser(digest, now, true);
}

std::optional<Id> ServiceStore::userForTokenDigestUnrenewed(const std::string& digest, std::int64_t now)
{
    return tokenUser(digest, now, false);
}

std::optional<Id> ServiceStore::tokenUser(const std::string& digest, std::int64_t now, bool noteUse)
{
    now = unixNow(now);
    {
        // A token seen in the last minute is known without reading the database.
        std::lock_guard lock(m_usersMutex);
        // A hit needs a last use no more than 60 seconds before now and not after it. For a use
        // kept at 1000, now 1060 hits, while 1061 and 990 both go on to the database.
        if (const auto it = m_tokens.find(digest); it != m_tokens.end() && now - it->second.second <= 60
                                                   && now >= it->second.second)
            return it->second.first;
    }
    Id user = 0;
    std::int64_t lastUsed = 0;
    std::uint64_t revoked = 0;
    {
        std::lock_guard lock(m_usersMutex);
        revoked = m_tokensRevoked;
    }
    {
        auto db = acquire();
        auto s = db->query("SELECT digest, user_id, last_used FROM tokens WHERE digest = ?1");
        s.bindBlob(1, digest);
        if (!s.step())
            return std::nullopt;
        const std::string stored = s.text(0);
        // Compared in constant time, and only after the sizes match, since CRYPTO_memcmp needs
        // equal lengths.
        if (stored.size() != digest.size() || CRYPTO_memcmp(stored.data(), digest.data(), digest.size()) != 0)
            return std::nullopt;
        user = s.integer(1);
        lastUsed = s.integer(2);
    }
    // A gap equal to tokenLifetimeSeconds is still valid; only a larger one expires the token.
    if (now - lastUsed > tokenLifetimeSeconds)
        return std::nullopt;
    // Renewed only when use is noted and the last recorded use is over a minute old, so a token
    // seen often is written at most about once a minute.
    const bool renewing = noteUse && now - lastUsed > 60;
    {
        std::lock_guard lock(m_usersMutex);
        // At 100000 entries the whole token cache is emptied.
        if (m_tokens.size() >= 100000)
            m_tokens.clear();
        if (revoked == m_tokensRevoked)
            m_tokens[digest] = {user, renewing ? now : lastUsed};   // the use recorded below, or the last one
    }
    // The cache already holds now as the last use, so hits within the next minute succeed even if
    // this write fails and the row keeps the older last_used.
    if (renewing) {
        // Renewing is best effort: a busy or full disk must not refuse a valid token.
        write([&](SqliteConnection& db) {
            auto renew = db.query("UPDATE tokens SET last_used = ?2 WHERE digest = ?1");
            renew.bindBlob(1, digest).bind(2, now);
            return renew.run() ? Outcome::Done : failure();
        });
    }
    return user;
}

Outcome ServiceStore::revokeToken(const std::string& digest)
{
    const Outcome outcome = write([&](SqliteConnection& db) {
        auto s = db.query("DELETE FROM tokens WHERE digest = ?1");
        s.bindBlob(1, digest);
        if (!s.run())
            return failure();
        return db.changes() > 0 ? Outcome::Done : Outcome::NotFound;
    });
    // Forgotten only once the row is gone (a token kept in the database must keep working), and after any read
    // that began before: such a read keeps nothing (see userForTokenDigest).
    if (outcome == Outcome::Done || outcome == Outcome::NotFound) {
        std::lock_guard lock(m_usersMutex);
        ++m_tokensRevoked;
        m_tokens.erase(digest);
    }
    return outcome;
}

Outcome ServiceStore::updateProfile(Id userId, const ProfileUpdate& update, std::string* oldPicture)
{
    std::string picture;
    const Outcome outcome = write(
        [&](SqliteConnection& db) {
            const auto current = firstRow(db, "SELECT picture, name FROM users WHERE id = ?1",
                                          [](const Statement& s) { return std::pair(s.text(0), s.text(1)); }, userId);
            if (!current)
                return Outcome::NotFound;
            picture = current->first;
            // coalesce keeps each column whose field in the update is null, so only the fields
            // given change.
            auto s = db.query("UPDATE users SET name = coalesce(?2, name), description = coalesce(?3, description), "
                              "website = coalesce(?4, website), fb_id = coalesce(?5, fb_id), tw_id = coalesce(?6, tw_id), "
                              "picture = coalesce(?7, picture) WHERE id = ?1");
            bindAll(s, userId, update.name, update.description, update.website, update.fbId, update.twId, update.picture);
            if (!s.run())
                return s.lastResult() == SQLITE_CONSTRAINT_UNIQUE ? Outcome::Conflict : failure();
            const std::string& name = current->second;
            // The name index changes only when the name does: the old name is removed first, then
            // the new one added.
            if (update.name && *update.name != name
                && !(indexName(db, userId, name, false) && indexName(db, userId, *update.name, true)))
                return failure();
            return Outcome::Done;
        },
        {userId});
    // The old picture is handed back only when a new one was given and the write succeeded.
    if (outcome == Outcome::Done && oldPicture && update.picture)
        *oldPicture = picture;
    return outcome;
}

Outcome ServiceStore::setPrivacy(Id userId, bool isPrivate)
{
    return write(
        [&](SqliteConnection& db) {
            if (!runWith(db, "UPDATE users SET private = ?2 WHERE id = ?1", userId, int(isPrivate)))
                return failure();
            // SQLite counts the matched row even when private already had this value, so NotFound
            // means no such user.
            return db.changes() ? Outcome::Done : Outcome::NotFound;
        },
        {userId});
}

int ServiceStore::privateCreationsSentTo(Id viewerId, Id creatorId)
{
    // ?1 is the viewer as the wall and ?2 the creator as poster and owner. Only private cines with
    // a movie count, and a cine posted there twice counts once.
    return int(firstRow(*acquire(),
                        "SELECT count(DISTINCT k.id) FROM wallposts w JOIN cines k ON k.id = w.cine_id "
                        "WHERE w.user_id = ?2 AND w.wall_id = ?1 AND k.user_id = ?2 AND k.private = 1 AND k.movie <> ''",
                        readId, viewerId, creatorId)
                   .value_or(0));
}

std::vector<UserRecord> ServiceStore::usersByField(const std::string& field, const std::vector<std::string>& values,
                                                   int limit)
{
    // The whole list in one statement, in its order: one read of the store, not one for each identifier (the lists
    // are as long as an address book).
    std::string list = "[";
    for (const std::string& value : values) {
        // A comma goes before every value but the first: the list is just "[" until then. An empty
        // vector gives "[]" and so no rows.
        if (list.size() > 1)
            list += ',';
        appendJsonString(list, value);
    }
    list += ']';
    // The column is chosen among fixed statements, never from the caller's text.
#define USERS_WHOSE(column) "SELECT " USER_COLUMNS " FROM json_each(?1) j CROSS JOIN users u ON u." column " = j.value LIMIT ?2"
    // Any field other than fb_id or tw_id matches email. A value repeated in the list, or matching
    // several users, yields a row for each match.
    const char* sql = field == "fb_id" ? USERS_WHOSE("fb_id") : field == "tw_id" ? USERS_WHOSE("tw_id") : USERS_WHOSE("email");
#undef USERS_WHOSE
    return allRows(*acquire(), sql, readUser, list, limit);
}

std::vector<UserRecord> ServiceStore::popularUsers(Id exceptUserId, int limit)
{
    // The most followed, then people nobody follows yet who have published a cine, in the order of popularity's
    // indexes.
    return allRows(*acquire(),
                   "SELECT " USER_COLUMNS " FROM users u WHERE u.id <> ?1 AND u.id IN (SELECT user_id FROM popularity "
                   "WHERE followers > 0 ORDER BY followers DESC, user_id LIMIT ?2) "
                   "UNION ALL SELECT " USER_COLUMNS " FROM popularity p JOIN users u ON u.id = p.user_id "
                   "WHERE p.followers = 0 AND p.creations > 0 AND u.id <> ?1 LIMIT ?2",
                   readUser, exceptUserId, limit);
}

int ServiceStore::userCount()
{
    return int(firstRow(*acquire(), "SELECT count(*) FROM users", readId).value_or(0));
}

// Follows and blocks

Outcome ServiceStore::followIn(SqliteConnection& db, Id userId, Id otherId)
{
    // Neither blocks nor a follow of oneself are checked here; followEach skips both before
    // calling it.
    if (!hasRow(db, "SELECT 1 FROM users WHERE id = ?1", otherId))
        return Outcome::NotFound;
    if (!runWith(db, "INSERT OR IGNORE INTO follows(follower, followee, created_at) VALUES(?1, ?2, ?3)", userId, otherId,
                 serviceNow()))
        return failure();
    // INSERT OR IGNORE leaves changes() at 0 for a follow that already exists, which then returns
    // Done with no new activity and no count change.
    if (db.changes() > 0 && !(addActivity(db, otherId, userId, ActivityFollow) && countFollow(db, userId, otherId, 1)))
        return failure();
    return Outcome::Done;
}

Outcome ServiceStore::unfollowIn(SqliteConnection& db, Id userId, Id otherId)
{
    // The follow's time is read before the row goes, so that takeBackActivity can find the
    // activity the follow made; it is empty when there was no follow.
    const auto followedAt =
        firstRow(db, "SELECT created_at FROM follows WHERE follower = ?1 AND followee = ?2", readText, userId, otherId);
    if (!runWith(db, "DELETE FROM follows WHERE follower = ?1 AND followee = ?2", userId, otherId))
        return failure();
    // Unfollowing someone not followed deletes nothing and returns Done with the counts untouched.
    if (db.changes() > 0
        && !(countFollow(db, userId, otherId, -1)
             && takeBackActivity(db, otherId, userId, ActivityFollow, std::nullopt, followedAt.value_or(""))))
        return failure();
    return Outcome::Done;
}

Outcome ServiceStore::follow(Id userId, Id otherId)
{
    return write([&](SqliteConnection& db) { return followIn(db, userId, otherId); }, {userId, otherId});
}

Outcome ServiceStore::unfollow(Id userId, Id otherId)
{
    return write([&](SqliteConnection& db) { return unfollowIn(db, userId, otherId); }, {userId, otherId});
}

Outcome ServiceStore::followEach(Id userId, const std::vector<Id>& others, bool on)
{
    // Every user the loop may touch, the caller included, is passed to write.
    std::vector<Id> changed = others;
    changed.push_back(userId);
    return write(
        [&](SqliteConnection& db) {
            for (const Id other : others) {
                // Only the direction where the other user blocked this one is checked, and only
                // when following.
                if (other == userId
                    || (on && hasRow(db, "SELECT 1 FROM blocks WHERE user_id = ?1 AND blocked_id = ?2", other, userId)))
                    continue;
                const Outcome outcome = on ? followIn(db, userId, other) : unfollowIn(db, userId, other);
                // A missing user is skipped; any other outcome that is not Done ends the whole
                // write with that outcome.
                if (outcome != Outcome::Done && outcome != Outcome::NotFound)
                    return outcome;
            }
            return Outcome::Done;
        },
        std::move(changed));
}

bool ServiceStore::isFollowing(Id userId, Id otherId)
{
    return hasRow(*acquire(), "SELECT 1 FROM follows WHERE follower = ?1 AND followee = ?2", userId, otherId);
}

std::vector<UserRecord> ServiceStore::friends(Id userId, int limit)
{
    // Newest follows first, with the followee id settling ties of the same created_at.
    return allRows(*acquire(),
                   "SELECT " USER_COLUMNS " FROM follows f JOIN users u ON u.id = f.followee WHERE f.follower = ?1 "
                   "ORDER BY f.created_at DESC, f.followee LIMIT ?2",
                   readUser, userId, limit);
}

std::vector<UserRecord> ServiceStore::followers(Id userId, int limit)
{
    return allRows(*acquire(),
                   "SELECT " USER_COLUMNS " FROM follows f JOIN users u ON u.id = f.follower WHERE f.followee = ?1 "
                   "ORDER BY f.created_at DESC, f.follower LIMIT ?2",
                   readUser, userId, limit);
}

Outcome ServiceStore::block(Id userId, Id blockedId)
{
    return write(
        [&](SqliteConnection& db) {
            if (!hasRow(db, "SELECT 1 FROM users WHERE id = ?1", blockedId))
                return Outcome::NotFound;
            // Follows in both directions are deleted without taking back their activities or
            // calling countFollow; both users' counts are left to refreshUserCounts. A block that
            // already exists is ignored, but the follows are still deleted.
            if (!runWith(db, "INSERT OR IGNORE INTO blocks(user_id, blocked_id) VALUES(?1, ?2)", userId, blockedId)
                || !runWith(db, "DELETE FROM follows WHERE (follower = ?1 AND followee = ?2) OR (follower = ?2 AND followee = ?1)",
                            userId, blockedId)
                || !refreshUserCounts(db, userId) || !refreshUserCounts(db, blockedId))
                return failure();
            return Outcome::Done;
        },
        {userId, blockedId});
}

bool ServiceStore::isBlocked(Id byUserId, Id userId)
{
    // byUserId is the one who blocked (?1, user_id) and userId the one blocked.
    return hasRow(*acquire(), "SELECT 1 FROM blocks WHERE user_id = ?1 AND blocked_id = ?2", byUserId, userId);
}

}
