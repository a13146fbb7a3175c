/*
 * Checks the network requests SocialAccount sends once it is bound to a saved account: profile
 * reads, followed-id reads and posts for Twitter and Sina Weibo. SetUp points the API base URL
 * settings at a loopback FakeService, sets a consumer key and secret, and saves one account per
 * network with access granted. Each test builds accounts with makeAccount, routes canned replies
 * on the fake, calls a request method and waits with reported() until the delegate has heard
 * enough events. The recorded requests are then checked for method, fields and body, and for an
 * OAuth 1 Authorization header that expectSignedFor recomputes.
 */
#include "platform/net/OAuth1Signer.h"
#include "rezuraviziz/model/SocialAccount.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include "platform/base/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using services::SocialService;

namespace {

// Unlike the login test's delegate, busyWhenTold here is set only by the user-data and friends
// reports and leaves out the authorizing flag.
class RequestRecordingAccountDelegate : public SocialAccountDelegate {
public:
    std::vector<std::string> events;

    void onFailedToLoginSocialAccount(SocialAccount&) override { events.push_back("loginFailed"); }
    void onLoginSuccessful(SocialAccount&) override { events.push_back("login"); }
    void onFailedToGetUserData(SocialAccount& a) override { record("userDataFailed", a); }
    void onGetUserDataSuccessful(SocialAccount& a) override { record("userData", a); }
    void onGetFriendsSuccessful(SocialAccount& a) override { record("friends", a); }
    void onFailedToGetFriends(SocialAccount& a) override { record("friendsFailed", a); }
    void onLogOut(SocialAccount&) override { events.push_back("logout"); }
    void onTweetSuccessful(SocialAccount&) override { events.push_back("tweet"); }
    void onTweetFailed(SocialAccount&) override { events.push_back("tweetFailed"); }
    void onNoAccountFound(SocialAccount&) override { events.push_back("noAccount"); }

    bool busyWhenTold = false;

private:
    void record(const char* event, SocialAccount& account)
    {
        events.push_back(event);
        busyWhenTold = account.isGettingUserData() || account.isGettingFriends();
    }
};

// A Twitter and a Sina Weibo account on the computer, access allowed, and the networks' APIs answered by a
// loopback fake.
class SocialAccountRequestTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The settings sit in optionals so each is created only after AppTest::SetUp has run and
        // then lives as long as the fixture.
        twitterUrl.emplace("twitterApiUrl", service.baseUrl());
        // The Sina Weibo base URL gets a trailing slash; the Twitter one does not.
        weiboUrl.emplace("sinaWeiboApiUrl", service.baseUrl() + "/");
        consumerKey.emplace("twitterConsumerKey", "app-key");
        consumerSecret.emplace("twitterConsumerSecret", "app-secret");

        services::AccountStore store;
        services::SocialNetworkAccount twitter;
        twitter.service = SocialService::Twitter;
        twitter.username = "ada";
        twitter.properties.insert("user_id", "1234567890123456789");
        // Token and secret must match the four keys expectSignedFor signs with.
        twitter.credential.oauthToken = "ada-token";
        twitter.credential.oauthTokenSecret = "ada-secret";
        twitterId = store.saveAccount(twitter);
        services::SocialNetworkAccount weibo;
        weibo.service = SocialService::SinaWeibo;
        weibo.username = "chen";
        weibo.properties.insert("user_id", "5555");
        // Sina Weibo uses an access token, which the tests later find sent as a request field.
        weibo.credential.accessToken = "chen-token";
        weiboId = store.saveAccount(weibo);
        store.setAccessGranted(SocialService::Twitter, true);
        store.setAccessGranted(SocialService::SinaWeibo, true);
    }

    std::shared_ptr<SocialAccount> makeAccount(SocialAccountType type)
    {
        auto account = std::make_shared<SocialAccount>();
        account->setSocialAccountType(type);
        // Type, store id and user id are set directly instead of going through the login flow, and
        // the tests find such an account authorized without any prompt.
        account->setAccountId(type == SocialAccountType::Twitter ? twitterId : weiboId);
        account->setProperAccountId(type == SocialAccountType::Twitter ? "1234567890123456789" : "5555");
        account->setDelegate(delegate);
        return account;
    }

    // Waits until the delegate holds at least count events in total. Events pile up across calls
    // within a test, so a second call waits for 2, not 1.
    bool reported(size_t count) { return runUntil([&] { return delegate->events.size() >= count; }); }

    // The Authorization header carries a signature that the request's own method, URL and form verify.
    static void expectSignedFor(const RecordedRequest& request, const QUrl& url, const net::QueryPairs& form)
    {
        const QString header = request.header("Authorization");
        // Pulls one quoted field out of the header and percent-decodes it; when the field is
        // missing the failed match captures nothing, giving an empty string.
        const auto field = [&](const char* name) {
            const QRegularExpression pattern(QStringLiteral("%1=\"([^\"]*)\"").arg(name));
            return QUrl::fromPercentEncoding(pattern.match(header).captured(1).toLatin1());
        };
        EXPECT_EQ(field("oauth_consumer_key"), "app-key");
        EXPECT_EQ(field("oauth_token"), "ada-token");
        // Nonce and timestamp differ per request, so they are read back from the header and passed
        // to a new signer built from the same four keys; a mismatch means the signature did not
        // cover this method, URL and form.
        const net::OAuth1Signer signer({"app-key", "app-secret", "ada-token", "ada-secret"});
        const QString expected = signer.authorizationHeader(request.method.toLatin1(), url, form, field("oauth_nonce"),
                                                            field("oauth_timestamp"));
        // The fake service hands header values over percent-decoded.
        EXPECT_EQ(header, QUrl::fromPercentEncoding(expected.toLatin1()));
    }

    FakeService service;
    ScopedFakePromptPresenter presenter;
    std::optional<ScopedSetting> twitterUrl, weiboUrl, consumerKey, consumerSecret;
    QString twitterId, weiboId;
    std::shared_ptr<RequestRecordingAccountDelegate> delegate = std::make_shared<RequestRecordingAccountDelegate>();
};

TEST_F(SocialAccountRequestTest, ReadsTheProfileWithASignedRequest)
{
    service.route("1/account/verify_credentials", {200, R"({"screen_name":"ada","id_str":"1234567890123456789"})"});
    const auto account = makeAccount(SocialAccountType::Twitter);
    account->updateUserData();
    EXPECT_TRUE(account->isGettingUserData());
    // This second call comes while the first read is still running and must not send a request;
    // only one request is found below.
    account->updateUserData();   // already under way
    ASSERT_TRUE(reported(1));

    EXPECT_EQ(delegate->events, std::vector<std::string> {"userData"});
    EXPECT_TRUE(delegate->busyWhenTold);
    EXPECT_FALSE(account->isGettingUserData());
    EXPECT_EQ(account->userData().value("screen_name").toString(), "ada");
    const auto requests = service.requests("1/account/verify_credentials");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Routes are named without the suffix, but the signed URL includes .json.
    expectSignedFor(requests[0], QUrl(service.baseUrl() + "/1/account/verify_credentials.json"), {});
}

TEST_F(SocialAccountRequestTest, ReadsFollowedIdsExactly)
{
    const auto account = makeAccount(SocialAccountType::Twitter);
    // hold keeps the reply back until release(), so the request stays pending while the test
    // cancels it.
    service.route("1/friends/ids", FakeReply::hold(200, R"({"ids":[1234567890123456789, 9007199254740993, "42"]})"));
    account->getFriends();
    ASSERT_TRUE(runUntil([&] { return service.pending("1/friends/ids") == 1; }));
    EXPECT_TRUE(account->hasFrendsRequestObject());
    // Only the request object is dropped; the reply still reaches the delegate, as the friends
    // event below shows.
    account->cancelFriendsRequest();   // the transfer runs on and is still reported
    EXPECT_FALSE(account->hasFrendsRequestObject());
    service.release();
    ASSERT_TRUE(reported(1));

    EXPECT_EQ(delegate->events, std::vector<std::string> {"friends"});
    // Every id comes back as a string with all its digits, whether the JSON held it as a number or
    // as a string.
    EXPECT_EQ(account->friends(), QStringList({"1234567890123456789", "9007199254740993", "42"}));
    const auto requests = service.requests("1/friends/ids");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.value("cursor"), "-1");
    // The cursor travels in the query string, so it is part of the signed URL and the form is
    // empty.
    expectSignedFor(requests[0], QUrl(service.baseUrl() + "/1/friends/ids.json?cursor=-1"), {});
}

TEST_F(SocialAccountRequestTest, ReportsFailedReadsAndClearsTheirFlags)
{
    struct Case { FakeReply reply; const char* profile; const char* friends; };
    // Every reply fails both reads: an error status, 201 (a success code other than 200) and a
    // dropped connection.
    const Case cases[] = {
        {{401, R"({"errors":[]})"}, "userDataFailed", "friendsFailed"},
        {{201, R"({"ids":[1]})"}, "userDataFailed", "friendsFailed"},
        {FakeReply::drop(), "userDataFailed", "friendsFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        service.route("1/account/verify_credentials", c.reply);
        service.route("1/friends/ids", c.reply);
        delegate->events.clear();
        const auto account = makeAccount(SocialAccountType::Twitter);
        account->updateUserData();
        account->getFriends();
        // The two reads can finish in either order, so the events are sorted before they are
        // compared.
        ASSERT_TRUE(reported(2));
        std::vector<std::string> events = delegate->events;
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<std::string> {c.friends, c.profile}));
        EXPECT_FALSE(account->isGettingUserData() || account->isGettingFriends());
        // A failed read leaves the account logged in.
        EXPECT_TRUE(account->isAuthorized());
    }
}

TEST_F(SocialAccountRequestTest, CountsAPostAsDoneOnlyForASuccessStatus)
{
    struct Case { FakeReply reply; const char* event; };
    // For a post both 200 and 201 count as success, unlike reads where 201 fails; error statuses
    // and a dropped connection fail.
    const Case cases[] = {
        {{200, R"({"id":1})"}, "tweet"},
        {{201, "{}"}, "tweet"},
        {{403, R"({"errors":[{"code":187}]})"}, "tweetFailed"},
        {{500, ""}, "tweetFailed"},
        {FakeReply::drop(), "tweetFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        service.route("1/statuses/update", c.reply);
        delegate->events.clear();
        const auto account = makeAccount(SocialAccountType::Twitter);
        // The ampersand, spaces and hash must be percent-encoded in the form body, while the
        // signature is built from the raw text.
        account->tweet("Loop & loop #cine");
        ASSERT_TRUE(reported(1));
        EXPECT_EQ(delegate->events, std::vector<std::string> {c.event});
    }
    // Every case posts the same text, so checking the first recorded request is enough.
    const auto requests = service.requests("1/statuses/update");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_FALSE(requests[0].multipart);
    EXPECT_EQ(requests[0].body, "status=Loop%20%26%20loop%20%23cine");
    expectSignedFor(requests[0], QUrl(service.baseUrl() + "/1/statuses/update.json"), {{"status", "Loop & loop #cine"}});
}

TEST_F(SocialAccountRequestTest, AttachesTheGifToASinaWeiboPost)
{
    service.route("2/statuses/upload", {200, "{}"});
    const QString gifPath = base::temporaryPath() + "/post.gif";
    QFile gif(gifPath);
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write("GIF89a-bytes");
    gif.close();

    const auto withGif = makeAccount(SocialAccountType::SinaWeibo);
    // With a gif cache path set, the post goes out as multipart with the file in the pic part; the
    // second account has no path and sends a plain form.
    withGif->setGifCachePath(gifPath);
    withGif->tweet("sea");
    ASSERT_TRUE(reported(1));
    const auto withoutGif = makeAccount(SocialAccountType::SinaWeibo);
    withoutGif->tweet("sky");
    ASSERT_TRUE(reported(2));
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"tweet", "tweet"}));

    const auto requests = service.requests("2/statuses/upload");
    ASSERT_EQ(requests.size(), 2u);
    // The two posts can reach the fake in either order, so the multipart flag tells them apart.
    const RecordedRequest& multipart = requests[0].multipart ? requests[0] : requests[1];
    const RecordedRequest& plain = requests[0].multipart ? requests[1] : requests[0];
    ASSERT_TRUE(multipart.multipart);
    EXPECT_EQ(multipart.fields.value("status"), "sea");
    EXPECT_EQ(multipart.fields.value("access_token"), "chen-token");
    ASSERT_TRUE(multipart.files.contains("pic"));
    // The part's file name is fixed; it does not follow the name of the file on disk, post.gif.
    EXPECT_EQ(multipart.files["pic"].fileName, "kelmora.gif");
    EXPECT_EQ(multipart.files["pic"].contentType, "image/gif");
    EXPECT_EQ(multipart.files["pic"].data, "GIF89a-bytes");
    EXPECT_FALSE(plain.multipart);
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(plain.body)).queryItemValue("status"), "sky");
    // Sina Weibo requests carry the access token as a field and send no Authorization header.
    EXPECT_TRUE(plain.header("Authorization").isEmpty());
}

TEST_F(SocialAccountRequestTest, AsksSinaWeiboForTheProfileOfTheChosenAccount)
{
    service.route("2/users/show", {200, R"({"idstr":"5555","screen_name":"chen"})"});
    const auto account = makeAccount(SocialAccountType::SinaWeibo);
    account->updateUserData();
    ASSERT_TRUE(reported(1));
    const auto requests = service.requests("2/users/show");
    ASSERT_EQ(requests.size(), 1u);
    // uid is the properAccountId that makeAccount set, and the token travels beside it as a field.
    EXPECT_EQ(requests[0].fields.value("uid"), "5555");
    EXPECT_EQ(requests[0].fields.value("access_token"), "chen-token");
}

TEST_F(SocialAccountRequestTest, HandlesAnAccountRemovedFromTheComputer)
{
    // The account is removed after SetUp saved it, but makeAccount still binds both accounts below
    // to its id.
    services::AccountStore().removeAccount(twitterId);

    const auto poster = makeAccount(SocialAccountType::Twitter);
    poster->tweet("hello");
    ASSERT_TRUE(reported(1));
    // A post to a missing account reports noAccount and keeps the stale accountId.
    EXPECT_EQ(delegate->events, std::vector<std::string> {"noAccount"});
    EXPECT_EQ(poster->accountId(), twitterId);

    delegate->events.clear();
    const auto reader = makeAccount(SocialAccountType::Twitter);
    reader->updateUserData();
    ASSERT_TRUE(reported(2));
    // A read instead logs the account out first and then reports the failure, in that order;
    // neither path sends a request.
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"logout", "userDataFailed"}));
    EXPECT_FALSE(reader->isAuthorized());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(SocialAccountRequestTest, ReportsFailureWhenAccessIsWithdrawn)
{
    // With access refused, both calls fail without reaching the network, yet the account stays
    // authorized.
    services::AccountStore().setAccessGranted(SocialService::Twitter, false);
    const auto account = makeAccount(SocialAccountType::Twitter);
    account->updateUserData();
    account->tweet("hello");
    ASSERT_TRUE(reported(2));
    std::vector<std::string> events = delegate->events;
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string> {"tweetFailed", "userDataFailed"}));
    EXPECT_TRUE(account->isAuthorized());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(SocialAccountRequestTest, LogsInInsteadOfReadingFriendsWithoutAnAccount)
{
    auto account = std::make_shared<SocialAccount>();
    account->setDelegate(delegate);
    // The account has no type and no id yet, so getFriends starts a login instead of a request.
    account->getFriends();
    EXPECT_TRUE(account->isAuthorizing());
    // The switch happens before getFriends returns: isAuthorizing is set, isGettingFriends never
    // is.
    EXPECT_FALSE(account->isGettingFriends());
    ASSERT_TRUE(reported(1));
    EXPECT_EQ(delegate->events, std::vector<std::string> {"login"});
    EXPECT_TRUE(service.requests().isEmpty());

    // Setting type and id by hand binds the account to the saved Sina Weibo account for the next
    // read.
    account->setSocialAccountType(SocialAccountType::SinaWeibo);
    account->setAccountId(weiboId);
    account->getFriends();   // Sina Weibo has no friends address
    ASSERT_TRUE(reported(2));
    EXPECT_EQ(delegate->events.back(), "friendsFailed");
}

}
