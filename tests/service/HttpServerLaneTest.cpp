#include "service/HttpServer.h"

#include "ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A handler whose "/lane.json" requests can be held: each notes its order, its thread and how many lane requests
// were being answered at once, and the first waits until the test lets it go.
struct HeldLane {
    std::mutex mutex;
    std::condition_variable changed;
    bool firstEntered = false;
    bool released = false;
    int inside = 0;
    int mostInside = 0;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;

    void answer(const service::HttpRequest& request, service::HttpResponse& response)
    {
        if (request.path != "/lane.json") {
            response.body = "other";
            return;
        }
        const std::string name = request.params.count("name") ? request.params.find("name")->second
                                                                : request.parts.find("name")->second.content;
        std::unique_lock lock(mutex);
        mostInside = std::max(mostInside, ++inside);
        order.push_back(name);
        threads.push_back(std::this_thread::get_id());
        if (name == "first") {
            firstEntered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        --inside;
        response.body = name;
    }

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

}

// Short writes go to a lane of their own: one thread answers them in the order they came, and a lane request that
// takes long holds neither the pool (other calls are answered meanwhile, even with a single worker) nor runs
// beside the next lane request.
TEST(HttpServerLane, LaneRequestsAreAnsweredInOrderOneAtATimeWithoutHoldingThePool)
{
    HeldLane lane;
    service::HttpServerOptions options;
    options.workers = 1;
    options.ownLane = [](const std::string& path) { return path == "/lane.json"; };
    service::HttpServer server(options, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        lane.answer(request, response);
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const ServiceClient client(server.port());

    auto first = std::async(std::launch::async, [&] { return client.call("lane", {{"name", "first"}}); });
    {
        std::unique_lock lock(lane.mutex);
        ASSERT_TRUE(lane.changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return lane.firstEntered; }));
    }
    auto second = std::async(std::launch::async, [&] { return client.call("lane", {{"name", "second"}}); });
    auto other = std::async(std::launch::async, [&] { return client.call("other", {}); });
    const bool otherAnswered = other.wait_for(std::chrono::milliseconds(waitLimitMs)) == std::future_status::ready;
    lane.release();
    ASSERT_TRUE(otherAnswered) << "a held lane request kept the pool from answering";
    EXPECT_EQ(other.get().body, "other");

    EXPECT_EQ(first.get().body, "first");
    EXPECT_EQ(second.get().body, "second");
    server.stop();
    EXPECT_EQ(lane.mostInside, 1);
    EXPECT_EQ(lane.order, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(lane.threads.size(), 2u);
    EXPECT_EQ(lane.threads[0], lane.threads[1]);
}

namespace {

// The nice value of each of this process's threads named `name`.
std::vector<int> threadNices(const std::string& name)
{
    std::vector<int> nices;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        std::ifstream statFile(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));   // from the state, the third field
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        if (threadName == name)
            nices.push_back(std::stoi(field));
    }
    return nices;
}

}

// The workers that take any call, and the thread that writes uploads to files, run 5 nice steps below the server's
// own priority, whatever that is (the suite's, niced or not), short of the lowest; those kept for cheap calls at it.
TEST(HttpServerLane, WorkersThatTakeAnyCallRunFiveStepsBelowTheServersOwnPriority)
{
    const int own = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    constexpr int lowest = 19;
    const int below = std::min(own + 5, std::max(own, lowest - 1));
    const std::string spool = ::testing::TempDir() + "http-lane-spool";
    std::filesystem::create_directories(spool);
    service::HttpServerOptions options;
    options.workers = 4;
    options.cheapCall = [](const service::HttpRequest&) { return false; };
    options.spoolDir = spool;
    service::HttpServer server(options, [](const service::HttpRequest&, service::HttpResponse& response) {
        response.body = "light";
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const struct {
        const char* thread;
        std::vector<int> nices;
    } cases[] = {
        {"http-worker", {below, below, below}},
        {"http-spool", {below}},
        {"http-cheap", {own}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thread);
        // Each thread sets its priority as it starts.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
        while (threadNices(c.thread) != c.nices && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(threadNices(c.thread), c.nices) << "the server's own priority: " << own;
    }
    server.stop();
    std::filesystem::remove_all(spool);
}
