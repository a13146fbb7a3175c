/*
 * Tests the user's Twitter, Sina Weibo and Tumblr logins against the fixture's fake service.
 * Accounts are put into the account store, and prompts and alerts are answered by test doubles.
 * SetUp points each network's API URL setting at the fake service and attaches one RecordingLogins
 * delegate, which turns every notice into a string so tests can check what was told and in what
 * order. signOut swaps in a fresh user and attaches the recorder again. TumblrLoginTest adds a
 * shared alert presenter, the Tumblr URLs and keys, and checks each request's Authorization header
 * against an OAuth1Signer.
 */
#include "tests/model/AppDataFixtures.h"

#include "platform/kit/AlertPresenter.h"
#include "platform/net/OAuth1Signer.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/RecordingAlertPresenter.h"

#include <list>

#include <QBuffer>
#include <QRegularExpression>
#include <QUrlQuery>

using services::SocialService;

namespace {

// Records notices as strings, plus the last friend id list, so a test can compare a whole sequence
// with one QStringList.
struct RecordingLogins final : AppUserDelegate {
    QStringList events;
    QStringList friendIds;
    void didChangeForAppUser(AppUser&) override { events << "changed"; }
    void didCreateKelmoraAccountForUser(AppUser&) override { events << "signedIn"; }
    void failedToCreateKelmoraAccountForUser(AppUser&, int code) override { events << QStringLiteral("signInFailed %1").arg(code); }
    void didLoginTwitterForAppUser(AppUser&) override { events << "twitterLogin"; }
    void failedToLoginTwitterForAppUser(AppUser&) override { events << "twitterLoginFailed"; }
    void didGetTwitterDataForAppUser(AppUser&) override { events << "twitterData"; }
    void failedToGetTwitterDataForAppUser(AppUser&) override { events << "twitterDataFailed"; }
    void didGetTwitterFriendsForAppUser(AppUser&, const QStringList& ids) override
    {
        events << "twitterFriends";
        friendIds = ids;
    }
    void didLoginSinaWeiboForAppUser(AppUser&) override { events << "weiboLogin"; }
    void failedToLoginSinaWeiboForAppUser(AppUser&) override { events << "weiboLoginFailed"; }
    void didGetSinaWeiboDataForAppUser(AppUser&) override { events << "weiboData"; }
    void didLoginTumblrForAppUser(AppUser&) override { events << "tumblrLogin"; }
    void failedToLoginTumblrForAppUser(AppUser&) override { events << "tumblrLoginFailed"; }
};

class AppUserSocialLoginTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        // Both networks' API URLs lead to the one fake service, whose routes then tell the
        // requests apart by path.
        twitterUrl.emplace("twitterApiUrl", service.baseUrl());
        weiboUrl.emplace("sinaWeiboApiUrl", service.baseUrl());
        // Default answers for the account update and friend list calls, so the requests that
        // follow a login get a reply; tests route other paths as they need.
        service.route("updateAccount", {200, "{}"});
        service.route("allFriends", {200, R"({"friends": []})"});
        // Starts with the user AppData already holds, which the picture test treats as signed in
        // with the name Me.
        user = appData->user();
        user->addDelegate(recorder);
    }

    // Saves count accounts of one network, named user0, user1… with user ids 500, 501…, and
    // returns the identifiers the store hands back. A new AccountStore is made on each call, yet
    // earlier accounts still count: after calls with 1 and then 2 the choice shows three accounts.
    QStringList addAccounts(SocialService network, int count)
    {
        services::AccountStore store;
        QStringList identifiers;
        for (int i = 0; i < count; ++i) {
            services::SocialNetworkAccount account;
            account.service = network;
            account.username = QStringLiteral("user%1").arg(i);
            account.properties.insert("user_id", QStringLiteral("%1").arg(500 + i));
            identifiers.append(store.saveAccount(account));
        }
        return identifiers;
    }

    // The recorder has to be attached again because it was added to the old user object, not to
    // AppData.
    void signOut()
    {
        appData->setUser(AppUser::user());
        user = appData->user();
        user->addDelegate(recorder);
    }

    // True once the named notice has been recorded, false if runUntil gives up first.
    bool told(const char* event) { return runUntil([&] { return recorder->events.contains(event); }); }

    ScopedFakePromptPresenter presenter;
    std::optional<ScopedSetting> twitterUrl, weiboUrl;
    std::shared_ptr<AppUser> user;
    // One recorder serves the whole test across signOut calls, so tests clear its events between
    // steps.
    std::shared_ptr<RecordingLogins> recorder = std::make_shared<RecordingLogins>();
};

TEST_F(AppUserSocialLoginTest, TwitterLoginWithNoneOneOrSeveralAccounts)
{
    service.route("1/account/verify_credentials", {200, R"({"screen_name": "tess", "id_str": "777"})"});
    service.route("createAccountTwitter", {200, R"({"id": "52", "kmr_token": "t-52"})"});
    presenter->answer = 1;   // allow access; with several accounts, choose the second

    // No account on the computer: the login fails with the alert that says so.
    EXPECT_FALSE(AppUser::canAuthorizeTwitter());
    // Signed out, so a login that succeeds would go on to the sign-up.
    signOut();
    user->authorizeWithTwitter();
    ASSERT_TRUE(told("twitterLoginFailed"));
    // Compared through the localized text lookup, so the check holds in whatever language the
    // texts are in.
    EXPECT_EQ(presenter->prompts.back().message, MivoGetLocalizedText(206));
    EXPECT_FALSE(user->isAuthorizedWithTwitter());

    // One account: chosen without asking; a signed-out user goes on to the sign-up with its profile.
    const QStringList first = addAccounts(SocialService::Twitter, 1);
    EXPECT_TRUE(AppUser::canAuthorizeTwitter());
    recorder->events.clear();
    // Counting prompts beforehand lets the single-account case show that no new prompt was made.
    const size_t promptsBefore = presenter->prompts.size();
    user->authorizeWithTwitter();
    ASSERT_TRUE(told("signedIn"));
    // The login comes first and then the profile data; the sign-up after them sends the profile's
    // id_str as tw_id.
    EXPECT_EQ(recorder->events.mid(0, 2), (QStringList {"twitterLogin", "twitterData"}));
    EXPECT_EQ(user->twitterAccountId(), first[0]);
    EXPECT_EQ(user->twitterUserData().value("screen_name").toString(), "tess");
    EXPECT_EQ(service.requests("createAccountTwitter").value(0).fields.value("tw_id"), "777");
    EXPECT_EQ(presenter->prompts.size(), promptsBefore) << "no choice for a single account";
    // A successful Twitter login also turns on sharing to Twitter in the default sharing options.
    EXPECT_TRUE(appData->defaultSharingOptions()->sharingOnTwitter());

    // Several accounts: the person chooses among them.
    const QStringList more = addAccounts(SocialService::Twitter, 2);
    signOut();
    recorder->events.clear();
    user->authorizeWithTwitter();
    ASSERT_TRUE(told("twitterLogin"));
    const services::Prompt& choice = presenter->prompts.back();
    EXPECT_EQ(choice.title, "Twitter");
    EXPECT_EQ(choice.message, MivoGetLocalizedText(62));
    // One button per stored account by username: user0 from the first addAccounts call, then user0
    // and user1 from the second. Answer 1 picks the second entry, the first account of the later
    // call, so more[0] is the account kept.
    EXPECT_EQ(choice.buttons, (QStringList {"user0", "user0", "user1"}));
    EXPECT_EQ(user->twitterAccountId(), more[0]);

    // Logging out forgets the account at once and the account object after its report.
    ASSERT_TRUE(told("signedIn"));
    user->logoutFromTwitter();
    EXPECT_FALSE(user->isAuthorizedWithTwitter());
    // The account id is cleared at once by logoutFromTwitter; the account object is gone only
    // after pending events run.
    processEvents();
    EXPECT_FALSE(user->twitterAccount());
}

TEST_F(AppUserSocialLoginTest, ASignedInUserTakesAnEmptyProfileTextAndThePictureFromTwitter)
{
    addAccounts(SocialService::Twitter, 1);
    presenter->answer = 1;
    // A 30 by 30 image encoded as PNG for the picture route; the buffer's scope ends before the
    // bytes are used.
    const QImage picture(30, 30, QImage::Format_RGB32);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    service.route("pics/t_bigger", {200, png, "image/png"});
    // The profile names the picture t_normal.png, while the only picture route is pics/t_bigger,
    // and the test waits for one request there.
    service.route("1/account/verify_credentials", {200, QStringLiteral(R"({"screen_name": "tess", "description": "loops",
        "profile_image_url": "%1/pics/t_normal.png"})").arg(service.baseUrl()).toUtf8()});
    // An empty profile text is what lets the Twitter description be taken.
    user->setDescription("");
    user->authorizeWithTwitter();
    ASSERT_TRUE(told("twitterData"));
    EXPECT_EQ(user->name(), "Me") << "a name of the user's own stays";
    EXPECT_EQ(user->description(), "loops");
    EXPECT_TRUE(recorder->events.contains("changed"));
    EXPECT_FALSE(recorder->events.contains("signedIn")) << "already signed in: no sign-up";
    // The picture download and the account update that carries the new profile must both reach the
    // service.
    ASSERT_TRUE(runUntil([&] { return service.requests("pics/t_bigger").size() == 1; }));
    ASSERT_TRUE(waitForRequests("updateAccount", 1));

    // Friends: a cancelled request's result is told to nobody.
    service.route("1/friends/ids", {200, R"({"ids": [9007199254740993, 12]})"});
    user->getFriendsForTwitter();
    ASSERT_TRUE(told("twitterFriends"));
    EXPECT_EQ(recorder->friendIds, (QStringList {"9007199254740993", "12"}));
    // Friend ids go only to the delegate; the user's own twitterFriends list stays empty.
    EXPECT_TRUE(user->twitterFriends().isEmpty());
    recorder->events.clear();
    // A held reply keeps the request pending, so it can be cancelled while in flight and only then
    // answered by release.
    service.route("1/friends/ids", FakeReply::hold(200, R"({"ids": [1]})"));
    user->getFriendsForTwitter();
    ASSERT_TRUE(runUntil([&] { return service.pending("1/friends/ids") == 1; }));
    user->cancelFriendsRequestForTwitter();
    service.release();
    // Waits for the account to finish the cancelled request, then processEvents runs any queued
    // notices before the checks.
    ASSERT_TRUE(runUntil([&] { return !user->twitterAccount()->isGettingFriends(); }));
    processEvents();
    EXPECT_FALSE(recorder->events.contains("twitterFriends"));
    EXPECT_TRUE(user->twitterFriends().isEmpty());
}

TEST_F(AppUserSocialLoginTest, SinaWeiboLoginsNeverSignUp)
{
    presenter->answer = 1;
    // A picture URL is given, yet the check at the end shows no picture download was started for
    // Weibo.
    service.route("2/users/show", {200, R"({"screen_name": "chen", "profile_image_url": "http://127.0.0.1:9/p.jpg"})"});
    signOut();
    user->authorizeWithSinaWeibo();
    ASSERT_TRUE(told("weiboLoginFailed")) << "no account on the computer";

    addAccounts(SocialService::SinaWeibo, 1);
    EXPECT_TRUE(AppUser::canAuthorizeSinaWeibo());
    recorder->events.clear();
    user->authorizeWithSinaWeibo();
    ASSERT_TRUE(told("weiboData"));
    // Exactly these two notices, with no sign-up or sign-in notice after them.
    EXPECT_EQ(recorder->events, (QStringList {"weiboLogin", "weiboData"}));
    EXPECT_EQ(user->sinaWeiboUserData().value("screen_name").toString(), "chen");
    EXPECT_TRUE(user->isAuthorizedWithSinaWeibo());
    // The Weibo login leaves the user not signed in to Kelmora and sends no sign-up request.
    EXPECT_FALSE(user->isAuthorizedWithKelmora());
    EXPECT_TRUE(service.requests("createAccountTwitter").isEmpty());
    EXPECT_FALSE(user->downloadProfilePicRequest());
}

// Tumblr's two hosts answered by the fake service, the alerts answered by the test.
class TumblrLoginTest : public AppUserSocialLoginTest {
protected:
    // The recording presenter becomes the shared one, so the alerts the user model shows can be
    // read and clicked by the test.
    void SetUp() override
    {
        AppUserSocialLoginTest::SetUp();
        kit::AlertPresenter::setShared(alerts);
        // Kept in a list so one test can drop every Tumblr setting with clear().
        settings.emplace_back("tumblrWebUrl", service.baseUrl());
        settings.emplace_back("tumblrApiUrl", service.baseUrl());
        settings.emplace_back("tumblrConsumerKey", "ck-50");
        settings.emplace_back("tumblrConsumerSecret", "cs-50");
    }
    void TearDown() override
    {
        kit::AlertPresenter::setShared(nullptr);
        AppUserSocialLoginTest::TearDown();
    }

    // Answers the login alert with the address and password.
    void typeLogin(const QString& email, const QString& password)
    {
        // Fails the test at once unless there is a topmost alert with exactly two text fields;
        // then fills both and clicks the first button other than cancel.
        const auto alert = alerts->top();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->numberOfTextFields(), 2);
        alert->textFieldAtIndex(0)->setText(email);
        alert->textFieldAtIndex(1)->setText(password);
        alert->clickButtonAtIndex(alert->firstOtherButtonIndex());
    }

    // The Authorization header's signature is the one the signer makes for the request as it was sent.
    static void expectSigned(const RecordedRequest& request, const QUrl& url, const net::QueryPairs& form,
                             const QString& token, const QString& tokenSecret)
    {
        // The fields below are read from the header as it was received. The header is rebuilt with
        // the test's own signer from the same method, URL, form, nonce and timestamp, so equality
        // shows the signature covers exactly what was sent. The token request passes an empty
        // token and secret.
        const QString header = request.header("Authorization");
        const auto field = [&](const char* name) {
            // Matches name="value" and percent-decodes the value; a missing field gives an empty
            // string, since captured(1) of a failed match is empty.
            const QRegularExpression pattern(QStringLiteral("%1=\"([^\"]*)\"").arg(name));
            return QUrl::fromPercentEncoding(pattern.match(header).captured(1).toLatin1());
        };
        EXPECT_EQ(field("oauth_consumer_key"), "ck-50");
        EXPECT_EQ(field("oauth_signature_method"), "HMAC-SHA1");
        EXPECT_EQ(field("oauth_token"), token);
        const net::OAuth1Signer signer({"ck-50", "cs-50", token, tokenSecret});
        const QString expected = signer.authorizationHeader(request.method.toLatin1(), url, form, field("oauth_nonce"),
                                                            field("oauth_timestamp"));
        // The rebuilt header is percent-decoded before it is compared with the header as received.
        EXPECT_EQ(header, QUrl::fromPercentEncoding(expected.toLatin1()));
    }

    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::list<ScopedSetting> settings;
};

TEST_F(TumblrLoginTest, SignsInWithXAuthAndKeepsThePrimaryBlog)
{
    // The secret comes first and is percent-encoded, so s%2F1 must come back as s/1.
    service.route("oauth/access_token", {200, "oauth_token_secret=s%2F1&oauth_token=tok-1", "application/x-www-form-urlencoded"});
    // Two blogs with the primary one second, so taking the first blog would give the wrong host.
    service.route("v2/user/info", {200, R"({"meta": {"status": 200}, "response": {"user": {"blogs": [
        {"name": "x", "url": "http://x.tumblr.com/", "primary": false},
        {"name": "y", "url": "http://y.tumblr.com/", "primary": true}]}}})"});
    user->authorizeWithTumblr();
    user->authorizeWithTumblr();   // the alert is up: nothing more
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->top()->title(), "Tumblr");
    EXPECT_EQ(alerts->top()->textFieldAtIndex(0)->placeholder(), MivoGetLocalizedText(138));
    // Both fields show the clear button only while editing.
    for (int field : {0, 1})
        EXPECT_EQ(alerts->top()->textFieldAtIndex(field)->clearButtonMode(), kit::TextField::ViewMode::WhileEditing);
    // The password holds a space, & and =, which must survive form encoding; the sent form is
    // checked below.
    typeLogin("zoe@example.org", "pa ss&=");
    ASSERT_TRUE(told("tumblrLogin"));

    // The pairs of the token reply are read by name; the blog is the primary one.
    EXPECT_EQ(user->tumblrAccessToken(), "tok-1");
    EXPECT_EQ(user->tumblrAccessSecret(), "s/1");
    EXPECT_EQ(user->tumblrHostName(), "y.tumblr.com");
    EXPECT_TRUE(user->isAuthorizedWithTumblr());
    // The typed password is dropped once the login succeeds.
    EXPECT_TRUE(user->tumblrPassword().isEmpty());
    EXPECT_TRUE(appData->defaultSharingOptions()->sharingOnTumblr());

    const auto token = service.requests("oauth/access_token");
    ASSERT_EQ(token.size(), 1);
    EXPECT_EQ(token[0].method, "POST");
    // Read as a URL query, so the checks below see the decoded values.
    const QUrlQuery form(QString::fromUtf8(token[0].body));
    EXPECT_EQ(form.queryItemValue("x_auth_username", QUrl::FullyDecoded), "zoe@example.org");
    EXPECT_EQ(form.queryItemValue("x_auth_password", QUrl::FullyDecoded), "pa ss&=");
    EXPECT_EQ(form.queryItemValue("x_auth_mode"), "client_auth");
    // The token request is signed with no token yet, and its three form fields are part of what is
    // signed.
    expectSigned(token[0], QUrl(service.baseUrl() + "/oauth/access_token"),
                 {{"x_auth_username", "zoe@example.org"}, {"x_auth_password", "pa ss&="}, {"x_auth_mode", "client_auth"}},
                 "", "");
    const auto info = service.requests("v2/user/info");
    ASSERT_EQ(info.size(), 1);
    // The info request is signed with the token and secret from the token reply.
    expectSigned(info[0], QUrl(service.baseUrl() + "/v2/user/info"), {}, "tok-1", "s/1");

    // Only loopback test servers may be plain HTTP; a Tumblr host is always reached over https.
    ScopedSetting web("tumblrWebUrl", "http://www.tumblr.test/");
    ScopedSetting api("tumblrApiUrl", "http://api.tumblr.test");
    // The http scheme of a non-loopback host in the setting comes back as https.
    EXPECT_EQ(AppUser::tumblrAccessTokenUrl().toString(), "https://www.tumblr.test/oauth/access_token");
    EXPECT_EQ(AppUser::tumblrUserInfoUrl().toString(), "https://api.tumblr.test/v2/user/info");
}

TEST_F(TumblrLoginTest, ARefusedOrUnreadableLoginOffersARetryAndKeepsNoStaleToken)
{
    // Each case pairs a token reply with a blog info reply; a default FakeReply is given where the
    // token reply alone should end the login.
    struct Case { const char* name; FakeReply token; FakeReply info; };
    // From a refused, unparsable, incomplete or failing token request to a good token whose blog
    // lookup finds no blogs or is refused in its JSON status; every case must end at the retry
    // alert.
    const Case cases[] = {
        {"refused", {401, "oauth_problem=bad", "text/plain"}, {}},
        {"unparsable", {200, "a=b", "text/plain"}, {}},
        {"a single pair", {200, "oauth_token=t", "text/plain"}, {}},
        {"server error", {500, "", "text/plain"}, {}},
        {"no blogs", {200, "oauth_token=t&oauth_token_secret=s", "text/plain"}, {200, R"({"meta": {"status": 200}, "response": {"user": {"blogs": []}}})"}},
        {"blog reply refused in its body", {200, "oauth_token=t&oauth_token_secret=s", "text/plain"}, {200, R"({"meta": {"status": 401}})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A login of before, whose token must not survive a failed new login.
        user->setTumblrAccessToken("old-token");
        user->setTumblrAccessSecret("old-secret");
        service.route("oauth/access_token", c.token);
        service.route("v2/user/info", c.info);
        // Cleared for each case, so the last check sees only this attempt's notices.
        recorder->events.clear();
        user->authorizeWithTumblr();
        typeLogin("zoe@example.org", "pw");
        ASSERT_TRUE(runUntil([&] { return user->tumblrRetryAlertView() != nullptr; }));
        EXPECT_EQ(user->tumblrRetryAlertView()->message(), MivoGetLocalizedText(65));
        EXPECT_FALSE(user->isAuthorizingTumblr());
        // Whether cleared or replaced, the earlier token must not survive the failed login.
        EXPECT_NE(user->tumblrAccessToken(), "old-token");
        EXPECT_FALSE(user->isAuthorizedWithTumblr());
        EXPECT_TRUE(recorder->events.isEmpty()) << "a retry is offered before anyone is told";

        // Retry shows the login alert again with the address typed; giving up there tells the delegates once.
        user->tumblrRetryAlertView()->clickButtonAtIndex(user->tumblrRetryAlertView()->firstOtherButtonIndex());
        ASSERT_TRUE(alerts->top());
        EXPECT_EQ(alerts->top()->textFieldAtIndex(0)->text(), "zoe@example.org");
        EXPECT_TRUE(alerts->top()->textFieldAtIndex(1)->text().isEmpty()) << "the password lived only for its request";
        // Cancelling the login alert shown again ends the attempt: one failure notice and no alert
        // left up.
        alerts->top()->clickButtonAtIndex(alerts->top()->cancelButtonIndex());
        EXPECT_EQ(recorder->events, QStringList {"tumblrLoginFailed"});
        EXPECT_TRUE(alerts->shown.empty());
    }
}

TEST_F(TumblrLoginTest, WithoutSettingsTheLoginSaysItIsNotConfigured)
{
    // Destroying the scoped settings removes the Tumblr URLs and keys this fixture set.
    settings.clear();
    user->authorizeWithTumblr();
    // The failure is told at once, and the alert shown has no login fields.
    EXPECT_EQ(recorder->events, QStringList {"tumblrLoginFailed"});
    ASSERT_TRUE(alerts->top());
    EXPECT_TRUE(alerts->top()->message().contains("not configured"));
    EXPECT_EQ(alerts->top()->numberOfTextFields(), 0);
    EXPECT_FALSE(user->isAuthorizingTumblr());
}

}
