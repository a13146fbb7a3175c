/*
 * Drives SocialAccount's login against a fake prompt presenter and a store of saved network
 * accounts, then checks which prompts were shown, which delegate reports arrived and what state
 * the account ended in. SetUp gives each test a fresh SocialAccount wired to a
 * RecordingAccountDelegate, and addAccounts saves accounts into the store before a login starts.
 * Login finishes asynchronously, so each test calls authorizeSocialNetwork and then pumps events
 * with runUntil until isAuthorizing turns false. The presenter's answer picks the button each
 * prompt is answered with, and its prompts list keeps every prompt shown.
 */
#include "rezuraviziz/model/SocialAccount.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/AppTest.h"

#include <gtest/gtest.h>

using services::SocialService;

namespace {

// Records the reports of a social account by name, in order.
class RecordingAccountDelegate : public SocialAccountDelegate {
public:
    // Event names in the order the account reported them; tests compare the whole vector, so an
    // extra or duplicated report fails them.
    std::vector<std::string> events;

    void onFailedToLoginSocialAccount(SocialAccount& a) override { record("loginFailed", a); }
    void onLoginSuccessful(SocialAccount& a) override { record("login", a); }
    void onFailedToGetUserData(SocialAccount& a) override { record("userDataFailed", a); }
    void onGetUserDataSuccessful(SocialAccount& a) override { record("userData", a); }
    void onGetFriendsSuccessful(SocialAccount& a) override { record("friends", a); }
    void onFailedToGetFriends(SocialAccount& a) override { record("friendsFailed", a); }
    void onLogOut(SocialAccount& a) override { record("logout", a); }
    void onTweetSuccessful(SocialAccount& a) override { record("tweet", a); }
    void onTweetFailed(SocialAccount& a) override { record("tweetFailed", a); }
    void onNoAccountFound(SocialAccount& a) override { record("noAccount", a); }

    // The flag of the running operation, as the delegate saw it when told.
    bool busyWhenTold = false;

private:
    // Shared by every override, so busyWhenTold always reflects the latest report: it is true when
    // any of the three in-progress flags was still set during the callback, which lets a test
    // check that a report arrives before its flag is cleared.
    void record(const char* event, SocialAccount& account)
    {
        events.push_back(event);
        busyWhenTold = account.isAuthorizing() || account.isGettingUserData() || account.isGettingFriends();
    }
};

class SocialAccountLoginTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A new account per test, wired to the fixture's delegate so the recorded events stay
        // readable after each call.
        account = std::make_shared<SocialAccount>();
        account->setDelegate(delegate);
    }

    // Saves count accounts for the service and returns their store identifiers in creation order.
    // Usernames run user0, user1 and so on, and user_id is the fixed prefix with the index
    // appended, so with count 1 the only user_id is "900719925474090".
    QStringList addAccounts(SocialService service, int count)
    {
        QStringList identifiers;
        for (int i = 0; i < count; ++i) {
            services::SocialNetworkAccount a;
            a.service = service;
            a.username = QStringLiteral("user%1").arg(i);
            a.properties.insert("user_id", QStringLiteral("90071992547409%1").arg(i));
            // Each save goes through a new AccountStore object; later stores and the SocialAccount
            // still see the saved accounts.
            identifiers.append(services::AccountStore().saveAccount(a));
        }
        return identifiers;
    }

    // A login that fails and one that succeeds look the same here: both end with isAuthorizing
    // back at false.
    bool loginEnded() const { return !account->isAuthorizing(); }

    // Lives for the whole test, so every prompt the account raises lands in this fake instead of a
    // real dialog.
    ScopedFakePromptPresenter presenter;
    std::shared_ptr<RecordingAccountDelegate> delegate = std::make_shared<RecordingAccountDelegate>();
    std::shared_ptr<SocialAccount> account;
};

TEST_F(SocialAccountLoginTest, ChoosesTheOnlyAccountWithoutAsking)
{
    const QStringList ids = addAccounts(SocialService::Twitter, 1);
    presenter->answer = 1;   // allow access
    account->authorizeSocialNetwork(SocialAccountType::Twitter);
    // The flag is already set when authorizeSocialNetwork returns, before any event has run.
    EXPECT_TRUE(account->isAuthorizing());
    ASSERT_TRUE(runUntil([&] { return loginEnded(); }));

    EXPECT_EQ(delegate->events, std::vector<std::string> {"login"});
    // The success report arrives while isAuthorizing is still true.
    EXPECT_TRUE(delegate->busyWhenTold);
    EXPECT_EQ(presenter->prompts.size(), 1u);   // the access question only
    EXPECT_TRUE(account->isAuthorized());
    EXPECT_EQ(account->accountId(), ids[0]);
    // The store's user_id for index 0, the prefix with "0" appended.
    EXPECT_EQ(account->properAccountId(), "900719925474090");
}

TEST_F(SocialAccountLoginTest, OffersTheFirstFourOfManyAccounts)
{
    // Six accounts are saved, but only the first four are offered as buttons.
    const QStringList ids = addAccounts(SocialService::SinaWeibo, 6);
    services::AccountStore().setAccessGranted(SocialService::SinaWeibo, true);
    // Button index 2 is the third button, user2, which matches ids[2].
    presenter->answer = 2;
    account->authorizeSocialNetwork(SocialAccountType::SinaWeibo);
    ASSERT_TRUE(runUntil([&] { return loginEnded(); }));

    ASSERT_EQ(presenter->prompts.size(), 1u);
    const services::Prompt& choice = presenter->prompts[0];
    EXPECT_EQ(choice.title, account->getSocialNetworkTitle());
    EXPECT_EQ(choice.message, "Please select an account");
    EXPECT_EQ(choice.buttons, QStringList({"user0", "user1", "user2", "user3"}));
    // The account keeps only the four offered accounts, not all six.
    EXPECT_EQ(account->accounts().size(), 4u);
    EXPECT_EQ(delegate->events, std::vector<std::string> {"login"});
    EXPECT_EQ(account->accountId(), ids[2]);
}

TEST_F(SocialAccountLoginTest, FailsAndSaysWhyWhenThereIsNoAccountOrNoAccess)
{
    struct Case { bool accessGranted; const char* message; };
    const Case cases[] = {
        {true, "We were unable to find a Twitter account on this phone. You can add Twitter accounts in the Settings app."},
        {false, "Kelmora has not been given access to Twitter. Please open iOS settings and turn on access for Kelmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // No account is saved in this test, so the granted case fails because no account exists
        // and the refused case because access is off; each case sets access again on the same
        // account.
        services::AccountStore().setAccessGranted(SocialService::Twitter, c.accessGranted);
        presenter->prompts.clear();
        delegate->events.clear();
        // The failure alert has one button, Ok, so 0 is the only answer it can take.
        presenter->answer = 0;
        account->authorizeSocialNetwork(SocialAccountType::Twitter);
        ASSERT_TRUE(runUntil([&] { return loginEnded(); }));

        ASSERT_EQ(presenter->prompts.size(), 1u);
        EXPECT_EQ(presenter->prompts[0].title, "Twitter");
        EXPECT_EQ(presenter->prompts[0].message, c.message);
        EXPECT_EQ(presenter->prompts[0].buttons, QStringList {"Ok"});
        EXPECT_EQ(delegate->events, std::vector<std::string> {"loginFailed"});
        EXPECT_FALSE(account->isAuthorized());
    }
}

TEST_F(SocialAccountLoginTest, NeverLogsInWithAnEarlierListOnceAccessIsRefused)
{
    addAccounts(SocialService::Twitter, 2);
    services::AccountStore().setAccessGranted(SocialService::Twitter, true);
    presenter->answer = 1;
    account->authorizeSocialNetwork(SocialAccountType::Twitter);
    ASSERT_TRUE(runUntil([&] { return loginEnded(); }));
    // Logout is reported at once: the events are checked without pumping the event loop.
    account->logout();
    ASSERT_EQ(delegate->events, (std::vector<std::string> {"login", "logout"}));

    // The earlier choice left no list behind; and a refusal fails whatever the alert's button.
    services::AccountStore().setAccessGranted(SocialService::Twitter, false);
    // Had the first login left its account list behind, answer 0 would pick its first account; the
    // test expects a failure instead.
    presenter->answer = 0;
    account->authorizeSocialNetwork(SocialAccountType::Twitter);
    ASSERT_TRUE(runUntil([&] { return loginEnded(); }));
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"login", "logout", "loginFailed"}));
    EXPECT_FALSE(account->isAuthorized());
}

TEST_F(SocialAccountLoginTest, IgnoresASecondLoginWhileTheFirstRuns)
{
    addAccounts(SocialService::Twitter, 1);
    account->authorizeSocialNetwork(SocialAccountType::Twitter);
    // Arrives while the Twitter login still runs, so it is dropped: the type stays Twitter and
    // only one prompt waits.
    account->authorizeSocialNetwork(SocialAccountType::SinaWeibo);
    // Runs pending events once, enough to show the first prompt without answering it.
    processEvents();
    ASSERT_EQ(presenter->waitingCount(), 1);
    EXPECT_EQ(account->socialAccountType(), SocialAccountType::Twitter);

    // Answers the waiting prompt with button 1, allowing access.
    presenter->answerNext(1);
    ASSERT_TRUE(runUntil([&] { return loginEnded(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string> {"login"});

    // Once it has ended a new login may start.
    account->authorizeSocialNetwork(SocialAccountType::Twitter);
    // isAuthorizing is true again, so the guard blocks new logins only while one is running.
    EXPECT_TRUE(account->isAuthorizing());
    ASSERT_TRUE(runUntil([&] { return loginEnded(); }));
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"login", "login"}));
}

TEST_F(SocialAccountLoginTest, NamesEachNetwork)
{
    struct Case { SocialAccountType type; QString title; QString identifier; };
    const Case cases[] = {
        {SocialAccountType::Twitter, "Twitter", "twitter"},
        {SocialAccountType::Facebook, "Facebook", "facebook"},
        {SocialAccountType::SinaWeibo, QString::fromUtf8("新浪微博"), "sinaweibo"},
    };
    for (const Case& c : cases) {
        // getSocialNetworkTitle reads the type set on the instance, while getACAccountIdentifier
        // is static and takes the type as an argument.
        account->setSocialAccountType(c.type);
        EXPECT_EQ(account->getSocialNetworkTitle(), c.title);
        EXPECT_EQ(SocialAccount::getACAccountIdentifier(c.type), c.identifier);
    }
}

}
