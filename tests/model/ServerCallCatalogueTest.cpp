/*
 * Tests that each AppDataServerBridge call sends the expected form fields to a fake local service
 * and attaches the expected userData to the request it returns. The fixture points the bridge at
 * the fake service, signs in one user, builds a second user, a cine with a place and a comment,
 * and installs model hooks that record the last creation and comment dates. expectCall is the
 * shared check: it runs one call, compares the request's userData, then drives the event loop
 * until the service records a new request under the call id and compares its fields. The tests
 * cover the whole call table, account and upload calls, empty texts, comment keys, field lists cut
 * short by a missing source, calls that send nothing, and time-out and scheme choices.
 */
#include "rezuraviziz/model/AppDataServerBridge.h"

#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoExtensions.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"
#include "tests/support/FakeService.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QJsonArray>

namespace {

using Fields = QMap<QString, QString>;
using Users = std::vector<std::shared_ptr<AppUser>>;
using Call = std::function<AppDataServerBridge::Request(AppDataServerBridge&)>;

// Wraps a shared pointer in a QVariant so the expected userData maps can be written inline next to
// plain values.
template<class T>
QVariant object(const std::shared_ptr<T>& value)
{
    return QVariant::fromValue(value);
}

class ServerCallCatalogueTest : public ModelTest {
protected:
    // The service URL setting must be in place before any call is made. The signed-in user "me"
    // carries token "tok" and phone id "ph", which make up myAuth, while "ada" has neither.
    void SetUp() override
    {
        ModelTest::SetUp();
        // Kept in an optional so TearDown can drop the setting after cancelling requests and
        // before the base teardown.
        serviceUrl.emplace("serviceUrl", service.baseUrl());

        me = makeUser("99", "Me");
        me->setAuthId("tok");
        me->setPhoneId("ph");
        ada = makeUser("42", "Ada");
        // The signed-in user's id "99" appears as user_id, my_user_id or asking_uid wherever a
        // call reads the current user rather than an argument.
        setCurrentUser(me);

        MivoModelHooks hooks;
        // Reporting notifications as enabled is why both push-settings cases expect
        // notifications_enabled "1".
        hooks.remoteNotificationsEnabled = [] { return true; };
        // Both date hooks capture this fixture, so the upload and comment tests can compare the
        // recorded dates with the test clock.
        hooks.setLastCreationDate = [this](const QDateTime& date) { lastCreationDate = date; };
        hooks.setLastCommentDate = [this](const QDateTime& date) { lastCommentDate = date; };
        MivoSetModelHooks(std::move(hooks));

        cine = std::make_shared<Rezuraviziz>();
        cine->setObjectId("c1");
        cine->setCreator(ada);
        cine->setName("Sea");
        cine->setNameXML("<comment>Sea</comment>");
        cine->setDescription("d");
        // Sent by the update case as private_cine "1".
        cine->setIsPrivateCine(true);
        cine->setThirdPartyAppId("app-1");
        cine->setThirdPartyAppName("Other");
        auto place = std::make_shared<Place>();
        place->setCity("Oslo");
        place->setCountry("Norway");
        place->setLatitude(59.9);
        place->setLongitude(10.7);
        // With an empty venue name the location JSON in the update case has no venueName key,
        // while venueId is kept and the latitude 59.9 is written as "59.900000".
        place->setVenueName("");
        place->setVenueId("v9");
        cine->setPlace(place);

        comment = Comment::commentWithCommenter(me);
        comment->setObjectId("m1");
        comment->setText("hi");
        comment->setTextXML("<comment>hi</comment>");
        // Sent as local_id by addComment and addWallpost, so those cases never need a new key.
        comment->setLocalId("K-m1");
        auto attached = std::make_shared<Rezuraviziz>();
        attached->setObjectId("a1");
        // The attached cine's id "a1" is sent as cine_id by the comment and wall-post calls.
        comment->setAttachedRezuraviziz(attached);
    }

    void TearDown() override
    {
        // Cancelling first keeps any pending request from reaching the service after the setting
        // is gone.
        bridge->cancellAll();
        serviceUrl.reset();
        ModelTest::TearDown();
    }

    // Makes the call and checks the request's userData and the fields the service receives.
    void expectCall(const Call& call, const QString& callId, const Fields& fields, const QVariantMap& userData)
    {
        // Counting beforehand lets a call id that is used twice, such as updatePushSettings, be
        // told apart by growth rather than by presence.
        const auto before = service.requests(callId).size();
        const auto request = call(*bridge);
        // A null request means the call chose to send nothing, so the rest of the check would be
        // meaningless.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->userInfo().value("userData").toMap(), userData);
        // The call id is streamed on failure so a stalled call can be named.
        ASSERT_TRUE(runUntil([&] { return service.requests(callId).size() > before; })) << callId.toStdString();
        // Compares the newest recorded request by exact map equality, so an extra or a missing
        // field fails as much as a wrong value.
        EXPECT_EQ(service.requests(callId).last().fields, fields);
    }

    FakeService service;
    std::optional<ScopedSetting> serviceUrl;
    // One bridge per fixture, obtained from the bridge() factory and used by every call in the
    // test.
    std::shared_ptr<AppDataServerBridge> bridge = AppDataServerBridge::bridge();
    std::shared_ptr<AppUser> me;
    std::shared_ptr<AppUser> ada;
    std::shared_ptr<Rezuraviziz> cine;
    std::shared_ptr<Comment> comment;
    QDateTime lastCreationDate;
    QDateTime lastCommentDate;
};

// The signed-in user's token and phone id, appended to the fields of calls that authenticate as
// that user.
const Fields myAuth = {{"kmr_token", "tok"}, {"phoneId", "ph"}};

// The left map is taken by value and the right one merged into it; a key present in both keeps the
// right-hand value.
Fields operator+(Fields fields, const Fields& more)
{
    fields.insert(more);
    return fields;
}

}

// Each case row names a call id, the call, the exact fields the service must receive and the
// userData the request must carry. Rows without myAuth are calls that send no auth, or whose user
// (ada) has none.
TEST_F(ServerCallCatalogueTest, SendsEachCallWithItsFieldsAuthAndUserData)
{
    // A user without an id: it is skipped when ids are listed, so wall_ids holds only "42" and
    // "99" and friend_ids only "42".
    const auto nobody = AppUser::user();
    cine->setSelectedUsers({ada, nobody, me});
    // Selected contacts are sent as JSON under wall_contacts by the private-send call.
    cine->setSelectedContacts(QJsonArray {parseObject(R"({"firstName":"Di"})")});
    const QJsonArray contacts {parseObject(R"({"email":"x@example.com"})")};
    PushSettings push;
    // Only likes are switched off, so likes_enabled is "0" and the other flags "1".
    push.setLikesEnabled(false);
    // Wrapped once so every row compares against the same QVariants.
    const QVariant cineV = object(cine), meV = object(me), adaV = object(ada), commentV = object(comment);

    struct Case {
        const char* callId;
        Call call;
        Fields fields;
        QVariantMap userData;
    };
    // Worked values: the tag "#sun" is sent as "sun" and "#" sends no tagName; sinceId 17 is sent
    // as the text "17" but kept as the number 17 in userData; seen ids given as b, a are sent as
    // ["a","b"]; the limit is text in fields and a number in userData where both hold it. Both
    // push-settings calls share the call id updatePushSettings, which expectCall handles by
    // counting.
    const Case cases[] = {
        {"new", [&](auto& b) { return b.newRezuraviziz(cine); }, Fields {{"local_id", "c1"}} + myAuth, {{"rezuraviziz", cineV}}},
        {"update", [&](auto& b) { return b.updateRezuraviziz(cine); },
         {{"id", "c1"}, {"user_id", "42"}, {"name", "Sea"}, {"name_xml", "<comment>Sea</comment>"}, {"description", "d"},
          {"private_cine", "1"},
          {"location", R"({"city":"Oslo","country":"Norway","latitude":"59.900000","longitude":"10.700000","venueId":"v9"})"},
          {"third_party_app_id", "app-1"}, {"third_party_app_name", "Other"}, {"kmr_token", "tok"}, {"phoneId", "ph"}},
         {{"rezuraviziz", cineV}}},
        {"delete", [&](auto& b) { return b.deleteRezuraviziz(cine); }, Fields {{"kelmora_id", "c1"}, {"user_id", "99"}} + myAuth,
         {{"rezuraviziz", cineV}}},
        {"flag", [&](auto& b) { return b.flagRezuraviziz(cine); }, Fields {{"kelmora_id", "c1"}, {"user_id", "99"}} + myAuth,
         {{"rezuraviziz", cineV}}},
        // Another person's profile: that person's auth (none), the signed-in user as "my_user_id".
        {"creations", [&](auto& b) { return b.getRezuravizizsForFeedId("creations", "u1", "t1", {}, 20, ada, "#sun", nullptr); },
         {{"uptoId", "u1"}, {"upto_t", "t1"}, {"my_user_id", "99"}, {"user_id", "42"}, {"tagName", "sun"}, {"limit", "20"}},
         {{"upToId", "u1"}, {"upto_t", "t1"}}},
        {"aroundCine", [&](auto& b) { return b.getRezuravizizsForFeedId("aroundCine", {}, {}, 17, 5, me, "#", cine); },
         Fields {{"sinceId", "17"}, {"my_user_id", "99"}, {"user_id", "99"}, {"kelmora_id", "c1"}, {"limit", "5"}} + myAuth,
         {{"sinceId", 17}}},
        {"show", [&](auto& b) { return b.showRezuraviziz(cine); }, Fields {{"kelmora_id", "c1"}} + myAuth,
         {{"rezuraviziz", cineV}}},
        {"likers", [&](auto& b) { return b.likersForRezuraviziz(cine, 30); }, {{"kelmora_id", "c1"}},
         {{"rezuraviziz", cineV}, {"limit", 30}}},
        {"reposters", [&](auto& b) { return b.repostersForRezuraviziz(cine, 30); }, {{"kelmora_id", "c1"}},
         {{"rezuraviziz", cineV}, {"limit", 30}}},
        {"explore", [&](auto& b) { return b.explore(); }, {{"user_id", "99"}}, {{"user", meV}}},
        {"getFeaturedSources", [&](auto& b) { return b.getFeaturedSources(); }, {{"user_id", "99"}}, {{"user", meV}}},
        {"trendingTagsMore", [&](auto& b) { return b.trendingTags(); }, Fields {{"user_id", "99"}} + myAuth, {{"user", meV}}},
        {"updateSeenCines", [&](auto& b) { return b.updateSeenCines({"b", "a"}); },
         Fields {{"user_id", "99"}, {"seen_cines", R"(["a","b"])"}} + myAuth,
         {{"user", meV}, {"seenCineIds", QVariant::fromValue(QSet<QString> {"a", "b"})}}},
        {"like", [&](auto& b) { return b.likeRezuraviziz(cine, me); }, Fields {{"id", "c1"}, {"user_id", "99"}} + myAuth,
         {{"rezuraviziz", cineV}, {"user", meV}}},
        {"unlike", [&](auto& b) { return b.unlikeRezuraviziz(cine, me); }, Fields {{"id", "c1"}, {"user_id", "99"}} + myAuth,
         {{"rezuraviziz", cineV}, {"user", meV}}},
        {"repost", [&](auto& b) { return b.repostRezuraviziz(cine, me); }, Fields {{"id", "c1"}, {"user_id", "99"}} + myAuth,
         {{"rezuraviziz", cineV}, {"user", meV}}},
        {"unrepost", [&](auto& b) { return b.unrepostRezuraviziz(cine, me); }, Fields {{"id", "c1"}, {"user_id", "99"}} + myAuth,
         {{"rezuraviziz", cineV}, {"user", meV}}},
        {"addComment", [&](auto& b) { return b.addCommentForRezuraviziz(cine, comment, me); },
         Fields {{"id", "c1"}, {"user_id", "99"}, {"comment_string", "hi"}, {"comment_string_xml", "<comment>hi</comment>"},
                 {"cine_id", "a1"}, {"local_id", "K-m1"}} + myAuth,
         {{"rezuraviziz", cineV}, {"user", meV}, {"comment", commentV}}},
        {"deleteComment", [&](auto& b) { return b.deleteCommentForRezuraviziz(cine, comment, me); },
         Fields {{"cinnie_id", "c1"}, {"user_id", "99"}, {"comment_id", "m1"}} + myAuth,
         {{"rezuraviziz", cineV}, {"user", meV}, {"comment", commentV}}},
        {"likeComment", [&](auto& b) { return b.likeComment(comment); }, Fields {{"user_id", "99"}, {"comment_id", "m1"}} + myAuth,
         {{"user", meV}, {"comment", commentV}}},
        {"addWallpost", [&](auto& b) { return b.addWallPostForOwner(ada, comment, me); },
         Fields {{"wall_id", "42"}, {"user_id", "99"}, {"comment_string", "hi"}, {"cine_id", "a1"}, {"local_id", "K-m1"}}
             + myAuth,
         {{"wallOwner", adaV}, {"user", meV}, {"comment", commentV}}},
        {"deleteWallpost", [&](auto& b) { return b.deleteWallPostForOwner(ada, comment, me); },
         Fields {{"wall_id", "42"}, {"user_id", "99"}, {"wallpost_id", "m1"}} + myAuth,
         {{"wallOwner", adaV}, {"user", meV}, {"comment", commentV}}},
        {"getDialog", [&](auto& b) { return b.getDialogForTargetUser(ada, me); },
         Fields {{"to_id", "42"}, {"user_id", "99"}} + myAuth, {{"targetUser", adaV}, {"user", meV}}},
        {"addManyWallposts", [&](auto& b) { return b.sendPrivateRezuraviziz(me, cine); },
         Fields {{"cine_id", "c1"}, {"wall_ids", R"(["42","99"])"}, {"wall_contacts", R"([{"firstName":"Di"}])"},
                 {"user_id", "99"}} + myAuth,
         {{"user", meV}, {"rezuraviziz", cineV}}},
        {"createAccount", [&](auto& b) { return b.createAccountForUser(me); }, {{"phoneId", "ph"}}, {{"user", meV}}},
        {"userInfo", [&](auto& b) { return b.userInfo("42"); }, Fields {{"user_id", "42"}, {"asking_uid", "99"}} + myAuth,
         {{"user_id", "42"}, {"asking_uid", "99"}}},
        {"setPrivacy", [&](auto& b) { return b.userSetPrivacy(me, true); }, Fields {{"user_id", "99"}, {"privacy", "1"}} + myAuth,
         {{"user", meV}}},
        {"block", [&](auto& b) { return b.blockUser(ada, me); }, Fields {{"user_id", "99"}, {"blocked_id", "42"}} + myAuth,
         {{"user", meV}, {"blockedUser", adaV}}},
        {"isFollowing", [&](auto& b) { return b.isUser(me, ada); }, {{"user_id", "99"}, {"other_user_id", "42"}},
         {{"user", meV}, {"other_user", adaV}}},
        {"follow", [&](auto& b) { return b.userFollowUser(me, ada); }, Fields {{"user_id", "99"}, {"other_user_id", "42"}} + myAuth,
         {{"user", meV}, {"otherUser", adaV}}},
        {"unfollow", [&](auto& b) { return b.userUnfollowUser(me, ada); },
         Fields {{"user_id", "99"}, {"other_user_id", "42"}} + myAuth, {{"user", meV}, {"otherUser", adaV}}},
        {"followUsers", [&](auto& b) { return b.userFollowUsers(me, {ada, nobody}); },
         Fields {{"user_id", "99"}, {"friend_ids", R"(["42"])"}} + myAuth,
         {{"user", meV}, {"otherUsers", QVariant::fromValue(Users {ada, nobody})}}},
        {"unfollowUsers", [&](auto& b) { return b.userUnfollowUsers(me, {nobody, ada}); },
         Fields {{"user_id", "99"}, {"friend_ids", R"(["42"])"}} + myAuth,
         {{"user", meV}, {"otherUsers", QVariant::fromValue(Users {nobody, ada})}}},
        {"friends", [&](auto& b) { return b.friendsForUser(ada, 50); }, {{"user_id", "42"}, {"limit", "50"}}, {{"user", adaV}}},
        {"followers", [&](auto& b) { return b.followersForUser(ada, 50); },
         {{"user_id", "42"}, {"limit", "50"}, {"asking_uid", "99"}}, {{"user", adaV}, {"asking_uid", "99"}}},
        {"allFriends", [&](auto& b) { return b.allFriendsForUser(ada); }, {{"user_id", "42"}}, {{"user", adaV}}},
        {"featuredUsers", [&](auto& b) { return b.featuredUsers(); }, {{"user_id", "99"}}, {{"user", meV}}},
        {"userSuggestions", [&](auto& b) { return b.usersForCategory("art", 10); }, {{"category", "art"}, {"user_id", "99"}},
         {{"category", "art"}, {"limit", 10}, {"user", meV}}},
        {"usersForCategory", [&](auto& b) { return b.usersForCategory("art", me); },
         Fields {{"user_id", "99"}, {"category", "art"}} + myAuth, {{"user", meV}}},
        {"selectedCategories", [&](auto& b) { return b.sendSelectedCategories({"art", "music"}, me); },
         Fields {{"user_id", "99"}, {"categories", R"(["art","music"])"}} + myAuth, {{"user", meV}}},
        {"findFriends", [&](auto& b) { return b.findFriendsForUser(ada); }, {{"user_id", "42"}}, {{"user", adaV}}},
        {"allFbFriends", [&](auto& b) { return b.allFbFriendsForUser(me, "1,2", true); },
         Fields {{"user_id", "99"}, {"fb_ids", "1,2"}, {"auto_follow", "1"}} + myAuth, {{"user", meV}, {"fb_ids", "1,2"}}},
        {"allTwFriends", [&](auto& b) { return b.allTwFriendsForUser(me, QString(), false); },
         Fields {{"user_id", "99"}, {"tw_ids", ""}, {"auto_follow", "0"}} + myAuth, {{"user", meV}, {"tw_ids", ""}}},
        {"allEmailFriends", [&](auto& b) { return b.allEmailFriendsForUser(me, "a@x", false); },
         Fields {{"user_id", "99"}, {"email_ids", "a@x"}, {"auto_follow", "0"}} + myAuth, {{"user", meV}, {"email_ids", "a@x"}}},
        {"searchUser", [&](auto& b) { return b.searchUser(QString(), 5); }, {{"tagName", ""}, {"limit", "5"}}, {{"tagName", ""}}},
        {"inviteFriends", [&](auto& b) { return b.inviteFriends(contacts); },
         Fields {{"user_id", "99"}, {"friends", R"([{"email":"x@example.com"}])"}} + myAuth,
         {{"friends", R"([{"email":"x@example.com"}])"}, {"user", meV}}},
        {"shareCineWithContacts", [&](auto& b) { return b.shareRezuravizizId("c1", contacts); },
         Fields {{"user_id", "99"}, {"friends", R"([{"email":"x@example.com"}])"}, {"cine_id", "c1"}} + myAuth,
         {{"friends", R"([{"email":"x@example.com"}])"}, {"user", meV}, {"cinematraphId", "c1"}}},
        {"activity_personal", [&](auto& b) { return b.activitiesForUser(me, "u9", 20); },
         Fields {{"user_id", "99"}, {"upto_id", "u9"}, {"limit", "20"}} + myAuth, {{"user", meV}, {"upToId", "u9"}, {"limit", 20}}},
        {"activity_social", [&](auto& b) { return b.socialActivitiesForUser(me, {}, {}); }, Fields {{"user_id", "99"}} + myAuth,
         {{"user", meV}}},
        {"getMessages", [&](auto& b) { return b.privateMessageActivitiesForUser(me, "u9", {}); },
         Fields {{"user_id", "99"}, {"uptoId", "u9"}} + myAuth, {{"user", meV}, {"upToId", "u9"}}},
        {"showPushSettings", [&](auto& b) { return b.showPushSettings(); }, Fields {{"user_id", "99"}} + myAuth, {{"user", meV}}},
        {"updatePushSettings", [&](auto& b) { return b.updatePushSettings(push); },
         Fields {{"user_id", "99"}, {"fb_creations_enabled", "1"}, {"likes_enabled", "0"}, {"reposts_enabled", "1"},
                 {"comments_enabled", "1"}, {"follows_enabled", "1"}, {"notifications_enabled", "1"}} + myAuth,
         {{"user", meV}}},
        {"updatePushSettings", [&](auto& b) { return b.updatePushSettingsNotificationsEnabled(); },
         Fields {{"user_id", "99"}, {"notifications_enabled", "1"}} + myAuth, {{"user", meV}}},
        {"getActiveExperiments", [&](auto& b) { return b.getActiveExperiments(); }, Fields {{"user_id", "99"}} + myAuth,
         {{"user", meV}}},
    };
    // Rows run in order against one bridge and one service, so each check looks only at the
    // request added by its own row.
    for (const Case& c : cases) {
        // Names the row in any failure message from the checks below.
        SCOPED_TRACE(c.callId);
        // Every call's callbacks are names a delegate may answer.
        EXPECT_TRUE(AppDataServerBridgeDelegate::isCatalogueCallback(AppDataServerBridge::successCallbackSelectorWithCallId(c.callId)));
        // Both the success and the failure callback names built from each call id must be accepted
        // by the delegate's catalogue check.
        EXPECT_TRUE(AppDataServerBridgeDelegate::isCatalogueCallback(AppDataServerBridge::failureCallbackSelectorWithCallId(c.callId)));
        // Runs after the callback checks so a call whose callbacks are unknown is still exercised.
        expectCall(c.call, c.callId, c.fields, c.userData);
    }
}

// Account calls read their fields from the profile data stored on the user, not from arguments.
TEST_F(ServerCallCatalogueTest, SendsTheAccountCallsWithTheUsersProfiles)
{
    auto facebook = AppUser::user();
    // The numeric Facebook id is expected as its full digit text, the null email as "" and the
    // unset access token as "".
    facebook->setFacebookUserData(parseObject(R"({"id": 1234567890123, "name": "F B", "email": null})"));
    facebook->setFacebookAccessTokenExpirationDate(QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC));
    // An empty phone id is still sent, as phoneId "".
    facebook->setPhoneId("");
    auto twitter = AppUser::user();
    twitter->setTwitterUserData(parseObject(R"({"id_str": "55", "screen_name": "tw", "description": null})"));
    auto twitterWithoutId = AppUser::user();
    // Without id_str only the phone id is sent for the Twitter account.
    twitterWithoutId->setTwitterUserData(parseObject(R"({"screen_name": "tw"})"));
    twitterWithoutId->setPhoneId("ph");
    auto email = AppUser::user();
    email->setEmail("e@example.com");
    email->setPassword("pw");
    // A numeric id_str is expected as the text "55" in the update fields.
    me->setTwitterUserData(parseObject(R"({"id_str": 55})"));
    // A null description is sent as "" and, as checked below, written back to the user.
    me->setDescription(QString());
    me->setAltEmails({"a@example.com"});
    // The picture file is written under the test home so updateAccount can attach its four bytes.
    const QString picture = home() + "/picture.jpg";
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();

    // A missing token is sent as the empty text; an empty phone id is still sent.
    expectCall([&](auto& b) { return b.createAccountFacebookForUser(facebook); }, "createAccountFacebook",
               {{"fb_id", "1234567890123"}, {"fb_access", ""}, {"fb_expiration", "2026-02-01T08:00:00+0000"}, {"name", "F B"},
                {"email", ""}, {"phoneId", ""}},
               {{"user", object(facebook)}});
    expectCall([&](auto& b) { return b.createAccountTwitterForUser(twitter); }, "createAccountTwitter",
               {{"tw_id", "55"}, {"name", "tw"}, {"description", ""}}, {{"user", object(twitter)}});
    expectCall([&](auto& b) { return b.createAccountTwitterForUser(twitterWithoutId); }, "createAccountTwitter",
               {{"phoneId", "ph"}}, {{"user", object(twitterWithoutId)}});
    // No name was set, so the name field is expected as "".
    expectCall([&](auto& b) { return b.createAccountEmailForUser(email); }, "createAccountEmail",
               {{"email", "e@example.com"}, {"name", ""}, {"password", "pw"}}, {{"user", object(email)}});
    expectCall([&](auto& b) { return b.loginAccountEmailWithMoreErrorCodesForUser(email); },
               "loginAccountEmailWithMoreErrorCodes", {{"email", "e@example.com"}, {"name", ""}, {"password", "pw"}},
               {{"user", object(email)}});

    // The picture path is passed next to the user and arrives as a file part, not a field.
    expectCall([&](auto& b) { return b.updateAccountForUser(me, picture); }, "updateAccount",
               Fields {{"id", "99"}, {"name", "Me"}, {"description", ""}, {"tw_id", "55"}, {"website", ""},
                       {"alt_emails", R"(["a@example.com"])"}} + myAuth,
               {{"user", object(me)}});
    EXPECT_EQ(me->description(), "");
    // The uploaded part named picture must hold the exact bytes written above.
    EXPECT_EQ(service.requests("updateAccount").last().files.value("picture").data, "jpeg");
}

// The upload sends the movie file and figures read from it and from the cine.
TEST_F(ServerCallCatalogueTest, UploadsTheFinalMovieWithItsFigures)
{
    // A one-second silent clip, for which 30 frames at 30 fps are expected.
    const QString clip = syntheticClip({.seconds = 1.0, .sound = false});
    ASSERT_FALSE(clip.isEmpty());
    // The file id is set before the cached temp paths are set up, and the clip is then copied to
    // the final movie path that the upload reads.
    cine->setFileId(5);
    cine->setupCachedTempPaths();
    ASSERT_TRUE(QFile::copy(clip, cine->finalMovieFilePath()));
    cine->setMovieRotationDegrees(90);
    // The mask values are cut to whole numbers: 10.7 gives "10", 20.2 gives "20", 100.9 gives
    // "100" and 50.5 gives "50".
    cine->setMaskRegion({10.7, 20.2, 100.9, 50.5});

    expectCall([&](auto& b) { return b.uploadRezuraviziz(cine); }, "upload",
               Fields {{"id", "c1"}, {"numFrames", "30"}, {"fps", "30"}, {"displayRotation", "90"}, {"rect_x", "10"},
                       {"rect_y", "20"}, {"rect_width", "100"}, {"rect_height", "50"}} + myAuth,
               {{"rezuraviziz", object(cine)}});
    // The uploaded part named upload must match the clip's bytes.
    const RecordedRequest upload = service.requests("upload").last();
    QFile movie(clip);
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    EXPECT_EQ(upload.files.value("upload").data, movie.readAll());
    // The creation-date hook must receive the test clock's current time.
    EXPECT_EQ(lastCreationDate, clock().currentDateTime());
}

TEST_F(ServerCallCatalogueTest, WritesBackEmptyTextsBeforeSending)
{
    // A cine whose texts are all null and whose creator has no id.
    auto bare = std::make_shared<Rezuraviziz>();
    bare->setObjectId(QString());
    bare->setName(QString());
    bare->setNameXML(QString());
    bare->setDescription(QString());
    bare->setCreator(AppUser::user());
    // Without a server id the field list ends at once, but the texts are still written back.
    expectCall([&](auto& b) { return b.updateRezuraviziz(bare); }, "update", myAuth, {{"rezuraviziz", object(bare)}});
    EXPECT_EQ(bare->name(), "");
    EXPECT_EQ(bare->nameXML(), "");
    EXPECT_EQ(bare->description(), "");
    EXPECT_EQ(bare->thirdPartyAppId(), "");
    // The id-less creator is replaced by the signed-in user.
    EXPECT_EQ(bare->creator(), me);

    // Second pass: with an id but no creator and a signed-in user who has neither id nor token,
    // user_id is "", private_cine "0", location "{}" with no place, and no auth is sent.
    bare->setObjectId("c2");
    bare->setCreator(nullptr);
    setCurrentUser(AppUser::user());
    expectCall([&](auto& b) { return b.updateRezuraviziz(bare); }, "update",
               {{"id", "c2"}, {"user_id", ""}, {"name", ""}, {"name_xml", ""}, {"description", ""}, {"private_cine", "0"},
                {"location", "{}"}, {"third_party_app_id", ""}, {"third_party_app_name", ""}},
               {{"rezuraviziz", object(bare)}});

    // A comment with null text and no attached cine: the texts go as "" and no cine_id is sent.
    auto silent = Comment::commentWithCommenter(me);
    silent->setText(QString());
    silent->setLocalId("K-silent");
    expectCall([&](auto& b) { return b.addCommentForRezuraviziz(cine, silent, me); }, "addComment",
               Fields {{"id", "c1"}, {"user_id", "99"}, {"comment_string", ""}, {"comment_string_xml", ""},
                       {"local_id", "K-silent"}} + myAuth,
               {{"rezuraviziz", object(cine)}, {"user", object(me)}, {"comment", object(silent)}});
    // The null XML text is written back as an empty string.
    EXPECT_EQ(silent->textXML(), "");
    // The comment-date hook must receive the test clock's current time.
    EXPECT_EQ(lastCommentDate, clock().currentDateTime());
}

// A comment or message sent without a key gets a new one, which it keeps: sent again, it carries the same key, so
// that the service answers with the one it stored the first time.
TEST_F(ServerCallCatalogueTest, ACommentOrMessageIsSentAgainWithTheKeyItWasFirstSentWith)
{
    struct Case {
        const char* callId;
        Call send;
    };
    const Case cases[] = {
        {"addComment", [&](auto& b) { return b.addCommentForRezuraviziz(cine, comment, me); }},
        {"addWallpost", [&](auto& b) { return b.addWallPostForOwner(ada, comment, me); }},
    };
    // Keys from both rows collect here, so the last check can compare a key from each call.
    QStringList keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callId);
        // Cleared so the call has to make its own key.
        comment->setLocalId(QString());
        // Two sends of the same comment with no reset between them.
        for (int send = 0; send < 2; ++send) {
            const auto before = service.requests(c.callId).size();
            ASSERT_TRUE(c.send(*bridge));
            ASSERT_TRUE(runUntil([&] { return service.requests(c.callId).size() > before; }));
            // Records the key the service received on this send.
            keys << service.requests(c.callId).last().fields.value("local_id");
        }
        // The comment keeps the key the service received.
        EXPECT_EQ(keys.last(), comment->localId());
        EXPECT_EQ(keys.at(keys.size() - 2), keys.last()) << "sent again with another key";
        // 36 characters is the length of a UUID's hyphenated text form.
        EXPECT_EQ(keys.last().size(), 36) << qPrintable(keys.last());   // a UUID
    }
    // The key is cleared between rows, so the comment and the wall post must get different keys.
    EXPECT_NE(keys.first(), keys.last()) << "two comments share a key";
}

TEST_F(ServerCallCatalogueTest, EndsTheFieldsAtTheFirstMissingSource)
{
    // This user has a token but no id or phone id: the like sends the cine id and the token, with
    // no user_id or phoneId.
    auto tokenOnly = AppUser::user();
    tokenOnly->setAuthId("t2");
    expectCall([&](auto& b) { return b.likeRezuraviziz(cine, tokenOnly); }, "like", {{"id", "c1"}, {"kmr_token", "t2"}},
               {{"rezuraviziz", object(cine)}, {"user", object(tokenOnly)}});
    // With a null cine only the signed-in user's auth is sent, and userData is empty.
    expectCall([&](auto& b) { return b.likeRezuraviziz(nullptr, me); }, "like", Fields {} + myAuth, {});
    // With a null user only the cine id is sent; the fresh comment has no id, so no comment_id is
    // expected.
    expectCall([&](auto& b) { return b.deleteCommentForRezuraviziz(cine, Comment::commentWithCommenter(me), nullptr); },
               "deleteComment", {{"cinnie_id", "c1"}}, {{"rezuraviziz", object(cine)}});

    // With nobody signed in, explore sends no fields and userInfo sends only the asked-for user
    // id.
    setCurrentUser(nullptr);
    expectCall([&](auto& b) { return b.explore(); }, "explore", {}, {});
    expectCall([&](auto& b) { return b.userInfo("42"); }, "userInfo", {{"user_id", "42"}}, {{"user_id", "42"}});
}

TEST_F(ServerCallCatalogueTest, SendsNothingWhenACallHasNothingToSay)
{
    const auto withoutId = Comment::commentWithCommenter(me);
    // Same id as the signed-in user but without a token.
    auto signedOut = makeUser("99", "Me");   // no token
    setCurrentUser(signedOut);
    PushSettings push;
    // Each of these calls returns a null request for the state set above.
    EXPECT_FALSE(bridge->updatePushSettings(push));
    EXPECT_FALSE(bridge->updatePushSettingsNotificationsEnabled());
    EXPECT_FALSE(bridge->likeComment(withoutId));
    EXPECT_FALSE(bridge->addFriends({}));
    EXPECT_FALSE(bridge->updateSeenCines({}));
    EXPECT_FALSE(bridge->updateAccountForUser(nullptr, {}));
    // No request is tracked by the bridge.
    EXPECT_TRUE(bridge->allRequests().empty());
    // Lets the event loop run so that a send started anyway would reach the service before the
    // final check.
    settle();
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ServerCallCatalogueTest, AsksForTimeOutsAndSecurityWhereACallNeedsThem)
{
    const auto upload = bridge->uploadRezuraviziz(cine);
    const auto experiments = bridge->getActiveExperiments();
    const auto show = bridge->showRezuraviziz(cine);
    // Upload and experiments ask for a 20-second time-out, while show keeps the HTTP default.
    EXPECT_EQ(upload->timeOutSeconds(), 20);
    EXPECT_EQ(experiments->timeOutSeconds(), 20);
    EXPECT_EQ(show->timeOutSeconds(), net::HttpRequest::defaultTimeOutSeconds);
    // The fake service is on loopback, so show goes over plain http.
    EXPECT_EQ(show->url().scheme(), "http");

    // The secure calls go over https to the service; only loopback (this test's service) keeps plain HTTP.
    ScopedSetting remote("serviceUrl", "http://api.kelmora.test");
    // Both email account calls build their URLs from the remote setting.
    for (const auto& secure : {bridge->createAccountEmailForUser(me), bridge->loginAccountEmailWithMoreErrorCodesForUser(me)})
        EXPECT_EQ(secure->url().scheme(), "https");
    const QJsonArray contacts {parseObject(R"({"email":"x@example.com"})")};
    // With contacts and a token, addFriends returns a request.
    const auto addFriends = bridge->addFriends(contacts);
    ASSERT_TRUE(addFriends);
    EXPECT_EQ(addFriends->url().scheme(), "https");
    EXPECT_EQ(addFriends->url().path(), "/addFriends.json");
    // The sent arguments are kept under "args" in userInfo, next to userData.
    const QVariantMap args = addFriends->userInfo().value("args").toMap();
    EXPECT_EQ(args.value("friends").toString(), R"([{"email":"x@example.com"}])");
    EXPECT_EQ(args.value("user_id").toString(), "99");
    EXPECT_EQ(args.value("kmr_token").toString(), "tok");
    EXPECT_EQ(addFriends->userInfo().value("userData").toMap(),
              (QVariantMap {{"friends", R"([{"email":"x@example.com"}])"}, {"user", object(me)}}));
}
