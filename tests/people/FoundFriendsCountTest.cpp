/*
 * Tests the friends badge's search run by the interface state. SetUp installs the people screens,
 * points the Twitter and Facebook settings at the fake service and routes the credentials and
 * friend id calls, so Twitter yields ids 11 and 12 and Facebook yields id 21. Each test authorises
 * the networks it needs, calls updateFriendsCount and waits for isFindingFriends to turn false,
 * then checks the requests sent, the found friends, the badge and the saved state. TearDown
 * removes the finder factory so it does not carry into the next test.
 */
#include "platform/base/ArchiveWriter.h"
#include "platform/services/AccountStore.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/ScopedSetting.h"

#include <list>

// The friends badge's own search: the signed-in user "Me" is authorised with the Twitter account of the computer's
// store and with a Facebook token, both networks answered by the fake service, and the people area installs the
// real friend finder, as the app does at start.
class FoundFriendsCountTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // The screens object is only local: its one lasting effect is the friend finder factory,
        // which TearDown clears.
        RootScreens screens;
        MivoConnectPeopleScreens(screens);
        // A std::list never moves its elements, so each ScopedSetting stays where it was built for
        // the whole test.
        settings.emplace_back("twitterApiUrl", service.baseUrl());
        settings.emplace_back("facebookAppId", "123456789012345");
        settings.emplace_back("facebookGraphUrl", service.baseUrl());
        // Twitter answers with friend ids 11 and 12, and Facebook with one friend whose id is 21.
        // The tests below expect these ids in the requests.
        service.route("1/account/verify_credentials", {200, R"({"screen_name": "me"})"});
        service.route("1/friends/ids", {200, R"({"ids": [11, 12]})"});
        service.route("me/friends", {200, R"({"data": [{"id": "21", "name": "Fay"}]})"});
    }
    void TearDown() override
    {
        // Clearing the factory keeps the finder installed here out of later tests.
        InterfaceState::setFriendsFinderFactory(nullptr);
        PeopleTest::TearDown();
    }

    void authoriseWithTwitter()
    {
        services::SocialNetworkAccount account;
        account.service = services::SocialService::Twitter;
        account.username = QStringLiteral("me");
        account.properties.insert("user_id", QStringLiteral("500"));
        services::AccountStore store;
        // The account saved in the store is linked to the signed-in user by the id the store
        // returns.
        me->setTwitterAccountId(store.saveAccount(account));
        store.setAccessGranted(services::SocialService::Twitter, true);   // allowed at the sign-in
        me->updateUserDataForTwitter();   // as the launch does for a user signed in with Twitter
        // The assertion inside this helper only ends the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(settle());
    }
    void authoriseWithFacebook()
    {
        me->setFacebookAccessToken(QStringLiteral("fb-1"));
        // The token expires 30 days ahead, so it counts as valid for the whole test.
        me->setFacebookAccessTokenExpirationDate(base::currentDateTime().addDays(30));
    }
    // Returns the users' ids in their order, so comparisons also check the order.
    static QStringList ids(const std::vector<std::shared_ptr<AppUser>>& users)
    {
        QStringList list;
        for (const auto& user : users)
            list << user->objectId();
        return list;
    }

    std::list<ScopedSetting> settings;
};

TEST_F(FoundFriendsCountTest, NewFriendsOfBothNetworksJoinTheBadgeOnceEach)
{
    // The two networks share user 2, and user 1 is already in the cache, so a correct merge gives
    // 1, 2, 3 with no repeats.
    service.route("allTwFriends", {200, R"({"friends": [{"id": "1", "name": "A"}, {"id": "2", "name": "B"}]})"});
    service.route("allFbFriends", {200, R"({"friends": [{"id": "2", "name": "B"}, {"id": "3", "name": "C"}]})"});
    ASSERT_NO_FATAL_FAILURE(authoriseWithTwitter());
    authoriseWithFacebook();
    interfaceState->setCachedFoundFriends({makeUser("1", "A")});
    interfaceState->setFoundFriendIds({"1"});

    interfaceState->updateFriendsCount();
    EXPECT_TRUE(interfaceState->isFindingFriends());
    // The second call starts no second search: each network's id call is made only once.
    interfaceState->updateFriendsCount();   // one search at a time
    ASSERT_TRUE(runUntil([&] { return !interfaceState->isFindingFriends(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("1/friends/ids").size(), 1);
    EXPECT_EQ(service.requests("me/friends").size(), 1);
    EXPECT_EQ(service.requests("allTwFriends").first().fields.value("tw_ids"), "11,12");
    // The badge search asks the service not to follow the found friends (auto_follow 0).
    EXPECT_EQ(service.requests("allTwFriends").first().fields.value("auto_follow"), "0");
    EXPECT_EQ(service.requests("allFbFriends").first().fields.value("fb_ids"), "21");

    EXPECT_EQ(ids(interfaceState->cachedFoundFriends()), QStringList({"1", "2", "3"}));
    EXPECT_EQ(interfaceState->foundFriendIds(), QSet<QString>({"1", "2", "3"}));
    EXPECT_EQ(interfaceState->friendsBadgeCount(), 3);
    EXPECT_TRUE(interfaceState->friendsBadgeCountShowPlus());
    // The wait for writes and the event pass let the autosave finish before the saved file is read
    // back.
    base::ArchiveWriter::waitForWrites();   // the state saved itself
    processEvents();
    auto saved = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->friendsBadgeCount(), 3);
    EXPECT_EQ(saved->foundFriendIds(), QSet<QString>({"1", "2", "3"}));
}

TEST_F(FoundFriendsCountTest, NoSearchWithoutANetworkAndAFailedOneLeavesTheBadge)
{
    interfaceState->updateFriendsCount();
    // With neither network authorised, the call starts no search and sends no "all" request.
    EXPECT_FALSE(interfaceState->isFindingFriends()) << "authorised with neither network";
    ASSERT_TRUE(settle());
    for (const auto& request : service.requests())
        EXPECT_FALSE(request.callId.startsWith("all")) << request.callId.toStdString();

    // Only Facebook, and the service finds nobody: the search ends as failed and another may start.
    authoriseWithFacebook();
    // The preset badge of 2 shows that a search finding nobody leaves the badge as it was.
    interfaceState->setFriendsBadgeCount(2);
    service.route("allFbFriends", {200, R"({"friends": []})"});
    interfaceState->updateFriendsCount();
    ASSERT_TRUE(runUntil([&] { return !interfaceState->isFindingFriends(); }));
    // Twitter is not authorised here, so its id call is never made.
    EXPECT_TRUE(service.requests("1/friends/ids").isEmpty()) << "Twitter is not chosen";
    EXPECT_EQ(service.requests("allFbFriends").size(), 1);
    EXPECT_EQ(interfaceState->friendsBadgeCount(), 2);
    EXPECT_TRUE(interfaceState->cachedFoundFriends().empty());
    // After the failure a new search may start, which shows up as a second Facebook request.
    interfaceState->updateFriendsCount();
    ASSERT_TRUE(runUntil([&] { return service.requests("allFbFriends").size() == 2; }));
}

TEST_F(FoundFriendsCountTest, LogoutCancelsTheRunningSearch)
{
    authoriseWithFacebook();
    // The held reply keeps the search running until logout.
    service.route("allFbFriends", FakeReply::hold(200, R"({"friends": [{"id": "3", "name": "C"}]})"));
    interfaceState->updateFriendsCount();
    ASSERT_TRUE(runUntil([&] { return service.pending("allFbFriends") == 1; }));
    interfaceState->logoutFromKelmora();
    EXPECT_FALSE(interfaceState->isFindingFriends());
    service.release();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(interfaceState->cachedFoundFriends().empty());
    // The reply released after logout adds no friends, and the badge is 0.
    EXPECT_EQ(interfaceState->friendsBadgeCount(), 0);
}
