// The store's reactions to cines: likes, reposts and comments, each telling the people concerned.

#include "service/StoreSql.h"

#include <algorithm>

namespace service {

namespace {

// The cine as the user sees it, when the user may react to it (published, and visible to the user); nullopt when
// there is none. Read before the change, it tells the creator and, changed as the change changes its row, gives
// the answer without reading the cine again.
std::optional<CineRecord> reactableCine(SqliteConnection& db, Id cineId, Id userId)
{
    // userId binds to ?1 (the viewer) and cineId to ?2. movie <> '' limits this to cines that have
    // a movie.
    auto cine = firstRow(db, "SELECT " CINE_COLUMNS " FROM cines c WHERE c.id = ?2 AND c.movie <> '' AND " VISIBLE_TO("c", "?1"),
                         readCine, userId, cineId);
    if (cine)
        cine->viewerKnown = true;
    return cine;
}

}

Outcome ServiceStore::like(Id cineId, Id userId, bool on, std::optional<CineRecord>* after)
{
    return write([&](SqliteConnection& db) {
        // Reactability is checked before any change, so an unseen or unpublished cine leaves likes
        // and counts untouched.
        auto cine = reactableCine(db, cineId, userId);
        if (!cine)
            return Outcome::NotFound;
        // On unlike, the like's created_at is read before its row is deleted. takeBackActivity
        // needs it, and it is gone after the DELETE.
        const auto likedAt = on ? std::nullopt
                                : firstRow(db, "SELECT created_at FROM likes WHERE cine_id = ?1 AND user_id = ?2",
                                           readText, cineId, userId);
        if (!(on ? runWith(db, "INSERT OR IGNORE INTO likes(id, cine_id, user_id, created_at) VALUES(?1, ?2, ?3, ?4)",
                           m_nextLikeId, cineId, userId, serviceNow())
                 : runWith(db, "DELETE FROM likes WHERE cine_id = ?1 AND user_id = ?2", cineId, userId)))
            return failure();
        // Counts, version and notices move only when a row was really added or removed. Liking a
        // cine already liked, or unliking one not liked, changes nothing here yet still returns
        // Done.
        if (db.changes() > 0) {
            // The counter moves only after an insert that changed a row, so an ignored insert
            // leaves the same id for the next like.
            if (on)
                ++m_nextLikeId;   // a like rolled back later leaves its id unused
            // The count and version always move together. Liking one's own cine makes or removes
            // no notice.
            if (!(runWith(db, "UPDATE cines SET like_count = like_count + ?2, version = version + 1 WHERE id = ?1",
                          cineId, on ? 1 : -1)
                  && (cine->userId == userId
                      || (on ? addActivity(db, cine->userId, userId, ActivityLike, cineId)
                             : takeBackActivity(db, cine->userId, userId, ActivityLike, cineId, likedAt.value_or(""))))))
                return failure();
            // The record read before the change is patched to match the row. For example,
            // like_count 10 becomes 11 on a like, and version rises by one, with no second read of
            // the cine.
            cine->likeCount += on ? 1 : -1;
            ++cine->version;
        }
        if (after) {
            readUserAhead(db, cine->userId);
            // Set from the request even when no row changed, because either way the stored state
            // now equals it.
            cine->likedByViewer = on;
            // Recomputed after the change, so the list now includes or drops this user.
            cine->recentLikerIds = recentLikerIds(db, *cine);
            *after = std::move(cine);
        }
        return Outcome::Done;
    });
}

Outcome ServiceStore::repost(Id cineId, Id userId, bool on, std::optional<CineRecord>* after)
{
    return write(
        [&](SqliteConnection& db) {
            // Reposting needs a public cine (private = 0), which is stricter than the visibility
            // rule used for likes and comments.
            const auto owner = firstRow(db, "SELECT user_id FROM cines WHERE id = ?1 AND movie <> '' AND private = 0",
                                        readId, cineId);
            if (!owner)
                return Outcome::NotFound;
            // Only reposting one's own cine is Forbidden. Undoing a repost of it goes on, finds no
            // row, and changes nothing.
            if (on && *owner == userId)
                return Outcome::Forbidden;
            // Read before the DELETE for the same reason as likedAt: takeBackActivity needs it to
            // find the notice.
            const auto repostedAt =
                on ? std::nullopt
                   : firstRow(db, "SELECT created_at FROM posts WHERE cine_id = ?1 AND user_id = ?2 AND is_repost = 1",
                              readText, cineId, userId);
            // The DELETE's ?3 = ?3 compares the timestamp with itself, so both statements can take
            // the same three bound values.
            if (!runWith(db, on ? "INSERT OR IGNORE INTO posts(cine_id, user_id, is_repost, created_at) VALUES(?1, ?2, 1, ?3)"
                                : "DELETE FROM posts WHERE cine_id = ?1 AND user_id = ?2 AND is_repost = 1 AND ?3 = ?3",
                         cineId, userId, serviceNow()))
                return failure();
            // On a real change, the cine's repost_count and version, the owner's notice and the
            // reposter's reposts_count all move by the same +1 or -1. Any failing step fails the
            // write. A self-repost never reaches here.
            if (db.changes() > 0
                && !(runWith(db, "UPDATE cines SET repost_count = repost_count + ?2, version = version + 1 WHERE id = ?1",
                             cineId, on ? 1 : -1)
                     && (on ? addActivity(db, *owner, userId, ActivityRepost, cineId)
                            : takeBackActivity(db, *owner, userId, ActivityRepost, cineId, repostedAt.value_or("")))
                     && runWith(db, "UPDATE users SET reposts_count = reposts_count + ?2 WHERE id = ?1", userId,
                                on ? 1 : -1)))
                return failure();
            // The answer is read fresh for the viewer after the change, rather than patched as
            // like does.
            if (after)
                *after = readCineSeenBy(db, cineId, userId, true);
            return Outcome::Done;
        },
        {userId});
}

Outcome ServiceStore::addComment(const CommentRecord& c, const std::vector<Id>& mentioned, Id* id)
{
    Id newId = 0;
    const Outcome outcome = write([&](SqliteConnection& db) {
        // One query serves three checks: the writer can see the cine, the writer can see any
        // attached cine, and each mentioned person can see the cine.
        const char* const visible = "SELECT c.user_id FROM cines c WHERE c.id = ?1 AND " VISIBLE_TO("c", "?2");
        const auto owner = firstRow(db, visible, readId, c.cineId, c.userId);
        // An attached cine the writer cannot see gives NotFound, like a missing cine, before any
        // resend lookup.
        if (!owner || (c.attachedCineId && !hasRow(db, visible, *c.attachedCineId, c.userId)))
            return Outcome::NotFound;
        // Sent again after an answer that never came: the comment stored the first time, unchanged (or deleted).
        if (const auto stored = c.localId.empty() ? std::nullopt
                                                  : postedWithKey(db, {KeyedPost::Comment, c.userId, c.localId, c.cineId,
                                                                       c.text, c.textXml, c.attachedCineId})) {
            // This is a resend. The first comment's id and its reported outcome are returned, and
            // nothing is inserted or notified.
            newId = stored->first;
            return stored->second;
        }
        if (!runWith(db, "INSERT INTO comments(cine_id, user_id, text, text_xml, attached_cine, created_at, local_id) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     c.cineId, c.userId, c.text, c.textXml, c.attachedCineId, serviceNow(), c.localId))
            return failure();
        // Set before the notices below, which carry it as their comment_id so deleteComment can
        // find them.
        newId = db.lastInsertId();
        // The comment is indexed with true here; deleteComment calls the same function with false
        // for the same text.
        if (!indexComment(db, c.cineId, newId, c.text, true)
            || !runWith(db, "UPDATE cines SET comment_count = comment_count + 1, version = version + 1 WHERE id = ?1",
                        c.cineId))
            return failure();
        const auto notify = [&](Id recipient, int kinda) {
            return addActivity(db, recipient, c.userId, kinda, c.cineId, newId);
        };
        // The creator is not told of their own comment.
        if (*owner != c.userId && !notify(*owner, ActivityComment))
            return failure();
        // One notice for each person named, however often the markup names them.
        std::vector<Id> named = mentioned;
        // Sort then unique: mentioned {7, 3, 7} becomes {3, 7}, so each person gets at most one
        // notice.
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        // The writer and the creator are skipped; the creator already has the comment notice.
        for (Id user : named) {
            // Someone who cannot see the cine hears nothing of a comment on it.
            if (user != c.userId && user != *owner && hasRow(db, visible, c.cineId, user)
                && !notify(user, ActivityMention))
                return failure();
        }
        return Outcome::Done;
    });
    // The id is handed out only on Done. A resend returns the first comment's id.
    if (outcome == Outcome::Done && id)
        *id = newId;
    return outcome;
}

Outcome ServiceStore::deleteComment(Id cineId, Id commentId, Id userId, std::int64_t now)
{
    return write([&](SqliteConnection& db) {
        // The comment's writer or the cine's creator may delete it.
        auto comment = db.query("SELECT user_id, text_xml, created_at, text, attached_cine, local_id FROM comments "
                                "WHERE id = ?1 AND cine_id = ?2 "
                                "AND (user_id = ?3 OR EXISTS(SELECT 1 FROM cines WHERE id = ?2 AND user_id = ?3))");
        bindAll(comment, commentId, cineId, userId);
        // A missing comment, a comment on another cine and a comment the user may not delete all
        // give NotFound.
        if (!comment.step())
            return Outcome::NotFound;
        const Id writer = comment.integer(0);
        // xml and createdAt are kept to find older notices that hold the words instead of a
        // comment_id.
        const std::string xml = comment.text(1), createdAt = comment.text(2), text = comment.text(3), key = comment.text(5);
        const std::optional<Id> attached = optionalId(comment, 4);
        // For such notices, only the lowest id per recipient and kind at or after createdAt is
        // deleted. With matching notices 40 and 55 for the creator, 40 goes and 55 stays. The
        // comment count is floored at zero, and the comment's likes go with it.
        comment.reset();
        // Its key stays taken: the writer's app sending it again (its answer lost) must not undo the delete.
        if (!rememberDeletedKey(db, {KeyedPost::Comment, writer, key, cineId, text, xml, attached}, commentId, now))
            return failure();
        // Its notices leave the activity of the cine's creator and of the people it named too. A notice made before
        // notices named their comment holds its words: of those, each person's first made at or after the comment
        // goes (the same words written again later keep theirs).
        if (!indexComment(db, cineId, commentId, text, false) || !runWith(db, "DELETE FROM comments WHERE id = ?1", commentId)
            || !runWith(db, "DELETE FROM activities WHERE actor_id = ?1 AND comment_id = ?2", writer, commentId)
            || !runWith(db, "DELETE FROM activities WHERE (recipient_id, id) IN (SELECT recipient_id, min(id) "
                            "FROM activities WHERE actor_id = ?1 AND cine_id = ?2 AND kinda IN (?3, ?4) AND xml = ?5 "
                            "AND comment_id IS NULL AND created_at >= ?6 GROUP BY recipient_id, kinda)",
                        writer, cineId, int(ActivityComment), int(ActivityMention), xml, createdAt)
            || !runWith(db, "UPDATE cines SET comment_count = max(comment_count - 1, 0), version = version + 1 WHERE id = ?1",
                        cineId)
            || !runWith(db, "DELETE FROM comment_likes WHERE comment_id = ?1", commentId))
            return failure();
        return Outcome::Done;
    });
}

Outcome ServiceStore::likeComment(Id commentId, Id userId)
{
    return write([&](SqliteConnection& db) {
        // The join applies the cine's visibility to the liker, so a comment on a cine the user
        // cannot see gives NotFound.
        auto comment = db.query("SELECT k.user_id, k.cine_id FROM comments k JOIN cines c ON c.id = k.cine_id "
                                "WHERE k.id = ?1 AND " VISIBLE_TO("c", "?2"));
        bindAll(comment, commentId, userId);
        if (!comment.step())
            return Outcome::NotFound;
        const Id writer = comment.integer(0), cineId = comment.integer(1);
        comment.reset();
        // Liking is one-way here: a repeat is ignored and nothing removes a comment like.
        if (!runWith(db, "INSERT OR IGNORE INTO comment_likes(comment_id, user_id) VALUES(?1, ?2)", commentId, userId))
            return failure();
        // Only a new like tells the writer, and never a self-like. The notice carries the cine,
        // not the comment id.
        if (db.changes() > 0 && writer != userId && !addActivity(db, writer, userId, ActivityLikeComment, cineId))
            return failure();
        return Outcome::Done;
    });
}

std::vector<CommentRecord> ServiceStore::comments(Id cineId, int limit, std::size_t maxBytes)
{
    // The EXISTS column reports whether the attached cine is public. The byte bound counts each
    // comment's text plus its markup.
    return newestRowsWithin(*acquire(),
                            "SELECT k.id, k.cine_id, k.user_id, k.text, k.text_xml, k.attached_cine, k.created_at, "
                            "EXISTS(SELECT 1 FROM cines a WHERE a.id = k.attached_cine AND a.private = 0) FROM comments k "
                            "WHERE k.cine_id = ?1 ORDER BY k.id DESC LIMIT ?2",
                            maxBytes, readComment,
                            [](const CommentRecord& comment) { return comment.text.size() + comment.textXml.size(); },
                            cineId, limit);
}

}
