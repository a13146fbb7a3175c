/*
 * Tests the people data source against the fake service: the call and fields each kind sends, how
 * a long list is reported to the delegate in slices, the order of users with placeholder names,
 * empty, null and failed replies, a given local list, and a later search replacing an earlier one.
 * A recorder delegate keeps every slice the source reports and counts its failures. The fixture
 * builds each source for owner "5", cine "c1" and category "art", and makes the recorder its
 * delegate.
 */
#include "rezuraviziz/people/PeopleDataSource.h"
#include "tests/people/PeopleFixtures.h"

namespace {

// Keeps each didInsertPeople report as its location, its length and the number of users passed
// with it.
struct SliceRecorder final : PeopleDataSourceDelegate {
    struct Slice {
        int location;
        int length;
        int users;
    };
    std::vector<Slice> slices;
    int failures = 0;
    void didInsertPeople(const Users& users, int location, int length, PeopleDataSource&) override
    {
        // The users passed are counted apart from length, so the closing empty report (length 0,
        // no users) can be checked on its own.
        slices.push_back({location, length, int(users.size())});
    }
    void failedToInsertPeople(PeopleDataSource&) override { ++failures; }
};

}

class PeopleDataSourceTest : public PeopleTest {
protected:
    // Only PeopleKindGiven shows the users passed here at once; other kinds start with no list, as
    // the test for given lists checks.
    std::shared_ptr<PeopleDataSource> make(int kind, PeopleDataSource::Users users = {})
    {
        auto source = PeopleDataSource::peopleDataSourceWithKind(kind, makeUser("5", "Owner"), std::move(users),
                                                                 serverCine("c1"), "art");
        source->setDelegate(recorder);
        return source;
    }
    std::shared_ptr<SliceRecorder> recorder = std::make_shared<SliceRecorder>();
};

TEST_F(PeopleDataSourceTest, EveryKindAsksItsCallAndReadsItsList)
{
    const struct {
        int kind;
        const char* callId;
        const char* listKey;
        QMap<QString, QString> fields;
    } cases[] = {
        {PeopleKindFriends, "friends", "friends", {{"user_id", "5"}, {"limit", "1000"}}},
        {PeopleKindFollowers, "followers", "followers", {{"user_id", "5"}, {"limit", "1000"}, {"asking_uid", "99"}}},
        {PeopleKindLikers, "likers", "likersList", {{"kelmora_id", "c1"}}},
        {PeopleKindReposters, "reposters", "repostersList", {{"kelmora_id", "c1"}}},
        {PeopleKindCategory, "userSuggestions", "friends", {{"category", "art"}, {"user_id", "99"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callId);
        // Cleared so that the wait below ends on this case's report, not on one left over from the
        // case before.
        recorder->slices.clear();
        service.route(c.callId, {200, usersJson(c.listKey, 3)});
        auto source = make(c.kind);
        EXPECT_FALSE(source->users().has_value());
        source->refresh();
        EXPECT_TRUE(source->isRefreshing());
        ASSERT_TRUE(runUntil([&] { return !recorder->slices.empty(); }));
        EXPECT_FALSE(source->isRefreshing());
        EXPECT_EQ(recorder->slices.front().length, 3);
        ASSERT_TRUE(source->users().has_value());
        EXPECT_EQ(source->users()->size(), 3u);
        const auto request = service.requests(c.callId).last();
        // Only the listed fields are checked; the one field checked as absent is the likers'
        // limit, after the loop.
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
            EXPECT_EQ(request.fields.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(service.requests("likers").last().fields.contains("limit"), false) << "the likers' limit is not sent";
}

// With 1000 users, refresh reports 150 at location 0. Five loadNext calls bring 150 each, at 150
// through 750, and the sixth brings the last 100 at 900. The seventh finds nothing left and
// reports length 0 at location 0 with no users.
TEST_F(PeopleDataSourceTest, AThousandUsersComeInSlicesOf150ThenTheEmptyReport)
{
    service.route("friends", {200, usersJson("friends", 1000)});
    auto source = make(PeopleKindFriends);
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return !recorder->slices.empty(); }));
    for (int i = 0; i < 7; ++i)
        source->loadNext();
    ASSERT_EQ(recorder->slices.size(), 8u);
    int expectedLocation = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(recorder->slices[i].location, expectedLocation);
        EXPECT_EQ(recorder->slices[i].length, i < 6 ? 150 : 100);
        expectedLocation += recorder->slices[i].length;
    }
    EXPECT_EQ(recorder->slices[7].location, 0);
    EXPECT_EQ(recorder->slices[7].length, 0);
    EXPECT_EQ(recorder->slices[7].users, 0);
    EXPECT_EQ(service.requests("friends").size(), 1) << "the slices come from memory";
}

TEST_F(PeopleDataSourceTest, PlaceholderNamesGoLastInTheirOrder)
{
    // The expected order puts the real names Zed, Anna and An first, in that order. The empty name
    // and "An Unknown User" follow in their reply order. The entry without an id is left out.
    service.route("followers", {200, R"({"followers": [
        {"id": "1", "name": "An"}, {"id": "2", "name": "Zed"}, {"id": "3", "name": ""},
        {"id": "4", "name": "An Unknown User"}, {"id": "5", "name": "Anna"}, {"name": "no id"}]})"});
    auto source = make(PeopleKindFollowers);
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return !recorder->slices.empty(); }));
    QStringList ids;
    const auto users = source->users();
    for (const auto& user : *users)
        ids << user->objectId();
    EXPECT_EQ(ids, QStringList({"2", "5", "1", "3", "4"}));
}

TEST_F(PeopleDataSourceTest, EmptyMissingAndFailedReplies)
{
    service.route("friends", {200, R"({"friends": []})"});
    auto source = make(PeopleKindFriends);
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return !recorder->slices.empty(); }));
    EXPECT_EQ(recorder->slices.front().length, 0);

    // A null list reads like an empty one: a report of length 0, not a failure.
    service.route("friends", {200, R"({"friends": null})"});
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return recorder->slices.size() == 2; }));
    EXPECT_EQ(recorder->slices.back().length, 0);

    // A 500 reply counts one failure, drops the users a previous reply brought, and ends the
    // refresh.
    service.route("friends", {500, ""});
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return recorder->failures == 1; }));
    EXPECT_FALSE(source->users().has_value());
    EXPECT_FALSE(source->isRefreshing());
}

TEST_F(PeopleDataSourceTest, AGivenListIsWholeAtOnceAndRefreshEmptiesIt)
{
    auto source = make(PeopleKindGiven, {makeUser("1", "A"), makeUser("2", "B")});
    ASSERT_TRUE(source->users().has_value());
    EXPECT_EQ(source->users()->size(), 2u);
    EXPECT_EQ(source->dataSourceType(), "local");
    // A given list is whole from the start, so loadNext only reports the empty end.
    source->loadNext();
    ASSERT_EQ(recorder->slices.size(), 1u);
    EXPECT_EQ(recorder->slices.back().length, 0);
    source->refresh();
    EXPECT_FALSE(source->users().has_value());
    EXPECT_FALSE(source->isRefreshing());
    // Other kinds start empty even when given users.
    EXPECT_FALSE(make(PeopleKindFriends, {makeUser("1", "A")})->users().has_value());
}

TEST_F(PeopleDataSourceTest, ALaterSearchReplacesTheEarlierOne)
{
    // The first search's reply is held. The second search is answered at once, and the held reply,
    // once released, must add no slice and no second tracked event.
    service.route("searchUser", FakeReply::hold(200, usersJson("friends", 2)));
    auto source = make(PeopleKindSearch);
    source->search("first");
    ASSERT_TRUE(waitForRequests("searchUser", 1));
    service.route("searchUser", {200, usersJson("friends", 5, 10)});
    source->search("second");
    ASSERT_TRUE(runUntil([&] { return !recorder->slices.empty(); }));
    service.release();
    settle();
    ASSERT_EQ(recorder->slices.size(), 1u);
    EXPECT_EQ(recorder->slices.front().length, 5);
    EXPECT_EQ(service.requests("searchUser").last().fields.value("tagName"), "second");
    EXPECT_EQ(eventCount("SearchUser"), 1);
}
