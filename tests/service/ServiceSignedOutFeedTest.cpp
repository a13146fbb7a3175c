#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitLimit.h"

#include "service/KelmoraService.h"
#include "service/ServiceSecurity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A service with Ada's one cine, and Bo, who reacts to it.
class ServiceSignedOutFeedOfOneCine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(started) << qPrintable(service.log());
        const Account ada = client.signUp("ada@example.com", "Ada");
        bo = client.signUp("bo@example.com", "Bo");
        cine = client.publish(ada, "Ada's cine", movie);
        ASSERT_FALSE(cine.empty());
    }

    ServiceProcess service;
    const bool started = service.start();
    const ServiceClient client{service};   // (of the service started)
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    Account bo;
    std::string cine;
};

// A feed page every caller signed out gets alike is made once and kept: each change to what it shows reaches the
// next signed-out caller, and a signed-in caller still gets the flags of their own.
TEST_F(ServiceSignedOutFeedOfOneCine, AKeptPageFollowsEveryChangeToItsCines)
{
    const auto signedOut = [&] { return client.call("latest", {{"limit", "10"}}).list("kelmoraList"); };
    const auto count = [&](const char* field) { return signedOut().at(0).toObject().value(field).toInt(); };

    struct Change {
        const char* what;
        std::function<int()> make;   // the call's status
        std::function<bool()> shown;
    };
    std::string second;
    const Change changes[] = {
        {"a like", [&] { return client.call("like", bo.auth() + Form{{"id", cine}}).status; },
         [&] { return count("like_count") == 1; }},
        {"a comment",
         [&] { return client.call("addComment", bo.auth() + Form{{"id", cine}, {"comment_string", "nice"}}).status; },
         [&] { return count("comment_count") == 1; }},
        {"an unlike", [&] { return client.call("unlike", bo.auth() + Form{{"id", cine}}).status; },
         [&] { return count("like_count") == 0; }},
        {"a new cine",
         [&] {
             second = client.publish(bo, "Bo's cine", movie);
             return second.empty() ? 0 : 200;
         },
         [&] { return signedOut().size() == 2 && text(signedOut().at(0).toObject().value("id")).toStdString() == second; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string before = client.call("latest", {{"limit", "10"}}).body;
        EXPECT_EQ(client.call("latest", {{"limit", "10"}}).body, before);   // kept, and sent alike
        ASSERT_EQ(change.make(), 200);
        EXPECT_TRUE(change.shown());
    }
    // Bo, signed in, sees the flags of his own on the same page.
    EXPECT_TRUE(client.call("latest", {{"limit", "10"}, {"kmr_token", bo.token}, {"my_user_id", bo.id}})
                    .list("kelmoraList")
                    .at(0)
                    .toObject()
                    .contains("is_liked"));
}

// Callers who all find a kept page out of date at once (the first after a like of one of its cines) are answered by
// the one of them that makes it anew, the others waiting for it: each of them gets the page as it is after the
// change, never the one before.
TEST_F(ServiceSignedOutFeedOfOneCine, CallersAtOnceAfterAChangeAllGetThePageAsChanged)
{
    const Form page{{"limit", "10"}};
    ASSERT_EQ(client.call("latest", page).status, 200);   // kept before the first change
    constexpr int callers = 40;   // from ten addresses, within each one's bound of requests in progress
    for (const auto& [call, likes] : {std::pair("like", 1), {"unlike", 0}, {"like", 1}}) {
        SCOPED_TRACE(call);
        ASSERT_EQ(client.call(call, bo.auth() + Form{{"id", cine}}).status, 200);
        std::vector<std::unique_ptr<RawConnection>> burst;
        for (int i = 0; i < callers; ++i) {
            burst.push_back(std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(10 + i % 10)));
            ASSERT_TRUE(burst.back()->send(rawFormRequest("latest", page))) << i;
        }
        for (int i = 0; i < callers; ++i) {
            const std::string reply = burst[size_t(i)]->receive(waitLimitMs);
            ASSERT_EQ(RawConnection::status(reply), 200) << "caller " << i;
            const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
            const QJsonArray list =
                QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value("kelmoraList").toArray();
            ASSERT_EQ(list.size(), 1) << "caller " << i;
            EXPECT_EQ(list.at(0).toObject().value("like_count").toInt(), likes) << "caller " << i;
        }
    }
}

// A signed-out page that the bound on a list's bytes cuts short is kept like any other: two hundred callers of it at
// once, none reading yet, are all sent the one text, which counts once against the bound on the answers held (two
// hundred texts of their own would pass it, and some of those callers would be cut off), and each gets it whole; a
// like on a cine it shows still reaches the next caller.
TEST(ServiceSignedOutFeed, APageCutShortByTheListBoundIsKeptForEveryCaller)
{
    QTemporaryDir dir;
    const std::string token = service::newToken();
    constexpr int cines = 20;   // each with three of the longest comments: more than one page holds
    service::Id newest = 0;
    {
        std::string error;
        const auto store = service::ServiceStore::open(dir.path().toStdString() + "/kelmora.db", &error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->bulk([&](service::ServiceStore& bulk) {
            const service::Id owner = newUser(bulk, "Talker");
            bulk.addToken(newUser(bulk, "Liker"), service::tokenDigest(token));
            service::CommentRecord comment;
            comment.userId = owner;
            comment.text = QString(service::CommentRecord::maxTextUnits, QChar(0x20AC)).toStdString();
            comment.textXml = "<comment>" + std::string(service::CommentRecord::maxMarkupBytes - 19, 'x') + "</comment>";
            for (int i = 0; i < cines; ++i) {
                newest = comment.cineId = publish(bulk, owner);
                for (int c = 0; c < 3; ++c)
                    bulk.addComment(comment, {}, nullptr);
            }
        }));
    }
    ServiceProcess service({.dataDir = dir.path()});
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Form page{{"limit", std::to_string(cines)}};
    const ServiceReply first = client.call("latest", page);
    ASSERT_EQ(first.status, 200);
    ASSERT_LT(first.list("kelmoraList").size(), cines) << "the page is not cut short";
    ASSERT_GT(first.body.size(), service::KelmoraService::maxListBytes * 3 / 4);

    // Within each address's bound of requests in progress.
    constexpr int callers = 200;
    std::vector<std::unique_ptr<RawConnection>> burst;
    for (int i = 0; i < callers; ++i) {
        burst.push_back(std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(10 + i % 10)));
        ASSERT_TRUE(burst.back()->send(rawFormRequest("latest", page))) << i;
    }
    // Every answer made (or its caller cut off) before any is read, then all read at once to their ends, so that
    // none waits for the others to be read. A reply is given up only once nothing of it has come for the wait
    // limit: on a slow machine reading them all takes as long as it takes.
    for (auto& caller : burst)
        ASSERT_TRUE(caller->awaitData(waitLimitMs));
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> replies(callers);
    std::vector<Clock::time_point> moved(callers, Clock::now());
    std::vector<bool> ended(callers, false);
    for (int left = callers; left > 0;) {
        bool came = false;
        int stalled = -1;   // the caller left whose reply has waited longest since it last moved
        for (int i = 0; i < callers; ++i) {
            if (ended[size_t(i)])
                continue;
            std::string& reply = replies[size_t(i)];
            const std::string piece = burst[size_t(i)]->receiveSome(256 * 1024, 0);
            if (!piece.empty()) {
                reply += piece;
                moved[size_t(i)] = Clock::now();
                came = true;
            }
            if (burst[size_t(i)]->closedByService() || RawConnection::bodyBytes(reply) >= first.body.size()
                || Clock::now() - moved[size_t(i)] > std::chrono::milliseconds(waitLimitMs)) {
                ended[size_t(i)] = true;
                --left;
            } else if (stalled < 0 || moved[size_t(i)] < moved[size_t(stalled)]) {
                stalled = i;
            }
        }
        // Nothing came: wait for that reply to move, at most until it has stood still for the wait limit.
        if (!came && stalled >= 0) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - moved[size_t(stalled)]);
            burst[size_t(stalled)]->awaitData(int(std::max<std::int64_t>(0, waitLimitMs - waited.count()) + 1));
        }
    }
    int whole = 0;
    std::string firstPartial;
    for (int i = 0; i < callers; ++i) {
        const std::string& reply = replies[size_t(i)];
        if (RawConnection::status(reply) == 200 && reply.size() > first.body.size()
            && reply.compare(reply.size() - first.body.size(), first.body.size(), first.body) == 0) {
            ++whole;
        } else if (firstPartial.empty()) {
            firstPartial = "caller " + std::to_string(i) + ": status " + std::to_string(RawConnection::status(reply))
                           + ", " + std::to_string(RawConnection::bodyBytes(reply)) + " bytes of its body, "
                           + (burst[size_t(i)]->closedByService() ? "closed by the service" : "stood still");
        }
    }
    EXPECT_EQ(whole, callers) << firstPartial;

    ASSERT_EQ(client.call("like", {{"kmr_token", token}, {"id", std::to_string(newest)}}).status, 200);
    const QJsonObject shown = client.call("latest", page).list("kelmoraList").at(0).toObject();
    EXPECT_EQ(text(shown.value("id")).toStdString(), std::to_string(newest));
    EXPECT_EQ(shown.value("like_count").toInt(), 1);
}

}
