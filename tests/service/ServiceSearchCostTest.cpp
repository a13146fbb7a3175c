#include "service/ServiceStore.h"
#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QTemporaryDir>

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
// word), some with tags in their comments, and of people with ordinary names; with private cines, cines not yet
// published and deleted cines of the same words among them, which no search finds.
class ServiceSearchReads : public StoreOfTwo {
protected:
    static constexpr int cines = 3000, people = 3000, page = 40;

    void SetUp() override
    {
        StoreOfTwo::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(store->bulk([&](service::ServiceStore& bulk) {
            std::mt19937 random(7);
            std::vector<Id> owners;
            for (int i = 0; i < people; ++i)
                owners.push_back(newUser(bulk, std::string(firstNames[random() % 10]) + " " + lastNames[random() % 10]));
            newUser(bulk, "Zelda Quinn");
            newUser(bulk, "山田 花子");
            for (int i = 0; i < cines; ++i) {
                const Id owner = owners[i % 100];
                std::string caption;
                for (int words = 3 + int(random() % 5); words > 0; --words)
                    caption.append(caption.empty() ? "" : " ").append(captionWords[random() % std::size(captionWords)]);
                if (i == 10 || i == 40)
                    caption += " 東京の夜景";
                if (i == 25)
                    caption += " 猫";
                if (i % 1000 == 500)
                    caption += " zebra";
                const bool hidden = i % 7 == 3;
                const Id cine = publish(bulk, owner, captionOf(caption, hidden));
                if (i == 1201)
                    wholeCaption = caption;
                if (i % 50 == 0 || i % 50 == 1)
                    comment(bulk, cine, owner, i % 50 == 0 ? "what a #sunset" : "#Sunset again, and sunset");
                if (i % 100 == 2)
                    bulk.deleteCine(cine, owner, nullptr);
                if (i % 100 == 3)
                    bulk.updateCine(bulk.createCine(owner), owner, captionOf(caption));   // never uploaded
            }
        }));
    }

    // A comment by the cine's owner, who may comment on it whether it is public or private.
    void comment(service::ServiceStore& bulk, Id cine, Id owner, const std::string& text)
    {
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = owner;
        comment.text = comment.textXml = text;
        ASSERT_EQ(bulk.addComment(comment, {}, nullptr), service::Outcome::Done);
    }

    std::string wholeCaption;
};

std::vector<Id> firstPageOf(std::vector<Id> ids, size_t page)
{
    ids.resize(std::min(ids.size(), page));
    return ids;
}

// Each search of an ordinary text reads what its page holds and the pieces of its text, never every caption or
// name: the steps SQLite's statements take for it stay within a few thousand and a hundred and fifty for each cine
// or person found, where reading every caption in turn (as for a text of one or two characters) takes some fifty
// thousand here, every name twelve thousand, and gathering every caption that holds a common word before picking
// the newest some twenty-five thousand; and no statement scans a whole table or sorts. Each finds what the plain
// reading of every caption and name finds.
TEST_F(ServiceSearchReads, AnOrdinarySearchReadsWhatItsPageHoldsNotTheStore)
{
    // The steps of the lookups of a text's pieces (tens of steps each), and of each cine or person read for its page.
    const auto bound = [](size_t found) { return int64_t(3000 + 150 * found); };
    struct Case {
        const char* what;
        bool people;
        std::string text;
    };
    const Case cases[] = {
        {"one character", false, "e"},
        {"one character found nowhere", false, "x"},
        {"two characters", false, "th"},
        {"two characters found nowhere", false, "xy"},
        {"three characters", false, "the"},
        {"a common word", false, "love"},
        {"a common word in capitals", false, "SUNSET"},
        {"a rare word", false, "zebra"},
        {"a word found nowhere", false, "mountain"},
        {"one Japanese character", false, "猫"},
        {"two Japanese characters", false, "東京"},
        {"a whole caption", false, wholeCaption},
        {"a tag", false, "#sunset"},
        {"one letter of names", true, "a"},
        {"two letters of names", true, "an"},
        {"a name found nowhere", true, "xy"},
        {"a common first name", true, "Maria"},
        {"a rare name", true, "Zelda"},
        {"one Japanese character of a name", true, "山"},
        {"a whole name", true, "Maria Garcia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Id> found;
        try {
            if (c.people) {
                for (const service::UserRecord& user : store->searchUsers(c.text, page))
                    found.push_back(user.id);
            } else {
                service::FeedQuery query;
                query.kind = service::FeedKind::Search;
                query.text = c.text;
                query.limit = page;
                for (const service::FeedEntry& entry : store->feed(query))
                    found.push_back(entry.cine.id);
            }
        } catch (const service::SearchTooCostly&) {
            ADD_FAILURE() << "refused";
        }
        const service::SearchWork work = service::ServiceStore::lastSearchWork();
        EXPECT_EQ(found, firstPageOf(c.people ? scannedNames(path, c.text) : scanned(path, c.text), page));
        EXPECT_LE(work.steps, bound(found.size()));
        EXPECT_EQ(work.fullScanSteps, 0);
        EXPECT_EQ(work.sorts, 0);
    }
}

// Over a cine with 2,000 comments of 998 "#", an "x" and a "#", and 5,000 people named 298 "a", a "b" and an "a",
// whose pieces are those of one character repeated: a search longer than what it could be in is answered at once
// with nothing, one that holds a piece none of them has is answered at once, and one of the repeated character
// that every text has the pieces of but none holds, which would need more than the service's processor time for a
// search, is answered 503 with Retry-After, not left to hold a worker.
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
            EXPECT_EQ(reply.retryAfter, "1");
            EXPECT_EQ(text(reply.json.value("error")), "the search needs more time than the service gives one");
        }
    }
}

}
