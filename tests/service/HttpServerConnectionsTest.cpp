#include "service/HttpServer.h"

#include "ServiceClient.h"
#include "tests/support/HoldGate.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

namespace {

// A server's options whose deadlines are kept by `clock`, which only the test moves; nothing idle is closed.
service::HttpServerOptions onClock(std::atomic<std::chrono::steady_clock::rep>& clock)
{
    service::HttpServerOptions options;
    options.workers = 1;
    options.requestDeadline = std::chrono::seconds(30);
    options.clock = [&clock] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(clock)); };
    options.idleTimeout = std::chrono::hours(1);
    return options;
}

// A bound of connections a test fills: the address's, or the server's.
struct ConnectionBound {
    const char* name;
    unsigned perAddress;
    unsigned all;
};

// Sends a request in pieces, moving the server's clock on by each piece's time once the server holds the body sent
// so far (or has closed the connection), and has it close what is then past its deadline; false once it closed the
// connection.
struct SlowSender {
    service::HttpServer& server;
    std::atomic<std::chrono::steady_clock::rep>& clock;
    RawConnection& connection;
    std::size_t bodySent = 0;

    bool send(const std::string& piece, std::size_t ofBody, std::chrono::steady_clock::duration after)
    {
        if (!connection.send(piece))
            return false;
        bodySent += ofBody;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
        while (server.bodyBytesHeld() < bodySent && !connection.awaitData(0) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        clock += after.count();
        return server.closeOverdue() == 0;
    }
};

}

// A request's headers must come whole within its deadline, and its body must then keep coming at the least rate
// bodies must come at: a large body sent slowly but steadily over minutes is taken whole and answered, while
// headers dripped past the deadline, a body that comes below the rate, and one that comes quickly and then drips
// are cut off.
TEST(HttpServerConnections, ABodyThatKeepsComingIsTakenWholeWhileOnesTooSlowAreCutOff)
{
    using namespace std::chrono_literals;
    constexpr std::size_t rate = 8 * 1024;
    constexpr std::size_t piece = 16 * 1024;
    constexpr std::size_t bodyBytes = 4 << 20;
    const auto pieceTime = [](double timesTheRate) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(piece) / (timesTheRate * double(rate))));
    };
    const struct {
        const char* name;
        std::size_t atOnce;      // of the body, sent with the headers
        double timesTheRate;     // at which the rest of the body comes
        bool taken;
    } cases[] = {
        {"steadily at twice the least rate, over eight minutes", 0, 2, true},
        {"steadily at just over the least rate", 0, 1.05, true},
        {"at half the least rate", 0, 0.5, false},
        {"the most of it at once, then at a tenth of the rate", bodyBytes - 64 * piece, 0.1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::chrono::steady_clock::rep> clock{0};
        service::HttpServerOptions options = onClock(clock);
        options.minBodyRate = rate;
        service::HttpServer server(options, [](const service::HttpRequest& request, service::HttpResponse& response) {
            response.body = std::to_string(request.body.size());
        });
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;

        RawConnection connection(server.port());
        SlowSender sender{server, clock, connection};
        const std::string body(bodyBytes, 'b');
        bool whole = sender.send("POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n" + body.substr(0, c.atOnce),
                                 c.atOnce, 0s);
        for (std::size_t at = c.atOnce; whole && at < bodyBytes; at += piece)
            whole = sender.send(body.substr(at, piece), piece, pieceTime(c.timesTheRate));
        const std::string reply = connection.receive(waitLimitMs);
        if (c.taken) {
            EXPECT_TRUE(whole);
            EXPECT_EQ(RawConnection::status(reply), 200);
            EXPECT_TRUE(reply.ends_with("\r\n\r\n" + std::to_string(bodyBytes))) << "the body was not taken whole";
            EXPECT_GT(std::chrono::steady_clock::duration(clock), 2 * options.requestDeadline);
        } else {
            EXPECT_FALSE(whole) << "a body slower than the least rate was read to its end";
            EXPECT_TRUE(connection.closedByService());
            EXPECT_EQ(RawConnection::status(reply), 0);
        }
    }
}

// Headers that come a byte a second are cut off once the deadline from the connection's start has passed, whatever
// of them has come.
TEST(HttpServerConnections, HeadersDrippedPastTheDeadlineAreCutOff)
{
    using namespace std::chrono_literals;
    std::atomic<std::chrono::steady_clock::rep> clock{0};
    service::HttpServer server(onClock(clock), [](const service::HttpRequest&, service::HttpResponse& response) {
        response.body = "light";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    // The connection has started (its deadline counts from then) before any time passes.
    RawConnection connection(server.port());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (server.connectionsOpen() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(server.connectionsOpen(), 1u);
    // A byte every second: far more than its connection's memory takes in the time, yet too slow.
    const std::string request = "GET /light.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(60, 's') + "\r\n\r\n";
    SlowSender sender{server, clock, connection};
    std::size_t sent = 0;
    while (sent < request.size() && sender.send(request.substr(sent, 1), 0, 1s))
        ++sent;
    EXPECT_LT(sent, request.size()) << "headers dripped over " << request.size() << " s were taken";
    EXPECT_GE(sent, 29u) << "headers were cut off within their deadline";
    connection.receive(waitLimitMs);
    EXPECT_TRUE(connection.closedByService());
}

// A client reading a long answer, then connections from its address that ask and never read, past a bound of
// connections (the address's, or the server's): the connections closed for room are theirs, the longest waiting
// first, never the reader's, though it has waited longest, and the reader gets its whole answer. (The server's
// clock stands still: a client seen reading is reading as long as the test lasts.)
TEST(HttpServerConnections, AtABoundOfConnectionsAnAnswerBeingReadIsNotClosed)
{
    const ConnectionBound cases[] = {
        {"the address's bound", 8, 4096},
        {"the server's bound", 256, 12},
    };
    constexpr std::size_t longBytes = 6 << 20;
    constexpr int nonReaders = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::chrono::steady_clock::rep> clock{0};
        service::HttpServerOptions options = onClock(clock);
        options.workers = 2;
        options.maxConnectionsPerAddress = c.perAddress;
        options.maxConnections = c.all;
        service::HttpServer server(options, [](const service::HttpRequest& request, service::HttpResponse& response) {
            response.body = request.path == "/long.json"    ? std::string(longBytes, 'l')
                            : request.path == "/heavy.json" ? std::string(1 << 20, 'h')
                                                            : std::string("light");
        });
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        const int port = server.port();

        RawConnection reader(port, "127.0.0.5");
        ASSERT_TRUE(reader.send(rawFormRequest("long", {})));
        std::string reply;
        reader.receiveBody(reply, 1 << 20, waitLimitMs);
        ASSERT_GE(RawConnection::bodyBytes(reply), std::size_t(1) << 20) << "the reader's answer stopped";
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < nonReaders; ++i) {
            // One at a time, each answered before the next comes: the order they wait in is the order they came.
            idle.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
            ASSERT_TRUE(idle.back()->send(rawFormRequest("heavy", {})));
            ASSERT_TRUE(idle.back()->awaitData(waitLimitMs)) << i;
        }
        reader.receiveBody(reply, longBytes, waitLimitMs);
        EXPECT_EQ(RawConnection::status(reply), 200);
        EXPECT_EQ(RawConnection::bodyBytes(reply), longBytes) << "the reader's answer was cut";
        // Room was made: the connection that had waited longest after the reader's was closed.
        while (!idle.front()->receive(waitLimitMs).empty() && !idle.front()->closedByService()) {
        }
        EXPECT_TRUE(idle.front()->closedByService()) << "no connection was closed for room";
    }
}

// An upload whose body keeps coming, a stalled one, and then, one after another, connections from the same address
// that send nothing or half a request's head, past a bound of connections (the address's, or the server's): those
// closed for room are the ones longest without a byte, the stalled upload first, never the one whose body is coming,
// though it began first; it is taken whole. (The server's clock moves on past the time a moving connection is spared
// for before each piece of the body: only the piece just sent spares it.)
TEST(HttpServerConnections, AtABoundOfConnectionsABodyThatKeepsComingIsNotClosed)
{
    using namespace std::chrono_literals;
    const ConnectionBound cases[] = {
        {"the address's bound", 8, 4096},
        {"the server's bound", 256, 8},
    };
    constexpr std::size_t piece = 16 * 1024;
    constexpr int crowd = 24;
    const std::string halfHead = "GET /light.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ";
    const auto uploadHead = [](std::size_t bodyBytes) {
        return "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
               "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned bound = std::min(c.perAddress, c.all);
        std::atomic<std::chrono::steady_clock::rep> clock{0};
        service::HttpServerOptions options = onClock(clock);
        options.maxConnectionsPerAddress = c.perAddress;
        options.maxConnections = c.all;
        options.requestDeadline = std::chrono::hours(1);   // nothing but the bound closes a connection
        service::HttpServer server(options, [](const service::HttpRequest& request, service::HttpResponse& response) {
            response.body = std::to_string(request.body.size());
        });
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        const int port = server.port();

        std::size_t bodyHeld = 0;   // of both uploads, while their connections are open
        const auto sendBody = [&](RawConnection& connection, const std::string& head, std::size_t bytes) {
            if (!connection.send(head + std::string(bytes, 'b')))
                return false;
            bodyHeld += bytes;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
            while (server.bodyBytesHeld() < bodyHeld && !connection.awaitData(0) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            return server.bodyBytesHeld() >= bodyHeld;
        };
        const std::size_t uploadBytes = piece * (crowd + 2);
        RawConnection upload(port, "127.0.0.5");
        ASSERT_TRUE(sendBody(upload, uploadHead(uploadBytes), piece));
        RawConnection stalled(port, "127.0.0.5");
        ASSERT_TRUE(sendBody(stalled, uploadHead(uploadBytes), piece));
        ASSERT_TRUE(awaitHeld(server, 2));

        // The connections that wait, in the order they are expected to be closed for room.
        std::deque<RawConnection*> waiting{&stalled};
        std::vector<std::unique_ptr<RawConnection>> others;
        for (int i = 0; i < crowd; ++i) {
            SCOPED_TRACE(i);
            clock += std::chrono::steady_clock::duration(3s).count();
            ASSERT_TRUE(sendBody(upload, {}, piece)) << "the upload was closed";
            RawConnection& other = *others.emplace_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
            if (i % 2 == 1)
                ASSERT_TRUE(other.send(halfHead));
            waiting.push_back(&other);
            if (others.size() + 2 <= bound) {
                ASSERT_TRUE(awaitHeld(server, others.size() + 2));
                continue;
            }
            // Taken, and one closed for it: the one longest without a byte (and, once it has ended, none more).
            RawConnection& longest = *waiting.front();
            waiting.pop_front();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
            while (!longest.awaitData(0) && !upload.awaitData(0) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            ASSERT_FALSE(upload.awaitData(0)) << "the upload was closed";
            EXPECT_TRUE(longest.receive(0).empty() && longest.closedByService())
                << "the connection longest without a byte is open";
            ASSERT_TRUE(awaitHeld(server, bound));
            if (&longest == &stalled)
                bodyHeld -= piece;
        }
        ASSERT_TRUE(upload.send(std::string(piece, 'b')));
        const std::string reply = upload.receive(waitLimitMs);
        EXPECT_EQ(RawConnection::status(reply), 200);
        EXPECT_TRUE(reply.ends_with("\r\n\r\n" + std::to_string(uploadBytes))) << "the upload was not taken whole";
        for (RawConnection* connection : waiting)
            EXPECT_FALSE(connection->awaitData(0)) << "a connection that was not the longest without a byte was closed";
    }
}

// At the server's bound of connections, when every connection of the client that holds the most is being read, a
// client that holds fewer does not lose its own for a new client's room: nothing is closed, and the new client's
// call is answered within the room kept for connections being closed. (The server's clock stands still; the
// readers' systems hold little unread, as a phone's.)
TEST(HttpServerConnections, AtTheServersBoundAClientHoldingFewerIsNotClosedForThoseBeingRead)
{
    constexpr std::size_t longBytes = 6 << 20;
    std::atomic<std::chrono::steady_clock::rep> clock{0};
    service::HttpServerOptions options = onClock(clock);
    options.workers = 2;
    options.maxConnections = 4;
    service::HttpServer server(options, [](const service::HttpRequest& request, service::HttpResponse& response) {
        response.body = request.path == "/long.json" ? std::string(longBytes, 'l') : std::string("light");
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int port = server.port();

    std::vector<std::unique_ptr<RawConnection>> readers;
    std::vector<std::string> replies(3);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        readers.push_back(std::make_unique<RawConnection>(port, "127.0.0.5", 64 * 1024));
        ASSERT_TRUE(readers.back()->send(rawFormRequest("long", {})));
        readers.back()->receiveBody(replies[i], 1 << 20, waitLimitMs);
        ASSERT_GE(RawConnection::bodyBytes(replies[i]), std::size_t(1) << 20) << i;
    }
    RawConnection fewer(port, "127.0.0.6");
    ASSERT_TRUE(awaitHeld(server, 4));

    RawConnection call(port, "127.0.0.7");
    ASSERT_TRUE(call.send(rawFormRequest("light", {})));
    EXPECT_EQ(RawConnection::status(call.receive(waitLimitMs)), 200);
    EXPECT_FALSE(fewer.awaitData(0)) << "the connection of a client that holds fewer was closed";
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers[i]->receiveBody(replies[i], longBytes, waitLimitMs);
        EXPECT_EQ(RawConnection::bodyBytes(replies[i]), longBytes) << i << ": a reader was cut";
    }
}

// A client that closes each connection once it is answered and opens another for its next call, at the server's
// bound of connections while those closed for room are still being ended: the connection it closed is not yet seen
// to end by the server, whose event thread is held, yet its next call is taken and answered, not closed as one of a
// client that holds the most.
TEST(HttpServerConnections, AtTheServersBoundAClientThatClosesEachConnectionHasItsNextCallAnswered)
{
    EventThreadHold eventThread;
    service::HttpServerOptions options;
    options.workers = 2;
    options.maxConnections = 4;   // and one more while those closed are being ended
    options.requestDeadline = options.idleTimeout = std::chrono::hours(1);
    options.ownLane = eventThread.ownLane();
    service::HttpServer server(options, [](const service::HttpRequest&, service::HttpResponse& response) {
        response.body = "light";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int port = server.port();
    const auto released = eventThread.releasedAtEnd();

    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 2; ++i)
        silent.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
    auto first = std::make_unique<RawConnection>(port, "127.0.0.6");
    ASSERT_TRUE(first->send(rawFormRequest("light", {})));
    ASSERT_EQ(RawConnection::status(first->receive(waitLimitMs)), 200);
    RawConnection hold(port, "127.0.0.3");
    ASSERT_TRUE(hold.send(rawFormRequest("hold", {})));
    ASSERT_TRUE(eventThread.awaitHolding());
    ASSERT_TRUE(awaitHeld(server, 4));
    // The client ends its connection; then another silent one past the bound closes one of the two for room, which
    // the held event thread does not end.
    first.reset();
    silent.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
    ASSERT_TRUE(awaitHeld(server, 5));

    RawConnection next(port, "127.0.0.6");
    ASSERT_TRUE(next.send(rawFormRequest("light", {})));
    eventThread.release();
    EXPECT_EQ(RawConnection::status(next.receive(waitLimitMs)), 200) << "the client's next call was closed";
}

// At the server's bound of connections, a client holds the most, every one of its connections a worker's, and
// another client holds one kept-alive connection: a new client's call is taken and answered and the other client's
// connection is not closed for it (a client that holds fewer never makes room for another's, however few those are
// that wait); the next connection of the client that holds the most is the one closed.
TEST(HttpServerConnections, AtTheServersBoundWhileTheMostHoldingClientsConnectionsAreWorkersNoOtherClientsIsClosed)
{
    HoldGate gate;
    service::HttpServerOptions options;
    options.workers = 4;
    options.maxConnections = 4;   // and one more while those closed are being ended
    options.requestDeadline = options.idleTimeout = std::chrono::hours(1);
    service::HttpServer server(options, [&gate](const service::HttpRequest& request, service::HttpResponse& response) {
        if (request.path == "/hold.json")
            gate.arriveAndWait();
        response.body = "light";
    });
    const std::unique_ptr<HoldGate, void (*)(HoldGate*)> releasedAtEnd(&gate, [](HoldGate* held) { held->release(); });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int port = server.port();

    std::vector<std::unique_ptr<RawConnection>> most;
    for (int i = 0; i < 3; ++i) {
        most.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
        ASSERT_TRUE(most.back()->send(rawFormRequest("hold", {})));
    }
    ASSERT_TRUE(gate.awaitArrived(3, std::chrono::milliseconds(waitLimitMs))) << "the workers did not take the requests of the client that holds the most";
    RawConnection fewer(port, "127.0.0.6");
    ASSERT_TRUE(fewer.send(rawFormRequest("light", {})));
    ASSERT_EQ(RawConnection::status(fewer.receive(waitLimitMs)), 200);
    ASSERT_TRUE(awaitHeld(server, 4));

    {
        RawConnection call(port, "127.0.0.7");
        ASSERT_TRUE(call.send(rawFormRequest("light", {})));
        EXPECT_EQ(RawConnection::status(call.receive(waitLimitMs)), 200) << "a new client's call was left unanswered";
        EXPECT_FALSE(fewer.awaitData(0)) << "the connection of a client that holds fewer was closed";
    }
    ASSERT_TRUE(awaitHeld(server, 4));
    ASSERT_TRUE(fewer.send(rawFormRequest("light", {})));
    EXPECT_EQ(RawConnection::status(fewer.receive(waitLimitMs)), 200) << "the kept-alive connection was closed";

    // The server is at its bound again: the most holding client's own next connection is closed at once.
    RawConnection past(port, "127.0.0.5");
    past.receive(waitLimitMs);
    EXPECT_TRUE(past.closedByService()) << "the next connection of the client that holds the most is open";
    EXPECT_FALSE(fewer.awaitData(0)) << "the connection of a client that holds fewer was closed";
    gate.release();
    for (const auto& held : most)
        EXPECT_EQ(RawConnection::status(held->receive(waitLimitMs)), 200);
}
