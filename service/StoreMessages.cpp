// The store's activity (what happened to a user, and what the people a user follows did), the messages users
// send each other, and the push settings.

#include "service/StoreSql.h"

#include <climits>

namespace service {

namespace {

// A comment's notice shows the comment's markup; one made before notices named their comment, its own copy.
#define ACTIVITY_SELECT                                                                                           \
    "SELECT a.id, a.recipient_id, a.actor_id, a.kinda, a.cine_id, CASE WHEN a.comment_id IS NULL THEN a.xml "      \
    "ELSE ifnull((SELECT k.text_xml FROM comments k WHERE k.id = a.comment_id), '') END, a.created_at "           \
    "FROM activities a "
// Every wallpost query below uses this column order, so the two halves of the dialog UNION ALL
// line up column for column.
#define WALLPOST_SELECT "SELECT id, wall_id, user_id, text, cine_id, created_at FROM wallposts "

// Reads the columns by position, so it depends on the SELECT in pushSettingsOf listing
// fb_creations first and notifications sixth.
PushSettingsRecord readPushSettings(const Statement& s)
{
    PushSettingsRecord p;
    p.fbCreations = s.integer(0);
    p.likes = s.integer(1);
    p.reposts = s.integer(2);
    p.comments = s.integer(3);
    p.follows = s.integer(4);
    p.notifications = s.integer(5);
    return p;
}

PushSettingsRecord pushSettingsOf(SqliteConnection& db, Id userId)
{
    // A user with no push_settings row gets a default-constructed PushSettingsRecord, so a missing
    // row never fails a read.
    return firstRow(db,
                    "SELECT fb_creations, likes, reposts, comments, follows, notifications FROM push_settings "
                    "WHERE user_id = ?1",
                    readPushSettings, userId)
        .value_or(PushSettingsRecord());
}

}

// Activity

std::vector<ActivityRecord> ServiceStore::personalActivity(Id userId, std::optional<Id> uptoId, int limit)
{
    // Paging is by id. With no uptoId the bound is LLONG_MAX, so every id qualifies. Passing the
    // smallest id of the last page, say 120, returns ids below 120, newest first, so no row
    // repeats between pages.
    return allRows(*acquire(), ACTIVITY_SELECT "WHERE recipient_id = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3",
                   readActivity, userId, uptoId.value_or(LLONG_MAX), limit);
}

// The inner query takes at most limit rows below uptoId for each followed person. It skips notices
// addressed to the user, which personalActivity already returns. The outer query then orders the
// picked rows newest first.
std::vector<ActivityRecord> ServiceStore::socialActivity(Id userId, std::optional<Id> uptoId, int limit)
{
    // Picked from the newest of each followed person's, read from their index.
    return allRows(*acquire(),
                   ACTIVITY_SELECT "WHERE (a.actor_id, a.id) IN (" NEWEST_OF_EACH(
                       "SELECT followee AS person FROM follows WHERE follower = ?1",
                       "SELECT id FROM activities WHERE actor_id = f.person AND id < ?2 AND recipient_id <> ?1 "
                       "ORDER BY id DESC LIMIT ?3") ") ORDER BY a.id DESC",
                   readActivity, userId, uptoId.value_or(LLONG_MAX), limit);
}

// Messages

Outcome ServiceStore::wallpostIn(SqliteConnection& db, WallpostRecord& post)
{
    // Sent again after an answer that never came: the message stored the first time, unchanged (or deleted).
    if (const auto stored = post.localId.empty() ? std::nullopt
                                                 : postedWithKey(db, {KeyedPost::Message, post.userId, post.localId,
                                                                      post.wallId, post.text, "", post.cineId})) {
        // This is a resend. The first message's id and the outcome postedWithKey reported for it
        // are returned, and nothing new is inserted.
        post.id = stored->first;
        return stored->second;
    }
    // INSERT ... SELECT ... WHERE EXISTS stores nothing, rather than failing, when wall_id names
    // no user. The changes() check below catches that case.
    if (!runWith(db, "INSERT INTO wallposts(wall_id, user_id, text, cine_id, created_at, local_id) "
                     "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE EXISTS(SELECT 1 FROM users WHERE id = ?1)",
                 post.wallId, post.userId, post.text, post.cineId, serviceNow(), post.localId))
        return failure();
    // Zero changed rows means the recipient does not exist.
    if (db.changes() == 0)
        return Outcome::NotFound;
    // This is read only after a confirmed insert on this same connection.
    post.id = db.lastInsertId();
    return Outcome::Done;
}

std::optional<Id> ServiceStore::addWallpost(const WallpostRecord& post)
{
    WallpostRecord added = post;
    // Works on a copy so wallpostIn can set the id without touching the caller's const record. Any
    // outcome other than Done, including NotFound for a missing recipient, gives nullopt.
    const Outcome outcome = write([&](SqliteConnection& db) { return wallpostIn(db, added); });
    return outcome == Outcome::Done ? std::optional<Id>(added.id) : std::nullopt;
}

Outcome ServiceStore::addWallposts(std::vector<WallpostRecord>& posts)
{
    return write([&](SqliteConnection& db) {
        for (WallpostRecord& post : posts) {
            // Ids are cleared first, so a post skipped as NotFound keeps id 0 and the caller can
            // tell which posts were stored.
            post.id = 0;
            const Outcome outcome = wallpostIn(db, post);
            // A missing recipient skips only that post. Any other outcome stops the loop at that
            // post and is returned.
            if (outcome != Outcome::Done && outcome != Outcome::NotFound)
                return outcome;
        }
        // Done is returned even when some posts were skipped; their id 0 shows which ones.
        return Outcome::Done;
    });
}

Outcome ServiceStore::deleteWallpost(Id postId, Id userId, std::int64_t now)
{
    return write([&](SqliteConnection& db) {
        // The writer or the owner of the wall may delete a post. Its key stays taken, as a deleted comment's.
        auto post = db.query("SELECT user_id, wall_id, text, cine_id, local_id FROM wallposts "
                             "WHERE id = ?1 AND (user_id = ?2 OR wall_id = ?2)");
        bindAll(post, postId, userId);
        // A missing post and a post the user may neither write nor own give the same NotFound.
        if (!post.step())
            return Outcome::NotFound;
        const std::string text = post.text(2), key = post.text(4);
        const KeyedPost deleted{KeyedPost::Message, post.integer(0), key, post.integer(1), text, "", optionalId(post, 3)};
        // The values are copied out first, then the statement is reset before the connection runs
        // the key and delete statements.
        post.reset();
        // The key is remembered inside the same write that removes the row. A later resend with
        // the same local id then meets it through postedWithKey instead of storing the message
        // again.
        if (!rememberDeletedKey(db, deleted, postId, now) || !runWith(db, "DELETE FROM wallposts WHERE id = ?1", postId))
            return failure();
        return Outcome::Done;
    });
}

std::vector<WallpostRecord> ServiceStore::messagesTo(Id userId, std::optional<Id> uptoId, int limit)
{
    // user_id <> ?1 leaves out posts a user wrote on their own wall. Paging works as in
    // personalActivity.
    return allRows(*acquire(), WALLPOST_SELECT "WHERE wall_id = ?1 AND user_id <> ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3",
                   readWallpost, userId, uptoId.value_or(LLONG_MAX), limit);
}

// Each half takes up to limit rows below uptoId, and the union is cut to the newest limit overall.
// newestRowsWithin also bounds the result by maxBytes, counting each message's text size. The ?1
// <> ?2 guard stops a self-dialog from reading the same rows twice.
std::vector<WallpostRecord> ServiceStore::dialog(Id userId, Id otherId, std::optional<Id> uptoId, int limit,
                                                 std::size_t maxBytes)
{
    // The newest of each one's messages to the other, each read in order from its index (a dialog with oneself
    // has one side).
    return newestRowsWithin(*acquire(),
                            "SELECT * FROM (" WALLPOST_SELECT "WHERE wall_id = ?1 AND user_id = ?2 AND id < ?3 "
                            "ORDER BY id DESC LIMIT ?4) UNION ALL SELECT * FROM (" WALLPOST_SELECT "WHERE wall_id = ?2 "
                            "AND user_id = ?1 AND ?1 <> ?2 AND id < ?3 ORDER BY id DESC LIMIT ?4) ORDER BY id DESC LIMIT ?4",
                            maxBytes, readWallpost, [](const WallpostRecord& post) { return post.text.size(); },
                            userId, otherId, uptoId.value_or(LLONG_MAX), limit);
}

bool ServiceStore::receivedCine(Id cineId, Id userId)
{
    // True when at least one message carrying that cine sits on the user's wall, from any sender.
    return hasRow(*acquire(), "SELECT 1 FROM wallposts WHERE cine_id = ?1 AND wall_id = ?2 LIMIT 1", cineId, userId);
}

// Push settings

PushSettingsRecord ServiceStore::pushSettings(Id userId)
{
    return pushSettingsOf(*acquire(), userId);
}

Outcome ServiceStore::setPushSettings(Id userId, const std::function<void(PushSettingsRecord&)>& change)
{
    return write([&](SqliteConnection& db) {
        // The stored settings, or defaults when none exist, are read, changed and saved inside one
        // write callback.
        PushSettingsRecord p = pushSettingsOf(db, userId);
        change(p);
        // INSERT OR REPLACE rewrites the whole row, so fields the callback leaves alone keep the
        // values just read. Each field is stored as an int.
        return runWith(db, "INSERT OR REPLACE INTO push_settings(user_id, fb_creations, likes, reposts, comments, follows, "
                           "notifications) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       userId, int(p.fbCreations), int(p.likes), int(p.reposts), int(p.comments), int(p.follows),
                       int(p.notifications))
                   ? Outcome::Done
                   : failure();
    });
}

}
