/*
 * Checks, against a freshly started service, that each call id in the catalogue answers 200 with
 * the fields the app sends and, where the app reads one, that the reply carries the expected
 * top-level key. It first builds shared state: an anonymous account, two signed-up accounts (Ada
 * and Bo), one published cine of Ada's with a comment from Bo, and a wall post from Bo on Ada's
 * wall. Every case then runs in list order against that same state. Order matters because later
 * cases undo earlier ones, and the last case deletes the cine, which the closing check expects to
 * be gone.
 */
#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

namespace {

// Every call id of the app's catalogue, with the fields the app sends, is answered (and answered well).
TEST(ServiceCatalogue, AnswersEveryCallTheAppMakes)
{
    ServiceProcess service;
    // If the service fails to start, its log is printed so the cause shows in the test output.
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const std::string movie = fileBytes(syntheticClip({.seconds = 1.0, .sound = false}));

    // Only the status is checked here: no later case uses the anonymous account made from a phone
    // id.
    const ServiceReply anonymous = client.call("createAccount", {{"phoneId", "phone-1"}});
    ASSERT_EQ(anonymous.status, 200) << anonymous.body;
    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    // publish waits for the service's check of the movie and returns empty on any failure, so an
    // empty id here means the cine never became usable and every later case would be meaningless.
    const std::string cineId = client.publish(ada, "Tide #sea", movie);
    ASSERT_FALSE(cineId.empty());
    const ServiceReply commented = client.call("addComment", bo.auth() + Form{{"id", cineId}, {"comment_string", "hi"},
                                                                               {"comment_string_xml", "<comment>hi</comment>"}});
    // likeComment and deleteComment need this id; Bo's comment is the only one on the cine, so it
    // is the first entry of the comments array in the reply.
    const std::string commentId =
        text(commented.json.value("kelmora").toObject().value("comments").toArray().at(0).toObject().value("id")).toStdString();
    const ServiceReply message = client.call("addWallpost", bo.auth() + Form{{"wall_id", ada.id}, {"comment_string", "yo"}});
    // deleteWallpost needs this id; the post sits on Ada's wall, which is why Ada is the one who
    // deletes it.
    const std::string messageId = text(message.json.value("wallpost").toObject().value("id")).toStdString();
    // Four fixed bytes followed by 100 filler bytes, 104 in all, sent as updateAccount's picture;
    // because it travels in files, that call gets ServiceClient::call's long wait.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'j');

    // A case with no replyKey is checked for its status alone; updateAccount is the only case with
    // files.
    struct Case {
        std::string callId;
        Form fields;
        Form files = {};
        const char* replyKey = nullptr;   // a key the app reads from the reply
    };
    // Shared by the feed calls: Bo asking for Ada's cines, at most 40.
    const Form feedFields{{"my_user_id", bo.id}, {"user_id", ada.id}, {"limit", "40"}};
    const std::vector<Case> cases = {
        {"createAccountFacebook", {{"fb_id", "fb-1"}, {"fb_access", "t"}, {"fb_expiration", ""}, {"name", "F"}, {"email", ""}}, {},
         "kmr_token"},
        {"createAccountTwitter", {{"tw_id", "tw-1"}, {"name", "T"}, {"description", ""}}, {}, "kmr_token"},
        {"loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "pass-word-1"}}, {}, "kmr_token"},
        {"updateAccount", Form{{"id", ada.id}, {"kmr_token", ada.token}, {"name", "Ada L"}, {"description", "d"},
                               {"website", "w"}, {"alt_emails", "[]"}}, {{"picture", jpeg}}, "thumb_url"},
        {"userInfo", {{"user_id", ada.id}, {"asking_uid", bo.id}}, {}, "followers_count"},
        {"isFollowing", {{"user_id", bo.id}, {"other_user_id", ada.id}}},
        {"follow", bo.auth() + Form{{"other_user_id", ada.id}}},
        {"followUsers", bo.auth() + Form{{"friend_ids", "[\"" + ada.id + "\"]"}}},
        {"friends", {{"user_id", bo.id}, {"limit", "1000"}}, {}, "friends"},
        {"followers", {{"user_id", ada.id}, {"limit", "1000"}, {"asking_uid", bo.id}}, {}, "followers"},
        {"allFriends", {{"user_id", bo.id}}, {}, "friends"},
        {"featuredUsers", {{"user_id", bo.id}}, {}, "featured"},
        {"userSuggestions", {{"category", "art"}, {"user_id", bo.id}}, {}, "friends"},
        {"usersForCategory", bo.auth() + Form{{"category", "art"}}, {}, "friends"},
        {"selectedCategories", bo.auth() + Form{{"categories", "[\"art\"]"}}, {}, "friends"},
        {"findFriends", {{"user_id", bo.id}}, {}, "friends"},
        {"allFbFriends", bo.auth() + Form{{"fb_ids", "fb-1,x"}, {"auto_follow", "0"}}, {}, "friends"},
        {"allTwFriends", bo.auth() + Form{{"tw_ids", "tw-1"}, {"auto_follow", "0"}}, {}, "friends"},
        {"allEmailFriends", bo.auth() + Form{{"email_ids", "ada@example.com"}, {"auto_follow", "1"}}, {}, "friends"},
        {"searchUser", {{"tagName", "Ad"}, {"limit", "1000"}}, {}, "friends"},
        {"addFriends", bo.auth() + Form{{"friends", "[{\"emails\":[\"z@example.com\"]}]"}}},
        {"inviteFriends", bo.auth() + Form{{"friends", "[]"}}},
        {"shareCineWithContacts", bo.auth() + Form{{"friends", "[]"}}},
        {"show", {{"kelmora_id", cineId}}, {}, "kelmora"},
        {"like", bo.auth() + Form{{"id", cineId}}, {}, "kelmora"},
        {"repost", bo.auth() + Form{{"id", cineId}}, {}, "kelmora"},
        {"likers", {{"kelmora_id", cineId}}, {}, "likersList"},
        {"reposters", {{"kelmora_id", cineId}}, {}, "repostersList"},
        {"likeComment", ada.auth() + Form{{"comment_id", commentId}}},
        {"explore", {{"user_id", bo.id}}, {}, "feeds"},
        {"getFeaturedSources", {{"user_id", bo.id}}, {}, "sources"},
        {"trendingTagsMore", bo.auth(), {}, "trendingTags"},
        {"updateSeenCines", bo.auth() + Form{{"seen_cines", "[\"" + cineId + "\"]"}}},
        {"activity_personal", {{"user_id", ada.id}, {"limit", "100"}}, {}, "acts"},
        {"activity_social", {{"user_id", bo.id}, {"limit", "200"}}, {}, "acts"},
        {"getMessages", ada.auth() + Form{{"limit", "100"}}, {}, "direct_messages"},
        {"getDialog", ada.auth() + Form{{"to_id", bo.id}}, {}, "comments"},
        {"addManyWallposts", ada.auth() + Form{{"cine_id", cineId}, {"wall_ids", "[\"" + bo.id + "\"]"}, {"wall_contacts", "[]"}}},
        {"showPushSettings", ada.auth(), {}, "likes_enabled"},
        {"updatePushSettings", ada.auth() + Form{{"likes_enabled", "0"}, {"notifications_enabled", "1"}}},
        {"getActiveExperiments", ada.auth(), {}, "experiments"},
        {"setPrivacy", ada.auth() + Form{{"privacy", "0"}}},
        {"flag", bo.auth() + Form{{"kelmora_id", cineId}}},
        {"latest", feedFields, {}, "kelmoraList"},
        {"featured", feedFields, {}, "kelmoraList"},
        {"personal", ada.auth() + Form{{"limit", "40"}}, {}, "kelmoraList"},
        {"personalprivate", ada.auth() + Form{{"limit", "40"}}, {}, "kelmoraList"},
        {"homeNoFollow", feedFields, {}, "kelmoraList"},
        {"creations", feedFields, {}, "kelmoraList"},
        {"likes", {{"user_id", bo.id}, {"limit", "40"}}, {}, "kelmoraList"},
        {"search", {{"tagName", "sea"}, {"limit", "100"}}, {}, "kelmoraList"},
        {"publicCreations", feedFields, {}, "kelmoraList"},
        {"aroundCine", feedFields + Form{{"kelmora_id", cineId}}, {}, "kelmoraList"},
        {"reposts", {{"user_id", bo.id}, {"limit", "40"}}, {}, "kelmoraList"},
        {"newAndNoteworthy", feedFields, {}, "kelmoraList"},
        {"stumble", feedFields, {}, "kelmoraList"},
        {"inspire", feedFields, {}, "kelmoraList"},
        {"discover", feedFields, {}, "kelmoraList"},
        {"entertainment", feedFields, {}, "kelmoraList"},
        {"trending", feedFields, {}, "kelmoraList"},   // the explore screen's "Popular Now"
        {"taggedFeed", {{"user_id", ada.id}, {"limit", "40"}}, {}, "kelmoraList"},
        {"unlike", bo.auth() + Form{{"id", cineId}}, {}, "kelmora"},
        {"unrepost", bo.auth() + Form{{"id", cineId}}, {}, "kelmora"},
        {"deleteWallpost", ada.auth() + Form{{"wall_id", ada.id}, {"wallpost_id", messageId}}},
        {"deleteComment", ada.auth() + Form{{"cinnie_id", cineId}, {"comment_id", commentId}}},
        {"unfollowUsers", bo.auth() + Form{{"friend_ids", "[\"" + ada.id + "\"]"}}},
        {"unfollow", bo.auth() + Form{{"other_user_id", ada.id}}},
        {"block", ada.auth() + Form{{"blocked_id", bo.id}}},
        {"delete", ada.auth() + Form{{"kelmora_id", cineId}}},
    };
    // Cases run in list order against the same accounts and cine, so moving one can change its
    // answer: unlike and unrepost follow like and repost, the unfollows follow the follows, and
    // delete is last so that no other case asks for a deleted cine.
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the call id, since the loop body is the same
        // for all cases.
        SCOPED_TRACE(c.callId);
        const ServiceReply reply = client.call(c.callId, c.fields, c.files);
        // Only the first 300 characters of the body are printed, which keeps a failing reply's
        // output short.
        EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
        if (c.replyKey) {
            EXPECT_TRUE(reply.json.contains(c.replyKey)) << reply.body.substr(0, 300);
        }
    }
    // The cine is gone after its delete, and no call brought the service down.
    EXPECT_EQ(client.call("show", {{"kelmora_id", cineId}}).status, 404);
    // A crash during any call would otherwise show only as failed replies; this check names the
    // crash directly.
    EXPECT_TRUE(service.isRunning());
}

}
