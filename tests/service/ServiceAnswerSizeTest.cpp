#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include "service/KelmoraService.h"
#include "service/ServiceStore.h"

#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

using service::CommentRecord;
using service::KelmoraService;

// The longest comment the service takes: 1000 units of a three-byte character, and markup of the most bytes.
const Form largestComment{
    {"comment_string", QString(CommentRecord::maxTextUnits, QChar(0x20AC)).toStdString()},
    {"comment_string_xml", "<comment>" + std::string(CommentRecord::maxMarkupBytes - 19, 'x') + "</comment>"},
};

// What may come around a full list: the rest of the cine or the reply.
constexpr size_t slack = 64 * 1024;

class ServiceAnswerSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start()) << qPrintable(service.log());
        client.emplace(service);
        movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
        ada = client->signUp("ada@example.com", "Ada");
        bo = client->signUp("bo@example.com", "Bo");
    }

    std::string publish(const std::string& caption)
    {
        const std::string id = client->publish(ada, caption, movie);
        EXPECT_FALSE(id.empty()) << caption;
        return id;
    }
    // Bo's largest comment number `n` on a cine: its markup ends with the number.
    ServiceReply comment(const std::string& cineId, int n)
    {
        Form form = bo.auth() + largestComment + Form{{"id", cineId}};
        std::string& markup = form["comment_string_xml"];
        markup.replace(markup.size() - 10 - std::to_string(n).size(), std::to_string(n).size(), std::to_string(n));
        return client->call("addComment", form);
    }
    static QString markupOf(const QJsonValue& comment) { return comment.toObject().value("comment_string_xml").toString(); }

    ServiceProcess service;
    std::optional<ServiceClient> client;
    std::string movie;
    Account ada, bo;
};

TEST_F(ServiceAnswerSize, ACommentLongerThanTheAppWritesIsRefusedWithTheReason)
{
    const std::string cineId = publish("cine");
    const std::string markup = largestComment.at("comment_string_xml");
    const QString pair = QString::fromUtf8("\xF0\x9F\x8C\x8A");   // one character, two UTF-16 units
    struct Case {
        const char* what;
        QString text;
        std::string markup;
        int status;
    };
    const Case cases[] = {
        {"1000 letters", QString(1000, 'a'), "", 200},
        {"1000 three-byte characters", QString(1000, QChar(0x20AC)), "", 200},
        {"500 characters of two units", pair.repeated(500), "", 200},
        {"the longest markup", "a", markup, 200},
        {"1001 letters", QString(1001, 'a'), "", 413},
        {"501 characters of two units", pair.repeated(501), "", 413},
        {"markup a byte longer", "a", markup + " ", 413},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client->call("addComment", bo.auth() + Form{{"id", cineId}, {"comment_string", c.text.toStdString()},
                                                                              {"comment_string_xml", c.markup}});
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        stored += reply.status == 200;
        if (c.status != 200)
            EXPECT_TRUE(reply.json.value("error").toString().contains("longer than")) << reply.body;
    }
    EXPECT_EQ(client->call("show", {{"kelmora_id", cineId}}).json.value("kelmora").toObject().value("comment_count").toInt(), stored);
}

// One person's hundred longest comments on one cine, and cines that each carry three of them in every feed: every
// answer stays within its bound, gives the newest comments, and a feed gives the rest from its last cine on.
TEST_F(ServiceAnswerSize, AnswersCarryingTheLongestCommentsStayWithinTheirBound)
{
    const std::string busy = publish("a hundred comments");
    for (int n = 1; n <= 100; ++n)
        ASSERT_EQ(comment(busy, n).status, 200) << n;
    // Enough cines of three longest comments each that one feed page cannot hold them all.
    const int perCine = 3 * int(largestComment.at("comment_string").size() + largestComment.at("comment_string_xml").size());
    std::vector<std::string> cines{busy};
    while (cines.size() < KelmoraService::maxListBytes / size_t(perCine) + 2) {
        cines.push_back(publish("cine " + std::to_string(cines.size())));
        for (int n = 1; n <= 3; ++n)
            ASSERT_EQ(comment(cines.back(), n).status, 200);
    }

    struct Case {
        const char* what;
        const char* call;
        Form form;
    };
    const Case cases[] = {
        {"the cine shown to someone signed out", "show", {{"kelmora_id", busy}}},
        {"the cine shown to its creator", "show", ada.auth() + Form{{"kelmora_id", busy}}},
        {"the answer to one more comment", "addComment", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = c.form.empty() ? comment(busy, 101) : client->call(c.call, c.form);
        ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
        EXPECT_LE(reply.body.size(), KelmoraService::maxListBytes + slack);
        const QJsonArray comments = reply.json.value("kelmora").toObject().value("comments").toArray();
        ASSERT_GT(comments.size(), 10);
        EXPECT_LT(comments.size(), 100);
        // The newest, oldest first, ending with the last one written.
        const int newest = c.form.empty() ? 101 : 100;
        EXPECT_TRUE(markupOf(comments.last()).endsWith(QString::number(newest) + "</comment>"));
        EXPECT_TRUE(markupOf(comments.first()).endsWith(QString::number(newest - comments.size() + 1) + "</comment>"));
    }

    // Lists that page, each asked for with its largest page and then from its last entry on, as the app does:
    // every page is bounded and holds something, and no entry is given twice or left out. The feed's cines carry
    // three longest comments each; Ada's activity tells of each comment on her cine (with it and its newest three);
    // her messages are that cine sent again and again.
    const int sends = 20;
    for (int n = 0; n < sends; ++n)
        ASSERT_EQ(client->call("addWallpost", bo.auth() + Form{{"wall_id", ada.id}, {"cine_id", busy}}).status, 200);
    struct List {
        const char* what;
        const char* call;
        Form form;
        const char* key;
        int entries;
        std::function<Form(const ServiceReply&)> nextPage;
    };
    const auto fromLast = [](const char* key, bool withTline) {
        return [=](const ServiceReply& reply) {
            const QJsonObject last = reply.list(key).last().toObject();
            Form next{{"uptoId", last.value("id").toString().toStdString()}};
            if (withTline)
                next["upto_t"] = last.value("tline").toString().toStdString();
            return next;
        };
    };
    const List lists[] = {
        {"a signed-out \"latest\" of 100", "latest", {{"limit", "100"}}, "kelmoraList", int(cines.size()),
         fromLast("kelmoraList", true)},
        {"Ada's activity", "activity_personal", {{"user_id", ada.id}, {"limit", "200"}}, "acts", 101 + 3 * int(cines.size() - 1),
         [](const ServiceReply& reply) { return Form{{"upto_id", reply.json.value("activity_min").toString().toStdString()}}; }},
        {"Ada's messages", "getMessages", ada.auth() + Form{{"limit", "200"}}, "direct_messages", sends,
         fromLast("direct_messages", false)},
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.what);
        QStringList seen;
        int pages = 0;
        for (Form page = list.form;; ++pages) {
            const ServiceReply reply = client->call(list.call, page);
            ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
            EXPECT_LE(reply.body.size(), KelmoraService::maxListBytes + slack);
            if (reply.list(list.key).isEmpty())
                break;
            for (const QJsonValue& entry : reply.list(list.key))
                seen << entry.toObject().value("id").toString();
            page = list.form + list.nextPage(reply);
        }
        EXPECT_GT(pages, 1);
        EXPECT_EQ(seen.size(), list.entries);
        EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), list.entries);
    }
}

// A text of so many UTF-16 units of a three-byte character (the units count, not the bytes), markup of so many
// bytes, a place whose JSON text has so many units.
std::string unitsOf(int units)
{
    return QString(units, QChar(0x20AC)).toStdString();
}

std::string markupOfBytes(size_t bytes)
{
    return "<comment>" + std::string(bytes - 19, 'x') + "</comment>";
}

std::string placeOf(int units)
{
    return "{\"country\":\"X\",\"city\":\"" + unitsOf(units - 25) + "\"}";
}

// An e-mail address of so many bytes.
std::string addressOf(size_t bytes, const std::string& at = "@example.com")
{
    return std::string(bytes - at.size(), 'a') + at;
}

// Every field the service keeps takes the most the app sends in it and no more, whatever its encoding: one longer is
// refused with the reason before its call runs, and changes nothing. The bounds are the ones the README states.
TEST_F(ServiceAnswerSize, FieldsLongerThanTheAppSendsAreRefusedWithTheReason)
{
    const std::string draft = text(client->call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id")).toStdString();
    ASSERT_FALSE(draft.empty());
    const auto profile = [&](const char* key) {
        return [this, key](const ServiceReply&) { return client->call("userInfo", {{"user_id", ada.id}}).json.value(key).toString(); };
    };
    const auto caption = [&](const char* key) {
        // Read as its owner: a cine without a movie shows to no one else.
        return [this, key, draft](const ServiceReply&) {
            return client->call("show", ada.auth() + Form{{"kelmora_id", draft}}).json.value("kelmora").toObject().value(key).toString();
        };
    };
    const auto answered = [](const char* key) { return [key](const ServiceReply& accepted) { return accepted.json.value(key).toString(); }; };
    const auto signsIn = [this](const std::string& email) {
        return [this, email](const ServiceReply& accepted) {
            const ServiceReply in = client->call("loginAccountEmailWithMoreErrorCodes", {{"email", email}, {"password", "pass-word-1"}});
            return in.json.value("id") == accepted.json.value("id") ? QString::fromStdString(email) : QString();
        };
    };
    const auto foundBy = [this](const std::string& email) {
        return [this, email](const ServiceReply& accepted) {
            const QJsonArray found = client->call("allEmailFriends", bo.auth() + Form{{"email_ids", email}}).list("friends");
            return found.size() == 1 && found.at(0).toObject().value("id") == accepted.json.value("id") ? QString::fromStdString(email)
                                                                                                        : QString();
        };
    };
    // How a bound counts: UTF-16 units (of a three-byte character, or of digits for a network's id), bytes of
    // markup, bytes, or the units of a place's JSON text.
    enum class Kind { Units, Digits, MarkupBytes, Bytes, Place };
    struct Case {
        const char* call;
        Form form;
        const char* field;
        Encoding encoding;
        int bound;
        Kind kind;
        // The text kept, read after both calls (given the answer to the longest); nullptr where none is read back.
        std::function<QString(const ServiceReply&)> kept;
    };
    const auto longest = [](const Case& c, int more) {
        switch (c.kind) {
        case Kind::Units: return unitsOf(c.bound + more);
        case Kind::Digits: return std::string(size_t(c.bound + more), '7');
        case Kind::MarkupBytes: return markupOfBytes(size_t(c.bound + more));
        case Kind::Bytes: return addressOf(size_t(c.bound + more), "@" + std::string(c.call) + ".example.com");
        case Kind::Place: return placeOf(c.bound + more);
        }
        return std::string();
    };
    const Form newAccount{{"email", "cy@example.com"}, {"password", "pass-word-1"}};
    const Form ownProfile{{"id", ada.id}, {"kmr_token", ada.token}};
    const Form ownDraft = ada.auth() + Form{{"id", draft}};
    const Case cases[] = {
        {"addWallpost", bo.auth() + Form{{"wall_id", ada.id}}, "comment_string", Encoding::UrlEncoded, 1000, Kind::Units,
         [this](const ServiceReply&) {
             return client->call("getDialog", bo.auth() + Form{{"to_id", ada.id}}).list("comments").last().toObject().value("commentString").toString();
         }},
        {"search", {{"limit", "40"}}, "tagName", Encoding::Query, 2000, Kind::Units, nullptr},
        {"searchUser", {{"limit", "40"}}, "tagName", Encoding::Multipart, 2000, Kind::Units, nullptr},
        {"createAccount", {}, "phoneId", Encoding::Multipart, 64, Kind::Units, nullptr},
        {"createAccount", {}, "phoneId", Encoding::UrlEncoded, 64, Kind::Units, nullptr},
        {"createAccount", {}, "phoneId", Encoding::Query, 64, Kind::Units, nullptr},
        {"createAccountEmail", newAccount, "name", Encoding::Multipart, 300, Kind::Units, answered("name")},
        {"createAccountEmail", {{"email", "dy@example.com"}, {"password", "pass-word-1"}}, "phoneId", Encoding::UrlEncoded, 64,
         Kind::Units, nullptr},
        {"createAccountEmail", {{"password", "pass-word-1"}}, "email", Encoding::UrlEncoded, 254, Kind::Bytes,
         signsIn(addressOf(254, "@createAccountEmail.example.com"))},
        {"createAccountFacebook", {{"fb_id", "fb-1"}}, "name", Encoding::Multipart, 300, Kind::Units, answered("name")},
        {"createAccountFacebook", {{"fb_id", "fb-2"}}, "description", Encoding::Query, 3000, Kind::Units, answered("description")},
        {"createAccountFacebook", {}, "fb_id", Encoding::UrlEncoded, 64, Kind::Digits, answered("fb_id")},
        {"createAccountFacebook", {{"fb_id", "fb-3"}}, "email", Encoding::UrlEncoded, 254, Kind::Bytes,
         foundBy(addressOf(254, "@createAccountFacebook.example.com"))},
        {"createAccountFacebook", {{"fb_id", "fb-4"}}, "phoneId", Encoding::Multipart, 64, Kind::Units, nullptr},
        {"createAccountTwitter", {{"tw_id", "tw-1"}}, "name", Encoding::UrlEncoded, 300, Kind::Units, answered("name")},
        {"createAccountTwitter", {{"tw_id", "tw-2"}}, "description", Encoding::Multipart, 3000, Kind::Units, answered("description")},
        {"createAccountTwitter", {}, "tw_id", Encoding::Query, 64, Kind::Digits, nullptr},
        {"createAccountTwitter", {{"tw_id", "tw-3"}}, "phoneId", Encoding::UrlEncoded, 64, Kind::Units, nullptr},
        {"updateAccount", ownProfile, "name", Encoding::Multipart, 300, Kind::Units, profile("name")},
        {"updateAccount", ownProfile, "description", Encoding::UrlEncoded, 3000, Kind::Units, profile("description")},
        {"updateAccount", ownProfile, "website", Encoding::Query, 500, Kind::Units, profile("website")},
        {"updateAccount", ownProfile, "fb_id", Encoding::Multipart, 64, Kind::Units, profile("fb_id")},
        {"updateAccount", ownProfile, "tw_id", Encoding::UrlEncoded, 64, Kind::Units, nullptr},
        {"update", ownDraft, "name", Encoding::Multipart, 2000, Kind::Units, caption("name")},
        {"update", ownDraft, "name_xml", Encoding::UrlEncoded, 86019, Kind::MarkupBytes, caption("name_xml")},
        {"update", ownDraft, "description", Encoding::Query, 2000, Kind::Units, caption("desc")},
        {"update", ownDraft, "third_party_app_id", Encoding::Multipart, 300, Kind::Units, caption("third_party_app_id")},
        {"update", ownDraft, "third_party_app_name", Encoding::UrlEncoded, 300, Kind::Units, caption("third_party_app_name")},
        {"update", ownDraft, "location", Encoding::Multipart, 3000, Kind::Place,
         [this, draft](const ServiceReply&) {
             const QJsonObject cine = client->call("show", ada.auth() + Form{{"kelmora_id", draft}}).json.value("kelmora").toObject();
             return cine.value("location").toObject().value("city").toString();
         }},
    };
    std::vector<qint64> accounts;   // made by the sign-ups accepted, in turn
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.field + ", " + nameOf(c.encoding));
        const std::string atBound = longest(c, 0);
        const ServiceReply accepted = client->call(c.call, c.form + Form{{c.field, atBound}}, c.encoding);
        ASSERT_EQ(accepted.status, 200) << accepted.body.substr(0, 300);
        if (std::string(c.call).starts_with("createAccount"))
            accounts.push_back(text(accepted.json.value("id")).toLongLong());
        const ServiceReply refused = client->call(c.call, c.form + Form{{c.field, longest(c, 1)}}, c.encoding);
        EXPECT_EQ(refused.status, 413) << refused.body.substr(0, 300);
        EXPECT_TRUE(text(refused.json.value("error")).contains("longer than")) << refused.body.substr(0, 300);
        if (!c.kept)
            continue;
        const QString kept = c.kept(accepted);
        const std::string field = c.field;
        // A place keeps its city; the others their whole text.
        const QString whole = field == "location" ? QString::fromStdString(atBound).mid(23).chopped(2) : QString::fromStdString(atBound);
        EXPECT_EQ(kept.size(), whole.size());
        EXPECT_EQ(kept, whole);
    }
    // The refused sign-ups, each sent between two accepted ones, made no account.
    accounts.push_back(text(client->call("createAccount", {{"phoneId", "after"}}).json.value("id")).toLongLong());
    for (size_t i = 1; i < accounts.size(); ++i)
        EXPECT_EQ(accounts[i], accounts[i - 1] + 1) << "an account was made between the " << i << "th and the next";
}

// A JSON list of `count` entries: the first given ones, then each made of its number.
std::string jsonList(int count, const std::vector<std::string>& first, const std::function<std::string(int)>& entry)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            list += ',';
        list += size_t(i) < first.size() ? first[size_t(i)] : entry(i);
    }
    return list + "]";
}

std::string jsonString(const std::string& text)
{
    return "\"" + text + "\"";
}

// Every list a call takes holds at most the entries the app sends in it (whatever commas and brackets its entries
// hold): one longer is refused with the reason before the call runs, and changes nothing; one as long is taken. The
// bounds are the ones the README states.
TEST_F(ServiceAnswerSize, ListsLongerThanTheAppSendsAreRefusedWithTheReason)
{
    const std::string cine = publish("to send");
    const auto ids = [](const std::vector<std::string>& first) {
        return [first](int count) { return jsonList(count, first, [](int i) { return jsonString(std::to_string(1000000 + i)); }); };
    };
    const auto contacts = [](int count) {
        return jsonList(count, {}, [](int i) { return "{\"n\":\"" + std::to_string(i) + ", [x]\"}"; });
    };
    const auto commaIds = [](int count) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += std::to_string(1000000 + i) + ",";
        return list;
    };
    const auto following = [this] {
        return client->call("isFollowing", {{"user_id", bo.id}, {"other_user_id", ada.id}}).body;
    };
    const auto messagesToBo = [this] { return std::to_string(client->call("getMessages", bo.auth()).list("direct_messages").size()); };
    struct Case {
        const char* call;
        Form form;
        const char* field;
        Encoding encoding;
        int bound;
        const char* entries;                     // as the refusal names them
        std::function<std::string(int)> list;    // of so many entries
        std::function<std::string()> state;      // what the refusal must leave as it was; nullptr for nothing read
    };
    const Case cases[] = {
        {"followUsers", bo.auth(), "friend_ids", Encoding::Query, 1000, "people", ids({jsonString(ada.id)}), following},
        {"unfollowUsers", bo.auth(), "friend_ids", Encoding::UrlEncoded, 1000, "people", ids({jsonString(ada.id)}), following},
        {"addManyWallposts", ada.auth() + Form{{"cine_id", cine}}, "wall_ids", Encoding::UrlEncoded, 1000, "recipients", ids({jsonString(bo.id)}),
         messagesToBo},
        {"addManyWallposts", ada.auth() + Form{{"cine_id", cine}, {"wall_ids", "[" + jsonString(bo.id) + "]"}}, "wall_contacts",
         Encoding::Multipart, 50000, "contacts", contacts, messagesToBo},
        {"allFbFriends", bo.auth(), "fb_ids", Encoding::Multipart, 5000, "ids", commaIds, nullptr},
        {"allTwFriends", bo.auth(), "tw_ids", Encoding::UrlEncoded, 5000, "ids", commaIds, nullptr},
        {"allEmailFriends", bo.auth(), "email_ids", Encoding::Multipart, 100000, "addresses", commaIds, nullptr},
        {"inviteFriends", ada.auth(), "friends", Encoding::UrlEncoded, 50000, "contacts", contacts, nullptr},
        {"shareCineWithContacts", ada.auth(), "friends", Encoding::Multipart, 50000, "contacts", contacts, nullptr},
        {"addFriends", ada.auth(), "friends", Encoding::UrlEncoded, 50000, "contacts", contacts, nullptr},
        {"updateSeenCines", ada.auth(), "seen_cines", Encoding::Multipart, 100000, "cines", ids({}), nullptr},
        {"selectedCategories", ada.auth(), "categories", Encoding::Query, 100, "categories",
         [](int count) { return jsonList(count, {}, [](int) { return jsonString("art, [film] \\\" and {more}"); }); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.field + ", " + nameOf(c.encoding));
        const std::string before = c.state ? c.state() : std::string();
        const ServiceReply refused = client->call(c.call, c.form + Form{{c.field, c.list(c.bound + 1)}}, c.encoding);
        EXPECT_EQ(refused.status, 413) << refused.body.substr(0, 300);
        EXPECT_EQ(text(refused.json.value("error")).toStdString(),
                  "\"" + std::string(c.field) + "\" lists more than " + std::to_string(c.bound) + " " + c.entries);
        if (c.state)
            EXPECT_EQ(c.state(), before) << "the refused call changed something";
        const ServiceReply accepted = client->call(c.call, c.form + Form{{c.field, c.list(c.bound)}}, c.encoding);
        EXPECT_EQ(accepted.status, 200) << accepted.body.substr(0, 300);
        if (c.state)
            EXPECT_NE(c.state(), before) << "the list as long as the bound was not taken";
    }
}

// A message's longest text of control characters, six bytes each in JSON.
std::string controlText(int units)
{
    return std::string(size_t(units), '\x01');
}

// Its sender asks for a dialog of more longest messages than one answer holds: each answer stays within the bound
// and gives the newest of the messages it pages back over, oldest first, and paging back from the first message
// given ("uptoId") gives each message once until an empty answer.
TEST_F(ServiceAnswerSize, ADialogOfTheLongestMessagesPagesBackWithinTheBound)
{
    const int sent = 400;
    std::vector<QString> ids;
    for (int n = 0; n < sent; ++n) {
        const ServiceReply reply = client->call("addWallpost", bo.auth() + Form{{"wall_id", ada.id},
                                                                               {"comment_string", controlText(service::WallpostRecord::maxTextUnits)}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        ids.push_back(reply.json.value("wallpost").toObject().value("id").toString());
    }
    for (const Account* reader : {&bo, &ada}) {
        SCOPED_TRACE(reader == &bo ? "asked for by the sender" : "asked for by the recipient");
        const Form dialog = reader->auth() + Form{{"to_id", reader == &bo ? ada.id : bo.id}};
        std::vector<QString> seen;   // newest page first, each page oldest first
        int pages = 0;
        for (Form page = dialog;; ++pages) {
            const ServiceReply reply = client->call("getDialog", page);
            ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
            EXPECT_LE(reply.body.size(), KelmoraService::maxListBytes + slack);
            const QJsonArray messages = reply.list("comments");
            if (messages.isEmpty())
                break;
            std::vector<QString> onPage;
            for (const QJsonValue& message : messages)
                onPage.push_back(message.toObject().value("id").toString());
            seen.insert(seen.begin(), onPage.begin(), onPage.end());
            page = dialog + Form{{"uptoId", onPage.front().toStdString()}};
        }
        EXPECT_GT(pages, 1);
        EXPECT_EQ(seen, ids);
    }
}

// A hundred people of the longest profiles (of control characters) like and repost Ada's cine, follow her and are
// followed by Bo; fourteen of them make, like and comment on one cine of the longest texts, which one reposts. Every
// list of people stops at the bound, and an answer of one cine, or of a feed of one, stays within it: the cine, and
// in a feed the repost that carries it twice, gives its newest comments no more room than that leaves.
TEST_F(ServiceAnswerSize, AnswersNamingTheLongestProfilesStayWithinTheBound)
{
    using service::CineMetadata;
    using service::UserRecord;
    const int crowdSize = 100;
    std::vector<Account> crowd;
    std::string fbIds;
    QJsonArray crowdIds;
    for (int n = 0; n < crowdSize; ++n) {
        // At most fifty accounts are made from one address a day.
        const ServiceClient from(service.port(), "127.0.0." + std::to_string(10 + n / 40));
        const ServiceReply made = from.call("createAccount", {{"phoneId", "phone-" + std::to_string(n)}});
        ASSERT_EQ(made.status, 200) << made.body;
        crowd.push_back({text(made.json.value("id")).toStdString(), text(made.json.value("kmr_token")).toStdString()});
        const std::string fbId = std::to_string(n) + controlText(UserRecord::maxNetworkIdUnits - 3);
        const ServiceReply updated = client->call("updateAccount", {{"id", crowd.back().id}, {"kmr_token", crowd.back().token},
            {"name", "Crowd " + controlText(UserRecord::maxNameUnits - 6)}, {"description", controlText(UserRecord::maxDescriptionUnits)},
            {"website", controlText(UserRecord::maxWebsiteUnits)}, {"fb_id", fbId}});
        ASSERT_EQ(updated.status, 200) << updated.body.substr(0, 200);
        fbIds += (fbIds.empty() ? "" : ",") + fbId;
        crowdIds.append(QString::fromStdString(crowd.back().id));
    }
    const std::string busy = publish("liked by a hundred");
    for (const Account& person : crowd) {
        for (const char* call : {"like", "repost"})
            ASSERT_EQ(client->call(call, person.auth() + Form{{"id", busy}}).status, 200) << call;
        ASSERT_EQ(client->call("follow", person.auth() + Form{{"other_user_id", ada.id}}).status, 200);
    }
    ASSERT_EQ(client->call("followUsers", bo.auth() + Form{{"friend_ids", QJsonDocument(crowdIds).toJson().toStdString()}}).status, 200);

    // The cine of the longest texts: made by the first, liked by the ten it names, commented on by three more.
    const std::string talked = client->publish(crowd[0], "talked about", movie);
    ASSERT_FALSE(talked.empty());
    const ServiceReply captioned = client->call("update", crowd[0].auth() + Form{{"id", talked}, {"private_cine", "0"},
        {"name", controlText(CineMetadata::maxCaptionUnits)},
        {"name_xml", "<comment>" + controlText(int(CineMetadata::maxCaptionMarkupBytes) - 19) + "</comment>"},
        {"description", controlText(CineMetadata::maxCaptionUnits)},
        {"third_party_app_id", controlText(CineMetadata::maxAppUnits)}, {"third_party_app_name", controlText(CineMetadata::maxAppUnits)},
        {"location", "{\"country\":\"X\",\"city\":\"" + std::string(CineMetadata::maxPlaceUnits - 25, 'x') + "\"}"}});
    ASSERT_EQ(captioned.status, 200) << captioned.body.substr(0, 200);
    for (int n = 1; n <= service::CineRecord::namedLikers; ++n)
        ASSERT_EQ(client->call("like", crowd[n].auth() + Form{{"id", talked}}).status, 200);
    for (int n = 11; n <= 13; ++n) {
        const ServiceReply commented = client->call("addComment", crowd[n].auth() + Form{{"id", talked},
            {"comment_string", controlText(CommentRecord::maxTextUnits)},
            {"comment_string_xml", "<comment>" + controlText(int(CommentRecord::maxMarkupBytes) - 19) + "</comment>"}});
        ASSERT_EQ(commented.status, 200) << commented.body.substr(0, 200);
    }
    ASSERT_EQ(client->call("repost", crowd[14].auth() + Form{{"id", talked}}).status, 200);

    struct People {
        const char* what;
        const char* call;
        Form form;
        const char* key;
    };
    const People lists[] = {
        {"the likers of Ada's cine", "likers", {{"kelmora_id", busy}}, "likersList"},
        {"the reposters of Ada's cine", "reposters", {{"kelmora_id", busy}}, "repostersList"},
        {"Ada's followers", "followers", {{"user_id", ada.id}}, "followers"},
        {"the people Bo follows", "friends", {{"user_id", bo.id}}, "friends"},
        {"the friends found for Ada", "findFriends", {{"user_id", ada.id}}, "friends"},
        {"a search", "searchUser", {{"tagName", "Crowd"}, {"limit", "1000"}}, "friends"},
        {"Bo's Facebook friends", "allFbFriends", bo.auth() + Form{{"fb_ids", fbIds}}, "friends"},
    };
    for (const People& list : lists) {
        SCOPED_TRACE(list.what);
        const ServiceReply reply = client->call(list.call, list.form);
        ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
        EXPECT_LE(reply.body.size(), KelmoraService::maxListBytes + slack);
        QSet<QString> people;
        for (const QJsonValue& person : reply.list(list.key))
            people << person.toObject().value("id").toString();
        EXPECT_EQ(people.size(), reply.list(list.key).size());
        EXPECT_GT(people.size(), crowdSize / 2);
        EXPECT_LT(people.size(), crowdSize);
    }

    struct Cine {
        const char* what;
        const char* call;
        Form form;
        int comments;   // of the cine shown; -1: fewer than its three
    };
    const Cine cines[] = {
        {"the cine shown to someone signed out", "show", {{"kelmora_id", talked}}, 3},
        {"a signed-out \"latest\" of one", "latest", {{"limit", "1"}}, -1},
        {"its repost, first of the reposter's cines", "personal", {{"user_id", crowd[14].id}, {"limit", "1"}}, -1},
    };
    for (const Cine& c : cines) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client->call(c.call, c.form);
        ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
        EXPECT_LE(reply.body.size(), KelmoraService::maxListBytes);
        QJsonObject cine = reply.json.value("kelmora").toObject();
        if (cine.isEmpty()) {
            ASSERT_EQ(reply.list("kelmoraList").size(), 1);
            cine = reply.list("kelmoraList").first().toObject();
        }
        if (cine.contains("original_context"))
            cine = cine.value("original_context").toObject();
        EXPECT_EQ(text(cine.value("id")).toStdString(), talked);
        EXPECT_EQ(cine.value("recent_likers").toArray().size(), service::CineRecord::namedLikers);
        EXPECT_EQ(cine.value("comment_count").toInt(), 3);
        const QJsonArray comments = cine.value("comments").toArray();
        if (c.comments >= 0)
            EXPECT_EQ(comments.size(), c.comments);
        else
            EXPECT_LT(comments.size(), 3);
        // The newest, ending with the last one written.
        if (!comments.isEmpty())
            EXPECT_EQ(text(comments.last().toObject().value("user").toObject().value("id")).toStdString(), crowd[13].id);
    }
}

// The trending tags count the hashtags each public cine's caption has now: a caption written again counts with its
// new tags only, and a private cine's not at all.
TEST_F(ServiceAnswerSize, TheTrendingTagsFollowTheCaptionsAsTheyAreWritten)
{
    const std::string sunAndSea = publish("#sun and #sea"), sunAgain = publish("#sun again"), hidden = publish("#sun #hidden");
    ASSERT_EQ(client->call("update", ada.auth() + Form{{"id", hidden}, {"name", "#sun #hidden"}, {"private_cine", "1"}}).status, 200);
    const auto trending = [&] {
        QStringList tags;
        for (const QJsonValue& tag : client->call("trendingTagsMore", bo.auth()).list("trendingTags"))
            tags << tag.toString();
        return tags;
    };
    EXPECT_EQ(trending(), QStringList({"sun", "sea"}));
    ASSERT_EQ(client->call("update", ada.auth() + Form{{"id", sunAgain}, {"name", "#rain, more #rain"}}).status, 200);
    EXPECT_EQ(trending(), QStringList({"rain", "sea", "sun"}));
}

// A profile stored before the bounds, whose JSON alone would take a list past the bound: the lists that would
// carry it leave its entry out and go on, a feed leaves out the cine it made, and a cine it liked names no liker.
TEST(ServiceAnswerSizeOfOlderTexts, AnEntryThatAloneWouldPassTheBoundIsLeftOutAndTheListGoesOn)
{
    QTemporaryDir dir;
    std::string older, newer, huge;
    {
        auto store = service::ServiceStore::open(dir.path().toStdString() + "/kelmora.db", nullptr);
        ASSERT_TRUE(store);
        const service::Id ada = newUser(*store, "Ada"), old = newUser(*store, "Old");
        service::ProfileUpdate profile;
        profile.description = std::string(KelmoraService::maxListBytes / 5, '\x01');
        ASSERT_EQ(store->updateProfile(old, profile, nullptr), service::Outcome::Done);
        older = std::to_string(publish(*store, ada));
        huge = std::to_string(publish(*store, old));
        newer = std::to_string(publish(*store, ada));
        ASSERT_EQ(store->like(std::stoll(older), old, true), service::Outcome::Done);
        ASSERT_EQ(store->like(std::stoll(older), ada, true), service::Outcome::Done);
        ASSERT_EQ(store->like(std::stoll(newer), ada, true), service::Outcome::Done);
    }
    ServiceProcess service({.dataDir = dir.path()});
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());

    std::vector<std::string> seen;
    for (Form page{{"limit", "2"}};;) {
        const ServiceReply reply = client.call("latest", page);
        ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
        EXPECT_LE(reply.body.size(), KelmoraService::maxListBytes);
        const QJsonArray cines = reply.list("kelmoraList");
        if (cines.isEmpty())
            break;
        for (const QJsonValue& cine : cines) {
            seen.push_back(text(cine.toObject().value("id")).toStdString());
            EXPECT_EQ(cine.toObject().value("recent_likers").toArray().size(), seen.back() == older ? 0 : 1);
        }
        const QJsonObject last = cines.last().toObject();
        page = {{"limit", "2"}, {"uptoId", text(last.value("id")).toStdString()}, {"upto_t", text(last.value("tline")).toStdString()}};
    }
    EXPECT_EQ(seen, (std::vector<std::string>{newer, older}));

    const ServiceReply likers = client.call("likers", {{"kelmora_id", older}});
    ASSERT_EQ(likers.status, 200);
    ASSERT_EQ(likers.list("likersList").size(), 1);
    EXPECT_EQ(text(likers.list("likersList").first().toObject().value("name")), "Ada");
}

}
