/*
 * Checks feed data sources against a fake service, with a recording delegate whose events read
 * "insert start count remove start count" for each change to the list, or "fail". A source is
 * built either from a fixed list or from a remote feed type, which names the service call and the
 * analytics type; a remote source starts loading when built, refresh fetches a first page that
 * replaces the list, and loadNext appends the page that follows its last cine. The tests cover
 * paging fields, failed or malformed replies, overlapping loads, duplicate and flagged cines, like
 * and repost marks, and search.
 */
#include "tests/feeds/FeedScreenFixtures.h"

#include "rezuraviziz/model/FeedInfo.h"
#include "tests/support/AppTest.h"

#include <gtest/gtest.h>

namespace {

class DataSourceTest : public FeedScreenTest {
protected:
    // Attaches the recorder before the event loop runs again, so the report of the first page,
    // already requested when the source was built, is heard.
    std::shared_ptr<RezuravizizDataSource> open(std::shared_ptr<RezuravizizDataSource> source)
    {
        source->setDelegate(recorder);
        return source;
    }
    std::shared_ptr<RecordingFeedDelegate> recorder = std::make_shared<RecordingFeedDelegate>();
};

TEST_F(DataSourceTest, FeedTypesNameTheirCallsAndAnalytics)
{
    struct Case { int type; const char* feedId; const char* feedType; };
    // Types 0, 19 and -1 map to an empty call name and "unknown"; the others name their call and
    // analytics type alike.
    const Case cases[] = {
        {0, "", "unknown"},   {1, "latest", "latest"},   {3, "personal", "personal"},
        {5, "homeNoFollow", "homeNoFollow"},              {8, "search", "search"},
        {10, "aroundCine", "aroundCine"},                 {16, "entertainment", "entertainment"},
        {18, "taggedFeed", "taggedFeed"},                 {19, "", "unknown"},   {-1, "", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(RezuravizizDataSource::feedIdForType(c.type), QString::fromLatin1(c.feedId));
        EXPECT_EQ(RezuravizizDataSource::feedTypeForType(c.type), QString::fromLatin1(c.feedType));
    }
    auto info = FeedInfo::feedInfoWithDisplayName(QStringLiteral("Popular"), QStringLiteral("/trending.json"));
    // Type 17 takes both names from its feed info: the call from the path, "/trending.json" giving
    // "trending", the analytics type from the display name.
    EXPECT_EQ(RezuravizizDataSource::feedIdForType(17, info.get()), QStringLiteral("trending"));
    EXPECT_EQ(RezuravizizDataSource::feedTypeForType(17, info.get()), QStringLiteral("Popular"));
}

TEST_F(DataSourceTest, LocalFeedKeepsTheListReversedAndNeverAsks)
{
    auto a = serviceCine("a"), b = serviceCine("b");
    auto source = open(RezuravizizDataSource::dataSourceWithRezuravizizs({a, b}));
    // Given a then b, the local feed lists b first.
    EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"b", "a"}));
    EXPECT_FALSE(source->canRefresh());
    EXPECT_EQ(source->type(), 0);
    source->removeRezuraviziz(a);
    EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"b"}));
    settle();
    // A local feed sends nothing, even after the event loop has run.
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(DataSourceTest, FirstPageThenNextPagesWithPagingFieldsAndTheFeedUsersAuth)
{
    service.route("publicCreations", {200, page(QStringList{"1", "2", "3"})});
    auto other = AppUser::userWithId(QStringLiteral("7"));
    other->setAuthId(QStringLiteral("othertok"));
    // Type 9 calls publicCreations for user 7; the source is loading as soon as it exists.
    auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(9, other));
    EXPECT_EQ(source->state(), 1);
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    // The first page of three is one insert of three rows at 0, with nothing removed.
    EXPECT_EQ(recorder->events, QStringList({"insert 0 3 remove 0 0"}));
    EXPECT_EQ(source->state(), 0);
    EXPECT_EQ(source->rezuravizizRequest(), nullptr);
    const RecordedRequest first = service.requests("publicCreations").at(0);
    EXPECT_FALSE(first.fields.contains("uptoId"));
    EXPECT_FALSE(first.fields.contains("sinceId"));
    EXPECT_EQ(first.fields.value("limit"), "40");
    EXPECT_EQ(first.fields.value("user_id"), "7");
    EXPECT_EQ(first.fields.value("my_user_id"), "99");
    EXPECT_EQ(first.fields.value("kmr_token"), "othertok");   // the feed user's, not the signed-in user's

    service.route("publicCreations", {200, page(QStringList{"4", "5"})});
    source->loadNext();
    ASSERT_TRUE(waitForEvents(*recorder, 2));
    // The next page of two goes after the three rows already held, at 3.
    EXPECT_EQ(recorder->events.at(1), "insert 3 2 remove 0 0");
    EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1", "2", "3", "4", "5"}));
    const RecordedRequest next = service.requests("publicCreations").at(1);
    // Paging is anchored on the last cine held, 3, never on a since id.
    EXPECT_EQ(next.fields.value("uptoId"), "3");
    EXPECT_EQ(next.fields.value("upto_t"), "t3");
    EXPECT_FALSE(next.fields.contains("sinceId"));

    // An empty next page leaves the list and reports two empty ranges.
    service.route("publicCreations", {200, page(QStringList{})});
    source->loadNext();
    ASSERT_TRUE(waitForEvents(*recorder, 3));
    EXPECT_EQ(recorder->events.at(2), "insert 0 0 remove 0 0");
    EXPECT_EQ(source->cinemagraphs().size(), 5u);

    // An empty first page empties the feed.
    source->refresh();
    ASSERT_TRUE(waitForEvents(*recorder, 4));
    EXPECT_EQ(recorder->events.at(3), "insert 0 0 remove 0 5");
    EXPECT_TRUE(source->cinemagraphs().empty());
}

TEST_F(DataSourceTest, NextPageThatNoLongerFollowsTheLastCineIsDropped)
{
    service.route("latest", {200, page(QStringList{"1", "2"})});
    auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(1));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    service.route("latest", FakeReply::hold(200, page(QStringList{"3"})));
    source->loadNext();
    ASSERT_TRUE(runUntil([&] { return service.pending("latest") == 1; }));
    // Removing cine 2 while page three is in flight means that page no longer follows the last
    // cine.
    source->removeRezuraviziz(source->cinemagraphs().back());
    service.release();
    ASSERT_TRUE(waitForEvents(*recorder, 2));
    // The stale page is dropped, reported as two empty ranges, and cine 3 is not added.
    EXPECT_EQ(recorder->events.at(1), "insert 0 0 remove 0 0");
    EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1"}));
}

TEST_F(DataSourceTest, FailuresAndRepliesWithoutAListLeaveTheListAndReport)
{
    service.route("featured", {200, page(QStringList{"1"})});
    auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(2));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    // A null list, no list at all, and an object in place of a list: each is a failure, not an
    // empty page.
    const QByteArray bad[] = {R"({"kelmoraList": null})", R"({"other": []})", R"({"kelmoraList": {"a": 1}})"};
    int expected = 1;
    for (const QByteArray& body : bad) {
        SCOPED_TRACE(body.toStdString());
        service.route("featured", {200, body});
        source->refresh();
        ASSERT_TRUE(waitForEvents(*recorder, ++expected));
        EXPECT_EQ(recorder->events.last(), "fail");
        // Each failure ends the load, state 0, and keeps the one cine already shown.
        EXPECT_EQ(source->state(), 0);
        EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1"}));
    }
    service.route("featured", {500, "{}"});
    source->loadNext();
    ASSERT_TRUE(waitForEvents(*recorder, ++expected));
    EXPECT_EQ(recorder->events.last(), "fail");
    EXPECT_EQ(source->state(), 0);
    // A 500 on loadNext reports "fail" as well and leaves no request behind.
    EXPECT_EQ(source->rezuravizizRequest(), nullptr);
}

TEST_F(DataSourceTest, RefreshWhileLoadingAsksOnceAndLoadNextOnAnEmptyFeedRefreshes)
{
    service.route("latest", FakeReply::hold(200, page(QStringList{"1"})));
    auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(1));
    // The first page is still held at the service, so this refresh adds no request.
    source->refresh();
    source->loadNext();   // empty: refreshes, which is ignored while loading
    ASSERT_TRUE(runUntil([&] { return service.pending("latest") == 1; }));
    settle();
    // After settling, one request in all for the first load and both calls.
    EXPECT_EQ(service.requests("latest").size(), 1);
    service.release();
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    EXPECT_EQ(recorder->events, QStringList({"insert 0 1 remove 0 0"}));
}

TEST_F(DataSourceTest, HomeFeedShowsACineAndItsRepostsOncePerRefreshButLatestShowsBoth)
{
    const QJsonArray first{cineJSON("1"), cineJSON("2")};
    // Page two repeats 2, reposts 1 as r1, and has 3 twice.
    const QJsonArray second{cineJSON("2"), repostJSON("r1", "1"), cineJSON("3"), cineJSON("3")};
    for (int type : {5, 1}) {
        SCOPED_TRACE(type);
        recorder->events.clear();
        const QString call = RezuravizizDataSource::feedIdForType(type);
        service.route(call, {200, page(first)});
        // Each type starts from a fresh source; the same call name serves every page.
        auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(type));
        ASSERT_TRUE(waitForEvents(*recorder, 1));
        service.route(call, {200, page(second)});
        source->loadNext();
        ASSERT_TRUE(waitForEvents(*recorder, 2));
        // The home feed, type 5, shows each cine once per refresh, a repost of a shown cine
        // included: from 2, r1, 3, 3 it adds only 3. Latest, type 1, keeps all six.
        if (type == 5)
            EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1", "2", "3"}));
        else
            EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1", "2", "2", "r1", "3", "3"}));
        // A refresh forgets what was shown.
        service.route(call, {200, page(first)});
        source->refresh();
        ASSERT_TRUE(waitForEvents(*recorder, 3));
        EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1", "2"}));
    }
}

TEST_F(DataSourceTest, FlaggedCinesAndRepostsOfThemNeverAppear)
{
    // Flagged ids, set on the fixture, filter the feeds: 2 is flagged itself, 9 only reaches the
    // page through the repost r.
    flagged = {QStringLiteral("2"), QStringLiteral("9")};
    for (int type : {1, 5, 8}) {
        SCOPED_TRACE(type);
        recorder->events.clear();
        service.route(RezuravizizDataSource::feedIdForType(type),
                      {200, page(QJsonArray{cineJSON("1"), cineJSON("2"), repostJSON("r", "9"), cineJSON("3")})});
        auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(type));
        ASSERT_TRUE(waitForEvents(*recorder, 1));
        // Latest, home and search all drop cine 2 and the repost of 9, keeping 1 and 3.
        EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"1", "3"}));
    }
}

TEST_F(DataSourceTest, LikedAndRepostedMarksFollowTheFeedKind)
{
    QJsonObject liked = cineJSON("1");
    // Cine 1 is marked not liked, cine 2 liked and reposted, by the service.
    liked.insert("is_liked", false);
    QJsonObject claimed = cineJSON("2");
    claimed.insert("is_liked", true);
    claimed.insert("is_reposted", true);
    const QByteArray body = page(QJsonArray{liked, claimed});

    // The signed-in user's own likes feed: everything liked.
    service.route("likes", {200, body});
    auto own = open(RezuravizizDataSource::dataSourceWithRemoteType(7, me));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    // Cine 1 is liked despite its false mark in the reply.
    EXPECT_TRUE(own->cinemagraphs().at(0)->isLiked());
    EXPECT_TRUE(own->cinemagraphs().at(1)->isLiked());

    // Another user's likes feed: the service's marks are the signed-in user's (sent as "my_user_id"), also those
    // of an earlier session, whose confirmed likes and reposts this session's sets no longer hold.
    recorder->events.clear();
    auto other = open(RezuravizizDataSource::dataSourceWithRemoteType(7, AppUser::userWithId(QStringLiteral("7"))));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    EXPECT_EQ(service.requests("likes").at(1).fields.value("my_user_id"), "99");
    // Here the reply's marks are taken as they are: cine 1 neither liked nor reposted, cine 2
    // both.
    EXPECT_FALSE(other->cinemagraphs().at(0)->isLiked());
    EXPECT_FALSE(other->cinemagraphs().at(0)->isReposted());
    EXPECT_TRUE(other->cinemagraphs().at(1)->isLiked());
    EXPECT_TRUE(other->cinemagraphs().at(1)->isReposted());

    // A reply without marks (the service did not know the viewer) takes the likes and reposts this session
    // confirmed.
    service.route("like", {200, R"({"kelmora": {"like_count": 1}})"});
    service.route("repost", {200, R"({"kelmora": {"repost_count": 1}})"});
    const auto confirmed = serviceCine("3");
    confirmed->setSyncState(RezuravizizSyncState::Synced);
    appData->likeRezuraviziz(confirmed, {});
    appData->repostRezuraviziz(confirmed);
    // Waits until the app data reports cine 3 as liked and reposted.
    ASSERT_TRUE(runUntil([&] { return appData->isLiked_Temp(confirmed) && appData->isReposted_Temp(confirmed); }));
    recorder->events.clear();
    service.route("latest", {200, page(QJsonArray{cineJSON("3"), cineJSON("4")})});
    auto latest = open(RezuravizizDataSource::dataSourceWithRemoteType(1));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    // Cine 3, confirmed this session, takes those marks; cine 4, untouched, stays unmarked.
    EXPECT_TRUE(latest->cinemagraphs().at(0)->isLiked());
    EXPECT_TRUE(latest->cinemagraphs().at(0)->isReposted());
    EXPECT_FALSE(latest->cinemagraphs().at(1)->isLiked());
    EXPECT_FALSE(latest->cinemagraphs().at(1)->isReposted());

    // The own reposts feed: everything reposted.
    recorder->events.clear();
    service.route("reposts", {200, body});
    auto reposts = open(RezuravizizDataSource::dataSourceWithRemoteType(11, me));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    // Own reposts feed, type 11: cine 1 counts as reposted though the reply does not mark it.
    EXPECT_TRUE(reposts->cinemagraphs().at(0)->isReposted());
}

TEST_F(DataSourceTest, SearchRestartsOnTheNewTextWithoutHashes)
{
    service.route("search", FakeReply::hold(200, page(QStringList{"old"})));
    auto source = open(RezuravizizDataSource::dataSourceWithRemoteType(8, QStringLiteral("#cats")));
    ASSERT_TRUE(runUntil([&] { return service.pending("search") == 1; }));
    // The hash is stripped from the tag sent, and search asks for 100 cines, not the 40 of the
    // publicCreations pages above.
    EXPECT_EQ(service.requests("search").at(0).fields.value("tagName"), "cats");
    EXPECT_EQ(service.requests("search").at(0).fields.value("limit"), "100");
    service.route("search", {200, page(QStringList{"new"})});
    // Clearing and searching again abandons the held search; "#dogs#" is sent as "dogs", every
    // hash removed.
    source->clear();
    source->search(QStringLiteral("#dogs#"));
    ASSERT_TRUE(waitForEvents(*recorder, 1));
    EXPECT_EQ(service.requests("search").at(1).fields.value("tagName"), "dogs");
    // The old reply is released only after the new one has been reported, to show it is ignored.
    service.release();
    processEvents();
    // The cancelled search never reports.
    EXPECT_EQ(recorder->events, QStringList({"insert 0 1 remove 0 0"}));
    // Only the new search's cine is listed.
    EXPECT_EQ(idsOf(source->cinemagraphs()), QStringList({"new"}));
}

}
