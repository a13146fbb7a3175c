#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <QTemporaryDir>

#include <sqlite3.h>


#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using service::Id;
using service::Outcome;
using service::ServiceStore;

// A caption of the longest kind, of words that do not repeat.
std::string longestCaption()
{
    std::string caption;
    for (int n = 0; caption.size() + 12 <= size_t(service::CineMetadata::maxCaptionUnits); ++n)
        caption += "word" + std::to_string(n * 7919 % 100003) + " ";
    return caption;
}

class ServiceStoreSearch : public StoreOfTwo {
protected:
    void SetUp() override
    {
        StoreOfTwo::SetUp();
        if (HasFatalFailure())
            return;
        for (const std::string& caption :
             {std::string("First Light"), std::string("café au lait"), std::string("CAFÉ noir"), std::string("Élan vital"),
              std::string("élan"), std::string("50% off"), std::string("a_b c"), std::string("it's \"quoted\""),
              std::string("#Sunset at sea"), std::string("hello @Ana Seventh"), std::string("x"), std::string("ab"),
              std::string("日本語のテキスト"), std::string("no tags here"), longestCaption(), std::string(1500, 'a')}) {
            const Id cine = publish(*store, ada);
            ASSERT_EQ(store->updateCine(cine, ada, captionOf(caption)), Outcome::Done);
            cines[caption] = cine;
            // And a person of that name, where a name may be so long.
            if (caption.size() <= size_t(service::UserRecord::maxNameUnits))
                newUser(*store, caption);
        }
        const Id hidden = publish(*store, ada, true);
        ASSERT_EQ(store->updateCine(hidden, ada, captionOf("private light", true)), Outcome::Done);
        cines["private light"] = hidden;
        for (const auto& [caption, words] : std::vector<std::pair<std::string, std::string>>{
                 {"no tags here", "what a #sunset"}, {"ab", "#light"}, {"x", "plain light words"}, {"élan", "100%"},
                 {"a_b c", "#café"}, {"no tags here", "#Élan"}, {std::string(1500, 'a'), std::string(1000, '#')},
                 {"x", "#" + std::string(999, 'b')}}) {
            service::CommentRecord comment;
            comment.cineId = cines.at(caption);
            comment.userId = bo;
            comment.text = words;
            comment.textXml = "<comment>" + words + "</comment>";
            Id id = 0;
            ASSERT_EQ(store->addComment(comment, {}, &id), Outcome::Done);
            comments[words] = id;
        }
    }

    // Every search of the table finds what the plain reading finds, in the same order and pages.
    void expectSearchesAsScanned(const char* when)
    {
        const std::string caption = longestCaption();
        const std::vector<std::string> texts = {
            "light", "LIGHT", "Light", "café", "CAFÉ", "Café", "cafe", "élan", "Élan", "#sunset", "sunset", "Sunset",
            "@Ana", "Ana Seventh", "%", "50%", "0%", "_", "a_b", "a%b", "\\", "'", "\"quoted\"", "s \"q", "\"", "x",
            "ab", "é", "É", "日本", "本語のテ", "語の", "#", "##sunset", "#café", "ligh t", " ", "  ",
            // Tags and what follows them, within the part of a comment its pieces are kept of and past it.
            "#sunset again", "sunset agai", "#sunset at", "sunrise", "#" + std::string(40, 'b'),
            "#" + std::string(40, 'b') + "c",
            caption.substr(500, 100), caption, caption.substr(1, 1998) + "zz", std::string(2000, 'w'),
            // One character repeated, in texts as long as a caption or a comment, and one longer.
            "aaa", std::string(1200, 'a'), std::string(1500, 'a'), std::string(1501, 'a'), "##", "###",
            std::string(999, 'b'), std::string(1000, 'b'), "#" + std::string(50, 'b'), std::string(1000, '#'),
            std::string(1001, '#'), std::string(2000, '#'), std::string(100, '#') + "x" + std::string(100, '#'),
            // A pattern ends at a NUL: one that starts with it finds every text.
            std::string("\0ab", 3), std::string("li\0x", 4)};
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(when) + ": \"" + text.substr(0, 40) + "\"");
            const std::vector<Id> expected = scanned(path, text);
            EXPECT_EQ(searched(*store, text, 40), expected);
            EXPECT_EQ(searched(*store, text, 2), expected);
            EXPECT_EQ(searchedNames(*store, text), scannedNames(path, text));
        }
    }

    // What the search indexes hold, read from the store's file: each piece of captions and of names with the number
    // of texts that have it, and every tag of a comment.
    std::vector<std::string> indexContents() const
    {
        sqlite3* db = nullptr;
        std::vector<std::string> rows;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto read = [&](const char* sql) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql, [](void* list, int columns, char** values, char**) {
                std::string row;
                for (int i = 0; i < columns; ++i)
                    row.append(values[i] ? values[i] : "NULL").append(" ");
                static_cast<std::vector<std::string>*>(list)->push_back(row);
                return 0;
            }, &rows, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        };
        read("CREATE VIRTUAL TABLE temp.captions USING fts5vocab(main, caption_pieces, 'row');"
             "CREATE VIRTUAL TABLE temp.names USING fts5vocab(main, name_pieces, 'row')");
        read("SELECT 'caption', term, doc FROM temp.captions ORDER BY term");
        read("SELECT 'name', term, doc FROM temp.names ORDER BY term");
        read("SELECT 'tag', piece, tline, comment_id FROM comment_tag_pieces ORDER BY 2, 3, 4");
        sqlite3_close(db);
        EXPECT_GT(rows.size(), 100u);
        return rows;
    }

    std::map<std::string, Id> cines, comments;
};

TEST_F(ServiceStoreSearch, FindsWhatReadingEveryCaptionAndCommentFinds)
{
    expectSearchesAsScanned("as written");
    // The table's searches find something: the caption, a tag in a comment (not the same words untagged), and what
    // only the longest caption holds.
    EXPECT_EQ(scanned(path, "light"), (std::vector<Id>{cines.at("ab"), cines.at("First Light")}));
    EXPECT_EQ(scanned(path, longestCaption().substr(500, 100)), std::vector<Id>{cines.at(longestCaption())});
}

TEST_F(ServiceStoreSearch, KeepsInStepWithEditsDeletesAndPrivacy)
{
    ASSERT_EQ(store->updateCine(cines.at("First Light"), ada, captionOf("Dark")), Outcome::Done);
    ASSERT_EQ(store->updateCine(cines.at("café au lait"), ada, captionOf("café au lait", true)), Outcome::Done);
    ASSERT_EQ(store->updateCine(cines.at("CAFÉ noir"), ada, captionOf("CAFÉ noir", true)), Outcome::Done);
    ASSERT_EQ(store->updateCine(cines.at("CAFÉ noir"), ada, captionOf("CAFÉ noir light")), Outcome::Done);
    ASSERT_EQ(store->deleteComment(cines.at("ab"), comments.at("#light"), bo), Outcome::Done);
    ASSERT_EQ(store->deleteCine(cines.at("no tags here"), ada, nullptr), Outcome::Done);
    ASSERT_EQ(store->deleteCine(cines.at("50% off"), ada, nullptr), Outcome::Done);
    service::CommentRecord comment;
    comment.cineId = cines.at("x");
    comment.userId = bo;
    comment.text = comment.textXml = "a #sunset again";
    ASSERT_EQ(store->addComment(comment, {}, nullptr), Outcome::Done);
    // A tag in a comment on a private cine, found once the cine is made public and no more once it is private again.
    comment.cineId = cines.at("private light");
    comment.userId = ada;
    comment.text = comment.textXml = "my #hideout";
    ASSERT_EQ(store->addComment(comment, {}, nullptr), Outcome::Done);
    EXPECT_TRUE(searched(*store, "hideout", 40).empty());
    ASSERT_EQ(store->updateCine(cines.at("private light"), ada, captionOf("private light")), Outcome::Done);
    EXPECT_EQ(searched(*store, "hideout", 40), std::vector<Id>{cines.at("private light")});
    expectSearchesAsScanned("once public");
    ASSERT_EQ(store->updateCine(cines.at("private light"), ada, captionOf("private light", true)), Outcome::Done);
    EXPECT_TRUE(searched(*store, "hideout", 40).empty());
    // A cine with its caption, not yet uploaded, and so not yet published: found once it is, as the newest.
    const Id unposted = store->createCine(ada);
    ASSERT_EQ(store->updateCine(unposted, ada, captionOf("light not yet up")), Outcome::Done);
    EXPECT_EQ(searched(*store, "light", 40), scanned(path, "light"));
    EXPECT_TRUE(searched(*store, "not yet", 40).empty());
    service::MovieUpload upload;
    upload.movie = "unposted.mov";
    ASSERT_EQ(store->attachMovie(unposted, ada, upload, nullptr), Outcome::Done);
    EXPECT_EQ(searched(*store, "light", 40).front(), unposted);
    // Names as they are changed; a change that is refused changes nothing.
    service::ProfileUpdate renamed;
    renamed.name = "Bo Light";
    renamed.fbId = "77";
    ASSERT_EQ(store->updateProfile(bo, renamed, nullptr), Outcome::Done);
    renamed.name = "Ada Dusk";
    EXPECT_EQ(store->updateProfile(ada, renamed, nullptr), Outcome::Conflict);
    EXPECT_EQ(searchedNames(*store, "Bo Light"), std::vector<Id>{bo});
    EXPECT_TRUE(searchedNames(*store, "Dusk").empty());
    EXPECT_EQ(searchedNames(*store, "Ada"), std::vector<Id>{ada});
    expectSearchesAsScanned("after the changes");
    EXPECT_EQ(searched(*store, "Dark", 40), std::vector<Id>{cines.at("First Light")});
    EXPECT_TRUE(searched(*store, "First", 40).empty());
    // Nothing of what was changed or deleted is left behind in them: they hold what indexes made anew of the store
    // hold.
    const std::vector<std::string> kept = indexContents();
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE caption_pieces; DROP TABLE comment_tag_pieces; DROP TABLE name_pieces;", nullptr,
                           nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    EXPECT_EQ(kept, indexContents());
}

// Over texts of one character repeated (but for another near their end), whose pieces are all but two those of
// the repeated character: a text longer than the texts it could be in is not looked for in them, one that holds a
// piece none of them has (or that they hold) is answered from the indexes, and each finds what the plain reading
// finds. Only a run of the repeated character that every text has the pieces of, but none holds, reads every text
// (each at length, over the budget) and may be stopped, for the call to answer 503. How long each takes is the
// bench's to say (bench_service --store).
TEST_F(ServiceStoreSearch, ARepeatedCharacterIsAnsweredFromTheIndexesUnlessNoPieceTellsTheTextsApart)
{
    const Id hashed = publish(*store, ada);
    addRepeatedTexts(*store, hashed, bo, 1000, 5000);
    if (HasFatalFailure())
        return;
    const std::string hashes(2000, '#'), as(2000, 'a');
    struct Case {
        const char* what;
        bool people;   // searchUser, else search
        std::string text;
        bool mayStop;  // a run that every text has the pieces of but none holds
    };
    const Case cases[] = {
        {"longer than a caption or a comment", false, hashes, false},
        {"one past the longest comment", false, hashes.substr(0, 1001), false},
        {"a run as long as the comments", false, hashes.substr(0, 1000), true},
        {"a character none has amid the run", false, hashes.substr(0, 100) + "y" + hashes.substr(0, 898), false},
        {"one character", false, "#", false},
        {"the other character of the comments", false, "x#", false},
        {"one past the longest name", true, as.substr(0, 301), false},
        {"a run as long as the names", true, as.substr(0, 300), true},
        {"the names' other character, amid the run", true, as.substr(0, 100) + "b" + as.substr(0, 198), false},
        {"two characters", true, "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool tooCostly = false;
        std::vector<Id> found;
        try {
            if (c.people) {
                for (const service::UserRecord& user : store->searchUsers(c.text, 40))
                    found.push_back(user.id);
            } else {
                found = searched(*store, c.text, 40);
            }
        } catch (const service::SearchTooCostly&) {
            tooCostly = true;
        }
        EXPECT_TRUE(c.mayStop || !tooCostly);
        if (tooCostly)
            continue;
        std::vector<Id> expected = c.people ? scannedNames(path, c.text) : scanned(path, c.text);
        if (c.people)
            expected.resize(std::min<size_t>(expected.size(), 40));
        EXPECT_EQ(found, expected);
    }
}

// A store as an earlier version left it, with trigram indexes of captions, comments and names (or none, and no
// captions' mentions either), or with its comments' tags kept only at their "#"s, has the indexes of this version
// made when it is opened, and theirs taken away.
TEST_F(ServiceStoreSearch, AnOlderStoreIsIndexedWhenOpened)
{
    ASSERT_EQ(store->updateCine(cines.at("x"), ada, captionOf("x")), Outcome::Done);
    service::CineMetadata mentioning = captionOf("hi Bo");
    mentioning.nameXml = "<comment>hi <user id=\"" + std::to_string(bo) + "\">Bo</user></comment>";
    ASSERT_EQ(store->updateCine(cines.at("x"), ada, mentioning), Outcome::Done);
    store.reset();
    // The trigram index of a table as the earlier version made it, kept by triggers of its own.
    const auto trigrams = [](const std::string& index, const std::string& table, const std::string& column) {
        return "CREATE VIRTUAL TABLE " + index + " USING fts5(" + column + ", content='" + table + "', content_rowid='id', "
               "tokenize='trigram'); INSERT INTO " + index + "(" + index + ") VALUES('rebuild'); "
               "CREATE TRIGGER " + index + "_added AFTER INSERT ON " + table + " BEGIN INSERT INTO " + index + "(rowid, "
               + column + ") VALUES(new.id, new." + column + "); END;";
    };
    const std::string noIndexes = "DROP TABLE caption_pieces; DROP TABLE comment_tag_pieces; DROP TABLE name_pieces;";
    const std::string earlier[] = {
        noIndexes + trigrams("caption_search", "cines", "name") + trigrams("comment_search", "comments", "text")
            + trigrams("name_search", "users", "name"),
        noIndexes + "DROP TABLE cine_mentions;",
        "DROP TABLE comment_tag_pieces; CREATE TABLE comment_tags(piece TEXT NOT NULL, tline INTEGER NOT NULL, "
        "comment_id INTEGER NOT NULL, PRIMARY KEY(piece, tline, comment_id)) WITHOUT ROWID; INSERT INTO comment_tags "
        "SELECT hex(substr(lower(m.text), instr(m.text, '#'), 3)), p.id, m.id FROM comments m JOIN cines c ON "
        "c.id = m.cine_id JOIN posts p ON p.cine_id = c.id AND p.is_repost = 0 WHERE instr(m.text, '#') > 0;",
    };
    for (const std::string& old : earlier) {
        SCOPED_TRACE(old.substr(0, 120));
        store.reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        store = ServiceStore::open(path, nullptr);
        ASSERT_TRUE(store);
        expectSearchesAsScanned("opened again");
        for (const char* gone : {"caption_search", "comment_search", "name_search", "caption_search_added", "comment_tags"})
            EXPECT_TRUE(idsRead(path, "SELECT 1 FROM sqlite_master WHERE name = '" + std::string(gone) + "'").empty());
        service::FeedQuery tagged;
        tagged.kind = service::FeedKind::Tagged;
        tagged.userId = bo;
        const auto found = store->feed(tagged);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].cine.id, cines.at("x"));
    }
    // Written after, each is found.
    ASSERT_EQ(store->updateCine(cines.at("x"), ada, captionOf("x again")), Outcome::Done);
    expectSearchesAsScanned("written again");
}

}
