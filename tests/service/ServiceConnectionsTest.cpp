#include "tests/service/ServiceClient.h"
#include "tests/support/ServiceProcess.h"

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

    // All sent before any answer is read, as many clients at once would.
    constexpr int count = 100;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i) {
        auto& connection = connections.emplace_back(std::make_unique<RawConnection>(service.port()));
        ASSERT_TRUE(connection->send(rawFormRequest(
            "addComment", ada.auth() + Form{{"id", cine}, {"comment_string", "comment " + std::to_string(i)}})));
        connection->shutdownSending();
    }
    int answered = 0;
    for (auto& connection : connections)
        answered += RawConnection::status(connection->receive(30000)) == 200 ? 1 : 0;
    EXPECT_EQ(answered, count);
    const ServiceReply shown = client.call("show", {{"kelmora_id", cine}});
    EXPECT_EQ(shown.json.value("kelmora").toObject().value("comment_count").toInt(), count);
}

}
