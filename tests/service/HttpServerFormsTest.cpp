#include "service/HttpServer.h"

#include "ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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
