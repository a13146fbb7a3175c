/*
 * Tests the browser-based Facebook login of AppUser against the fixture's fake HTTP service. The
 * user opens an authorize page through the recording Browser, and the test plays the browser by
 * calling the local redirect receiver with a code and the state. The user then exchanges the code,
 * reads the profile and signs up. RecordingFacebook turns each delegate callback into one word, so
 * tests can wait for a notice or compare their order. SetUp installs the Browser as the shared
 * opener and adds the settings and routes before creating the user; TearDown removes the opener.
 */
#include "tests/model/AppDataFixtures.h"

#include "platform/kit/UrlOpener.h"
#include "platform/net/DataRequest.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/QtPrinters.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <list>

namespace {

// Each callback appends one word to events, so a test can wait for one word with told() or compare
// the whole sequence.
struct RecordingFacebook final : AppUserDelegate {
    QStringList events;
    QJsonArray friends;
    void didCreateKelmoraAccountForUser(AppUser&) override { events << "signedIn"; }
    void didLoginFacebookForAppUser(AppUser&) override { events << "login"; }
    void failedToLoginFacebookForAppUser(AppUser&) override { events << "loginFailed"; }
    void didGetFacebookDataForAppUser(AppUser&) override { events << "data"; }
    void failedToGetFacebookDataForAppUser(AppUser&) override { events << "dataFailed"; }
    void didGetFacebookFriendsForAppUser(AppUser&, const QJsonArray& result) override
    {
        events << "friends";
        // Overwritten on every delivery, so a friends reply that never arrives leaves the earlier
        // array in place.
        friends = result;
    }
    void didLogoutFacebookForAppUser(AppUser&) override { events << "logout"; }
    void didChangeForAppUser(AppUser&) override { events << "changed"; }
};

// The social-mode popup, which the app itself never shows.
struct FakePopup final : FacebookTimelineAlert {
    bool switchOn = false;
    // Counts calls, so a test can check one dismissal per tap: 1 after the first invite, 4 after
    // the three invite taps and Done.
    int dismissals = 0;
    bool isSocialModeSwitchOn() const override { return switchOn; }
    void dismissAlert() override { ++dismissals; }
};

// Stands in for the desktop browser: keeps the pages it was asked to open.
struct Browser final : kit::UrlOpener {
    QList<QUrl> opened;
    // Every URL is kept in order and lastPage() reads the newest; returning true tells the caller
    // the page opened.
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

// The Facebook endpoints answered by the fake service; the test plays the person in the browser.
class AppUserFacebookTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        // The user's authorize page lands in browser->opened instead of a real browser; TearDown
        // sets it back to nullptr so no later test reaches this fixture's Browser.
        kit::UrlOpener::setShared(browser);
        // The settings live only as long as the list, so settings.clear() leaves the login
        // unconfigured.
        settings.emplace_back("facebookAppId", "123456789012345");
        settings.emplace_back("facebookAuthorizeUrl", service.baseUrl() + "/dialog/oauth");
        settings.emplace_back("facebookTokenUrl", service.baseUrl() + "/oauth/token");
        settings.emplace_back("facebookGraphUrl", service.baseUrl());
        // expires_in is 5184000 seconds: the first test expects the expiry at clock now plus that
        // amount, and advancing 5184001 seconds puts it one second past.
        service.route("oauth/token", {200, R"({"access_token": "fb-1", "token_type": "bearer", "expires_in": 5184000})"});
        service.route("me", {200, R"({"id": "1001", "name": "Fay", "email": "fay@example.org", "username": "fay"})"});
        service.route("createAccountFacebook", {200, R"({"id": "51", "kmr_token": "t-51"})"});
        service.route("allFriends", {200, R"({"friends": []})"});
        service.route("updateAccount", {200, "{}"});
        // A new signed-out user with the recorder, so each test starts without a login.
        appData->setUser(AppUser::user());
        user = appData->user();
        user->addDelegate(recorder);
    }
    void TearDown() override
    {
        kit::UrlOpener::setShared(nullptr);
        AppDataTest::TearDown();
    }

    // Precondition: at least one page was opened, because last() on an empty QList is undefined.
    QUrlQuery lastPage() const { return QUrlQuery(browser->opened.last()); }

    // The browser follows the authorize page's redirect with query; the status of the receiver's answer, 0
    // when nothing answered.
    int comeBack(const QString& query)
    {
        // redirect_uri comes percent-encoded inside the authorize URL, so it is decoded fully to
        // get the loopback receiver's address.
        const QUrl redirect(lastPage().queryItemValue("redirect_uri", QUrl::FullyDecoded));
        // The query is appended as given, so callers must percent-encode values such as the state.
        auto request = net::DataRequest::make(QUrl(redirect.toString() + "?" + query));
        bool done = false;
        // Success and failure both end the wait, so an HTTP error or a closed port still returns;
        // with nobody listening the status stays 0.
        auto callbacks = net::RequestCallbacks::make([&](const auto&) { done = true; }, [&](const auto&) { done = true; });
        request->setDelegate(callbacks);
        request->start();
        // EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a
        // timeout is recorded and the status is still returned.
        EXPECT_TRUE(runUntil([&] { return done; }));
        return request->responseStatusCode();
    }

    // Tests echo this value back so the receiver can match the return to this login.
    QString sentState() const { return lastPage().queryItemValue("state", QUrl::FullyDecoded); }

    // True once the word is among the recorded events within runUntil's wait; the result is meant
    // to be asserted.
    bool told(const char* event) { return runUntil([&] { return recorder->events.contains(event); }); }

    // A fatal failure inside this void helper returns only from logIn, so callers follow it with
    // their own checks such as told("signedIn").
    void logIn()
    {
        user->authorizeWithFacebook();
        ASSERT_EQ(comeBack("code=c-1&state=" + QUrl::toPercentEncoding(sentState())), 200);
        ASSERT_TRUE(told("data"));
    }

    std::shared_ptr<Browser> browser = std::make_shared<Browser>();
    // A std::list never moves its elements as it grows, so each ScopedSetting stays where it was
    // built.
    std::list<ScopedSetting> settings;
    std::shared_ptr<AppUser> user;
    std::shared_ptr<RecordingFacebook> recorder = std::make_shared<RecordingFacebook>();
};

TEST_F(AppUserFacebookTest, TheBrowserLoginSignsUpASignedOutUser)
{
    user->authorizeWithFacebook();
    EXPECT_TRUE(user->isAuthorizingFB());
    ASSERT_EQ(browser->opened.size(), 1);
    const QUrl page = browser->opened.last();
    EXPECT_EQ(page.path(), "/dialog/oauth");
    const QUrlQuery query = lastPage();
    EXPECT_EQ(query.queryItemValue("client_id"), "123456789012345");
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    // Decoded because the comma between the two scopes may arrive percent-encoded.
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "publish_actions,email");
    // With S256 the challenge must be the unpadded base64url SHA-256 of the verifier, which the
    // exchange check below recomputes.
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_GT(redirect.port(), 0);
    // The state must be long enough (40 characters or more) that a return cannot just guess it.
    EXPECT_GE(sentState().size(), 40);

    EXPECT_EQ(comeBack("code=c-1&state=" + QUrl::toPercentEncoding(sentState())), 200);
    ASSERT_TRUE(told("signedIn"));
    // Only the first two notices are compared in order; signedIn comes later, which is why it is
    // awaited first.
    EXPECT_EQ(recorder->events.mid(0, 2), (QStringList {"login", "data"}));
    EXPECT_FALSE(user->isAuthorizingFB());

    // The code went back with the PKCE verifier of the challenge sent.
    const auto exchange = service.requests("oauth/token");
    ASSERT_EQ(exchange.size(), 1);
    const QUrlQuery form(QString::fromUtf8(exchange[0].body));
    EXPECT_EQ(form.queryItemValue("code"), "c-1");
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    // The exchange must repeat the exact redirect_uri of the authorize page.
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect.toString());
    const QByteArray verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toLatin1();
    EXPECT_EQ(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              query.queryItemValue("code_challenge").toLatin1());

    // The profile, read with the token in a header, filled the user and signed it up.
    const auto me = service.requests("me");
    ASSERT_EQ(me.size(), 1);
    EXPECT_EQ(me[0].header("Authorization"), "Bearer fb-1");
    EXPECT_EQ(user->facebookAccessToken(), "fb-1");
    EXPECT_EQ(user->facebookAccessTokenExpirationDate(), clock().currentDateTime().addSecs(5184000));
    EXPECT_EQ(user->email(), "fay@example.org");
    EXPECT_EQ(user->altEmails(), QStringList {"fay@facebook.com"});
    // The requested scope split at its comma.
    EXPECT_EQ(user->facebookPermissions(), (QStringList {"publish_actions", "email"}));
    // value(0) gives an empty request when none was sent, so a missing sign-up fails the
    // comparison instead of crashing.
    EXPECT_EQ(service.requests("createAccountFacebook").value(0).fields.value("fb_access"), "fb-1");
    EXPECT_TRUE(appData->defaultSharingOptions()->sharingOnFacebook());
    EXPECT_TRUE(interfaceState->socialMode);

    // The token is in the private token store, not in the archive.
    QFile store(services::TokenStore::storePath());
    EXPECT_TRUE(store.exists());
    // Neither the group nor others may read the store; only the owner's bits may be set.
    EXPECT_EQ(store.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The archive leaves the token out, so the restored user below can only have it from the token
    // store.
    EXPECT_FALSE(base::archivedData("RootObject", *appData).contains("fb-1"));
    const auto restored = archiveRoundTrip(*user);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->facebookAccessToken(), "fb-1");
    EXPECT_TRUE(restored->isAuthorizedWithFacebook());
    // A user with another id gets nothing from this user's stored token.
    EXPECT_TRUE(makeUser("7", "Other")->facebookAccessToken().isEmpty());

    // Friends, and a cancelled friends request that tells nobody.
    service.route("me/friends", {200, R"({"data": [{"id": "2002", "name": "Gus"}]})"});
    user->getFriendsForFacebook();
    ASSERT_TRUE(told("friends"));
    EXPECT_EQ(recorder->friends.size(), 1);
    // Cleared so the check below sees only what the cancelled request caused.
    recorder->events.clear();
    user->getFriendsForFacebook();
    user->cancelFriendsRequestForFacebook();
    // Waiting until the service has had both requests lets the cancelled reply come back before
    // checking that nobody was told.
    ASSERT_TRUE(runUntil([&] { return service.requests("me/friends").size() == 2; }));
    processEvents();
    EXPECT_FALSE(recorder->events.contains("friends"));

    // The token runs out on the clock.
    clock().advance(5184001);
    // One second past expires_in: the login counts as expired at once, with no request.
    EXPECT_FALSE(user->isAuthorizedWithFacebook());
}

// Three returns that must not log in: a wrong state, no state, and a decline that carries the
// right state. Each fails without a token exchange, the browser still gets 200, and the receiver
// then closes.
TEST_F(AppUserFacebookTest, AReturnWithoutTheStateSentIsRefused)
{
    struct Case { const char* name; QString query; bool rightState; };
    const Case cases[] = {
        {"a wrong state", "code=c-1&state=forged", false},
        {"no state", "code=c-1", false},
        {"the person declined", "error=access_denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        user->authorizeWithFacebook();
        const QString state = sentState();
        // Only the decline gets the real state, so its failure comes from the error itself and not
        // from the state check.
        const QString query = c.rightState ? c.query + "&state=" + QUrl::toPercentEncoding(state) : c.query;
        EXPECT_EQ(comeBack(query), 200);
        ASSERT_TRUE(told("loginFailed"));
        EXPECT_FALSE(user->isAuthorizingFB());
        EXPECT_FALSE(user->isAuthorizedWithFacebook());
        EXPECT_TRUE(service.requests("oauth/token").isEmpty());
        // The receiver took its one request: the right state now finds nobody listening.
        EXPECT_EQ(comeBack("code=c-1&state=" + QUrl::toPercentEncoding(state)), 0);
        // Lets any late reply run before checking again that no exchange was sent.
        settle();
        EXPECT_TRUE(service.requests("oauth/token").isEmpty());
    }
}

TEST_F(AppUserFacebookTest, AReturnThatNeverArrivesWholeEndsTheLogin)
{
    user->authorizeWithFacebook();
    const QUrl redirect(lastPage().queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // A raw socket, so the test can send part of a request line that DataRequest would always
    // complete.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    ASSERT_TRUE(runUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
    // No line end, so the receiver never has a whole request.
    silent.write("GET /facebook-login?code=c-1");   // and nothing more
    processEvents();
    // An incomplete request does not end the login by itself.
    EXPECT_TRUE(user->isAuthorizingFB());
    // Advancing 31 seconds passes the receiver's wait for a whole request, which ends the login
    // and closes the socket.
    advance(31);
    ASSERT_TRUE(told("loginFailed"));
    EXPECT_FALSE(user->isAuthorizingFB());
    EXPECT_TRUE(runUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(AppUserFacebookTest, ExtendsADayOldTokenAndDropsARefusedOne)
{
    logIn();
    ASSERT_TRUE(user->isAuthorizedWithFacebook());
    user->extendFacebookAccessTokenIfNeeded();
    settle();
    // The one request is the login's own code exchange.
    EXPECT_EQ(service.requests("oauth/token").size(), 1) << "a fresh token is not extended";

    // 25 hours, so the token is more than a day old and gets extended.
    clock().advance(25 * 60 * 60);
    service.route("oauth/token", {200, R"({"access_token": "fb-2", "expires_in": 864000})"});
    user->extendFacebookAccessTokenIfNeeded();
    ASSERT_TRUE(runUntil([&] { return user->facebookAccessToken() == "fb-2"; }));
    const QUrlQuery form(QString::fromUtf8(service.requests("oauth/token").last().body));
    // Extension trades the current token, fb-1, for a new one.
    EXPECT_EQ(form.queryItemValue("grant_type"), "fb_exchange_token");
    EXPECT_EQ(form.queryItemValue("fb_exchange_token"), "fb-1");
    EXPECT_EQ(user->facebookAccessTokenExpirationDate(), clock().currentDateTime().addSecs(864000));
    EXPECT_EQ(archiveRoundTrip(*user)->facebookAccessToken(), "fb-2") << "the store holds the new token";

    // Refused a day later: the session is over and the timeline sharing goes off.
    clock().advance(25 * 60 * 60);
    // A refusal with error code 190 ends the session instead of keeping the old token.
    service.route("oauth/token", {400, R"({"error": {"code": 190}})"});
    user->extendFacebookAccessTokenIfNeeded();
    ASSERT_TRUE(runUntil([&] { return user->facebookAccessToken().isEmpty(); }));
    EXPECT_FALSE(user->isAuthorizedWithFacebook());
    EXPECT_FALSE(interfaceState->socialMode);
    EXPECT_FALSE(interfaceState->likesToTimeline);
    EXPECT_TRUE(archiveRoundTrip(*user)->facebookAccessToken().isEmpty());
}

TEST_F(AppUserFacebookTest, ASecondLoginStartsOverAndAProfileKeepsWhatItLacks)
{
    logIn();
    ASSERT_TRUE(told("signedIn"));
    user->setEmail("kept@example.org");
    user->setAltEmails({"kept@facebook.com"});

    // Starting again while a login waits gives the waiting one up with what it had gathered.
    user->authorizeWithFacebook();
    const QString firstState = sentState();
    const QString firstRedirect = lastPage().queryItemValue("redirect_uri", QUrl::FullyDecoded);
    // Starting again while the first login waits drops its gathered profile data and permissions
    // and opens a new receiver with a new state.
    user->authorizeWithFacebook();
    EXPECT_TRUE(user->facebookUserData().isEmpty());
    EXPECT_TRUE(user->facebookPermissions().isEmpty());
    EXPECT_NE(sentState(), firstState);
    EXPECT_NE(lastPage().queryItemValue("redirect_uri", QUrl::FullyDecoded), firstRedirect);

    // Held so the profile stays pending while updateUserDataForFacebook is called.
    service.route("me", FakeReply::hold(200, R"({"id": "1001", "name": "Fay"})"));
    recorder->events.clear();
    ASSERT_EQ(comeBack("code=c-2&state=" + QUrl::toPercentEncoding(sentState())), 200);
    ASSERT_TRUE(told("login"));
    ASSERT_TRUE(runUntil([&] { return service.pending("me") == 1; }));
    user->updateUserDataForFacebook();   // the profile is already on its way
    service.release();
    ASSERT_TRUE(told("data"));
    settle();
    // 1 from logIn plus 1 from this login makes 2: the call made while a profile was on its way
    // sent nothing.
    EXPECT_EQ(service.requests("me").size(), 2);
    // The held reply has no email or username, so the values set before are kept.
    EXPECT_EQ(user->email(), "kept@example.org");
    EXPECT_EQ(user->altEmails(), QStringList {"kept@facebook.com"});

    // Logging out of Facebook forgets the token here and in the store.
    recorder->events.clear();
    user->logoutFromFacebook();
    EXPECT_EQ(recorder->events, QStringList {"logout"});
    EXPECT_FALSE(user->isAuthorizedWithFacebook());
    EXPECT_TRUE(archiveRoundTrip(*user)->facebookAccessToken().isEmpty());
}

TEST_F(AppUserFacebookTest, WithoutItsSettingsTheLoginIsNotConfigured)
{
    // Drops every Facebook setting, so authorizeWithFacebook must fail before opening any page.
    settings.clear();
    user->authorizeWithFacebook();
    ASSERT_TRUE(told("loginFailed"));
    EXPECT_TRUE(browser->opened.isEmpty());
    EXPECT_FALSE(user->isAuthorizingFB());
}

TEST_F(AppUserFacebookTest, TakesTheFacebookLoginOfAnotherUserIntoTheTokenStore)
{
    logIn();
    auto other = AppUser::userWithId("8");
    // Copies the token and its expiry into the receiver's token store entry, not into its archive,
    // and leaves the source logged in.
    other->copyFacebookAuthDataFromUser(*user);
    EXPECT_EQ(other->facebookAccessToken(), "fb-1");
    EXPECT_EQ(other->facebookAccessTokenExpirationDate(), user->facebookAccessTokenExpirationDate());
    EXPECT_TRUE(other->isAuthorizedWithFacebook());
    EXPECT_EQ(other->facebook().accessToken(), "fb-1");
    EXPECT_FALSE(base::archivedData("RootObject", *other).contains("fb-1"));
    EXPECT_EQ(archiveRoundTrip(*other)->facebookAccessToken(), "fb-1");
    EXPECT_EQ(archiveRoundTrip(*user)->facebookAccessToken(), "fb-1") << "the source keeps its login";

    // A token the source never stored is stored for the receiver.
    auto unstored = AppUser::userWithId("9");
    // Set directly, so this token never went through the store before the copy.
    unstored->setFacebookAccessToken("fb-9");
    unstored->setFacebookAccessTokenExpirationDate(clock().currentDateTime().addDays(2));
    other->copyFacebookAuthDataFromUser(*unstored);
    EXPECT_EQ(other->facebook().accessToken(), "fb-9");
    EXPECT_EQ(archiveRoundTrip(*other)->facebookAccessToken(), "fb-9");

    // From a user without a login, the receiver has none either, here or in the store.
    other->copyFacebookAuthDataFromUser(*AppUser::user());
    EXPECT_TRUE(other->facebookAccessToken().isEmpty());
    EXPECT_FALSE(other->isAuthorizedWithFacebook());
    EXPECT_TRUE(other->facebook().accessToken().isEmpty());
    EXPECT_TRUE(archiveRoundTrip(*other)->facebookAccessToken().isEmpty());
}

TEST_F(AppUserFacebookTest, ThePopupsInviteIsCountedOnlyWhenItCompletes)
{
    QList<QUrl> dialogs;
    // Dialog URLs are collected here instead of being opened.
    services::FacebookDialog::setUrlOpener([&](const QUrl& url) { dialogs << url; return true; });
    const auto finishDialog = [](const QString& query) {
        // Builds the dialog's redirect URL with the given ending and hands it back as if the
        // dialog had returned.
        return services::FacebookDialog::handleOpenUrl(QUrl(services::FacebookDialog::redirectUrl("apprequests").toString() + query));
    };
    const auto invites = [&] {
        return std::count_if(trackedEvents.begin(), trackedEvents.end(), [](const Event& e) { return e.name == "FacebookInvite"; });
    };

    // Invite Friends: the popup goes and the invite dialog opens; its completion is counted once.
    auto popup = std::make_shared<FakePopup>();
    user->setFacebookTimelineAlertView(popup);
    user->didTapInviteFriendsForFacebookAlertView(*popup);
    EXPECT_EQ(popup->dismissals, 1);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.last().path(), "/dialog/apprequests");
    EXPECT_EQ(user->facebookTimelineAlertView(), popup);
    // A request id and a recipient list mark a finished invite, which is counted once and forgets
    // the popup.
    ASSERT_TRUE(finishDialog("?request=5&to%5B0%5D=2002"));
    ASSERT_EQ(invites(), 1);
    EXPECT_EQ(trackedEvents.back().properties.value("postLogin"), QVariant(true));
    EXPECT_FALSE(user->facebookTimelineAlertView());

    // A dialog left without finishing, or failing, forgets the popup and counts nothing.
    for (const QString& ending : {QString("cancel"), QString("?error_code=4201")}) {
        SCOPED_TRACE(ending.toStdString());
        user->setFacebookTimelineAlertView(popup);
        user->didTapInviteFriendsForFacebookAlertView(*popup);
        if (ending == "cancel")
            services::FacebookDialog::cancelPending();
        else
            ASSERT_TRUE(finishDialog(ending));
        EXPECT_FALSE(user->facebookTimelineAlertView());
    }
    // Without a popup held, even a completed invite is not counted.
    user->delayedInviteFriends();
    // 4 dialogs: the first invite, two in the loop, and this one.
    EXPECT_EQ(dialogs.size(), 4);
    ASSERT_TRUE(finishDialog("?request=6"));
    // Still 1: without a popup held, the completion is not counted.
    EXPECT_EQ(invites(), 1);

    // Done dismisses and forgets the popup; the switch sets social mode, saves it and tells the delegates.
    user->setFacebookTimelineAlertView(popup);
    user->didTapDoneForFacebookAlertView(*popup);
    // 4 dismissals: the three invite taps and Done.
    EXPECT_EQ(popup->dismissals, 4);
    EXPECT_FALSE(user->facebookTimelineAlertView());
    for (const bool on : {true, false}) {
        popup->switchOn = on;
        const int saves = interfaceState->saves;
        recorder->events.clear();
        // Social mode takes the switch's reading, interfaceState is saved once and the delegates
        // get one "changed".
        user->didTapSocialModeSwitchForFacebookAlertView(*popup);
        EXPECT_EQ(interfaceState->socialMode, on);
        EXPECT_EQ(interfaceState->saves, saves + 1);
        EXPECT_EQ(recorder->events, QStringList {"changed"});
    }
    // Resets the opener, whose lambda holds a reference to this test's local dialogs list.
    services::FacebookDialog::setUrlOpener({});
}

}
