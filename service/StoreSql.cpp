/*
 * Turns SQLite rows into the service's records by column position, and holds helpers the store's
 * writes share: finding the users a markup mentions, building LIKE patterns, counting a text's
 * units, picking a caption's tags, mapping SQLite failures to outcomes, adding and taking back
 * activities, and remembering the client keys of posts. Each reader takes its columns in the order
 * the statement that feeds it selects them, so a column list and its reader must change together.
 * A post sent again with the same key is answered from the live row or, once deleted, from its
 * remembered digest.
 */
#include "service/StoreSql.h"

#include "service/ServiceSecurity.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace service {

// Columns 0 to 15 in the order of the user column list; the counts are narrowed to int.
UserRecord readUser(const Statement& s)
{
    UserRecord u;
    u.id = s.integer(0);
    u.name = s.text(1);
    u.email = s.text(2);
    u.description = s.text(3);
    u.website = s.text(4);
    u.fbId = s.text(5);
    u.twId = s.text(6);
    u.picture = s.text(7);
    u.createdAt = s.text(8);
    u.isPrivate = s.integer(9) != 0;
    u.verified = s.integer(10) != 0;
    u.friendsCount = int(s.integer(11));
    u.followersCount = int(s.integer(12));
    u.repostsCount = int(s.integer(13));
    u.publicCreationsCount = int(s.integer(14));
    u.allCreationsCount = int(s.integer(15));
    return u;
}

// A feed's row: the cine, then the position the feed pages by and, for a repost, who reposted it.
FeedEntry readEntry(const Statement& s)
{
    FeedEntry entry;
    // Only the first five cine columns are read here, so the entry is marked as not whole; the
    // columns after them, up to feedCineColumnCount, are passed over.
    entry.cine.whole = false;
    entry.cine.id = s.integer(0);
    entry.cine.userId = s.integer(1);
    entry.cine.version = s.integer(2);
    entry.cine.likedByViewer = s.integer(3) != 0;
    entry.cine.repostedByViewer = s.integer(4) != 0;
    entry.tline = s.integer(feedCineColumnCount);
    // Column feedCineColumnCount + 1 flags a repost; only then is the reposter read from the next
    // column, so reposterId stays unset for a cine's own post.
    if (s.integer(feedCineColumnCount + 1) != 0)
        entry.reposterId = s.integer(feedCineColumnCount + 2);
    return entry;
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
    // The rectangle takes columns 16 to 19, which is why the like count is at 20.
    for (int i = 0; i < 4; ++i)
        c.rect[i] = int(s.integer(16 + i));
    c.likeCount = int(s.integer(20));
    c.repostCount = int(s.integer(21));
    c.commentCount = int(s.integer(22));
    c.createdAt = s.text(23);
    c.likedByViewer = s.integer(24) != 0;
    c.repostedByViewer = s.integer(25) != 0;
    c.version = s.integer(26);
    return c;
}

CommentRecord readComment(const Statement& s)
{
    CommentRecord comment;
    comment.id = s.integer(0);
    comment.cineId = s.integer(1);
    comment.userId = s.integer(2);
    comment.text = s.text(3);
    comment.textXml = s.text(4);
    comment.attachedCineId = optionalId(s, 5);
    comment.createdAt = s.text(6);
    comment.attachedIsPublic = s.integer(7) != 0;
    return comment;
}

ActivityRecord readActivity(const Statement& s)
{
    return {s.integer(0), s.integer(1), s.integer(2), int(s.integer(3)), optionalId(s, 4), s.text(5), s.text(6)};
}

WallpostRecord readWallpost(const Statement& s)
{
    WallpostRecord post;
    post.id = s.integer(0);
    post.wallId = s.integer(1);
    post.userId = s.integer(2);
    post.text = s.text(3);
    post.cineId = optionalId(s, 4);
    post.createdAt = s.text(5);
    return post;
}

Id readId(const Statement& s)
{
    return s.integer(0);
}

std::string readText(const Statement& s)
{
    return s.text(0);
}

std::optional<Id> optionalId(const Statement& s, int column)
{
    // A NULL column gives nullopt rather than 0.
    return s.isNull(column) ? std::nullopt : std::optional<Id>(s.integer(column));
}

// Read in one pass over the text: the markup is the caller's, so nothing here may backtrack or recurse on it.
std::vector<Id> mentionedUsers(const std::string& markup)
{
    std::vector<Id> ids;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t at = markup.find("<user");
    while (at != std::string::npos) {
        size_t i = at + 5;
        const size_t spacesStart = i;
        while (i < markup.size() && isSpace(markup[i]))
            ++i;
        // At least one space must follow "<user", so "<username" or "<userid" is not taken as a
        // mention.
        bool matched = i > spacesStart && markup.compare(i, 2, "id") == 0;
        if (matched) {
            i += 2;
            while (i < markup.size() && isSpace(markup[i]))
                ++i;
            matched = i < markup.size() && markup[i] == '=';
        }
        if (matched) {
            ++i;
            while (i < markup.size() && isSpace(markup[i]))
                ++i;
            const char quote = i < markup.size() ? markup[i] : 0;
            matched = quote == '\'' || quote == '"';
            if (matched) {
                const size_t digits = ++i;
                // At most 19 digits are read, so a long run of digits stops early and then fails
                // the check below.
                while (i < markup.size() && i - digits < 19 && markup[i] >= '0' && markup[i] <= '9')
                    ++i;
                // Only 1 to 18 digits closed by the same quote are taken, which keeps std::stoll
                // in range; for example <user id="42"> gives 42, while <user id='42"> gives
                // nothing.
                if (i > digits && i - digits <= 18 && i < markup.size() && markup[i] == quote)
                    ids.push_back(std::stoll(markup.substr(digits, i - digits)));
            }
        }
        // The next element cannot start inside the spaces just read, so the text is read once.
        at = markup.find("<user", std::max(i, at + 1));
    }
    return ids;
}

// Escapes %, _ and backslash for LIKE ... ESCAPE '\' and wraps the text in %: "50%" becomes
// "%50\%%", and an empty text becomes "%%", which matches every value.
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

// Counts the UTF-16 units of a UTF-8 text up to its first NUL: continuation bytes (10xxxxxx) count
// nothing, so "é" (C3 A9) is one unit and a four-byte emoji is two.
int unitsOfPattern(std::string_view text)
{
    int units = 0;
    for (const char ch : text.substr(0, text.find('\0'))) {
        const auto byte = static_cast<unsigned char>(ch);
        // A character's first byte counts one unit, and one more when it is of four bytes (a surrogate pair).
        units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    return units;
}

std::string captionTags(const std::string& caption)
{
    // One pass over the text: the caption is the caller's.
    std::string tags;
    const auto isTagChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    // A tag is the run of letters, digits and "_" after a "#", cut at 40 characters and kept only
    // when it has at least two, so "#a #hello" gives "hello".
    for (size_t at = caption.find('#'); at != std::string::npos; at = caption.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < caption.size() && end - at - 1 < 40 && isTagChar(caption[end]))
            ++end;
        if (end - at - 1 >= 2)
            tags.append(tags.empty() ? "" : " ").append(caption, at + 1, end - at - 1);
        // The next "#" is looked for from the end of this tag, so "#ab#cd" gives "ab cd" and the
        // text is read once.
        at = end - 1;
    }
    return tags;
}

Outcome failure()
{
    // The extended result code is masked to its primary code; a full disk or a spent quota
    // reported by the system counts as Full even when SQLite reported another code.
    const int code = lastSqliteFailure() & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return Outcome::Busy;
    if (code == SQLITE_FULL || lastSqliteSystemError() == ENOSPC || lastSqliteSystemError() == EDQUOT)
        return Outcome::Full;
    return Outcome::Failed;
}

// Someone who blocked the actor hears nothing more of them: no like, repost or mention of theirs reaches that
// person's activity.
bool ServiceStore::addActivity(SqliteConnection& db, Id recipient, Id actor, int kinda, std::optional<Id> cineId,
                               std::optional<Id> commentId)
{
    // The row is inserted only when the recipient exists and has not blocked the actor; otherwise
    // nothing is written and the call still succeeds.
    if (!runWith(db, "INSERT INTO activities(recipient_id, actor_id, kinda, cine_id, comment_id, created_at, id) "
                     "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE EXISTS(SELECT 1 FROM users WHERE id = ?1) "
                     "AND NOT EXISTS(SELECT 1 FROM blocks WHERE user_id = ?1 AND blocked_id = ?2)",
                 recipient, actor, kinda, cineId, commentId, serviceNow(), m_nextActivityId))
        return false;
    if (db.changes() > 0)
        ++m_nextActivityId;   // an activity rolled back later leaves its id unused
    return true;
}

// Deletes at most one row: the newest notice of this actor, kind and cine made at or after madeAt;
// "IS ?4" lets a nullopt cine match a NULL one.
bool takeBackActivity(SqliteConnection& db, Id recipient, Id actor, int kinda, std::optional<Id> cineId,
                      const std::string& madeAt)
{
    // An action stands once at a time, so at most one notice of it is as new as it is: read from the newest, the
    // search passes over what the recipient was told since, not over everything before.
    return runWith(db, "DELETE FROM activities WHERE recipient_id = ?1 AND id = (SELECT id FROM activities "
                       "WHERE recipient_id = ?1 AND actor_id = ?2 AND kinda = ?3 AND cine_id IS ?4 AND created_at >= ?5 "
                       "ORDER BY id DESC LIMIT 1)",
                   recipient, actor, kinda, cineId, madeAt);
}

std::optional<CineRecord> readCineSeenBy(SqliteConnection& db, Id cineId, Id viewerId, bool withLikers)
{
    // The viewer is bound first, as ?1, and the cine as ?2.
    auto cine = firstRow(db, "SELECT " CINE_COLUMNS " FROM cines c WHERE c.id = ?2", readCine, viewerId, cineId);
    if (!cine)
        return std::nullopt;
    cine->viewerKnown = viewerId != 0;
    if (withLikers)
        cine->recentLikerIds = recentLikerIds(db, *cine);
    return cine;
}

std::vector<Id> recentLikerIds(SqliteConnection& db, const CineRecord& cine)
{
    // No likers are listed when there are none or more than namedLikers; then the list stays
    // empty.
    if (cine.likeCount <= 0 || cine.likeCount > CineRecord::namedLikers)
        return {};
    return newestLikerIds(db, cine.id);
}

std::vector<Id> newestLikerIds(SqliteConnection& db, Id cineId)
{
    // Newest likes first, by like id, at most namedLikers of them.
    return allRows(db, "SELECT user_id FROM likes WHERE cine_id = ?1 ORDER BY id DESC LIMIT ?2", readId, cineId,
                   CineRecord::namedLikers);
}

bool refreshUserCounts(SqliteConnection& db, Id userId)
{
    // The counts are updated before popularity is copied from the same row, so popularity reads
    // the new counts.
    return runWith(db, USER_COUNTS_UPDATE " WHERE id = ?1", userId) && keepPopularity(db, userId);
}

bool keepPopularity(SqliteConnection& db, Id userId)
{
    // One row per user, replaced each time; a missing user leaves popularity as it was.
    return runWith(db, "INSERT OR REPLACE INTO popularity(user_id, followers, creations) "
                       "SELECT id, followers_count, all_creations_count FROM users WHERE id = ?1", userId);
}

namespace {

// What a deleted post was posted with, kept in place of its words.
std::string postDigest(const KeyedPost& post)
{
    // Each text is preceded by its length, so a text and markup split differently cannot give the
    // same content; "-" stands for no attached cine.
    std::string content = std::to_string(post.place) + " " + std::to_string(post.text.size()) + " ";
    content.append(post.text).append(" ").append(std::to_string(post.markup.size())).append(" ").append(post.markup);
    content += post.attached ? " " + std::to_string(*post.attached) : std::string(" -");
    return sha256(content);
}

}

// Answers a post that carries a client key: the live comment or wallpost with the writer's key,
// Done when it was posted with the same content and Conflict otherwise; failing that, a deleted
// post with that key, compared by digest; nullopt when the key is unused.
std::optional<std::pair<Id, Outcome>> postedWithKey(SqliteConnection& db, const KeyedPost& post)
{
    // A message has no markup: its statement leaves ?5 out.
    const char* const live =
        post.kind == KeyedPost::Comment
            ? "SELECT id, cine_id = ?3 AND text = ?4 AND text_xml = ?5 AND attached_cine IS ?6 FROM comments "
              "WHERE user_id = ?1 AND local_id = ?2 AND local_id <> ''"
            : "SELECT id, wall_id = ?3 AND text = ?4 AND cine_id IS ?6 FROM wallposts "
              "WHERE user_id = ?1 AND local_id = ?2 AND local_id <> ''";
    const auto answer = [](const Statement& s) {
        return std::pair<Id, Outcome>(s.integer(0), s.integer(1) ? Outcome::Done : Outcome::Conflict);
    };
    if (auto stored = firstRow(db, live, answer, post.writer, post.key, post.place, post.text, post.markup, post.attached))
        return stored;
    auto deleted = db.query("SELECT id, digest = ?4 FROM deleted_keys WHERE user_id = ?1 AND kind = ?2 AND local_id = ?3");
    // The digest is bound as a blob, as rememberDeletedKey stores it, so the comparison in the
    // select is between blobs.
    bindAll(deleted, post.writer, int(post.kind), post.key).bindBlob(4, postDigest(post));
    return deleted.step() ? std::optional(answer(deleted)) : std::nullopt;
}

bool rememberDeletedKey(SqliteConnection& db, const KeyedPost& post, Id id, std::int64_t now)
{
    // A post without a key cannot be sent again by key, so nothing is remembered.
    if (post.key.empty())
        return true;
    // A now of 0 means the current time in seconds since the epoch.
    if (now == 0)
        now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto s = db.query("INSERT OR REPLACE INTO deleted_keys(user_id, kind, local_id, id, digest, deleted_at) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    bindAll(s, post.writer, int(post.kind), post.key, id).bindBlob(5, postDigest(post)).bind(6, now);
    if (!s.run())
        return false;
    // After the row is written, keys older than deletedKeyLifetimeSeconds go, and the writer keeps
    // only the deletedKeysPerWriter newest of this kind: OFFSET picks the next older id, and it
    // and all below it are deleted; with fewer keys the subquery is NULL and nothing is deleted.
    s.reset();
    // Both read an index: the keys old enough to go (mostly none), and the writer's beyond the newest kept.
    return runWith(db, "DELETE FROM deleted_keys WHERE deleted_at < ?1", now - deletedKeyLifetimeSeconds)
           && runWith(db, "DELETE FROM deleted_keys WHERE user_id = ?1 AND kind = ?2 AND id <= (SELECT id FROM deleted_keys "
                          "WHERE user_id = ?1 AND kind = ?2 ORDER BY id DESC LIMIT 1 OFFSET ?3)",
                      post.writer, int(post.kind), deletedKeysPerWriter);
}

bool rememberMentions(SqliteConnection& db, Id cineId, const std::string& markup)
{
    // The cine's mentions are replaced as a whole by those its current markup names.
    if (!runWith(db, "DELETE FROM cine_mentions WHERE cine_id = ?1", cineId))
        return false;
    for (const Id user : mentionedUsers(markup)) {
        // OR IGNORE lets a user mentioned twice in the markup keep a single row.
        if (!runWith(db, "INSERT OR IGNORE INTO cine_mentions(user_id, cine_id, tline) VALUES(?1, ?2, " OWN_POST_OF("?2") ")",
                     user, cineId))
            return false;
    }
    return true;
}

}
