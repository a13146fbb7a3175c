#include "service/HttpServer.h"
#include "service/FileSpool.h"

#include "ServiceClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/WaitLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tick = std::chrono::steady_clock::rep;

Tick ticksOf(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)).count();
}

// A server on a clock only the test moves, whose "/held.json" answers only as the test lets it, "/file.json" with a
// file, and others at once. Its request deadlines and idle time-out close nothing while a case runs, unless a case
// says otherwise.
struct RetryServer {
    std::atomic<Tick> clock{0};
    QTemporaryDir files;
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;   // held requests that reached the handler
    int passes = 0;
    bool open = false;
    service::HttpServerOptions options;
    std::unique_ptr<service::HttpServer> server;

    RetryServer()
    {
        options.workers = 4;
        options.requestDeadline = std::chrono::hours(1);
        options.idleTimeout = std::chrono::hours(1);
        options.clock = [this] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(clock.load())); };
    }
    ~RetryServer()
    {
        let(0, true);
        if (server)
            server->stop();
    }
    // Starts the server with the options as the case left them: its port, or 0 (a test failure).
    int start()
    {
        server = std::make_unique<service::HttpServer>(options, [this](const service::HttpRequest& request,
                                                                       service::HttpResponse& response) {
            if (request.path == "/file.json") {
                response.filePath = files.filePath(QStringLiteral("answer.gif")).toStdString();
                return;
            }
            if (request.path == "/held.json") {
                std::unique_lock lock(mutex);
                ++entered;
                changed.notify_all();
                changed.wait(lock, [&] { return open || passes > 0; });
                if (!open)
                    --passes;
            }
            response.body = "answered";
        });
        QFile file(files.filePath(QStringLiteral("answer.gif")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("GIF89a") == 6);
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server->running() ? server->port() : 0;
    }
    void let(int more, bool all = false)
    {
        std::lock_guard lock(mutex);
        passes += more;
        open = open || all;
        changed.notify_all();
    }
    // Waits until `count` held requests have reached the handler; false (with a failure saying so) after the wait
    // limit.
    bool awaitEntered(int count)
    {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return entered >= count; }))
            return true;
        ADD_FAILURE() << entered << " of " << count << " held requests reached the handler";
        return false;
    }
    void advance(double seconds) { clock += ticksOf(seconds); }
};

// Waits, giving way to the server's threads, until done() holds; false (with a failure naming what) after the wait
// limit.
bool awaitThat(const std::function<bool()>& done, const std::string& what)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (done())
        return true;
    ADD_FAILURE() << "waited in vain for " << what;
    return false;
}

std::string plainRequest(const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Sends a request on a connection and expects it answered 200; false (with a failure) otherwise.
bool answered(RawConnection& connection, const std::string& path)
{
    if (!connection.send(plainRequest(path)))
        return false;
    const std::string reply = connection.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(reply), 200) << path << ": " << reply;
    return RawConnection::status(reply) == 200;
}

// The Retry-After of a reply's head; empty when it has none.
std::string retryAfterOf(const std::string& reply)
{
    const std::size_t head = reply.find("\r\n\r\n");
    const std::size_t at = reply.find("\r\nRetry-After: ");
    if (at == std::string::npos || at > head)
        return {};
    const std::size_t start = at + 15;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

// Client 127.0.0.5 made requests that each took `seconds` on the server's clock from whole to end, the clock then
// moved on `later` seconds; it keeps as many in progress as it may (two), and sends one more.
std::string pastTheBoundOfRequests(RetryServer& rig, double seconds, double later, const char* other = nullptr)
{
    rig.options.maxRequestsPerAddress = 2;
    const int port = rig.start();
    const std::string client = "127.0.0.5";
    RawConnection first(port, other ? other : client.c_str()), second(port, other ? other : client.c_str());
    EXPECT_TRUE(first.send(plainRequest("/held.json")) && second.send(plainRequest("/held.json")));
    if (!rig.awaitEntered(2))
        return {};
    rig.advance(seconds);
    rig.let(2);
    for (RawConnection* connection : {&first, &second})
        EXPECT_EQ(RawConnection::status(connection->receive(waitLimitMs)), 200);
    // The next request on each connection is read only once the one before it ended, and was noted.
    if (!answered(first, "/light.json") || !answered(second, "/light.json"))
        return {};
    rig.advance(later);
    RawConnection third(port, client), fourth(port, client), past(port, client);
    EXPECT_TRUE(third.send(plainRequest("/held.json")) && fourth.send(plainRequest("/held.json")));
    if (!rig.awaitEntered(4))
        return {};
    EXPECT_TRUE(past.send(plainRequest("/light.json")));
    const std::string reply = past.receive(waitLimitMs);
    rig.let(0, true);
    return reply;
}

// A request read whole while the server stops, which takes `restartSeconds` to start.
std::string whileStopping(RetryServer& rig, double restartSeconds)
{
    rig.options.restartSeconds = restartSeconds;
    const int port = rig.start();
    RawConnection kept(port), held(port);
    if (!answered(kept, "/light.json"))
        return {};
    EXPECT_TRUE(held.send(plainRequest("/held.json")));
    if (!rig.awaitEntered(1))
        return {};
    // The stop waits for the held request, and meanwhile the kept connection asks again.
    std::thread stopping([&] { rig.server->stop(); });
    std::string reply;
    if (awaitThat([&] { return rig.server->stopping(); }, "the server to begin stopping") && kept.send(plainRequest("/light.json")))
        reply = kept.receive(waitLimitMs);
    rig.let(0, true);
    stopping.join();
    return reply;
}

// A file asked for when the process has no descriptor left, the server's idle time-out `idleSeconds`.
std::string withoutDescriptors(RetryServer& rig, int idleSeconds)
{
    rig.options.idleTimeout = std::chrono::seconds(idleSeconds);
    const int port = rig.start();
    RawConnection connection(port);
    if (!answered(connection, "/light.json"))
        return {};
    std::string reply;
    runWithoutFreeDescriptors([&] {
        if (connection.send(plainRequest("/file.json")))
            reply = connection.receive(waitLimitMs);
    });
    return reply;
}

std::string uploadField(const std::string& name, const std::string& value, bool file = false)
{
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
           (file ? std::string("; filename=\"movie.mov\"\r\nContent-Type: video/quicktime") : std::string()) +
           "\r\n\r\n" + value + "\r\n";
}

std::string uploadHead(std::size_t bodyBytes)
{
    return "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
           "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
}

std::uint64_t bytesIn(const QTemporaryDir& dir)
{
    std::uint64_t bytes = 0;
    for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
        bytes += std::uint64_t(file.size());
    return bytes;
}

// Of a 1 MiB spool, the files being received hold the three quarters of a MiB that came over `seconds` of the
// server's clock of an upload of 2 MiB; another upload of 500 KiB comes. The expected wait: the first upload's rest
// at its rate so far, rounded up, and at most a minute. (The spool writes a file a buffer at a time: the test knows
// the first buffers' bytes were read once they are on disk, and the few sent after them may still be on their way.)
struct SpoolCase {
    std::string reply;
    std::int64_t fewest = 0, most = 0;
};
SpoolCase pastTheSpoolsRoom(RetryServer& rig, double seconds)
{
    QTemporaryDir spool;
    rig.options.spoolDir = spool.path().toStdString();
    rig.options.spoolFiles = [](const service::HttpRequest&) { return true; };
    rig.options.maxSpooledBytes = 1 << 20;
    rig.options.minBodyRate = 1;
    const int port = rig.start();
    const std::string movieStart = uploadField("kmr_token", "t0ken") + "--b\r\nContent-Disposition: form-data; "
                                   "name=\"upload\"; filename=\"movie.mov\"\r\nContent-Type: video/quicktime\r\n\r\n";
    constexpr std::size_t movieBytes = 2 << 20, heldBack = 8, sentBytes = 3 * service::FileSpool::bufferBytes + heldBack;
    const std::size_t bodyBytes = movieStart.size() + movieBytes + 2 + 5 + 2;   // "\r\n--b--\r\n"
    RawConnection holder(port);
    EXPECT_TRUE(holder.send(uploadHead(bodyBytes) + movieStart + std::string(sentBytes, 'm')));
    if (!awaitThat([&] { return bytesIn(spool) >= 3 * service::FileSpool::bufferBytes; }, "the first upload's movie to be written"))
        return {};
    rig.advance(seconds);
    const std::string other = uploadField("kmr_token", "t0ken") + uploadField("upload", std::string(500 * 1024, 'n'), true) + "--b--\r\n";
    RawConnection refused(port);
    SpoolCase result;
    if (refused.send(uploadHead(other.size()) + other))
        result.reply = refused.receive(waitLimitMs);
    const auto expected = [&](std::size_t came) {
        const double rest = double(bodyBytes - came);
        return seconds == 0 ? 1 : service::retryAfterSeconds(std::min(60.0, rest / (double(came) / seconds)));
    };
    const std::size_t sent = movieStart.size() + sentBytes;
    result.fewest = expected(sent);
    result.most = expected(sent - heldBack);
    return result;
}

}

// Every refusal for now the server makes itself carries the wait it expects before the request can be taken, as
// Retry-After in whole seconds (at least one): past a client's bound of requests in progress, the longest its
// requests (or, when it made none lately, anyone's) lately took, fading as it ages, at most a minute; while
// stopping, what a restart takes; with no descriptor left for a file, the idle time-out by which every still
// connection has given its back; with no room for a body's files, when the bodies being received are expected to
// have given back enough, at the rate they came so far, at most a minute (their ends are their senders' doing).
TEST(HttpServerRetryAfter, EachRefusalForNowSaysTheWaitTheServerExpects)
{
    struct Case {
        const char* what;
        int status;
        std::function<SpoolCase(RetryServer&)> drive;   // the reply and the wait expected (fewest to most seconds)
    };
    const auto exactly = [](std::function<std::string(RetryServer&)> drive, std::int64_t seconds) {
        return [drive = std::move(drive), seconds](RetryServer& rig) { return SpoolCase{drive(rig), seconds, seconds}; };
    };
    const auto bound = [&](double seconds, double later, std::int64_t expected, const char* other = nullptr) {
        return exactly([=](RetryServer& rig) { return pastTheBoundOfRequests(rig, seconds, later, other); }, expected);
    };
    const Case cases[] = {
        {"past the bound of requests, each instant", 429, bound(0, 0, 1)},
        {"past the bound of requests, each 7.5 s", 429, bound(7.5, 0, 8)},
        {"past the bound of requests, each 30 s", 429, bound(30, 0, 30)},
        {"past the bound of requests, each 30 s, ten seconds ago", 429, bound(30, 10, 15)},
        {"past the bound of requests, each 10 minutes", 429, bound(600, 0, 60)},
        {"past the bound of requests, none lately but another client's of 12 s", 429, bound(12, 0, 12, "127.0.0.9")},
        {"stopping, a start instant", 503, exactly([](RetryServer& rig) { return whileStopping(rig, 0); }, 1)},
        {"stopping, a start of 12.4 s", 503, exactly([](RetryServer& rig) { return whileStopping(rig, 12.4); }, 13)},
        {"no descriptor, idle time-out 15 s", 503, exactly([](RetryServer& rig) { return withoutDescriptors(rig, 15); }, 15)},
        {"no descriptor, idle time-out 40 s", 503, exactly([](RetryServer& rig) { return withoutDescriptors(rig, 40); }, 40)},
        {"no room for the body, the others' bodies all come at once", 503, [](RetryServer& rig) { return pastTheSpoolsRoom(rig, 0); }},
        {"no room for the body, the others' three quarters of a MiB in 10 s", 503, [](RetryServer& rig) { return pastTheSpoolsRoom(rig, 10); }},
        {"no room for the body, the others' three quarters of a MiB in 40 s", 503, [](RetryServer& rig) { return pastTheSpoolsRoom(rig, 40); }},
        {"no room for the body, the others' three quarters of a MiB in an hour", 503, [](RetryServer& rig) { return pastTheSpoolsRoom(rig, 3600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RetryServer rig;
        const SpoolCase result = c.drive(rig);
        ASSERT_EQ(RawConnection::status(result.reply), c.status) << result.reply;
        const std::string retryAfter = retryAfterOf(result.reply);
        ASSERT_FALSE(retryAfter.empty()) << result.reply;
        ASSERT_EQ(retryAfter.find_first_not_of("0123456789"), std::string::npos) << retryAfter;
        const std::int64_t seconds = std::stoll(retryAfter);
        EXPECT_GE(seconds, 1);
        EXPECT_GE(seconds, result.fewest);
        EXPECT_LE(seconds, result.most);
    }
}
