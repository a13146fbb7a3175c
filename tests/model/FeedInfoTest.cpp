/*
 * Checks how FeedInfo derives its server call id from a relative URL, which entries of an
 * explore-feeds JSON list it keeps and in what order, its two default feeds, and that a feed
 * survives a keyed-archive round trip.
 */
#include "rezuraviziz/model/FeedInfo.h"

#include "rezuraviziz/model/ModelClasses.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

TEST(FeedInfo, TakesTheCallIdFromTheRelativeUrl)
{
    struct Case { const char* url; const char* callId; };
    // Traced from the rows: a leading "/" is dropped and the id runs up to the first ".", so
    // "/v1.2/art.json" gives "v1" and "/feeds/art.json" keeps its inner slash; a URL without a
    // leading "/" gets no id.
    const Case cases[] = {
        {"/newAndNoteworthy.json", "newAndNoteworthy"},
        {"/entertainment.json", "entertainment"},
        {"/feeds/art.json", "feeds/art"},
        {"/v1.2/art.json", "v1"},
        {"art.json", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // QString equality does not tell a null string from an empty one, so the no-id rows pass
        // with either; only the default feed's check below tests for null itself.
        EXPECT_EQ(FeedInfo::feedInfoWithDisplayName("x", c.url)->feedServerCall(), c.callId ? QString(c.callId) : QString());
    }
    EXPECT_TRUE(FeedInfo::feedInfo()->feedServerCall().isNull());
}

TEST(FeedInfo, KeepsTheExploreFeedsThatHaveANameAndAUrlInOrder)
{
    const QJsonArray list = QJsonDocument::fromJson(R"([
        {"name":"Art","url":"/art.json"}, {"name":"","url":"/empty.json"}, {"name":"NoUrl"},
        {"name":null,"url":"/null.json"}, {"name":"Pets","url":"/pets.json"}])").array();
    const auto feeds = FeedInfo::feedsFromJSON(list);
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_EQ(feeds[0]->feedDisplayName(), "Art");
    EXPECT_EQ(feeds[1]->feedServerCall(), "pets");

    const auto defaults = FeedInfo::defaultFeeds();
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0]->feedDisplayName(), "Trending");
    EXPECT_EQ(defaults[0]->feedServerCall(), "newAndNoteworthy");
    EXPECT_EQ(defaults[1]->feedDisplayName(), "Entertainment");

    // This plain TEST gets no ModelTest::SetUp, where the other tests register the model classes,
    // so it registers them itself before unarchiving.
    MivoRegisterModelClasses();
    const auto restored = archiveRoundTrip(*feeds[1]);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->feedRelativeUrlString(), "/pets.json");
}
