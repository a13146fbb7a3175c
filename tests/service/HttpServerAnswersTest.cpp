#include "service/HttpServer.h"

#include "ServiceClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// Clients that ask for large answers and never read them: past the bound of unsent answer bytes, the connections
// whose answers have waited longest are closed (their answers cut short), the newest keep theirs whole, and a new
// call is answered.
TEST(HttpServerAnswers, ClientsThatDoNotReadAreClosedLongestWaitingFirstPastTheBound)
{
    constexpr std::size_t answerBytes = 4 << 20;
    service::HttpServerOptions options;
    options.maxAnswerBytes = 4 * answerBytes + (1 << 20);   // four heavy answers and some light ones
    std::atomic<int> served{0};
    service::HttpServer server(options, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        // Each heavy answer its own text: none is shared with another.
        response.body = request.path == "/heavy.json" ? std::string(answerBytes, char('a' + served++ % 26)) : "light";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    constexpr int clients = 10;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < clients; ++i) {
        auto& connection = connections.emplace_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(connection->send(rawFormRequest("heavy", {})));
        // The answers are queued one after another: the order they waited in is known.
        ASSERT_TRUE(connection->awaitData(30000)) << i;
    }
    RawConnection fresh(server.port());
    ASSERT_TRUE(fresh.send(rawFormRequest("light", {})));
    EXPECT_EQ(RawConnection::status(fresh.receive(30000)), 200);

    for (int i = 0; i < clients; ++i) {
        SCOPED_TRACE(i);
        const std::string reply = connections[i]->receive(30000);
        const size_t head = reply.find("\r\n\r\n");
        const bool whole = head != std::string::npos && reply.size() - head - 4 == answerBytes;
        if (i < clients - 4) {
            EXPECT_FALSE(whole) << "an answer that waited longest was kept whole";
            EXPECT_TRUE(connections[i]->closedByService());
        } else {
            EXPECT_TRUE(whole) << reply.size() << " bytes";
        }
    }
}

}
