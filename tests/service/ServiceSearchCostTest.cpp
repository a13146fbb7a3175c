#include "service/ServiceStore.h"
#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using service::Id;

// Words of ordinary captions. None has an "x", a "q" or a "z": "zebra" is in a few captions only.
const char* const captionWords[] = {"the", "a", "and", "of", "to", "in", "is", "my", "with", "love", "sunset", "beach",
                                    "light", "night", "city", "day", "friends", "summer", "happy", "time", "sea",
                                    "walk", "home", "coffee", "morning", "rain", "cat", "dog", "music", "dance"};
const char* const firstNames[] = {"Maria", "Anna", "John", "Ada", "Liam", "Emma", "Noah", "Olivia", "Lucas", "Mia"};
const char* const lastNames[] = {"Garcia", "Smith", "Brown", "Jones", "Miller", "Davis", "Wilson", "Moore", "Taylor",
                                 "Anderson"};

// A store of public cines whose captions are common words (a few with Japanese words far back, a few with a rare
// word), some with tags in their comments (a few with a rare tag), and of people with ordinary names (one in ten
// Maria Garcia); with private cines, cines not yet published and deleted cines of the same words among them, which
// no search finds. A larger store has the same first cines and the same rare texts, as many of them, spread as far.
//
// Its piece indexes are then merged whole. A bulk fill leaves an index in as many segments as its flushes happened
// to make, which has to do with how the fill went, not with the store's size (the service's own writes, each in a
// transaction of its own, keep about fifteen at any size), and a search reads a few pages of each segment for each
// piece it looks up.
struct SearchStore {
    SearchStore(int cines, int people)
    {
        path = dir.path().toStdString() + "/kelmora.db";
        store = service::ServiceStore::open(path, nullptr);
        if (!store)
            return;
        const bool filled = store->bulk([&](service::ServiceStore& bulk) {
            std::mt19937 names(7), captions(11);
            std::vector<Id> owners;
            for (int i = 0; i < people; ++i) {
                owners.push_back(newUser(bulk, i % 10 == 0 ? std::string("Maria Garcia")
                                                           : std::string(firstNames[names() % 10]) + " "
                                                                 + lastNames[names() % 10]));
            }
            newUser(bulk, "Zelda Quinn");
            newUser(bulk, "山田 花子");
            for (int i = 0; i < cines; ++i) {
                const Id owner = owners[size_t(i % 100)];
                std::string caption;
                for (int words = 3 + int(captions() % 5); words > 0; --words)
                    caption.append(caption.empty() ? "" : " ").append(captionWords[captions() % std::size(captionWords)]);
                if (i == 10 || i == 40)
                    caption += " 東京の夜景";
                if (i == 25)
                    caption += " 猫";
                if (i == cines / 6 || i == cines / 2 || i == cines * 5 / 6)
                    caption += " zebra";
                const bool hidden = i % 7 == 3;
                const Id cine = publish(bulk, owner, captionOf(caption, hidden));
                if (i < 1000 && !hidden && i % 100 != 2 && caption.size() > wholeCaption.size())
                    wholeCaption = caption;
                if (i % 25 == 0 || i % 25 == 1)
                    comment(bulk, cine, owner, i % 25 == 0 ? "what a #sunset" : "#Sunset again, and sunset");
                if (i == 20 || i == cines / 3)
                    comment(bulk, cine, owner, "a #quokka!");
                if (i % 100 == 2)
                    bulk.deleteCine(cine, owner, nullptr);
                if (i % 100 == 3)
                    bulk.updateCine(bulk.createCine(owner), owner, captionOf(caption));   // never uploaded
            }
        });
        sqlite3* db = nullptr;
        const bool merged =
            filled && sqlite3_open(path.c_str(), &db) == SQLITE_OK
            && sqlite3_exec(db, "INSERT INTO caption_pieces(caption_pieces) VALUES('optimize'); "
                                "INSERT INTO name_pieces(name_pieces) VALUES('optimize')",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!merged)
            store.reset();
    }

    // A comment by the cine's owner, who may comment on it whether it is public or private.
    static void comment(service::ServiceStore& bulk, Id cine, Id owner, const std::string& text)
    {
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = owner;
        comment.text = comment.textXml = text;
        ASSERT_EQ(bulk.addComment(comment, {}, nullptr), service::Outcome::Done);
    }

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<service::ServiceStore> store;
    std::string wholeCaption;   // the longest public caption among the first thousand cines
};

std::vector<Id> firstPageOf(std::vector<Id> ids, size_t page)
{
    ids.resize(std::min(ids.size(), page));
    return ids;
}

// What one search (a page of cines, or of people) found and what SQLite did for it.
struct Searched {
    std::vector<Id> found;
    service::SearchWork work;
};

Searched searchOnce(service::ServiceStore& store, bool people, const std::string& text, int page)
{
    Searched searched;
    try {
        if (people) {
            for (const service::UserRecord& user : store.searchUsers(text, page))
                searched.found.push_back(user.id);
        } else {
            service::FeedQuery query;
            query.kind = service::FeedKind::Search;
            query.text = text;
            query.limit = page;
            for (const service::FeedEntry& entry : store.feed(query))
                searched.found.push_back(entry.cine.id);
        }
    } catch (const service::SearchTooCostly&) {
        ADD_FAILURE() << "refused";
    }
    searched.work = service::ServiceStore::lastSearchWork();
    return searched;
}

// Each search of an ordinary text reads what its page holds and the pieces of its text, never every caption,
// comment or name that has some of them, so that what it reads stays flat as the store grows ten times: the pages
// SQLite reads for it, those its indexes read inside a step included, grow at most by half and a few (what one more
// level of each B-tree it descends costs). Reading every caption that has a common piece of the text, every comment
// whose tag starts as the text does, or every caption in turn (as for a text of one or two characters) would read
// ten times as much. The steps SQLite's statements take stay within a few thousand and a hundred and fifty for each
// cine or person found, and no statement scans a whole table or sorts. Each finds what the plain reading of every
// caption and name finds.
TEST(ServiceSearchReads, AnOrdinarySearchReadsWhatItsPageHoldsNotTheStore)
{
    constexpr int page = 40;
    const SearchStore small(1000, 1000), large(10000, 10000);
    ASSERT_TRUE(small.store && large.store);
    ASSERT_EQ(small.wholeCaption, large.wholeCaption);
    struct Case {
        const char* what;
        bool people;
        std::string text;
    };
    const Case cases[] = {
        {"one character", false, "e"},
        {"one rare character", false, "z"},
        {"one character found nowhere", false, "x"},
        {"two characters", false, "th"},
        {"two rare characters", false, "qu"},
        {"two characters found nowhere", false, "xy"},
        {"three characters", false, "the"},
        {"a common word", false, "love"},
        {"a common word in capitals", false, "SUNSET"},
        {"a rare word", false, "zebra"},
        {"a word found nowhere", false, "mountain"},
        {"one Japanese character", false, "猫"},
        {"two Japanese characters", false, "東京"},
        {"a whole caption", false, small.wholeCaption},
        {"a tag", false, "#sunset"},
        {"a rare tag", false, "#quokka"},
        {"a tag found nowhere", false, "#mountain"},
        {"a word that starts as a common tag does", false, "sunrise"},
        {"a common tag and more", false, "sunset at dawn"},
        {"one letter of names", true, "a"},
        {"one rare letter of names", true, "z"},
        {"two letters of names", true, "an"},
        {"a name found nowhere", true, "xy"},
        {"a common first name", true, "Maria"},
        {"a rare name", true, "Zelda"},
        {"one Japanese character of a name", true, "山"},
        {"a whole name", true, "Maria Garcia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Searched inSmall = searchOnce(*small.store, c.people, c.text, page);
        const Searched inLarge = searchOnce(*large.store, c.people, c.text, page);
        for (const auto& [store, searched] : {std::pair(&small, &inSmall), std::pair(&large, &inLarge)}) {
            const std::vector<Id> scan = c.people ? scannedNames(store->path, c.text) : scanned(store->path, c.text);
            EXPECT_EQ(searched->found, firstPageOf(scan, page));
            EXPECT_LE(searched->work.steps, int64_t(3000 + 150 * searched->found.size()));
            EXPECT_EQ(searched->work.fullScanSteps, 0);
            EXPECT_EQ(searched->work.sorts, 0);
        }
        EXPECT_EQ(inSmall.found.size(), inLarge.found.size());
        if (inSmall.found.size() == inLarge.found.size()) {
            EXPECT_LE(inLarge.work.pages, inSmall.work.pages * 3 / 2 + 8)
                << inSmall.work.pages << " pages in the smaller store";
        }
    }
}

// Over a cine with 2,000 comments of 998 "#", an "x" and a "#", and 5,000 people named 298 "a", a "b" and an "a",
// whose pieces are those of one character repeated: a search longer than what it could be in is answered at once
// with nothing, one that holds a piece none of them has is answered at once, and one of the repeated character
// that every text has the pieces of but none holds, which would need more than the service's processor time for a
// search, is answered 503, not left to hold a worker, with a Retry-After of a day: the same text costs as much again
// until the texts it reads change.
TEST(ServiceSearchCost, ASearchPastItsProcessorBudgetIsAnswered503WithRetryAfter)
{
    QTemporaryDir dir;
    {
        auto store = service::ServiceStore::open(dir.path().toStdString() + "/kelmora.db", nullptr);
        ASSERT_TRUE(store);
        const service::Id ada = newUser(*store, "Ada");
        const service::Id cine = publish(*store, ada);
        addRepeatedTexts(*store, cine, ada, 2000, 5000);
        if (HasFatalFailure())
            return;
    }
    ServiceProcess service({.dataDir = dir.path()});
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());

    const std::string hashes(2000, '#'), as(2000, 'a');
    struct Case {
        const char* call;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"search", hashes, 200},
        {"searchUser", as.substr(0, 301), 200},
        {"search", hashes.substr(0, 100) + "y" + hashes.substr(0, 898), 200},
        {"searchUser", as.substr(0, 100) + "c" + as.substr(0, 198), 200},
        {"search", hashes.substr(0, 999), 503},
        {"searchUser", as.substr(0, 299), 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " of " + std::to_string(c.text.size()));
        const ServiceReply reply = client.call(c.call, {{"tagName", c.text}, {"limit", "40"}});
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        if (c.status == 200) {
            EXPECT_TRUE(reply.list(c.call == std::string("search") ? "kelmoraList" : "friends").isEmpty());
        } else {
            EXPECT_EQ(reply.retryAfter, "86400");
            EXPECT_EQ(text(reply.json.value("error")), "the search needs more time than the service gives one");
        }
    }
}

}
