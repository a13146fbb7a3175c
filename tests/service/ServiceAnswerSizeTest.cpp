#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include "service/KelmoraService.h"
#include "service/ServiceStore.h"

#include <QSet>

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
        client.emplace(service.port());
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

}
