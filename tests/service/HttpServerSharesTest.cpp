#include "service/HttpServer.h"
#include "service/FileSpool.h"

#include "ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kibibyte = 1024, mebibyte = 1024 * kibibyte;

// Waits, giving way to the server's threads, until done() holds; false after the wait limit.
bool awaitShares(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return done();
}

std::uint64_t spooledOnDisk(const QTemporaryDir& dir)
{
    std::uint64_t bytes = 0;
    for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
        bytes += std::uint64_t(file.size());
    return bytes;
}

// An upload of `token`'s with a movie of movieBytes, of which the first `sent` bytes are given (all when whole).
std::string uploadOf(const std::string& token, std::size_t movieBytes, std::size_t sent, bool whole = false)
{
    const std::string start = "--b\r\nContent-Disposition: form-data; name=\"kmr_token\"\r\n\r\n" + token +
                              "\r\n--b\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"m.mov\"\r\n\r\n";
    const std::string end = "\r\n--b--\r\n";
    return "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
           "Content-Length: " + std::to_string(start.size() + movieBytes + end.size()) + "\r\n\r\n" + start +
           std::string(whole ? movieBytes : sent, 'm') + (whole ? end : std::string());
}

std::int64_t waitNamed(const std::string& reply)
{
    const std::size_t at = reply.find("\r\nRetry-After: ");
    return at == std::string::npos ? 0 : std::atoll(reply.c_str() + at + 15);
}

}

// Of the room the files being received may hold (8 MiB here), one client (an address) holds at most its share (2.5
// MiB) and one sender (a person, known from the token its fields give before its file) at most its own (1.5 MiB),
// each of their bodies counted by the size it says it has: a body that would pass its address's or its sender's
// share is refused 429 at the start of its file, with the wait until that address's or sender's own uploads are
// expected to have given back room (at most a minute), while another address's upload of another sender is taken.
// A body whose sender is no one is refused before anything of it is written.
TEST(HttpServerShares, NoAddressOrSenderHoldsTheRoomOthersNeed)
{
    QTemporaryDir spool;
    ASSERT_TRUE(spool.isValid());
    service::HttpServerOptions options;
    options.workers = 1;
    options.spoolDir = spool.path().toStdString();
    options.spoolFiles = [](const service::HttpRequest&) { return true; };
    options.maxSpooledBodyBytes = 8 * mebibyte;
    options.maxSpooledBytes = 8 * mebibyte;
    options.maxSpooledBytesPerClient = 5 * mebibyte / 2;
    options.maxSpooledBytesPerSender = 3 * mebibyte / 2;
    // The uploads held open send nothing more while the test lasts, however long that takes here.
    options.requestDeadline = std::chrono::hours(1);
    options.idleTimeout = std::chrono::hours(1);
    options.senderOf = [](const service::HttpRequest& request) {
        service::HttpServerOptions::Sender sender;
        const auto token = request.parts.find("kmr_token");
        if (token == request.parts.end() || token->second.content == "nobody") {
            service::HttpResponse refused;
            refused.status = 401;
            refused.body = "the token is not valid";
            sender.answer = refused;
        } else {
            sender.key = token->second.content;
        }
        return sender;
    };
    service::HttpServer server(options, [](const service::HttpRequest&, service::HttpResponse& response) {
        response.body = "taken";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int port = server.port();

    // Nothing of a body whose sender is no one is written, however much of it comes.
    RawConnection nobody(port, "127.0.0.9");
    ASSERT_TRUE(nobody.send(uploadOf("nobody", 2 * mebibyte, service::FileSpool::bufferBytes + 1)));
    const std::string refused = nobody.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(refused), 401) << refused;
    EXPECT_EQ(spooledOnDisk(spool), 0u);
    EXPECT_TRUE(QDir(spool.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Uploads held open, each with half of a movie of 1 MiB come: Ada's from one address, Ben's and Cy's from another.
    const struct {
        const char* from;
        const char* token;
    } holders[] = {{"127.0.0.2", "ada"}, {"127.0.0.5", "ben"}, {"127.0.0.5", "cy"}};
    std::vector<std::unique_ptr<RawConnection>> held;
    for (const auto& holder : holders) {
        held.push_back(std::make_unique<RawConnection>(port, holder.from));
        ASSERT_TRUE(held.back()->send(uploadOf(holder.token, mebibyte, mebibyte / 2)));
    }
    ASSERT_TRUE(awaitShares([&] { return spooledOnDisk(spool) == 3 * mebibyte / 2; })) << spooledOnDisk(spool);

    const struct {
        const char* what;
        const char* from;
        const char* token;
        int status;
        const char* reason;
    } cases[] = {
        {"Ada's from another address: past her share", "127.0.0.3", "ada", 429, "too many uploads by this person at once"},
        {"Dee's from Ben's and Cy's address: past its share", "127.0.0.5", "dee", 429,
         "too many uploads from this address at once"},
        {"Dee's from an address of her own", "127.0.0.6", "dee", 200, "taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port, c.from);
        ASSERT_TRUE(connection.send(uploadOf(c.token, 768 * kibibyte, 0, true)));
        const std::string reply = connection.receive(waitLimitMs);
        EXPECT_EQ(RawConnection::status(reply), c.status) << reply.substr(0, 300);
        EXPECT_NE(reply.find(c.reason), std::string::npos) << reply.substr(0, 300);
        if (c.status == 429) {
            EXPECT_GE(waitNamed(reply), 1) << reply.substr(0, 300);
            EXPECT_LE(waitNamed(reply), 60) << reply.substr(0, 300);
        }
    }
    held.clear();
    EXPECT_TRUE(awaitShares([&] { return server.spooledBytes() == 0; })) << server.spooledBytes();
    server.stop();
}

// Of the memory bodies may hold together (4 MiB here), one client holds at most its share (1 MiB), counted as the
// bodies come: its body past it closes its own connection, and another client's body is taken meanwhile.
TEST(HttpServerShares, NoClientHoldsTheBodyMemoryOthersNeed)
{
    service::HttpServerOptions options;
    options.workers = 1;
    options.maxBodyBytes = 2 * mebibyte;
    options.maxBufferedBytes = 4 * mebibyte;
    options.maxBufferedBytesPerClient = mebibyte;
    options.requestDeadline = std::chrono::hours(1);
    options.idleTimeout = std::chrono::hours(1);
    service::HttpServer server(options, [](const service::HttpRequest&, service::HttpResponse& response) {
        response.body = "taken";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const auto body = [](std::size_t bytes, std::size_t sent) {
        return "POST /put.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(bytes) + "\r\n\r\n" + std::string(sent, 'b');
    };
    RawConnection holder(server.port(), "127.0.0.2");
    ASSERT_TRUE(holder.send(body(2 * mebibyte, mebibyte - kibibyte)));
    ASSERT_TRUE(awaitShares([&] { return server.bodyBytesHeld() == mebibyte - kibibyte; })) << server.bodyBytesHeld();

    RawConnection more(server.port(), "127.0.0.2");
    more.send(body(512 * kibibyte, 512 * kibibyte));
    EXPECT_EQ(RawConnection::status(more.receive(waitLimitMs)), 0) << "the client's body past its share was taken";
    EXPECT_TRUE(more.closedByService());

    RawConnection other(server.port(), "127.0.0.3");
    ASSERT_TRUE(other.send(body(512 * kibibyte, 512 * kibibyte)));
    const std::string reply = other.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(reply), 200) << reply.substr(0, 300);
    server.stop();
}
