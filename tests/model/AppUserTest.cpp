/*
 * Unit tests for AppUser: reading server JSON, archiving and restoring, copying, delegate notices,
 * which logins hold, the current user, cache clearing and requests stopped at logout. Each test
 * registers the model classes first and resets the shared globals in TearDown, because some tests
 * set app accessors, settings or the detected device class. filledUser gives every archived
 * property a value other than its default, so the archive and copy tests notice any value that
 * gets dropped; restore decodes an archive by its RootObject key. One test uses a fake service to
 * see the fields a request sends.
 */
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/ContactFromJSON.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "tests/model/QtPrinters.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include "platform/base/DeviceInfo.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

#include <QCborMap>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Marks the test failed, without stopping it, if the text is not one JSON object; an empty object
// is returned then.
QJsonObject parse(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// Null if the data cannot be decoded or its root is not an AppUser.
std::shared_ptr<AppUser> restore(const QByteArray& data)
{
    return std::dynamic_pointer_cast<AppUser>(base::unarchiveData(data, "RootObject"));
}

class AppUserTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRegisterModelClasses();
    }
    void TearDown() override
    {
        // Undoes global state such as the app accessors and the detected device class that some
        // tests set.
        MivoResetGlobalsForTesting();
        AppTest::TearDown();
    }

    // A user with a value other than its default in every archived property.
    std::shared_ptr<AppUser> filledUser()
    {
        // A 19-digit id, beyond the range where a double keeps every digit, so it must survive as
        // text.
        auto user = AppUser::userWithId("1234567890123456789");
        user->setName("Ada");
        user->setEmail("ada@example.com");
        user->setPassword("s3cret-pass");
        user->setDescription("loops");
        user->setWebsite("https://ada.example.com");
        user->setPhoneId("phone-1");
        user->setAuthId("token-1");
        user->setFollowersCount(11);
        user->setLikesCount(12);
        user->setPublicCreationsCount(13);
        user->setAllCreationsCount(14);
        user->setFriendsCount(15);
        user->setRepostsCount(16);
        user->setIsVerified(true);
        user->setIsPrivateAccount(true);
        user->setSyncState(2);
        user->setProfilePictureDirty(true);
        user->setProfilePictureUrl(QUrl("https://cdn.example.com/u/1"));
        user->setCreatedAtString("2013-05-01T17:03:12+0000");
        // Set apart from createdAtString; the refresh test shows fromJSON updates the string but
        // not this date.
        user->setCreatedAt(QDateTime(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC));
        user->setFacebookAccessToken("fb-token");
        // Expiry from the test clock, so whether the Facebook login holds follows the faked time.
        user->setFacebookAccessTokenExpirationDate(clock().currentDateTime().addDays(30));
        user->setFacebookUserData(parse(R"({"id":"99","name":"Ada L"})"));
        user->setFacebookPermissions({"publish_actions", "email"});
        user->setTumblrEmail("ada@tumblr.example");
        user->setDidAuthorizeTumblr(true);
        user->setTumblrAccessToken("t-token");
        user->setTumblrAccessSecret("t-secret");
        user->setTumblrPrimaryBlogInfo(parse(R"({"name":"ada"})"));
        user->setTwitterAccountId("tw-account");
        user->setTwitterUserData(parse(R"({"id_str":"123"})"));
        user->setSinaWeiboAccountId("sw-account");
        user->setSinaWeiboUserData(parse(R"({"idstr":"456"})"));
        user->pushSettings()->setCommentsEnabled(false);
        return user;
    }
};

TEST_F(AppUserTest, ReadsTheServerRecordOfAUser)
{
    // The record is wrapped in a user key, numbers come as numbers or strings, and a kmr_token is
    // present but must not be taken.
    const auto user = AppUser::userFromJSON(parse(R"({"user": {
        "id": 1234567890123456789, "name": "Ada_Lovelace", "description": "loops", "website": "ada.example.com",
        "friends_count": 3, "reposts_count": "4", "followers_count": 5, "public_creations_count": 6,
        "all_creations_count": 7, "created_at": "2013-05-01T17:03:12+0000", "thumb_url": "https://cdn.example.com/u/1",
        "verified_user": true, "kmr_token": "not-for-you"}})"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->objectId(), "1234567890123456789");
    EXPECT_EQ(user->name(), "Ada_Lovelace");
    EXPECT_EQ(user->description(), "loops");
    EXPECT_EQ(user->website(), "ada.example.com");
    EXPECT_EQ(user->friendsCount(), 3);
    EXPECT_EQ(user->repostsCount(), 4);
    EXPECT_EQ(user->followersCount(), 5);
    EXPECT_EQ(user->publicCreationsCount(), 6);
    EXPECT_EQ(user->allCreationsCount(), 7);
    EXPECT_EQ(user->createdAt(), QDateTime(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC));
    EXPECT_EQ(user->profilePictureUrl(), QUrl("https://cdn.example.com/u/1"));
    EXPECT_TRUE(user->isVerified());
    // A reply read for any user never sets the auth token, so this user is not signed in.
    EXPECT_TRUE(user->authId().isNull());
    EXPECT_FALSE(user->isAuthorizedWithKelmora());
}

TEST_F(AppUserTest, ReadsIdsAsTextWhateverTheirJSONType)
{
    struct Case { const char* json; const char* id; };
    const Case cases[] = {
        {R"({"id": 42})", "42"},
        {R"({"id": "42"})", "42"},
        {R"({"id": 9007199254740993})", "9007199254740993"},
        {R"({"id": "18446744073709551617"})", "18446744073709551617"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto user = AppUser::userFromJSON(parse(c.json));
        ASSERT_TRUE(user);
        EXPECT_EQ(user->objectId(), c.id);
    }
    // No user without an id, with a null id, or with a null user wrapper.
    for (const char* json : {R"({"name": "Ada"})", R"({"id": null, "name": "Ada"})", R"({"user": null})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(AppUser::userFromJSON(parse(json)));
    }
    // Values that are not objects, including a bare string id, give no user.
    EXPECT_FALSE(AppUser::userFromJSON(QJsonValue()));
    EXPECT_FALSE(AppUser::userFromJSON(QJsonValue("42")));
}

TEST_F(AppUserTest, FillsMissingNamesAndProfileTexts)
{
    struct Case { const char* json; const char* name; const char* description; };
    const Case cases[] = {
        {R"({"id": 1})", "An Unknown User", nullptr},
        {R"({"id": 1, "name": "", "description": "<null>"})", "An Unknown User", ""},
        {R"({"id": 1, "name": null, "description": null})", "An Unknown User", nullptr},
        {R"({"id": 1, "name": "Bo", "description": "hi"})", "Bo", "hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto user = AppUser::userFromJSON(parse(c.json));
        ASSERT_TRUE(user);
        EXPECT_EQ(user->name(), c.name);
        EXPECT_EQ(user->description(), c.description ? QString::fromUtf8(c.description) : QString());
    }
}

TEST_F(AppUserTest, RefreshesAKnownUserKeepingWhatTheReplyLacks)
{
    auto user = AppUser::userWithId("5");
    user->setAuthId("kept-token");
    user->setFriendsCount(9);
    user->setFollowersCount(8);
    user->setWebsite("old.example.com");
    user->setProfilePictureUrl(QUrl("https://cdn.example.com/old"));
    user->setIsVerified(true);
    user->setCreatedAtString("2013-05-01T17:03:12+0000");
    const QDateTime created = user->createdAt();

    // A refresh read as the user's own account, with followers_count as text led by a number, an
    // empty thumb_url, an array for the verified mark and a new created_at.
    user->fromJSON(parse(R"({"id": "5", "followers_count": "12 fans", "thumb_url": "", "verified_user": [],
                             "created_at": "2014-01-01T00:00:00+0000"})"),
                   false, AppUser::JSONOrigin::OwnAccount);
    // The token and friends count, absent from the reply, keep their values.
    EXPECT_EQ(user->authId(), "kept-token");
    EXPECT_EQ(user->friendsCount(), 9);
    // "12 fans" is read as 12 from its leading digits.
    EXPECT_EQ(user->followersCount(), 12);
    // The website is cleared, though the reply has no such key.
    EXPECT_TRUE(user->website().isNull());
    EXPECT_TRUE(user->profilePictureUrl().isEmpty());
    // An array is not a true mark, so the user is no longer verified.
    EXPECT_FALSE(user->isVerified());
    EXPECT_EQ(user->createdAtString(), "2014-01-01T00:00:00+0000");
    // The date stays as it was set earlier; only createdAtString follows the reply.
    EXPECT_EQ(user->createdAt(), created);

    // A reply without an id changes nothing, neither the count nor the name.
    user->fromJSON(parse(R"({"name": "no id", "followers_count": 1})"));
    EXPECT_EQ(user->followersCount(), 12);
    EXPECT_NE(user->name(), "no id");
}

TEST_F(AppUserTest, TakesTheTokenOnlyFromTheUsersOwnAccountReply)
{
    const QJsonObject reply = parse(R"({"id": 5, "kmr_token": "fresh-token"})");
    struct Case { AppUser::JSONOrigin origin; const char* expected; };
    const Case cases[] = {
        {AppUser::JSONOrigin::AnyUser, "old-token"},
        {AppUser::JSONOrigin::OwnAccount, "fresh-token"},
    };
    // Only the OwnAccount origin takes the reply's kmr_token; AnyUser keeps the old one.
    for (const Case& c : cases) {
        auto user = AppUser::userWithId("5");
        user->setAuthId("old-token");
        user->fromJSON(reply, true, c.origin);
        EXPECT_EQ(user->authId(), c.expected);
    }
    auto numeric = AppUser::user();
    // A numeric token is kept as its full digits.
    numeric->fromJSON(parse(R"({"id": 5, "kmr_token": 9007199254740993})"), false, AppUser::JSONOrigin::OwnAccount);
    EXPECT_EQ(numeric->authId(), "9007199254740993");
}

TEST_F(AppUserTest, ReadsVerifiedMarksAndCountsOfEveryJSONType)
{
    struct Case { const char* verified; bool isVerified; const char* count; int friends; };
    // Counts: 3.9 becomes 3, " -7 " is trimmed to -7, "n/a" gives 0, true gives 1, and 9999999999
    // is clamped to the int maximum 2147483647. Marks: true, 1 and the strings "yes" and "true"
    // count as verified, while 0, "0" and an object do not.
    const Case cases[] = {
        {"true", true, "3", 3},
        {"1", true, "3.9", 3},
        {"0", false, "\"42\"", 42},
        {"\"yes\"", true, "\" -7 \"", -7},
        {"\"0\"", false, "\"n/a\"", 0},
        {"\"true\"", true, "true", 1},
        {"{}", false, "9999999999", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verified);
        const QByteArray json = QByteArray(R"({"id": 1, "verified_user": )") + c.verified + R"(, "friends_count": )"
            + c.count + "}";
        const auto user = AppUser::userFromJSON(QJsonDocument::fromJson(json).object());
        ASSERT_TRUE(user);
        EXPECT_EQ(user->isVerified(), c.isVerified);
        EXPECT_EQ(user->friendsCount(), c.friends);
    }
}

TEST_F(AppUserTest, ReadsListsOfUsersAndContactsSkippingBadEntries)
{
    // The entry without an id and the bare number are skipped and the user wrapper is unwrapped,
    // so two users remain.
    const auto users = AppUser::usersFromJSON(QJsonDocument::fromJson(R"([{"id": 1}, {"name": "x"}, 7, {"user": {"id": "2"}}])").array());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]->objectId(), "1");
    EXPECT_EQ(users[1]->objectId(), "2");

    // A contact wrapper is unwrapped, null fields and unknown keys such as extra are dropped, and
    // entries that are not objects are skipped.
    const auto contacts = ContactFromJSON::contactsFromJSON(QJsonDocument::fromJson(R"([
        {"contact": {"firstName": "Ada", "lastName": null, "phoneNumbers": ["+44 1"], "extra": 1}},
        {"firstName": "Bo", "emails": ["bo@example.com"]},
        "not a contact"])").array());
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0], parse(R"({"firstName": "Ada", "phoneNumbers": ["+44 1"]})"));
    EXPECT_EQ(contacts[1], parse(R"({"firstName": "Bo", "emails": ["bo@example.com"]})"));
    EXPECT_FALSE(ContactFromJSON::contactFromJSON(QJsonValue()));
}

TEST_F(AppUserTest, ArchivesEveryKeptValueButNeverThePasswordOrTheFacebookToken)
{
    const auto user = filledUser();
    const QByteArray data = base::archivedData("RootObject", *user);
    // The raw archive bytes are searched, so neither value may appear anywhere, under any key.
    EXPECT_FALSE(data.contains("s3cret-pass"));
    EXPECT_FALSE(data.contains("fb-token")) << "the Facebook token lives in the private token store";
    const QCborMap map = QCborValue::fromCbor(data).toMap().value(QStringLiteral("RootObject")).toMap();
    EXPECT_FALSE(map.contains(QStringLiteral("password")));

    // The exact set of archived keys: adding or removing an archived property breaks the set
    // comparison below until this list matches.
    const QStringList archived = {
        "objectId", "name", "email", "facebookSessionKey", "facebookUserData",
        "tumblrEmail", "didAuthorizeTumblr", "twitterAccountId", "syncState", "phoneId", "followersCount", "likesCount",
        "friendsCount", "profilePictureDirty", "description", "profilePictureUrl", "twitterUserData",
        "facebookPermissions", "isVerified", "publicCreationsCount", "allCreationsCount", "authId", "createdAt",
        "createdAtString", "tumblrAccessToken", "tumblrAccessSecret", "tumblrPrimaryBlogInfo", "repostsCount",
        "isPrivateAccount", "website", "sinaWeiboAccountId", "sinaWeiboUserData", "pushSettings"};
    const QStringList names = user->baseObjectPropertiesToSerialize();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(archived.begin(), archived.end()));

    const auto restored = restore(data);
    ASSERT_TRUE(restored);
    for (const QString& key : archived) {
        // A nested object, checked through its own getters below.
        if (key == "pushSettings")
            continue;
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(map.contains(key));
        EXPECT_EQ(restored->valueForKey(key), user->valueForKey(key));
    }
    EXPECT_TRUE(restored->password().isEmpty());
    ASSERT_TRUE(restored->pushSettings());
    EXPECT_FALSE(restored->pushSettings()->commentsEnabled());
    // Likes were not changed in filledUser, so they come back at their default, on.
    EXPECT_TRUE(restored->pushSettings()->likesEnabled());
}

TEST_F(AppUserTest, RestoresDefaultsForKeysAnOlderArchiveLacks)
{
    // A version 0 archive written by hand, with only an id and the Facebook token and its expiry.
    base::ArchiveEncoder coder;
    coder.encode(QStringLiteral("version"), 0);
    coder.encode(QStringLiteral("objectId"), QStringLiteral("3"));
    coder.encode(QStringLiteral("facebookAccessToken"), QStringLiteral("fb"));
    coder.encode(QStringLiteral("facebookAccessTokenExpirationDate"), clock().currentDateTime().addDays(1));

    base::ArchiveDecoder decoder(coder.map());
    auto user = AppUser::user();
    user->initWithCoder(decoder);
    EXPECT_EQ(user->objectId(), "3");
    // Missing keys give defaults: an empty name and website, and push settings with follows on.
    EXPECT_EQ(user->name(), "");
    EXPECT_EQ(user->website(), "");
    ASSERT_TRUE(user->pushSettings());
    EXPECT_TRUE(user->pushSettings()->followsEnabled());
    // A Facebook login archived without its permissions gets the permissions of that time.
    EXPECT_EQ(user->facebookPermissions(), QStringList({"publish_stream", "offline_access"}));
    // Its token moves from the archive to the private token store.
    EXPECT_EQ(user->facebookAccessToken(), "fb");
    // Archiving again leaves the token key out, yet the restored user still has the token.
    EXPECT_FALSE(base::archivedData("RootObject", *user).contains("facebookAccessToken"));
    const auto restored = restore(base::archivedData("RootObject", *user));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->facebookAccessToken(), "fb");
}

// Counts change notices and can run a callback inside one, so tests can change the delegate list
// in the middle of a notice.
class AppUserRecordingDelegate : public AppUserDelegate {
public:
    void didChangeForAppUser(AppUser& user) override
    {
        ++changes;
        if (onChange)
            onChange(user);
    }
    int changes = 0;
    std::function<void(AppUser&)> onChange;
};

TEST_F(AppUserTest, CopiesSharedValuesWithoutDelegates)
{
    const auto user = filledUser();
    auto delegate = std::make_shared<AppUserRecordingDelegate>();
    user->addDelegate(delegate);

    // The copy shares pushSettings by pointer, keeps the password that archives drop, and starts
    // with no delegates.
    const auto copy = user->copy();
    for (const QString& key : user->baseObjectPropertiesToSerialize()) {
        SCOPED_TRACE(key.toStdString());
        if (key != "pushSettings") {
            EXPECT_EQ(copy->valueForKey(key), user->valueForKey(key));
        }
    }
    EXPECT_EQ(copy->pushSettings(), user->pushSettings());
    EXPECT_EQ(copy->password(), "s3cret-pass");
    EXPECT_TRUE(copy->unwrappedDelegates().empty());

    // The copy's notices do not reach the original's delegate, and each object keeps its own
    // delegate list.
    copy->notifyDidChange();
    EXPECT_EQ(delegate->changes, 0);
    copy->addDelegate(delegate);
    user->removeDelegate(delegate.get());
    EXPECT_TRUE(user->unwrappedDelegates().empty());
    EXPECT_EQ(copy->unwrappedDelegates().size(), 1u);
}

TEST_F(AppUserTest, TakesTheTumblrLoginOfAnotherUser)
{
    const auto source = filledUser();
    auto user = AppUser::userWithId("7");
    user->setTumblrPassword("typed");
    user->copyTumblrAuthDataFromUser(*source);
    EXPECT_EQ(user->tumblrEmail(), "ada@tumblr.example");
    EXPECT_EQ(user->tumblrAccessToken(), "t-token");
    EXPECT_EQ(user->tumblrAccessSecret(), "t-secret");
    EXPECT_EQ(user->tumblrPrimaryBlogInfo(), source->tumblrPrimaryBlogInfo());
    EXPECT_TRUE(user->didAuthorizeTumblr());
    EXPECT_TRUE(user->isAuthorizedWithTumblr());
    EXPECT_EQ(user->tumblrPassword(), "typed");   // never carried over
    EXPECT_TRUE(user->facebookAccessToken().isEmpty());

    // A user without a login gives its empty values, but a completed login stays as the source says.
    source->logoutFromTumblr();
    user->copyTumblrAuthDataFromUser(*source);
    EXPECT_TRUE(user->tumblrAccessToken().isNull());
    EXPECT_TRUE(user->tumblrPrimaryBlogInfo().isEmpty());
    EXPECT_FALSE(user->isAuthorizedWithTumblr());
    EXPECT_TRUE(user->didAuthorizeTumblr());
}

TEST_F(AppUserTest, SetsItsPhoneIdToTheComputersIdentifier)
{
    auto user = AppUser::userWithId("7");
    EXPECT_TRUE(user->phoneId().isNull());
    user->setupPhoneId();
    EXPECT_FALSE(user->phoneId().isEmpty());
    EXPECT_EQ(user->phoneId(), base::deviceIdentifier());
    // A deviceIdentifier setting overrides the computer's identifier; setupPhoneId must run again
    // to take it up.
    ScopedSetting device("deviceIdentifier", QStringLiteral("device-7"));
    user->setupPhoneId();
    EXPECT_EQ(user->phoneId(), "device-7");
    // The phone id survives archiving; clearPhoneId then makes it null again.
    EXPECT_EQ(restore(base::archivedData("RootObject", *user))->phoneId(), "device-7");
    user->clearPhoneId();
    EXPECT_TRUE(user->phoneId().isNull());
}

TEST_F(AppUserTest, TellsEachDelegateOnceInJoiningOrder)
{
    auto user = AppUser::user();
    std::vector<int> heard;
    auto first = std::make_shared<AppUserRecordingDelegate>();
    auto second = std::make_shared<AppUserRecordingDelegate>();
    auto third = std::make_shared<AppUserRecordingDelegate>();
    first->onChange = [&](AppUser& u) {
        heard.push_back(1);
        u.removeDelegate(second.get());   // leaves before its turn: not told
        u.addDelegate(third);             // joins during the notice: told from the next one
    };
    second->onChange = [&](AppUser&) { heard.push_back(2); };
    third->onChange = [&](AppUser&) { heard.push_back(3); };

    user->addDelegate(first);
    user->addDelegate(second);
    // Adding first a second time leaves one entry, in its first place.
    user->addDelegate(first);
    EXPECT_EQ(user->unwrappedDelegates(), (std::vector<std::shared_ptr<AppUserDelegate>> {first, second}));

    user->notifyDidChange();
    // First notice: first is told and removes second before its turn; third, added during the
    // notice, is not told.
    EXPECT_EQ(heard, (std::vector<int> {1}));
    user->notifyDidChange();
    // Second notice: first runs again, its removal of second changes nothing and adding third
    // again leaves one entry, then third is told once.
    EXPECT_EQ(heard, (std::vector<int> {1, 1, 3}));

    {
        // Once its last shared pointer goes at the end of the block, this delegate is no longer
        // listed, so the user does not keep it alive.
        auto gone = std::make_shared<AppUserRecordingDelegate>();
        user->addDelegate(gone);
    }
    EXPECT_EQ(user->unwrappedDelegates().size(), 2u);

    // Logging out of Kelmora also drops the delegates: the next notice reaches nobody.
    user->logoutFromKelmora();
    user->notifyDidChange();
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(AppUserTest, NamesTheLoginsThatHold)
{
    struct Case { const char* id; const char* token; bool facebook; bool twitter; bool kelmora; const char* type; };
    // Facebook needs an unexpired token and wins over Twitter, then e-mail. Kelmora needs both an
    // id and a set token: an empty token still counts, a token never set does not.
    const Case cases[] = {
        {"1", "t", true, true, true, "facebook"},
        {"1", "t", false, true, true, "twitter"},
        {"1", "", false, false, true, "email"},
        {nullptr, "t", false, false, false, "not_logged"},
        {"1", nullptr, false, false, false, "not_logged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto user = AppUser::user();
        if (c.id)
            user->setObjectId(c.id);
        if (c.token)
            user->setAuthId(c.token);
        if (c.facebook) {
            user->setFacebookAccessToken("fb");
            user->setFacebookAccessTokenExpirationDate(clock().currentDateTime().addSecs(60));
        }
        if (c.twitter)
            user->setTwitterAccountId("tw");
        EXPECT_EQ(user->isAuthorizedWithKelmora(), c.kelmora);
        EXPECT_EQ(user->accountType(), c.type);
    }

    auto expiring = AppUser::user();
    expiring->setFacebookAccessToken("fb");
    expiring->setFacebookAccessTokenExpirationDate(clock().currentDateTime().addSecs(60));
    EXPECT_TRUE(expiring->isAuthorizedWithFacebook());
    // Moves the test clock past the 60-second expiry.
    advance(61);
    EXPECT_FALSE(expiring->isAuthorizedWithFacebook());

    auto tumblr = filledUser();
    EXPECT_TRUE(tumblr->isAuthorizedWithTumblr() && tumblr->isAuthorizedWithSinaWeibo());
    // With didAuthorizeTumblr false the Tumblr login no longer holds, though its token is still
    // there.
    tumblr->setDidAuthorizeTumblr(false);
    EXPECT_FALSE(tumblr->isAuthorizedWithTumblr());
}

TEST_F(AppUserTest, IsTheCurrentUserOnlyByAServerId)
{
    auto signedIn = AppUser::user();
    MivoAppAccessors accessors;
    // The current user comes from the global accessors, reset in TearDown.
    accessors.currentUser = [&] { return signedIn; };
    MivoSetAppAccessors(accessors);

    // A user without an id is never current, not even the current user object itself.
    EXPECT_FALSE(signedIn->isCurrentUser());
    EXPECT_FALSE(AppUser::user()->isCurrentUser());
    signedIn->setObjectId("12");
    EXPECT_TRUE(signedIn->isCurrentUser());
    // Any user object with the same id counts as current.
    EXPECT_TRUE(AppUser::userWithId("12")->isCurrentUser());
    EXPECT_FALSE(AppUser::userWithId("13")->isCurrentUser());
}

TEST_F(AppUserTest, ClearsSocialCachesOnlyOnTheSlowestDevices)
{
    struct Case { const char* machine; bool cleared; };
    // One machine name that falls in the class whose caches are cleared and one that does not.
    for (const Case& c : {Case {"iPod3,1", true}, Case {"iPhone5,2", false}}) {
        SCOPED_TRACE(c.machine);
        ScopedSetting machine("machine", c.machine);
        // The device class is detected from the machine setting and kept globally, so it is
        // detected again in each case.
        MivoDetectDeviceClass();
        auto user = filledUser();
        user->setTwitterFriends({"1"});
        user->setFacebookFriends(QJsonArray {1});
        user->clearCache();
        EXPECT_EQ(user->twitterFriends().isEmpty(), c.cleared);
        EXPECT_EQ(user->facebookFriends().isEmpty(), c.cleared);
        EXPECT_EQ(user->twitterUserData().isEmpty(), c.cleared);
        EXPECT_EQ(user->facebookUserData().isEmpty(), c.cleared);
        // Weibo profile data is kept on every device.
        EXPECT_FALSE(user->sinaWeiboUserData().isEmpty());
    }
}

TEST_F(AppUserTest, SendsItsTokenAndDeviceIdAndStopsItsRequestsAtLogout)
{
    FakeService service;
    ScopedSetting serviceUrl("serviceUrl", service.baseUrl());
    // A held reply keeps the request pending, so logout happens while it is in flight.
    service.route("userInfo", FakeReply::hold(200, R"({"id":"5"})"));

    auto user = AppUser::userWithId("5");
    user->setAuthId("token-5");
    user->setPhoneId("phone-5");
    int answers = 0;
    // Success and failure answers are both counted; neither may arrive after logout.
    user->answer(ServerCallback::genericCallDidSucceedForUserData, [&](const QVariantMap&) { ++answers; });
    user->answer(ServerCallback::genericCallDidFailForUserData, [&](const QVariantMap&) { ++answers; });
    const auto& bridge = user->serverBridge();
    // The bridge reports to the user itself, and a copy gets a bridge of its own.
    EXPECT_EQ(bridge->delegate().get(), static_cast<AppDataServerBridgeDelegate*>(user.get()));
    EXPECT_NE(user->copy()->serverBridge(), bridge);

    QVariantMap args {{"user_id", user->objectId()}};
    // Puts the user's token in the fields; the sent request shows the phone id goes with it.
    AppDataServerBridge::insertAuthId(args, user.get());
    bridge->asyncPerformRequest("userInfo", args, {}, {}, true);
    ASSERT_TRUE(runUntil([&] { return service.pending("userInfo") == 1; }));
    const RecordedRequest sent = service.requests("userInfo").value(0);
    EXPECT_EQ(sent.fields.value("kmr_token"), "token-5");
    EXPECT_EQ(sent.fields.value("phoneId"), "phone-5");

    user->logoutFromKelmora();
    // Logout drops the bridge's requests at once; after the held reply is released, no answer
    // reaches the user.
    EXPECT_TRUE(bridge->allRequests().empty());
    service.release();
    ASSERT_TRUE(runUntil([&] { return service.pending() == 0; }));
    processEvents();
    EXPECT_EQ(answers, 0);
}

}
