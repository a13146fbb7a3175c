#include "service/HttpServer.h"

#include "ServiceClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int workers = 4;
constexpr std::size_t heavyBytes = 1 << 20;

// Takes 10 ms of the calling thread's processor time.
void burnProcessor()
{
    timespec thread{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    const double until = double(thread.tv_sec) + double(thread.tv_nsec) / 1e9 + 0.010;
    while (double(thread.tv_sec) + double(thread.tv_nsec) / 1e9 < until)
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
}

// Answers "/heavy.json" with a text of heavyBytes made for it, but only as the test lets each through (a request
// whose cost the test holds until it has asked what it wants meanwhile); "/costly.json" the same after taking 10 ms
// of its worker's processor time, and "/feed.json" too unless it asks for a small feed (field "small"), which it
// answers at once; "/like.json" (a lane of its own) and others at once with a short text, counted in light.
struct GatedAnswers {
    service::HttpServer* server = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;   // heavy requests that may go on; open: all
    bool open = false;
    int entered = 0;
    int made = 0;
    int light = 0;
    int enteredAtLight = 0;   // heavy requests taken when the last light one was answered
    std::size_t mostCounted = 0;

    void answer(const service::HttpRequest& request, service::HttpResponse& response)
    {
        const bool gated = request.path == "/heavy.json" || request.path == "/costly.json"
                           || (request.path == "/feed.json" && request.parts.count("small") == 0);
        if (!gated) {
            response.body = "light";
            std::lock_guard lock(mutex);
            ++light;
            enteredAtLight = entered;
            changed.notify_all();
            return;
        }
        if (request.path != "/heavy.json")
            burnProcessor();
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
    // Waits until condition() holds, at most a minute.
    template<typename Condition>
    bool awaitState(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), condition);
    }
};

struct GatedServer {
    GatedAnswers gated;
    service::HttpServer server;

    explicit GatedServer(service::HttpServerOptions options, bool classes = false)
        : server(withLane(std::move(options), classes), [this](const service::HttpRequest& request, service::HttpResponse& response) {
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
    // classes: the server's calls are costed each by itself, any other path as one class.
    static service::HttpServerOptions withLane(service::HttpServerOptions options, bool classes)
    {
        options.ownLane = [](const std::string& path) { return path == "/like.json"; };
        if (classes) {
            options.costClass = [](const service::HttpRequest& request) {
                for (const char* call : {"/heavy.json", "/costly.json", "/feed.json", "/light.json", "/like.json"}) {
                    if (request.path == call)
                        return request.path;
                }
                return std::string("other");
            };
        }
        return options;
    }
};

// Waits until the server holds `count` requests waiting for a worker (giving way to its threads meanwhile), at
// most a minute.
bool awaitWaiting(const service::HttpServer& server, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server.requestsWaiting() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return server.requestsWaiting() >= count;
}


enum class Shape { NeverReads, ReadsSlowly, StallsMidRequest, OneEachOnTheSameCall };

struct ClientShape {
    const char* name;
    Shape shape;
    int connections;
    int addresses;
    bool someRefused;   // past the bound of requests in progress from one address
};

// The address of the i-th of `addresses` clients: 127.1.x.y, none of them the test's own client's.
std::string clientAddress(int i, int addresses)
{
    const int client = i % addresses;
    return "127.1." + std::to_string(client / 250) + "." + std::to_string(1 + client % 250);
}

}

// Clients of each shape, many at once, each asking for an answer that costs the server a worker for as long as the
// test likes: a normal call and a like from another client are still answered while they wait (the call by the
// first worker freed, before any more of their requests is taken), the readers get their whole answers, and every
// other client is answered, refused with 429 and Retry-After, or closed; the answers held stay within the bound.
TEST(HttpServerFairness, NoShapeOfClientsKeepsAnotherClientsCallWaiting)
{
    const ClientShape shapes[] = {
        {"never reads, one address", Shape::NeverReads, 200, 1, true},
        {"never reads, many addresses", Shape::NeverReads, 300, 100, false},
        {"reads slowly", Shape::ReadsSlowly, 40, 10, false},
        // Two whole requests from each address, the rest of its connections stalled halfway through theirs.
        {"stalls mid-request", Shape::StallsMidRequest, 300, 10, false},
        {"many connections from one address", Shape::NeverReads, 300, 1, true},
        // The client's own small feed against large ones of the same call, each from an address of its own.
        {"one request each from many addresses, on the client's call", Shape::OneEachOnTheSameCall, 300, 300, false},
    };
    const int costlyWorkers = workers - std::max(1, workers / 4);
    for (const ClientShape& row : shapes) {
        SCOPED_TRACE(row.name);
        service::HttpServerOptions options;
        options.workers = workers;
        options.maxAnswerBytes = 64 << 20;
        const bool sameCall = row.shape == Shape::OneEachOnTheSameCall;
        GatedServer gated(options, sameCall);
        std::string error;
        ASSERT_TRUE(gated.server.start(&error)) << error;
        const int port = gated.server.port();

        // The client's call: of a small feed when the others ask for large ones of the same call, which the
        // server has seen cost milliseconds of processor time; the client's own of it have not.
        const std::string callRequest = sameCall ? rawFormRequest("feed", {{"small", "1"}}) : rawFormRequest("light", {});
        int primed = 0;
        if (sameCall) {
            gated.gated.let(1);
            RawConnection large(port, "127.0.0.9");
            ASSERT_TRUE(large.send(rawFormRequest("feed", {})));
            EXPECT_EQ(RawConnection::status(large.receive(60000)), 200);
            RawConnection small(port, "127.0.0.1");
            ASSERT_TRUE(small.send(callRequest));
            EXPECT_EQ(RawConnection::status(small.receive(60000)), 200);
            primed = 1;
        }

        const std::string heavy = rawFormRequest(sameCall ? "feed" : "heavy", {});
        const std::string stalled = heavy.substr(0, heavy.size() / 2);
        std::vector<std::unique_ptr<RawConnection>> burst;
        int whole = 0;
        for (int i = 0; i < row.connections; ++i) {
            auto& connection = burst.emplace_back(std::make_unique<RawConnection>(port, clientAddress(i, row.addresses)));
            const bool stalls = row.shape == Shape::StallsMidRequest && i >= 2 * row.addresses;
            connection->send(stalls ? stalled : heavy);
            whole += stalls ? 0 : 1;
        }
        // Every request that may be in progress is queued: a worker each for the first (those that take costly
        // calls, for a call the server knows costly), the rest waiting.
        const unsigned perAddress = std::min<unsigned>(std::min(options.maxRequestsPerAddress, options.maxConnectionsPerAddress),
                                                       unsigned(whole / row.addresses));
        const int queued = int(perAddress) * row.addresses;
        const int taken = std::min(queued, sameCall ? costlyWorkers : workers);
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= primed + taken; }));
        ASSERT_TRUE(awaitWaiting(gated.server, std::size_t(queued - taken)));

        RawConnection call(port, "127.0.0.1");
        RawConnection like(port, "127.0.0.1");
        ASSERT_TRUE(call.send(callRequest));
        ASSERT_TRUE(like.send(rawFormRequest("like", {})));
        EXPECT_EQ(RawConnection::status(like.receive(60000)), 200);
        // One worker freed (if none is free): it takes the call, whose client has nothing else in progress and
        // whose call costs little, rather than any other request waiting.
        const int lightBefore = primed + 1;   // the small feed that primed the server, and the like
        int enteredBefore = 0;
        {
            std::lock_guard lock(gated.gated.mutex);
            enteredBefore = gated.gated.entered;
        }
        gated.gated.let(1);
        ASSERT_TRUE(gated.gated.awaitState(
            [&] { return gated.gated.light > lightBefore || gated.gated.entered > enteredBefore; }));
        {
            std::lock_guard lock(gated.gated.mutex);
            EXPECT_GT(gated.gated.light, lightBefore) << "the call waited for the clients before it";
            EXPECT_EQ(gated.gated.enteredAtLight, enteredBefore) << "a request that came before the call was taken first";
        }
        EXPECT_EQ(RawConnection::status(call.receive(60000)), 200);

        gated.gated.let(0, true);
        int answered = 0, refused = 0, closed = 0;
        for (auto& connection : burst) {
            if (row.shape == Shape::StallsMidRequest)
                break;
            if (row.shape == Shape::ReadsSlowly) {
                std::string reply;
                while (RawConnection::bodyBytes(reply) < heavyBytes) {
                    const std::string piece = connection->receiveSome(16 * 1024, 60000);
                    if (piece.empty())
                        break;
                    reply += piece;
                }
                EXPECT_EQ(RawConnection::status(reply), 200);
                EXPECT_EQ(RawConnection::bodyBytes(reply), heavyBytes) << "a reader was cut off";
                continue;
            }
            // A client that never reads is answered (what of it arrived), refused, or closed.
            connection->awaitData(60000);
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
        if (row.shape == Shape::NeverReads || sameCall) {
            EXPECT_EQ(answered + refused + closed, row.connections);
            EXPECT_EQ(refused > 0, row.someRefused) << refused << " refused";
        }
        std::lock_guard lock(gated.gated.mutex);
        // (Calls that cost their workers little, as these, may use an eighth more.)
        EXPECT_LE(gated.gated.mostCounted, options.maxAnswerBytes + options.maxAnswerBytes / 8 + workers * heavyBytes);
    }
}

// Costly calls (each takes a worker's processor for milliseconds) from many addresses at once never hold every
// worker: one stays free, and a cheap call from another client is answered while they all still wait; also once a
// client has sent a great many paths the server does not serve, which are costed as one.
TEST(HttpServerFairness, CostlyCallsLeaveAWorkerForOtherCalls)
{
    const struct {
        const char* name;
        const char* junk;   // the request line of the paths sent first, numbered
    } cases[] = {
        {"costly calls alone", nullptr},
        {"after 1,100 unknown calls", "POST /unknown%d.json HTTP/1.1"},
        {"after 1,100 missing files", "GET /uploads/missing%d.gif HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service::HttpServerOptions options;
        options.workers = workers;
        GatedServer gated(options, true);
        std::string error;
        ASSERT_TRUE(gated.server.start(&error)) << error;
        const int port = gated.server.port();
        if (c.junk) {
            RawConnection junk(port, "127.0.0.3");
            for (int i = 0; i < 1100; ++i) {
                char line[128];
                std::snprintf(line, sizeof line, c.junk, i);
                ASSERT_TRUE(junk.send(std::string(line) + "\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n"));
                ASSERT_EQ(RawConnection::status(junk.receive(60000)), 200) << i;
            }
        }
        {
            // The server learns what the call costs.
            gated.gated.let(1);
            RawConnection first(port, "127.0.0.2");
            ASSERT_TRUE(first.send(rawFormRequest("costly", {})));
            EXPECT_EQ(RawConnection::status(first.receive(60000)), 200);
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
        EXPECT_EQ(RawConnection::status(call.receive(60000)), 200);
        std::lock_guard lock(gated.gated.mutex);
        EXPECT_EQ(gated.gated.entered, 1 + workers - 1) << "costly calls took every worker";
        EXPECT_EQ(gated.gated.made, 1);
    }
}

// A client holding as many connections as it may, each stalled halfway through its request, still has a new call
// answered: its connection that waited longest makes room, rather than the new one going unanswered.
TEST(HttpServerFairness, AClientAtItsBoundOfConnectionsHasANewCallAnswered)
{
    service::HttpServerOptions options;
    options.workers = workers;
    GatedServer gated(options);
    std::string error;
    ASSERT_TRUE(gated.server.start(&error)) << error;
    const int port = gated.server.port();
    const std::string light = rawFormRequest("light", {});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (unsigned i = 0; i < options.maxConnectionsPerAddress; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
        ASSERT_TRUE(held.back()->send(light.substr(0, light.size() / 2))) << i;
    }
    for (int i = 0; i < 3; ++i) {
        RawConnection call(port, "127.0.0.5");
        ASSERT_TRUE(call.send(light));
        const std::string reply = call.receive(60000);
        const int status = RawConnection::status(reply);
        EXPECT_TRUE(status == 200 || ((status == 429 || status == 503) && reply.find("Retry-After") != std::string::npos))
            << i << ": " << reply;
    }
    // The oldest held connections were closed for them.
    EXPECT_TRUE(held.front()->receive(60000).empty());
    EXPECT_TRUE(held.front()->closedByService());
}
