/*
 * Tests FriendsFinder on its own by feeding it the network friend ids directly through its
 * didGet/failedToGet callbacks, after which it asks the fake service's "all...Friends" calls in
 * turn. FinderRecorder counts the results and failures reported to the delegate and can run a hook
 * inside either callback. The finder moves through the Twitter state, then the Facebook state,
 * then the asking state, and ends by reporting either the merged users or a failure, tracking
 * FoundFriendsSuccess or FoundFriendsFailure when the service was asked.
 */
#include "rezuraviziz/people/FriendsFinder.h"
#include "tests/people/PeopleFixtures.h"

namespace {

struct FinderRecorder final : FriendsFinderDelegate {
    std::vector<QStringList> found;
    int failures = 0;
    // Runs after the result or failure is recorded, so a test can act from inside the delegate
    // callback, as the test that drops the finder does.
    std::function<void()> onResult;
    void didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&) override
    {
        QStringList ids;
        for (const auto& f : friends)
            ids << f->objectId();
        found.push_back(ids);
        if (onResult)
            onResult();
    }
    void failedToFindFriends(FriendsFinder&) override
    {
        ++failures;
        if (onResult)
            onResult();
    }
};

// Every contact carries a phone number and picture data, so a test can check that neither is sent
// to the service.
services::ContactRecord contact(const QString& first, QStringList emails)
{
    services::ContactRecord record;
    record.firstName = first;
    record.emails = std::move(emails);
    record.phones = {{"mobile", "+41 79 000 00 00"}};
    record.pictureData = "picture";
    return record;
}

}

class FriendsFinderTest : public PeopleTest {
protected:
    std::shared_ptr<FriendsFinder> make(bool tw, bool fb, bool ab)
    {
        // The three flags choose Twitter, Facebook and the address book, in that order.
        auto finder = FriendsFinder::finderWithFindingOnTwitter(tw, fb, ab);
        finder->setDelegate(recorder);
        return finder;
    }
    // Waits until the finder reports either a result or a failure.
    bool ended() { return runUntil([&] { return !recorder->found.empty() || recorder->failures > 0; }); }
    std::shared_ptr<FinderRecorder> recorder = std::make_shared<FinderRecorder>();
};

TEST_F(FriendsFinderTest, TwitterThenFacebookInOrderEachUserOnceNeverMe)
{
    // The Twitter answer includes the signed-in user (id 99) and user 2, whom Facebook also
    // returns. The expected result therefore leaves out 99 and lists 2 once.
    service.route("allTwFriends", {200, R"({"friends": [{"id": "1", "name": "A"}, {"id": "99", "name": "Me"}, {"id": "2", "name": "B"}]})"});
    service.route("allFbFriends", {200, R"({"friends": [{"id": "2", "name": "B"}, {"id": "3", "name": "C"}]})"});
    auto finder = make(true, true, false);
    finder->setAutoFollowFriends(true);
    finder->findFriends();
    EXPECT_EQ(finder->loadingFriendsState(), FriendsFinderTwitter);
    // A second call while the finder is running does not restart it: the state still advances
    // normally below.
    finder->findFriends();   // ignored while running
    finder->didGetTwitterFriendsForAppUser(*me, {"11", "12"});
    EXPECT_EQ(finder->loadingFriendsState(), FriendsFinderFacebook);
    // The second entry has no id and the third has a number, which the request shows as an empty
    // slot and "22": fb_ids becomes "21,,22".
    finder->didGetFacebookFriendsForAppUser(*me, QJsonArray{QJsonObject{{"id", "21"}}, QJsonObject{{"name", "x"}}, QJsonObject{{"id", 22}}});
    EXPECT_EQ(finder->state(), FriendsFinderAsking);
    ASSERT_TRUE(ended());
    ASSERT_EQ(recorder->found.size(), 1u);
    EXPECT_EQ(recorder->found.front(), QStringList({"1", "2", "3"}));
    const auto all = service.requests();
    QStringList order;
    for (const auto& r : all)
        if (r.callId.startsWith("all"))
            order << r.callId;
    EXPECT_EQ(order, QStringList({"allTwFriends", "allFbFriends"}));
    const auto tw = service.requests("allTwFriends").first();
    EXPECT_EQ(tw.fields.value("tw_ids"), "11,12");
    EXPECT_EQ(tw.fields.value("user_id"), "99");
    // auto_follow is "1" because the finder was told to follow the found friends.
    EXPECT_EQ(tw.fields.value("auto_follow"), "1");
    EXPECT_EQ(service.requests("allFbFriends").first().fields.value("fb_ids"), "21,,22");
    ASSERT_EQ(eventCount("FoundFriendsSuccess"), 1);
    // The success event names the last network searched and counts the three merged users.
    EXPECT_EQ(trackedEvents.back().properties.value("sourceNetwork"), "facebook");
    EXPECT_EQ(trackedEvents.back().properties.value("numFoundFriends"), 3);
}

TEST_F(FriendsFinderTest, AFailedTwitterListStillAsksWithAnEmptyText)
{
    // The service answers both calls with no usable friend list, so the search ends as a failure.
    service.route("allTwFriends", {200, R"({"friends": null})"});
    service.route("allFbFriends", {200, R"({})"});
    auto finder = make(true, true, false);
    finder->findFriends();
    finder->failedToGetTwitterFriendsForAppUser(*me);
    finder->didGetFacebookFriendsForAppUser(*me, QJsonArray{QJsonObject{{"id", "21"}}});
    ASSERT_TRUE(ended());
    EXPECT_EQ(recorder->failures, 1) << "no users found";
    ASSERT_EQ(service.requests("allTwFriends").size(), 1);
    // The failed Twitter list is still sent, but with empty tw_ids.
    EXPECT_TRUE(service.requests("allTwFriends").first().fields.value("tw_ids").isEmpty());
    EXPECT_EQ(eventCount("FoundFriendsFailure"), 1);
    // The failure event is tracked because the service was asked, and it names Facebook as the
    // source.
    EXPECT_EQ(trackedEvents.back().properties.value("sourceNetwork"), "facebook");
}

TEST_F(FriendsFinderTest, NoIdentifiersFailsWithoutAskingTheService)
{
    // With no network chosen, findFriends reports the failure at once.
    auto none = make(false, false, false);
    none->findFriends();
    EXPECT_EQ(recorder->failures, 1);
    auto finder = make(true, false, false);
    finder->findFriends();
    // An empty Twitter id list also fails at once, before the service is asked.
    finder->didGetTwitterFriendsForAppUser(*me, {});
    EXPECT_EQ(recorder->failures, 2);
    processEvents();
    for (const auto& r : service.requests())
        EXPECT_FALSE(r.callId.startsWith("all")) << r.callId.toStdString();
    // Neither failure tracks an event, since neither asked the service.
    EXPECT_EQ(eventCount("FoundFriendsFailure"), 0);
}

TEST_F(FriendsFinderTest, TheAddressBookSendsOnlyEmailsAndOnlyWhenAllowed)
{
    service.route("allEmailFriends", {200, R"({"friends": [{"id": "4", "name": "D"}]})"});
    book->records = {contact("Ann", {"ann@example.org", "ann@work.example"}), contact("Bob", {}), contact("Cy", {"cy@example.org"})};

    // Never asked: the person is asked and refuses (the default).
    book->status = services::ContactsAuthorization::NotDetermined;
    book->answer = false;
    // In the not-determined state the finder asks for access once and fails when refused, with no
    // request.
    auto refused = make(false, false, true);
    refused->findFriends();
    ASSERT_TRUE(ended());
    EXPECT_EQ(book->requests, 1);
    EXPECT_EQ(recorder->failures, 1);
    EXPECT_TRUE(service.requests("allEmailFriends").isEmpty());

    // The second finder starts again from the not-determined state, and this time access is
    // granted.
    book->status = services::ContactsAuthorization::NotDetermined;
    book->answer = true;
    auto allowed = make(false, false, true);
    allowed->findFriends();
    ASSERT_TRUE(runUntil([&] { return !recorder->found.empty(); }));
    const auto request = service.requests("allEmailFriends").first();
    // The emails of all contacts are joined in contact order, and Bob, who has none, adds nothing.
    EXPECT_EQ(request.fields.value("email_ids"), "ann@example.org,ann@work.example,cy@example.org");
    EXPECT_FALSE(request.body.contains("picture"));
    EXPECT_FALSE(request.body.contains("+41"));
    // Address book results are tracked with "email" as the source network.
    EXPECT_EQ(trackedEvents.back().properties.value("sourceNetwork"), "email");
}

TEST_F(FriendsFinderTest, ACancelledAddressBookReadEndsSilently)
{
    book->status = services::ContactsAuthorization::Authorized;
    book->records = {contact("Ann", {"ann@example.org"})};
    auto finder = make(false, false, true);
    finder->findFriends();
    // Cancelling right after the start, with access already granted, stops the search before the
    // read completes.
    finder->cancelFindFriends();
    EXPECT_FALSE(finder->isFindingFriends());
    processEvents();
    settle();
    EXPECT_TRUE(recorder->found.empty());
    // A cancelled search reports neither a result nor a failure to the delegate.
    EXPECT_EQ(recorder->failures, 0);
    EXPECT_TRUE(service.requests("allEmailFriends").isEmpty());
}

TEST_F(FriendsFinderTest, TheDelegateMayDropTheFinderInItsCallback)
{
    service.route("allTwFriends", {200, R"({"friends": [{"id": "1", "name": "A"}]})"});
    auto finder = make(true, false, false);
    // The callback drops the test's only reference to the finder while the finder is still
    // reporting.
    recorder->onResult = [&] { finder.reset(); };
    finder->findFriends();
    finder->didGetTwitterFriendsForAppUser(*me, {"11"});
    ASSERT_TRUE(ended());
    EXPECT_FALSE(finder);
    // The success event is still tracked after the delegate has dropped the finder.
    EXPECT_EQ(eventCount("FoundFriendsSuccess"), 1);
}
