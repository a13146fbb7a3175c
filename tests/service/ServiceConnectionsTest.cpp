#include "tests/service/ServiceClient.h"
#include "tests/support/ServiceProcess.h"

#include "service/ServiceStore.h"
#include "tests/support/WaitLimit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Some clients shut their sending side once a request is out. Each such request is answered, so that a client
// never sends again (and doubles) a change the service stored.
TEST(ServiceConnections, ARequestWhoseClientHalfClosesIsAnsweredAndStoredOnce)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string cine =
        text(client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id")).toStdString();
    ASSERT_FALSE(cine.empty());

    // All sent before any answer is read, as many clients at once would (ten computers, each within its bound of
    // requests in progress).
    constexpr int count = 100;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i) {
        auto& connection = connections.emplace_back(
            std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(2 + i % 10)));
        ASSERT_TRUE(connection->send(rawFormRequest(
            "addComment", ada.auth() + Form{{"id", cine}, {"comment_string", "comment " + std::to_string(i)}})));
        connection->shutdownSending();
    }
    int answered = 0;
    for (auto& connection : connections)
        answered += RawConnection::status(connection->receive(waitLimitMs)) == 200 ? 1 : 0;
    EXPECT_EQ(answered, count);
    const ServiceReply shown = client.call("show", {{"kmr_token", ada.token}, {"kelmora_id", cine}});
    EXPECT_EQ(shown.json.value("kelmora").toObject().value("comment_count").toInt(), count);
}

// Four hundred clients ask at once for a cine whose answer is 2 MB, and read none of it: a new call that comes after
// them is answered while most of them are still being made (it once waited behind them all), and the clients can
// still read their whole answers. The burst and the call wait together while the service is held, so that the
// order the service takes them in is what is counted, whatever the machine's speed.
TEST(ServiceConnections, ABurstOfHeavyReadsThatAreNotReadLeavesANewCallAnswered)
{
    QTemporaryDir dir;
    ServiceProcess::Options options;
    options.dataDir = dir.path();
    service::Id cine = 0;
    {
        // A hundred comments of the longest kind: the answer stops at its 2 MiB list bound.
        std::string error;
        const auto store = service::ServiceStore::open(options.dataDir.toStdString() + "/kelmora.db", &error);
        ASSERT_TRUE(store) << error;
        const service::Id owner = store->createUser({}).value_or(0);
        cine = store->createCine(owner);
        service::MovieUpload upload;
        upload.movie = "c" + std::to_string(cine) + "-heavy.mov";
        upload.width = upload.height = 480;
        ASSERT_EQ(store->attachMovie(cine, owner, upload, nullptr), service::Outcome::Done);
        ASSERT_EQ(store->updateCine(cine, owner, {}), service::Outcome::Done);
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = owner;
        comment.text = QString(service::CommentRecord::maxTextUnits, QChar(0x20AC)).toStdString();
        comment.textXml = "<comment>" + std::string(service::CommentRecord::maxMarkupBytes - 19, 'x') + "</comment>";
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(store->addComment(comment, {}, nullptr), service::Outcome::Done);
    }
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());

    constexpr int clients = 400;
    const std::string show = rawFormRequest("show", {{"kelmora_id", std::to_string(cine)}});
    // All of it waits in the system's buffers until the service goes on.
    service.hold();
    std::vector<std::unique_ptr<RawConnection>> heavy;
    for (int i = 0; i < clients; ++i) {
        // From a hundred computers, four each.
        heavy.push_back(std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(2 + i % 100)));
        ASSERT_TRUE(heavy.back()->send(show)) << i;
    }
    RawConnection fresh(service.port());
    ASSERT_TRUE(fresh.send(rawFormRequest("getActiveExperiments", {})));
    service.resume();
    EXPECT_EQ(RawConnection::status(fresh.receive(60000)), 200);
    // Held again at once, so that what is counted is the answers sent before the call's and the few finished while
    // its answer travelled.
    service.hold();
    int begun = 0;
    for (const auto& connection : heavy)
        begun += connection->awaitData(0) ? 1 : 0;
    service.resume();
    EXPECT_LT(begun, clients / 2) << "the new call waited for the burst's answers";

    for (const int i : {0, clients / 2, clients - 1}) {
        const std::string reply = heavy[size_t(i)]->receive(60000);
        EXPECT_EQ(RawConnection::status(reply), 200) << i;
        EXPECT_GT(reply.size(), size_t(2000000)) << i;
    }
}

}
