#include "service/HttpServer.h"

#include "ServiceClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int workers = 4;
constexpr std::size_t heavyBytes = 1 << 20;

// Answers "/heavy.json" with a text of heavyBytes made for it, but only as the test lets each through (a request
// whose cost the test holds until it has asked what it wants meanwhile); "/costly.json" the same after taking 10 ms
// of its worker's processor time; "/like.json" (a lane of its own) and others at once with a short text.
struct GatedAnswers {
    service::HttpServer* server = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;   // heavy requests that may go on; open: all
    bool open = false;
    int entered = 0;
    int made = 0;
    std::size_t mostCounted = 0;

    void answer(const service::HttpRequest& request, service::HttpResponse& response)
    {
        if (request.path != "/heavy.json" && request.path != "/costly.json") {
            response.body = "light";
            return;
        }
        if (request.path == "/costly.json") {
            timespec thread{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
            const double until = double(thread.tv_sec) + double(thread.tv_nsec) / 1e9 + 0.010;
            while (double(thread.tv_sec) + double(thread.tv_nsec) / 1e9 < until)
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
        }
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open || passes > 0; });
        if (!open)
            --passes;
        ++made;
        mostCounted = std::max(mostCounted, server->answerBytes());
        lock.unlock();
        response.body = std::string(heavyBytes, 'h');
    }
    void let(int more, bool all = false)
    {
        std::lock_guard lock(mutex);
        passes += more;
        open = open || all;
        changed.notify_all();
    }
    // Waits until condition() holds, at most 30 s.
    template<typename Condition>
    bool awaitState(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), condition);
    }
};

struct GatedServer {
    GatedAnswers gated;
    service::HttpServer server;

    explicit GatedServer(service::HttpServerOptions options)
        : server(withLane(std::move(options)), [this](const service::HttpRequest& request, service::HttpResponse& response) {
              gated.answer(request, response);
          })
    {
        gated.server = &server;
    }
    ~GatedServer()
    {
        gated.let(0, true);
        server.stop();
    }
    static service::HttpServerOptions withLane(service::HttpServerOptions options)
    {
        options.ownLane = [](const std::string& path) { return path == "/like.json"; };
        return options;
    }
};

// Waits until the server holds `count` requests waiting for a worker (giving way to its threads meanwhile), at
// most 30 s.
bool awaitWaiting(const service::HttpServer& server, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requestsWaiting() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return server.requestsWaiting() >= count;
}


enum class Shape { NeverReads, ReadsSlowly, StallsMidRequest };

struct ClientShape {
    const char* name;
    Shape shape;
    int connections;
    int addresses;
    bool someRefused;   // past the bound of requests in progress from one address
};

}

// Clients of each shape, many at once, each asking for an answer that costs the server a worker for as long as the
// test likes: a normal call and a like from another client are still answered while they wait (no more than one of
// their answers is made before the normal call is), the readers get their whole answers, and every other client is
// answered, refused with 429 and Retry-After, or closed; the answers held stay within the bound.
TEST(HttpServerFairness, NoShapeOfClientsKeepsAnotherClientsCallWaiting)
{
    const ClientShape shapes[] = {
        {"never reads, one address", Shape::NeverReads, 200, 1, true},
        {"never reads, many addresses", Shape::NeverReads, 300, 100, false},
        {"reads slowly", Shape::ReadsSlowly, 40, 10, false},
        {"stalls mid-request", Shape::StallsMidRequest, 300, 10, false},
        {"many connections from one address", Shape::NeverReads, 300, 1, true},
    };
    for (const ClientShape& row : shapes) {
        SCOPED_TRACE(row.name);
        service::HttpServerOptions options;
        options.workers = workers;
        options.maxAnswerBytes = 64 << 20;
        GatedServer gated(options);
        std::string error;
        ASSERT_TRUE(gated.server.start(&error)) << error;
        const int port = gated.server.port();

        const std::string heavy = rawFormRequest("heavy", {});
        const std::string stalled = heavy.substr(0, heavy.size() / 2);
        std::vector<std::unique_ptr<RawConnection>> burst;
        for (int i = 0; i < row.connections; ++i) {
            auto& connection = burst.emplace_back(
                std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i % row.addresses)));
            connection->send(row.shape == Shape::StallsMidRequest ? stalled : heavy);
        }
        // Every request that may be in progress is queued: a worker each for the first, the rest waiting.
        const unsigned perAddress = std::min<unsigned>(std::min(options.maxRequestsPerAddress, options.maxConnectionsPerAddress),
                                                       unsigned(row.connections / row.addresses));
        const int queued = row.shape == Shape::StallsMidRequest ? 0 : int(perAddress) * row.addresses;
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= std::min(queued, workers); }));
        ASSERT_TRUE(awaitWaiting(gated.server, std::size_t(std::max(0, queued - workers))));

        RawConnection call(port, "127.0.0.1");
        RawConnection like(port, "127.0.0.1");
        ASSERT_TRUE(call.send(rawFormRequest("light", {})));
        ASSERT_TRUE(like.send(rawFormRequest("like", {})));
        EXPECT_EQ(RawConnection::status(like.receive(30000)), 200);
        // One worker freed: it takes the call, whose client has nothing else in progress.
        gated.gated.let(1);
        EXPECT_EQ(RawConnection::status(call.receive(30000)), 200);
        {
            std::lock_guard lock(gated.gated.mutex);
            EXPECT_LE(gated.gated.made, 1) << "the call waited for the clients before it";
        }

        gated.gated.let(0, true);
        int answered = 0, refused = 0, closed = 0;
        for (auto& connection : burst) {
            if (row.shape == Shape::StallsMidRequest)
                break;
            if (row.shape == Shape::ReadsSlowly) {
                std::string reply;
                while (RawConnection::bodyBytes(reply) < heavyBytes) {
                    const std::string piece = connection->receiveSome(16 * 1024, 30000);
                    if (piece.empty())
                        break;
                    reply += piece;
                }
                EXPECT_EQ(RawConnection::status(reply), 200);
                EXPECT_EQ(RawConnection::bodyBytes(reply), heavyBytes) << "a reader was cut off";
                continue;
            }
            // A client that never reads is answered (what of it arrived), refused, or closed.
            connection->awaitData(30000);
            const std::string head = connection->receiveSome(512, 0);
            const int status = RawConnection::status(head);
            if (status == 429) {
                EXPECT_NE(head.find("Retry-After: 1"), std::string::npos) << head;
                ++refused;
            } else if (status == 200) {
                ++answered;
            } else {
                EXPECT_TRUE(head.empty()) << head;
                ++closed;
            }
        }
        if (row.shape == Shape::NeverReads) {
            EXPECT_EQ(answered + refused + closed, row.connections);
            EXPECT_EQ(refused > 0, row.someRefused) << refused << " refused";
        }
        std::lock_guard lock(gated.gated.mutex);
        // (Calls that cost their workers little, as these, may use an eighth more.)
        EXPECT_LE(gated.gated.mostCounted, options.maxAnswerBytes + options.maxAnswerBytes / 8 + workers * heavyBytes);
    }
}

// Costly calls (each takes a worker's processor for milliseconds) from many addresses at once never hold every
// worker: one stays free, and a cheap call from another client is answered while they all still wait.
TEST(HttpServerFairness, CostlyCallsLeaveAWorkerForOtherCalls)
{
    service::HttpServerOptions options;
    options.workers = workers;
    GatedServer gated(options);
    std::string error;
    ASSERT_TRUE(gated.server.start(&error)) << error;
    const int port = gated.server.port();
    {
        // The server learns what the call costs.
        gated.gated.let(1);
        RawConnection first(port, "127.0.0.2");
        ASSERT_TRUE(first.send(rawFormRequest("costly", {})));
        EXPECT_EQ(RawConnection::status(first.receive(30000)), 200);
    }
    constexpr int clients = 20;
    std::vector<std::unique_ptr<RawConnection>> burst;
    for (int i = 0; i < clients; ++i) {
        burst.push_back(std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(10 + i)));
        ASSERT_TRUE(burst.back()->send(rawFormRequest("costly", {})));
    }
    ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= 1 + workers - 1; }));
    ASSERT_TRUE(awaitWaiting(gated.server, clients - (workers - 1)));

    RawConnection call(port, "127.0.0.1");
    ASSERT_TRUE(call.send(rawFormRequest("light", {})));
    EXPECT_EQ(RawConnection::status(call.receive(30000)), 200);
    std::lock_guard lock(gated.gated.mutex);
    EXPECT_EQ(gated.gated.entered, 1 + workers - 1) << "costly calls took every worker";
    EXPECT_EQ(gated.gated.made, 1);
}
