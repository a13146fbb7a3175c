#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QString text(const QJsonValue& value)
{
    return value.toString();
}

// What the service holds for a few people and a cine, read through its own calls.
std::string snapshot(const ServiceClient& client, const Account& ada, const Account& bo, const std::string& cineId)
{
    std::string all;
    for (const ServiceReply& reply : {
             client.call("show", {{"kelmora_id", cineId}}),
             client.call("userInfo", {{"user_id", ada.id}}),
             client.call("userInfo", {{"user_id", bo.id}}),
             client.call("latest", {{"limit", "100"}}),
             client.call("getMessages", ada.auth()),
             client.call("activity_personal", {{"user_id", ada.id}}),
             client.call("showPushSettings", ada.auth()),
             client.call("friends", {{"user_id", bo.id}}),
         }) {
        all += std::to_string(reply.status) + " " + reply.body + "\n";
    }
    return all;
}

TEST(ServiceHostileRequests, GetClearErrorsAndChangeNothing)
{
    ServiceProcess::Options options;
    options.testMode = false;
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const std::string movie = fileBytes(syntheticClip({.seconds = 1.0, .sound = false}));

    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    const Account cy = client.signUp("cy@example.com", "Cy");
    const std::string cineId = client.publish(ada, "Ada's cine", movie);
    ASSERT_FALSE(cineId.empty());
    const ServiceReply commented = client.call("addComment", ada.auth() + Form{{"id", cineId}, {"comment_string", "mine"},
                                                                                {"comment_string_xml", ""}});
    const std::string commentId =
        text(commented.json.value("kelmora").toObject().value("comments").toArray().at(0).toObject().value("id")).toStdString();
    const ServiceReply message = client.call("addWallpost", ada.auth() + Form{{"wall_id", bo.id}, {"comment_string", "hi"}});
    const std::string messageId = text(message.json.value("wallpost").toObject().value("id")).toStdString();
    // Bo's own cine, made but not uploaded, for the oversize upload.
    const std::string boCine =
        text(client.call("new", {{"kmr_token", bo.token}}).json.value("kelmora").toObject().value("id")).toStdString();
    ASSERT_FALSE(commentId.empty());
    ASSERT_FALSE(messageId.empty());
    ASSERT_FALSE(boCine.empty());

    const std::string before = snapshot(client, ada, bo, cineId);
    const Form boActsAsAda{{"user_id", ada.id}, {"kmr_token", bo.token}};
    const Form wrongToken{{"user_id", ada.id}, {"kmr_token", std::string(64, 'a')}};

    struct Case {
        const char* what;
        std::string callId;
        Form fields;
        Form files;
        int status;
    };
    const Case cases[] = {
        {"like without a token", "like", {{"id", cineId}, {"user_id", bo.id}}, {}, 401},
        {"like with a made-up token", "like", wrongToken + Form{{"id", cineId}}, {}, 401},
        {"like with an empty token", "like", {{"id", cineId}, {"user_id", bo.id}, {"kmr_token", ""}}, {}, 401},
        {"like for someone else", "like", boActsAsAda + Form{{"id", cineId}}, {}, 403},
        {"follow for someone else", "follow", boActsAsAda + Form{{"other_user_id", bo.id}}, {}, 403},
        {"profile of someone else", "updateAccount", Form{{"id", ada.id}, {"kmr_token", bo.token}, {"name", "Mallory"}}, {}, 403},
        {"privacy of someone else", "setPrivacy", boActsAsAda + Form{{"privacy", "1"}}, {}, 403},
        {"push settings of someone else", "updatePushSettings", boActsAsAda + Form{{"likes_enabled", "0"}}, {}, 403},
        {"someone else's messages", "getMessages", boActsAsAda, {}, 403},
        {"someone else's home feed", "personal", {{"user_id", ada.id}}, {}, 401},
        {"delete someone else's cine", "delete", bo.auth() + Form{{"kelmora_id", cineId}}, {}, 404},
        {"caption someone else's cine", "update", bo.auth() + Form{{"id", cineId}, {"name", "mine now"}}, {}, 404},
        {"movie of someone else's cine", "upload", Form{{"kmr_token", bo.token}, {"id", cineId}}, {{"upload", movie}}, 404},
        {"delete someone else's comment", "deleteComment",
         bo.auth() + Form{{"cinnie_id", cineId}, {"comment_id", commentId}}, {}, 404},
        {"delete a message of someone else's dialog", "deleteWallpost", cy.auth() + Form{{"wallpost_id", messageId}}, {}, 404},
        {"SQL in an id", "like", bo.auth() + Form{{"id", cineId + " OR 1=1"}}, {}, 400},
        {"statement in an id", "delete", ada.auth() + Form{{"kelmora_id", cineId + "; DROP TABLE cines"}}, {}, 400},
        {"quote in an id", "show", {{"kelmora_id", "1' OR '1'='1"}}, {}, 400},
        {"path in an id", "show", {{"kelmora_id", "../kelmora.db"}}, {}, 400},
        {"path in a user id", "follow", bo.auth() + Form{{"other_user_id", "1/../2"}}, {}, 400},
        {"negative id", "userInfo", {{"user_id", "-1"}}, {}, 400},
        {"huge id", "userInfo", {{"user_id", "99999999999999999999999"}}, {}, 400},
        {"unknown call", "dropEverything", bo.auth(), {}, 404},
        {"not a movie", "upload", Form{{"kmr_token", bo.token}, {"id", boCine}}, {{"upload", "<html>not a movie</html>"}}, 400},
        {"oversize field", "addComment",
         bo.auth() + Form{{"id", cineId}, {"comment_string", std::string(300 * 1024, 'x')}}, {}, 413},
        {"oversize upload", "upload", Form{{"kmr_token", bo.token}, {"id", boCine}},
         {{"upload", std::string(49 * 1024 * 1024, 'm')}}, 413},
        {"social sign-up outside test mode", "createAccountTwitter", {{"tw_id", "5"}, {"name", "x"}}, {}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client.call(c.callId, c.fields, c.files);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        if (reply.status != 413 || !reply.json.isEmpty()) {
            EXPECT_FALSE(reply.json.value("error").toString().isEmpty()) << reply.body.substr(0, 200);
        }
    }

    // SQL metacharacters in texts are only texts.
    EXPECT_EQ(client.call("searchUser", {{"tagName", "%' OR '1'='1"}}).list("friends").size(), 0);
    EXPECT_EQ(client.call("searchUser", {{"tagName", "%"}}).list("friends").size(), 0);
    EXPECT_EQ(client.call("search", {{"tagName", "_"}}).list("kelmoraList").size(), 0);

    // Paths outside the stored files are never served.
    for (const char* path : {"/uploads/..%2Fkelmora.db.mov", "/uploads/../kelmora.db", "/pictures/..%2F..%2Fkelmora.db.jpg",
                             "/uploads/%2e%2e%2fkelmora.mov"}) {
        SCOPED_TRACE(path);
        const ServiceReply reply = client.get(path);
        EXPECT_NE(reply.status, 200);
        EXPECT_EQ(reply.body.find("SQLite"), std::string::npos);
    }

    EXPECT_EQ(snapshot(client, ada, bo, cineId), before);
}

}
