#include "service/HttpServer.h"

#include "ServiceClient.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int workers = 4;
constexpr std::size_t heavyBytes = 1 << 20;

// Takes `seconds` of the calling thread's processor time.
void burnProcessor(double seconds)
{
    timespec thread{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    const double until = double(thread.tv_sec) + double(thread.tv_nsec) / 1e9 + seconds;
    while (double(thread.tv_sec) + double(thread.tv_nsec) / 1e9 < until)
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
}

// Answers "/heavy.json" with a text of heavyBytes made for it, but only as the test lets each through (a request
// whose cost the test holds until it has asked what it wants meanwhile), taking 1 ms of processor time then: a
// client whose heavy request ended has used more than one that made light calls, whatever the machine's caches; "/costly.json" the same after taking 10 ms
// of its worker's processor time, and "/feed.json" too unless it asks for a small feed (field "small"), which it
// answers at once; "/upload.json" (a call that waits on work outside the server) likewise, held at its gate; "/like.json"
// (a lane of its own), "/light.json" (a call cheap by what it is) and others at once with a short text.
struct GatedAnswers {
    service::HttpServer* server = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;   // heavy requests that may go on; open: all
    bool open = false;
    int entered = 0;
    int made = 0;
    // The clients' addresses in the order their requests were taken: a gated one's as it reaches its gate, any
    // other's as it is answered.
    std::vector<std::string> taken;
    std::size_t mostCounted = 0;

    void answer(const service::HttpRequest& request, service::HttpResponse& response)
    {
        const bool gated = request.path == "/heavy.json" || request.path == "/costly.json" || request.path == "/upload.json"
                           || (request.path == "/feed.json" && request.parts.count("small") == 0);
        if (!gated) {
            response.body = "light";
            std::lock_guard lock(mutex);
            taken.push_back(request.remoteAddress);
            changed.notify_all();
            return;
        }
        if (request.path != "/heavy.json")
            burnProcessor(0.010);
        std::unique_lock lock(mutex);
        ++entered;
        taken.push_back(request.remoteAddress);
        changed.notify_all();
        changed.wait(lock, [&] { return open || passes > 0; });
        if (!open)
            --passes;
        ++made;
        mostCounted = std::max(mostCounted, server->answerBytes());
        lock.unlock();
        if (request.path == "/heavy.json")
            burnProcessor(0.001);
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
    // Starts the server: its port, or 0 (a test failure) when it cannot start.
    int start()
    {
        std::string error;
        EXPECT_TRUE(server.start(&error)) << error;
        return server.running() ? server.port() : 0;
    }
    // classes: the server's calls are costed each by itself, any other path as one class.
    static service::HttpServerOptions withLane(service::HttpServerOptions options, bool classes)
    {
        options.ownLane = [](const std::string& path) { return path == "/like.json"; };
        options.cheapCall = [](const service::HttpRequest& request) { return request.path == "/light.json"; };
        if (classes) {
            options.costClass = [](const service::HttpRequest& request) {
                for (const char* call : {"/heavy.json", "/costly.json", "/feed.json", "/light.json", "/plain.json",
                                         "/like.json"}) {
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
// most a minute; on a failure, says where the server's connections and requests were.
testing::AssertionResult awaitWaiting(const service::HttpServer& server, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server.requestsWaiting() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (server.requestsWaiting() >= count)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << server.requestsWaiting() << " of " << count << " requests waiting, "
                                       << server.requestsAnswering() << " answering; connections: "
                                       << server.descriptorsHeld() << " held, " << server.connectionsWaiting()
                                       << " not yet handed over, " << server.connectionsOpen() << " open";
}

// The workers of a server of `workers` that take any call: those kept for calls cheap by what they are take none of
// the others.
constexpr int anyCallWorkers = workers - std::max(1, workers / 4);

service::HttpServerOptions ofWorkers()
{
    service::HttpServerOptions options;
    options.workers = workers;
    return options;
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

// Lets one gated request go, freeing its worker, and expects the next request that worker takes to be the call of
// the client at `from`.
void expectTakenNext(GatedAnswers& gated, const std::string& from)
{
    std::size_t takenBefore = 0;
    {
        std::lock_guard lock(gated.mutex);
        takenBefore = gated.taken.size();
    }
    gated.let(1);
    ASSERT_TRUE(gated.awaitState([&] { return gated.taken.size() > takenBefore; }));
    std::lock_guard lock(gated.mutex);
    EXPECT_EQ(gated.taken[takenBefore], from) << "another client's request was taken before the call";
}

// Readers that have each taken the start of their answer, while clients that never read (three each from twenty
// addresses) ask for as much again, past the bound of answers held: the server holds no more than its bound of the
// answers (closing clients that never read, as far as their systems leave it holding theirs), and the readers get
// their whole answers.
void readSlowlyPastTheBound(const service::HttpServer& server, std::size_t bound,
                            const std::vector<std::unique_ptr<RawConnection>>& readers)
{
    const int port = server.port();
    std::vector<std::string> replies(readers.size());
    for (std::size_t i = 0; i < readers.size(); ++i)
        readers[i]->receiveBody(replies[i], heavyBytes / 4, 60000);
    constexpr int nonReaders = 60;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < nonReaders; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port, "127.2.0." + std::to_string(1 + i % 20)));
        EXPECT_TRUE(idle.back()->send(rawFormRequest("heavy", {}))) << i;
    }
    // Each is answered or closed, within a minute for them all.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (auto& connection : idle) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        EXPECT_TRUE(connection->awaitData(int(std::max<std::int64_t>(0, left.count()))));
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers[i]->receiveBody(replies[i], heavyBytes, 60000);
        EXPECT_EQ(RawConnection::status(replies[i]), 200) << i;
        EXPECT_EQ(RawConnection::bodyBytes(replies[i]), heavyBytes) << i << ": a reader was cut off";
    }
    // Every answer is made and queued (or cut): what the server still holds of them is within its bound (the last
    // queued aside).
    EXPECT_LE(server.answerBytes(), bound + heavyBytes);
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const std::string reply = idle[i]->receive(60000);
        EXPECT_TRUE((RawConnection::bodyBytes(reply) == heavyBytes) != idle[i]->closedByService())
            << i << ": neither whole nor closed";
    }
}

}

// Clients of each shape, many at once, each asking for an answer that costs the server a worker for as long as the
// test likes: a normal call (of no call cheap by what it is, which only the workers that take any call take) and a
// like from another client are still answered while they wait (the call by the first worker freed, before any more
// of their requests is taken), the readers get their whole answers, and every other client is answered, refused
// with 429 and Retry-After, or closed; the answers held stay within the bound.
TEST(HttpServerFairness, NoShapeOfClientsKeepsAnotherClientsCallWaiting)
{
    const ClientShape shapes[] = {
        {"never reads, one address", Shape::NeverReads, 200, 1, true},
        {"never reads, many addresses", Shape::NeverReads, 300, 100, false},
        // Then, while each reads its answer, clients that never read push the answers held past the bound.
        {"reads slowly", Shape::ReadsSlowly, 40, 10, false},
        // Two whole requests from each address, the rest of its connections stalled halfway through theirs.
        {"stalls mid-request", Shape::StallsMidRequest, 300, 10, false},
        {"many connections from one address", Shape::NeverReads, 300, 1, true},
        // The client's own small feed against large ones of the same call, each from an address of its own.
        {"one request each from many addresses, on the client's call", Shape::OneEachOnTheSameCall, 300, 300, false},
    };
    for (const ClientShape& row : shapes) {
        SCOPED_TRACE(row.name);
        service::HttpServerOptions options;
        options.workers = workers;
        options.maxAnswerBytes = 64 << 20;
        // Nothing but the bound closes a connection while the test waits.
        options.requestDeadline = options.idleTimeout = std::chrono::hours(1);
        const bool sameCall = row.shape == Shape::OneEachOnTheSameCall;
        GatedServer gated(options, sameCall);
        std::string error;
        ASSERT_TRUE(gated.server.start(&error)) << error;
        const int port = gated.server.port();

        // The client's call: of a small feed when the others ask for large ones of the same call, which the
        // server has seen cost milliseconds of processor time; the client's own of it have not.
        const std::string callRequest = sameCall ? rawFormRequest("feed", {{"small", "1"}}) : rawFormRequest("plain", {});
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
            ASSERT_TRUE(connection->send(stalls ? stalled : heavy)) << i << " of " << row.connections;
            whole += stalls ? 0 : 1;
        }
        // Every request that may be in progress is queued: a worker that takes any call each for the first, the
        // rest waiting (the worker kept for cheap calls takes none).
        const unsigned perAddress = std::min<unsigned>(std::min(options.maxRequestsPerAddress, options.maxConnectionsPerAddress),
                                                       unsigned(whole / row.addresses));
        const int queued = int(perAddress) * row.addresses;
        const int taken = std::min(queued, anyCallWorkers);
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= primed + taken; }));
        ASSERT_TRUE(awaitWaiting(gated.server, std::size_t(queued - taken)));

        // The like comes from a computer of its own: its client could have its answer before the server has counted
        // it done, and the call's client would then still have it in progress.
        RawConnection call(port, "127.0.0.1");
        RawConnection like(port, "127.0.0.2");
        ASSERT_TRUE(call.send(callRequest));
        ASSERT_TRUE(like.send(rawFormRequest("like", {})));
        EXPECT_EQ(RawConnection::status(like.receive(60000)), 200);
        // The call waits with the others (the like, answered, says nothing of when the call was read).
        ASSERT_TRUE(awaitWaiting(gated.server, std::size_t(queued - taken + 1)));
        // One worker freed: it takes the call, whose client has nothing else in progress and whose call costs it
        // little, rather than any other request waiting.
        expectTakenNext(gated.gated, "127.0.0.1");
        EXPECT_EQ(RawConnection::status(call.receive(60000)), 200);

        gated.gated.let(0, true);
        if (row.shape == Shape::ReadsSlowly)
            readSlowlyPastTheBound(gated.server, options.maxAnswerBytes, burst);
        int answered = 0, refused = 0, closed = 0;
        for (auto& connection : burst) {
            if (row.shape == Shape::StallsMidRequest || row.shape == Shape::ReadsSlowly)
                break;
            // A client that never reads is answered (what of it arrived), refused, or closed.
            connection->awaitData(60000);
            const std::string head = connection->receiveSome(512, 0);
            const int status = RawConnection::status(head);
            if (status == 429) {
                EXPECT_NE(head.find("\r\nRetry-After: "), std::string::npos) << head;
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
        // (Each worker may make one answer past it.)
        EXPECT_LE(gated.gated.mostCounted, options.maxAnswerBytes + workers * heavyBytes);
    }
}

// Clients that mix cheap requests with costly ones get no more than by sending the costly ones plainly: whatever each
// had answered before, with every worker that takes any call held, a worker freed takes the same call of a client
// new to the server before any of their requests that waits, and the worker kept for cheap calls takes none of them.
TEST(HttpServerFairness, MixingCheapAndCostlyRequestsBringsNoneForward)
{
    struct Case {
        const char* name;
        std::vector<std::string> before;   // each address's calls answered in turn ("feed": a large one)
        std::string waiting;               // the call each address then has waiting, as the other client's
    };
    std::vector<std::string> largeThenSixSmall(7, "small");
    largeThenSixSmall.front() = "feed";
    const Case cases[] = {
        {"costly feeds plainly", {"feed"}, "feed"},
        {"each costly feed after six small ones", largeThenSixSmall, "feed"},
        // The waiting calls cost no more than the other client's, but their costly ones of another call went before.
        {"cheap calls after costly ones of another call", {"costly", "costly"}, "plain"},
    };
    constexpr int addresses = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedServer gated(ofWorkers(), true);
        const int port = gated.start();
        ASSERT_NE(port, 0);
        std::vector<std::unique_ptr<RawConnection>> others;
        const int gatedBefore = int(std::count_if(c.before.begin(), c.before.end(), [](const std::string& name) {
                                    return name != "small";
                                })) * addresses;
        gated.gated.let(gatedBefore);
        for (int a = 0; a < addresses; ++a) {
            auto& other = others.emplace_back(std::make_unique<RawConnection>(port, clientAddress(a, addresses)));
            for (const std::string& name : c.before) {
                ASSERT_TRUE(other->send(name == "small" ? rawFormRequest("feed", {{"small", "1"}}) : rawFormRequest(name, {})));
                ASSERT_EQ(RawConnection::status(other->receive(60000)), 200) << a << " " << name;
            }
        }
        // Every worker that takes any call held by a client of its own, then the others' requests and the call.
        std::vector<std::unique_ptr<RawConnection>> holders;
        for (int i = 0; i < anyCallWorkers; ++i) {
            holders.push_back(std::make_unique<RawConnection>(port, "127.0.0.3"));
            ASSERT_TRUE(holders.back()->send(rawFormRequest("heavy", {})));
        }
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= gatedBefore + anyCallWorkers; }));
        const auto enteredNow = [&] {
            std::lock_guard lock(gated.gated.mutex);
            return gated.gated.entered;
        };
        for (auto& other : others)
            ASSERT_TRUE(other->send(rawFormRequest(c.waiting, {})));
        RawConnection client(port, "127.0.0.1");
        ASSERT_TRUE(client.send(rawFormRequest(c.waiting, {})));
        // Until all wait, or the worker kept for cheap calls has taken one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (gated.server.requestsWaiting() < addresses + 1 && enteredNow() == gatedBefore + anyCallWorkers
               && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(enteredNow(), gatedBefore + anyCallWorkers) << "the worker kept for cheap calls took one";
        ASSERT_EQ(gated.server.requestsWaiting(), std::size_t(addresses + 1));
        expectTakenNext(gated.gated, "127.0.0.1");
        gated.gated.let(0, true);
        EXPECT_EQ(RawConnection::status(client.receive(60000)), 200);
    }
}

// Costly calls (each takes a worker's processor for milliseconds) from many addresses at once never hold every
// worker: one is kept for calls cheap by what they are, and such a call from another client is answered while they
// all still wait (one with a large form waits with them); also once a client has sent a great many paths the server
// does not serve, which are costed as one.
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
        GatedServer gated(ofWorkers(), true);
        const int port = gated.start();
        ASSERT_NE(port, 0);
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
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= 1 + anyCallWorkers; }));
        ASSERT_TRUE(awaitWaiting(gated.server, clients - anyCallWorkers));

        // A cheap call and a like, each with a large form, whose reading costs like a costly call: the kept worker
        // does not take the one, nor the lane the other.
        const std::string pad(32 * 1024, 'p');
        RawConnection largeCall(port, "127.0.0.4"), largeLike(port, "127.0.0.5");
        ASSERT_TRUE(largeCall.send(rawFormRequest("light", {{"pad", pad}})));
        ASSERT_TRUE(largeLike.send(rawFormRequest("like", {{"pad", pad}})));
        ASSERT_TRUE(awaitWaiting(gated.server, clients - anyCallWorkers + 2));

        RawConnection call(port, "127.0.0.1"), like(port, "127.0.0.1");
        ASSERT_TRUE(call.send(rawFormRequest("light", {})));
        EXPECT_EQ(RawConnection::status(call.receive(60000)), 200);
        ASSERT_TRUE(like.send(rawFormRequest("like", {})));
        EXPECT_EQ(RawConnection::status(like.receive(60000)), 200);
        EXPECT_EQ(gated.server.requestsWaiting(), std::size_t(clients - anyCallWorkers + 2)) << "a large form was taken";
        std::lock_guard lock(gated.gated.mutex);
        EXPECT_EQ(gated.gated.entered, 1 + anyCallWorkers) << "costly calls took every worker";
        EXPECT_EQ(gated.gated.made, 1);
    }
}

// Uploads waiting on their checks, however many at once, hold threads of their own: the pool's workers answer every
// other call meanwhile.
TEST(HttpServerFairness, CallsWaitingOnOtherWorkLeaveThePoolToOtherCalls)
{
    service::HttpServerOptions options = ofWorkers();
    options.waitingCall = [](const service::HttpRequest& request) { return request.path == "/upload.json"; };
    options.waitingWorkers = 2;
    GatedServer gated(options);
    const int port = gated.start();
    ASSERT_NE(port, 0);
    constexpr int uploads = 10;
    std::vector<std::unique_ptr<RawConnection>> senders;
    for (int i = 0; i < uploads; ++i) {
        senders.push_back(std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(10 + i)));
        ASSERT_TRUE(senders.back()->send(rawFormRequest("upload", {})));
    }
    ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered >= options.waitingWorkers; }));
    ASSERT_TRUE(awaitWaiting(gated.server, uploads - options.waitingWorkers)) << "uploads were taken by the pool";

    for (const char* call : {"plain", "feed"}) {
        RawConnection other(port, "127.0.0.1");
        ASSERT_TRUE(other.send(rawFormRequest(call, {{"small", "1"}})));
        EXPECT_EQ(RawConnection::status(other.receive(60000)), 200) << call;
    }
    std::lock_guard lock(gated.gated.mutex);
    EXPECT_EQ(gated.gated.entered, options.waitingWorkers);
    EXPECT_EQ(gated.gated.made, 0);
}

// A client holding as many connections as it may, each stalled halfway through its request, still has a new call
// answered: its connection that waited longest makes room, rather than the new one going unanswered.
TEST(HttpServerFairness, AClientAtItsBoundOfConnectionsHasANewCallAnswered)
{
    service::HttpServerOptions options;
    options.workers = workers;
    // Nothing but the bound closes a held connection while the test waits.
    options.requestDeadline = options.idleTimeout = std::chrono::hours(1);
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
    // The oldest held connections were closed for them, one for each: the newest is still open.
    EXPECT_TRUE(held.front()->receive(60000).empty());
    EXPECT_TRUE(held.front()->closedByService()) << "the oldest held connection is still open";
    EXPECT_FALSE(held.back()->awaitData(0)) << "the newest held connection was closed too";
}

// A burst of clients that connect, ask and never read, many from each of a hundred addresses, comes while the server
// cannot take any of it (its event thread held): once it can, another client's connection that came after the
// burst waits for a round of connections handed to the event thread and one connection of each of the burst's
// addresses at most, not for the whole burst, and its call is answered. What is counted is the burst's requests read
// before the call's, whatever the machine's speed.
TEST(HttpServerFairness, ABurstOfNonReadersLeavesAnotherClientsConnectionItsTurn)
{
    constexpr int addresses = 100, perAddress = 8, burst = addresses * perAddress;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 2 * burst + 200));
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * burst + 100)
        GTEST_SKIP() << "only " << files.rlim_cur << " descriptors may be open here";

    // The server asks ownLane which queue each request takes on its event thread, as the request is read whole:
    // the test holds that thread there until released, and counts there the burst's requests ("/feed.json") read
    // before the call's ("/light.json"). (That it asks there is checked below.)
    EventThreadHold eventThreadHold;
    std::mutex mutex;
    int feedsRead = 0, feedsReadBeforeCall = -1;
    std::thread::id eventThread;
    bool oneThread = true;
    service::HttpServerOptions options;
    options.workers = workers;
    options.ownLane = eventThreadHold.ownLane([&](const std::string& path) {
        std::lock_guard lock(mutex);
        oneThread = oneThread && (eventThread == std::thread::id() || eventThread == std::this_thread::get_id());
        eventThread = std::this_thread::get_id();
        if (path == "/feed.json")
            ++feedsRead;
        else if (path == "/light.json")
            feedsReadBeforeCall = feedsRead;
        return false;
    });
    service::HttpServer server(options, [](const service::HttpRequest& request, service::HttpResponse& response) {
        response.body = request.path == "/light.json" ? "light" : std::string(64 * 1024, 'f');
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int port = server.port();
    const auto released = eventThreadHold.releasedAtEnd();

    RawConnection hold(port, "127.0.0.3");
    ASSERT_TRUE(hold.send(rawFormRequest("hold", {})));
    ASSERT_TRUE(eventThreadHold.awaitHolding());
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < burst; ++i) {
        connections.push_back(std::make_unique<RawConnection>(port, clientAddress(i, addresses)));
        EXPECT_TRUE(connections.back()->send(rawFormRequest("feed", {}))) << i;
    }
    RawConnection call(port, "127.0.0.1");
    ASSERT_TRUE(call.send(rawFormRequest("light", {})));
    // Every connection is taken, and waits but for a round handed to the held event thread (one of each client).
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server.connectionsWaiting() + addresses + 1 < std::size_t(burst) + 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GE(server.connectionsWaiting() + addresses + 1, std::size_t(burst) + 1) << "the burst went to the held event thread";
    eventThreadHold.release();

    EXPECT_EQ(RawConnection::status(call.receive(60000)), 200);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(oneThread) << "the server no longer asks for a request's queue on its event thread";
    ASSERT_GE(feedsReadBeforeCall, 0) << "the server no longer asks for each request's queue";
    EXPECT_LE(feedsReadBeforeCall, 2 * (addresses + 1)) << "the call's connection waited for the burst's";
}

// A client that keeps three requests in progress, as the app does, among clients on addresses of their own that each
// keep one, asking one after another for large feeds of the same call: as workers are freed, they take the client's
// small feeds, which cost it little, though it has more in progress than any other client (on a server that serves
// first the client with the fewest in progress, none of them while any other waits). One turn in a few may go to a
// client passed over for as many: the three are taken before two of the large feeds waiting.
TEST(HttpServerFairness, AClientKeepingThreeRequestsInProgressIsNotPassedOverByClientsKeepingOne)
{
    GatedServer gated(ofWorkers(), true);
    const int port = gated.start();
    ASSERT_NE(port, 0);
    const std::string large = rawFormRequest("feed", {}), small = rawFormRequest("feed", {{"small", "1"}});
    {
        // The server learns what a large feed costs, and what the client's own small ones cost it.
        gated.gated.let(1);
        RawConnection first(port, "127.0.0.9");
        ASSERT_TRUE(first.send(large));
        EXPECT_EQ(RawConnection::status(first.receive(60000)), 200);
        RawConnection own(port, "127.0.0.1");
        ASSERT_TRUE(own.send(small));
        EXPECT_EQ(RawConnection::status(own.receive(60000)), 200);
    }
    // Every worker that takes any call holds a large feed, and the other addresses' wait.
    constexpr int addresses = 12;
    std::vector<std::unique_ptr<RawConnection>> others;
    for (int a = 0; a < addresses; ++a) {
        others.push_back(std::make_unique<RawConnection>(port, clientAddress(a, addresses)));
        ASSERT_TRUE(others.back()->send(large));
    }
    ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered == 1 + anyCallWorkers; }));
    ASSERT_TRUE(awaitWaiting(gated.server, addresses - anyCallWorkers));
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::make_unique<RawConnection>(port, "127.0.0.1"));
        ASSERT_TRUE(calls.back()->send(small));
    }
    ASSERT_TRUE(awaitWaiting(gated.server, addresses - anyCallWorkers + 3));

    // Large feeds let through one at a time, each freeing its worker, until the client's three are taken.
    const auto callsTaken = [&] {
        return std::count(gated.gated.taken.begin(), gated.gated.taken.end(), "127.0.0.1") - 1;   // (the priming one)
    };
    int largeLetThrough = 0;
    for (; largeLetThrough < 4; ++largeLetThrough) {
        int entered = 0;
        {
            std::lock_guard lock(gated.gated.mutex);
            if (callsTaken() == 3)
                break;
            entered = gated.gated.entered;
        }
        gated.gated.let(1);
        // Until the worker freed is held again by a large feed, or has taken the last of the client's.
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered > entered || callsTaken() == 3; }));
    }
    EXPECT_LE(largeLetThrough, 2) << "the client's requests were passed over by large feeds of clients keeping fewer";
    gated.gated.let(0, true);
    for (auto& call : calls)
        EXPECT_EQ(RawConnection::status(call->receive(60000)), 200);
}

// A client whose call has lately been costly for it, among clients whose calls cost little, each asking again as
// soon as it is answered, so that some always wait: it is still served within a few rounds of the clients waiting,
// not once they stop. One worker; each request taken is held until the test lets it go, so that every client's next
// request waits before a worker takes another.
TEST(HttpServerFairness, AClientWhoseCallsCostMoreIsServedWithinAFewTurnsForEachClientWaiting)
{
    service::HttpServerOptions options = ofWorkers();
    options.workers = 1;
    GatedServer gated(options, true);
    const int port = gated.start();
    ASSERT_NE(port, 0);
    {
        // Its call has cost it milliseconds of the worker's processor.
        gated.gated.let(1);
        RawConnection first(port, "127.0.0.1");
        ASSERT_TRUE(first.send(rawFormRequest("costly", {})));
        EXPECT_EQ(RawConnection::status(first.receive(60000)), 200);
    }
    constexpr int others = 6;
    std::map<std::string, std::unique_ptr<RawConnection>> asking;
    for (int i = 0; i < others; ++i) {
        const std::string from = clientAddress(i, others);
        auto& connection = asking[from] = std::make_unique<RawConnection>(port, from);
        ASSERT_TRUE(connection->send(rawFormRequest("heavy", {})));
        if (i == 0)
            ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered == 2; }));
    }
    RawConnection call(port, "127.0.0.1");
    ASSERT_TRUE(call.send(rawFormRequest("costly", {})));
    ASSERT_TRUE(awaitWaiting(gated.server, others));

    // Each turn: the request held is let go, the worker takes the next, and the client answered asks again.
    constexpr int turnsAllowed = 8 * (others + 1);
    int turns = 0;
    for (; turns < turnsAllowed; ++turns) {
        std::string answered;
        int entered = 0;
        {
            std::lock_guard lock(gated.gated.mutex);
            answered = gated.gated.taken.back();
            entered = gated.gated.entered;
        }
        if (answered == "127.0.0.1")
            break;
        gated.gated.let(1);
        ASSERT_TRUE(gated.gated.awaitState([&] { return gated.gated.entered > entered; })) << turns;
        RawConnection& connection = *asking.at(answered);
        ASSERT_EQ(RawConnection::status(connection.receive(60000)), 200) << answered;
        ASSERT_TRUE(connection.send(rawFormRequest("heavy", {})));
        ASSERT_TRUE(awaitWaiting(gated.server, others)) << turns;
    }
    EXPECT_LT(turns, turnsAllowed) << "the client was passed over for as long as others had requests waiting";
    gated.gated.let(0, true);
    EXPECT_EQ(RawConnection::status(call.receive(60000)), 200);
}
