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

// A LIKE pattern that finds text anywhere, its wildcards and escape character taken as themselves.
std::string anywhere(const std::string& text)
{
    std::string pattern = "%";
    for (const char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\')
            pattern += '\\';
        pattern += ch;
    }
    return pattern + "%";
}

// The ids sql reads straight from the store's file, with each of patterns bound in turn.
std::vector<Id> idsRead(const std::string& path, const char* sql, const std::vector<std::string>& patterns)
{
    sqlite3* db = nullptr;
    std::vector<Id> ids;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "the store's file cannot be read";
        return ids;
    }
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (size_t i = 0; i < patterns.size(); ++i)
        sqlite3_bind_text(s, int(i + 1), patterns[i].data(), int(patterns[i].size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
}

// What a search finds read the plain way, each public cine's caption and comments in turn, straight from the file:
// public cines whose caption holds the text or one of whose comments holds it as a #tag, newest first.
std::vector<Id> scanned(const std::string& path, const std::string& text)
{
    return idsRead(path,
                   "SELECT c.id FROM posts p JOIN cines c ON c.id = p.cine_id WHERE p.is_repost = 0 AND c.private = 0 "
                   "AND (c.name LIKE ?1 ESCAPE '\\' OR EXISTS(SELECT 1 FROM comments m WHERE m.cine_id = c.id "
                   "AND m.text LIKE ?2 ESCAPE '\\')) ORDER BY p.id DESC",
                   {anywhere(text), anywhere(text.starts_with('#') ? text : "#" + text)});
}

// The people whose names hold the text, read the plain way from the file, in the order of their ids.
std::vector<Id> scannedNames(const std::string& path, const std::string& text)
{
    return idsRead(path, "SELECT id FROM users WHERE name LIKE ?1 ESCAPE '\\' ORDER BY id", {anywhere(text)});
}

std::vector<Id> searchedNames(ServiceStore& store, const std::string& text)
{
    std::vector<Id> ids;
    for (const service::UserRecord& user : store.searchUsers(text, 1000))
        ids.push_back(user.id);
    return ids;
}

// The whole search as the store answers it, page by page of `page` cines.
std::vector<Id> searched(ServiceStore& store, const std::string& text, int page)
{
    std::vector<Id> ids;
    std::optional<Id> upto;
    for (int pages = 0; pages < 100; ++pages) {
        service::FeedQuery query;
        query.kind = service::FeedKind::Search;
        query.text = text;
        query.limit = page;
        query.uptoTline = upto;
        const auto entries = store.feed(query);
        for (const auto& entry : entries)
            ids.push_back(entry.cine.id);
        if (int(entries.size()) < page)
            break;
        upto = entries.back().tline;
    }
    return ids;
}

service::CineMetadata captionOf(const std::string& caption, bool isPrivate = false)
{
    service::CineMetadata metadata = metadataOf(isPrivate);
    metadata.name = caption;
    metadata.nameXml = "<comment>" + caption + "</comment>";
    return metadata;
}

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
            caption.substr(500, 100), caption, caption.substr(1, 1998) + "zz", std::string(2000, 'w'),
            // One character repeated, in texts as long as a caption or a comment, and one longer.
            "aaa", std::string(1200, 'a'), std::string(1500, 'a'), std::string(1501, 'a'), "##", "###",
            std::string(999, 'b'), std::string(1000, 'b'), "#" + std::string(50, 'b'), std::string(1000, '#'),
            std::string(1001, '#'), std::string(2000, '#'), std::string(100, '#') + "x" + std::string(100, '#')};
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(when) + ": \"" + text.substr(0, 40) + "\"");
            const std::vector<Id> expected = scanned(path, text);
            EXPECT_EQ(searched(*store, text, 40), expected);
            EXPECT_EQ(searched(*store, text, 2), expected);
            EXPECT_EQ(searchedNames(*store, text), scannedNames(path, text));
        }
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
    expectSearchesAsScanned("after the changes");
    EXPECT_EQ(searched(*store, "Dark", 40), std::vector<Id>{cines.at("First Light")});
    EXPECT_TRUE(searched(*store, "First", 40).empty());
}

// Over texts of one character repeated, where the trigram indexes answer every row, a text longer than the texts it
// could be in is not looked for in them (answered at once, never stopped by the budget, which a scan of these rows
// would pass), and every other one finds what the plain reading finds or, past the budget, throws for the call to
// answer 503. How long each takes is the bench's to say (bench_service --store).
TEST_F(ServiceStoreSearch, ARepeatedCharacterIsAnsweredWithoutAScanOrStoppedByTheBudget)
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
        bool cheap;    // longer than the texts of the repeated character: answered by captions' index, or at once
    };
    const Case cases[] = {
        {"longer than a caption or a comment", false, hashes, true},
        {"one past the longest comment", false, hashes.substr(0, 1001), true},
        {"as long as the comments", false, hashes.substr(0, 1000), false},
        {"a character the comments lack amid the repeats", false, hashes.substr(0, 100) + "x" + hashes.substr(0, 898), false},
        {"one character", false, "#", false},
        {"one past the longest name", true, as.substr(0, 301), true},
        {"as long as the names", true, as.substr(0, 300), false},
        {"a character the names lack amid the repeats", true, as.substr(0, 100) + "b" + as.substr(0, 198), false},
        {"two characters found nowhere", true, "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool tooCostly = false;
        std::vector<Id> found;
        try {
            if (c.people) {
                for (const service::UserRecord& user : store->searchUsers(c.text, 100))
                    found.push_back(user.id);
            } else {
                found = searched(*store, c.text, 40);
            }
        } catch (const service::SearchTooCostly&) {
            tooCostly = true;
        }
        if (c.cheap)
            EXPECT_TRUE(!tooCostly && found.empty());
        if (!tooCostly && !c.people)
            EXPECT_EQ(found, scanned(path, c.text));
        if (std::vector<Id> names = scannedNames(path, c.text); !tooCostly && c.people) {
            names.resize(std::min<size_t>(names.size(), 100));
            EXPECT_EQ(found, names);
        }
    }
}

// A store made before the indexes (and before captions' mentions were kept) has them made when it is opened.
TEST_F(ServiceStoreSearch, AnOlderStoreIsIndexedWhenOpened)
{
    ASSERT_EQ(store->updateCine(cines.at("x"), ada, captionOf("x")), Outcome::Done);
    service::CineMetadata mentioning = captionOf("hi Bo");
    mentioning.nameXml = "<comment>hi <user id=\"" + std::to_string(bo) + "\">Bo</user></comment>";
    ASSERT_EQ(store->updateCine(cines.at("x"), ada, mentioning), Outcome::Done);
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE caption_search; DROP TABLE comment_search; DROP TABLE name_search; "
                               "DROP TABLE cine_mentions;",
                           nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    store = ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    expectSearchesAsScanned("opened again");
    service::FeedQuery tagged;
    tagged.kind = service::FeedKind::Tagged;
    tagged.userId = bo;
    const auto found = store->feed(tagged);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].cine.id, cines.at("x"));
}

}
