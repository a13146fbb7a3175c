// Requests per second of the local service for the home-feed call ("homeNoFollow", 40 cines with their creators)
// and the like call, with 10,000 users and 100,000 cines, and in the same run of a trivial handler on the same HTTP
// server that answers a fixed body of the feed reply's size: the ratio is what the service's own work costs. The
// service and the reference take turns in five rounds, so that the load of a shared machine weighs on both alike.
//
//   bench_service [requests per call, 4000 by default]
//   bench_service --mixed [clients, 200 by default] [seconds, 10 by default] [pause ms, 200 by default]
//   bench_service --memory
//   bench_service --bursts [the one row to run, by its name: "10000 from 1000 addresses"]
//   bench_service --store
//   bench_service --costs
//   bench_service --gifs [seconds each load lasts at least]
//
// With --bursts (run pinned with taskset to two cores, which the service and its clients then share) it times calls
// and likes of another client while bursts of clients that connect, ask for a large feed and never read are opened
// at once: from one address, from a hundred and from a thousand, and each from an address of its own on the same
// call as the client's small feed ("personal" of a person of forty talked-about cines against that of a person of
// one cine, "latest" of 100 against "latest" of 1, signed out), 300 and 1,000 at once (see waitsDuringBurst). The
// service then runs as the program clients reach, kelmora-service, in a process of its own (KELMORA_SERVICE_PROGRAM
// runs another build of it), on the store the bench fills first.
//
// After the ratios (or alone, on an empty service, with --memory) it prints the process's resident memory (the
// service's and the clients') before, at its peak during, right after and a few seconds after each of these loads:
// sixteen concurrent signed-out "latest" feeds of 100 cines that each carry three comments of the longest kind the
// service takes, and eight concurrent "show"s of a cine with a hundred of them; 2,000 failed sign-ins with 256 KiB
// e-mail addresses from 100 client addresses, and the sign-in limiter filled with as many keys as it tracks; a form
// of a million empty parts, and eight at once; 400 concurrent "show"s of a cine whose answer is about 2 MB, once
// from clients that read their answers and once from clients that never do, with the time a new call waits
// meanwhile; 1,000 clients that never read, each asking for a feed of about 1.5 MB made for its request, while a
// client that began half a second before reads one at 400 KB/s (and whether it got it whole), and again 400 from
// that client's own address; and the longest texts
// of the other kinds the service takes: a sender's own dialog of 300 longest messages, a cine made, liked and
// commented on by fourteen people of the longest profiles (its "latest", "show" and "likers"), and the trending
// tags over 500 cines of the longest captions.
//
// The mixed mode runs that many concurrent clients, each signed in as its own user on its own kept-alive
// connection, sending a mix of home feeds, cine views, likes and unlikes, comments, follows and messages, each
// client pausing a random time (0 to twice the pause given; 0 for none) between calls as the app does. It prints
// the median and 99th percentile time per kind of call, then checks the store: every acknowledged write is there
// once, and no write (acknowledged or not) is there twice.

#include "ServiceChild.h"

#include "service/KelmoraService.h"
#include "service/MovieGif.h"
#include "service/ServiceSecurity.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kUsers = 10000, kCines = 100000, kFollowsPerUser = 20, kBenchUsers = 200, kClients = 4, kRounds = 5;

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double seconds = 0;
    double cpuSeconds = 0;   // processor time of the whole program (clients included)
    int requests = 0;
    int failures = 0;
    size_t bytes = 0;
    double perSecond() const { return requests / seconds; }
    double cpuMicroseconds() const { return cpuSeconds * 1e6 / requests; }
};

// Runs `total` requests from kClients threads, each on one kept-alive connection; request(i) gives the path
// and form of the i-th request.
Result measure(int port, int total,
               const std::function<std::pair<std::string, httplib::MultipartFormDataItems>(int)>& request)
{
    std::atomic<int> next{0}, failures{0};
    std::atomic<size_t> bytes{0};
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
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
    return {seconds, cpuSeconds() - cpuStart, total, failures.load(), bytes.load()};
}

// One call of the mixed mode: its kind, how long it took, and the write it made.
struct Sample {
    int kind = 0;
    double milliseconds = 0;
    bool acknowledged = false;
    int client = 0;
    service::Id target = 0;   // the cine or the person written to
    std::string text;         // the comment or message, unique to the call
    bool on = false;          // like or unlike
};

// Resident memory of this process, in MB.
double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

struct MemoryUse {
    double before = 0, peak = 0, after = 0, settled = 0;   // MB
    size_t largestAnswer = 0;
    double secondsPerCall = 0;   // the mean wait for an answer, where the load times its calls
    int failures = 0;
};

// The resident memory before, at its peak during and right after load(), and once the service has settled: after
// a pause of a few seconds in which it closes what the load left and gives memory back. With child: of the service's
// process and this one together.
MemoryUse sampleMemory(const std::function<void(MemoryUse&)>& load, const ServiceChild* child = nullptr)
{
    const auto resident = [&] { return residentMegabytes() + (child ? child->residentMegabytes() : 0); };
    MemoryUse use;
    use.before = use.peak = resident();
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            use.peak = std::max(use.peak, resident());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    load(use);
    done = true;
    sampler.join();
    use.after = resident();
    use.peak = std::max(use.peak, use.after);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    use.settled = resident();
    return use;
}

// `clients` threads on connections of their own send the same request `rounds` times each, all at once, while the
// resident memory is sampled.
MemoryUse memoryUnder(int port, int clients, int rounds, const char* path, const httplib::MultipartFormDataItems& items)
{
    return sampleMemory([&](MemoryUse& use) {
        std::mutex mutex;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_read_timeout(300, 0);
                for (int round = 0; round < rounds; ++round) {
                    const auto start = std::chrono::steady_clock::now();
                    const auto reply = client.Post(path, items);
                    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    std::lock_guard lock(mutex);
                    use.secondsPerCall += seconds / (clients * rounds);
                    if (!reply || reply->status != 200)
                        ++use.failures;
                    else
                        use.largestAnswer = std::max(use.largestAnswer, reply->body.size());
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });
}

// A public cine of owner's with its caption and a movie of 480 × 480, made straight in the store.
service::Id publishCine(service::ServiceStore& store, service::Id owner, const std::string& caption)
{
    const service::Id cine = store.createCine(owner);
    service::CineMetadata metadata;
    metadata.name = caption;
    metadata.location = "{}";
    store.updateCine(cine, owner, metadata);
    service::MovieUpload upload;
    upload.movie = std::string("c").append(std::to_string(cine)).append("-bench.mov");
    upload.width = upload.height = 480;
    store.attachMovie(cine, owner, upload, nullptr);
    return cine;
}

// A public cine of owner's with `comments` comments of the longest kind the service takes.
service::Id publishTalkedAbout(service::ServiceStore& store, service::Id owner, int comments)
{
    static const std::string text = QString(service::CommentRecord::maxTextUnits, QChar(0x20AC)).toStdString();
    static const std::string markup =
        "<comment>" + std::string(service::CommentRecord::maxMarkupBytes - 19, 'x') + "</comment>";
    const service::Id cine = publishCine(store, owner, "Talked about");
    service::CommentRecord comment;
    comment.cineId = cine;
    comment.userId = owner;
    comment.text = text;
    comment.textXml = markup;
    for (int i = 0; i < comments; ++i)
        store.addComment(comment, {}, nullptr);
    return cine;
}

// A new person named `name` with `cines` public cines, each with three of the longest comments.
service::Id makeTalker(service::ServiceStore& store, const std::string& name, int cines)
{
    service::NewUser person;
    person.name = name;
    const service::Id talker = store.createUser(person).value_or(0);
    for (int i = 0; i < cines; ++i)
        publishTalkedAbout(store, talker, 3);
    return talker;
}

void printMemoryHeader(const char* title, const std::string& what)
{
    std::printf("\nresident memory of the service and its clients (MB), %s:\n", title);
    std::printf("%-64s %8s %8s %8s %8s %10s %8s %9s\n", what.c_str(), "before", "peak", "after", "settled", "answer MB", "s/call",
                "failures");
}

void printMemoryRow(const std::string& what, const MemoryUse& use)
{
    const std::string perCall = use.secondsPerCall > 0 ? QString::number(use.secondsPerCall, 'f', 3).toStdString() : "";
    std::printf("%-64s %8.0f %8.0f %8.0f %8.0f %10.2f %8s %9d\n", what.c_str(), use.before, use.peak, use.after, use.settled,
                double(use.largestAnswer) / (1 << 20), perCall.c_str(), use.failures);
}

// Fills the service with 100 public cines of one person, each with three comments of the longest kind the service
// takes, and one older cine with a hundred of them; prints the memory under concurrent feeds and views of them.
bool printMemoryUnderLongestComments(service::KelmoraService& service)
{
    service::Id busy = 0;
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser talker;
        talker.name = "Long talker";
        const service::Id owner = store.createUser(talker).value_or(0);
        busy = publishTalkedAbout(store, owner, 100);
        for (int i = 0; i < 100; ++i)
            publishTalkedAbout(store, owner, 3);
    });
    if (!filled || !busy) {
        std::fprintf(stderr, "bench_service: filling the cines with long comments failed\n");
        return false;
    }
    const MemoryUse feeds = memoryUnder(service.port(), 16, 4, "/latest.json", {{"limit", "100", "", ""}});
    const MemoryUse shows = memoryUnder(service.port(), 8, 4, "/show.json", {{"kelmora_id", std::to_string(busy), "", ""}});
    printMemoryHeader("under comments of the longest kind", "calls, each client 4 in turn");
    printMemoryRow("16 at once: signed-out \"latest\" of 100 cines, 3 comments each", feeds);
    printMemoryRow("8 at once: \"show\" of a cine with 100 comments", shows);
    return feeds.failures == 0 && shows.failures == 0;
}

// A connection to the service from a loopback address of its own (any of 127.0.0.0/8, as another computer's
// would be); -1 when it cannot be made.
// A connection to the service from a loopback address (each of 127.0.0.0/8 is a client address of its own);
// receiveBuffer: the bytes its socket takes unread, when not the system's choice.
int connectFrom(int port, const std::string& from = "127.0.0.1", int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Its port is chosen as it connects, as a computer's own connection's is: bound with a port of the system's
    // choice, each is checked against every socket bound to that port, which for a burst of thousands takes the
    // processors it shares with the service more than the service's own work does.
    const int late = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof late);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    remote.sin_port = htons(uint16_t(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
                    || ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

// Reads one answer (to the connection's end or as far as its Content-Length) and gives its status; 0 for none.
// bodyBytes: what came of its body; declaredBytes: what its Content-Length said. bytesPerSecond: read no faster, in
// pieces of 16 KB, as a client on a slow network does (0: as fast as it comes). retryAfter: the seconds its
// Retry-After said, -1 when it had none. ended: how the reading ended: 0 with the answer whole, -1 when the service
// closed the connection first, else the error that ended it.
int readAnswer(int fd, size_t* bodyBytes = nullptr, size_t* declaredBytes = nullptr, double bytesPerSecond = 0,
               int* retryAfter = nullptr, int* ended = nullptr)
{
    if (ended)
        *ended = 0;
    std::string head;
    char buffer[65536];
    size_t length = 0, headEnd = std::string::npos, received = 0, taken = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (bytesPerSecond > 0)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(taken) / bytesPerSecond));
        const ssize_t n = ::recv(fd, buffer, bytesPerSecond > 0 ? 16 * 1024 : sizeof buffer, 0);
        if (n <= 0) {
            if (ended)
                *ended = n == 0 ? -1 : errno;
            break;
        }
        taken += size_t(n);
        if (headEnd == std::string::npos) {
            head.append(buffer, size_t(n));
            headEnd = head.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            const size_t at = head.find("Content-Length: ");
            length = at < headEnd ? std::strtoull(head.c_str() + at + 16, nullptr, 10) : 0;
            received = head.size() - headEnd - 4;
        } else {
            received += size_t(n);
        }
        if (received >= length)
            break;
    }
    if (bodyBytes)
        *bodyBytes = received;
    if (declaredBytes)
        *declaredBytes = length;
    if (retryAfter) {
        const size_t at = head.find("Retry-After: ");
        *retryAfter = at < headEnd ? std::atoi(head.c_str() + at + 13) : -1;
    }
    return head.rfind("HTTP/1.", 0) == 0 && head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
}

// A multipart/form-data request to path with the given form body: its parts separated by "--kb" (short, so that a
// form of empty parts has as many as its size holds).
std::string formHead(const std::string& path, size_t bodyBytes)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=kb"
           "\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
}

std::string formRequest(const std::string& path, const std::string& body)
{
    return formHead(path, body.size()) + body;
}

std::string formPart(const std::string& name, const std::string& value)
{
    return "--kb\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

const std::string formEnd = "--kb--\r\n";

// Sign-ins that fail with addresses far longer than any account's, from a hundred client addresses at once, and a
// limiter filled with as many accounts and addresses as it tracks.
bool printMemoryUnderSignInAttacks(service::KelmoraService& service)
{
    constexpr int addresses = 100, perAddress = 20;
    const MemoryUse attempts = sampleMemory([&](MemoryUse& use) {
        // One thread keeps an attempt in flight from each address (threads of their own would measure themselves).
        std::string request = formRequest("/loginAccountEmailWithMoreErrorCodes.json",
                                          formPart("email", std::string(256 * 1024 - 12, 'a') + "@example.com") +
                                              formPart("password", "guess") + formEnd);
        const size_t mark = request.find("aaaa");
        int attempts = 0;
        const auto attempt = [&](int address) {
            // Each attempt names an address of its own.
            const std::string serial = std::to_string(attempts++);
            request.replace(mark, serial.size(), serial);
            const int fd = connectFrom(service.port(), "127.0.1." + std::to_string(1 + address));
            if (fd >= 0 && !sendAll(fd, request)) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        std::vector<pollfd> inFlight(addresses);
        std::vector<int> made(addresses, 0);
        // The address's next attempt, or none once all are made (poll passes over a negative descriptor).
        const auto next = [&](int a) {
            pollfd& one = inFlight[size_t(a)];
            one = {-1, POLLIN, 0};
            while (one.fd < 0 && made[size_t(a)]++ < perAddress) {
                one.fd = attempt(a);
                use.failures += one.fd < 0;
            }
        };
        for (int a = 0; a < addresses; ++a)
            next(a);
        while (std::any_of(inFlight.begin(), inFlight.end(), [](const pollfd& one) { return one.fd >= 0; })) {
            ::poll(inFlight.data(), inFlight.size(), 60000);
            for (int a = 0; a < addresses; ++a) {
                if (inFlight[size_t(a)].fd < 0 || !inFlight[size_t(a)].revents)
                    continue;
                const int status = readAnswer(inFlight[size_t(a)].fd);
                use.failures += status != 401 && status != 429;
                ::close(inFlight[size_t(a)].fd);
                next(a);
            }
        }
    });
    // What the limiter itself holds when it tracks as many accounts and addresses as it may: each failure names an
    // account with an address of the longest kind a sign-up takes, from an address of its own.
    std::unique_ptr<service::SignInLimiter> limiter;
    const MemoryUse full = sampleMemory([&](MemoryUse&) {
        limiter = std::make_unique<service::SignInLimiter>();
        std::string account = std::string(254 - 12, 'b') + "@example.com";
        const auto now = service::SignInLimiter::Clock::now();
        for (int i = 0; i < 100000; ++i) {
            const std::string serial = std::to_string(i);
            account.replace(0, serial.size(), serial);
            limiter->failed(account, "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
                                         std::to_string(i & 255), now);
        }
    });
    printMemoryHeader("under failed sign-ins", "attack");
    printMemoryRow(std::to_string(addresses * perAddress) + " failed sign-ins, 256 KiB addresses, from " +
                       std::to_string(addresses) + " addresses",
                   attempts);
    printMemoryRow("the sign-in limiter holding 100,000 accounts and addresses", full);
    return attempts.failures == 0;
}

// Forms of a million empty parts each, one and then eight at once.
bool printMemoryUnderManyPartForms(service::KelmoraService& service)
{
    const std::string emptyPart = formPart("a", "");
    const size_t parts = (53u << 20) / emptyPart.size();
    std::string body;
    body.reserve(parts * emptyPart.size() + formEnd.size());
    for (size_t i = 0; i < parts; ++i)
        body += emptyPart;
    body += formEnd;
    const std::string request = formRequest("/explore.json", body);
    std::string().swap(body);
    const auto send = [&](int clients) {
        return sampleMemory([&](MemoryUse& use) {
            std::vector<std::thread> threads;
            std::mutex mutex;
            for (int c = 0; c < clients; ++c) {
                threads.emplace_back([&] {
                    const int fd = connectFrom(service.port());
                    const int status = fd >= 0 && sendAll(fd, request) ? readAnswer(fd) : 0;
                    if (fd >= 0)
                        ::close(fd);
                    std::lock_guard lock(mutex);
                    use.failures += status == 0;
                });
            }
            for (std::thread& thread : threads)
                thread.join();
        });
    };
    const MemoryUse one = send(1);
    const MemoryUse eight = send(8);
    printMemoryHeader("under forms of many parts", "attack");
    const std::string form = std::to_string(parts) + " empty parts (" + std::to_string(request.size() >> 20) + " MB)";
    printMemoryRow("1 form of " + form, one);
    printMemoryRow("8 at once: forms of " + form, eight);
    return one.failures == 0 && eight.failures == 0;
}

// How request takes to be answered on a new connection, in ms; -1 when it is not answered 200, unless status
// is given (and gets the answer's status, 0 for none). retryAfter: the seconds the answer's Retry-After said, -1
// for none. failure: for a call not answered 200, what happened and after how long.
double callMilliseconds(int port, const std::string& request, int* status = nullptr, const std::string& from = "127.0.0.1",
                        int* retryAfter = nullptr, std::string* failure = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectFrom(port, from);
    const int connectError = errno;
    if (retryAfter)
        *retryAfter = -1;
    bool sent = false;
    int ended = 0;
    size_t body = 0, declared = 0;
    const int answer = fd >= 0 && (sent = sendAll(fd, request))
        ? readAnswer(fd, &body, &declared, 0, retryAfter, &ended)
        : 0;
    const int sendError = errno;
    if (fd >= 0)
        ::close(fd);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status)
        *status = answer;
    if (failure && answer != 200) {
        char what[200];
        if (fd < 0)
            std::snprintf(what, sizeof what, "not connected (%s)", std::strerror(connectError));
        else if (!sent)
            std::snprintf(what, sizeof what, "request not sent (%s)", std::strerror(sendError));
        else if (answer != 0)
            std::snprintf(what, sizeof what, "answered %d", answer);
        else
            std::snprintf(what, sizeof what, "no answer: %s",
                          ended == -1 ? "connection closed by the service" : std::strerror(ended));
        *failure = std::string(what) + " after " + std::to_string(int(std::lround(ms))) + " ms";
        if (answer != 0 || body > 0)
            *failure += ", " + std::to_string(body) + " of " + std::to_string(declared) + " bytes of its body come";
    }
    return answer == 200 || status ? ms : -1;
}

double newCallMilliseconds(int port, std::string* failure = nullptr)
{
    return callMilliseconds(port, formRequest("/getActiveExperiments.json", formEnd), nullptr, "127.0.0.1", nullptr,
                            failure);
}

// The loopback address of the c-th of many clients spread over `addresses` addresses (none: 127.0.0.1): up to 200
// of 127.0.0.x, more of 127.1.x.y.
std::string clientAddress(int c, int addresses)
{
    if (addresses <= 0)
        return "127.0.0.1";
    const int client = c % addresses;
    if (addresses <= 200)
        return "127.0.0." + std::to_string(10 + client);
    return "127.1." + std::to_string(client / 250) + "." + std::to_string(1 + client % 250);
}

// `clients` connections to the service that have each sent request, from `addresses` addresses (none: 127.0.0.1);
// -1 for one that could not, counted in failures.
std::vector<int> connectionsAsking(int port, const std::string& request, int clients, int* failures, int addresses = 0,
                                   int receiveBuffer = 0)
{
    std::vector<int> fds;
    for (int c = 0; c < clients; ++c) {
        const int fd = connectFrom(port, clientAddress(c, addresses), receiveBuffer);
        if (fd < 0 || !sendAll(fd, request))
            ++*failures;
        fds.push_back(fd);
    }
    return fds;
}

void closeAll(const std::vector<int>& fds)
{
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Four hundred "show"s at once of a cine whose answer is about 2 MB, from clients that read their answers and from
// clients that never do, and how long a new call waits meanwhile.
bool printMemoryUnderHeavyReads(service::KelmoraService& service)
{
    service::Id busy = 0;
    service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser talker;
        talker.name = "Heavy talker";
        busy = publishTalkedAbout(store, store.createUser(talker).value_or(0), 100);
    });
    constexpr int clients = 400;
    const std::string show = formRequest("/show.json", formPart("kelmora_id", std::to_string(busy)) + formEnd);
    double readingWait = 0, unreadWait = 0;
    const auto burst = [&](bool read, double* wait) {
        return sampleMemory([&](MemoryUse& use) {
            // Four hundred phones: four from each of a hundred addresses.
            const std::vector<int> fds = connectionsAsking(service.port(), show, clients, &use.failures, 100);
            *wait = newCallMilliseconds(service.port());
            if (read) {
                // One thread reads every answer, as four hundred phones would.
                for (const int fd : fds) {
                    size_t bytes = 0;
                    use.failures += fd < 0 || readAnswer(fd, &bytes) != 200;
                    use.largestAnswer = std::max(use.largestAnswer, bytes);
                }
            } else {
                std::this_thread::sleep_for(std::chrono::seconds(5));
            }
            closeAll(fds);
        });
    };
    const MemoryUse reading = burst(true, &readingWait);
    const MemoryUse unread = burst(false, &unreadWait);
    printMemoryHeader("under heavy reads", "400 at once: \"show\" of a cine with 100 longest comments");
    printMemoryRow("answers read", reading);
    printMemoryRow("answers never read (connections held 5 s)", unread);
    std::printf("a new call during the burst answered in: %.0f ms (answers read), %.0f ms (never read)\n", readingWait,
                unreadWait);
    return reading.failures == 0 && readingWait >= 0 && unreadWait >= 0;
}

// A thousand clients that never read, each asking for a feed of about 1.5 MB made for its request (a person's cines
// with comments of the longest kind), from a hundred addresses, and then four hundred from one address, and a client
// that began to read one such feed at 400 KB/s half a second before them, from that same address the second time (a
// neighbour behind a shared address, past its bound of connections): the memory, and whether the reader got its
// whole feed.
bool printMemoryUnderUnreadFeeds(service::KelmoraService& service)
{
    constexpr int cines = 12;
    constexpr double readerBytesPerSecond = 400e3;
    service::Id talker = 0;
    service.store().bulk([&](service::ServiceStore& store) {
        talker = makeTalker(store, "Feed talker", cines);
    });
    const std::string feed = formRequest("/personal.json", formPart("user_id", std::to_string(talker)) +
                                                               formPart("limit", std::to_string(cines)) + formEnd);
    struct Reader {
        size_t got = 0, declared = 0;
        int status = 0;
        bool whole() const { return status == 200 && got == declared && declared > 0; }
    };
    // `clients` from `addresses` addresses (none: the reader's own), while the reader reads.
    const auto burst = [&](int clients, int addresses, Reader* reader) {
        return sampleMemory([&](MemoryUse& use) {
            std::atomic<bool> readerDone{false};
            std::thread reading([&] {
                const int fd = connectFrom(service.port());
                if (fd >= 0 && sendAll(fd, feed))
                    reader->status = readAnswer(fd, &reader->got, &reader->declared, readerBytesPerSecond);
                if (fd >= 0)
                    ::close(fd);
                readerDone = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // (From a hundred addresses, ten each: within their bound of requests in progress.)
            int failures = 0;
            const std::vector<int> fds = connectionsAsking(service.port(), feed, clients, &failures, addresses);
            use.failures += addresses > 0 ? failures : 0;   // past one address's bound, some are closed
            // The connections are held while the reader reads, and five seconds at least.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!readerDone || std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reading.join();
            closeAll(fds);
            use.largestAnswer = reader->declared;
        });
    };
    Reader apart, beside;
    const MemoryUse many = burst(1000, 100, &apart);
    const MemoryUse one = burst(400, 0, &beside);
    printMemoryHeader("under answers made per request and never read",
                      "\"personal\" of " + std::to_string(cines) + " cines, 3 longest comments each");
    printMemoryRow("1,000 at once, never read (connections held 5 s), 100 addresses", many);
    printMemoryRow("400 at once, never read (held 5 s), from the reader's address", one);
    const auto print = [](const char* what, const Reader& reader) {
        std::printf("a client reading that feed at 400 KB/s from half a second before, %s: %zu of %zu bytes (%s)\n",
                    what, reader.got, reader.declared, reader.whole() ? "whole" : "cut off");
    };
    print("from an address of its own", apart);
    print("from the address of the 400", beside);
    return many.failures == 0 && one.failures == 0 && apart.whole() && beside.whole();
}

// The p-th fraction of values (ms) by nearest rank (the 99th of 100 for p 0.99), a failed call (-1) counting as the
// slowest.
double percentile(std::vector<double> values, double p)
{
    for (double& value : values)
        value = value < 0 ? 1e9 : value;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values.empty() ? 0 : values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

struct CallWaits {
    double call = 0, like = 0;   // p99, ms
    double slowest = 0;          // of either, ms
    int calls = 0;               // of each
    int failures = 0;
    std::vector<std::string> failed;   // what happened to each call not answered 200, and when
    double serverMicroseconds = 0;   // of the server's threads that take and hold connections, per connection
    int mostDescriptors = 0;         // the service held at once, sampled
};

// The processor time the HTTP server's threads that take and hold connections have taken, in µs: the library's
// event thread ("MHD-single") and the one that takes connections from the listening socket ("http-accept").
double connectionThreadsMicroseconds(const ServiceChild& service)
{
    return service.threadMicroseconds("MHD-single") + service.threadMicroseconds("http-accept");
}

// Normal calls (or of call, when given) and likes (a like, then its unlike) one after another, each on a connection
// of its own from 127.0.0.1, for as long as more() holds after each pair (100 pairs when not given): the p99 of each.
CallWaits timeCalls(int port, const std::string& like, const std::string& unlike, const std::string& call = {},
                    const std::function<bool(int pairs)>& more = {})
{
    std::vector<double> calls, likes;
    CallWaits waits;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; more ? i == 0 || more(i) : i < 100; ++i) {
        const auto note = [&](const char* which, const std::string& failure) {
            if (failure.empty())
                return;
            char when[120];
            std::snprintf(when, sizeof when, "%s of pair %d, ended %.1f s in: ", which, i + 1,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            waits.failed.push_back(when + failure);
        };
        std::string failure;
        calls.push_back(call.empty() ? newCallMilliseconds(port, &failure)
                                     : callMilliseconds(port, call, nullptr, "127.0.0.1", nullptr, &failure));
        note("call", std::exchange(failure, {}));
        likes.push_back(callMilliseconds(port, i % 2 ? unlike : like, nullptr, "127.0.0.1", nullptr, &failure));
        note(i % 2 ? "unlike" : "like", failure);
    }
    waits.call = percentile(calls, 0.99);
    waits.like = percentile(likes, 0.99);
    waits.slowest = std::max(percentile(calls, 1), percentile(likes, 1));
    waits.calls = int(calls.size());
    waits.failures = int(std::count(calls.begin(), calls.end(), -1.0) + std::count(likes.begin(), likes.end(), -1.0));
    return waits;
}

// A burst as phones make one: `clients` connections from `addresses` addresses (see clientAddress), opened at once
// by four threads of this process (pinned with the service, they share its processors), each sending request and
// then reading nothing. Another client's calls and likes (see timeCalls) are timed from the burst's first connection
// until a second after the service has answered, refused or closed every one of them (two minutes at most), the
// connections held meanwhile; then they are closed and what the burst left queued is made before the next.
// refused: connections that could not be made or sent on.
CallWaits waitsDuringBurst(const ServiceChild& service, const std::string& request, int clients, int addresses,
                           const std::string& like, const std::string& unlike, const std::string& call, int* refused)
{
    constexpr int openers = 4;
    const int port = service.port();
    const double serverStart = connectionThreadsMicroseconds(service);
    std::atomic<bool> bursting{true};
    std::atomic<int> mostDescriptors{0};
    // (A tenth of a second apart: reading thousands of descriptors' names takes the processors the service shares.)
    std::thread counter([&] {
        while (bursting) {
            mostDescriptors = std::max(mostDescriptors.load(), service.openDescriptors());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<std::vector<int>> fds(openers);
    std::atomic<int> done{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < openers; ++t) {
        threads.emplace_back([&, t] {
            for (int c = t; c < clients; c += openers) {
                const int fd = connectFrom(port, clientAddress(c, addresses));
                if (fd < 0 || !sendAll(fd, request))
                    ++failed;
                fds[size_t(t)].push_back(fd);
            }
            ++done;
        });
    }
    // The burst is over for the service once each of its connections has something to read (its answer, a refusal
    // or its end), which a client sees without reading any of it.
    std::vector<pollfd> unanswered;
    std::chrono::steady_clock::time_point allAnswered{};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    CallWaits waits = timeCalls(port, like, unlike, call, [&](int) {
        const auto now = std::chrono::steady_clock::now();
        if (done < openers)
            return true;
        if (unanswered.empty() && allAnswered == std::chrono::steady_clock::time_point{}) {
            for (const std::vector<int>& opened : fds) {
                for (const int fd : opened)
                    unanswered.push_back({fd, POLLIN, 0});
            }
        }
        ::poll(unanswered.data(), unanswered.size(), 0);
        std::erase_if(unanswered, [](const pollfd& one) { return one.fd < 0 || one.revents != 0; });
        if (unanswered.empty() && allAnswered == std::chrono::steady_clock::time_point{})
            allAnswered = now;
        return now < giveUp && (allAnswered == std::chrono::steady_clock::time_point{}
                               || now - allAnswered < std::chrono::seconds(1));
    });
    for (std::thread& thread : threads)
        thread.join();
    bursting = false;
    counter.join();
    // (The timed calls' connections count too: few beside the burst's.)
    waits.serverMicroseconds = (connectionThreadsMicroseconds(service) - serverStart) / clients;
    waits.mostDescriptors = mostDescriptors;
    for (const std::vector<int>& opened : fds)
        closeAll(opened);
    // Their clients are gone, which the service learns only on sending.
    service.awaitQuiet(300);
    *refused = failed;
    return waits;
}

// The people of a burst: a talker of `cines` talked-about cines, and a like and an unlike of another cine of theirs
// by another person; more makes others in the same write.
struct BurstPeople {
    service::Id talker = 0;
    std::string like, unlike;
};

BurstPeople makeBurstPeople(service::ServiceStore& store, const std::string& name, int cines,
                            const std::function<void(service::ServiceStore&)>& more = {})
{
    BurstPeople people;
    service::Id liked = 0;
    const std::string token = service::newToken();
    store.bulk([&](service::ServiceStore& store) {
        people.talker = makeTalker(store, name + " talker", cines);
        service::NewUser person;
        person.name = name + " liker";
        const service::Id liker = store.createUser(person).value_or(0);
        store.addToken(liker, service::tokenDigest(token));
        liked = publishCine(store, people.talker, "Liked in " + name);
        if (more)
            more(store);
    });
    const std::string likeForm = formPart("kmr_token", token) + formPart("id", std::to_string(liked)) + formEnd;
    people.like = formRequest("/like.json", likeForm);
    people.unlike = formRequest("/unlike.json", likeForm);
    return people;
}

// What the bursts ask for, made in the store before the service that answers them starts: a talker of
// burstCines talked-about cines, whose "personal" (about 2 MB) the first table's bursts ask for; for the second table
// another such talker and a quiet person of one cine, the newest (so that "latest" of 1 is small).
constexpr int burstCines = 40;
struct BurstsStore {
    BurstPeople unread, sameCall;
    service::Id quiet = 0;
};

BurstsStore makeBurstsStore(service::ServiceStore& store)
{
    BurstsStore made;
    made.unread = makeBurstPeople(store, "Burst", burstCines);
    made.sameCall = makeBurstPeople(store, "Same-call", burstCines, [&](service::ServiceStore& store) {
        service::NewUser person;
        person.name = "Quiet person";
        made.quiet = store.createUser(person).value_or(0);
        publishCine(store, made.quiet, "The one cine");
    });
    return made;
}

const char* const burstColumns = "%-40s %10s %10s %9s %6s %9s %9s %7s %9s %9s %9s %6s\n";
const char* const burstRow = "%-40s %10.1f %10.1f %9.1f %6d %9d %9.0f %7d %9.0f %9.0f %9.0f %6s\n";

// Under a row, what happened to each of its timed calls that was not answered 200.
void printFailedCalls(const CallWaits& waits)
{
    for (const std::string& failed : waits.failed)
        std::printf("  failed: %s\n", failed.c_str());
}

// Bursts of clients that never read (see waitsDuringBurst), each asking for a feed of about 2 MB made for its
// request: 10, 100 and 1,000 from one address and from a hundred, 4,000 from a hundred and 10,000 from a thousand,
// the last also against the service started with 4,096 descriptors allowed, fewer than the burst needs. The p99 of a
// normal call and of a like from another client meanwhile, against their figures on the idle service, the most
// descriptors the service held, and the memory of the service and the bench. A row fails with any call not answered;
// past 250 ms over the idle figure, or with any call past 1 s (for 4,000 clients, any call past 1 s; for 10,000, past
// 2 s). only: the one row to run, by its name (all when empty).
bool printWaitsUnderUnreadFeedBursts(ServiceChild& service, const std::string& dataDir, const BurstPeople& people,
                                     const std::string& only)
{
    const std::string &like = people.like, &unlike = people.unlike;
    const std::string feed = formRequest("/personal.json", formPart("user_id", std::to_string(people.talker)) +
                                                               formPart("limit", std::to_string(burstCines)) + formEnd);
    size_t feedBytes = 0;
    if (const int fd = connectFrom(service.port(), "127.0.0.2"); fd >= 0) {
        if (sendAll(fd, feed))
            readAnswer(fd, &feedBytes);
        ::close(fd);
    }
    const CallWaits idle = timeCalls(service.port(), like, unlike);
    printMemoryHeader("under bursts of answers made per request and never read",
                      "\"personal\" of " + std::to_string(burstCines) + " cines, 3 longest comments each: " +
                          std::to_string(feedBytes) + " bytes");
    std::printf("idle service: p99 of 100 calls %.1f ms, of 100 likes %.1f ms\n", idle.call, idle.like);
    std::printf(burstColumns, "clients that never read", "call p99", "like p99", "slowest", "pairs", "failed", "µs/conn",
                "fds", "peak MB", "after MB", "settled", "");
    struct Burst {
        int clients;
        int addresses;   // 1: all from 127.0.0.10
        double allowedMs;   // past the idle figure, for the p99; or for every call
        bool everyCall;
        rlim_t descriptors = 0;   // the most the service may open, when not what the system allows
    };
    const Burst bursts[] = {{10, 1, 250, false},      {100, 1, 250, false},     {1000, 1, 250, false},
                            {10, 100, 250, false},    {100, 100, 250, false},   {1000, 100, 250, false},
                            {4000, 100, 1000, true},  {10000, 1000, 2000, true}, {10000, 1000, 2000, true, 4096}};
    constexpr double everyCallMs = 1000;
    bool within = idle.failures == 0;
    for (const Burst& burst : bursts) {
        std::string what = std::to_string(burst.clients) +
                           (burst.addresses == 1 ? " from one address" : " from " + std::to_string(burst.addresses) +
                                                                            " addresses");
        if (burst.descriptors > 0)
            what += ", " + std::to_string(burst.descriptors) + " fds";
        if (!only.empty() && what != only)
            continue;
        std::string error;
        if (burst.descriptors > 0 && (service.stop(), !service.start(dataDir, &error, burst.descriptors))) {
            std::fprintf(stderr, "bench_service: %s\n", error.c_str());
            return false;
        }
        CallWaits waits;
        const MemoryUse use = sampleMemory([&](MemoryUse& memory) {
            // Past an address's bound of connections the service closes some (counted in refused, not failed).
            int refused = 0;
            waits = waitsDuringBurst(service, feed, burst.clients, burst.addresses, like, unlike, {}, &refused);
            memory.failures = waits.failures;
        }, &service);
        // However many connections a burst opens from one address, and however many of them the service closes,
        // every call is answered.
        const bool ok = waits.failures == 0 &&
                        (burst.everyCall ? waits.slowest <= burst.allowedMs
                                         : waits.slowest <= everyCallMs && waits.call <= idle.call + burst.allowedMs &&
                                               waits.like <= idle.like + burst.allowedMs);
        within = within && ok;
        std::printf(burstRow, what.c_str(), waits.call, waits.like, waits.slowest, waits.calls, waits.failures,
                    waits.serverMicroseconds, waits.mostDescriptors, use.peak, use.after, use.settled,
                    ok ? "ok" : "SLOW");
        printFailedCalls(waits);
        std::fflush(stdout);
        if (burst.descriptors > 0 && (service.stop(), !service.start(dataDir, &error))) {
            std::fprintf(stderr, "bench_service: %s\n", error.c_str());
            return false;
        }
    }
    return within;
}

// Bursts of clients that never read, each from an address of its own (127.1.x.y) and signed out, asking for a
// large feed of the same call as another client's small one: "personal" of a person with forty talked-about cines
// against "personal" of a person with one cine, "latest" of 100 against "latest" of 1, 300 and 1,000 at once (see
// waitsDuringBurst). The p99 of the small feed and of a like meanwhile, against their idle figures: with any call
// more than 250 ms over the idle p99, or any call failed, a row fails.
bool printWaitsUnderSameCallBursts(const ServiceChild& service, const BurstPeople& people, service::Id quiet,
                                   const std::string& only)
{
    const service::Id talker = people.talker;
    const std::string &like = people.like, &unlike = people.unlike;
    const int port = service.port();
    const auto feedOf = [](const std::string& call, const std::string& fields) {
        return formRequest(call, fields + formEnd);
    };
    struct Case {
        const char* name;
        std::string large, small;
    };
    const Case cases[] = {
        {"personal",
         feedOf("/personal.json", formPart("user_id", std::to_string(talker)) + formPart("limit", std::to_string(burstCines))),
         feedOf("/personal.json", formPart("user_id", std::to_string(quiet)))},
        {"latest", feedOf("/latest.json", formPart("limit", "100")), feedOf("/latest.json", formPart("limit", "1"))},
    };
    // (From another address than the timed client's, which makes only the small feed of the call.)
    const auto bytesOf = [&](const std::string& request) {
        size_t bytes = 0;
        if (const int fd = connectFrom(port, "127.0.0.2"); fd >= 0) {
            if (sendAll(fd, request))
                readAnswer(fd, &bytes);
            ::close(fd);
        }
        return bytes;
    };
    printMemoryHeader("under bursts of large feeds never read, each from an address of its own, on the same call as a "
                      "small one",
                      "signed out");
    std::printf(burstColumns, "clients that never read", "feed p99", "like p99", "slowest", "pairs", "failed", "µs/conn",
                "fds", "peak MB", "after MB", "settled", "");
    bool within = true;
    const auto rowName = [](const Case& c, int clients) {
        return std::string(c.name) + ", " + std::to_string(clients) + " addresses";
    };
    for (const Case& c : cases) {
        if (!only.empty() && only != rowName(c, 300) && only != rowName(c, 1000))
            continue;
        const size_t large = bytesOf(c.large), small = bytesOf(c.small);
        const CallWaits idle = timeCalls(port, like, unlike, c.small);
        std::printf("%s: large %zu bytes, small %zu bytes; idle p99 of the small %.1f ms, of likes %.1f ms\n", c.name,
                    large, small, idle.call, idle.like);
        within = within && idle.failures == 0;
        for (const int clients : {300, 1000}) {
            const std::string what = rowName(c, clients);
            if (!only.empty() && what != only)
                continue;
            CallWaits waits;
            const MemoryUse use = sampleMemory([&](MemoryUse& memory) {
                int refused = 0;
                waits = waitsDuringBurst(service, c.large, clients, clients, like, unlike, c.small, &refused);
                memory.failures = waits.failures + refused;
            }, &service);
            // Every call of the other client, not only nearly every one, is answered within 250 ms of the idle
            // service's p99.
            const bool ok = use.failures == 0 && waits.slowest <= std::max(idle.call, idle.like) + 250;
            within = within && ok;
            std::printf(burstRow, what.c_str(), waits.call, waits.like, waits.slowest, waits.calls, use.failures,
                        waits.serverMicroseconds, waits.mostDescriptors, use.peak, use.after, use.settled,
                        ok ? "ok" : "SLOW");
            printFailedCalls(waits);
            std::fflush(stdout);
        }
    }
    return within;
}

// The longest texts the service takes of each kind: of control characters (six bytes each in JSON) where the app's
// text may hold any character, a caption of hashtags.
struct LongestTexts {
    std::string message, name, description, website, networkId, caption;
};

LongestTexts longestTexts()
{
    const auto control = [](size_t units) { return std::string(units, '\x01'); };
    LongestTexts texts;
    texts.message = control(service::WallpostRecord::maxTextUnits);
    texts.name = control(service::UserRecord::maxNameUnits);
    texts.description = control(service::UserRecord::maxDescriptionUnits);
    texts.website = control(service::UserRecord::maxWebsiteUnits);
    texts.networkId = control(service::UserRecord::maxNetworkIdUnits - 2);
    for (int n = 0; texts.caption.size() + 8 <= size_t(service::CineMetadata::maxCaptionUnits); ++n)
        texts.caption += "#tag" + std::to_string(n % 1000) + " ";
    return texts;
}

// Fills the service with the longest texts it takes of each other kind and prints the memory under the calls that
// answer them: one person's dialog of 300 longest messages, asked for by that person; a cine made, liked and
// commented on by 14 people of the longest profiles; 500 cines of the longest captions under the trending tags.
bool printMemoryUnderLongestTexts(service::KelmoraService& service)
{
    const LongestTexts texts = longestTexts();
    const std::string token = service::newToken();
    service::Id talked = 0, reader = 0;
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser writer;
        writer.name = "Writer";
        const service::Id sender = store.createUser(writer).value_or(0);
        store.addToken(sender, service::tokenDigest(token));
        reader = store.createUser(writer).value_or(0);
        service::WallpostRecord post;
        post.wallId = reader;
        post.userId = sender;
        post.text = texts.message;
        for (int i = 0; i < 300; ++i)
            store.addWallpost(post);
        for (int i = 0; i < 500; ++i)
            publishCine(store, sender, texts.caption);
        std::vector<service::Id> people;
        for (int i = 0; i < 14; ++i) {
            service::NewUser person;
            person.name = "Person";
            people.push_back(store.createUser(person).value_or(0));
            service::ProfileUpdate profile;
            profile.name = texts.name;
            profile.description = texts.description;
            profile.website = texts.website;
            profile.fbId = texts.networkId + std::to_string(i);
            store.updateProfile(people.back(), profile, nullptr);
        }
        // The newest cine, so that a "latest" of one gives it: its creator, the ten likers it names and the
        // writers of its three newest comments.
        talked = publishCine(store, people[0], "Talked about");
        for (size_t i = 1; i < people.size(); ++i) {
            if (i <= size_t(service::CineRecord::namedLikers)) {
                store.like(talked, people[i], true);
                continue;
            }
            service::CommentRecord comment;
            comment.cineId = talked;
            comment.userId = people[i];
            comment.text = "nice";
            comment.textXml = "<comment>nice</comment>";
            store.addComment(comment, {}, nullptr);
        }
    });
    if (!filled || !talked) {
        std::fprintf(stderr, "bench_service: filling the longest texts failed\n");
        return false;
    }
    const int port = service.port();
    const std::string cine = std::to_string(talked);
    const MemoryUse dialogs = memoryUnder(port, 4, 4, "/getDialog.json",
                                          {{"kmr_token", token, "", ""}, {"to_id", std::to_string(reader), "", ""}});
    const MemoryUse latest = memoryUnder(port, 16, 4, "/latest.json", {{"limit", "1", "", ""}});
    const MemoryUse shows = memoryUnder(port, 8, 4, "/show.json", {{"kelmora_id", cine, "", ""}});
    const MemoryUse likers = memoryUnder(port, 8, 4, "/likers.json", {{"kelmora_id", cine, "", ""}});
    const MemoryUse tags = memoryUnder(port, 8, 4, "/trendingTagsMore.json", {});
    printMemoryHeader("under the longest messages, profiles and captions", "calls, each client 4 in turn");
    printMemoryRow("4 at once: \"getDialog\" of 300 messages, by their sender", dialogs);
    printMemoryRow("16 at once: signed-out \"latest\" of 1, a cine of 14 profiles", latest);
    printMemoryRow("8 at once: signed-out \"show\" of that cine", shows);
    printMemoryRow("8 at once: \"likers\" of that cine", likers);
    printMemoryRow("8 at once: \"trendingTagsMore\" over 500 captions", tags);
    int failures = 0;
    for (const MemoryUse* use : {&dialogs, &latest, &shows, &likers, &tags})
        failures += use->failures;
    return failures == 0;
}

// Resident memory under large answers and under attacks; false when a measure failed.
bool printMemorySection(service::KelmoraService& service)
{
    bool measured = printMemoryUnderLongestComments(service);
    measured = printMemoryUnderLongestTexts(service) && measured;
    measured = printMemoryUnderSignInAttacks(service) && measured;
    measured = printMemoryUnderManyPartForms(service) && measured;
    measured = printMemoryUnderHeavyReads(service) && measured;
    measured = printMemoryUnderUnreadFeeds(service) && measured;
    return measured;
}

// Costly calls sent plainly and hidden among cheap ones of the same call (--costs): 40 addresses, each signed in as
// a person of its own on a kept-alive connection, ask one after another for "personal" of a person of eight cines
// with the longest comments (about 1.1 MB), plainly, or each after six "personal" of a person of one cine. Meanwhile
// another client makes 100 trivial calls and asks 100 times for that small feed, each on a new connection, a call
// every 20 ms (or as soon as the one before is answered) for four seconds or more. Under the mix, a p99 more than 1.5
// times the one under the plain calls and more than 250 ms over the idle service's, or any of its calls failed, fails
// the row. Then, while they ask for "personal" of a person of twelve cines (about 1.5 MB) plainly, another person
// keeps three small feeds in progress from an address of its own, as the app does, each asked as soon as the one
// before on its connection is answered, for four seconds: a p99 past 500 ms, or any call not answered 200 within a
// minute, fails that row.
bool printWaitsUnderGamedCosts(service::KelmoraService& service)
{
    constexpr int addresses = 40, cines = 8, largerCines = 12, cheapBefore = 6;
    service::Id talker = 0, largerTalker = 0, quiet = 0;
    std::vector<std::string> tokens(addresses);
    const std::string ownToken = service::newToken();
    service.store().bulk([&](service::ServiceStore& store) {
        talker = makeTalker(store, "Costly talker", cines);
        largerTalker = makeTalker(store, "Larger talker", largerCines);
        service::NewUser person;
        person.name = "Quiet person";
        quiet = store.createUser(person).value_or(0);
        publishCine(store, quiet, "The one cine");
        person.name = "Caller";
        for (std::string& token : tokens) {
            token = service::newToken();
            store.addToken(store.createUser(person).value_or(0), service::tokenDigest(token));
        }
        person.name = "App user";
        store.addToken(store.createUser(person).value_or(0), service::tokenDigest(ownToken));
    });
    const int port = service.port();
    const auto personal = [](service::Id of, const std::string& token) {
        return formRequest("/personal.json", formPart("user_id", std::to_string(of)) + formPart("limit", "40") +
                                                 (token.empty() ? std::string() : formPart("kmr_token", token)) + formEnd);
    };
    const std::string trivial = formRequest("/getActiveExperiments.json", formEnd);
    const std::string smallFeed = personal(quiet, {});
    struct Waits {
        double call = 0, feed = 0, slowest = 0;   // ms
        int failures = 0;
        double costlyPerSecond = 0;   // of the callers, while the calls were timed
        int calls = 0;
    };
    const auto timeCallsAndFeeds = [&] {
        std::vector<double> calls, feeds;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_until(start + i * std::chrono::milliseconds(20));
            (i % 2 ? feeds : calls).push_back(callMilliseconds(port, i % 2 ? smallFeed : trivial));
        }
        Waits waits;
        waits.call = percentile(calls, 0.99);
        waits.feed = percentile(feeds, 0.99);
        waits.slowest = std::max(percentile(calls, 1), percentile(feeds, 1));
        waits.failures = int(std::count(calls.begin(), calls.end(), -1.0) + std::count(feeds.begin(), feeds.end(), -1.0));
        return waits;
    };
    // Another person keeping three small feeds in progress, each on a kept-alive connection of its own, for four
    // seconds: the p99 of its calls and how many were not answered 200 within a minute.
    const auto timeThreeInProgress = [&] {
        std::vector<double> ms;
        std::mutex mutex;
        std::vector<std::thread> threads;
        const std::string ownFeed = personal(quiet, ownToken);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                const int fd = connectFrom(port, "127.0.4.1");
                const timeval minute{60, 0};
                if (fd >= 0)
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute);
                std::vector<double> own;
                do {
                    const auto start = std::chrono::steady_clock::now();
                    const bool answered = fd >= 0 && sendAll(fd, ownFeed) && readAnswer(fd) == 200;
                    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                    own.push_back(answered ? took.count() : -1);
                } while (own.back() >= 0 && std::chrono::steady_clock::now() < until);
                if (fd >= 0)
                    ::close(fd);
                std::lock_guard lock(mutex);
                ms.insert(ms.end(), own.begin(), own.end());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        Waits waits;
        waits.feed = percentile(ms, 0.99);
        waits.slowest = percentile(ms, 1);
        waits.failures = int(std::count(ms.begin(), ms.end(), -1.0));
        waits.calls = int(ms.size());
        return waits;
    };
    // The callers, each its costly call (of the person `of`) after `cheap` small ones, over and over, while another
    // client is timed.
    const auto under = [&](int cheap, service::Id of, const std::function<Waits()>& timed) {
        std::atomic<bool> stop{false};
        std::atomic<int> costly{0}, failed{0};
        std::vector<std::thread> callers;
        for (int a = 0; a < addresses; ++a) {
            callers.emplace_back([&, a] {
                const std::string from = "127.0.3." + std::to_string(1 + a);
                const std::string large = personal(of, tokens[size_t(a)]);
                const std::string small = personal(quiet, tokens[size_t(a)]);
                int fd = -1;
                for (int n = 0; !stop; n = (n + 1) % (cheap + 1)) {
                    fd = fd < 0 ? connectFrom(port, from) : fd;
                    const int status = fd >= 0 && sendAll(fd, n == cheap ? large : small) ? readAnswer(fd) : 0;
                    costly += status == 200 && n == cheap;
                    failed += status != 200;
                    if (status == 0 && fd >= 0) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                if (fd >= 0)
                    ::close(fd);
            });
        }
        // Timed once every caller is under way (twice through its calls, on the average).
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (costly < 2 * addresses && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int costlyBefore = costly;
        const auto start = std::chrono::steady_clock::now();
        Waits waits = timed();
        waits.costlyPerSecond =
            (costly - costlyBefore) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        for (std::thread& caller : callers)
            caller.join();
        waits.failures += failed;
        return waits;
    };
    size_t largeBytes = 0;   // asked for by one of the callers, not the other client
    if (const int fd = connectFrom(port, "127.0.3.1"); fd >= 0) {
        if (sendAll(fd, personal(talker, tokens[0])))
            readAnswer(fd, &largeBytes);
        ::close(fd);
    }
    const Waits idle = timeCallsAndFeeds();
    std::printf("\ncostly calls plainly and among cheap ones: %d addresses, each signed in, asking one after another for "
                "\"personal\" of %d cines with 3 longest comments each (%zu bytes); another client's trivial call and "
                "small feed (\"personal\" of one cine) meanwhile\n", addresses, cines, largeBytes);
    std::printf("idle service: p99 of 100 trivial calls %.1f ms, of 100 small feeds %.1f ms\n", idle.call, idle.feed);
    std::printf("%-44s %10s %10s %9s %10s %9s %6s\n", "each address", "call p99", "feed p99", "slowest", "costly/s",
                "failed", "");
    const Waits plain = under(0, talker, timeCallsAndFeeds);
    const Waits gamed = under(cheapBefore, talker, timeCallsAndFeeds);
    const auto within = [&](double mixed, double plainly, double idly) {
        return mixed <= 1.5 * plainly || mixed <= idly + 250;
    };
    const bool ok = idle.failures == 0 && gamed.failures == 0 && within(gamed.call, plain.call, idle.call) &&
                    within(gamed.feed, plain.feed, idle.feed);
    const auto row = [](const char* what, const Waits& waits, const char* mark) {
        std::printf("%-44s %10.1f %10.1f %9.1f %10.1f %9d %6s\n", what, waits.call, waits.feed, waits.slowest,
                    waits.costlyPerSecond, waits.failures, mark);
    };
    row("its costly call, plainly", plain, "");
    row("its costly call after six small ones", gamed, ok ? "ok" : "SLOW");

    size_t largerBytes = 0;
    if (const int fd = connectFrom(port, "127.0.3.1"); fd >= 0) {
        if (sendAll(fd, personal(largerTalker, tokens[0])))
            readAnswer(fd, &largerBytes);
        ::close(fd);
    }
    const Waits three = under(0, largerTalker, timeThreeInProgress);
    const bool threeOk = three.failures == 0 && three.feed <= 500;
    std::printf("\nwhile the %d addresses ask one after another for \"personal\" of %d cines (%zu bytes), another "
                "person keeps three small feeds in progress from an address of its own\n", addresses, largerCines,
                largerBytes);
    std::printf("%-44s %10s %9s %10s %10s %9s %6s\n", "its calls", "feed p99", "slowest", "answered", "costly/s",
                "failed", "");
    std::printf("%-44s %10.1f %9.1f %10d %10.1f %9d %6s\n", "three in progress, each asked when answered",
                three.feed, three.slowest, three.calls - three.failures, three.costlyPerSecond, three.failures,
                threeOk ? "ok" : "SLOW");
    return ok && threeOk;
}

// The store's costliest requests against a trivial call and a like (--store): 32 searches at once of the longest
// text a search takes, over 300 cines with the longest captions, each with three of the longest comments; searches
// of one character repeated over texts of it; the delete and the privacy flip of a cine with 50,000 likes and
// 50,000 reposts; and ordinary searches over a store of ordinary size (see printOrdinarySearches).

// A text of `units` characters of words that do not repeat, from a series of its own (seed).
std::string wordsOf(size_t units, int seed)
{
    std::string text;
    for (int n = 0; text.size() < units; ++n)
        text += "w" + std::to_string(seed) + "x" + std::to_string((n * 7919 + seed * 104729) % 1000003) + " ";
    return text.substr(0, units);
}

// The slowest and median times of the calls made meanwhile, in ms.
struct Waits {
    double median = 0, slowest = 0;
    int calls = 0;
};

Waits waitsOf(std::vector<double> ms)
{
    Waits waits;
    if (ms.empty())
        return waits;
    std::sort(ms.begin(), ms.end());
    waits.median = ms[ms.size() / 2];
    waits.slowest = ms.back();
    waits.calls = int(ms.size());
    return waits;
}

// The times of the like or unlike calls one client makes, one after another, until done, in ms.
std::vector<double> likesUntil(int port, const httplib::MultipartFormDataItems& auth, service::Id cine,
                               const std::atomic<bool>& done)
{
    std::vector<double> ms;
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (bool on = true; !done; on = !on) {
        auto items = auth;
        items.push_back({"id", std::to_string(cine), "", ""});
        const auto start = std::chrono::steady_clock::now();
        const auto reply = client.Post(on ? "/like.json" : "/unlike.json", items);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!reply || reply->status != 200)
            ms.back() = 1e9;   // a failure shows as the slowest
    }
    return ms;
}

bool printSearchBurst(service::KelmoraService& service)
{
    constexpr int cines = 300, searches = 32;
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser writer;
        writer.name = "Searched writer";
        const service::Id owner = store.createUser(writer).value_or(0);
        for (int i = 0; i < cines; ++i) {
            const service::Id cine = publishCine(store, owner, wordsOf(size_t(service::CineMetadata::maxCaptionUnits), i));
            service::CommentRecord comment;
            comment.cineId = cine;
            comment.userId = owner;
            for (int c = 0; c < 3; ++c) {
                comment.text = wordsOf(size_t(service::CommentRecord::maxTextUnits), cines + 3 * i + c);
                comment.textXml = "<comment>" + comment.text + "</comment>";
                store.addComment(comment, {}, nullptr);
            }
        }
    });
    if (!filled) {
        std::fprintf(stderr, "bench_service: filling the searched cines failed\n");
        return false;
    }
    const int port = service.port();
    double idle = -1;
    for (int i = 0; i < 5; ++i) {
        const double ms = newCallMilliseconds(port);
        idle = idle < 0 ? ms : std::min(idle, ms);
    }
    std::printf("\n%d searches at once of %d characters over %d cines of the longest captions and 3 longest comments "
                "each (trivial call idle, best of 5: %.1f ms)\n", searches, service::maxSearchUnits, cines, idle);
    std::printf("%-52s %12s %14s %9s\n", "searched text", "trivial ms", "searches ms", "failures");
    // Found nowhere; the start of a caption that goes on otherwise; a whole caption (found).
    const std::string caption = wordsOf(size_t(service::maxSearchUnits), 7);
    const struct { const char* what; std::string text; } cases[] = {
        {"found nowhere", wordsOf(size_t(service::maxSearchUnits), 999999)},
        {"a caption's start, then other words", caption.substr(0, 1000) + wordsOf(1000, 999998)},
        {"a whole caption", caption},
        {"one letter repeated", std::string(size_t(service::maxSearchUnits), 'w')},
    };
    bool ok = idle >= 0;
    // Each burst three times: the first also fills the caches of the connections that answer it.
    for (int round = 1; round <= 3; ++round) {
        for (const auto& c : cases) {
            const std::string request = formRequest("/search.json", formPart("tagName", c.text) + formPart("limit", "40") + formEnd);
            int failures = 0;
            const auto start = std::chrono::steady_clock::now();
            // From as many addresses as searches, as so many phones would ask; the trivial call from another.
            const std::vector<int> fds = connectionsAsking(port, request, searches, &failures, searches);
            const double trivial = newCallMilliseconds(port);
            for (const int fd : fds)
                failures += fd < 0 || readAnswer(fd) != 200;
            const double all = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            closeAll(fds);
            std::printf("%-44s round %d %12.1f %14.1f %9d\n", c.what, round, trivial, all, failures);
            ok = ok && failures == 0 && trivial >= 0;
        }
    }
    return ok;
}

// Searches over texts of one character repeated, where a trigram index answers every row (--store): a cine with
// 3,000 comments of 1,000 "#" and 50,000 people named 300 "a", searched for texts of that character, alone and
// eight at once from eight addresses while another client makes an ordinary search of the same call.
bool printRepeatedCharacterSearches(service::KelmoraService& service)
{
    constexpr int comments = 3000, names = 50000, searches = 8;
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser person;
        person.name = "Hash writer";
        const service::Id owner = store.createUser(person).value_or(0);
        service::CommentRecord comment;
        comment.cineId = publishCine(store, owner, "Hashed");
        comment.userId = owner;
        comment.text = std::string(size_t(service::CommentRecord::maxTextUnits), '#');
        comment.textXml = "<comment>" + comment.text + "</comment>";
        for (int i = 0; i < comments; ++i)
            store.addComment(comment, {}, nullptr);
        person.name = std::string(size_t(service::UserRecord::maxNameUnits), 'a');
        for (int i = 0; i < names; ++i)
            store.createUser(person);
    });
    if (!filled) {
        std::fprintf(stderr, "bench_service: filling the repeated texts failed\n");
        return false;
    }
    const int port = service.port();
    std::printf("\nsearches of a repeated character: one cine with %d comments of %d \"#\", %d people named %d \"a\"; "
                "each alone, then %d at once while another client searches\n",
                comments, service::CommentRecord::maxTextUnits, names, service::UserRecord::maxNameUnits, searches);
    std::printf("%-40s %10s %7s %12s %14s %12s\n", "search", "alone ms", "status", "at once ms", "answered", "other ms");
    const auto search = [](const char* call, const std::string& text) {
        return formRequest(std::string("/") + call + ".json", formPart("tagName", text) + formPart("limit", "40") + formEnd);
    };
    const std::string hashes(size_t(service::maxSearchUnits), '#'), as(size_t(service::maxSearchUnits), 'a');
    const struct {
        std::string what;
        const char* call;
        std::string text;
        const char* other;   // the ordinary search meanwhile
        bool ordinary;       // not a run of the repeated character: never refused
    } cases[] = {
        {"search 2,000 \"#\"", "search", hashes, "Searched", false},
        {"search 1,000 \"#\"", "search", hashes.substr(0, 1000), "Searched", false},
        {"search 999 \"#\", an \"x\" at 100", "search", hashes.substr(0, 100) + "x" + hashes.substr(0, 898), "Searched", false},
        {"search 500 \"#\"", "search", hashes.substr(0, 500), "Searched", false},
        {"search \"#\"", "search", "#", "Searched", true},
        {"search \"x\"", "search", "x", "Searched", true},
        {"searchUser 301 \"a\"", "searchUser", as.substr(0, 301), "Hash writer", false},
        {"searchUser 300 \"a\"", "searchUser", as.substr(0, 300), "Hash writer", false},
        {"searchUser 299 \"a\", a \"b\" at 100", "searchUser", as.substr(0, 100) + "b" + as.substr(0, 198), "Hash writer", false},
        {"searchUser \"ab\" (found nowhere)", "searchUser", "ab", "Hash writer", true},
    };
    bool ok = true;
    for (const auto& c : cases) {
        const std::string request = search(c.call, c.text);
        // Alone, from a connection of its own and an address none of the clients below uses: what one such search
        // costs a worker. (Made from the other client's address, it would make that client's own searches costly.)
        int status = 0;
        const double alone = callMilliseconds(port, request, &status, "127.0.0.9");
        int failures = 0;
        const auto burst = std::chrono::steady_clock::now();
        const std::vector<int> fds = connectionsAsking(port, request, searches, &failures, searches);
        const double other = callMilliseconds(port, search(c.call, c.other));
        int answered = 0, refused = 0;
        for (const int fd : fds) {
            const int code = fd >= 0 ? readAnswer(fd) : 0;
            answered += code == 200;
            refused += code == 503;
        }
        const double all = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burst).count();
        closeAll(fds);
        std::printf("%-40s %10.1f %7d %12.1f %8d + %d 503 %12.1f%s\n", c.what.c_str(), alone, status, all, answered,
                    refused, other, c.ordinary && (status != 200 || refused) ? "  REFUSED" : "");
        ok = ok && failures == 0 && other >= 0 && answered + refused == searches && (status == 200 || status == 503)
             && !(c.ordinary && (status != 200 || refused));
    }
    return ok;
}

// Ordinary searches over a store of ordinary size (--store): 100,000 public cines whose captions are common words (a
// few with a rare word, a few far back with Japanese words) and 100,000 people of ordinary names. Each search of the
// table alone, five times: its status, whether it found what the plain reading of every caption or name finds
// (SQLite's LIKE over the store's file, read apart from the service), and its times. Then what the writes the
// indexes of searches and lists follow cost, straight in the store.
constexpr int kSearchedCines = 100000, kSearchedPeople = 100000;
const char* const kCaptionWords[] = {
    "the", "a", "and", "of", "to", "in", "is", "my", "with", "at", "on", "for", "this", "our", "love", "sunset",
    "beach", "light", "night", "city", "day", "friends", "summer", "happy", "time", "sea", "walk", "home", "coffee",
    "morning", "rain", "cat", "dog", "music", "dance", "party", "birthday", "weekend", "travel", "mountains", "snow",
    "autumn", "spring", "garden", "flowers", "street", "train", "bridge", "river", "lake", "sky", "clouds", "best",
    "little", "old", "new", "good", "beautiful", "family", "food"};
const char* const kFirstNames[] = {"Maria", "Anna", "John", "Ada", "Liam", "Emma", "Noah", "Olivia", "Lucas", "Mia",
                                   "James", "Sofia", "Daniel", "Laura", "David", "Sara", "Peter", "Elena", "Tom", "Julia"};
const char* const kLastNames[] = {"Garcia", "Smith", "Brown", "Jones", "Miller", "Davis", "Wilson", "Moore", "Taylor",
                                  "Anderson", "Thomas", "Martin", "Lee", "Walker", "Hall", "Young", "King", "Wright",
                                  "Lopez", "Hill"};

// The first `limit` ids the plain reading finds: every public cine's caption and comments (as tags), newest first,
// or every name, by id; read from the store's file with LIKE, as a search that read everything would.
std::vector<service::Id> plainlyFound(const std::string& path, bool people, const std::string& text, int limit)
{
    const auto anywhere = [](const std::string& t) {
        std::string pattern = "%";
        for (const char ch : t)
            pattern.append(ch == '%' || ch == '_' || ch == '\\' ? "\\" : "").append(1, ch);
        return pattern + "%";
    };
    sqlite3* db = nullptr;
    std::vector<service::Id> ids;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, people ? "SELECT id FROM users WHERE name LIKE ?1 ESCAPE '\\' ORDER BY id LIMIT ?3"
                                      : "SELECT c.id FROM posts p JOIN cines c ON c.id = p.cine_id WHERE p.is_repost = 0 "
                                        "AND c.private = 0 AND (c.name LIKE ?1 ESCAPE '\\' OR EXISTS(SELECT 1 FROM comments "
                                        "m WHERE m.cine_id = c.id AND m.text LIKE ?2 ESCAPE '\\')) ORDER BY p.id DESC LIMIT ?3",
                           -1, &s, nullptr);
        const std::string caption = anywhere(text), tag = anywhere(text.starts_with('#') ? text : "#" + text);
        sqlite3_bind_text(s, 1, caption.data(), int(caption.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, tag.data(), int(tag.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 3, limit);
        while (sqlite3_step(s) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return ids;
}

// The ids of a search's answer: the cines of "kelmoraList" or the people of "friends".
std::vector<service::Id> answeredIds(const std::string& body, bool people)
{
    std::vector<service::Id> ids;
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(body))
                                .object()
                                .value(people ? QStringLiteral("friends") : QStringLiteral("kelmoraList"))
                                .toArray();
    for (const QJsonValue& entry : list) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        ids.push_back(id.isString() ? id.toString().toLongLong() : id.toInteger());
    }
    return ids;
}

// The median time of `rounds` calls of write, in ms.
double medianWriteMs(int rounds, const std::function<void(int)>& write)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        write(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return percentile(ms, 0.5);
}

bool printOrdinarySearches(service::KelmoraService& service)
{
    std::mt19937 random(11);
    const auto words = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text.append(text.empty() ? "" : " ").append(kCaptionWords[random() % std::size(kCaptionWords)]);
        return text;
    };
    std::string farCaption;
    std::vector<service::Id> owners;
    const auto fillStart = std::chrono::steady_clock::now();
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser person;
        for (int i = 0; i < kSearchedPeople; ++i) {
            person.name = i == 500 || i == 60000 ? std::string("Zelda Quinn")
                          : i == 700                ? std::string("山田 花子")
                                                    : std::string(kFirstNames[random() % 20]) + " " + kLastNames[random() % 20];
            const service::Id id = store.createUser(person).value_or(0);
            if (i < 1000)
                owners.push_back(id);
        }
        for (int i = 0; i < kSearchedCines; ++i) {
            std::string caption = words(3 + int(random() % 6));
            if (i == 100 || i == 300)
                caption += " 東京の夜景";
            if (i == 200)
                caption += " 猫";
            if (i % 20000 == 7)
                caption += " zebra";
            if (i == 1000)
                farCaption = caption;
            publishCine(store, owners[size_t(i) % owners.size()], caption);
        }
    });
    if (!filled) {
        std::fprintf(stderr, "bench_service: filling the searched store failed\n");
        return false;
    }
    const double fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();
    const int port = service.port();
    const std::string path = service.options().dataDir + "/kelmora.db";
    std::printf("\nsearches over %d public cines of common words and %d people of ordinary names (filled in %.0f s), "
                "each alone, 5 times\n", kSearchedCines, kSearchedPeople, fillSeconds);
    std::printf("%-44s %7s %6s %10s %10s %10s\n", "search", "status", "found", "as plain", "median ms", "slowest ms");
    const struct {
        const char* what;
        const char* call;
        std::string text;
    } cases[] = {
        {"search one character", "search", "e"},
        {"search one capital letter", "search", "E"},
        {"search two characters", "search", "th"},
        {"search two characters found nowhere", "search", "zq"},
        {"search three characters", "search", "the"},
        {"search a common word", "search", "love"},
        {"search a rare word", "search", "zebra"},
        {"search a word found nowhere", "search", "volcano"},
        {"search one Japanese character", "search", "猫"},
        {"search two Japanese characters", "search", "東京"},
        {"search two more Japanese characters", "search", "夜景"},
        {"search a whole caption, far back", "search", farCaption},
        {"searchUser one letter", "searchUser", "a"},
        {"searchUser two letters", "searchUser", "ar"},
        {"searchUser two letters found nowhere", "searchUser", "xy"},
        {"searchUser a common name", "searchUser", "Maria"},
        {"searchUser a rare name", "searchUser", "Zelda"},
        {"searchUser one Japanese character", "searchUser", "山"},
        {"searchUser a whole name", "searchUser", "Laura Hill"},
    };
    bool ok = true;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    for (const auto& c : cases) {
        const bool people = c.call == std::string("searchUser");
        std::vector<double> ms;
        int status = 0, refused = 0;
        std::string body;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const auto reply = client.Post((std::string("/") + c.call + ".json").c_str(),
                                           httplib::MultipartFormDataItems{{"tagName", c.text, "", ""}, {"limit", "40", "", ""}});
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            status = reply ? reply->status : 0;
            body = reply ? reply->body : std::string();
            refused += status != 200;
        }
        const std::vector<service::Id> found = answeredIds(body, people);
        const bool same = refused == 0 && found == plainlyFound(path, people, c.text, 40);
        std::sort(ms.begin(), ms.end());
        std::printf("%-44s %7d %6zu %10s %10.1f %10.1f%s\n", c.what, status, found.size(), same ? "yes" : "NO", ms[2],
                    ms.back(), refused ? "  REFUSED" : "");
        ok = ok && same && refused == 0;
    }

    // What each write of a caption, a comment and a name costs now that the indexes follow it.
    const service::Id owner = owners.front();
    const service::Id cine = publishCine(service.store(), owner, "rewritten");
    std::string longest;
    while (longest.size() < size_t(service::CineMetadata::maxCaptionUnits))
        longest.append(longest.empty() ? "" : " ").append(kCaptionWords[random() % std::size(kCaptionWords)]);
    longest.resize(size_t(service::CineMetadata::maxCaptionUnits));
    service::CineMetadata metadata;
    metadata.location = "{}";
    const auto caption = [&](const std::string& text) {
        return [&, text](int i) {
            metadata.name = text + " " + std::to_string(i);
            service.store().updateCine(cine, owner, metadata);
        };
    };
    service::CommentRecord comment;
    comment.cineId = cine;
    comment.userId = owner;
    service::NewUser person;
    std::printf("\nwrites the indexes of searches and lists follow, straight in the store (median of 200)\n");
    std::printf("%-44s %10s\n", "write", "median ms");
    std::printf("%-44s %10.2f\n", "a caption of six words", medianWriteMs(200, caption(words(6))));
    std::printf("%-44s %10.2f\n", "a caption of 2,000 characters", medianWriteMs(200, caption(longest)));
    std::printf("%-44s %10.2f\n", "a comment of ten words and a tag", medianWriteMs(200, [&](int i) {
        comment.text = comment.textXml = words(10) + " #sunset" + std::to_string(i);
        service.store().addComment(comment, {}, nullptr);
    }));
    std::printf("%-44s %10.2f\n", "a sign-up with an ordinary name", medianWriteMs(200, [&](int i) {
        person.name = std::string(kFirstNames[i % 20]) + " " + kLastNames[(i / 20) % 20];
        service.store().createUser(person);
    }));
    // The lists of people follow these (likers, friends and followers, the most followed).
    std::printf("%-44s %10.2f\n", "a follow or an unfollow", medianWriteMs(200, [&](int i) {
        if (i % 2)
            service.store().unfollow(owners[1], owners[2 + size_t(i / 2)]);
        else
            service.store().follow(owners[1], owners[2 + size_t(i / 2)]);
    }));
    std::printf("%-44s %10.2f\n", "a like or an unlike", medianWriteMs(200, [&](int i) {
        service.store().like(cine, owners[1 + size_t(i / 2)], i % 2 == 0);
    }));
    return ok;
}

bool printBusyCineWrites(service::KelmoraService& service)
{
    constexpr int people = 50000;
    service::Id owner = 0, busy = 0, other = 0, liker = 0;
    const std::string token = service::newToken();
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        service::NewUser person;
        person.name = "Busy creator";
        owner = store.createUser(person).value_or(0);
        busy = publishCine(store, owner, "Liked by everyone");
        other = publishCine(store, owner, "Another");
        for (int i = 0; i < people; ++i) {
            person.name = "Fan " + std::to_string(i);
            const service::Id fan = store.createUser(person).value_or(0);
            store.like(busy, fan, true);
            store.repost(busy, fan, true);
            liker = fan;
        }
        store.addToken(liker, service::tokenDigest(token));
    });
    if (!filled) {
        std::fprintf(stderr, "bench_service: filling the busy cine failed\n");
        return false;
    }
    const httplib::MultipartFormDataItems auth{{"user_id", std::to_string(liker), "", ""}, {"kmr_token", token, "", ""}};
    const auto during = [&](const std::function<bool()>& write, double* writeMs) {
        std::atomic<bool> done{false};
        std::vector<double> ms;
        std::thread likes([&] { ms = likesUntil(service.port(), auth, other, done); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        const bool written = write();
        *writeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        done = true;
        likes.join();
        return written ? waitsOf(ms) : Waits{};
    };
    double idleMs = 0, flipMs = 0, backMs = 0, deleteMs = 0;
    const Waits idle = during([] { return true; }, &idleMs);
    service::CineMetadata metadata;
    metadata.name = "Liked by everyone";
    metadata.location = "{}";
    metadata.isPrivate = true;
    const Waits flip = during([&] { return service.store().updateCine(busy, owner, metadata) == service::Outcome::Done; }, &flipMs);
    metadata.isPrivate = false;
    const Waits back = during([&] { return service.store().updateCine(busy, owner, metadata) == service::Outcome::Done; }, &backMs);
    const Waits deleted = during([&] { return service.store().deleteCine(busy, owner, nullptr) == service::Outcome::Done; },
                                 &deleteMs);
    std::printf("\nlikes on another cine while a cine with %d likes and %d reposts is changed\n", people, people);
    std::printf("%-40s %10s %12s %12s %7s\n", "meanwhile", "write ms", "median ms", "slowest ms", "likes");
    const auto row = [](const char* what, double writeMs, const Waits& w) {
        std::printf("%-40s %10.1f %12.2f %12.2f %7d\n", what, writeMs, w.median, w.slowest, w.calls);
    };
    row("nothing", idleMs, idle);
    row("made private", flipMs, flip);
    row("made public again", backMs, back);
    row("deleted", deleteMs, deleted);
    return flip.calls > 0 && back.calls > 0 && deleted.calls > 0 && deleted.slowest < 1e9 && flip.slowest < 1e9
           && back.slowest < 1e9;
}

const char* const kindNames[] = {"home feed", "show", "like / unlike", "addComment", "follow", "addWallpost"};

int runMixed(service::KelmoraService& service, const std::vector<service::Id>& users,
             const std::vector<std::string>& tokens, int clients, int seconds, int pauseMs)
{
    const int port = service.port();
    std::mutex mutex;
    std::vector<Sample> samples;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937 random(unsigned(1000 + c));
            const size_t me = size_t(c) % tokens.size();
            httplib::Client client("127.0.0.1", port);
            client.set_interface(clientAddress(c, 100));   // two hundred phones from a hundred addresses
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            std::vector<Sample> mine;
            std::map<service::Id, bool> liked;
            for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
                if (pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % unsigned(2 * pauseMs + 1)));
                Sample sample;
                sample.client = c;
                const int pick = int(random() % 100);
                sample.kind = pick < 40 ? 0 : pick < 55 ? 1 : pick < 70 ? 2 : pick < 80 ? 3 : pick < 90 ? 4 : 5;
                httplib::MultipartFormDataItems items{{"user_id", std::to_string(users[me]), "", ""},
                                                      {"kmr_token", tokens[me], "", ""}};
                std::string path;
                switch (sample.kind) {
                case 0:
                    path = "/homeNoFollow.json";
                    items.push_back({"limit", "40", "", ""});
                    break;
                case 1:
                    path = "/show.json";
                    items.push_back({"kelmora_id", std::to_string(1 + random() % kCines), "", ""});
                    break;
                case 2:
                    // A few cines per client, so that likes and unlikes of one cine follow each other.
                    sample.target = service::Id(1 + (size_t(c) * 31 + random() % 4) % kCines);
                    sample.on = !liked[sample.target];
                    path = sample.on ? "/like.json" : "/unlike.json";
                    items.push_back({"id", std::to_string(sample.target), "", ""});
                    break;
                case 3:
                    sample.target = service::Id(1 + random() % 50);
                    sample.text = "mixed " + std::to_string(c) + "/" + std::to_string(n);
                    path = "/addComment.json";
                    items.push_back({"id", std::to_string(sample.target), "", ""});
                    items.push_back({"comment_string", sample.text, "", ""});
                    break;
                case 4:
                    sample.target = users[random() % users.size()];
                    if (sample.target == users[me])
                        continue;
                    path = "/follow.json";
                    items.push_back({"other_user_id", std::to_string(sample.target), "", ""});
                    break;
                default:
                    sample.target = users[random() % tokens.size()];
                    if (sample.target == users[me])
                        continue;
                    sample.text = "message " + std::to_string(c) + "/" + std::to_string(n);
                    path = "/addWallpost.json";
                    items.push_back({"wall_id", std::to_string(sample.target), "", ""});
                    items.push_back({"comment_string", sample.text, "", ""});
                    break;
                }
                const auto start = std::chrono::steady_clock::now();
                const auto reply = client.Post(path.c_str(), items);
                sample.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                sample.acknowledged = reply && reply->status == 200;
                if (sample.kind == 2 && sample.acknowledged)
                    liked[sample.target] = sample.on;
                mine.push_back(sample);
            }
            std::lock_guard lock(mutex);
            samples.insert(samples.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::printf("\nmixed traffic: %d clients pausing about %d ms between calls, for %d s: %zu calls, %.0f per second\n",
                clients, pauseMs, seconds, samples.size(), double(samples.size()) / seconds);
    std::printf("%-16s %8s %10s %10s %9s\n", "call", "calls", "p50 ms", "p99 ms", "failures");
    bool slow = false;
    int failures = 0;
    for (int kind = 0; kind < 6; ++kind) {
        std::vector<double> times;
        int failed = 0;
        for (const Sample& sample : samples) {
            if (sample.kind == kind) {
                times.push_back(sample.milliseconds);
                failed += !sample.acknowledged;
            }
        }
        std::sort(times.begin(), times.end());
        const auto at = [&](double q) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
        std::printf("%-16s %8zu %10.1f %10.1f %9d\n", kindNames[kind], times.size(), at(0.5), at(0.99), failed);
        slow = slow || at(0.99) > 50;
        failures += failed;
    }

    // Every write against the store: acknowledged ones there once, none twice.
    service::ServiceStore& store = service.store();
    int lost = 0, doubled = 0;
    std::map<service::Id, std::multiset<std::string>> comments;
    for (service::Id cine = 1; cine <= 50; ++cine) {
        for (const service::CommentRecord& comment : store.comments(cine, 100000))
            comments[cine].insert(comment.text);
    }
    std::map<std::pair<int, service::Id>, const Sample*> lastLike;
    for (const Sample& sample : samples) {
        const service::Id me = users[size_t(sample.client) % tokens.size()];
        if (sample.kind == 3 || sample.kind == 5) {
            size_t copies = 0;
            if (sample.kind == 3) {
                copies = comments[sample.target].count(sample.text);
            } else {
                for (const service::WallpostRecord& post : store.dialog(me, sample.target, std::nullopt, 100000))
                    copies += post.text == sample.text;
            }
            lost += sample.acknowledged && copies == 0;
            doubled += copies > 1;
        } else if (sample.kind == 4) {
            lost += sample.acknowledged && !store.isFollowing(me, sample.target);
        } else if (sample.kind == 2) {
            lastLike[{sample.client, sample.target}] = &sample;
        }
    }
    for (const auto& [key, sample] : lastLike) {
        // The last like or unlike of a client decides, when it was acknowledged.
        const service::Id me = users[size_t(key.first) % tokens.size()];
        if (sample->acknowledged)
            lost += store.cine(key.second, me)->likedByViewer != sample->on;
    }
    std::printf("writes lost: %d, doubled: %d, failed calls: %d%s\n", lost, doubled, failures,
                slow ? " (a p99 is over 50 ms)" : "");
    return lost || doubled || failures ? 1 : 0;
}

// GIFs and stills under uploads (--gifs [seconds]; run it as taskset -c A,B bench_service --gifs: the service and its
// movie program then run on the upper half of the processors given, the bench's own threads, its clients, on the rest,
// as other people's machines would not take the service's processors). Another person (one for each load) uploads a
// cine of the app's own kind (640 x 480, 6 s of 30 frames a second with sound) now and then, and another client makes a
// trivial call every 20 ms: it prints how long each upload takes to be answered, how long after its answer its GIF and
// still are made and its cine is published (its update sent as the app sends it, again after each 503's wait), and the
// calls' p99, on the idle service, while one person uploads the largest movies the service
// takes without pause from each of ten addresses, and while ten people (ten accounts) do, each from an address of its
// own; each load lasts five of the other person's uploads, or as many as `seconds` hold. The largest movie is 800 x 600
// noise as large as the upload cap takes, with a twentieth to spare: the largest picture the service takes, each frame
// more bytes than a read of it decodes in all. An upload of the other person's answered more than 10 s after it was
// sent (the app sends it again once nothing has moved for 20 s), a GIF later than 10 s after its upload's answer, a
// cine published before its GIF and still were made or not within two minutes, a p99 more than 250 ms over the idle
// service's, an upload of the other person's not taken, or an uploader's answered
// otherwise than taken, 429 or 503, or 503 at all (its movie is one the service takes), is marked SLOW or FAILED and
// fails the run. It also prints what the movie program spends on the largest movie's check and GIF alone, and on
// refusing pictures past the bound (4096 x 4096 noise, 1922 x 1080 noise, 4096 x 4096 black over 600 s); and, with the
// service in a process of its own (as in --bursts), what receiving the largest movie costs it, in processor time per MB
// by thread (from /proc) and in resident memory, what it spends in all on a movie of 1922 x 1080 noise that it refuses
// for its picture (its movie program's runs included), which past a second fails the run, and on an upload larger than
// the cap.

// Makes path with the ffmpeg command, its arguments between "-y" and the path; false when it fails.
bool ffmpegMovie(const QString& path, const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments + QStringList{path});
    const bool made = ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (!made)
        std::fprintf(stderr, "bench_service: ffmpeg could not make %s: %s\n", qPrintable(path),
                     ffmpeg.readAllStandardError().constData());
    return made;
}

std::string readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Made with the movie copied once: the uploaders of the GIF loads make one for every cine, of the largest movie, on
// the processors the service has.
std::string uploadRequest(const std::string& token, service::Id cine, const std::string& movie)
{
    const std::string fields = formPart("kmr_token", token) + formPart("id", std::to_string(cine)) +
                               "--kb\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"c.mov\"\r\n"
                               "Content-Type: video/quicktime\r\n\r\n";
    const std::string end = "\r\n" + formEnd;
    std::string request = formHead("/upload.json", fields.size() + movie.size() + end.size());
    request.reserve(request.size() + fields.size() + movie.size() + end.size());
    return request.append(fields).append(movie).append(end);
}

// Whether the GIF and still of the cine's movie are in the uploads folder.
bool gifAndStillMade(const std::string& uploadsDir, service::Id cine)
{
    const QDir uploads(QString::fromStdString(uploadsDir));
    const QString name = QStringLiteral("c%1-*").arg(cine);
    return !uploads.entryList({name + ".gif"}, QDir::Files).isEmpty() && !uploads.entryList({name + ".jpg"}, QDir::Files).isEmpty();
}

struct GifWait {
    int status = 0;         // of the upload, then of the update when that was answered otherwise than 200 or 503
    // From sending the upload; -1: none within the wait.
    double uploadSeconds = 0, gifSeconds = -1, publishedSeconds = -1;
    bool publishedWithPictures = false;   // its GIF and still were there when its update was answered 200
};

// Uploads movie to the cine from `from`, then sends the update that publishes it as the app does (at once, and while
// it is answered 503, again once the wait the service gave has passed), and waits (two minutes at most) until its GIF
// and still are made and it is published.
GifWait publishAndWaitForGif(int port, const std::string& uploadsDir, const std::string& token, service::Id cine,
                             const std::string& movie, const std::string& from)
{
    GifWait wait;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    callMilliseconds(port, uploadRequest(token, cine, movie), &wait.status, from);
    wait.uploadSeconds = since();
    if (wait.status != 200)
        return wait;
    const std::string update = formRequest(
        "/update.json", formPart("kmr_token", token) + formPart("id", std::to_string(cine)) + formPart("name", "Tide") +
                            formPart("name_xml", "<comment>Tide</comment>") + formPart("description", "") +
                            formPart("private_cine", "0") + formPart("location", "{}") + formEnd);
    double nextUpdate = since();
    while ((wait.gifSeconds < 0 || wait.publishedSeconds < 0) && since() < 120) {
        if (wait.gifSeconds < 0 && gifAndStillMade(uploadsDir, cine))
            wait.gifSeconds = since();
        if (wait.publishedSeconds < 0 && since() >= nextUpdate) {
            int status = 0, retryAfter = -1;
            callMilliseconds(port, update, &status, from, &retryAfter);
            if (status == 200) {
                wait.publishedSeconds = since();
                wait.publishedWithPictures = gifAndStillMade(uploadsDir, cine);
            } else if (status == 503) {
                nextUpdate = since() + std::max(retryAfter, 1);
            } else {
                wait.status = status;
                return wait;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return wait;
}

// The processor time of this process's children that have ended (the movie program's), in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The JSON object of an answer's body; empty when it is none.
QJsonObject answerJson(const httplib::Result& answer)
{
    return answer ? QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object() : QJsonObject();
}

// What receiving uploads costs the service in a process of its own (see printGifsUnderLargestUploads): from /proc,
// its threads' processor time per MB received (the event thread that reads every connection, the thread that writes
// movies to their files, the threads that answer uploads, and all of them) and its resident memory, while one person
// uploads the largest movie it takes, and while ten people do at once; then what it spends in all on refusing a
// movie for its picture, its movie program's runs included, and on an upload larger than the cap.
bool printReceivingCosts(const std::string& largest, const std::string& refusedPicture, std::int64_t cap,
                         const std::optional<ProcessorSplit>& split)
{
    QTemporaryDir dir;
    const std::string dataDir = dir.path().toStdString() + "/service";
    ServiceChild child;
    std::string error;
    if (!child.start(dataDir, &error, 0, split)) {
        std::fprintf(stderr, "bench_service: %s\n", error.c_str());
        return false;
    }
    httplib::Client client("127.0.0.1", child.port());
    constexpr int people = 10;
    std::vector<std::string> tokens;
    for (int p = 0; p < people; ++p) {
        tokens.push_back(answerJson(client.Post("/createAccountEmail.json",
                                                httplib::MultipartFormDataItems{{"email", "r" + std::to_string(p) + "@example.com", "", ""},
                                                                                {"name", "Receiver", "", ""},
                                                                                {"password", "pass-word-1", "", ""}}))
                             .value("kmr_token").toString().toStdString());
    }
    const auto newCine = [&](const std::string& token) {
        const QJsonObject made = answerJson(client.Post("/new.json", httplib::MultipartFormDataItems{{"kmr_token", token, "", ""}}));
        return service::Id(made.value("kelmora").toObject().value("id").toString().toLongLong());
    };
    struct Spent {
        double event = 0, spool = 0, uploads = 0, all = 0, children = 0;   // ms
    };
    const auto spentSoFar = [&] {
        return Spent{child.threadMicroseconds("MHD-single") / 1e3, child.threadMicroseconds("http-spool") / 1e3,
                     child.threadMicroseconds("http-waiting") / 1e3, child.threadMicroseconds({}) / 1e3,
                     child.childrenMicroseconds() / 1e3};
    };
    const auto uploadsMade = [&](const char* kind) {
        return QDir(QString::fromStdString(dataDir + "/uploads")).entryList({QStringLiteral("*.") + kind}, QDir::Files).size();
    };
    bool ok = true;
    std::printf("\nwhat receiving costs the service in a process of its own (%.1f MB, the largest movie it takes)\n",
                double(largest.size()) / 1e6);
    std::printf("%-30s %8s %10s %10s %10s %10s %12s %10s\n", "", "MB", "event ms", "spool ms", "upload ms", "all ms",
                "all ms / MB", "MB / each");
    int taken = 0;
    for (const int at : {1, people}) {
        // The uploads are made first, so that only the service's work is timed.
        std::vector<std::string> requests;
        for (int p = 0; p < at; ++p)
            requests.push_back(uploadRequest(tokens[size_t(p)], newCine(tokens[size_t(p)]), largest));
        const Spent before = spentSoFar();
        const double residentBefore = child.residentMegabytes();
        std::atomic<double> residentPeak{residentBefore};
        std::atomic<int> statusesOk{0}, sending{at};
        std::thread sampler([&] {
            while (sending > 0) {
                residentPeak = std::max(residentPeak.load(), child.residentMegabytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::vector<std::thread> senders;
        for (int p = 0; p < at; ++p) {
            senders.emplace_back([&, p] {
                int status = 0;
                callMilliseconds(child.port(), requests[size_t(p)], &status, "127.0.0." + std::to_string(10 + p));
                statusesOk += status == 200;
                --sending;
            });
        }
        for (std::thread& sender : senders)
            sender.join();
        sampler.join();
        const Spent after = spentSoFar();
        const double megabytes = double(largest.size()) * at / 1e6;
        taken += statusesOk;
        const bool answered = statusesOk == at;
        std::printf("%-30s %8.1f %10.0f %10.0f %10.0f %10.0f %12.2f %10.1f%s\n",
                    at == 1 ? "one upload" : "ten people's at once", megabytes, after.event - before.event,
                    after.spool - before.spool, after.uploads - before.uploads, after.all - before.all,
                    (after.all - before.all) / megabytes, (residentPeak - residentBefore) / at, answered ? "" : "  FAILED");
        ok = ok && answered;
    }
    // What a refusal costs, once the GIFs of those taken are made.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (uploadsMade("gif") < taken && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.awaitQuiet(10);
    std::printf("%-30s %8s %10s %12s\n", "refused", "MB", "status", "processor s");
    // A movie refused for its picture is taken (200) and refused by its check afterwards: the update that would
    // publish its cine is then refused (415) with the reason, as the app's is.
    const struct {
        const char* what;
        std::string movie;
        int status;
        double mostSeconds;   // 0: no bound
    } refusals[] = {
        {"1922 x 1080 noise", refusedPicture, 415, 1.0},
        {"an upload past the cap", std::string(std::size_t(cap) + (2 << 20), 'm'), 413, 0},
    };
    for (const auto& refusal : refusals) {
        const service::Id cine = newCine(tokens[0]);
        const std::string request = uploadRequest(tokens[0], cine, refusal.movie);
        const Spent before = spentSoFar();
        int status = 0, retryAfter = -1;
        callMilliseconds(child.port(), request, &status);
        const std::string update =
            formRequest("/update.json", formPart("kmr_token", tokens[0]) + formPart("id", std::to_string(cine)) + formEnd);
        const auto checkedBy = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (bool stored = status == 200; stored && std::chrono::steady_clock::now() < checkedBy;) {
            callMilliseconds(child.port(), update, &status, "127.0.0.1", &retryAfter);
            stored = status == 503;   // still being checked
            if (stored)
                std::this_thread::sleep_for(std::chrono::seconds(std::max(1, retryAfter)));
        }
        child.awaitQuiet(5);
        const Spent after = spentSoFar();
        const double seconds = (after.all - before.all + after.children - before.children) / 1e3;
        const bool expected = status == refusal.status && (refusal.mostSeconds == 0 || seconds < refusal.mostSeconds);
        std::printf("%-30s %8.1f %10d %12.2f%s\n", refusal.what, double(refusal.movie.size()) / 1e6, status, seconds,
                    expected ? "" : "  FAILED");
        ok = ok && expected;
    }
    return ok;
}

// What the GIF loads send, and who sends it.
struct GifLoads {
    static constexpr int uploaders = 10, loads = 3, cinesEach = 1000, otherCines = 1000;
    std::string largest, own;   // the largest movie the service takes, and one of the app's own kind
    std::vector<std::string> tokens;                  // of the uploaders
    std::vector<std::vector<service::Id>> cines;      // theirs, made for uploads
    std::vector<std::string> ownerTokens;             // of the other person of each load
    std::vector<std::vector<service::Id>> ownCines;   // theirs
};

// Makes the movies of the GIF loads, prints what the movie program and the service (on the split's processors) spend
// on them alone, and fills the store with their uploaders; false when something failed.
bool prepareGifLoads(service::KelmoraService& service, GifLoads* loads, const std::optional<ProcessorSplit>& split)
{
    QTemporaryDir movies;
    const auto moviePath = [&](const char* name) { return movies.filePath(QString::fromLatin1(name) + ".mov"); };
    std::printf("\nmaking the movies with ffmpeg...\n");
    std::fflush(stdout);
    const auto noise = [](int width, int height, int frames) {
        return QStringList{"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", QStringLiteral("%1x%2").arg(width).arg(height),
                           "-r", "30", "-i", "/dev/urandom", "-frames:v", QString::number(frames)};
    };
    // Ten seconds of frames at the rate that fills the cap, a twentieth spared for the rate's swings.
    const std::int64_t cap = service.options().maxUploadBytes;
    const QString rate = QStringLiteral("%1k").arg(cap * 8 / 10 * 95 / 100 / 1000);
    if (!ffmpegMovie(moviePath("largest"), noise(800, 600, 300) + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-b:v", rate,
                                                                              "-maxrate", rate, "-bufsize", rate, "-pix_fmt", "yuv420p"})
        || !ffmpegMovie(moviePath("own"), {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=6", "-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264", "-preset",
                                           "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1"})
        || !ffmpegMovie(moviePath("noise-4096"), noise(4096, 4096, 2) + QStringList{"-c:v", "libx264", "-preset", "ultrafast"})
        || !ffmpegMovie(moviePath("noise-1922"), noise(1922, 1080, 22) + QStringList{"-c:v", "libx264", "-preset", "ultrafast"})
        || !ffmpegMovie(moviePath("black-4096"), {"-f", "lavfi", "-i", "color=c=black:s=4096x4096:r=1", "-t", "600", "-c:v",
                                                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}))
        return false;
    loads->largest = readFileBytes(moviePath("largest"));
    loads->own = readFileBytes(moviePath("own"));
    if (std::int64_t(loads->largest.size()) > cap) {
        std::fprintf(stderr, "bench_service: the largest movie came out larger than the upload cap\n");
        return false;
    }
    bool ok = printReceivingCosts(loads->largest, readFileBytes(moviePath("noise-1922")), cap, split);

    // What the movie program spends on one movie, alone: the check of each, and the largest one's GIF.
    std::printf("\nwhat the movie program spends on a movie alone\n%-36s %10s %12s  %s\n", "", "MB", "processor s", "answer");
    for (const char* name : {"largest", "own", "noise-4096", "noise-1922", "black-4096"}) {
        std::string reason;
        QSize picture;
        const double before = childrenCpuSeconds();
        const service::MovieCheck check = service.movieWork().check(0, moviePath(name).toStdString(), std::chrono::minutes(2),
                                                                    &reason, &picture);
        const bool expected = (check == service::MovieCheck::Readable) == (name == std::string("largest") || name == std::string("own"));
        std::printf("%-36s %10.1f %12.2f  %s%s\n", (std::string("the check of ") + name).c_str(),
                    double(QFileInfo(moviePath(name)).size()) / 1e6, childrenCpuSeconds() - before,
                    check == service::MovieCheck::Readable ? "taken" : reason.c_str(), expected ? "" : "  FAILED");
        ok = ok && expected;
    }
    const service::MovieWork::Made made = service.movieWork().makeGif(movies.path().toStdString(), "largest.mov");
    std::printf("%-36s %10s %12.2f  %s\n", "the GIF and still of largest", "", made.processorSeconds, made.made ? "made" : "FAILED");
    ok = ok && made.made;

    // Another person for each load, who has published nothing before it: what a person's movies cost is kept for
    // minutes, and the ten cines of the loads before are not this person's.
    loads->ownerTokens.resize(GifLoads::loads);
    loads->tokens.resize(GifLoads::uploaders);
    loads->cines.resize(GifLoads::uploaders);
    loads->ownCines.resize(GifLoads::loads);
    const bool filled = service.store().bulk([&](service::ServiceStore& store) {
        // A person with a token and `count` cines made for uploads.
        const auto addPerson = [&](const std::string& name, int count, std::string& token, std::vector<service::Id>& made) {
            service::NewUser person;
            person.name = name;
            const service::Id id = store.createUser(person).value_or(0);
            token = service::newToken();
            store.addToken(id, service::tokenDigest(token));
            for (int i = 0; i < count; ++i)
                made.push_back(store.createCine(id));
        };
        for (int a = 0; a < GifLoads::uploaders; ++a)
            addPerson("Uploader " + std::to_string(a), GifLoads::cinesEach, loads->tokens[size_t(a)], loads->cines[size_t(a)]);
        for (int l = 0; l < GifLoads::loads; ++l)
            addPerson("Another person " + std::to_string(l), GifLoads::otherCines, loads->ownerTokens[size_t(l)],
                      loads->ownCines[size_t(l)]);
    });
    if (!filled) {
        std::fprintf(stderr, "bench_service: filling the uploaders failed\n");
        return false;
    }
    return ok;
}

// The GIF loads (see printReceivingCosts) against the service as the program clients reach, in a process of its own
// on the store prepareGifLoads filled: each lasts five of the other person's uploads, or as many as loadSeconds hold.
bool printGifsUnderLargestUploads(const ServiceChild& service, const std::string& uploadsDir, const GifLoads& made,
                                  double loadSeconds)
{
    constexpr int uploaders = GifLoads::uploaders, rounds = 5, loads = GifLoads::loads;
    constexpr double uploadBound = 10, gifBound = 10, callBoundMs = 250;
    const std::string& largest = made.largest;
    const std::string& own = made.own;
    const auto& tokens = made.tokens;
    const auto& cines = made.cines;
    const auto& ownerTokens = made.ownerTokens;
    const auto& ownCines = made.ownCines;
    bool ok = true;
    std::printf("\nanother person's cine (640 x 480, 6 s, %.1f MB): its GIF and still after its upload's answer, and another "
                "client's trivial call every 20 ms, while uploaders send the largest movie the service takes (800 x 600 "
                "noise, %.1f MB) without pause\n",
                double(own.size()) / 1e6, double(largest.size()) / 1e6);
    std::printf("%-44s %10s %18s %14s\n", "", "upload s", "GIF and still s", "published s");
    double idleP99 = 0;
    struct Load {
        const char* name;
        int people;   // 0: none; 1: one person from ten addresses; else each from an address of its own
    };
    const Load loadsRun[loads] = {{"idle", 0}, {"one person from ten addresses", 1}, {"ten people, ten addresses", uploaders}};
    for (const Load& load : loadsRun) {
        const size_t other = size_t(&load - loadsRun);   // the other person of this load
        std::atomic<bool> done{false};
        std::atomic<int> taken{0}, refused{0}, turnedAway{0}, unavailable{0};
        std::vector<std::atomic<int>> cineOf(uploaders);
        std::vector<std::thread> sending;
        for (int a = 0; load.people > 0 && a < uploaders; ++a) {
            sending.emplace_back([&, a, person = load.people == 1 ? 0 : a] {
                const std::string from = "127.0.0." + std::to_string(10 + a);
                // The cine in hand is sent until it is answered otherwise than "not now", as the app sends it (its
                // request made once, as the app keeps its movie's file).
                std::string request;
                for (int i = -1; !done;) {
                    if (i < 0) {
                        if ((i = cineOf[size_t(person)]++) >= GifLoads::cinesEach)
                            return;
                        request = uploadRequest(tokens[size_t(person)], cines[size_t(person)][size_t(i)], largest);
                    }
                    int status = 0, retryAfter = -1;
                    callMilliseconds(service.port(), request, &status, from, &retryAfter);
                    // Turned away while the person's earlier movies are being checked, or while the service is too
                    // busy to check it, it sends the same cine again once the wait the service gave has passed, as
                    // the app does (a second when it gave none).
                    if (status == 429 || status == 503) {
                        ++(status == 429 ? turnedAway : unavailable);
                        std::this_thread::sleep_for(std::chrono::seconds(retryAfter >= 0 ? retryAfter : 1));
                    } else {
                        (status == 200 ? taken : refused)++;
                        i = -1;
                    }
                }
            });
        }
        // The uploads are under way, and GIFs of theirs wait, before the other person's first.
        while (load.people > 0 && taken < 2 * rounds && refused == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double cpuFrom = cpuSeconds(), serviceFrom = service.threadMicroseconds({}),
                     childrenFrom = service.childrenMicroseconds();
        const std::map<std::string, double> threadsFrom = service.threadMicrosecondsByName();
        const auto from = std::chrono::steady_clock::now();
        std::atomic<bool> timing{true};
        std::vector<double> calls;
        std::thread caller([&] {
            const std::string trivial = formRequest("/getActiveExperiments.json", formEnd);
            for (int i = 0; timing; ++i) {
                std::this_thread::sleep_until(from + i * std::chrono::milliseconds(20));
                calls.push_back(callMilliseconds(service.port(), trivial, nullptr, "127.0.0.3"));
            }
        });
        double slowestUpload = 0;
        const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(); };
        for (int round = 1; round <= GifLoads::otherCines && (round <= rounds || elapsed() < loadSeconds); ++round) {
            const GifWait wait = publishAndWaitForGif(service.port(), uploadsDir, ownerTokens[other],
                                                      ownCines[other][size_t(round - 1)], own, "127.0.0.2");
            const double after = wait.gifSeconds < 0 ? -1 : wait.gifSeconds - wait.uploadSeconds;
            const double published = wait.publishedSeconds < 0 ? -1 : wait.publishedSeconds - wait.uploadSeconds;
            slowestUpload = std::max(slowestUpload, wait.uploadSeconds);
            // Published before its pictures were there, or not at all, is a failure, not slowness.
            const bool failed = wait.status != 200 || published < 0 || !wait.publishedWithPictures;
            const bool slow = wait.uploadSeconds > uploadBound || after < 0 || after > gifBound;
            const auto seconds = [](double s) { return s < 0 ? std::string("none in 120") : QString::number(s, 'f', 2).toStdString(); };
            std::printf("%-44s %10.2f %18s %14s%s\n", (std::string(load.name) + ", " + std::to_string(round)).c_str(),
                        wait.uploadSeconds, seconds(after).c_str(), seconds(published).c_str(),
                        failed ? "  FAILED" : slow ? "  SLOW" : "");
            ok = ok && !slow && !failed;
        }
        timing = false;
        caller.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        const double clients = cpuSeconds() - cpuFrom, serviceCpu = (service.threadMicroseconds({}) - serviceFrom) / 1e6,
                     children = (service.childrenMicroseconds() - childrenFrom) / 1e6;
        done = true;
        for (std::thread& uploader : sending)
            uploader.join();
        const double p99 = percentile(calls, 0.99), slowest = percentile(calls, 1);
        if (load.people == 0)
            idleP99 = p99;
        const bool slow = p99 > idleP99 + callBoundMs || std::count(calls.begin(), calls.end(), -1.0) > 0;
        std::printf("%-44s the other person's slowest upload answered in %.2f s; trivial calls p99 %.1f ms, slowest %.1f "
                    "ms (%zu)%s; over %.0f s the service used %.1f s of processor time, its movie program %.1f s (ended "
                    "runs), the clients %.1f s\n",
                    "", slowestUpload, p99, slowest, calls.size(), slow ? "  SLOW" : "", seconds, serviceCpu, children, clients);
        // Where the service's time went, by its threads' names.
        std::string threads;
        for (const auto& [name, microseconds] : service.threadMicrosecondsByName()) {
            const auto before = threadsFrom.find(name);
            const double seconds = (microseconds - (before == threadsFrom.end() ? 0 : before->second)) / 1e6;
            if (seconds >= 0.05)
                threads += (threads.empty() ? "" : ", ") + name + " " + QString::number(seconds, 'f', 1).toStdString() + " s";
        }
        std::printf("%-44s the service's threads: %s\n", "", threads.c_str());
        if (load.people > 0)
            std::printf("%-44s the uploaders' uploads: %d taken, %d refused, %d answered 429 and %d 503 (each sent again after "
                        "the wait it gave)%s\n", "", taken.load(), refused.load(), turnedAway.load(), unavailable.load(),
                        refused + unavailable > 0 ? "  FAILED" : "");
        ok = ok && !slow && refused == 0 && unavailable == 0;
    }
    return ok;
}

}

int main(int argc, char** argv)
{
    const bool mixed = argc > 1 && std::string(argv[1]) == "--mixed";
    const bool memoryOnly = argc > 1 && std::string(argv[1]) == "--memory";
    const bool burstsOnly = argc > 1 && std::string(argv[1]) == "--bursts";
    const bool storeOnly = argc > 1 && std::string(argv[1]) == "--store";
    const bool costsOnly = argc > 1 && std::string(argv[1]) == "--costs";
    const bool gifsOnly = argc > 1 && std::string(argv[1]) == "--gifs";
    const int requests = !mixed && !memoryOnly && !burstsOnly && !storeOnly && !costsOnly && !gifsOnly && argc > 1
        ? std::max(100, std::atoi(argv[1]))
        : 4000;
    const int mixedClients = mixed && argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int mixedSeconds = mixed && argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int mixedPause = mixed && argc > 4 ? std::max(0, std::atoi(argv[4])) : 200;
    // The memory section holds a thousand connections of this process to its own service: two descriptors each.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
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
    // The modes that measure one thing each run it against the service alone.
    const auto runAlone = [&](const std::function<bool(service::KelmoraService&)>& measure) {
        std::thread serving([&] { service->run(); });
        while (!service->port())
            std::this_thread::yield();
        const bool measured = measure(*service);
        service->stop();
        serving.join();
        return measured ? 0 : 1;
    };
    if (storeOnly) {
        return runAlone([](service::KelmoraService& running) {
            bool measured = printSearchBurst(running);
            measured = printRepeatedCharacterSearches(running) && measured;
            measured = printBusyCineWrites(running) && measured;
            return printOrdinarySearches(running) && measured;
        });
    }
    if (costsOnly)
        return runAlone(printWaitsUnderGamedCosts);
    if (gifsOnly) {
        // The loads run against the service as the program clients reach, in a process of its own, so that its
        // processor time is told apart from its clients', and on processors of its own, so that the clients sending
        // without pause load it through its connections only.
        const double loadSeconds = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 0;
        const std::optional<ProcessorSplit> split = splitProcessors();
        if (split)
            std::printf("the service's processors: %s; the bench's and its clients': %s\n",
                        describeProcessors(split->service).c_str(), describeProcessors(split->clients).c_str());
        else
            std::printf("the service and the bench's clients share the one processor the bench may run on\n");
        GifLoads loads;
        bool measured = prepareGifLoads(*service, &loads, split);
        service.reset();
        ServiceChild child;
        if (!child.start(options.dataDir, &error, 0, split)) {
            std::fprintf(stderr, "bench_service: %s\n", error.c_str());
            return 1;
        }
        measured = printGifsUnderLargestUploads(child, options.dataDir + "/uploads", loads, loadSeconds) && measured;
        return measured ? 0 : 1;
    }
    if (burstsOnly) {
        // The service answers the bursts as the program clients reach, in a process of its own.
        const BurstsStore made = makeBurstsStore(service->store());
        service.reset();
        ServiceChild child;
        if (!child.start(options.dataDir, &error)) {
            std::fprintf(stderr, "bench_service: %s\n", error.c_str());
            return 1;
        }
        const std::string only = argc > 2 ? argv[2] : "";
        bool measured = printWaitsUnderUnreadFeedBursts(child, options.dataDir, made.unread, only);
        measured = printWaitsUnderSameCallBursts(child, made.sameCall, made.quiet, only) && measured;
        return measured ? 0 : 1;
    }
    if (memoryOnly) {
        std::thread serving([&] { service->run(); });
        while (!service->port())
            std::this_thread::yield();
        const bool measured = printMemorySection(*service);
        service->stop();
        serving.join();
        return measured ? 0 : 1;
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
            upload.movie = std::string("c").append(std::to_string(cine)).append("-bench.mov");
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
    if (mixed) {
        const int result = runMixed(*service, users, tokens, mixedClients, mixedSeconds, mixedPause);
        service->stop();
        serving.join();
        return result;
    }

    const auto auth = [&](int i) {
        const size_t who = size_t(i) % kBenchUsers;
        return httplib::MultipartFormDataItems{{"user_id", std::to_string(users[who]), "", ""},
                                               {"kmr_token", tokens[who], "", ""}};
    };
    const auto feedRequest = [&](int i) {
        auto items = auth(i);
        items.push_back({"limit", "40", "", ""});
        return std::make_pair(std::string("/homeNoFollow.json"), items);
    };
    // The i-th like or unlike of the whole run: one cine liked, then unliked by the same user (the two calls of a
    // pair may run at once on two clients, as two taps of one person on two devices would).
    const auto likeRequest = [&](int i) {
        const int pair = i / 2;
        auto items = auth(pair);
        items.push_back({"id", std::to_string(1 + (pair * 7919) % kCines), "", ""});
        return std::make_pair(std::string(i % 2 ? "/unlike.json" : "/like.json"), items);
    };
    // The reference: the same requests answered by a handler that does nothing but send a fixed body of the feed
    // reply's size (taken from a first round of feeds).
    // They are the service's first feeds (each user's first is made from the store, as in any run), and count.
    Result feed, like, feedReference, likeReference;
    const Result firstFeeds = measure(port, 200, [&](int i) { return feedRequest(kRounds * (requests / kRounds) + i); });
    const std::string feedBody(firstFeeds.bytes / size_t(std::max(1, 200 - firstFeeds.failures)), 'x');
    service::HttpServerOptions trivialOptions;
    service::HttpServer trivial(trivialOptions, [&](const service::HttpRequest& request, service::HttpResponse& response) {
        response.body = request.path == "/homeNoFollow.json" ? feedBody : std::string("{}");
        response.contentType = "application/json";
    });
    std::string trivialError;
    if (!trivial.start(&trivialError)) {
        std::fprintf(stderr, "bench_service: %s\n", trivialError.c_str());
        return 1;
    }
    const int trivialPort = trivial.port();

    // The service and the reference take turns in short rounds, so that a change in the machine's load (it is
    // shared) falls on both alike.
    const auto add = [](Result& sum, const Result& round) {
        sum.seconds += round.seconds;
        sum.cpuSeconds += round.cpuSeconds;
        sum.requests += round.requests;
        sum.failures += round.failures;
        sum.bytes += round.bytes;
    };
    add(feed, firstFeeds);
    const int per = std::max(1, requests / kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const auto offset = [&](const auto& request) { return [&, base = round * per](int i) { return request(base + i); }; };
        add(feed, measure(port, per, offset(feedRequest)));
        add(feedReference, measure(trivialPort, per, offset(feedRequest)));
        add(like, measure(port, per, offset(likeRequest)));
        add(likeReference, measure(trivialPort, per, offset(likeRequest)));
    }
    trivial.stop();
    const bool memoryMeasured = printMemorySection(*service);
    service->stop();
    serving.join();

    std::printf("\n%d requests per call in %d rounds taking turns with the reference, %d client threads, %d users, "
                "%d cines\n", like.requests, kRounds, kClients, kUsers, kCines);
    std::printf("%-28s %12s %12s %10s %9s\n", "call", "service/s", "trivial/s", "ratio", "failures");
    std::printf("%-28s %12.0f %12.0f %10.3f %9d\n", "home feed (40 cines)", feed.perSecond(),
                feedReference.perSecond(), feed.perSecond() / feedReference.perSecond(), feed.failures);
    std::printf("%-28s %12.0f %12.0f %10.3f %9d\n", "like / unlike", like.perSecond(), likeReference.perSecond(),
                like.perSecond() / likeReference.perSecond(), like.failures);
    std::printf("average feed reply: %zu bytes\n", feedBody.size());
    // On a loaded machine the rates swing; processor time per request does much less.
    std::printf("processor time per request (µs), service / trivial: feed %.0f / %.0f (ratio %.3f), like %.0f / %.0f "
                "(ratio %.3f)\n", feed.cpuMicroseconds(), feedReference.cpuMicroseconds(),
                feedReference.cpuMicroseconds() / feed.cpuMicroseconds(), like.cpuMicroseconds(),
                likeReference.cpuMicroseconds(), likeReference.cpuMicroseconds() / like.cpuMicroseconds());
    return feed.failures || like.failures || !memoryMeasured ? 1 : 0;
}
