#include "service/HttpServer.h"

#include "ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A field cap small enough for the query to carry one past it.
constexpr std::size_t cap = 1000;

std::string escapedBytes(std::size_t count)
{
    std::string escaped;
    for (std::size_t i = 0; i < count; ++i)
        escaped += "%C3";
    return escaped;
}

}

// Every field is held to the cap, whatever its encoding: one past it is refused before the handler runs (and before
// it is copied out of the body), one at it reaches the handler whole. A url-encoded field is measured as it decodes;
// a file part is an upload, held to the body's bound instead.
TEST(HttpServerForms, EveryFieldIsHeldToTheCapWhateverItsEncoding)
{
    service::HttpServerOptions options;
    options.workers = 1;
    options.maxFieldBytes = cap;
    std::atomic<int> handled = 0;
    service::HttpServer server(options, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        ++handled;
        std::size_t longest = 0;
        for (const auto& [name, part] : request.parts)
            longest = std::max(longest, part.content.size());
        for (const auto& [name, value] : request.params)
            longest = std::max({longest, name.size(), value.size()});
        response.body = std::to_string(longest);
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    const std::string multipartHead = "multipart/form-data; boundary=b";
    const auto multipart = [](const std::string& value, const char* filename) {
        return "--b\r\nContent-Disposition: form-data; name=\"f\"" +
               (filename ? "; filename=\"" + std::string(filename) + "\"" : std::string()) + "\r\n\r\n" + value +
               "\r\n--b--\r\n";
    };
    const std::string urlHead = "application/x-www-form-urlencoded";
    struct Case {
        const char* what;
        std::string target;        // after "POST /call.json"
        std::string contentType;
        std::string body;
        int status;
        std::size_t longest;       // the longest field the handler sees
    };
    const Case cases[] = {
        {"multipart at the cap", "", multipartHead, multipart(std::string(cap, 'x'), nullptr), 200, cap},
        {"multipart past it", "", multipartHead, multipart(std::string(cap + 1, 'x'), nullptr), 413, 0},
        {"a file part past it", "", multipartHead, multipart(std::string(10 * cap, 'x'), "movie.mov"), 200, 10 * cap},
        {"url-encoded at the cap", "", urlHead, "f=" + std::string(cap, 'x'), 200, cap},
        {"url-encoded past it", "", urlHead, "a=1&f=" + std::string(cap + 1, 'x'), 413, 0},
        {"url-encoded escaped at the cap", "", urlHead, "f=" + escapedBytes(cap), 200, cap},
        {"url-encoded escaped past it", "", urlHead, "f=" + escapedBytes(cap + 1), 413, 0},
        {"a url-encoded name past it", "", urlHead, std::string(cap + 1, 'n') + "=1", 413, 0},
        {"a url-encoded field far past it", "", urlHead, "f=" + std::string(1000 * cap, 'x'), 413, 0},
        {"query at the cap", "?f=" + std::string(cap, 'x'), "", "", 200, cap},
        {"query past it", "?f=" + std::string(cap + 1, 'x'), "", "", 413, 0},
        {"query past it beside a form", "?f=" + std::string(cap + 1, 'x'), urlHead, "a=1", 413, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int handledBefore = handled.load();
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send("POST /call.json" + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                    (c.contentType.empty() ? std::string() : "Content-Type: " + c.contentType + "\r\n") +
                                    "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
        const std::string reply = connection.receive(waitLimitMs);
        EXPECT_EQ(RawConnection::status(reply), c.status) << reply.substr(0, 300);
        if (RawConnection::status(reply) != c.status)
            continue;
        if (c.status == 200) {
            EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), std::to_string(c.longest));
        } else {
            EXPECT_NE(reply.find("a form field is too large"), std::string::npos) << reply.substr(0, 300);
            EXPECT_EQ(handled, handledBefore) << "the handler ran";
        }
    }
    server.stop();
}

namespace {

// A multipart form's part, as raw text after its delimiter line.
std::string formPart(const std::string& name, const std::string& value, const char* filename = nullptr)
{
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
           (filename ? "; filename=\"" + std::string(filename) + "\"\r\nContent-Type: video/quicktime" : std::string()) +
           "\r\n\r\n" + value + "\r\n";
}

// Waits, giving way to the server's threads, until done() holds; at most the wait limit.
bool awaitServer(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return done();
}

// Waits until the server has no connection open; at most the wait limit.
bool awaitNoConnection(const service::HttpServer& server)
{
    return awaitServer([&] { return server.connectionsOpen() == 0; });
}

// The files in a folder.
QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
}

}

// A request can be answered from the fields its form sends before its first file part, as soon as they have come:
// the answer comes while most of the body has not been sent, the handler never runs, nothing of the body stays
// counted, and the connection closes after the answer. A client that sends its whole body before reading still
// gets the answer (the rest of the body is dropped as it comes). Fields that do not call for it, a file part that
// comes before them, or a request the server is told not to ask of, leave the request to the handler as before.
TEST(HttpServerForms, AnAnswerCanBeSentFromTheFieldsBeforeTheFile)
{
    service::HttpServerOptions options;
    options.workers = 1;
    std::mutex askedMutex;
    std::vector<std::string> asked;   // the fields each ask saw, "name=value;..."
    options.earlyAnswer = [&](const service::HttpRequest& request) -> std::optional<service::HttpResponse> {
        std::string fields;
        for (const auto& [name, part] : request.parts)
            fields += name + "=" + part.content + ";";
        {
            std::lock_guard lock(askedMutex);
            asked.push_back(fields);
        }
        const auto who = request.parts.find("who");
        if (who == request.parts.end() || who->second.content != "refused")
            return std::nullopt;
        service::HttpResponse response;
        response.status = 429;
        response.contentType = "application/json";
        response.body = "{\"error\":\"not now\"}";
        response.headers.emplace_back("Retry-After", "1");
        return response;
    };
    options.earlyAnswerAsked = [](const service::HttpRequest& request) { return request.path == "/upload.json"; };
    std::atomic<int> handled = 0;
    service::HttpServer server(options, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        ++handled;
        for (const auto& [name, part] : request.parts)
            response.body += name + "=" + std::to_string(part.content.size()) + ";";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const auto head = [](const std::string& path, std::size_t bodyBytes) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
               "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
    };
    const std::string movie(4 << 20, 'm');
    const std::string fileStart = formPart("upload", "", "movie.mov");
    const auto wholeForm = [&](const std::string& fields, bool fileFirst) {
        const std::string file = formPart("upload", movie, "movie.mov");
        return (fileFirst ? file + fields : fields + file) + "--b--\r\n";
    };

    struct Case {
        const char* what;
        std::string fields;   // the parts before (or after) the file
        bool fileFirst;
        bool sendsWhole;      // the whole body, sent before reading; otherwise its start only
        int status;
        std::string seen;     // what the ask saw; empty: not asked
        std::string path = "/upload.json";
    };
    const Case cases[] = {
        {"refused, the rest unsent", formPart("who", "refused") + formPart("id", "7"), false, false, 429, "id=7;who=refused;"},
        {"refused, sent whole first", formPart("id", "7") + formPart("who", "refused"), false, true, 429, "id=7;who=refused;"},
        {"not refused", formPart("who", "taken"), false, true, 200, "who=taken;"},
        {"the file first", formPart("who", "refused"), true, true, 200, ""},
        {"a request not asked of", formPart("who", "refused"), false, true, 200, "", "/addComment.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int handledBefore = handled.load();
        {
            std::lock_guard lock(askedMutex);
            asked.clear();
        }
        const std::string body = wholeForm(c.fields, c.fileFirst);
        RawConnection connection(server.port());
        // The start of the body: its fields and the first bytes of the file.
        const std::string start = c.sendsWhole ? body : c.fields + fileStart + movie.substr(0, 1000);
        ASSERT_TRUE(connection.send(head(c.path, body.size()) + start));
        const std::string reply = connection.receive(waitLimitMs);
        ASSERT_EQ(RawConnection::status(reply), c.status) << reply.substr(0, 300);
        {
            std::lock_guard lock(askedMutex);
            EXPECT_EQ(asked, c.seen.empty() ? std::vector<std::string>() : std::vector<std::string>{c.seen});
        }
        if (c.status == 429) {
            EXPECT_NE(reply.find("\r\nRetry-After: 1\r\n"), std::string::npos) << reply;
            EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
            EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "{\"error\":\"not now\"}");
            EXPECT_EQ(server.bodyBytesHeld(), 0u);
            EXPECT_TRUE(connection.receive(waitLimitMs).empty());
            EXPECT_TRUE(connection.closedByService()) << "the connection stays open after the answer";
            EXPECT_EQ(handled, handledBefore) << "the handler ran";
        } else {
            const std::string who = c.fields.find("refused") != std::string::npos ? "7" : "5";   // its value's size
            EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "upload=" + std::to_string(movie.size()) + ";who=" + who + ";");
            EXPECT_EQ(handled, handledBefore + 1);
        }
    }
    EXPECT_TRUE(awaitNoConnection(server));
    EXPECT_EQ(server.bodyBytesHeld(), 0u);
    server.stop();
}

// The body dropped after an early answer is held to the server's bound on bodies as any is: a chunked one, which
// states no size, has its connection closed once it passes it.
TEST(HttpServerForms, AChunkedBodyDroppedAfterAnEarlyAnswerIsCutOffAtTheBodyBound)
{
    service::HttpServerOptions options;
    options.workers = 1;
    options.maxBodyBytes = 256 * 1024;
    // Nothing but the bound closes the connection while the test runs.
    options.idleTimeout = std::chrono::seconds(3600);
    options.requestDeadline = std::chrono::seconds(3600);
    options.earlyAnswer = [](const service::HttpRequest&) -> std::optional<service::HttpResponse> {
        service::HttpResponse response;
        response.status = 429;
        return response;
    };
    service::HttpServer server(options, [](const service::HttpRequest&, service::HttpResponse&) {});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const auto chunk = [](const std::string& data) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    };
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send("POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" +
                                chunk(formPart("who", "refused") + formPart("upload", "", "movie.mov"))));
    ASSERT_EQ(RawConnection::status(connection.receive(waitLimitMs)), 429);
    const std::string piece = chunk(std::string(64 * 1024, 'm'));
    for (int sent = 0; sent < 8 && connection.send(piece); ++sent) {
    }
    EXPECT_TRUE(awaitNoConnection(server)) << "the body went on past the bound";
    server.stop();
}

// A file part of a request whose file parts go to files is written to one as it comes, never held in memory: the
// handler has its path and size (its bytes as sent, delimiter-like bytes and all), the text fields as before, and the
// bodies held count those fields alone, however large the file: here 64 times what a request may hold in memory. The
// file is removed once its request ends, unless the handler moved it. Another request's file part is held as before.
TEST(HttpServerForms, AFilePartGoesToAFileAsItComesNeverIntoMemory)
{
    QTemporaryDir spool, kept;
    ASSERT_TRUE(spool.isValid() && kept.isValid());
    service::HttpServerOptions options;
    options.workers = 1;
    options.spoolDir = spool.path().toStdString();
    options.spoolFiles = [](const service::HttpRequest& request) { return request.path != "/held.json"; };
    options.maxBodyBytes = 1 << 20;
    options.maxSpooledBodyBytes = 128 << 20;
    struct Seen {
        std::string token, path, bytes;
        std::uint64_t fileBytes = 0;
        std::size_t heldBodies = 0;
    };
    std::mutex seenMutex;
    Seen seen;
    service::HttpServer* running = nullptr;
    service::HttpServer server(options, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        const auto token = request.parts.find("kmr_token");
        const auto upload = request.parts.find("upload");
        if (token == request.parts.end() || upload == request.parts.end())
            return;
        Seen now{token->second.content, upload->second.path, upload->second.content, upload->second.fileBytes,
                 running->bodyBytesHeld()};
        if (!now.path.empty()) {
            QFile file(QString::fromStdString(now.path));
            now.bytes = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        }
        if (request.path == "/moved.json")
            std::rename(now.path.c_str(), (kept.path().toStdString() + "/movie.mov").c_str());
        std::lock_guard lock(seenMutex);
        seen = std::move(now);
        response.body = "ok";
    });
    running = &server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    // Bytes that begin like the form's delimiter ("\r\n--b") here and there.
    std::string movie(64 << 20, 'm');
    for (std::size_t at = 1000; at + 16 < movie.size(); at += 1 << 20)
        movie.replace(at, 7, "\r\n--\r\n-");
    const std::string small = movie.substr(0, 512 * 1024);
    const struct {
        const char* what;
        std::string path;
        const std::string& movie;
        bool toFile;
    } cases[] = {
        {"a file part", "/upload.json", movie, true},
        {"a file part the handler moves", "/moved.json", movie, true},
        {"a file part of a request whose parts are held", "/held.json", small, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = formPart("kmr_token", "t0ken") + formPart("upload", c.movie, "movie.mov") + "--b--\r\n";
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send("POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                    "boundary=b\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        const std::string reply = connection.receive(waitLimitMs);
        ASSERT_EQ(RawConnection::status(reply), 200) << reply.substr(0, 300);
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(seen.token, "t0ken");
        if (c.toFile) {
            EXPECT_TRUE(QString::fromStdString(seen.path).startsWith(spool.path())) << seen.path;
            EXPECT_EQ(seen.fileBytes, c.movie.size());
            EXPECT_TRUE(seen.bytes == c.movie) << "the file holds other bytes than were sent";
            EXPECT_LE(seen.heldBodies, 1024u) << "the file was held in memory";
        } else {
            EXPECT_TRUE(seen.path.empty());
            EXPECT_TRUE(seen.bytes == c.movie);
        }
    }
    EXPECT_TRUE(awaitNoConnection(server));
    EXPECT_TRUE(awaitServer([&] { return filesIn(spool).isEmpty(); })) << qPrintable(filesIn(spool).join(' '));
    EXPECT_EQ(filesIn(kept), QStringList{"movie.mov"});
    EXPECT_EQ(server.bodyBytesHeld(), 0u);
    EXPECT_EQ(server.spooledBytes(), 0u);
    server.stop();
}

// A body that says it is larger than its call takes, whose sender is no one or could not be learnt (the server goes
// on: the next is taken), or whose file passes the room left for the files being received, is refused with the
// reason before the rest of it is read: the answer is sent at once and the rest dropped unread as it comes, so that a
// client that sends its whole body before reading (as the app's does) gets the answer rather than a reset, over TLS
// as over plain HTTP. Nothing of it is kept, and the handler never sees it.
TEST(HttpServerForms, ABodyPastItsBoundIsRefusedWithTheReasonBeforeItIsRead)
{
    QTemporaryDir spool, keys;
    ASSERT_TRUE(spool.isValid() && keys.isValid());
    QProcess makeCertificate;
    makeCertificate.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                                      "-keyout", keys.filePath("key.pem"), "-out", keys.filePath("cert.pem")});
    const bool tls = makeCertificate.waitForFinished(waitLimitMs) && makeCertificate.exitCode() == 0;
    constexpr std::size_t mebibyte = 1 << 20;
    for (const bool overTls : {false, true}) {
        SCOPED_TRACE(overTls ? "over TLS" : "over plain HTTP");
        if (overTls && !tls) {
            ADD_FAILURE() << "the openssl program cannot make a test certificate here";
            continue;
        }
        service::HttpServerOptions options;
        options.workers = 1;
        if (overTls) {
            QFile certificate(keys.filePath("cert.pem")), key(keys.filePath("key.pem"));
            ASSERT_TRUE(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
            options.tlsCertificate = certificate.readAll().toStdString();
            options.tlsKey = key.readAll().toStdString();
        }
        options.spoolDir = spool.path().toStdString();
        options.spoolFiles = [](const service::HttpRequest&) { return true; };
        options.maxSpooledBodyBytes = 8 * mebibyte;
        options.maxSpooledBytes = 5 * mebibyte;
        options.senderFailedSeconds = 7;
        options.answerBeforeBody = [](const service::HttpRequest& request,
                                      std::optional<std::uint64_t> bytes) -> std::optional<service::HttpResponse> {
            if (request.path != "/upload.json" || !bytes || *bytes <= 6 * mebibyte)
                return std::nullopt;
            service::HttpResponse response;
            response.status = 413;
            response.body = "the movie is larger than a cine's (at most 6 MiB)";
            return response;
        };
        options.senderOf = [](const service::HttpRequest& request) {
            service::HttpServerOptions::Sender sender;
            const auto token = request.parts.find("kmr_token");
            if (token != request.parts.end() && token->second.content == "unlearnt")
                throw std::runtime_error("no database connection came free in 30 s");
            if (token != request.parts.end() && token->second.content == "t0ken") {
                sender.key = "ada";
            } else {
                sender.answer.emplace();
                sender.answer->status = 401;
                sender.answer->body = "the token is not valid";
            }
            return sender;
        };
        std::atomic<int> handled = 0;
        service::HttpServer server(options, [&](const service::HttpRequest&, service::HttpResponse& response) {
            ++handled;
            response.body = "taken";
        });
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        const struct {
            const char* what;
            const char* path;
            std::size_t movieBytes;
            int status;
            std::string reason;   // in the answer's body
            const char* token = "t0ken";
            const char* retryAfter = nullptr;   // for a 503, when it is known
        } cases[] = {
            {"an upload larger than its call takes", "/upload.json", 7 * mebibyte, 413,
             "the movie is larger than a cine's (at most 6 MiB)"},
            {"a body larger than the server takes", "/other.json", 9 * mebibyte, 413, "the request is too large"},
            {"a body the files being received have no room for", "/other.json", 5 * mebibyte + 1, 503, "the service is busy"},
            {"an upload whose sender is no one", "/upload.json", 5 * mebibyte - 4096, 401, "the token is not valid", "nobody"},
            {"an upload whose sender could not be learnt", "/upload.json", 5 * mebibyte - 4096, 503,
             "the service is busy; nothing was changed, try again", "unlearnt", "7"},
            {"a body within the bounds", "/upload.json", 5 * mebibyte - 4096, 200, "taken"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const int handledBefore = handled;
            const std::string body = formPart("kmr_token", c.token) + formPart("upload", std::string(c.movieBytes, 'm'), "m.mov") + "--b--\r\n";
            httplib::Client client((overTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(server.port()));
            client.enable_server_certificate_verification(false);
            client.set_read_timeout(waitLimitMs / 1000, 0);
            client.set_write_timeout(waitLimitMs / 1000, 0);
            const auto reply = client.Post(c.path, body, "multipart/form-data; boundary=b");
            ASSERT_TRUE(reply) << "no answer: " << httplib::to_string(reply.error());
            EXPECT_EQ(reply->status, c.status);
            EXPECT_NE(reply->body.find(c.reason), std::string::npos) << reply->body;
            if (c.status == 503)
                EXPECT_TRUE(reply->has_header("Retry-After"));
            if (c.retryAfter)
                EXPECT_EQ(reply->get_header_value("Retry-After"), c.retryAfter);
            EXPECT_EQ(handled, handledBefore + (c.status == 200)) << "the handler saw a refused body";
        }
        EXPECT_TRUE(awaitNoConnection(server));
        EXPECT_EQ(server.bodyBytesHeld(), 0u);
        EXPECT_EQ(server.spooledBytes(), 0u);
        EXPECT_TRUE(awaitServer([&] { return filesIn(spool).isEmpty(); })) << qPrintable(filesIn(spool).join(' '));
        server.stop();
    }
}
