#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/WaitLimit.h"

#include "service/KelmoraService.h"
#include "service/ServiceSecurity.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits until condition() holds, giving way to the service's threads meanwhile; false after a minute.
bool awaitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (!condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return condition();
}

std::string getRequest(const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}

// With every worker that takes any call held asleep on the store's write turn (by a comment of each of three
// clients while the test holds the turn), the service's calls cheap by what they are are still answered, by the
// worker kept for them, and none of its other calls is taken, however little it has cost so far: no feed, show,
// search or list, nor a call with a token, nor a page or a path the service does not serve.
TEST(ServiceCallCosts, OnlyCallsCheapByWhatTheyAreAreAnsweredWhileEveryOtherWorkerIsHeld)
{
    QTemporaryDir dir;
    service::ServiceOptions options;
    options.dataDir = dir.path().toStdString();
    options.workers = 4;   // three that take any call, one kept for cheap calls
    std::string error;
    const auto service = service::KelmoraService::create(options, &error);
    ASSERT_TRUE(service) << error;
    ASSERT_TRUE(service->bind(&error)) << error;
    const int port = service->port();
    const std::string token = service::newToken();
    service::Id ada = 0, cine = 0;
    ASSERT_TRUE(service->store().bulk([&](service::ServiceStore& store) {
        ada = newUser(store, "Ada");
        store.addToken(ada, service::tokenDigest(token));
        cine = publish(store, ada);
    }));
    const std::string adaId = std::to_string(ada), cineId = std::to_string(cine);

    HeldWriteTurn turn(service->store());
    ASSERT_TRUE(turn.awaitHeld());
    std::vector<std::unique_ptr<RawConnection>> writers;
    for (int i = 0; i < 3; ++i) {
        writers.push_back(std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i)));
        ASSERT_TRUE(writers.back()->send(rawFormRequest(
            "addComment", {{"kmr_token", token}, {"id", cineId}, {"comment_string", "held " + std::to_string(i)}})));
    }
    ASSERT_TRUE(awaitUntil([&] { return service->requestsAnswering() == 3; }));

    struct Request {
        const char* what;
        std::string text;
        int status;   // once the turn is let go
    };
    const Request others[] = {
        {"personal", rawFormRequest("personal", {{"user_id", adaId}}), 200},
        {"latest", rawFormRequest("latest", {{"limit", "10"}}), 200},
        {"show", rawFormRequest("show", {{"kelmora_id", cineId}}), 200},
        {"likers", rawFormRequest("likers", {{"kelmora_id", cineId}}), 200},
        {"search", rawFormRequest("search", {{"tagName", "cine"}}), 200},
        {"searchUser", rawFormRequest("searchUser", {{"tagName", "Ada"}}), 200},
        {"userInfo", rawFormRequest("userInfo", {{"user_id", adaId}}), 200},
        {"followers", rawFormRequest("followers", {{"user_id", adaId}}), 200},
        {"trendingTagsMore", rawFormRequest("trendingTagsMore", {}), 200},
        {"showPushSettings", rawFormRequest("showPushSettings", {{"kmr_token", token}}), 200},
        {"a cine's page", getRequest("/show/" + cineId), 200},
        {"a call the service does not have", rawFormRequest("noSuchCall", {}), 404},
    };
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (const Request& request : others) {
        waiting.push_back(std::make_unique<RawConnection>(port, "127.0.1." + std::to_string(1 + waiting.size())));
        ASSERT_TRUE(waiting.back()->send(request.text)) << request.what;
    }
    ASSERT_TRUE(awaitUntil([&] { return service->requestsWaiting() == std::size(others); }));

    const Request cheap[] = {
        {"getActiveExperiments", rawFormRequest("getActiveExperiments", {}), 200},
        {"isFollowing", rawFormRequest("isFollowing", {{"user_id", adaId}, {"other_user_id", adaId}}), 200},
        {"a GIF", getRequest("/uploads/c" + cineId + ".gif"), 404},   // none made: the movie is the store's alone
        {"a picture", getRequest("/pictures/p" + adaId + "_small.jpg"), 404},
    };
    for (const Request& request : cheap) {
        SCOPED_TRACE(request.what);
        RawConnection connection(port, "127.0.2.1");
        ASSERT_TRUE(connection.send(request.text));
        EXPECT_EQ(RawConnection::status(connection.receive(waitLimitMs)), request.status);
    }
    EXPECT_EQ(service->requestsWaiting(), std::size(others)) << "the worker kept for cheap calls took another";
    EXPECT_EQ(service->requestsAnswering(), 3u);

    turn.letGo();
    for (size_t i = 0; i < std::size(others); ++i)
        EXPECT_EQ(RawConnection::status(waiting[i]->receive(waitLimitMs)), others[i].status) << others[i].what;
    for (auto& writer : writers)
        EXPECT_EQ(RawConnection::status(writer->receive(waitLimitMs)), 200);
}

// What a request's cost is judged by: each call of the service by its own, stored files as one class, and anything
// else (pages, and every path a client makes up, of any number) as one more, so that the classes stay few.
TEST(ServiceCallCosts, EachCallIsCostedByItselfAndEveryOtherPathAsOne)
{
    QTemporaryDir dir;
    service::ServiceOptions options;
    options.dataDir = dir.path().toStdString();
    std::string error;
    const auto service = service::KelmoraService::create(options, &error);
    ASSERT_TRUE(service) << error;
    const auto classOf = [&](const std::string& method, const std::string& path) {
        service::HttpRequest request;
        request.method = method;
        request.path = path;
        return service->costClass(request);
    };

    std::set<std::string> calls;
    for (const char* call : {"personal", "latest", "search", "searchUser", "show", "likers", "like", "addComment",
                             "upload", "getActiveExperiments", "isFollowing", "loginAccountEmailWithMoreErrorCodes"}) {
        EXPECT_TRUE(calls.insert(classOf("POST", "/" + std::string(call) + ".json")).second) << call << " shares its class";
    }
    std::set<std::string> files, rest;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        files.insert(classOf("GET", "/uploads/c" + n + ".gif"));
        files.insert(classOf("GET", "/uploads/c" + n + ".mov"));
        files.insert(classOf("HEAD", "/pictures/p" + n + "_small.jpg"));
        rest.insert(classOf("POST", "/madeUp" + n + ".json"));
        rest.insert(classOf("POST", "/personal" + n + ".json"));
        rest.insert(classOf("GET", "/show/" + n));
        rest.insert(classOf("GET", "/" + n));
        rest.insert(classOf("PUT", "/personal.json?n=" + n));
    }
    rest.insert(classOf("GET", "/personal.json"));
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(rest.size(), 1u);
    EXPECT_NE(*files.begin(), *rest.begin());
    EXPECT_EQ(calls.count(*files.begin()) + calls.count(*rest.begin()), 0u);
}
