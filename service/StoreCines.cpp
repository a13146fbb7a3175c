// The store's cines: making, publishing and deleting them, the feeds, and who liked or reposted one.

#include "service/StoreSql.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <string_view>

namespace service {

namespace {

std::optional<Id> optionalFirst(const Statement& s)
{
    return optionalId(s, 0);
}

}

Id ServiceStore::createCine(Id userId, const std::string& localId)
{
    Id id = 0;
    const Outcome outcome = write([&](SqliteConnection& db) {
        if (localId.empty()) {
            if (!runWith(db, "INSERT INTO cines(user_id, created_at, private) VALUES(?1, ?2, 2)", userId, serviceNow()))
                return failure();
            id = db.lastInsertId();
            return Outcome::Done;
        }
        // A repeated "new" for the same local cine (its first reply was lost) gets the cine made the first time.
        if (!runWith(db, "INSERT INTO cines(user_id, local_id, created_at, private) VALUES(?1, ?2, ?3, 2) ON CONFLICT DO NOTHING",
                     userId, localId, serviceNow()))
            return failure();
        // The "<> ''" lets SQLite find the key through its partial index instead of reading every cine.
        id = firstRow(db, "SELECT id FROM cines WHERE user_id = ?1 AND local_id = ?2 AND local_id <> ''", readId, userId,
                      localId)
                 .value_or(0);
        return id ? Outcome::Done : Outcome::NotFound;
    });
    return outcome == Outcome::Done ? id : 0;
}

std::optional<CineRecord> ServiceStore::cine(Id id, Id viewerId)
{
    return readCineSeenBy(*acquire(), id, viewerId);
}

namespace {

// The ids as a JSON list, for json_each.
std::string jsonIds(const std::vector<Id>& ids)
{
    std::string list = "[";
    for (const Id id : ids)
        list.append(list.size() > 1 ? "," : "").append(std::to_string(id));
    return list + "]";
}

// How many rows of each kind one write of a cine's many changes (what a delete left, a privacy followed) takes: a
// few milliseconds of the write turn.
constexpr int leftoverBatch = 1000;

}

Outcome ServiceStore::updateCine(Id cineId, Id userId, const CineMetadata& m)
{
    bool flipped = false;
    const Outcome outcome = write(
        [&](SqliteConnection& db) {
            // The cines with comments that attach this one show its id to everyone only while it is public: their
            // JSON changes with its privacy.
            const auto wasPrivate = firstRow(db, "SELECT private FROM cines WHERE id = ?1 AND user_id = ?2", readId,
                                             cineId, userId);
            flipped = wasPrivate && (*wasPrivate != 0) != m.isPrivate;
            const auto indexed = indexedCine(db, cineId);
            if (flipped
                && !(runWith(db, "UPDATE cines SET version = version + 1 WHERE id IN "
                                 "(SELECT cine_id FROM comments WHERE attached_cine = ?1)", cineId)
                     && runWith(db, "INSERT OR IGNORE INTO privacy_followers(cine_id) VALUES(?1)", cineId)))
                return failure();
            if (!runWith(db, "UPDATE cines SET name = ?3, name_xml = ?4, description = ?5, private = ?6, location = ?7, "
                             "tp_id = ?8, tp_name = ?9, tags = ?10, version = version + 1 WHERE id = ?1 AND user_id = ?2",
                         cineId, userId, m.name, m.nameXml, m.description, int(m.isPrivate), m.location,
                         m.thirdPartyAppId, m.thirdPartyAppName, captionTags(m.name)))
                return failure();
            if (db.changes() == 0)
                return Outcome::NotFound;
            // The creator's own post now; the reposts' after, a batch per write (see followPrivacy). The first update
            // publishes an uploaded cine: its post is made now, so that it comes in the feeds as new.
            if (!runWith(db, "UPDATE posts SET private = ?2 WHERE cine_id = ?1 AND user_id = ?3 AND is_repost = 0", cineId,
                         int(m.isPrivate), userId)
                || !runWith(db, "INSERT OR IGNORE INTO posts(cine_id, user_id, is_repost, created_at, private) "
                                "SELECT ?1, ?2, 0, ?3, private FROM cines WHERE id = ?1 AND movie <> ''",
                            cineId, userId, serviceNow())
                || !rememberMentions(db, cineId, m.nameXml) || !refreshUserCounts(db, userId)
                || !reindexCine(db, cineId, indexed))
                return failure();
            return Outcome::Done;
        },
        {userId});
    if (outcome == Outcome::Done && flipped)
        followPrivacy(cineId);
    return outcome;
}

bool ServiceStore::followPrivacy(Id cineId)
{
    // The reposts take the cine's privacy as it is when each batch is written, so that flips made meanwhile end as the
    // last one left it. Until then a feed reads the privacy of the cine itself (see feed()).
    for (Id after = 0;;) {
        std::vector<Id> users;
        const Outcome outcome = write([&](SqliteConnection& db) {
            users = allRows(db, "SELECT user_id FROM posts WHERE cine_id = ?1 AND user_id > ?2 ORDER BY user_id LIMIT ?3",
                            readId, cineId, after, leftoverBatch);
            // The last batch also marks the cine followed (one that stopped is followed again at the next start).
            return runWith(db, "UPDATE posts SET private = coalesce((SELECT private FROM cines WHERE id = ?1), private) "
                               "WHERE cine_id = ?1 AND user_id IN (SELECT value FROM json_each(?2))",
                           cineId, jsonIds(users))
                           && (int(users.size()) == leftoverBatch
                               || runWith(db, "DELETE FROM privacy_followers WHERE cine_id = ?1", cineId))
                       ? Outcome::Done
                       : failure();
        });
        if (outcome != Outcome::Done)
            return false;
        if (int(users.size()) < leftoverBatch)
            return true;
        after = users.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A movie waiting for its check, as readUncheckedMovie reads it.
#define UNCHECKED_MOVIE_COLUMNS \
    "cine_id, user_id, movie, rotation, num_frames, fps, has_rect, rect_x, rect_y, rect_w, rect_h"

namespace {

// Inside a write: attaches the upload to the user's cine, publishing a cine whose first update has come; previous
// gets the movie it replaced.
Outcome attachIn(SqliteConnection& db, Id cineId, Id userId, const MovieUpload& u, std::string* previous)
{
    const auto current = firstRow(db, "SELECT movie FROM cines WHERE id = ?1 AND user_id = ?2", readText, cineId, userId);
    if (!current)
        return Outcome::NotFound;
    *previous = *current;
    const auto indexed = indexedCine(db, cineId);
    if (!runWith(db, "UPDATE cines SET movie = ?2, width = ?3, height = ?4, rotation = ?5, num_frames = ?6, "
                     "fps = ?7, has_rect = ?8, rect_x = ?9, rect_y = ?10, rect_w = ?11, rect_h = ?12, "
                     "version = version + 1 WHERE id = ?1",
                 cineId, u.movie, u.width, u.height, u.rotation, u.numFrames, u.fps, int(u.hasRect), u.rect[0],
                 u.rect[1], u.rect[2], u.rect[3])
        // A cine not yet published gets its post at its first update.
        || !runWith(db, "INSERT OR IGNORE INTO posts(cine_id, user_id, is_repost, created_at, private) "
                        "SELECT ?1, ?2, 0, ?3, private FROM cines WHERE id = ?1 AND private <> 2",
                    cineId, userId, serviceNow())
        || !runWith(db, "UPDATE cine_mentions SET tline = " OWN_POST_OF("?1") " WHERE cine_id = ?1", cineId)
        || !refreshUserCounts(db, userId) || !reindexCine(db, cineId, indexed))
        return failure();
    return Outcome::Done;
}

UncheckedMovie readUncheckedMovie(const Statement& s)
{
    UncheckedMovie unchecked;
    unchecked.cineId = s.integer(0);
    unchecked.userId = s.integer(1);
    MovieUpload& u = unchecked.upload;
    u.movie = s.text(2);
    u.rotation = int(s.integer(3));
    u.numFrames = int(s.integer(4));
    u.fps = s.real(5);
    u.hasRect = s.integer(6) != 0;
    for (int i = 0; i < 4; ++i)
        u.rect[i] = int(s.integer(7 + i));
    return unchecked;
}

}

Outcome ServiceStore::attachMovie(Id cineId, Id userId, const MovieUpload& u, std::string* oldMovie)
{
    std::string previous;
    const Outcome outcome = write([&](SqliteConnection& db) { return attachIn(db, cineId, userId, u, &previous); }, {userId});
    if (outcome == Outcome::Done && oldMovie)
        *oldMovie = previous;
    return outcome;
}

Outcome ServiceStore::addUncheckedMovie(Id cineId, Id userId, const MovieUpload& u, std::string* superseded)
{
    std::string waiting;
    const Outcome outcome = write([&](SqliteConnection& db) {
        if (!hasRow(db, "SELECT 1 FROM cines WHERE id = ?1 AND user_id = ?2", cineId, userId))
            return Outcome::NotFound;
        waiting = firstRow(db, "SELECT movie FROM unchecked_movies WHERE cine_id = ?1", readText, cineId).value_or("");
        return runWith(db, "DELETE FROM unchecked_movies WHERE cine_id = ?1", cineId)
                       && runWith(db, "DELETE FROM movie_refusals WHERE cine_id = ?1", cineId)
                       && runWith(db, "INSERT INTO unchecked_movies(" UNCHECKED_MOVIE_COLUMNS ") "
                                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                                  cineId, userId, u.movie, u.rotation, u.numFrames, u.fps, int(u.hasRect), u.rect[0],
                                  u.rect[1], u.rect[2], u.rect[3])
                   ? Outcome::Done
                   : failure();
    });
    if (outcome == Outcome::Done && superseded)
        *superseded = waiting;
    return outcome;
}

Outcome ServiceStore::attachCheckedMovie(Id userId, const std::string& movie, int width, int height, std::string* oldMovie)
{
    std::string previous;
    const Outcome outcome = write(
        [&](SqliteConnection& db) {
            auto unchecked = firstRow(db, "SELECT " UNCHECKED_MOVIE_COLUMNS " FROM unchecked_movies WHERE movie = ?1 "
                                          "AND user_id = ?2", readUncheckedMovie, movie, userId);
            if (!unchecked)
                return Outcome::NotFound;
            unchecked->upload.width = width;
            unchecked->upload.height = height;
            const Outcome attached = attachIn(db, unchecked->cineId, userId, unchecked->upload, &previous);
            if (attached != Outcome::Done)
                return attached;
            return runWith(db, "DELETE FROM unchecked_movies WHERE movie = ?1", movie) ? Outcome::Done : failure();
        },
        {userId});
    if (outcome == Outcome::Done && oldMovie)
        *oldMovie = previous;
    return outcome;
}

Outcome ServiceStore::refuseMovie(const std::string& movie, const std::string& reason)
{
    return write([&](SqliteConnection& db) {
        const auto cineId = firstRow(db, "SELECT cine_id FROM unchecked_movies WHERE movie = ?1", readId, movie);
        if (!cineId)
            return Outcome::NotFound;
        return runWith(db, "DELETE FROM unchecked_movies WHERE movie = ?1", movie)
                       && runWith(db, "INSERT OR REPLACE INTO movie_refusals(cine_id, reason) VALUES(?1, ?2)", *cineId, reason)
                   ? Outcome::Done
                   : failure();
    });
}

std::vector<UncheckedMovie> ServiceStore::uncheckedMovies()
{
    return allRows(*acquire(), "SELECT " UNCHECKED_MOVIE_COLUMNS " FROM unchecked_movies ORDER BY id", readUncheckedMovie);
}

CineMovieState ServiceStore::movieState(Id cineId, Id userId)
{
    auto db = acquire();
    return firstRow(*db,
                    "SELECT (SELECT movie FROM unchecked_movies WHERE cine_id = ?1), "
                    "ifnull((SELECT reason FROM movie_refusals WHERE cine_id = ?1), ''), private = 2 "
                    "FROM cines WHERE id = ?1 AND user_id = ?2",
                    [](const Statement& s) {
                        return CineMovieState{!s.isNull(0), s.text(1), s.integer(2) != 0, s.text(0)};
                    },
                    cineId, userId)
        .value_or(CineMovieState{});
}

Outcome ServiceStore::deleteCine(Id cineId, Id userId, std::string* movie, std::string* unchecked)
{
    std::string file, waiting;
    const Outcome outcome = write(
        [&](SqliteConnection& db) {
            const auto current = firstRow(db, "SELECT movie FROM cines WHERE id = ?1 AND user_id = ?2", readText, cineId, userId);
            if (!current)
                return Outcome::NotFound;
            file = *current;
            waiting = firstRow(db, "SELECT movie FROM unchecked_movies WHERE cine_id = ?1", readText, cineId).value_or("");
            if (!unindexCine(db, cineId))
                return failure();
            // Once the cine is gone none of its reposts, likes and notices shows anywhere: they are taken away after,
            // a batch per write, so that a cine liked and reposted by many holds the other writes back only briefly.
            const char* const statements[] = {
                "INSERT OR IGNORE INTO cine_leftovers(cine_id) VALUES(?1)",
                "DELETE FROM cines WHERE id = ?1",
                "DELETE FROM posts WHERE cine_id = ?1 AND is_repost = 0",
                "DELETE FROM cine_mentions WHERE cine_id = ?1",
                "DELETE FROM comment_likes WHERE comment_id IN (SELECT id FROM comments WHERE cine_id = ?1)",
                "DELETE FROM comments WHERE cine_id = ?1",
                "DELETE FROM flags WHERE cine_id = ?1",
                "DELETE FROM unchecked_movies WHERE cine_id = ?1",
                "DELETE FROM movie_refusals WHERE cine_id = ?1",
            };
            for (const char* sql : statements) {
                if (!runWith(db, sql, cineId))
                    return failure();
            }
            return refreshUserCounts(db, userId) ? Outcome::Done : failure();
        },
        {userId});
    if (outcome != Outcome::Done)
        return outcome;
    // A failure here leaves the rest for the next delete or start: the cine is deleted.
    removeLeftovers();
    if (movie)
        *movie = file;
    if (unchecked)
        *unchecked = waiting;
    return outcome;
}

bool ServiceStore::removeLeftovers()
{
    const auto cines = allRows(*acquire(), "SELECT cine_id FROM cine_leftovers", readId);
    for (const Id cineId : cines) {
        for (bool more = true; more;) {
            std::vector<Id> reposters;
            const Outcome outcome = write([&](SqliteConnection& db) {
                // Each reposter loses the repost (one at most of a cine).
                reposters = allRows(db, "SELECT user_id FROM posts WHERE cine_id = ?1 AND is_repost = 1 LIMIT ?2", readId,
                                    cineId, leftoverBatch);
                const std::string ids = jsonIds(reposters);
                if (!runWith(db, "UPDATE users SET reposts_count = max(reposts_count - 1, 0) WHERE id IN "
                                 "(SELECT value FROM json_each(?1))", ids)
                    || !runWith(db, "DELETE FROM posts WHERE cine_id = ?1 AND is_repost = 1 AND user_id IN "
                                    "(SELECT value FROM json_each(?2))", cineId, ids))
                    return failure();
                int removed = int(reposters.size());
                if (!runWith(db, "DELETE FROM likes WHERE cine_id = ?1 AND user_id IN "
                                 "(SELECT user_id FROM likes WHERE cine_id = ?1 LIMIT ?2)", cineId, leftoverBatch))
                    return failure();
                removed += db.changes();
                if (!runWith(db, "DELETE FROM activities WHERE (recipient_id, id) IN "
                                 "(SELECT recipient_id, id FROM activities WHERE cine_id = ?1 LIMIT ?2)", cineId, leftoverBatch))
                    return failure();
                removed += db.changes();
                more = removed > 0;
                return more || runWith(db, "DELETE FROM cine_leftovers WHERE cine_id = ?1", cineId) ? Outcome::Done
                                                                                                    : failure();
            });
            forgetUsers(reposters);
            if (outcome != Outcome::Done)
                return false;
            // The writes that waited meanwhile go first: a turn taken again at once would mostly be this thread's.
            if (more)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

Outcome ServiceStore::flagCine(Id cineId, Id userId)
{
    return write([&](SqliteConnection& db) {
        // A cine the user may not see is not there for them, as for every other call.
        if (!hasRow(db, "SELECT 1 FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2"), cineId, userId))
            return Outcome::NotFound;
        return runWith(db, "INSERT OR IGNORE INTO flags(cine_id, user_id) VALUES(?1, ?2)", cineId, userId)
                   ? Outcome::Done
                   : failure();
    });
}

std::vector<FeedEntry> ServiceStore::feed(const FeedQuery& q)
{
    auto db = acquire();
    Id upto = q.uptoTline.value_or(LLONG_MAX);
    if (!q.uptoTline && q.uptoCineId) {
        const char* position = q.kind == FeedKind::Likes   ? "SELECT id FROM likes WHERE cine_id = ?1 AND user_id = ?2"
                               : q.kind == FeedKind::Posts ? "SELECT max(id) FROM posts WHERE cine_id = ?1 AND user_id = ?2"
                                                           : "SELECT min(id) FROM posts WHERE cine_id = ?1 AND ?2 = ?2";
        if (const auto id = firstRow(*db, position, optionalFirst, *q.uptoCineId, q.userId); id && *id)
            upto = **id;
    }

    if (q.kind == FeedKind::Search)
        return searchCines(*db, q, upto);
    // A home feed of someone who follows nobody, or of no one, is every public cine (and the user's own).
    const bool followsSomeone = q.kind == FeedKind::Home && q.userId != 0
                                && hasRow(*db, "SELECT 1 FROM follows WHERE follower = ?1", q.userId);
    const FeedKind kind = q.kind == FeedKind::Home && !followsSomeone ? FeedKind::Everyone : q.kind;
    const char* sql = nullptr;
    switch (kind) {
    case FeedKind::Everyone:
        // ?8: the user whose home feed this is, else 0 (no one). The public posts come from an index of their own,
        // however many reposts and private cines came between them; the user's own private ones from the user's.
        sql = FEED_SELECT "WHERE p.id IN (SELECT id FROM posts WHERE is_repost = 0 AND private = 0 AND id < ?2 UNION ALL "
                          "SELECT id FROM posts WHERE user_id = ?8 AND is_repost = 0 AND private <> 0 AND id < ?2 "
                          "ORDER BY id DESC LIMIT ?3) AND (c.private = 0 OR p.user_id = ?8) ORDER BY p.id DESC";
        break;
    case FeedKind::Home:
        // The page is picked from posts_by_user alone, which holds all a page needs of a post: of each person in it
        // (the user, and the people the user follows), the posts from the person's ?3-th newest on (all of them when
        // the person has fewer), so that each person costs at most a page however many posts they have. Whether a
        // person has more than a page is told by the counts kept in the person's row (their published cines and
        // reposts: one post each), and only then is that newest post looked for. Only the page's own cines are
        // read; its order is restored below rather than by sorting the joined rows again. Of private cines only the
        // user's own creations show: not a repost of a cine its creator made private later (read from the cine too,
        // while its reposts' privacy follows it).
        sql = "SELECT " FEED_CINE_COLUMNS ", p.id, p.is_repost, p.user_id FROM (SELECT p.id, p.is_repost, p.user_id, "
              "p.cine_id FROM (SELECT ?4 AS person UNION ALL SELECT followee FROM follows WHERE follower = ?4 AND "
              "followee <> ?4) f JOIN posts p ON p.user_id = f.person AND p.id < ?2 AND p.id >= CASE WHEN "
              "(SELECT u.all_creations_count + u.reposts_count FROM users u WHERE u.id = f.person) <= ?3 THEN 0 ELSE "
              "coalesce((SELECT id FROM posts WHERE user_id = f.person AND id < ?2 AND (private = 0 OR (user_id = ?4 "
              "AND is_repost = 0)) ORDER BY id DESC LIMIT 1 OFFSET ?3 - 1), 0) END "
              "AND (p.private = 0 OR (p.user_id = ?4 AND p.is_repost = 0)) "
              "ORDER BY p.id DESC LIMIT ?3) p JOIN cines c ON c.id = p.cine_id "
              "WHERE c.private = 0 OR (p.user_id = ?4 AND p.is_repost = 0)";
        break;
    case FeedKind::Posts:
        // Of private cines only creations the viewer may see: not a repost of a cine made private later.
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.user_id = ?4 AND (c.private = 0 OR (p.is_repost = 0 AND "
                          VISIBLE_TO("c", "?7") ")) ORDER BY p.id DESC LIMIT ?3";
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
        sql = "SELECT " FEED_CINE_COLUMNS ", k.id, 0, c.user_id FROM likes k JOIN cines c ON c.id = k.cine_id "
              "WHERE k.id < ?2 AND k.user_id = ?4 AND c.movie <> '' AND " VISIBLE_TO("c", "?7") " "
              "ORDER BY k.id DESC LIMIT ?3";
        break;
    case FeedKind::Reposts:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.user_id = ?4 AND p.is_repost = 1 AND c.private = 0 "
                          "ORDER BY p.id DESC LIMIT ?3";
        break;
    case FeedKind::Search:   // answered above
        return {};
    case FeedKind::Tagged:
        sql = "SELECT " FEED_CINE_COLUMNS ", p.id, p.is_repost, p.user_id FROM cine_mentions m JOIN posts p ON p.id = m.tline "
              "JOIN cines c ON c.id = p.cine_id WHERE m.user_id = ?4 AND m.tline < ?2 AND " VISIBLE_TO("c", "?7") " "
              "ORDER BY m.tline DESC LIMIT ?3";
        break;
    case FeedKind::AroundCine:
        sql = FEED_SELECT "WHERE p.id < ?2 AND p.is_repost = 0 AND c.private = 0 AND p.user_id = "
                          "(SELECT k.user_id FROM cines k WHERE k.id = ?6) ORDER BY p.id DESC LIMIT ?3";
        break;
    }
    const auto read = [known = q.viewerId != 0](const Statement& s) {
        FeedEntry entry = readEntry(s);
        entry.cine.viewerKnown = known;
        return entry;
    };
    auto statement = db->query(sql);
    bindAll(statement, q.viewerId, upto, q.limit, q.userId, int(q.viewerIsUser), q.cineId, q.visibleTo,
            q.kind == FeedKind::Home ? q.userId : Id(0));
    std::vector<FeedEntry> entries;
    entries.reserve(size_t(std::max(q.limit, 0)));
    while (statement.step())
        entries.push_back(read(statement));
    // A feed that could not be read is a failure, never a shorter feed.
    if (statement.lastResult() != SQLITE_DONE)
        throw std::runtime_error("a feed could not be read: " + db->errorMessage());
    if (kind == FeedKind::Home)
        std::sort(entries.begin(), entries.end(), [](const FeedEntry& a, const FeedEntry& b) { return a.tline > b.tline; });
    return entries;
}

std::vector<UserRecord> ServiceStore::likers(Id cineId, int limit)
{
    return allRows(*acquire(),
                   "SELECT " USER_COLUMNS " FROM likes k JOIN users u ON u.id = k.user_id WHERE k.cine_id = ?1 "
                   "ORDER BY k.id DESC LIMIT ?2",
                   readUser, cineId, limit);
}

std::vector<Id> ServiceStore::namedLikerIds(Id cineId)
{
    return newestLikerIds(*acquire(), cineId);
}

std::vector<UserRecord> ServiceStore::reposters(Id cineId, int limit)
{
    return allRows(*acquire(),
                   "SELECT " USER_COLUMNS " FROM posts p JOIN users u ON u.id = p.user_id WHERE p.cine_id = ?1 "
                   "AND p.is_repost = 1 ORDER BY p.id DESC LIMIT ?2",
                   readUser, cineId, limit);
}

std::vector<std::string> ServiceStore::recentTags(int limit)
{
    // Read from the index of tagged cines alone.
    return allRows(*acquire(),
                   "SELECT tags FROM cines WHERE private = 0 AND movie <> '' AND tags <> '' ORDER BY id DESC LIMIT ?1",
                   readText, limit);
}

std::map<std::string, Id> ServiceStore::storedMovies()
{
    const auto movies = allRows(*acquire(), "SELECT movie, user_id FROM cines WHERE movie <> ''",
                                [](const Statement& s) { return std::pair(s.text(0), s.integer(1)); });
    return {movies.begin(), movies.end()};
}

bool ServiceStore::canSee(Id cineId, Id viewerId)
{
    return hasRow(*acquire(), "SELECT 1 FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2"), cineId, viewerId);
}

bool ServiceStore::commentsAttachPrivateCine(Id cineId)
{
    return hasRow(*acquire(), "SELECT 1 FROM comments k JOIN cines a ON a.id = k.attached_cine "
                              "WHERE k.cine_id = ?1 AND k.attached_cine IS NOT NULL AND a.private <> 0",
                  cineId);
}

bool ServiceStore::movieExists(const std::string& fileName)
{
    return hasRow(*acquire(), "SELECT 1 FROM cines WHERE movie = ?1", fileName);
}

}
