/*
 * Drives the onboarding intro through Facebook and Twitter sign-in for a user who already has
 * creations, and checks that a Twitter login on a signed-in user follows the computer's account
 * store across activations. The fixture routes the fake service's Twitter credential check and
 * account update before every test. Each sign-in test adds its own account-creation reply and then
 * taps a network button. Both sign-in tests end in finishOnboarding, which waits for the
 * find-friends step, checks the analytics the login recorded, completes that step and expects the
 * friends view with no blocking overlay.
 */
#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/services/AccountStore.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/onboarding/IntroController.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/WindowInput.h"

#include <QUrlQuery>

#include <list>

namespace {

// A returning user signs in through Facebook (the browser login, played by the test) or Twitter (an account of
// the computer), against the fake service standing in for the networks too.
class SocialSignInTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        useFakeFacebook();
        // Points the Twitter API at the fake service, so the credential check routed below answers
        // the app's Twitter calls.
        settings.emplace_back("twitterApiUrl", service.baseUrl());
        // Every Twitter login verifies credentials against this route; its id_str, 777, is the
        // value the Twitter test later expects as tw_id in its createAccountTwitter request.
        service.route("1/account/verify_credentials", {200, R"({"screen_name": "tess", "id_str": "777"})"});
        // The account update after a login is answered with an empty JSON object.
        service.route("updateAccount", {200, "{}"});
    }

    // The shared end of both sign-in tests; accountType is the account_type that
    // LoginExistingAccount must carry. Its ASSERTs end only this helper, not the calling test.
    void finishOnboarding(const char* accountType)
    {
        ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; }));
        // Both routed creation replies give all_creations_count above zero, 4 for Facebook and 2
        // for Twitter, which is the case checked here.
        EXPECT_EQ(findFriendsAutoFollow, false) << "a user with creations follows nobody automatically";
        EXPECT_TRUE(eventNames().contains("LoginExistingAccount"));
        EXPECT_EQ(analytics->last("LoginExistingAccount").properties.value("account_type"), accountType);
        // CreatedAccount is recorded for the existing account too; EmailUser false marks it as a
        // network login.
        EXPECT_EQ(analytics->last("CreatedAccount").properties.value("EmailUser"), false);
        finishFindFriends();
        // The intro must be gone after find-friends completes before the root view's state is
        // read.
        ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
        EXPECT_EQ(app->rootController()->viewState(), RootViewStateFriends);
        EXPECT_FALSE(MivoIsBlockingOverlayShown());
    }

    // Lives for the whole fixture so the Twitter test can read and tap the drawn access prompts.
    ScopedDrawnPrompts prompts;
};

TEST_F(SocialSignInTest, AReturningUserSignsInWithFacebook)
{
    // Routed before launch so the creation call after the Facebook login returns id 51; the test
    // ends by expecting that id on the current user.
    service.route("createAccountFacebook",
                  {200, R"({"id": "51", "kmr_token": "t-51", "created_at": "2024-05-01T10:00:00+0000", "all_creations_count": 4})"});
    launch();
    ASSERT_TRUE(intro());
    tapInWindow(*intro()->getStartedButton());
    // Lets the intro's change after the start tap run before the Facebook button is tapped.
    advance(0.3);
    tapInWindow(*intro()->facebookButton());
    // Right after the tap the identity manager reports state 1 and the blocking overlay is already
    // up, before anything returns from the browser.
    EXPECT_EQ(intro()->identityManager()->state(), 1);
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    // Exactly one URL was handed to the opener, the OAuth dialog; comeBackFromFacebook then plays
    // the browser's return.
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.front().path(), "/dialog/oauth");
    comeBackFromFacebook();
    finishOnboarding("facebook");
    EXPECT_EQ(analytics->last("CreatedAccount").properties.value("FacebookUser"), true);
    EXPECT_EQ(currentUser()->objectId(), "51");
}

TEST_F(SocialSignInTest, AReturningUserSignsInWithTwitterAndARefusedLoginLeavesTheIntroAsItWas)
{
    launch();
    ASSERT_TRUE(intro());
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);

    // No Twitter account on the computer: the login is refused, the overlay goes and nothing else changes.
    tapInWindow(*intro()->twitterButton());
    // Each runUntil waits for the next drawn prompt to open; the first asks for access to the
    // computer's Twitter accounts.
    ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the login asked nothing";
    EXPECT_EQ(prompts->prompts.back().title, "Allow Access to Twitter Accounts?");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the missing account was not told";
    EXPECT_EQ(prompts->prompts.back().title, "Twitter");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
    // After the refusal the identity manager is back at state 0, and the intro is left in connect
    // mode with no find-friends step made.
    ASSERT_TRUE(runUntil([&] { return intro()->identityManager()->state() == 0; }));
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(intro()->mode(), IntroModeConnect);
    EXPECT_TRUE(findFriendsStep == nullptr);

    // With an account present and its reply routed, the same button signs in without any prompt:
    // state 2 right after the tap.
    addTwitterAccount();
    service.route("createAccountTwitter",
                  {200, R"({"id": "52", "kmr_token": "t-52", "created_at": "2024-05-01T10:00:00+0000", "all_creations_count": 2})"});
    tapInWindow(*intro()->twitterButton());
    EXPECT_EQ(intro()->identityManager()->state(), 2);
    finishOnboarding("twitter");
    EXPECT_EQ(analytics->last("CreatedAccount").properties.value("TwitterUser"), true);
    // The first createAccountTwitter request carries tw_id 777, the id_str from the credential
    // check routed in SetUp.
    EXPECT_EQ(service.requests("createAccountTwitter").value(0).fields.value("tw_id"), "777");
}

}

// At every activation the app keeps a Twitter login while the computer still holds its account, drops it once the
// account is gone, and asks the service for the signed-in user's profile when the own-profile tab opens.
TEST_F(SocialSignInTest, ATwitterLoginLastsAsLongAsTheComputersAccount)
{
    // An account saved in the computer's account store; the identifier it returns is what links
    // the signed-in user to it.
    services::SocialNetworkAccount account;
    account.service = services::SocialService::Twitter;
    account.username = QStringLiteral("tess");
    account.properties.insert("user_id", QStringLiteral("777"));
    const QString identifier = services::AccountStore().saveAccount(account);
    saveSignedInUser(0, [&](AppUser& user) { user.setTwitterAccountId(identifier); });
    service.route("userInfo", {200, R"({"id": "42", "name": "Ada", "followers_count": 7})"});
    launch();
    ASSERT_TRUE(currentUser());
    EXPECT_TRUE(currentUser()->isAuthorizedWithTwitter()) << "the computer still offers the account";

    // Opening tab 4 must send at least one userInfo request to the service.
    tapTab(4);
    ASSERT_TRUE(runUntil([&] { return !service.requests("userInfo").isEmpty(); })) << "the own profile is refreshed";

    // The account is removed first, then a resign and become-active cycle triggers the check;
    // processEvents lets it run before the assertion.
    ASSERT_TRUE(services::AccountStore().removeAccount(identifier));
    app->lifeCycle().resignActive();
    app->lifeCycle().becomeActive();
    processEvents();
    EXPECT_FALSE(currentUser()->isAuthorizedWithTwitter()) << "the account left the computer";
}
