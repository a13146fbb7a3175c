// Requests per second of the local service for the home-feed call ("personal", 40 cines with their creators)
// and the like call, with 10,000 users and 100,000 cines, and in the same run of a trivial handler on the same HTTP
// server that answers a fixed body of the feed reply's size: the ratio is what the service's own work costs.
//
//   bench_service [requests per call, 4000 by default]

#include "service/KelmoraService.h"
#include "service/ServiceSecurity.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kUsers = 10000, kCines = 100000, kFollowsPerUser = 20, kBenchUsers = 200, kClients = 4;

struct Result {
    double perSecond = 0;
    int failures = 0;
    size_t bytes = 0;
};

// Runs `total` requests from kClients threads, each on one kept-alive connection; request(i) gives the path
// and form of the i-th request.
Result measure(int port, int total,
               const std::function<std::pair<std::string, httplib::MultipartFormDataItems>(int)>& request)
{
    std::atomic<int> next{0}, failures{0};
    std::atomic<size_t> bytes{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int i = next++; i < total; i = next++) {
                auto [path, items] = request(i);
                const auto reply = client.Post(path.c_str(), items);
                if (!reply || reply->status != 200)
                    ++failures;
                else
                    bytes += reply->body.size();
            }
        });
    }
    for (auto& thread : clients)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {total / seconds, failures.load(), bytes.load()};
}

}

int main(int argc, char** argv)
{
    const int requests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 4000;
    QTemporaryDir dir;
    service::ServiceOptions options;
    // KELMORA_BENCH_DIR keeps the filled service (for looking at its queries afterwards).
    const QByteArray keep = qgetenv("KELMORA_BENCH_DIR");
    options.dataDir = keep.isEmpty() ? dir.path().toStdString() + "/service" : keep.toStdString();
    std::string error;
    auto service = service::KelmoraService::create(options, &error);
    if (!service || !service->bind(&error)) {
        std::fprintf(stderr, "bench_service: %s\n", error.c_str());
        return 1;
    }

    std::printf("filling %d users, %d follows and %d cines...\n", kUsers, kUsers * kFollowsPerUser, kCines);
    std::fflush(stdout);
    const auto fillStart = std::chrono::steady_clock::now();
    std::mt19937 random(7);
    std::vector<std::string> tokens;
    std::vector<service::Id> users;
    const bool filled = service->store().bulk([&](service::ServiceStore& store) {
        for (int i = 0; i < kUsers; ++i) {
            service::NewUser user;
            user.name = "Person " + std::to_string(i);
            users.push_back(store.createUser(user).value_or(0));
        }
        for (service::Id user : users) {
            for (int f = 0; f < kFollowsPerUser; ++f)
                store.follow(user, users[random() % users.size()]);
        }
        for (int i = 0; i < kCines; ++i) {
            const service::Id owner = users[random() % users.size()];
            const service::Id cine = store.createCine(owner);
            service::CineMetadata metadata;
            metadata.name = "Cine " + std::to_string(i) + " #bench";
            metadata.location = "{}";
            store.updateCine(cine, owner, metadata);
            service::MovieUpload upload;
            upload.movie = std::to_string(cine);
            upload.movie.insert(0, "c").append("-bench.mov");
            upload.width = 480;
            upload.height = 480;
            store.attachMovie(cine, owner, upload, nullptr);
        }
        for (int i = 0; i < kBenchUsers; ++i) {
            tokens.push_back(service::newToken());
            store.addToken(users[size_t(i)], service::tokenDigest(tokens.back()));
        }
    });
    if (!filled) {
        std::fprintf(stderr, "bench_service: filling the store failed\n");
        return 1;
    }
    std::printf("filled in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count());

    std::thread serving([&] { service->run(); });
    while (!service->port())
        std::this_thread::yield();
    const int port = service->port();

    const auto auth = [&](int i) {
        const size_t who = size_t(i) % kBenchUsers;
        return httplib::MultipartFormDataItems{{"user_id", std::to_string(users[who]), "", ""},
                                               {"kmr_token", tokens[who], "", ""}};
    };
    const Result feed = measure(port, requests, [&](int i) {
        auto items = auth(i);
        items.push_back({"limit", "40", "", ""});
        return std::make_pair(std::string("/personal.json"), items);
    });
    const Result like = measure(port, requests, [&](int i) {
        auto items = auth(i);
        items.push_back({"id", std::to_string(1 + (i * 7919) % kCines), "", ""});
        return std::make_pair(std::string(i % 2 ? "/unlike.json" : "/like.json"), items);
    });
    service->stop();
    serving.join();

    // The reference: the same requests answered by a handler that does nothing but send a fixed body.
    const std::string feedBody(feed.bytes / size_t(std::max(1, requests - feed.failures)), 'x');
    service::HttpServerOptions trivialOptions;
    service::HttpServer trivial(trivialOptions, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        response.body = request.path == "/personal.json" ? feedBody : std::string("{}");
        response.contentType = "application/json";
    });
    std::string trivialError;
    if (!trivial.start(&trivialError)) {
        std::fprintf(stderr, "bench_service: %s\n", trivialError.c_str());
        return 1;
    }
    const int trivialPort = trivial.port();
    const Result feedReference = measure(trivialPort, requests, [&](int i) {
        auto items = auth(i);
        items.push_back({"limit", "40", "", ""});
        return std::make_pair(std::string("/personal.json"), items);
    });
    const Result likeReference = measure(trivialPort, requests, [&](int i) {
        auto items = auth(i);
        items.push_back({"id", std::to_string(1 + i % kCines), "", ""});
        return std::make_pair(std::string("/like.json"), items);
    });
    trivial.stop();

    std::printf("\n%d requests per call, %d client threads, %d users, %d cines\n", requests, kClients, kUsers, kCines);
    std::printf("%-28s %12s %12s %10s %9s\n", "call", "service/s", "trivial/s", "ratio", "failures");
    std::printf("%-28s %12.0f %12.0f %10.3f %9d\n", "personal feed (40 cines)", feed.perSecond, feedReference.perSecond,
                feed.perSecond / feedReference.perSecond, feed.failures);
    std::printf("%-28s %12.0f %12.0f %10.3f %9d\n", "like / unlike", like.perSecond, likeReference.perSecond,
                like.perSecond / likeReference.perSecond, like.failures);
    std::printf("average feed reply: %zu bytes\n", feedBody.size());
    return feed.failures || like.failures ? 1 : 0;
}
