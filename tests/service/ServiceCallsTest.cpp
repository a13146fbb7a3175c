#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitLimit.h"

#include <QFile>
#include <QJsonDocument>

#include <QImage>
#include <QUrl>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace {

class ServiceCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start()) << qPrintable(service.log());
        client = std::make_unique<ServiceClient>(service);
        movie = fileBytes(syntheticClip({.seconds = 1.0, .sound = false}));
        ASSERT_FALSE(movie.empty());
    }

    // Ada, Bo and Cy signed up, and a cine Ada published (its id empty when publishing failed).
    struct Cast {
        Account ada, bo, cy;
        std::string cineId;
    };
    Cast castWithAdasCine() const
    {
        Cast cast{client->signUp("ada@example.com", "Ada"), client->signUp("bo@example.com", "Bo"),
                  client->signUp("cy@example.com", "Cy"), {}};
        cast.cineId = client->publish(cast.ada, "first light", movie);
        return cast;
    }

    // A call by who that the service must take.
    ServiceReply call(const Account& who, const char* name, const Form& form) const
    {
        const ServiceReply reply = client->call(name, who.auth() + form);
        EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
        return reply;
    }
    // A person's activity (personal or social) as the ids of its entries, newest first.
    std::vector<std::string> activityIds(const Account& who, const char* which = "activity_personal") const
    {
        std::vector<std::string> ids;
        for (const QJsonValue& act : client->call(which, who.auth()).list("acts"))
            ids.push_back(text(act.toObject().value("id")).toStdString());
        return ids;
    }

    ServiceProcess service;
    std::unique_ptr<ServiceClient> client;
    std::string movie;
};

TEST_F(ServiceCallsTest, SignsUpAndInWithTheErrorCodesTheAppReads)
{
    const ServiceReply made = client->call("createAccountEmail", {{"email", "ada@example.com"}, {"name", "Ada"},
                                                                  {"password", "sea-and-sky"}});
    ASSERT_EQ(made.status, 200) << made.body;
    const QString token = text(made.json.value("kmr_token"));
    EXPECT_EQ(token.size(), 64);   // 256 random bits in hex
    EXPECT_FALSE(text(made.json.value("id")).isEmpty());

    struct Case { const char* email; const char* password; int status; };
    const Case cases[] = {
        {"ada@example.com", "sea-and-sky", 200},
        {"ADA@example.com", "sea-and-sky", 200},
        {"ada@example.com", "wrong", 401},
        // An unknown address is answered as a wrong password is, so that no one learns which addresses exist.
        {"nobody@example.com", "sea-and-sky", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        const ServiceReply login = client->call("loginAccountEmailWithMoreErrorCodes",
                                                {{"email", c.email}, {"password", c.password}});
        EXPECT_EQ(login.status, c.status) << login.body;
        if (c.status == 200) {
            EXPECT_EQ(login.json.value("id"), made.json.value("id"));
            EXPECT_NE(text(login.json.value("kmr_token")), token);   // every sign-in gets a token of its own
        }
    }
    // Signing up again with another password is a wrong password, not a second account.
    EXPECT_EQ(client->call("createAccountEmail", {{"email", "ada@example.com"}, {"password", "x"}}).status, 401);

    // Other people's replies never carry a token, and the files hold neither the password nor the token.
    const ServiceReply info = client->call("userInfo", {{"user_id", text(made.json.value("id")).toStdString()}});
    EXPECT_EQ(info.status, 200);
    EXPECT_FALSE(info.json.contains("kmr_token"));
    service.stop();
    QFile db(service.dataDir() + "/kelmora.db");
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    QByteArray stored = db.readAll();
    QFile wal(service.dataDir() + "/kelmora.db-wal");
    if (wal.open(QIODevice::ReadOnly))
        stored += wal.readAll();
    EXPECT_FALSE(stored.contains("sea-and-sky"));
    EXPECT_FALSE(stored.contains(token.toUtf8()));
}

TEST_F(ServiceCallsTest, SocialSignUpsAreTrustedOnlyInTestMode)
{
    const ServiceReply trusted = client->call("createAccountFacebook", {{"fb_id", "1001"}, {"fb_access", "x"},
                                                                       {"fb_expiration", ""}, {"name", "Fay"}, {"email", ""}});
    EXPECT_EQ(trusted.status, 200) << trusted.body;
    const ServiceReply again = client->call("createAccountFacebook", {{"fb_id", "1001"}, {"name", "Fay"}});
    EXPECT_EQ(again.json.value("id"), trusted.json.value("id"));

    ServiceProcess::Options options;
    options.testMode = false;
    ServiceProcess strict(options);
    ASSERT_TRUE(strict.start()) << qPrintable(strict.log());
    ServiceClient strictClient(strict.port());
    EXPECT_EQ(strictClient.call("createAccountFacebook", {{"fb_id", "1001"}, {"name", "Fay"}}).status, 403);
    EXPECT_EQ(strictClient.call("createAccountTwitter", {{"tw_id", "77"}, {"name", "tw"}}).status, 403);
}

// The whole road of one cine through the calls the app makes, read back the way the app reads the replies.
TEST_F(ServiceCallsTest, PublishedCineReachesFollowersAndItsActivity)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    ASSERT_EQ(client->call("follow", bo.auth() + Form{{"other_user_id", ada.id}}).status, 200);
    EXPECT_EQ(client->call("isFollowing", {{"user_id", bo.id}, {"other_user_id", ada.id}}).body, "true");
    EXPECT_EQ(client->call("isFollowing", {{"user_id", ada.id}, {"other_user_id", bo.id}}).body, "false");

    const std::string cineId = client->publish(ada, "Tide #sea", movie);
    ASSERT_FALSE(cineId.empty());

    const ServiceReply home = client->call("homeNoFollow", bo.auth() + Form{{"my_user_id", bo.id}, {"limit", "40"}});
    ASSERT_EQ(home.status, 200) << home.body;
    ASSERT_EQ(home.list("kelmoraList").size(), 1);
    const QJsonObject cine = home.list("kelmoraList").at(0).toObject();
    EXPECT_EQ(text(cine.value("id")).toStdString(), cineId);
    EXPECT_EQ(text(cine.value("name")), "Tide #sea");
    EXPECT_EQ(text(cine.value("user").toObject().value("id")).toStdString(), ada.id);
    EXPECT_FALSE(text(cine.value("created_at")).isEmpty());
    EXPECT_EQ(cine.value("width").toInt(), 160);
    // The app puts its service address in place of "public" and fetches the movie there.
    const QString path = text(cine.value("path"));
    ASSERT_TRUE(path.startsWith("public/uploads/")) << qPrintable(path);
    EXPECT_EQ(client->get(path.mid(6).toStdString()).body, movie);
    QString mp4 = path.mid(6);
    mp4.replace(".mov", ".mp4");
    EXPECT_EQ(client->get(mp4.toStdString()).status, 200);
    // The GIF is made after the upload is answered.
    QString gif = path.mid(6);
    gif.replace(".mov", ".gif");
    ASSERT_TRUE(service.awaitUploads([&] { return service.hasUpload(gif.section(QLatin1Char('/'), -1)); }, "the GIF " + gif));
    const ServiceReply gifReply = client->get(gif.toStdString());
    ASSERT_EQ(gifReply.status, 200);
    EXPECT_EQ(gifReply.body.substr(0, 6), "GIF89a");
    // Beside it, the still that grids show before the movie, at the address the cine names.
    const QUrl thumb(text(cine.value("thumb_url")));
    ASSERT_TRUE(thumb.isValid()) << qPrintable(thumb.toString());
    const ServiceReply still = client->get(thumb.path().toStdString());
    ASSERT_EQ(still.status, 200);
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(still.body), "JPG").width(), 160);

    const Form onCine{{"id", cineId}};
    const ServiceReply liked = client->call("like", bo.auth() + onCine);
    ASSERT_EQ(liked.status, 200) << liked.body;
    EXPECT_EQ(liked.json.value("kelmora").toObject().value("like_count").toInt(), 1);
    EXPECT_TRUE(liked.json.value("kelmora").toObject().value("is_liked").toBool());
    EXPECT_EQ(client->call("like", bo.auth() + onCine).json.value("kelmora").toObject().value("like_count").toInt(), 1);
    // A viewer the service knows reads the flags; an unknown one reads none, so the app keeps its own.
    EXPECT_TRUE(client->call("latest", {{"my_user_id", bo.id}}).list("kelmoraList").at(0).toObject().value("is_liked").toBool());
    EXPECT_FALSE(client->call("latest", {}).list("kelmoraList").at(0).toObject().contains("is_liked"));
    EXPECT_FALSE(client->call("show", {{"kelmora_id", cineId}}).json.value("kelmora").toObject().contains("is_liked"));
    const ServiceReply reposted = client->call("repost", bo.auth() + onCine);
    EXPECT_EQ(reposted.json.value("kelmora").toObject().value("repost_count").toInt(), 1);
    const std::string mention = "<comment>nice <user id='" + cy.id + "'>Cy</user></comment>";
    const ServiceReply commented = client->call("addComment", bo.auth() + onCine +
                                                                  Form{{"comment_string", "nice Cy"},
                                                                       {"comment_string_xml", mention}});
    ASSERT_EQ(commented.status, 200) << commented.body;
    const QJsonArray comments = commented.json.value("kelmora").toObject().value("comments").toArray();
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(text(comments.at(0).toObject().value("commentString")), "nice Cy");

    // The repost shows in Bo's followers' feeds as Bo's, with Ada's cine as its original.
    ASSERT_EQ(client->call("follow", cy.auth() + Form{{"other_user_id", bo.id}}).status, 200);
    const ServiceReply cyHome = client->call("homeNoFollow", cy.auth() + Form{{"limit", "40"}});
    ASSERT_EQ(cyHome.list("kelmoraList").size(), 1);
    const QJsonObject repost = cyHome.list("kelmoraList").at(0).toObject();
    EXPECT_EQ(text(repost.value("user").toObject().value("id")).toStdString(), bo.id);
    EXPECT_EQ(text(repost.value("original_context").toObject().value("user").toObject().value("id")).toStdString(), ada.id);

    // Ada hears of the follow, the like, the repost and the comment, newest first; Cy of the mention.
    const ServiceReply acts = client->call("activity_personal", {{"user_id", ada.id}, {"limit", "100"}});
    std::vector<int> kinds;
    for (const QJsonValue& act : acts.list("acts"))
        kinds.push_back(act.toObject().value("kinda").toInt());
    EXPECT_EQ(kinds, (std::vector<int>{1, 5, 3, 2}));
    // Each entry carries the text its row shows, naming the actor as a link; a comment's is followed by its markup.
    std::vector<std::string> texts;
    for (const QJsonValue& act : acts.list("acts"))
        texts.push_back(text(act.toObject().value("xml")).toStdString());
    const std::string boLink = "<comment><user id='" + bo.id + "'>Bo</user>";
    const std::string cyLink = "<user id='" + cy.id + "'>Cy</user>";
    EXPECT_EQ(texts, (std::vector<std::string>{boLink + " commented on your cine: nice " + cyLink + "</comment>",
                                               boLink + " reposted your cine</comment>",
                                               boLink + " liked your cine</comment>",
                                               boLink + " started following you</comment>"}));
    EXPECT_EQ(text(acts.json.value("activity_min")), text(acts.list("acts").last().toObject().value("id")));
    const ServiceReply older = client->call("activity_personal", {{"user_id", ada.id},
                                                                  {"upto_id", text(acts.list("acts").at(1).toObject().value("id")).toStdString()}});
    EXPECT_EQ(older.list("acts").size(), 2);
    const ServiceReply cyActs = client->call("activity_personal", {{"user_id", cy.id}});
    ASSERT_EQ(cyActs.list("acts").size(), 1);
    EXPECT_EQ(cyActs.list("acts").at(0).toObject().value("kinda").toInt(), 11);
    EXPECT_EQ(text(cyActs.list("acts").at(0).toObject().value("xml")).toStdString(),
              boLink + " mentioned you: nice " + cyLink + "</comment>");
    // Cy follows Bo, so Bo's acts are Cy's social activity, told with Ada named: they did not happen to Cy.
    const ServiceReply social = client->call("activity_social", {{"user_id", cy.id}});
    EXPECT_GE(social.list("acts").size(), 3);
    std::vector<std::string> socialTexts;
    for (const QJsonValue& act : social.list("acts"))
        socialTexts.push_back(text(act.toObject().value("xml")).toStdString());
    const std::string adaLink = "<user id='" + ada.id + "'>Ada</user>";
    for (const std::string& expected : {boLink + " commented on " + adaLink + "'s cine: nice " + cyLink + "</comment>",
                                        boLink + " reposted " + adaLink + "'s cine</comment>", boLink + " liked " + adaLink + "'s cine</comment>",
                                        boLink + " started following " + adaLink + "</comment>"})
        EXPECT_NE(std::find(socialTexts.begin(), socialTexts.end(), expected), socialTexts.end()) << expected;

    // A direct message, seen in the receiver's messages and in the dialog of both.
    const ServiceReply sent = client->call("addWallpost", bo.auth() + Form{{"wall_id", ada.id}, {"comment_string", "hello"}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_FALSE(text(sent.json.value("wallpost").toObject().value("id")).isEmpty());
    const ServiceReply inbox = client->call("getMessages", ada.auth() + Form{{"limit", "100"}});
    ASSERT_EQ(inbox.list("direct_messages").size(), 1);
    EXPECT_EQ(text(inbox.list("direct_messages").at(0).toObject().value("commentString")), "hello");
    EXPECT_EQ(text(inbox.list("direct_messages").at(0).toObject().value("user_id")).toStdString(), bo.id);
    EXPECT_EQ(client->call("getDialog", ada.auth() + Form{{"to_id", bo.id}}).list("comments").size(), 1);
    EXPECT_EQ(client->call("getDialog", bo.auth() + Form{{"to_id", ada.id}}).list("comments").size(), 1);

    // Lists of people.
    EXPECT_EQ(client->call("likers", {{"kelmora_id", cineId}}).list("likersList").size(), 1);
    EXPECT_EQ(client->call("reposters", {{"kelmora_id", cineId}}).list("repostersList").size(), 1);
    EXPECT_EQ(client->call("followers", {{"user_id", ada.id}, {"limit", "1000"}}).list("followers").size(), 1);
    EXPECT_EQ(client->call("friends", {{"user_id", bo.id}, {"limit", "1000"}}).list("friends").size(), 1);
    EXPECT_EQ(client->call("searchUser", {{"tagName", "Bo"}, {"limit", "10"}}).list("friends").size(), 1);
    const QJsonObject adaInfo = client->call("userInfo", {{"user_id", ada.id}}).json;
    EXPECT_EQ(adaInfo.value("followers_count").toInt(), 1);
    EXPECT_EQ(adaInfo.value("public_creations_count").toInt(), 1);

    // Unlike and unrepost take the counts back down.
    EXPECT_EQ(client->call("unlike", bo.auth() + onCine).json.value("kelmora").toObject().value("like_count").toInt(), 0);
    EXPECT_EQ(client->call("unrepost", bo.auth() + onCine).json.value("kelmora").toObject().value("repost_count").toInt(), 0);
}

TEST_F(ServiceCallsTest, CommentActivitiesNameTheirWriterBeforeWhatTheyWrote)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo;
    ASSERT_FALSE(cast.cineId.empty());
    struct Case {
        const char* what;
        std::string markup;   // sent as "comment_string_xml"
        std::string said;     // what follows the sentence
    };
    const std::string adaElement = "<user id='" + ada.id + "'>Ada</user>";
    const Case cases[] = {
        {"markup with a mention and an entity", "<comment>so " + adaElement + " &amp; sea</comment>",
         ": so " + adaElement + " &amp; sea"},
        {"no markup sent", "", ""},
        {"empty markup", "<comment></comment>", ""},
        {"a text that is not markup", "a < b & c", ": a &lt; b &amp; c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Form comment{{"id", cast.cineId}, {"comment_string", "words"}, {"comment_string_xml", c.markup}};
        ASSERT_EQ(client->call("addComment", bo.auth() + comment).status, 200);
        const QJsonObject newest = client->call("activity_personal", {{"user_id", ada.id}}).list("acts").at(0).toObject();
        EXPECT_EQ(newest.value("kinda").toInt(), 1);
        EXPECT_EQ(text(newest.value("xml")).toStdString(),
                  "<comment><user id='" + bo.id + "'>Bo</user> commented on your cine" + c.said + "</comment>");
    }

    // The entries already stored name their writer as the writer is named now.
    ASSERT_EQ(client->call("updateAccount", Form{{"id", bo.id}, {"kmr_token", bo.token}, {"name", "Bo & Co"}}).status, 200);
    const QJsonArray acts = client->call("activity_personal", {{"user_id", ada.id}}).list("acts");
    ASSERT_EQ(acts.size(), 4);
    for (const QJsonValue& act : acts)
        EXPECT_TRUE(text(act.toObject().value("xml")).startsWith(QString::fromStdString("<comment><user id='" + bo.id + "'>Bo &amp; Co</user> commented on your cine")));
}

// A deleted comment's words leave the activity of the cine's creator and of the people it named: of two comments
// with the same words, the one deleted takes its own notices, whichever it is.
TEST_F(ServiceCallsTest, ADeletedCommentLeavesTheActivityOfThePeopleItReached)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    ASSERT_FALSE(cast.cineId.empty());
    const std::string cyElement = "<user id='" + cy.id + "'>Cy</user>";
    const Form naming{{"id", cast.cineId}, {"comment_string", "look Cy"},
                      {"comment_string_xml", "<comment>look " + cyElement + "</comment>"}};
    call(bo, "addComment", naming);
    const auto adasFirst = activityIds(ada), cysFirst = activityIds(cy);
    ASSERT_EQ(adasFirst.size(), 1);
    ASSERT_EQ(cysFirst.size(), 1);
    const QJsonArray comments = call(bo, "addComment", naming).json.value("kelmora").toObject().value("comments").toArray();
    ASSERT_EQ(comments.size(), 2);
    ASSERT_EQ(activityIds(ada).size(), 2);
    ASSERT_EQ(activityIds(cy).size(), 2);
    const auto remove = [&](const QJsonValue& comment) {
        call(bo, "deleteComment", {{"cinnie_id", cast.cineId}, {"comment_id", text(comment.toObject().value("id")).toStdString()}});
    };

    remove(comments.first());   // the older: its notices go, the newer comment's stay
    EXPECT_EQ(activityIds(ada).size(), 1);
    EXPECT_EQ(std::ranges::count(activityIds(ada), adasFirst.front()), 0) << "the deleted comment still shows to the cine's creator";
    EXPECT_EQ(activityIds(cy).size(), 1);
    EXPECT_EQ(std::ranges::count(activityIds(cy), cysFirst.front()), 0) << "the deleted mention still shows";
    remove(comments.last());
    EXPECT_TRUE(activityIds(ada).empty());
    EXPECT_TRUE(activityIds(cy).empty());
}

// An undone like, repost or follow takes back the notice it gave, and only that one: the same act of someone
// else, the undoer's other notices and a notice of the act done again stay.
TEST_F(ServiceCallsTest, AnUndoneLikeRepostOrFollowLeavesTheActivityItReached)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    ASSERT_FALSE(cast.cineId.empty());
    call(bo, "addComment", {{"id", cast.cineId}, {"comment_string", "lovely"},
                            {"comment_string_xml", "<comment>lovely</comment>"}});
    call(cy, "follow", {{"other_user_id", bo.id}});   // Bo's acts reach Cy's social activity

    struct Case { const char* act; const char* undo; Form form; };
    const Case cases[] = {
        {"like", "unlike", {{"id", cast.cineId}}},
        {"repost", "unrepost", {{"id", cast.cineId}}},
        {"follow", "unfollow", {{"other_user_id", ada.id}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.act);
        call(cy, c.act, c.form);
        const auto before = activityIds(ada, "activity_personal");
        const auto socialBefore = activityIds(cy, "activity_social");
        call(bo, c.act, c.form);
        ASSERT_EQ(activityIds(ada, "activity_personal").size(), before.size() + 1);
        call(bo, c.undo, c.form);
        EXPECT_EQ(activityIds(ada, "activity_personal"), before) << "the undone " << c.act << " still shows";
        EXPECT_EQ(activityIds(cy, "activity_social"), socialBefore) << "the undone " << c.act << " still shows";

        call(bo, c.act, c.form);   // done again, it tells again
        const auto again = activityIds(ada, "activity_personal");
        ASSERT_EQ(again.size(), before.size() + 1);
        EXPECT_EQ(std::vector(again.begin() + 1, again.end()), before);
        call(bo, c.undo, c.form);
        EXPECT_EQ(activityIds(ada, "activity_personal"), before);
    }
}

TEST_F(ServiceCallsTest, SomeoneBlockedReachesTheBlockersActivityNoMore)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    ASSERT_FALSE(cast.cineId.empty());
    const std::string cysCine = client->publish(cy, "harbour", movie);
    ASSERT_FALSE(cysCine.empty());
    ASSERT_EQ(client->call("block", ada.auth() + Form{{"blocked_id", bo.id}}).status, 200);

    // Bo may still like and repost Ada's cine, and name her in a comment on Cy's: Ada hears of none of it.
    EXPECT_EQ(client->call("like", bo.auth() + Form{{"id", cast.cineId}}).status, 200);
    EXPECT_EQ(client->call("repost", bo.auth() + Form{{"id", cast.cineId}}).status, 200);
    const Form mention{{"id", cysCine}, {"comment_string", "look Ada"},
                       {"comment_string_xml", "<comment>look <user id='" + ada.id + "'>Ada</user></comment>"}};
    EXPECT_EQ(client->call("addComment", bo.auth() + mention).status, 200);
    EXPECT_EQ(client->call("activity_personal", ada.auth()).list("acts").size(), 0)
        << "what a blocked user does still reaches the one who blocked them";

    // The others hear of Bo as before, and Ada hears of Cy.
    EXPECT_EQ(client->call("activity_personal", cy.auth()).list("acts").size(), 1);
    EXPECT_EQ(client->call("like", cy.auth() + Form{{"id", cast.cineId}}).status, 200);
    EXPECT_EQ(client->call("activity_personal", ada.auth()).list("acts").size(), 1);
}

// The JSON of a cine is kept between calls, for feeds and (with all its comments) for a "show": both give every
// change of the cine and of the people it names.
TEST_F(ServiceCallsTest, FeedsShowEveryChangeOfACineAndOfThePeopleItNames)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    const std::string& cineId = cast.cineId;
    ASSERT_FALSE(cineId.empty());
    // The cine as the feed and as a show give it to Bo.
    const auto seen = [&] {
        return std::vector<std::pair<const char*, QJsonObject>>{
            {"latest", client->call("latest", {{"my_user_id", bo.id}}).list("kelmoraList").at(0).toObject()},
            {"show", client->call("show", bo.auth() + Form{{"kelmora_id", cineId}}).json.value("kelmora").toObject()}};
    };
    const auto names = [](const QJsonArray& users, const char* key) {
        QStringList list;
        for (const QJsonValue& user : users)
            list << user.toObject().value(QLatin1String(key)).toString();
        return list;
    };
    for (const auto& [where, shown] : seen())
        EXPECT_EQ(text(shown.value("user").toObject().value("name")), "Ada") << where;   // now kept

    ASSERT_EQ(client->call("updateAccount", Form{{"id", ada.id}, {"kmr_token", ada.token}, {"name", "Ada L"}}).status, 200);
    ASSERT_EQ(client->call("like", bo.auth() + Form{{"id", cineId}}).status, 200);
    ASSERT_EQ(client->call("addComment", cy.auth() + Form{{"id", cineId}, {"comment_string", "glow"}}).status, 200);
    for (const auto& [where, shown] : seen()) {
        SCOPED_TRACE(where);
        EXPECT_EQ(text(shown.value("user").toObject().value("name")), "Ada L");
        EXPECT_EQ(shown.value("like_count").toInt(), 1);
        EXPECT_TRUE(shown.value("is_liked").toBool());
        EXPECT_EQ(names(shown.value("recent_likers").toArray(), "name"), QStringList{"Bo"});
        EXPECT_EQ(names(shown.value("comments").toArray(), "commentString"), QStringList{"glow"});
    }

    // The same count with another liker, and a commenter renamed: the feed still shows who they are now.
    ASSERT_EQ(client->call("unlike", bo.auth() + Form{{"id", cineId}}).status, 200);
    ASSERT_EQ(client->call("like", cy.auth() + Form{{"id", cineId}}).status, 200);
    ASSERT_EQ(client->call("updateAccount", Form{{"id", cy.id}, {"kmr_token", cy.token}, {"name", "Cy R"}}).status, 200);
    for (const auto& [where, shown] : seen()) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(shown.value("is_liked").toBool());
        EXPECT_EQ(names(shown.value("recent_likers").toArray(), "name"), QStringList{"Cy R"});
        EXPECT_EQ(text(shown.value("comments").toArray().at(0).toObject().value("user").toObject().value("name")), "Cy R");
    }
    ASSERT_EQ(client->call("follow", bo.auth() + Form{{"other_user_id", ada.id}}).status, 200);
    for (const auto& [where, shown] : seen())
        EXPECT_EQ(shown.value("user").toObject().value("followers_count").toInt(), 1) << where;
}

TEST_F(ServiceCallsTest, LikesAnswerTheCineAsTheyLeaveIt)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    const Account di = client->signUp("di@example.com", "Di");
    const std::string cineId = client->publish(ada, "first light", movie);
    ASSERT_FALSE(cineId.empty());
    const auto likerNames = [](const QJsonObject& cine) {
        QStringList names;
        for (const QJsonValue& user : cine.value("recent_likers").toArray())
            names << user.toObject().value("name").toString();
        return names;
    };

    // Each step's answer, and the same cine shown to that user afterwards: the count, the user's flag, the likers
    // newest first and the creator, with the names people have when the answer is made.
    struct Step {
        const char* what;
        const Account* renamed;   // renamed to newName before the step, when set
        const char* newName;
        const Account* who;
        const char* call;
        int likes;
        bool liked;
        QStringList likers;
        const char* creator;
    };
    const Step steps[] = {
        {"bo likes", nullptr, nullptr, &bo, "like", 1, true, {"Bo"}, "Ada"},
        {"cy likes", nullptr, nullptr, &cy, "like", 2, true, {"Cy", "Bo"}, "Ada"},
        {"cy likes again", nullptr, nullptr, &cy, "like", 2, true, {"Cy", "Bo"}, "Ada"},
        {"di likes", nullptr, nullptr, &di, "like", 3, true, {"Di", "Cy", "Bo"}, "Ada"},
        {"cy unlikes", nullptr, nullptr, &cy, "unlike", 2, false, {"Di", "Bo"}, "Ada"},
        {"cy unlikes again", nullptr, nullptr, &cy, "unlike", 2, false, {"Di", "Bo"}, "Ada"},
        {"bo, renamed, likes again", &bo, "Bo R", &bo, "like", 2, true, {"Di", "Bo R"}, "Ada"},
        {"cy likes after the creator is renamed", &ada, "Ada L", &cy, "like", 3, true, {"Cy", "Di", "Bo R"}, "Ada L"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.renamed) {
            const Form rename{{"id", step.renamed->id}, {"kmr_token", step.renamed->token}, {"name", step.newName}};
            ASSERT_EQ(client->call("updateAccount", rename).status, 200);
        }
        const ServiceReply reply = client->call(step.call, step.who->auth() + Form{{"id", cineId}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        const QJsonObject answered = reply.json.value("kelmora").toObject();
        EXPECT_EQ(answered.value("like_count").toInt(), step.likes);
        EXPECT_EQ(answered.value("is_liked").toBool(), step.liked);
        EXPECT_EQ(likerNames(answered), step.likers);
        EXPECT_EQ(text(answered.value("user").toObject().value("name")), step.creator);
        // A cine without comments is shown exactly as the like answered it.
        EXPECT_EQ(client->call("show", step.who->auth() + Form{{"kelmora_id", cineId}}).json.value("kelmora").toObject(),
                  answered);
    }
}

TEST_F(ServiceCallsTest, RepostsAnswerAndShowTheReposterTheirMarkInEveryFeed)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    const std::string& cineId = cast.cineId;
    ASSERT_FALSE(cineId.empty());
    ASSERT_EQ(client->call("follow", bo.auth() + Form{{"other_user_id", ada.id}}).status, 200);
    // The cine as a feed shows it to a user: the feeds the app reads with the user named as "my_user_id".
    const auto seenIn = [&](const char* feed, const Account& who) {
        const Form fields = who.auth() + Form{{"my_user_id", who.id}, {"limit", "40"}};
        for (const QJsonValue& entry : client->call(feed, fields).list("kelmoraList"))
            if (text(entry.toObject().value("id")).toStdString() == cineId)
                return entry.toObject();
        return QJsonObject();
    };

    struct Step {
        const char* what;
        const Account* who;
        const char* call;
        int reposts;
        bool reposted;
    };
    const Step steps[] = {
        {"bo reposts", &bo, "repost", 1, true},
        {"bo reposts again", &bo, "repost", 1, true},
        {"cy reposts", &cy, "repost", 2, true},
        {"bo unreposts", &bo, "unrepost", 1, false},
        {"bo unreposts again", &bo, "unrepost", 1, false},
        {"bo reposts once more", &bo, "repost", 2, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const ServiceReply reply = client->call(step.call, step.who->auth() + Form{{"id", cineId}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        const QJsonObject answered = reply.json.value("kelmora").toObject();
        EXPECT_EQ(answered.value("repost_count").toInt(), step.reposts);
        ASSERT_TRUE(answered.contains("is_reposted"));
        EXPECT_EQ(answered.value("is_reposted").toBool(), step.reposted);
        EXPECT_FALSE(answered.value("is_liked").toBool());
        for (const char* feed : {"latest", "homeNoFollow"}) {
            SCOPED_TRACE(feed);
            const QJsonObject shown = seenIn(feed, *step.who);
            ASSERT_TRUE(shown.contains("is_reposted"));
            EXPECT_EQ(shown.value("is_reposted").toBool(), step.reposted);
        }
        EXPECT_EQ(client->call("show", step.who->auth() + Form{{"kelmora_id", cineId}}).json.value("kelmora").toObject()
                      .value("is_reposted").toBool(),
                  step.reposted);
    }

    // Signed in again, Bo still reads the repost as his: in his home feed, and in the repost as Cy's followers see
    // it (the repost's marks are those of its original).
    const ServiceReply again = client->call("loginAccountEmailWithMoreErrorCodes", {{"email", "bo@example.com"}, {"password", "pass-word-1"}});
    ASSERT_EQ(again.status, 200) << again.body;
    const Account boAgain{bo.id, text(again.json.value("kmr_token")).toStdString()};
    EXPECT_TRUE(seenIn("homeNoFollow", boAgain).value("is_reposted").toBool());
    ASSERT_EQ(client->call("follow", bo.auth() + Form{{"other_user_id", cy.id}}).status, 200);
    const QJsonArray home = client->call("homeNoFollow", boAgain.auth() + Form{{"my_user_id", bo.id}, {"limit", "40"}}).list("kelmoraList");
    bool sawCysRepost = false;
    for (const QJsonValue& entry : home) {
        const QJsonObject repost = entry.toObject();
        if (text(repost.value("user").toObject().value("id")).toStdString() != cy.id)
            continue;
        sawCysRepost = true;
        EXPECT_TRUE(repost.value("is_reposted").toBool());
        EXPECT_TRUE(repost.value("original_context").toObject().value("is_reposted").toBool());
    }
    EXPECT_TRUE(sawCysRepost);
    // Someone else reads no repost of theirs, and a request for nobody in particular carries no marks at all.
    EXPECT_FALSE(seenIn("latest", ada).value("is_reposted").toBool());
    EXPECT_FALSE(client->call("latest", {}).list("kelmoraList").at(0).toObject().contains("is_reposted"));
}

TEST_F(ServiceCallsTest, FeedsPageByTheirTline)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(client->publish(ada, "cine " + std::to_string(i), movie));
    const ServiceReply first = client->call("creations", {{"user_id", ada.id}, {"limit", "2"}});
    ASSERT_EQ(first.list("kelmoraList").size(), 2);
    EXPECT_EQ(text(first.list("kelmoraList").at(0).toObject().value("id")).toStdString(), ids[4]);
    const QJsonObject last = first.list("kelmoraList").at(1).toObject();
    const ServiceReply next = client->call("creations", {{"user_id", ada.id}, {"limit", "2"},
                                                         {"uptoId", text(last.value("id")).toStdString()},
                                                         {"upto_t", text(last.value("tline")).toStdString()}});
    ASSERT_EQ(next.list("kelmoraList").size(), 2);
    EXPECT_EQ(text(next.list("kelmoraList").at(0).toObject().value("id")).toStdString(), ids[2]);
    const ServiceReply byId = client->call("creations", {{"user_id", ada.id}, {"limit", "10"}, {"uptoId", ids[1]}});
    ASSERT_EQ(byId.list("kelmoraList").size(), 1);
    EXPECT_EQ(text(byId.list("kelmoraList").at(0).toObject().value("id")).toStdString(), ids[0]);
    EXPECT_EQ(client->call("search", {{"tagName", "cine 3"}, {"limit", "100"}}).list("kelmoraList").size(), 1);
}

TEST_F(ServiceCallsTest, ATagFeedFindsCinesByTheirCaptionOrByATagInTheirComments)
{
    const Cast cast = castWithAdasCine();   // "first light"
    ASSERT_FALSE(cast.cineId.empty());
    const std::string captioned = client->publish(cast.cy, "evening #sunset", movie);
    ASSERT_FALSE(captioned.empty());
    ASSERT_EQ(client->call("addComment", cast.bo.auth() + Form{{"id", cast.cineId}, {"comment_string", "what a #Sunset"}}).status, 200);
    ASSERT_EQ(client->call("addComment", cast.bo.auth() + Form{{"id", cast.cineId}, {"comment_string", "like a harbour"}}).status, 200);
    const auto found = [&](const char* feed, const char* tag) {
        QStringList ids;
        for (const QJsonValue& cine : client->call(feed, {{"tagName", tag}, {"limit", "100"}}).list("kelmoraList"))
            ids << text(cine.toObject().value("id"));
        ids.sort();
        return ids;
    };
    QStringList both{QString::fromStdString(cast.cineId), QString::fromStdString(captioned)};
    both.sort();
    const struct { const char* feed; const char* tag; QStringList ids; } cases[] = {
        {"search", "sunset", both},                 // a tag tapped in a comment or a caption
        {"search", "light", {QString::fromStdString(cast.cineId)}},   // by caption, as before
        {"search", "harbour", {}},                  // a comment's words are not tags
        {"search", "nowhere", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.feed, c.tag), c.ids) << c.feed << " " << c.tag;
}

// "Cines with <user>": the cines whose caption mentions the user, newest first, paged as every feed, and private
// ones only for those who may see them; a hashtag of the name, or a mention in a comment, is no mention.
TEST_F(ServiceCallsTest, ATaggedFeedListsTheCinesWhoseCaptionMentionsTheUser)
{
    const Cast cast = castWithAdasCine();
    ASSERT_FALSE(cast.cineId.empty());
    const auto mention = [](const Account& who, const char* quote) {
        return std::string("<user id=") + quote + who.id + quote + ">someone</user>";
    };
    // A cine of owner's with the caption markup given.
    const auto captioned = [&](const Account& owner, const std::string& markup, bool isPrivate = false) {
        const std::string id = client->publish(owner, "caption", movie);
        call(owner, "update", {{"id", id}, {"name", "Hello"}, {"name_xml", "<comment>" + markup + "</comment>"},
                               {"private_cine", isPrivate ? "1" : "0"}, {"location", "{}"}});
        return id;
    };
    const std::string first = captioned(cast.bo, "Hello " + mention(cast.ada, "'"));
    captioned(cast.cy, "evening #Ada");
    const std::string quoted = captioned(cast.cy, "with " + mention(cast.bo, "'") + " and " + mention(cast.ada, "\""));
    const std::string secret = captioned(cast.cy, "just " + mention(cast.ada, "'"), true);
    const std::string edited = captioned(cast.bo, "then " + mention(cast.ada, "'"));
    call(cast.bo, "update", {{"id", edited}, {"name", "no one"}, {"name_xml", "<comment>no one</comment>"},
                             {"private_cine", "0"}, {"location", "{}"}});
    const std::string deleted = captioned(cast.bo, "gone " + mention(cast.ada, "'"));
    call(cast.bo, "delete", {{"kelmora_id", deleted}});
    call(cast.bo, "addComment", {{"id", cast.cineId}, {"comment_string", "hi @Ada"},
                                 {"comment_string_xml", "<comment>hi " + mention(cast.ada, "'") + "</comment>"}});
    const std::string last = captioned(cast.ada, "me " + mention(cast.ada, "'"));

    const auto tagged = [&](const Account& user, const Form& viewer, const Form& paging = {}) {
        std::vector<std::string> ids;
        const ServiceReply reply = client->call("taggedFeed", Form{{"user_id", user.id}, {"limit", "40"}} + viewer + paging);
        EXPECT_EQ(reply.status, 200) << reply.body;
        for (const QJsonValue& cine : reply.list("kelmoraList"))
            ids.push_back(text(cine.toObject().value("id")).toStdString());
        return ids;
    };
    using Ids = std::vector<std::string>;
    const struct { const char* who; const Account* user; Form viewer; Ids ids; } cases[] = {
        {"Ada's, signed out", &cast.ada, {}, {last, quoted, first}},
        {"Ada's, seen by Ada", &cast.ada, {{"kmr_token", cast.ada.token}}, {last, quoted, first}},
        {"Ada's, seen by the private cine's creator", &cast.ada, {{"kmr_token", cast.cy.token}}, {last, secret, quoted, first}},
        {"Bo's", &cast.bo, {}, {quoted}},
        {"Cy's", &cast.cy, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagged(*c.user, c.viewer), c.ids) << c.who;
    // Paged from the last cine given, as every feed.
    EXPECT_EQ(tagged(cast.ada, {}, {{"limit", "1"}}), Ids{last});
    EXPECT_EQ(tagged(cast.ada, {}, {{"uptoId", last}}), (Ids{quoted, first}));
    // The screen always names its user.
    EXPECT_EQ(client->call("taggedFeed", {{"tagName", "Ada"}}).status, 400);
}

// A message that carries a cine keeps its sender and words, with the cine attached; one that only sends a cine is
// given as the cine, from its creator, and names its sender, who may have sent another person's cine.
TEST_F(ServiceCallsTest, AMessageWithACineKeepsItsSenderAndWords)
{
    const Cast cast = castWithAdasCine();
    ASSERT_FALSE(cast.cineId.empty());
    call(cast.bo, "addWallpost", {{"wall_id", cast.cy.id}, {"cine_id", cast.cineId}, {"comment_string", "look at this"}});
    call(cast.ada, "addWallpost", {{"wall_id", cast.cy.id}, {"cine_id", cast.cineId}});
    call(cast.bo, "addWallpost", {{"wall_id", cast.cy.id}, {"cine_id", cast.cineId}});   // Ada's cine, sent by Bo
    const QJsonArray inbox = client->call("getMessages", cast.cy.auth()).list("direct_messages");
    ASSERT_EQ(inbox.size(), 3);
    const QJsonObject sharedByBo = inbox.at(0).toObject(), shared = inbox.at(1).toObject(), worded = inbox.at(2).toObject();
    EXPECT_EQ(text(shared.value("kelmora").toObject().value("id")).toStdString(), cast.cineId);
    EXPECT_EQ(text(shared.value("actor").toObject().value("id")).toStdString(), cast.ada.id);
    EXPECT_EQ(text(shared.value("user_id")).toStdString(), cast.ada.id);
    EXPECT_EQ(text(sharedByBo.value("kelmora").toObject().value("id")).toStdString(), cast.cineId);
    EXPECT_EQ(text(sharedByBo.value("actor").toObject().value("id")).toStdString(), cast.ada.id) << "the sender stood for the cine's creator";
    EXPECT_EQ(text(sharedByBo.value("user_id")).toStdString(), cast.bo.id) << "the sender is not named";
    EXPECT_EQ(text(sharedByBo.value("user").toObject().value("id")).toStdString(), cast.bo.id);
    EXPECT_FALSE(worded.contains("kelmora"));
    EXPECT_EQ(text(worded.value("user_id")).toStdString(), cast.bo.id);
    EXPECT_EQ(text(worded.value("user").toObject().value("id")).toStdString(), cast.bo.id);
    EXPECT_EQ(text(worded.value("commentString")), "look at this");
    EXPECT_EQ(text(worded.value("cine_id")).toStdString(), cast.cineId);
}

TEST_F(ServiceCallsTest, ARepeatedNewForOneLocalCineMakesOneCine)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const auto made = [&](const Account& who, const std::string& localId) {
        Form form = who.auth();
        if (!localId.empty())
            form = form + Form{{"local_id", localId}};
        return text(client->call("new", form).json.value("kelmora").toObject().value("id")).toStdString();
    };
    const std::string first = made(ada, "local-7");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(made(ada, "local-7"), first);   // the first reply was lost; the app asks again
    EXPECT_NE(made(ada, "local-8"), first);
    EXPECT_NE(made(bo, "local-7"), first);    // local ids are each user's own
    EXPECT_NE(made(ada, ""), made(ada, ""));
}

// A comment or message carries the key the app made when it was posted: one whose answer was lost and that is sent
// again with its key is the one stored the first time, answered as then. Keys are each writer's own.
TEST_F(ServiceCallsTest, ACommentOrMessageSentAgainWithItsKeyIsStoredOnce)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    ASSERT_FALSE(cast.cineId.empty());
    const std::string otherCine = client->publish(ada, "second light", movie);
    ASSERT_FALSE(otherCine.empty());
    const std::string key = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const auto comment = [&](const Account& who, const std::string& cine, const std::string& words, const std::string& localId) {
        return client->call("addComment", who.auth() + Form{{"id", cine}, {"comment_string", words},
                                                            {"comment_string_xml", "<comment>" + words + "</comment>"},
                                                            {"local_id", localId}});
    };
    const auto comments = [&](const ServiceReply& reply) { return reply.json.value("kelmora").toObject().value("comments").toArray(); };

    const ServiceReply first = comment(bo, cast.cineId, "Alpha", key);
    ASSERT_EQ(first.status, 200) << first.body;
    const ServiceReply again = comment(bo, cast.cineId, "Alpha", key);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(comments(again), comments(first)) << "the repeat is not answered as the first time";
    ASSERT_EQ(comments(again).size(), 1);
    EXPECT_EQ(again.json.value("kelmora").toObject().value("comment_count").toInt(), 1);
    EXPECT_EQ(activityIds(ada).size(), 1u) << "the repeat notified the cine's creator again";
    EXPECT_FALSE(first.body.find(key) != std::string::npos) << "the key is shown";

    // The key of another comment: refused, and nothing stored.
    EXPECT_EQ(comment(bo, cast.cineId, "Alpha, edited", key).status, 409);
    EXPECT_EQ(comment(bo, otherCine, "Alpha", key).status, 409);
    // Cy's key is his own: the same one makes a comment of his, and never answers with Bo's.
    const ServiceReply cys = comment(cy, otherCine, "Gamma", key);
    ASSERT_EQ(cys.status, 200) << cys.body;
    ASSERT_EQ(comments(cys).size(), 1);
    EXPECT_EQ(text(comments(cys).at(0).toObject().value("commentString")), "Gamma");
    const ServiceReply shown = client->call("show", {{"kelmora_id", cast.cineId}});
    ASSERT_EQ(comments(shown).size(), 1);
    EXPECT_EQ(text(comments(shown).at(0).toObject().value("commentString")), "Alpha");

    // Messages alike.
    const auto message = [&](const Account& who, const Account& to, const std::string& words, const std::string& localId) {
        const ServiceReply reply = client->call("addWallpost", who.auth() + Form{{"wall_id", to.id}, {"comment_string", words},
                                                                                 {"local_id", localId}});
        return std::pair(reply.status, text(reply.json.value("wallpost").toObject().value("id")).toStdString());
    };
    const auto sent = message(bo, ada, "Beta", key);
    ASSERT_EQ(sent.first, 200);
    EXPECT_EQ(message(bo, ada, "Beta", key), sent);
    EXPECT_EQ(message(bo, ada, "Beta, edited", key).first, 409);
    EXPECT_EQ(message(bo, cy, "Beta", key).first, 409);
    const auto cysMessage = message(cy, ada, "Beta", key);
    EXPECT_EQ(cysMessage.first, 200);
    EXPECT_NE(cysMessage.second, sent.second);
    const QJsonArray dialog = client->call("getDialog", ada.auth() + Form{{"to_id", bo.id}}).list("comments");
    ASSERT_EQ(dialog.size(), 1);
    EXPECT_EQ(text(dialog.at(0).toObject().value("id")).toStdString(), sent.second);
    EXPECT_EQ(client->call("getMessages", ada.auth()).list("direct_messages").size(), 2);

    // Without a key every send is a new one; a key must be short and of letters, digits, "-" and "_".
    ASSERT_EQ(comment(bo, cast.cineId, "Delta", "").status, 200);
    EXPECT_EQ(comments(comment(bo, cast.cineId, "Delta", "")).size(), 3);
    for (const std::string& bad : {std::string(65, 'a'), std::string("a b"), std::string("../x"), std::string("k\xC3\xA9y")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(comment(bo, cast.cineId, "Epsilon", bad).status, 400);
        EXPECT_EQ(message(bo, ada, "Epsilon", bad).first, 400);
        EXPECT_EQ(client->call("new", bo.auth() + Form{{"local_id", bad}}).status, 400) << "a new cine";
    }
    EXPECT_EQ(comment(bo, cast.cineId, "Epsilon", std::string(64, 'a')).status, 200);
    EXPECT_EQ(comments(client->call("show", {{"kelmora_id", cast.cineId}})).size(), 4);
}

// A key stays taken once its comment or message is deleted: the writer's app sending it again (its answer was lost)
// stores nothing, so that the resend never undoes what the cine's creator or the message's recipient deleted, and is
// answered as the first time as far as it can be (with the cine as it is now, with the message's id). A repeat that
// differs in anything the first carried (its place, words, markup or attached cine) is refused as another post.
TEST_F(ServiceCallsTest, AKeySentAgainAfterItsCommentOrMessageWasDeletedStoresNothing)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo;
    ASSERT_FALSE(cast.cineId.empty());
    const std::string otherCine = client->publish(ada, "second light", movie);
    ASSERT_FALSE(otherCine.empty());
    struct Post {
        std::string cine, words, markup, attached;
    };
    const Post alpha{cast.cineId, "Alpha", "<comment>Alpha</comment>", ""};
    const auto comment = [&](const Post& post, const std::string& key) {
        Form form = bo.auth() + Form{{"id", post.cine}, {"comment_string", post.words}, {"comment_string_xml", post.markup},
                                     {"local_id", key}};
        if (!post.attached.empty())
            form["cine_id"] = post.attached;
        return client->call("addComment", form);
    };
    const auto commentsOf = [](const ServiceReply& reply) { return reply.json.value("kelmora").toObject().value("comments").toArray(); };
    const auto shownComments = [&] { return commentsOf(client->call("show", {{"kelmora_id", cast.cineId}})).size(); };

    // The cine's creator deletes one, the writer another: sent again, each is answered with the cine as it is now.
    for (const auto& [key, deleter] : {std::pair("deleted-by-creator", &ada), std::pair("deleted-by-writer", &bo)}) {
        SCOPED_TRACE(key);
        const ServiceReply first = comment(alpha, key);
        ASSERT_EQ(commentsOf(first).size(), 1) << first.body;
        const std::string id = text(commentsOf(first).at(0).toObject().value("id")).toStdString();
        call(*deleter, "deleteComment", {{"cinnie_id", cast.cineId}, {"comment_id", id}});
        const size_t notices = activityIds(ada).size();
        const ServiceReply again = comment(alpha, key);
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_TRUE(commentsOf(again).isEmpty()) << "the deleted comment was stored again";
        EXPECT_EQ(again.json.value("kelmora").toObject().value("comment_count").toInt(), 0);
        EXPECT_EQ(shownComments(), 0);
        EXPECT_EQ(activityIds(ada).size(), notices) << "the resend notified the cine's creator again";
    }

    // What differs from the first post under its key, deleted or not, is another post: refused, nothing stored.
    ASSERT_EQ(comment(alpha, "kept").status, 200);
    const std::string live = "kept", deleted = "deleted-by-creator";
    const struct { const char* what; Post post; } differing[] = {
        {"other words", {cast.cineId, "Alpha!", "<comment>Alpha!</comment>", ""}},
        {"other markup", {cast.cineId, "Alpha", "<comment><b>Alpha</b></comment>", ""}},
        {"an attached cine", {cast.cineId, "Alpha", "<comment>Alpha</comment>", otherCine}},
        {"another cine", {otherCine, "Alpha", "<comment>Alpha</comment>", ""}},
    };
    for (const auto& d : differing) {
        for (const std::string& key : {live, deleted}) {
            SCOPED_TRACE(std::string(d.what) + ", key " + key);
            EXPECT_EQ(comment(d.post, key).status, 409);
        }
    }
    EXPECT_EQ(shownComments(), 1);
    EXPECT_TRUE(commentsOf(client->call("show", {{"kelmora_id", otherCine}})).isEmpty());
    // Attached alike, the repeat is the same post.
    const Post attaching{cast.cineId, "Beta", "<comment>Beta</comment>", otherCine};
    ASSERT_EQ(comment(attaching, "attaching").status, 200);
    EXPECT_EQ(comment(attaching, "attaching").status, 200);
    EXPECT_EQ(shownComments(), 2);

    // Messages alike: the recipient deletes one; sent again it keeps its id and stays deleted, also after a restart.
    const auto message = [&](const std::string& words, const std::string& cine, const std::string& key) {
        Form form = bo.auth() + Form{{"wall_id", ada.id}, {"comment_string", words}, {"local_id", key}};
        if (!cine.empty())
            form["cine_id"] = cine;
        const ServiceReply reply = client->call("addWallpost", form);
        return std::pair(reply.status, text(reply.json.value("wallpost").toObject().value("id")).toStdString());
    };
    const auto kept = message("Delta", otherCine, "kept-message");
    ASSERT_EQ(kept.first, 200);
    EXPECT_EQ(message("Delta", "", "kept-message").first, 409) << "a kept message's key, without its cine";
    EXPECT_EQ(message("Delta", otherCine, "kept-message"), kept);
    call(ada, "deleteWallpost", {{"wall_id", ada.id}, {"wallpost_id", kept.second}});
    const auto sent = message("Gamma", otherCine, "message");
    ASSERT_EQ(sent.first, 200);
    call(ada, "deleteWallpost", {{"wall_id", ada.id}, {"wallpost_id", sent.second}});
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted) {
            service.stop();
            ASSERT_TRUE(service.start()) << qPrintable(service.log());
            client = std::make_unique<ServiceClient>(service);
        }
        EXPECT_EQ(message("Gamma", otherCine, "message"), sent);
        EXPECT_EQ(message("Gamma", "", "message").first, 409) << "without its cine";
        EXPECT_EQ(message("Gamma", cast.cineId, "message").first, 409) << "with another cine";
        EXPECT_EQ(message("Gamma!", otherCine, "message").first, 409);
        EXPECT_TRUE(client->call("getMessages", ada.auth()).list("direct_messages").isEmpty());
        EXPECT_TRUE(client->call("getDialog", bo.auth() + Form{{"to_id", ada.id}}).list("comments").isEmpty());
        EXPECT_EQ(comment(alpha, deleted).status, 200);
        EXPECT_EQ(shownComments(), 2);
    }
}

// A comment may attach a cine its writer may see; the attached cine's id then goes to the readers who may see it:
// everyone for a public cine, only its creator and the people it was sent to for a private one, decided when read.
TEST_F(ServiceCallsTest, AnAttachedCineIsNamedOnlyToReadersWhoMaySeeIt)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    ASSERT_FALSE(cast.cineId.empty());
    const auto makePrivate = [&](const Account& owner, const std::string& cineId, bool on) {
        call(owner, "update", {{"id", cineId}, {"name", "mine"}, {"private_cine", on ? "1" : "0"}, {"location", "{}"}});
    };
    const std::string adasSecret = client->publish(ada, "secret", movie);
    const std::string bosSecret = client->publish(bo, "for Cy", movie);
    ASSERT_FALSE(adasSecret.empty() || bosSecret.empty());
    makePrivate(ada, adasSecret, true);
    makePrivate(bo, bosSecret, true);
    call(bo, "addManyWallposts", {{"cine_id", bosSecret}, {"wall_ids", "[\"" + cy.id + "\"]"}, {"wall_contacts", "[]"}});

    // Cy may not see Ada's private cine: he cannot attach it.
    const Form onAdasCine{{"id", cast.cineId}, {"comment_string", "look"}};
    EXPECT_EQ(client->call("addComment", cy.auth() + onAdasCine + Form{{"cine_id", adasSecret}}).status, 404);
    EXPECT_EQ(client->call("show", {{"kelmora_id", cast.cineId}}).json.value("kelmora").toObject().value("comment_count").toInt(), 0);

    // Bo attaches his own private cine, which he sent Cy.
    call(bo, "addComment", onAdasCine + Form{{"cine_id", bosSecret}});
    const auto attachedIn = [&](const QJsonObject& cine) {
        const QJsonArray comments = cine.value("comments").toArray();
        return comments.size() == 1 ? text(comments.at(0).toObject().value("cine_id")).toStdString() : std::string("?");
    };
    const auto shownTo = [&](const Account* reader) {
        const Form token = reader ? Form{{"kmr_token", reader->token}} : Form{};
        return attachedIn(client->call("show", token + Form{{"kelmora_id", cast.cineId}}).json.value("kelmora").toObject());
    };
    // As the cards of feeds and the cines of activity name it.
    const auto inLists = [&](const Account* reader) {
        const Form token = reader ? Form{{"kmr_token", reader->token}} : Form{};
        std::set<std::string> named;
        const auto add = [&](const QJsonObject& cine) {
            if (text(cine.value("id")).toStdString() == cast.cineId)
                named.insert(attachedIn(cine));
        };
        for (const char* feed : {"latest", "personal"}) {
            for (const QJsonValue& entry : client->call(feed, token + Form{{"user_id", ada.id}}).list("kelmoraList"))
                add(entry.toObject());
        }
        for (const QJsonValue& act : client->call("activity_personal", token + Form{{"user_id", ada.id}}).list("acts"))
            add(act.toObject().value("kelmora").toObject());
        return named;
    };
    struct Case { const char* who; const Account* reader; bool sees; };
    const Case cases[] = {
        {"the cine's creator", &bo, true},
        {"someone it was sent to", &cy, true},
        {"the commented cine's creator", &ada, false},
        {"someone signed out", nullptr, false},
    };
    // In both orders: what one reader was shown is kept for the next.
    for (const bool backwards : {false, true}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[backwards ? std::size(cases) - 1 - i : i];
            SCOPED_TRACE(std::string(c.who) + (backwards ? ", backwards" : ""));
            EXPECT_EQ(shownTo(c.reader), c.sees ? bosSecret : "");
            EXPECT_EQ(inLists(c.reader), std::set<std::string>{c.sees ? bosSecret : ""});
        }
    }

    // Made public, it is named to everyone, feeds included; private again, no more.
    makePrivate(bo, bosSecret, false);
    EXPECT_EQ(shownTo(&ada), bosSecret);
    EXPECT_EQ(inLists(&ada), std::set<std::string>{bosSecret});
    EXPECT_EQ(inLists(nullptr), std::set<std::string>{bosSecret});
    makePrivate(bo, bosSecret, true);
    EXPECT_EQ(shownTo(&ada), "");
    EXPECT_EQ(inLists(&ada), std::set<std::string>{""});
    EXPECT_EQ(inLists(&cy), std::set<std::string>{bosSecret});
}

// A comment's id is never handed out again: a like or notice kept for a deleted newest comment would name the next.
TEST_F(ServiceCallsTest, ADeletedNewestCommentsIdIsNotHandedOutAgain)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo;
    ASSERT_FALSE(cast.cineId.empty());
    const auto add = [&](const std::string& words) {
        const QJsonArray comments = call(bo, "addComment", {{"id", cast.cineId}, {"comment_string", words}})
                                        .json.value("kelmora").toObject().value("comments").toArray();
        return comments.isEmpty() ? qint64(0) : text(comments.last().toObject().value("id")).toLongLong();
    };
    const qint64 kept = add("first");
    const qint64 newest = add("second");
    ASSERT_GT(newest, kept);
    call(ada, "likeComment", {{"comment_id", std::to_string(newest)}});
    call(bo, "deleteComment", {{"cinnie_id", cast.cineId}, {"comment_id", std::to_string(newest)}});
    EXPECT_GT(add("third"), newest);
    // Also after the service starts again.
    const qint64 third = text(client->call("show", {{"kelmora_id", cast.cineId}}).json.value("kelmora").toObject()
                              .value("comments").toArray().last().toObject().value("id")).toLongLong();
    call(bo, "deleteComment", {{"cinnie_id", cast.cineId}, {"comment_id", std::to_string(third)}});
    service.stop();
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    client = std::make_unique<ServiceClient>(service);
    EXPECT_GT(add("fourth"), third);
}

// A cine uploaded while its creator is still on the share screen is no one else's until the creator's first
// "update": then it shows as its creator chose (a private one to its recipients alone), as a new cine.
TEST_F(ServiceCallsTest, AnUploadedCineShowsOnlyOnceItsCreatorUpdatesIt)
{
    const Cast cast = castWithAdasCine();   // "first light", published
    const Account& ada = cast.ada;
    const Account& bo = cast.bo;   // follows Ada
    const Account& cy = cast.cy;   // follows no one; the private cine's recipient
    ASSERT_EQ(client->call("follow", bo.auth() + Form{{"other_user_id", ada.id}}).status, 200);
    const auto uploaded = [&] {
        const std::string id = text(call(ada, "new", {}).json.value("kelmora").toObject().value("id")).toStdString();
        EXPECT_FALSE(id.empty());
        const ServiceReply upload = client->call("upload", ada.auth() + Form{{"id", id}, {"numFrames", "30"}, {"fps", "30"},
                                                                            {"displayRotation", "0"}, {"rect_x", "0"},
                                                                            {"rect_y", "0"}, {"rect_width", "80"},
                                                                            {"rect_height", "60"}},
                                                 {{"upload", movie}});
        EXPECT_EQ(upload.status, 200) << upload.body;
        EXPECT_TRUE(client->awaitCheck(ada, id, uploadedMovie(upload)));
        return id;
    };
    const auto update = [&](const std::string& id, const std::string& caption, const char* isPrivate) {
        call(ada, "update", {{"id", id}, {"name", caption}, {"name_xml", "<comment>" + caption + "</comment>"},
                             {"description", ""}, {"private_cine", isPrivate}, {"location", "{}"}});
    };
    const Form asBo{{"kmr_token", bo.token}}, asCy{{"kmr_token", cy.token}}, signedOut;
    struct View { const char* what; const char* call; Form form; };
    const View views[] = {
        {"a follower's home", "homeNoFollow", bo.auth()},
        {"a stranger's home", "homeNoFollow", cy.auth()},
        {"the signed-out home", "homeNoFollow", signedOut},
        {"latest", "latest", signedOut},
        {"trending", "trending", asBo},
        {"Ada's profile seen by Bo", "personal", asBo + Form{{"user_id", ada.id}}},
        {"Ada's creations seen by Bo", "creations", asBo + Form{{"user_id", ada.id}}},
        {"Ada's public creations", "publicCreations", Form{{"user_id", ada.id}}},
        {"the cines around Ada's first", "aroundCine", Form{{"kelmora_id", cast.cineId}}},
        {"a search of its caption", "search", asBo + Form{{"tagName", "harbour"}}},
        {"a tag of its caption", "search", asBo + Form{{"tagName", "dusk"}}},
    };
    const auto listedIn = [&](const View& view) {
        std::vector<std::string> ids;
        const ServiceReply reply = client->call(view.call, view.form + Form{{"limit", "40"}});
        EXPECT_EQ(reply.status, 200) << view.what << ": " << reply.body;
        for (const QJsonValue& cine : reply.list("kelmoraList"))
            ids.push_back(text(cine.toObject().value("id")).toStdString());
        return ids;
    };
    const auto shows = [&](const std::string& id, const Form& viewer) {
        return client->call("show", viewer + Form{{"kelmora_id", id}}).status == 200;
    };
    const auto creationsCount = [&](const Form& viewer) {
        return client->call("userInfo", viewer + Form{{"user_id", ada.id}}).json.value("all_creations_count").toInt();
    };
    // Ada's cines others count: those published.
    const auto expectUnseen = [&](const std::string& id, const char* when, int published) {
        SCOPED_TRACE(when);
        for (const View& view : views) {
            const auto ids = listedIn(view);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << view.what;
        }
        EXPECT_FALSE(shows(id, asBo));
        EXPECT_FALSE(shows(id, signedOut));
        EXPECT_EQ(client->call("like", bo.auth() + Form{{"id", id}}).status, 404);
        EXPECT_EQ(client->call("repost", bo.auth() + Form{{"id", id}}).status, 404);
        EXPECT_EQ(client->call("addComment", bo.auth() + Form{{"id", id}, {"comment_string", "hi"}}).status, 404);
        EXPECT_EQ(creationsCount(asBo), published);
        EXPECT_TRUE(shows(id, Form{{"kmr_token", ada.token}}));
    };

    // Uploaded while the share screen is open: its creator's alone, and counted by no one (her app counts it
    // among her unsent cines).
    const std::string draft = uploaded();
    expectUnseen(draft, "uploaded", 1);
    EXPECT_EQ(creationsCount(Form{{"kmr_token", ada.token}}), 1);

    // Made private and sent to Cy: Cy's alone, never listed.
    update(draft, "harbour lights #dusk", "1");
    call(ada, "addManyWallposts", {{"cine_id", draft}, {"wall_ids", "[\"" + cy.id + "\"]"}, {"wall_contacts", "[]"}});
    expectUnseen(draft, "private", 1);
    EXPECT_TRUE(shows(draft, asCy));

    // Another one uploaded before a public cine and published after it comes first, as the newest.
    const std::string later = uploaded();
    const std::string published = client->publish(ada, "noon", movie);
    ASSERT_FALSE(published.empty());
    expectUnseen(later, "uploaded before another was published", 2);
    update(later, "harbour lights #dusk", "0");
    for (const View& view : views) {
        const auto ids = listedIn(view);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), later), 1) << view.what;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), draft), 0) << view.what;
    }
    for (const View& view : {views[0], views[2], views[3]})
        EXPECT_EQ(listedIn(view).at(0), later) << view.what;
    EXPECT_TRUE(shows(later, signedOut));
    EXPECT_EQ(creationsCount(asBo), 3);
}

TEST_F(ServiceCallsTest, PrivateCinesShowOnlyToTheirCreatorAndRecipients)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    const std::string cineId = client->publish(ada, "for Bo", movie);
    ASSERT_EQ(client->call("update", ada.auth() + Form{{"id", cineId}, {"name", "for Bo"}, {"private_cine", "1"},
                                                       {"location", "{}"}}).status, 200);
    ASSERT_EQ(client->call("addManyWallposts", ada.auth() + Form{{"cine_id", cineId}, {"wall_ids", "[\"" + bo.id + "\"]"},
                                                                 {"wall_contacts", "[]"}}).status, 200);
    const Form show{{"kelmora_id", cineId}};
    EXPECT_EQ(client->call("show", show + Form{{"kmr_token", ada.token}}).status, 200);
    EXPECT_EQ(client->call("show", show + Form{{"kmr_token", bo.token}}).status, 200);
    EXPECT_EQ(client->call("show", show + Form{{"kmr_token", cy.token}}).status, 404);
    EXPECT_EQ(client->call("show", show).status, 404);
    EXPECT_EQ(client->get("/show/" + cineId).status, 404);
    EXPECT_EQ(client->call("latest", {{"limit", "40"}}).list("kelmoraList").size(), 0);
    EXPECT_EQ(client->call("creations", {{"user_id", ada.id}}).list("kelmoraList").size(), 0);
    EXPECT_EQ(client->call("creations", ada.auth()).list("kelmoraList").size(), 1);
    EXPECT_EQ(client->call("personal", {{"user_id", ada.id}, {"kmr_token", cy.token}}).list("kelmoraList").size(), 0);
    // Bo finds it among his messages, as a private cine from Ada.
    const ServiceReply inbox = client->call("getMessages", bo.auth());
    ASSERT_EQ(inbox.list("direct_messages").size(), 1);
    const QJsonObject sent = inbox.list("direct_messages").at(0).toObject();
    EXPECT_EQ(text(sent.value("kelmora").toObject().value("id")).toStdString(), cineId);
    EXPECT_EQ(text(sent.value("actor").toObject().value("id")).toStdString(), ada.id);
}

// A person's count of all their cines tells each caller only of the cines that caller may see: all of them to the
// person, and to anyone else the public ones and the private ones sent to them.
TEST_F(ServiceCallsTest, ACountOfAllCinesCountsOnlyWhatTheCallerMaySee)
{
    const Account ada = client->signUp("ada@example.com", "Ada", "ada-password");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    ASSERT_FALSE(client->publish(ada, "for everyone", movie).empty());
    for (const Account* recipient : {&bo, static_cast<const Account*>(nullptr)}) {
        const std::string cineId = client->publish(ada, "private", movie);
        ASSERT_FALSE(cineId.empty());
        call(ada, "update", {{"id", cineId}, {"name", "private"}, {"private_cine", "1"}, {"location", "{}"}});
        if (recipient)
            call(ada, "addManyWallposts", {{"cine_id", cineId}, {"wall_ids", "[\"" + recipient->id + "\"]"}, {"wall_contacts", "[]"}});
    }
    const auto count = [](const QJsonObject& user) { return user.value("all_creations_count").toInt(-1); };
    const auto searched = [&](const Form& token) {
        for (const QJsonValue& user : client->call("searchUser", token + Form{{"tagName", "Ada"}}).list("friends"))
            if (text(user.toObject().value("id")).toStdString() == ada.id)
                return user.toObject();
        return QJsonObject();
    };
    const struct { const char* who; const Account* caller; int sees; } cases[] = {
        {"Ada herself", &ada, 3},
        {"Bo, whom she sent one of her private cines", &bo, 2},
        {"Cy", &cy, 1},
        {"someone signed out", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const Form token = c.caller ? Form{{"kmr_token", c.caller->token}} : Form{};
        EXPECT_EQ(count(client->call("userInfo", token + Form{{"user_id", ada.id}, {"asking_uid", ada.id}}).json), c.sees);
        EXPECT_EQ(count(searched(token)), c.sees);
        // Where a cine names her, as everyone sees it.
        const QJsonArray latest = client->call("latest", token).list("kelmoraList");
        ASSERT_FALSE(latest.isEmpty());
        EXPECT_EQ(count(latest.at(0).toObject().value("user").toObject()), 1);
    }
    const ServiceReply signedIn =
        client->call("loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "ada-password"}});
    EXPECT_EQ(count(signedIn.json), 3);
}

// Who may see a cine made private after it was public is decided when it is read: its creator and the people the
// creator sent it to, not those who reposted it or got it from someone else (anyone may send a public cine).
TEST_F(ServiceCallsTest, ACineMadePrivateLaterShowsOnlyToThePeopleItsCreatorSentItTo)
{
    const Cast cast = castWithAdasCine();
    const Account &ada = cast.ada, &bo = cast.bo, &cy = cast.cy;
    const Account dee = client->signUp("dee@example.com", "Dee");
    const Account eve = client->signUp("eve@example.com", "Eve");
    const std::string& cineId = cast.cineId;
    ASSERT_FALSE(cineId.empty());
    const Form cine{{"cine_id", cineId}};
    call(bo, "repost", {{"id", cineId}});
    call(bo, "addWallpost", cine + Form{{"wall_id", bo.id}});    // to himself
    call(cy, "addWallpost", cine + Form{{"wall_id", dee.id}});   // from someone else
    call(cy, "addWallpost", cine + Form{{"wall_id", dee.id}, {"comment_string", "look"}});
    call(ada, "addManyWallposts", cine + Form{{"wall_ids", "[\"" + eve.id + "\"]"}, {"wall_contacts", "[]"}});
    call(ada, "update", {{"id", cineId}, {"name", "mine now"}, {"private_cine", "1"}, {"location", "{}"}});

    // In the person's home feed or among the person's own posts (a repost included).
    const auto inOwnFeeds = [&](const Account& who) {
        for (const char* feed : {"homeNoFollow", "personal"}) {
            for (const QJsonValue& entry : client->call(feed, who.auth() + Form{{"my_user_id", who.id}}).list("kelmoraList"))
                if (text(entry.toObject().value("id")).toStdString() == cineId)
                    return true;
        }
        return false;
    };
    const auto inMessages = [&](const Account& who) {
        for (const QJsonValue& message : client->call("getMessages", who.auth()).list("direct_messages"))
            if (text(message.toObject().value("kelmora").toObject().value("id")).toStdString() == cineId)
                return true;
        return false;
    };
    struct Case { const char* who; const Account* account; bool sees; };
    const Case cases[] = {
        {"its creator", &ada, true},
        {"someone its creator sent it to", &eve, true},
        {"a reposter who sent it to himself", &bo, false},
        {"someone another person sent it to", &dee, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(client->call("show", {{"kelmora_id", cineId}, {"kmr_token", c.account->token}}).status, c.sees ? 200 : 404);
        EXPECT_EQ(client->call("like", c.account->auth() + Form{{"id", cineId}}).status, c.sees ? 200 : 404);
        EXPECT_EQ(inOwnFeeds(*c.account), c.account == &ada);
        EXPECT_EQ(inMessages(*c.account), c.account == &eve);
    }
    // Dee keeps Cy's words, without the cine.
    const QJsonArray dees = client->call("getMessages", dee.auth()).list("direct_messages");
    ASSERT_EQ(dees.size(), 1);
    EXPECT_EQ(text(dees.at(0).toObject().value("commentString")), "look");
    for (const QJsonValue& message : client->call("getDialog", dee.auth() + Form{{"to_id", cy.id}}).list("comments"))
        EXPECT_FALSE(message.toObject().contains("cine_id"));
}

TEST_F(ServiceCallsTest, APrivateSendSaysWhichRecipientsDidNotGetTheCine)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    const std::string cineId = client->publish(ada, "for friends", movie);
    ASSERT_FALSE(cineId.empty());
    ASSERT_EQ(client->call("block", bo.auth() + Form{{"blocked_id", ada.id}}).status, 200);
    const auto send = [&](const std::string& wallIds) {
        return client->call("addManyWallposts", ada.auth() + Form{{"cine_id", cineId}, {"wall_ids", wallIds},
                                                                  {"wall_contacts", "[]"}});
    };
    const auto ids = [](const QJsonArray& list) {
        QStringList texts;
        for (const QJsonValue& id : list)
            texts << text(id);
        return texts;
    };
    const auto inbox = [&](const Account& who) { return client->call("getMessages", who.auth()).list("direct_messages").size(); };

    // Cy gets it; Bo, who blocked Ada, and a user who does not exist do not, and the answer says so.
    const ServiceReply some = send("[\"" + bo.id + "\",\"" + cy.id + "\",\"987654\"]");
    ASSERT_EQ(some.status, 200) << some.body;
    EXPECT_EQ(ids(some.list("sent_ids")), QStringList{QString::fromStdString(cy.id)});
    QStringList skipped = ids(some.list("skipped_ids"));
    skipped.sort();
    QStringList expected{QString::fromStdString(bo.id), QStringLiteral("987654")};
    expected.sort();
    EXPECT_EQ(skipped, expected);
    EXPECT_EQ(inbox(cy), 1);
    EXPECT_EQ(inbox(bo), 0);

    // A send that reaches nobody is refused with the reason, not answered as done.
    const struct { std::string wallIds; int status; const char* reason; } refused[] = {
        {"[\"" + bo.id + "\"]", 403, "this user has blocked you"},
        {"[\"" + bo.id + "\",\"987654\"]", 403, "no recipient could get the cine: blocked or no such user"},
        {"[\"987654\"]", 404, "no recipient could get the cine: blocked or no such user"},
    };
    for (const auto& c : refused) {
        const ServiceReply reply = send(c.wallIds);
        EXPECT_EQ(reply.status, c.status) << c.wallIds;
        EXPECT_EQ(text(reply.json.value("error")).toStdString(), c.reason) << c.wallIds;
    }
    EXPECT_EQ(inbox(bo), 0);
}

// Which addresses have accounts is told only to a signed-in user asking for themselves, for a bounded number of
// addresses a call and a bounded number a day: otherwise anyone could learn it of any list, which the sign-in's
// equal answers to a wrong password and an unknown address are there to hide.
TEST_F(ServiceCallsTest, FriendsAreFoundOnlyForASignedInUserAndInBoundedNumbers)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Form search{{"email_ids", "ada@example.com,nobody@example.com"}, {"auto_follow", "1"}};
    struct Case { const char* what; const char* callId; Form fields; int status; };
    const Case refused[] = {
        {"no token", "allEmailFriends", Form{{"user_id", bo.id}} + search, 401},
        {"no token, Facebook", "allFbFriends", Form{{"user_id", bo.id}, {"fb_ids", "1,2"}}, 401},
        {"no token, Twitter", "allTwFriends", Form{{"user_id", bo.id}, {"tw_ids", "1,2"}}, 401},
        {"another user's token", "allEmailFriends", Form{{"user_id", bo.id}, {"kmr_token", ada.token}} + search, 403},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client->call(c.callId, c.fields);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_FALSE(reply.json.contains("friends"));
    }
    EXPECT_EQ(client->call("isFollowing", {{"user_id", bo.id}, {"other_user_id", ada.id}}).body, "false");
    const ServiceReply found = call(bo, "allEmailFriends", search);
    ASSERT_EQ(found.list("friends").size(), 1);
    EXPECT_EQ(text(found.list("friends").at(0).toObject().value("id")).toStdString(), ada.id);
    EXPECT_EQ(client->call("isFollowing", {{"user_id", bo.id}, {"other_user_id", ada.id}}).body, "true");

    // Every address of the longest list the app sends (the addresses of the largest address book) is looked up: Ada's,
    // at its end, is found.
    const auto addresses = [](int count, int from) {
        std::string list;
        for (int i = from; i < from + count; ++i)
            list += "p" + std::to_string(i) + "@example.com,";
        return list;
    };
    const ServiceReply whole = call(bo, "allEmailFriends", {{"email_ids", addresses(99999, 0) + "ada@example.com"}});
    ASSERT_EQ(whole.list("friends").size(), 1) << "the last address of the longest list was not looked up";
    EXPECT_EQ(text(whole.list("friends").at(0).toObject().value("id")).toStdString(), ada.id);
    // An account's allowance is what a day's finding of friends takes, each source at its longest twice: 220,000
    // identifiers (the two and the hundred thousand above count).
    call(bo, "allEmailFriends", {{"email_ids", addresses(100000, 100000)}});
    call(bo, "allEmailFriends", {{"email_ids", addresses(19998, 200000)}});
    const ServiceReply spent = client->call("allEmailFriends", bo.auth() + Form{{"email_ids", "ada@example.com"}});
    EXPECT_EQ(spent.status, 429) << spent.body;
    EXPECT_FALSE(spent.json.contains("friends"));
    // Another account has its own.
    EXPECT_EQ(call(ada, "allEmailFriends", {{"email_ids", "bo@example.com"}}).list("friends").size(), 1);
}

// The longest lists the app sends are taken, as it sends them: the whole of the largest address book (50,000
// contacts, some with two addresses and two numbers) uploaded, invited all at once and sent a cine, with a cine sent
// privately to the thousand friends the app keeps; a Facebook user's 5000 friends looked up; a thousand people
// followed at once; and the cines played in a day and a night.
TEST_F(ServiceCallsTest, TheLongestListsTheAppSendsAreTaken)
{
    const Cast cast = castWithAdasCine();
    ASSERT_FALSE(cast.cineId.empty());
    std::string contacts = "[";
    for (int i = 0; i < 50000; ++i) {
        const std::string n = std::to_string(i);
        contacts += std::string(i ? "," : "") + "{\"emails\":[\"firstname.lastname" + n + "@example.com\""
                    + (i % 10 ? "" : ",\"firstname" + n + "@work.example.org\"") + "],\"firstName\":\"Firstname" + n
                    + "\",\"lastName\":\"Lastname-Doubled" + n + "\",\"phoneNumbers\":[\"+1 555 01" + n + "\""
                    + (i % 10 ? "" : ",\"+44 20 7946 0" + n + "\"") + "]}";
    }
    contacts += "]";
    const auto ids = [](int count, const std::string& last) {
        std::string list = "[";
        for (int i = 1; i < count; ++i)
            list += "\"" + std::to_string(900000 + i) + "\",";
        return list + "\"" + last + "\"]";
    };
    for (const char* callId : {"addFriends", "inviteFriends", "shareCineWithContacts"})
        call(cast.ada, callId, {{"friends", contacts}});
    const ServiceReply sent = call(cast.ada, "addManyWallposts",
                                   {{"cine_id", cast.cineId}, {"wall_ids", ids(1000, cast.bo.id)}, {"wall_contacts", contacts}});
    EXPECT_EQ(sent.list("sent_ids"), QJsonArray{QString::fromStdString(cast.bo.id)});
    std::string friendIds;
    for (int i = 0; i < 5000; ++i)
        friendIds += std::to_string(100000000000000 + i) + (i < 4999 ? "," : "");
    call(cast.ada, "allFbFriends", {{"fb_ids", friendIds}});
    call(cast.ada, "followUsers", {{"friend_ids", ids(1000, cast.cy.id)}});
    EXPECT_EQ(client->call("isFollowing", {{"user_id", cast.ada.id}, {"other_user_id", cast.cy.id}}).body, "true");
    // A list of people the service builds is no longer than the app writes a thousand of the longest ids.
    std::string longestIds = "[";
    for (int i = 0; i < 1000; ++i)
        longestIds += std::string(i ? "," : "") + "\"" + std::to_string(1000000000000000000 + i) + "\"";
    call(cast.ada, "unfollowUsers", {{"friend_ids", longestIds + "]"}});
    const ServiceReply padded = client->call("unfollowUsers", cast.ada.auth() + Form{{"friend_ids", std::string(40000, ' ') + "[]"}});
    EXPECT_EQ(padded.status, 413) << padded.body;
    EXPECT_EQ(text(padded.json.value("error")).toStdString(), "the list of people is longer than 32000 bytes");
    call(cast.ada, "updateSeenCines", {{"seen_cines", ids(100000, cast.cineId)}});
}

// A list the service keeps and reads nothing of (contacts, seen cines, interests) is read for its shape only, and
// refused when it is no list.
TEST_F(ServiceCallsTest, AListTheServiceReadsNothingOfIsRefusedWhenItIsNoList)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const struct { const char* callId; const char* field; } lists[] = {
        {"addFriends", "friends"}, {"inviteFriends", "friends"}, {"updateSeenCines", "seen_cines"},
        {"selectedCategories", "categories"}};
    for (const auto& list : lists) {
        for (const std::string& notAList : {std::string(), std::string("{\"n\":1}"), std::string("[{\"n\":\"[\"}"),
                                            std::string("[1] [2]"), std::string("x[1]")}) {
            SCOPED_TRACE(std::string(list.callId) + " of " + notAList);
            const ServiceReply reply = client->call(list.callId, ada.auth() + Form{{list.field, notAList}});
            EXPECT_EQ(reply.status, 400) << reply.body;
            EXPECT_EQ(text(reply.json.value("error")).toStdString(), "\"" + std::string(list.field) + "\" is not a JSON list");
        }
        EXPECT_EQ(client->call(list.callId, ada.auth() + Form{{list.field, " [{\"n\": \"]\"}, \"x\"] "}}).status, 200);
    }
}

// The friends found for a user (the home feed's banner) are the people who follow the user and whom the user does
// not follow yet.
TEST_F(ServiceCallsTest, FoundFriendsAreTheFollowersTheUserDoesNotFollowYet)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    const auto found = [&](const Account& who) {
        std::vector<std::string> ids;
        for (const QJsonValue& user : call(who, "findFriends", {{"user_id", who.id}}).list("friends"))
            ids.push_back(text(user.toObject().value("id")).toStdString());
        return ids;
    };
    EXPECT_TRUE(found(ada).empty()) << "found friends for someone nobody follows";
    call(bo, "follow", {{"other_user_id", ada.id}});
    call(cy, "follow", {{"other_user_id", ada.id}});
    call(ada, "follow", {{"other_user_id", cy.id}});
    EXPECT_EQ(found(ada), std::vector<std::string>({bo.id}));
    EXPECT_TRUE(found(bo).empty());
}

// Many accounts from one address do not look up more addresses than the address's own allowance: two accounts'.
TEST_F(ServiceCallsTest, FriendLookupsFromOneAddressAreBoundedWhateverTheAccounts)
{
    const ServiceClient from(service, "127.0.0.5");
    const auto throwaway = [&](int i) {
        const ServiceReply made = from.call("createAccount", {{"phoneId", "throwaway-" + std::to_string(i)}});
        return Account{text(made.json.value("id")).toStdString(), text(made.json.value("kmr_token")).toStdString()};
    };
    int next = 0;   // the number of the next address looked up
    const auto addresses = [&next](int count) {
        std::string list;
        for (const int end = next + count; next < end; ++next)
            list += "q" + std::to_string(next) + "@example.com,";
        return list;
    };
    // A day's allowance of one account: two of the longest lists, and what is left of it.
    const auto spendAllowance = [&](const ServiceClient& client, const Account& who) {
        for (const int count : {100000, 100000, 20000})
            ASSERT_EQ(client.call("allEmailFriends", who.auth() + Form{{"email_ids", addresses(count)}}).status, 200);
    };
    for (int account = 0; account < 2; ++account)
        spendAllowance(from, throwaway(account));
    if (HasFatalFailure())
        return;
    const Account third = throwaway(2);
    const struct { const char* callId; const char* field; } lookups[] = {
        {"allEmailFriends", "email_ids"}, {"allFbFriends", "fb_ids"}, {"allTwFriends", "tw_ids"}};
    for (const auto& c : lookups) {
        const ServiceReply spent = from.call(c.callId, third.auth() + Form{{c.field, "someone"}});
        EXPECT_EQ(spent.status, 429) << c.callId << ": " << spent.body;
        EXPECT_FALSE(spent.json.contains("friends"));
        // Until the address's day, which began with the first look-up, ends.
        EXPECT_GE(std::stoi("0" + spent.retryAfter), 24 * 3600 - 600) << spent.retryAfter;
        EXPECT_LE(std::stoi("0" + spent.retryAfter), 24 * 3600);
    }
    // From another address the same account looks up its whole allowance: the refusals counted nothing.
    spendAllowance(ServiceClient(service, "127.0.0.6"), third);
}

TEST_F(ServiceCallsTest, WebPagesEscapeEveryUserText)
{
    const Account eve = client->signUp("eve@example.com", "<script>alert('x')</script>");
    const std::string cineId = client->publish(eve, "<img src=x onerror=alert(1)> & \"q\"", movie);
    ASSERT_FALSE(cineId.empty());
    const struct { std::string path; const char* must; } pages[] = {
        {"/web/user/" + eve.id, "&lt;script&gt;"},
        {"/addMe/" + eve.id, "&lt;script&gt;"},
        {"/addMeOpen/" + eve.id, "&lt;script&gt;"},
        {"/show/" + cineId, "&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;"},
        {"/showOG/" + cineId, "&lt;img"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        const ServiceReply reply = client->get(page.path);
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.body.find(page.must), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("<script>"), std::string::npos);
        EXPECT_EQ(reply.body.find("<img src=x"), std::string::npos);
    }
    EXPECT_EQ(client->get("/privacy").status, 200);
    EXPECT_EQ(client->get("/resetPassword").status, 200);
    EXPECT_EQ(client->get("/show/999999").status, 404);
}

TEST_F(ServiceCallsTest, AnswersThePushSettingsAndExperimentsTheAppReads)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    ASSERT_EQ(client->call("updatePushSettings", ada.auth() + Form{{"likes_enabled", "0"}, {"follows_enabled", "1"},
                                                                   {"notifications_enabled", "1"}}).status, 200);
    const ServiceReply push = client->call("showPushSettings", ada.auth());
    EXPECT_FALSE(push.json.value("likes_enabled").toBool());
    EXPECT_TRUE(push.json.value("follows_enabled").toBool());
    EXPECT_TRUE(push.json.value("comments_enabled").toBool());
    EXPECT_TRUE(client->call("getActiveExperiments", ada.auth()).json.value("experiments").isArray());
    EXPECT_GE(client->call("explore", {{"user_id", ada.id}}).list("feeds").size(), 2);
}

}

// A profile's "All" asks for the person's feed with the viewer's id and without the person's token: it lists the
// person's public cines and reposts, newest first, and nothing private or only followed.
// A profile's "all cines" ("personal") is what its user posted, as the caller may see it, whoever asks; the home feed
// ("homeNoFollow") is the caller's own posts and those of the people the caller follows, or every public cine while
// the caller follows nobody or is signed out.
TEST_F(ServiceCallsTest, AProfilesAllCinesAndTheHomeFeedHoldWhatTheirNamesSay)
{
    const Account ada = client->signUp("ada@example.com", "Ada");
    const Account bo = client->signUp("bo@example.com", "Bo");
    const Account cy = client->signUp("cy@example.com", "Cy");
    const Account dee = client->signUp("dee@example.com", "Dee");
    const std::string tide = client->publish(ada, "Tide #sea", movie);
    const std::string secret = client->publish(ada, "secret", movie);
    call(ada, "update", {{"id", secret}, {"name", "secret"}, {"private_cine", "1"}, {"location", "{}"}});
    call(ada, "addManyWallposts", {{"cine_id", secret}, {"wall_ids", "[\"" + dee.id + "\"]"}, {"wall_contacts", "[]"}});
    const std::string steam = client->publish(cy, "Steam", movie);
    call(ada, "follow", {{"other_user_id", bo.id}});
    const std::string bos = client->publish(bo, "Bo's own", movie);
    call(ada, "repost", {{"id", steam}});
    call(bo, "repost", {{"id", tide}});

    const auto shown = [](const ServiceReply& reply) {
        QStringList list;
        for (const QJsonValue& entry : reply.list("kelmoraList")) {
            const QJsonObject cine = entry.toObject();
            const QString id = text(cine.value("original_context").toObject().value("id"));
            list << (id.isEmpty() ? text(cine.value("id")) : text(cine.value("user").toObject().value("name")) + " reposted " + id);
        }
        return list;
    };
    const QString tideId = QString::fromStdString(tide), secretId = QString::fromStdString(secret),
                  steamId = QString::fromStdString(steam), bosId = QString::fromStdString(bos);
    const QString adaReposted = "Ada reposted " + steamId, boReposted = "Bo reposted " + tideId;
    const QStringList everyPublicCine{bosId, steamId, tideId};
    const Form adas{{"user_id", ada.id}, {"limit", "40"}};
    struct Case {
        const char* what;
        const char* feed;
        Form form;
        QStringList ids;
    };
    const Case cases[] = {
        {"Ada's all cines to Ada", "personal", adas + Form{{"kmr_token", ada.token}}, {adaReposted, secretId, tideId}},
        {"to Dee, whom Ada sent her private cine", "personal", adas + Form{{"kmr_token", dee.token}},
         {adaReposted, secretId, tideId}},
        {"to Cy", "personal", adas + Form{{"kmr_token", cy.token}, {"my_user_id", cy.id}}, {adaReposted, tideId}},
        {"to someone signed out", "personal", adas, {adaReposted, tideId}},
        {"Ada's home: hers and Bo's", "homeNoFollow", ada.auth() + Form{{"limit", "40"}},
         {boReposted, adaReposted, bosId, secretId, tideId}},
        {"Cy's home: Cy follows nobody", "homeNoFollow", cy.auth(), everyPublicCine},
        {"home signed out", "homeNoFollow", {}, everyPublicCine},
        {"home claiming to be Ada without her token", "homeNoFollow", Form{{"user_id", ada.id}}, everyPublicCine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client->call(c.feed, c.form);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(shown(reply), c.ids);
    }
}
