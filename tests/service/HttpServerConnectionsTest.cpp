#include "service/HttpServer.h"

#include "ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits until the server holds `count` descriptors for its clients (giving way to its threads meanwhile), at most a
// minute.
bool awaitHeld(const service::HttpServer& server, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server.descriptorsHeld() != count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return server.descriptorsHeld() == count;
}

enum class HeldShape { StalledMidRequest, AnsweredNeverRead, Silent };

struct HeldClient {
    const char* address;
    HeldShape shape;
    int connections;
};

}

// A server holding as many connections as it may, of clients of every shape (stalled halfway through a request,
// answered and never reading, silent): a new client's call is taken and answered, and the one connection closed for
// it is the longest-waiting of the client that holds the most, whatever that client's connections are doing.
TEST(HttpServerConnections, AtItsBoundTheServerClosesTheLongestWaitingConnectionOfTheClientHoldingTheMost)
{
    const struct {
        const char* name;
        HeldShape most;   // the shape of the connections of the client that holds the most
    } cases[] = {
        {"stalled mid-request", HeldShape::StalledMidRequest},
        {"answered, never read", HeldShape::AnsweredNeverRead},
        {"silent", HeldShape::Silent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service::HttpServerOptions options;
        options.maxConnections = 24;
        options.workers = 2;
        // Nothing but the bound closes a connection while the test waits.
        options.requestDeadline = options.idleTimeout = std::chrono::hours(1);
        service::HttpServer server(options, [](const service::HttpRequest& request, service::HttpResponse& response) {
            response.body = request.path == "/heavy.json" ? std::string(1 << 20, 'h') : std::string("light");
        });
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        const int port = server.port();

        const std::string heavy = rawFormRequest("heavy", {});
        const HeldClient holders[] = {
            {"127.0.0.5", c.most, 14},
            {"127.0.0.6", HeldShape::StalledMidRequest, 4},
            {"127.0.0.7", HeldShape::AnsweredNeverRead, 3},
            {"127.0.0.8", HeldShape::Silent, 3},
        };
        std::vector<std::vector<std::unique_ptr<RawConnection>>> held;
        std::size_t count = 0;
        for (const HeldClient& holder : holders) {
            auto& connections = held.emplace_back();
            for (int i = 0; i < holder.connections; ++i) {
                // One at a time, each taken before the next comes: the order they wait in is the order they came.
                auto& connection = connections.emplace_back(std::make_unique<RawConnection>(port, holder.address));
                if (holder.shape == HeldShape::StalledMidRequest)
                    ASSERT_TRUE(connection->send(heavy.substr(0, heavy.size() / 2)));
                if (holder.shape == HeldShape::AnsweredNeverRead) {
                    ASSERT_TRUE(connection->send(heavy));
                    ASSERT_TRUE(connection->awaitData(waitLimitMs));
                }
                ASSERT_TRUE(awaitHeld(server, ++count)) << holder.address << " " << i;
            }
        }
        ASSERT_EQ(count, std::size_t(options.maxConnections));

        RawConnection call(port, "127.0.0.9");
        ASSERT_TRUE(call.send(rawFormRequest("light", {})));
        EXPECT_EQ(RawConnection::status(call.receive(waitLimitMs)), 200) << "a new client's call was left unanswered";

        // The most holding client's first connection was closed (after what it was sent of its answer, if any); none
        // of the others: each has nothing more to read than its answer, not even its end.
        RawConnection& longest = *held.front().front();
        while (!longest.receive(waitLimitMs).empty() && !longest.closedByService()) {
        }
        EXPECT_TRUE(longest.closedByService()) << "the longest-waiting connection of the most holding client is open";
        for (std::size_t h = 0; h < held.size(); ++h) {
            for (std::size_t i = h == 0 ? 1 : 0; i < held[h].size(); ++i) {
                RawConnection& other = *held[h][i];
                if (holders[h].shape == HeldShape::AnsweredNeverRead)
                    EXPECT_EQ(RawConnection::status(other.receive(waitLimitMs)), 200);
                EXPECT_FALSE(other.awaitData(0)) << holders[h].address << " " << i << " was closed";
            }
        }
    }
}
