#include "service/HttpServer.h"

#include "ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Whether the process's resident memory follows what it holds alive: not under the sanitizers, whose allocators
// keep freed memory (in quarantine, or for reuse by the same thread).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELMORA_RESIDENT_KEEPS_FREED 1
#endif
#endif
#ifdef KELMORA_RESIDENT_KEEPS_FREED
constexpr bool residentFollowsAlive = false;
#else
constexpr bool residentFollowsAlive = true;
#endif

void raise(std::atomic<std::size_t>& most, std::size_t value)
{
    std::size_t seen = most;
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Answers made per request: "/heavy.json" a text of heavyBytes of its own, "/long.json" one of longBytes,
// "/shown.json" one text kept for all; others a short text. Notes the most bytes of its own answers alive at once
// (made and not yet freed by the server), the most the server counted, and the most the process held.
struct MadeAnswers {
    std::size_t heavyBytes = 2 << 20;
    std::size_t longBytes = 6 << 20;
    std::shared_ptr<const std::string> shown = std::make_shared<const std::string>(std::size_t(1) << 20, 's');
    service::HttpServer* server = nullptr;
    std::atomic<int> made{0};
    std::atomic<std::size_t> alive{0};
    std::atomic<std::size_t> mostAlive{0};
    std::atomic<std::size_t> mostCounted{0};
    std::atomic<std::size_t> mostResident{0};

    void answer(const service::HttpRequest& request, service::HttpResponse& response)
    {
        raise(mostCounted, server->answerBytes());
        raise(mostResident, residentBytes());
        if (request.path == "/shown.json") {
            response.body = "{}";
            response.shared = *shown;
            response.sharedAt = 1;
            response.sharedOwner = shown;
            return;
        }
        const std::size_t bytes = request.path == "/heavy.json" ? heavyBytes
                                : request.path == "/long.json"  ? longBytes
                                                                : 0;
        if (!bytes) {
            response.body = "light";
            return;
        }
        response.body = std::string(bytes, char('a' + made++ % 26));
        raise(mostAlive, alive += bytes);
        // The owner goes with the answer's text: when the server frees it.
        response.sharedOwner = std::shared_ptr<const void>(nullptr, [this, bytes](const void*) { alive -= bytes; });
    }
};

// A server answering with made; options as given.
struct AnswersServer {
    MadeAnswers made;
    service::HttpServer server;

    explicit AnswersServer(const service::HttpServerOptions& options)
        : server(options, [this](const service::HttpRequest& request, service::HttpResponse& response) {
              made.answer(request, response);
          })
    {
        made.server = &server;
    }
};

// A connection of its own that has sent a request for callId, from the given loopback address.
std::unique_ptr<RawConnection> asking(int port, const std::string& callId, const std::string& from = {})
{
    auto connection = std::make_unique<RawConnection>(port, from);
    EXPECT_TRUE(connection->send(rawFormRequest(callId, {}))) << callId;
    return connection;
}

// Clients that ask for callId one after another, each once the one before has its answer (or is closed), so that
// the order their answers are queued in is known; none reads.
std::vector<std::unique_ptr<RawConnection>> askingInTurn(int port, const std::string& callId, int clients)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < clients; ++i) {
        connections.push_back(asking(port, callId));
        EXPECT_TRUE(connections.back()->awaitData(waitLimitMs)) << i;
    }
    return connections;
}


}

// Clients that ask for large answers and never read them: the server holds no more of their answers than its bound
// (what their systems take unread it no longer holds, however much that is), so that the newest, which the bound
// has room for, keep theirs whole; past it, the connections whose answers have waited longest are closed, their
// answers cut short; and a new call is answered.
TEST(HttpServerAnswers, ClientsThatDoNotReadAreClosedLongestWaitingFirstPastTheBound)
{
    constexpr std::size_t answerBytes = 4 << 20;
    service::HttpServerOptions options;
    options.maxAnswerBytes = 4 * answerBytes + (1 << 20);   // four heavy answers and some light ones
    AnswersServer answers(options);
    answers.made.heavyBytes = answerBytes;
    std::string error;
    ASSERT_TRUE(answers.server.start(&error)) << error;

    constexpr int clients = 10;
    const auto connections = askingInTurn(answers.server.port(), "heavy", clients);
    RawConnection fresh(answers.server.port());
    ASSERT_TRUE(fresh.send(rawFormRequest("light", {})));
    EXPECT_EQ(RawConnection::status(fresh.receive(waitLimitMs)), 200);
    // Every answer is queued: those the server still holds are within its bound (the last, queued after the bound
    // was kept, aside).
    EXPECT_LE(answers.server.answerBytes(), options.maxAnswerBytes + answerBytes);

    for (int i = 0; i < clients; ++i) {
        SCOPED_TRACE(i);
        const std::string reply = connections[i]->receive(waitLimitMs);
        const bool whole = RawConnection::bodyBytes(reply) == answerBytes;
        if (i < clients - 4)
            EXPECT_TRUE(whole != connections[i]->closedByService()) << "neither whole nor closed: " << reply.size();
        else
            EXPECT_TRUE(whole) << "an answer the bound had room for was cut at " << reply.size() << " bytes";
    }
}

// A burst of clients that never read, each asking for an answer made for it: the answers made and not yet freed
// stay within the bound and what the workers made past it (one each), whether counted by the server or alive in the
// process, and a new call is answered meanwhile.
TEST(HttpServerAnswers, ABurstOfClientsThatTakeNothingHoldsTheAnswersMadeWithinTheBound)
{
    constexpr std::size_t bound = 8 << 20;
    constexpr int workers = 4, clients = 96;
    service::HttpServerOptions options;
    options.maxAnswerBytes = bound;
    options.workers = workers;
    AnswersServer answers(options);
    std::string error;
    ASSERT_TRUE(answers.server.start(&error)) << error;
    // As the service has it: large blocks are mapped and given back when freed, so that the process holds what
    // is alive rather than what its arenas kept.
    ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    const std::size_t residentBefore = residentBytes();

    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < clients; ++i)   // each from an address of its own, within its bound of requests
        connections.push_back(asking(answers.server.port(), "heavy", "127.0.0." + std::to_string(2 + i)));
    RawConnection fresh(answers.server.port());
    ASSERT_TRUE(fresh.send(rawFormRequest("light", {})));
    EXPECT_EQ(RawConnection::status(fresh.receive(waitLimitMs)), 200);
    for (int i = 0; i < clients; ++i)
        ASSERT_TRUE(connections[size_t(i)]->awaitData(waitLimitMs)) << i;   // answered, or closed

    // (No call of this server is cheap by what it is, whose answers may take an eighth more.)
    const std::size_t most = bound + workers * answers.made.heavyBytes;
    EXPECT_LE(answers.made.mostCounted, most);
    EXPECT_LE(answers.made.mostAlive, most);
    const std::size_t grown = std::max(answers.made.mostResident.load(), residentBefore) - residentBefore;
    if (residentFollowsAlive)
        EXPECT_LE(grown, most + (8 << 20)) << "the process held more than the answers alive and a little";
    EXPECT_EQ(answers.made.made, clients);
}

// A client reading a long answer slowly while clients that never read ask for large answers one after another: the
// server holds no more than its bound of their answers, closing clients that have taken nothing past it rather than
// the reader, which gets its answer whole though it has waited longest.
TEST(HttpServerAnswers, ASlowReaderKeepsItsAnswerWhileClientsThatTakeNothingAreClosed)
{
    service::HttpServerOptions options;
    options.maxAnswerBytes = 8 << 20;   // the long answer and one heavy one
    AnswersServer answers(options);
    std::string error;
    ASSERT_TRUE(answers.server.start(&error)) << error;
    const int port = answers.server.port();

    RawConnection reader(port);
    ASSERT_TRUE(reader.send(rawFormRequest("long", {})));
    std::string reply;
    while (reply.size() < (1u << 20)) {
        const std::string piece = reader.receiveSome(64 * 1024, waitLimitMs);
        ASSERT_FALSE(piece.empty()) << "the reader's answer stopped at " << reply.size() << " bytes";
        reply += piece;
    }
    constexpr int clients = 12;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < clients; ++i) {
        idle.push_back(asking(port, "heavy"));
        ASSERT_TRUE(idle.back()->awaitData(waitLimitMs)) << i;
        reply += reader.receiveSome(64 * 1024, waitLimitMs);   // the reader takes a little of its answer meanwhile
    }
    while (RawConnection::bodyBytes(reply) < answers.made.longBytes) {
        const std::string piece = reader.receiveSome(1 << 20, waitLimitMs);
        if (piece.empty())
            break;
        reply += piece;
    }
    EXPECT_EQ(RawConnection::status(reply), 200);
    EXPECT_EQ(RawConnection::bodyBytes(reply), answers.made.longBytes) << "the reader was cut off";
    // The reader has all of its answer; what the server holds of the others is within its bound (the last aside).
    EXPECT_LE(answers.server.answerBytes(), options.maxAnswerBytes + answers.made.heavyBytes);
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const std::string other = idle[i]->receive(waitLimitMs);
        EXPECT_TRUE((RawConnection::bodyBytes(other) == answers.made.heavyBytes) != idle[i]->closedByService())
            << i << ": neither whole nor closed";
    }
}

// Clients that never read a text the server keeps for many answers: it counts once, so that they are not closed
// however many they are.
TEST(HttpServerAnswers, ASharedTextCountsOnceForAllItsAnswers)
{
    service::HttpServerOptions options;
    options.maxAnswerBytes = 2 << 20;   // two of the shared text
    AnswersServer answers(options);
    std::string error;
    ASSERT_TRUE(answers.server.start(&error)) << error;

    constexpr int clients = 12;
    const auto connections = askingInTurn(answers.server.port(), "shown", clients);
    for (int i = 0; i < clients; ++i)
        EXPECT_EQ(RawConnection::bodyBytes(connections[size_t(i)]->receive(waitLimitMs)), answers.made.shown->size() + 2) << i;
}

// A server stopped while hundreds of answers made by its workers wait to be queued on their connections: each is
// freed once, whether the library, stopping, still sends it or not (the sanitized build sees any answer touched
// after it was freed), and the answers' bytes all go.
TEST(HttpServerAnswers, AServerStoppedWhileAnswersAreQueuedFreesEachOnce)
{
    constexpr int clients = 400;
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
    service::HttpServerOptions options;
    options.workers = 4;
    service::HttpServer server(options, [&](const service::HttpRequest&, service::HttpResponse& response) {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        response.body = std::string(16 * 1024, 'a');
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < clients; ++i)   // from twenty addresses, within their bound of requests
        connections.push_back(asking(server.port(), "heavy", "127.0.0." + std::to_string(2 + i % 20)));
    // Every request is read, each worker has one and the rest wait: they are all let through and the server stops
    // at once.
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return entered == options.workers; }));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server.requestsWaiting() < std::size_t(clients - options.workers) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(server.requestsWaiting(), std::size_t(clients - options.workers));
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    server.stop();
    EXPECT_EQ(server.answerBytes(), 0u);
}

// Past the bound of answers with no client left that takes nothing, a client that read some of its answer and has
// taken nothing lately is cut before one that goes on reading, though the one reading has waited longer. Each is
// seen reading as a first client that takes nothing is cut; then the server's clock moves past the time a reader
// may pause, and only the first reads on. (The clients' systems hold little unread, as a phone's: what one reads,
// the server sends anew, and one that takes nothing leaves the server holding most of its answer.)
TEST(HttpServerAnswers, PastTheBoundAReaderThatStoppedIsCutBeforeOneStillReading)
{
    constexpr std::size_t longBytes = 6 << 20, heavyBytes = 2 << 20;
    std::atomic<std::chrono::steady_clock::rep> clock{0};
    service::HttpServerOptions options;
    options.clock = [&clock] {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(clock));
    };
    options.maxAnswerBytes = 2 * longBytes + heavyBytes + heavyBytes / 2;   // two long answers and a heavy one
    AnswersServer answers(options);
    answers.made.longBytes = longBytes;
    answers.made.heavyBytes = heavyBytes;
    std::string error;
    ASSERT_TRUE(answers.server.start(&error)) << error;
    const int port = answers.server.port();

    const auto readSome = [](RawConnection& connection, std::string& reply) {
        connection.receiveBody(reply, RawConnection::bodyBytes(reply) + (1 << 20), waitLimitMs);
    };
    std::string reading, stopped;
    RawConnection reader(port, {}, 64 * 1024), stops(port, {}, 64 * 1024);
    ASSERT_TRUE(reader.send(rawFormRequest("long", {})));
    readSome(reader, reading);
    ASSERT_TRUE(stops.send(rawFormRequest("long", {})));
    readSome(stops, stopped);
    RawConnection idle(port, {}, 64 * 1024);
    ASSERT_TRUE(idle.send(rawFormRequest("heavy", {})));
    ASSERT_TRUE(idle.awaitData(waitLimitMs));
    // Past the bound: the one that takes nothing is cut, and the readers are seen reading.
    const auto whole = asking(port, "heavy");
    std::string wholeReply;
    whole->receiveBody(wholeReply, heavyBytes, waitLimitMs);
    ASSERT_EQ(RawConnection::bodyBytes(wholeReply), heavyBytes);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (answers.server.answerBytes() > 2 * longBytes && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_LE(answers.server.answerBytes(), 2 * longBytes) << "a finished answer, or one cut, was not freed";

    clock += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(5)).count();
    readSome(reader, reading);
    // Past the bound again, with no client left that takes nothing.
    const auto last = asking(port, "long");
    ASSERT_TRUE(last->awaitData(waitLimitMs));
    reader.receiveBody(reading, longBytes, waitLimitMs);
    EXPECT_EQ(RawConnection::status(reading), 200);
    EXPECT_EQ(RawConnection::bodyBytes(reading), longBytes) << "the client still reading was cut";
    stops.receiveBody(stopped, longBytes, waitLimitMs);
    EXPECT_TRUE((RawConnection::bodyBytes(stopped) == longBytes) != stops.closedByService()) << "neither whole nor cut";
}

// A new client's small answer queued in the same pass of the event thread as a large one that passes the bound, and
// not yet written: its client has had no chance to take any, so it is not taken for one that does not read and cut
// to make room, but answered.
TEST(HttpServerAnswers, ASmallAnswerNotYetSentIsNotCutForALargeOneQueuedWithIt)
{
    constexpr std::size_t heavyBytes = 1 << 20;
    service::HttpServerOptions options;
    options.workers = 1;   // the light answer, then the heavy one, then the next request, in that order
    options.maxAnswerBytes = heavyBytes;   // the heavy answer and the light one pass it
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false, holding = false, released = false;
    // The event thread is held where it asks about a "/hold.json" request's body, until released.
    options.answerBeforeBody = [&](const service::HttpRequest& request,
                                   std::optional<std::uint64_t>) -> std::optional<service::HttpResponse> {
        if (request.path == "/hold.json") {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return std::nullopt;
    };
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    service::HttpServer server(options, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        if (request.path == "/heavy.json") {
            response.body = std::string(heavyBytes, 'h');
            return;
        }
        std::unique_lock lock(mutex);
        if (!std::exchange(entered, true)) {   // the first light request waits until the event thread is held
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        }
        response.body = "light";
    });
    // Released before the server stops, however the test ends.
    const std::unique_ptr<const void, std::function<void(const void*)>> releasedAtEnd(&release,
                                                                                      [&](const void*) { release(); });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int port = server.port();

    const auto light = asking(port, "light", "127.0.0.2");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return entered; }))
            << "the light request did not reach the worker";
    }
    // The heavy request, then another of its client (taken after it: each client's in the order they came).
    const auto heavy = asking(port, "heavy", "127.0.0.3");
    const auto next = asking(port, "light", "127.0.0.3");
    const auto waitFor = [&](std::size_t waiting) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
        while (server.requestsWaiting() != waiting && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return server.requestsWaiting() == waiting;
    };
    ASSERT_TRUE(waitFor(2)) << "the heavy request and the next were not whole and waiting, " << server.requestsWaiting();
    RawConnection holder(port, "127.0.0.4");
    ASSERT_TRUE(holder.send(rawFormRequest("hold", {})));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return holding; }))
            << "the event thread was not held";
    }
    // While the event thread is held, the light answer and then the heavy one are made and handed back to it; the
    // worker has taken the next request once both are.
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    ASSERT_TRUE(waitFor(0)) << "the worker did not take the next request";
    release();

    const std::string reply = light->receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(reply), 200) << "the small answer was cut before it was sent: " << reply.size()
                                                 << " bytes, closed by the service: " << light->closedByService();
}
