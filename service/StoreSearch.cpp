// The store's searches: cines by their captions and by the tags in their comments, people by their names, and the
// indexes they read.
//
// The indexes hold pieces of texts: their bytes with ASCII letters in lower case, as lower() and LIKE fold them. A
// caption or a name has the piece of three bytes that starts at each of its bytes (the last two pieces end in
// NULs), and the first one and two bytes of each; a comment has the pieces of one and two bytes that start at each
// of its "#"s, and those of three bytes that start at each of the first tagReach bytes from it (a comment is
// searched for a tag: a "#" and the text). A search looks up the pieces its text has (the text itself, when it has
// at most three bytes; else its pieces of three bytes, in a tag those within the reach of its "#"s) and reads only
// the texts that have them all, newest first (people in the order of their ids), matching each with LIKE, until its
// page is full. So a search reads what its page holds and, besides, only the texts that have the pieces of its text
// without holding it: few, but for a text of few distinct pieces (one character repeated) over many texts of them,
// which searchBudget stops.

#include "service/StoreSql.h"

#include <algorithm>
#include <climits>
#include <set>
#include <stdexcept>
#include <utility>

namespace service {

namespace {

// Captions and names are FTS5 documents of their pieces, each piece a word of hexadecimal digits: a caption under
// the position of its cine's own post (so that a search reads them in the order it answers in), only while the cine
// is published and public; a name under its user's id. Every piece is of three bytes (a text's last ones end with
// NULs), and its first one and two bytes are kept as prefixes of it (prefix='2 4'): those are the pieces of one and
// two bytes. Only which documents have each piece is kept (content='', detail=none): a caption is taken out with
// the pieces it was put in with. The pieces a comment has from its "#"s are rows of comment_tag_pieces under its
// cine's post, on the same terms. The store's writes keep them, each in its own transaction.
const char* const searchTables = R"SQL(
CREATE VIRTUAL TABLE IF NOT EXISTS caption_pieces USING fts5(pieces, content='', detail=none, columnsize=0,
    tokenize='ascii', prefix='2 4');
CREATE VIRTUAL TABLE IF NOT EXISTS name_pieces USING fts5(pieces, content='', detail=none, columnsize=0,
    tokenize='ascii', prefix='2 4');
CREATE TABLE IF NOT EXISTS comment_tag_pieces(piece TEXT NOT NULL, tline INTEGER NOT NULL,
    comment_id INTEGER NOT NULL, PRIMARY KEY(piece, tline, comment_id)) WITHOUT ROWID;
)SQL";

// The own post (aliased p) of the cine aliased c.
#define OWN_POST "posts p ON p.cine_id = c.id AND p.user_id = c.user_id AND p.is_repost = 0"

// A text's bytes as the indexes keep theirs, up to its first NUL (where LIKE ends a pattern).
std::string folded(std::string_view text)
{
    std::string bytes(text.substr(0, text.find('\0')));
    for (char& ch : bytes) {
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    }
    return bytes;
}

// A piece as the indexes keep it: its bytes in hexadecimal digits, as SQLite's hex() writes them.
std::string hexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// The document of a caption or a name: the piece of three bytes at each of its bytes, the last ones ending in NULs.
std::string documentOf(const std::string& text)
{
    const std::string bytes = folded(text) + std::string(2, '\0');
    std::string document;
    for (size_t at = 0; at + 2 < bytes.size(); ++at)
        document.append(document.empty() ? "" : " ").append(hexOf(std::string_view(bytes).substr(at, 3)));
    return document;
}

// How many bytes from each "#" of a comment start pieces of three bytes that are kept: a tag search reads only the
// comments that have the pieces of so much of its text, so that a text that begins as a common tag does (a word
// that starts like it, or the tag and more) reads the comments that hold it, not every comment with that tag.
constexpr size_t tagReach = 16;

// The pieces a comment has from each of its "#"s: those of one and two bytes at it, and those of three bytes at
// each of the tagReach bytes from it.
std::vector<std::string> tagsOf(const std::string& text)
{
    const std::string lower = folded(text);
    const std::string_view bytes = lower;
    std::set<std::string> tags;
    size_t covered = 0;   // the pieces of three bytes that start before this are taken
    for (size_t at = bytes.find('#'); at != std::string::npos; at = bytes.find('#', at + 1)) {
        for (size_t length = 1; length <= 2 && at + length <= bytes.size(); ++length)
            tags.insert(hexOf(bytes.substr(at, length)));
        for (size_t from = std::max(at, covered); from < at + tagReach && from + 3 <= bytes.size(); ++from)
            tags.insert(hexOf(bytes.substr(from, 3)));
        covered = at + tagReach;
    }
    return {tags.begin(), tags.end()};
}

bool indexTags(SqliteConnection& db, Id tline, Id commentId, const std::string& text, bool in)
{
    for (const std::string& tag : tagsOf(text)) {
        if (!runWith(db, in ? "INSERT OR IGNORE INTO comment_tag_pieces(piece, tline, comment_id) VALUES(?1, ?2, ?3)"
                            : "DELETE FROM comment_tag_pieces WHERE piece = ?1 AND tline = ?2 AND comment_id = ?3",
                     tag, tline, commentId))
            return false;
    }
    return true;
}

// Puts the tags of a cine's comments as they are now in the index (in), or takes them out.
bool indexCommentsOf(SqliteConnection& db, Id cineId, Id tline, bool in)
{
    const auto tagged = allRows(db, "SELECT id, text FROM comments WHERE cine_id = ?1 AND instr(text, '#') > 0",
                                [](const Statement& s) { return std::pair(s.integer(0), s.text(1)); }, cineId);
    for (const auto& [comment, text] : tagged) {
        if (!indexTags(db, tline, comment, text, in))
            return false;
    }
    return true;
}

// Puts a cine in the indexes (in), or takes it out: its caption and, withComments, the tags of its comments as
// they are now.
bool indexCine(SqliteConnection& db, Id cineId, const IndexedCine& cine, bool withComments, bool in)
{
    return runWith(db, in ? "INSERT INTO caption_pieces(rowid, pieces) VALUES(?1, ?2)"
                          : "INSERT INTO caption_pieces(caption_pieces, rowid, pieces) VALUES('delete', ?1, ?2)",
                   cine.tline, documentOf(cine.caption))
           && (!withComments || indexCommentsOf(db, cineId, cine.tline, in));
}

// The pieces of `bytes` that start where start() says, each of three bytes (fewer at the end), once each, at most
// `most` of them spread from its start to its end: more would cost more to look up than they narrow.
template<class Start>
std::vector<std::string> piecesAt(std::string_view bytes, size_t most, Start start)
{
    std::vector<std::string> all;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (!start(at))
            continue;
        std::string piece = hexOf(bytes.substr(at, 3));
        if (std::find(all.begin(), all.end(), piece) == all.end())
            all.push_back(std::move(piece));
        if (at + 3 >= bytes.size())
            break;
    }
    if (all.size() <= most)
        return all;
    std::vector<std::string> spread;
    for (size_t k = 0; k < most; ++k)
        spread.push_back(all[k * (all.size() - 1) / (most - 1)]);
    return spread;
}

// An FTS5 query of the captions or names that have every piece of `bytes`: a text of one or two bytes is the start
// of a piece, one of three a piece, a longer one its pieces of three bytes.
std::string piecesQuery(std::string_view bytes)
{
    std::string query;
    for (const std::string& piece : piecesAt(bytes, 12, [](size_t) { return true; }))
        query.append(query.empty() ? "\"" : " AND \"").append(piece).append(bytes.size() < 3 ? "\"*" : "\"");
    return query;
}

// The pieces every comment that holds `bytes` (a "#" and what follows it) has from its "#"s: of those that start
// within the reach of one, every third from it and the last, which hold every byte there and cost fewer look-ups
// for each comment read than all of them.
std::vector<std::string> tagPiecesOf(std::string_view bytes)
{
    return piecesAt(bytes, 8, [&](size_t at) {
        const size_t fromHash = at - bytes.rfind('#', at);
        return fromHash < tagReach && (fromHash % 3 == 0 || at + 3 >= bytes.size());
    });
}

// A cine search: the public cines whose caption holds the text, or one of whose comments holds it as a tag ("#"
// and the text), newest first. It walks the cines whose captions have the text's pieces and those whose comments
// have the tag's, together from the newest, reading each to match it, until the page is full.
class CineSearch {
public:
    CineSearch(SqliteConnection& db, const SearchBudget& budget, const FeedQuery& q, Id upto)
        : m_db(db), m_budget(budget), m_query(q), m_upto(upto), m_caption(containsPattern(q.text)),
          m_tagText(q.text.starts_with('#') ? q.text : "#" + q.text), m_tag(containsPattern(m_tagText)),
          m_candidates(db.query(captionCandidates())), m_tagPieces(tagPiecesOf(folded(m_tagText)))
    {
        // A text longer than any caption or comment it is looked for in finds nothing there, and is not looked for.
        m_inCaptions = unitsOfPattern(q.text) <= CineMetadata::maxCaptionUnits;
        if (unitsOfPattern(m_tagText) > CommentRecord::maxTextUnits)
            m_tagBound.reset();
        if (m_inCaptions)
            bindAll(m_candidates, piecesQuery(folded(q.text)), upto);
    }

    std::vector<FeedEntry> page()
    {
        std::vector<FeedEntry> entries;
        std::optional<FeedEntry> byCaption = nextByCaption();
        while (int(entries.size()) < m_query.limit) {
            // A cine found by a tag comes first when it is newer than the next found by its caption.
            std::optional<FeedEntry> byTag = nextByTag(byCaption ? byCaption->tline : 0);
            if (byTag && byCaption && byCaption->tline == byTag->tline)
                byCaption = nextByCaption();
            if (!byTag && !byCaption)
                break;
            entries.push_back(byTag ? std::move(*byTag) : *std::exchange(byCaption, nextByCaption()));
        }
        return entries;
    }

private:
    using Key = std::pair<Id, Id>;   // a tag's post and comment

    // Every caption holds a text that ends before its first byte (a pattern that starts with NUL).
    const char* captionCandidates() const
    {
        return folded(m_query.text).empty()
                   ? "SELECT id FROM posts WHERE id < ?2 AND is_repost = 0 AND private = 0 AND ?1 = ?1 ORDER BY id DESC"
                   : "SELECT rowid FROM caption_pieces WHERE caption_pieces MATCH ?1 AND rowid < ?2 ORDER BY rowid DESC";
    }

    std::optional<FeedEntry> nextByCaption()
    {
        while (m_inCaptions && m_budget.step(m_candidates)) {
            if (auto entry = entryIf(FEED_SELECT "WHERE p.id = ?2 AND p.is_repost = 0 AND c.private = 0 "
                                                 "AND c.name LIKE ?3 ESCAPE '\\'",
                                     m_candidates.integer(0), m_caption))
                return entry;
        }
        m_inCaptions = false;
        return std::nullopt;
    }

    // The next cine found by a tag that is at least as new as the post floor; nullopt when there is none (the walk
    // goes on from there at the next call, with a lower floor).
    std::optional<FeedEntry> nextByTag(Id floor)
    {
        while (m_tagBound && m_tagBound->first >= floor) {
            if (!nextTaggedComment()) {
                m_tagBound.reset();
                break;
            }
            const Key key = *m_tagBound;
            if (key.first < floor)
                break;
            auto entry = entryIf(FEED_SELECT "WHERE p.id = ?2 AND p.is_repost = 0 AND c.private = 0 AND EXISTS(SELECT 1 "
                                             "FROM comments m WHERE m.id = ?3 AND m.cine_id = c.id AND m.text LIKE ?4 ESCAPE '\\')",
                                 key.first, key.second, m_tag);
            // A cine is found once: its other comments are passed over.
            m_tagBound = entry ? Key{key.first - 1, LLONG_MAX} : Key{key.first, key.second - 1};
            if (entry)
                return entry;
        }
        return std::nullopt;
    }

    // Moves m_tagBound to the newest comment at or below it that has every piece of the tag; false when none has.
    bool nextTaggedComment()
    {
        Key key = *m_tagBound;
        for (size_t agreeing = 0, i = 0; agreeing < m_tagPieces.size(); i = (i + 1) % m_tagPieces.size()) {
            auto s = m_db.query("SELECT tline, comment_id FROM comment_tag_pieces WHERE piece = ?1 AND (tline, comment_id) <= "
                                "(?2, ?3) ORDER BY tline DESC, comment_id DESC LIMIT 1");
            bindAll(s, m_tagPieces[i], key.first, key.second);
            if (!m_budget.step(s))
                return false;
            const Key found{s.integer(0), s.integer(1)};
            agreeing = found == key ? agreeing + 1 : 1;
            key = found;
        }
        m_tagBound = key;
        return true;
    }

    // The feed entry sql (FEED_SELECT, the post ?2) reads with values bound from ?2 on, if any.
    template<class... Values>
    std::optional<FeedEntry> entryIf(const char* sql, const Values&... values)
    {
        auto s = m_db.query(sql);
        bindAll(s, m_query.viewerId, values...);
        if (!m_budget.step(s))
            return std::nullopt;
        FeedEntry entry = readEntry(s);
        entry.cine.viewerKnown = m_query.viewerId != 0;
        return entry;
    }

    SqliteConnection& m_db;
    const SearchBudget& m_budget;
    const FeedQuery& m_query;
    Id m_upto;
    std::string m_caption;    // the LIKE patterns of captions and of comments
    std::string m_tagText;
    std::string m_tag;
    Statement m_candidates;   // the posts of captions that have the text's pieces, newest first
    bool m_inCaptions = true;
    std::vector<std::string> m_tagPieces;
    std::optional<Key> m_tagBound = Key{m_upto - 1, LLONG_MAX};   // where the walk of tags goes on; nullopt at its end
};

thread_local SearchWork t_lastSearchWork;

}

bool makeSearchIndexes(SqliteConnection& db)
{
    // The trigram indexes of earlier versions, and the triggers that kept them (the store has no other).
    for (const std::string& trigger : allRows(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", readText)) {
        if (!db.exec(("DROP TRIGGER \"" + trigger + "\"").c_str()))
            return false;
    }
    if (!db.exec("DROP TABLE IF EXISTS caption_search; DROP TABLE IF EXISTS comment_search; "
                 "DROP TABLE IF EXISTS name_search;"))
        return false;
    // Those of captions and names, and that of comments' tags (which earlier versions kept only at their "#"s, in
    // comment_tags), each filled once with what the store holds, a row at a time as the writes do.
    const bool texts = !hasRow(db, "SELECT 1 FROM sqlite_master WHERE name = 'caption_pieces'");
    const bool tags = !hasRow(db, "SELECT 1 FROM sqlite_master WHERE name = 'comment_tag_pieces'");
    if (!texts && !tags)
        return true;
    if (!db.exec("DROP TABLE IF EXISTS comment_tags;") || !db.exec(searchTables))
        return false;
    auto cines = db.query("SELECT c.id, p.id, c.name FROM cines c JOIN " OWN_POST " WHERE c.private = 0");
    while (cines.step()) {
        const IndexedCine cine{cines.integer(1), cines.text(2)};
        const bool indexed = texts ? indexCine(db, cines.integer(0), cine, true, true)
                                   : indexCommentsOf(db, cines.integer(0), cine.tline, true);
        if (!indexed)
            return false;
    }
    auto users = db.query("SELECT id, name FROM users");
    while (texts && users.step()) {
        if (!indexName(db, users.integer(0), users.text(1), true))
            return false;
    }
    return cines.lastResult() == SQLITE_DONE && (!texts || users.lastResult() == SQLITE_DONE);
}

std::optional<IndexedCine> indexedCine(SqliteConnection& db, Id cineId)
{
    return firstRow(db, "SELECT p.id, c.name FROM cines c JOIN " OWN_POST " WHERE c.id = ?1 AND c.private = 0",
                    [](const Statement& s) { return IndexedCine{s.integer(0), s.text(1)}; }, cineId);
}

bool reindexCine(SqliteConnection& db, Id cineId, const std::optional<IndexedCine>& before)
{
    const auto after = indexedCine(db, cineId);
    if (before == after)
        return true;
    // A caption changed under the same post keeps its comments' tags where they are.
    const bool withComments = !before || !after || before->tline != after->tline;
    return (!before || indexCine(db, cineId, *before, withComments, false))
           && (!after || indexCine(db, cineId, *after, withComments, true));
}

bool unindexCine(SqliteConnection& db, Id cineId)
{
    const auto cine = indexedCine(db, cineId);
    return !cine || indexCine(db, cineId, *cine, true, false);
}

bool indexComment(SqliteConnection& db, Id cineId, Id commentId, const std::string& text, bool in)
{
    if (text.find('#') == std::string::npos)
        return true;
    const auto cine = indexedCine(db, cineId);
    return !cine || indexTags(db, cine->tline, commentId, text, in);
}

bool indexName(SqliteConnection& db, Id userId, const std::string& name, bool in)
{
    return runWith(db, in ? "INSERT INTO name_pieces(rowid, pieces) VALUES(?1, ?2)"
                          : "INSERT INTO name_pieces(name_pieces, rowid, pieces) VALUES('delete', ?1, ?2)",
                   userId, documentOf(name));
}

SearchBudget::SearchBudget(SqliteConnection& db) : m_db(db)
{
    db.limitProcessorTime(searchBudget);
    work();
}

SearchBudget::~SearchBudget()
{
    m_db.noProcessorLimit();
    t_lastSearchWork = work();
}

SearchWork SearchBudget::work() const
{
    return {m_db.takeStatementCount(SQLITE_STMTSTATUS_VM_STEP), m_db.takeStatementCount(SQLITE_STMTSTATUS_FULLSCAN_STEP),
            m_db.takeStatementCount(SQLITE_STMTSTATUS_SORT), m_db.takePagesRead()};
}

bool SearchBudget::step(Statement& s) const
{
    if (s.step())
        return true;
    if (s.lastResult() == SQLITE_DONE)
        return false;
    if (s.lastResult() == SQLITE_INTERRUPT && m_db.processorTimeSpent())
        throw SearchTooCostly();
    throw std::runtime_error("a search could not be read: " + m_db.errorMessage());
}

SearchWork ServiceStore::lastSearchWork()
{
    return t_lastSearchWork;
}

std::vector<FeedEntry> searchCines(SqliteConnection& db, const FeedQuery& query, Id upto)
{
    const SearchBudget budget(db);
    return CineSearch(db, budget, query, upto).page();
}

std::vector<UserRecord> ServiceStore::searchUsers(const std::string& text, int limit)
{
    // A text longer than the longest name finds none.
    if (unitsOfPattern(text) > UserRecord::maxNameUnits)
        return {};
    auto db = acquire();
    const SearchBudget budget(*db);
    const std::string bytes = folded(text);
    // Every name holds a text that ends before its first byte.
    auto candidates = db->query(bytes.empty() ? "SELECT id FROM users WHERE ?1 = ?1 ORDER BY id"
                                              : "SELECT rowid FROM name_pieces WHERE name_pieces MATCH ?1 ORDER BY rowid");
    candidates.bind(1, piecesQuery(bytes));
    const std::string pattern = containsPattern(text);
    std::vector<UserRecord> users;
    while (int(users.size()) < limit && budget.step(candidates)) {
        auto named = db->query("SELECT " USER_COLUMNS " FROM users u WHERE u.id = ?1 AND u.name LIKE ?2 ESCAPE '\\'");
        bindAll(named, candidates.integer(0), pattern);
        if (budget.step(named))
            users.push_back(readUser(named));
    }
    return users;
}

}
