#include "service/HttpServer.h"

#include "service/FileSpool.h"
#include "service/MultipartReader.h"
#include "service/ServiceSecurity.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <tuple>
#include <utility>

namespace service {

using Clock = std::chrono::steady_clock;

int anyCallWorkerNice()
{
    constexpr int lowest = 19;
    // On this system a process's priority is each of its threads' own; that of the id the process has is its first's.
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    const int base = errno == 0 ? own : 0;
    return std::min(base + kAnyCallWorkerNice, std::max(base, lowest - 1));
}

std::int64_t retryAfterSeconds(double seconds)
{
    constexpr double day = 24 * 60 * 60;
    return std::int64_t(std::ceil(std::clamp(std::isnan(seconds) ? day : seconds, 1.0, day)));
}

// What a connection's socket may hold of an answer beyond what its client's window takes.
constexpr int unsentSocketBytes = 16 * 1024;
// A call whose requests have lately taken more processor time than this is a costly one.
constexpr double costlyMicroseconds = 4000;
// How fast what requests took fades: halved every this many seconds. A request that took 30 ms has its call judged
// costly for its client for half a minute, however many cheap ones of it follow.
constexpr double costHalfLifeSeconds = 10;
// Cost classes kept when the server is given no classes of its own (each path a class: a client may send any).
constexpr std::size_t mostCostClasses = 1024;
// Costs of a client's requests of a class kept, and clients' times: of a client that sends a request a second,
// several hours' worth.
constexpr std::size_t mostClientCosts = 16384;
// A client seen taking some of its answer within this time is reading it: at a bound of connections its connection
// is not closed, and past the bound of answers it is cut only when no other is left. (A reader that takes its
// answer as it comes makes room every few hundred milliseconds at the least: a window's worth of a slow link.)
constexpr std::chrono::seconds readingGrace{2};
// How soon a connection passed over for room because its answer was not yet written is looked at again.
constexpr std::chrono::milliseconds unsentLookAgain{20};
// Room a client that has read must make beyond what it had made to be seen reading again.
constexpr std::uint64_t readingSlackBytes = 16 * 1024;
// Of every this many requests a kind of worker takes from a queue, one goes to the client served least recently, once
// it has been passed over for as many rounds of the clients waiting (see HttpServer::takeFairly).
constexpr std::uint64_t leastServedTurns = 4;
// Connections handed to the library that it has not yet started, at most, when fewer clients have any waiting (see
// handOver).
constexpr std::size_t fewestHandedAtOnce = 16;
// Connections closed to make room and not yet ended by the event thread, at most (and a sixteenth of the bound at
// most); as many more may be held past the bound meanwhile (see takeArrivals).
constexpr std::size_t closingAtOnce = 128;
// An answer larger than this costs the event thread a write of what its client's window takes and what the socket
// holds beyond it (a hundred KiB or more); of such answers, at most largeAnswersAtOnce are handed to the event thread
// at once (see HttpServer::pace), so that whatever a burst of them costs, the event thread goes through every other
// connection's work between each few of them.
constexpr std::size_t largeAnswerBytes = 64 * 1024;
constexpr std::size_t largeAnswersAtOnce = 8;
// Bodies and answers given back that are worth a trim of the allocator's free memory: freed memory is given back to
// the system only once 4 MiB of it have gathered since the last trim, so that a trim is worth its walk of the heap.
constexpr std::size_t releasedBytesToTrim = std::size_t(4) << 20;
// The longest wait a client at its bound of requests in progress is given. A request of its lately longer than this
// was an answer read slowly, or a connection left still until it was closed: it says little of when the client's
// next request ends, which in all but such cases is within seconds.
constexpr double longestRequestWait = 60;
// The longest wait a body refused for room of the spool is given: when the bodies holding it end is their senders'
// links' doing, which may take hours; the room is looked at again after this.
constexpr double longestSpoolWait = 60;

// The body of one answer from when it is made until the library frees it, counted against the bound all that time;
// and, while it waits for its client, what tells whether the client is reading it.
struct HttpServer::Answer {
    ~Answer()
    {
        // Its memory goes before it stops being counted, so that no more is alive than counted. (A text shared with
        // other answers, counted by where it is kept, goes with the last answer that holds it, after this.)
        std::string().swap(text);
        if (shared.empty())
            sharedOwner.reset();
        {
            std::lock_guard lock(server->m_connectionsMutex);
            server->forgetAnswer(*this);
        }
        if (server->m_setAside > 0 && server->m_answerBytes <= server->m_options.maxAnswerBytes)
            server->requeueSetAside();
    }
    HttpServer* server = nullptr;
    std::string text;
    std::shared_ptr<const void> sharedOwner;
    std::string_view shared;
    std::size_t bytes = 0;   // of text, as counted
    bool cut = false;        // its connection is closed or being closed: it goes without its client
    // Once queued: its connection (until that ends or takes another answer), its place in the queue, the room its
    // client had made for data then or when it was last seen taking some, and when that was, the window it offered
    // and the bytes its system had taken when the answer was queued, whether it has since been seen reading, and
    // whether its system has taken the whole answer.
    ConnectionState* connection = nullptr;
    std::uint64_t order = 0;
    std::uint64_t roomSeen = 0;
    std::chrono::steady_clock::time_point movedAt;
    std::uint64_t windowAtQueue = 0;
    std::uint64_t takenAtQueue = 0;
    // The bytes written to its socket when it was queued (taken or not), and whether its client has been offered
    // any of it: the socket still held bytes of an earlier answer then, or some of this one have been written since.
    std::uint64_t writtenAtQueue = 0;
    bool offered = false;
    bool reading = false;
    bool takenWhole = false;
};

// A multipart form read as its body comes (see MultipartReader): its text fields go to the request's parts, counted
// as bodies held in memory are, and its file parts, for a request whose file parts are written to files, to files of
// the server's spool once its sender is known (see HttpServerOptions::senderOf; until then, in memory, what one piece
// holds at most); what each holds is copied once, as it comes. What refuses the request as it is read (the fields
// before the first file part answer it, the spool has no room, a part passes a bound) is kept for the event thread
// to answer once the piece is read.
struct HttpServer::FormIntake final : MultipartReader::Receiver {
    FormIntake(HttpServer& server, Pending& pending, const std::string& boundary)
        : reader(boundary, server.m_options.maxFormParts, server.m_options.maxFieldBytes), server(server), pending(pending)
    {
    }
    ~FormIntake() override;
    void begin(MultipartReader::Part part) override;
    void content(std::string_view bytes) override;
    void end() override;
    // Once the body is whole and every file written: the files' paths and sizes in their parts; false when one could
    // not be written whole (its error in errno).
    bool takeFiles();
    // Takes room of the spool for bytes of a file as they come; false, with the refusal, when they would pass the
    // room or (past what it claimed) its client's or sender's share.
    bool takeRoom(std::uint64_t bytes);
    // Whether `bytes` more fit its client's and its sender's shares; when not, false with the refusal, whose wait is
    // for room for `need`.
    bool withinShares(std::uint64_t bytes, std::uint64_t need);
    // Counts bytes more against its client's and its sender's shares.
    void holdShares(std::uint64_t bytes);
    // Its sender is known: the file part being read, in memory until then, goes on in a file. A body whose size is
    // known claims the rest of itself of its client's and sender's shares now, or is refused now, not once most of
    // it has come.
    void senderKnown(std::string key);
    // The body has all come: what it claimed and did not bring (the form's last lines) is given back.
    void bodyWhole();
    // What it holds of its client's and sender's shares: what came of its files and what is still to come of them.
    std::uint64_t holding() const { return reserved + claimed; }

    MultipartReader reader;
    HttpServer& server;
    Pending& pending;
    FormPart* part = nullptr;                   // the part being read
    std::shared_ptr<FileSpool::File> file;      // its file, when it is written to one
    std::vector<std::pair<FormPart*, std::shared_ptr<FileSpool::File>>> files;   // every part written to a file
    std::uint64_t reserved = 0;   // of the spool's room, as the files' bytes came
    std::uint64_t claimed = 0;    // of its client's and sender's shares, for the bytes of its body still to come
    bool fileReached = false;
    // Its sender: to be asked once the piece being read is, being asked, and what the asking thread found, until the
    // event thread takes it; then its key.
    enum class Asking { No, Due, Asked };
    Asking asking = Asking::No;
    std::optional<HttpServerOptions::Sender> found;
    std::string sender;
    std::optional<HttpResponse> refusal;
    bool overBound = false;   // the bodies held passed the server's bound: the connection is closed
};

// One request from its headers to its answer. Owned by the library's request slot; a worker uses it only while the
// connection is suspended.
struct HttpServer::Pending {
    ~Pending()
    {
        form.reset();
        giveBack(counted);
    }
    // Bytes of its body held in memory are given back.
    void giveBack(std::size_t bytes)
    {
        if (!counter || bytes == 0)
            return;
        *counter -= bytes;
        *released += bytes;
        counted -= bytes;
        const auto held = byClient->find(client);
        if (held != byClient->end() && (held->second -= std::min(held->second, bytes)) == 0)
            byClient->erase(held);
    }
    std::atomic<std::size_t>* counter = nullptr;   // the server's total of buffered body bytes
    std::atomic<std::size_t>* released = nullptr;   // and of the bytes given back since memory was last trimmed
    std::unordered_map<std::string, std::size_t>* byClient = nullptr;   // and each client's (the event thread's)
    std::size_t counted = 0;                        // what this request added to them
    MHD_Connection* connection = nullptr;
    HttpRequest request;
    HttpServer::ConnectionState* state = nullptr;   // its connection's
    std::string client;      // its address's key (see addressKey), which its requests in progress count under
    std::string costClass;   // what its cost is judged by
    std::string clientCost;  // the key of its client's cost of that class
    bool cheap = false;      // of a call cheap by what it is (see HttpServerOptions::cheapCall)
    HttpResponse response;
    std::unique_ptr<Answer> answer;   // the response's body, once a worker has made it
    std::uint64_t queuedAt = 0;   // its place among the requests queued for workers
    // The turn its client had last been served at when a worker took it: a request set aside for room gives it back,
    // for its client was not served.
    std::uint64_t clientServedAt = 0;
    // Its multipart form, read as it comes, until it is done; whether its file parts go to files, and whether the
    // fields before the first are asked for an early answer (see HttpServerOptions::earlyAnswer).
    std::unique_ptr<HttpServer::FormIntake> form;
    bool formDone = false;
    bool spooled = false;
    bool earlyAsked = false;
    // Once refused, nothing more of the body is kept: the rest is dropped as it comes, after the answer was sent
    // (answeredEarly), or before it is sent once the body has come (over TLS, where the server writes nothing to
    // the socket itself).
    bool answeredEarly = false;
    std::optional<HttpResponse> refusal;
    std::optional<std::uint64_t> bodyLeft;   // by its Content-Length
    std::chrono::steady_clock::time_point headersAt;   // when its headers were whole
    std::chrono::steady_clock::time_point wholeAt;     // when it was whole, once dispatched
    std::uint64_t bodyBytes = 0;             // of the body so far, kept or not
    bool whole = false;        // the library has passed the whole request once
    bool dispatched = false;   // queued for a worker, and counted in progress for its address until it ends
    bool answered = false;
    bool paced = false;        // a large answer handed to the event thread and not yet queued (see pace)
    bool dropping() const { return answeredEarly || refusal.has_value(); }
};

// One open connection: when its current request is due whole (see HttpServerOptions::requestDeadline), and whether
// a worker has it.
struct HttpServer::ConnectionState {
    // Kept by the event thread, read by the sweep with m_connectionsMutex held.
    std::atomic<Clock::rep> due{0};
    bool busy = false;
    int fd = -1;
    std::string client;    // its address's key
    bool counted = false;  // among its client's connections (until the server closes it or it ends)
    bool shut = false;   // closed by the server; gone once the library sees it closed
    HttpServer::Answer* answer = nullptr;   // the answer queued and not yet sent
    bool waiting = false;   // among its client's waiting connections, at place (see Holds)
    HttpServer::Holds::Place place;
    unsigned files = 0;     // files its answers send, held for it
    std::atomic<bool> spooling{false};   // suspended while its body's files are written: the wait is the service's
    std::uint64_t receivedAtRest = 0;   // what it had received when its last request was over
    // While a request is in progress, when a piece of its body last came (read, or dropped after an early answer), with
    // m_connectionsMutex held: a body that keeps coming is moving, as an answer being read is (see closeStill).
    std::optional<Clock::time_point> bodyMovedAt;
};

namespace {

std::string addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

std::string peerAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info && info->client_addr ? addressText(info->client_addr) : std::string();
}

int hexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string urlDecode(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// What a client has made room for on its connection: the bytes it has acknowledged, and the window it offers
// beyond them; zero where the system does not tell.
struct ClientRoom {
    std::uint64_t acknowledged = 0;
    std::uint64_t window = 0;
};

// The bytes written to a socket that its client has not yet acknowledged (sent or not); zero where the system does
// not tell.
std::uint64_t unacknowledgedBytes(int fd)
{
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 && bytes > 0 ? std::uint64_t(bytes) : 0;
}

double threadCpuMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The bytes the system has received on a connection from its client; none where it does not tell.
std::uint64_t bytesReceived(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_received;
}

ClientRoom clientRoom(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    ClientRoom room;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return room;
    if (length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        room.acknowledged = info.tcpi_bytes_acked;
    if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        room.window = info.tcpi_snd_wnd;
    return room;
}

}

struct HttpServerCallbacks {
    static MHD_Result collectHeader(void* cls, MHD_ValueKind kind, const char* key, const char* value)
    {
        auto* request = static_cast<HttpRequest*>(cls);
        if (kind == MHD_HEADER_KIND)
            request->headers[asciiLower(key)] = value ? value : "";
        else if (kind == MHD_GET_ARGUMENT_KIND)
            request->params.emplace(key, value ? value : "");
        return MHD_YES;
    }

    // Queues an answer: made is its body, when a worker made it; otherwise it is made here of given.
    static MHD_Result answer(HttpServer& server, MHD_Connection* connection, HttpResponse& given,
                             std::unique_ptr<HttpServer::Answer> made = nullptr)
    {
        MHD_Response* response = nullptr;
        int status = given.status;
        HttpServer::Answer* held = nullptr;
        if (!given.filePath.empty()) {
            const int fd = ::open(given.filePath.c_str(), O_RDONLY | O_CLOEXEC);
            const bool outOfDescriptors = fd < 0 && (errno == EMFILE || errno == ENFILE);
            struct stat info {};
            if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                response = MHD_create_response_from_fd(size_t(info.st_size), fd);
                // The file is open until the library is done with the response: held for the connection till then.
                if (response)
                    holdFile(server, connection);
            } else if (outOfDescriptors) {
                return answerText(server, connection,
                                  refusalForNow(503, "the service is busy", idleSeconds(server)));
            } else {
                if (fd >= 0)
                    ::close(fd);
                status = 404;
                response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            }
        } else {
            // The body is sent from where it is: the answer's own text, a shared text where it is kept.
            std::unique_ptr<HttpServer::Answer> body = made ? std::move(made) : server.makeAnswer(given);
            std::string& own = body->text;
            if (body->shared.empty()) {
                response = MHD_create_response_from_buffer_with_free_callback_cls(own.size(), own.data(), freeBody,
                                                                                  body.get());
            } else {
                const size_t at = std::min(given.sharedAt, own.size());
                const MHD_IoVec pieces[] = {{own.data(), at},
                                            {body->shared.data(), body->shared.size()},
                                            {own.data() + at, own.size() - at}};
                MHD_IoVec sent[3];
                unsigned count = 0;
                for (const MHD_IoVec& piece : pieces) {
                    if (piece.iov_len > 0)
                        sent[count++] = piece;
                }
                response = MHD_create_response_from_iovec(sent, count, freeBody, body.get());
            }
            if (response)
                held = body.release();   // the library frees it with the response
        }
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, "Content-Type", given.contentType.c_str());
        for (const auto& [name, value] : given.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        // The answer is noted while this reference keeps it: a library that is stopping says the response is queued
        // and keeps none, so this reference is the last and frees it (and its note) here.
        const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
        if (result == MHD_YES && held)
            holdAnswer(server, connection, *held);
        MHD_destroy_response(response);
        return result;
    }

    static void holdFile(HttpServer& server, MHD_Connection* connection)
    {
        std::lock_guard lock(server.m_connectionsMutex);
        if (const auto it = server.m_connections.find(connection); it != server.m_connections.end()) {
            ++it->second->files;
            ++server.m_held;
        }
    }

    static void freeBody(void* body)
    {
        delete static_cast<HttpServer::Answer*>(body);
    }

    static MHD_Result answerText(HttpServer& server, MHD_Connection* connection, HttpResponse response)
    {
        return answer(server, connection, response);
    }

    // An error answer.
    static void refusal(HttpResponse& response, int status, const std::string& message)
    {
        response = HttpResponse();
        response.status = status;
        response.contentType = "application/json";
        response.body = "{\"error\":\"" + message + "\"}";
    }

    static HttpResponse refusal(int status, const std::string& message)
    {
        HttpResponse response;
        refusal(response, status, message);
        return response;
    }

    // A refusal for now (429, 503), with the seconds the server expects before the request can be taken as its
    // Retry-After.
    static HttpResponse refusalForNow(int status, const std::string& message, double seconds)
    {
        HttpResponse response = refusal(status, message);
        response.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds(seconds)));
        return response;
    }

    // Within the idle time-out every connection that holds a descriptor and on which nothing moves is closed.
    static double idleSeconds(const HttpServer& server)
    {
        return std::chrono::duration<double>(server.m_options.idleTimeout).count();
    }

    // Notes an answer just queued as waiting for its client, with the room the client had made for data then. Past
    // the bound, answers that waited longer are cut; this one too while workers wait for room.
    static void holdAnswer(HttpServer& server, MHD_Connection* connection, HttpServer::Answer& answer)
    {
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const ClientRoom room = socket ? clientRoom(socket->connect_fd) : ClientRoom();
        std::lock_guard lock(server.m_connectionsMutex);
        const auto it = server.m_connections.find(connection);
        if (it == server.m_connections.end())
            return;
        HttpServer::ConnectionState& state = *it->second;
        if (state.fd < 0) {
            server.countCut(answer);   // freed once the library ends the connection
            return;
        }
        if (HttpServer::Answer* previous = std::exchange(state.answer, &answer)) {
            // Sent whole, and not yet freed: nothing of it waits for the client any more.
            server.m_queuedAnswers.erase(previous->order);
            previous->connection = nullptr;
        }
        startWaiting(server, state);
        lookAgainForRoom(server);
        answer.connection = &state;
        answer.order = ++server.m_answersQueued;
        answer.roomSeen = room.acknowledged + room.window;
        answer.windowAtQueue = room.window;
        answer.takenAtQueue = room.acknowledged;
        const std::uint64_t unacknowledged = socket ? unacknowledgedBytes(socket->connect_fd) : 0;
        answer.writtenAtQueue = room.acknowledged + unacknowledged;
        answer.offered = unacknowledged > 0;
        answer.movedAt = server.now();
        server.m_queuedAnswers.emplace(answer.order, &answer);
        server.cutAnswers(&answer);
    }

    static HttpServer::ConnectionState* stateOf(HttpServer& server, MHD_Connection* connection)
    {
        std::lock_guard lock(server.m_connectionsMutex);
        const auto it = server.m_connections.find(connection);
        return it == server.m_connections.end() ? nullptr : it->second;
    }

    // A request is whole and goes to a worker: its connection no longer waits (for room, it is not closed).
    static void setBusy(HttpServer& server, MHD_Connection* connection)
    {
        std::lock_guard lock(server.m_connectionsMutex);
        if (const auto it = server.m_connections.find(connection); it != server.m_connections.end()) {
            it->second->busy = true;
            stopWaiting(server, *it->second);
        }
    }

    // With m_connectionsMutex held: the connection waits from now (for its next request, or for its client to read
    // its answer), after every other.
    static void startWaiting(HttpServer& server, HttpServer::ConnectionState& state)
    {
        stopWaiting(server, state);
        if (state.counted) {
            state.place = server.m_holds.wait(state.client, &state);
            state.waiting = true;
        }
    }

    // A worker's connection waits for its client again (its answer queued, or its request over): the acceptor
    // waiting for room looks again, since it may be closed for it.
    static void lookAgainForRoom(HttpServer& server)
    {
        if (std::exchange(server.m_roomWanted, false))
            server.wakeAcceptor();
    }

    static void stopWaiting(HttpServer& server, HttpServer::ConnectionState& state)
    {
        if (std::exchange(state.waiting, false))
            server.m_holds.stopWaiting(state.client, state.place);
    }

    // The connection's request is due whole `by` from now; with most, no later than that from now.
    static void putOff(HttpServer& server, HttpServer::ConnectionState& state, Clock::duration by)
    {
        state.due = (server.now() + by).time_since_epoch().count();
    }

    // A piece of a request's body came: its deadline is put off by the piece's share of a second at the least rate
    // bodies must come at, up to the deadline's time from now.
    static void creditBody(HttpServer& server, HttpServer::ConnectionState& state, std::size_t bytes)
    {
        const Clock::time_point now = server.now();
        const auto credit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(bytes) / double(std::max<std::size_t>(1, server.m_options.minBodyRate))));
        const Clock::rep most = (now + server.m_options.requestDeadline).time_since_epoch().count();
        state.due = std::min(most, state.due.load() + credit.count());
        // Its wait for room starts again: the connection longest without a byte is the one closed for room.
        std::lock_guard lock(server.m_connectionsMutex);
        state.bodyMovedAt = now;
        if (state.waiting)
            startWaiting(server, state);
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* uploadData, size_t* uploadDataSize, void** slot)
    {
        auto& server = *static_cast<HttpServer*>(cls);
        auto* pending = static_cast<HttpServer::Pending*>(*slot);
        if (!pending) {
            pending = new HttpServer::Pending;
            ++server.m_requestsStarted;
            pending->connection = connection;
            pending->counter = &server.m_bufferedBytes;
            pending->released = &server.m_releasedBytes;
            pending->byClient = &server.m_bufferedByClient;
            *slot = pending;
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
                pending->state = static_cast<HttpServer::ConnectionState*>(info->socket_context);
            // The headers are whole: its body, if any, has the deadline's time to start coming.
            if (pending->state)
                putOff(server, *pending->state, server.m_options.requestDeadline);
            pending->headersAt = server.now();
            pending->request.method = method;
            pending->request.path = url;
            pending->request.remoteAddress = peerAddress(connection);
            pending->client = addressKey(pending->request.remoteAddress);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &pending->request);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectHeader, &pending->request);
            return startBody(server, *pending) ? MHD_YES : MHD_NO;
        }
        if (pending->form && pending->form->found && !takeSender(server, *pending))
            return MHD_NO;
        if (*uploadDataSize > 0) {
            const std::size_t given = std::exchange(*uploadDataSize, 0);
            return takeBody(server, *pending, std::string_view(uploadData, given)) ? MHD_YES : MHD_NO;
        }
        // The body has come whole after an answer sent before it: the connection ends.
        if (pending->answeredEarly)
            return MHD_NO;
        if (pending->refusal && !pending->answered) {
            pending->answered = true;
            return answer(server, connection, *pending->refusal);
        }
        if (pending->answered) {
            const MHD_Result queued = answer(server, connection, pending->response, std::move(pending->answer));
            if (std::exchange(pending->paced, false))
                server.releasePaced();
            return queued;
        }
        if (pending->dispatched)
            return MHD_YES;
        if (!pending->whole) {
            // Handed to a worker on the library's next pass, not now: a connection suspended here would keep the
            // reading state it had for the body, and on resuming read a client's half-close (a client that shuts
            // its sending side once the request is out) as a dropped connection, losing the answer. Once a pass
            // has seen the request whole, the library reads nothing more until it has answered.
            pending->whole = true;
            return MHD_YES;
        }
        if (pending->form && !pending->formDone) {
            HttpResponse refused;
            switch (finishForm(server, *pending, &refused)) {
            case FormEnd::Waiting:
                return MHD_YES;
            case FormEnd::Refused:
                pending->answered = true;
                return answer(server, connection, refused);
            case FormEnd::Ready:
                break;
            }
        }
        HttpServer::WorkQueue* queue = nullptr;
        bool tooMany = false, cheap = false;
        double wait = 0;
        {
            std::lock_guard lock(server.m_queueMutex);
            if (server.m_stopping) {
                pending->answered = true;
                return answerText(server, connection,
                                  refusalForNow(503, "the service is stopping", server.m_options.restartSeconds));
            }
            unsigned& inProgress = server.m_inProgress[pending->client];
            tooMany = inProgress >= server.m_options.maxRequestsPerAddress;
            if (tooMany)
                wait = server.clientRequestsEndIn(pending->client);
            if (!tooMany) {
                const HttpServerOptions& options = server.m_options;
                pending->costClass = options.costClass ? options.costClass(pending->request) : pending->request.path;
                pending->clientCost = pending->client + '\n' + pending->costClass;
                // What a call costs is its own only when what it is sent is small: a large form costs its reading.
                const bool smallBody = pending->bodyBytes <= options.cheapBodyBytes;
                pending->cheap = cheap = smallBody && options.cheapCall && options.cheapCall(pending->request);
                ++inProgress;
                pending->dispatched = true;
                pending->queuedAt = ++server.m_requestsQueued;
                pending->wholeAt = server.now();
                setBusy(server, connection);
                MHD_suspend_connection(connection);
                if (options.waitingCall && options.waitingCall(pending->request))
                    queue = &server.m_waiting;
                else if (smallBody && options.ownLane && options.ownLane(pending->request.path))
                    queue = &server.m_lane;
                else
                    queue = &server.m_pool;
                queue->add(pending);
            } else if (inProgress == 0) {
                server.m_inProgress.erase(pending->client);   // a bound of none
            }
        }
        if (tooMany) {
            pending->answered = true;
            return answerText(server, connection, refusalForNow(429, "too many requests from this address at once", wait));
        }
        // One worker wakes for it: one that takes any call, and for a cheap call one kept for those too (whichever
        // is free first takes it; the other takes the next, or waits again).
        queue->changed.notify_one();
        if (cheap)
            queue->cheapChanged.notify_one();
        return MHD_YES;
    }

    // The most a request's body may have.
    static std::uint64_t bodyLimit(const HttpServer& server, const HttpServer::Pending& pending)
    {
        return pending.spooled ? server.m_options.maxSpooledBodyBytes : server.m_options.maxBodyBytes;
    }

    // The headers are in: a body that says it is too large, or that the server is told to answer before it, is
    // refused before any of it is read; a multipart form is read as it comes.
    static bool startBody(HttpServer& server, HttpServer::Pending& pending)
    {
        const HttpServerOptions& options = server.m_options;
        const HttpRequest& request = pending.request;
        if (const auto length = request.headers.find("content-length"); length != request.headers.end())
            pending.bodyLeft = std::strtoull(length->second.c_str(), nullptr, 10);
        const auto type = request.headers.find("content-type");
        const bool multipart = type != request.headers.end() && asciiLower(type->second).rfind("multipart/form-data", 0) == 0;
        pending.spooled = multipart && server.m_spool && options.spoolFiles && options.spoolFiles(request);
        if (options.answerBeforeBody) {
            if (std::optional<HttpResponse> early = options.answerBeforeBody(request, pending.bodyLeft))
                return refuse(server, pending, std::move(*early));
        }
        if (pending.bodyLeft && *pending.bodyLeft > bodyLimit(server, pending))
            return refuse(server, pending, refusal(413, "the request is too large"));
        if (multipart) {
            const std::string boundary = MultipartReader::boundaryOf(type->second);
            if (boundary.empty())
                return refuse(server, pending, formRefusal(server, HttpServer::FormParse::Malformed));
            pending.form = std::make_unique<HttpServer::FormIntake>(server, pending, boundary);
            pending.earlyAsked = options.earlyAnswer && (!options.earlyAnswerAsked || options.earlyAnswerAsked(request));
        }
        return true;
    }

    // A piece of the body came. False when the connection is closed for it.
    static bool takeBody(HttpServer& server, HttpServer::Pending& pending, std::string_view piece)
    {
        // A chunked body has no size up front: it is cut off as soon as it passes the bound (one with a size never
        // passes it: the library reads no more than that).
        if ((pending.bodyBytes += piece.size()) > bodyLimit(server, pending) && !pending.bodyLeft) {
            std::fprintf(stderr, "kelmora-service: a request body passed %llu bytes; the connection is closed\n",
                         static_cast<unsigned long long>(bodyLimit(server, pending)));
            return false;
        }
        if (pending.state)
            creditBody(server, *pending.state, piece.size());
        if (pending.bodyLeft)
            *pending.bodyLeft -= std::min<std::uint64_t>(*pending.bodyLeft, piece.size());
        if (pending.dropping()) {
            dropRest(server, pending);
            return true;
        }
        if (pending.form)
            return readForm(server, pending, piece);
        switch (hold(server, pending, piece.size())) {
        case Hold::Held:
            // A body whose size is known is held where it is first put, never copied as it grows.
            if (pending.request.body.empty() && pending.bodyLeft)
                pending.request.body.reserve(piece.size() + *pending.bodyLeft);
            pending.request.body.append(piece);
            return true;
        case Hold::TooLarge:
            return refuse(server, pending, refusal(413, "the request is too large"));
        case Hold::OverShare:
        case Hold::OverBound:
            break;
        }
        return closeOverBound(server, pending);
    }

    // The bodies held passed the server's bound, or their client's share of it: the connection of the body that
    // would pass it is closed.
    static bool closeOverBound(const HttpServer& server, const HttpServer::Pending& pending)
    {
        const auto held = server.m_bufferedByClient.find(pending.client);
        const std::size_t clientHeld = held == server.m_bufferedByClient.end() ? 0 : held->second;
        std::fprintf(stderr, "kelmora-service: request bodies in progress passed %zu bytes (of one client: %zu of %zu); a "
                     "connection is closed\n", server.m_options.maxBufferedBytes, clientHeld,
                     server.m_options.maxBufferedBytesPerClient);
        return false;
    }

    enum class Hold { Held, TooLarge, OverShare, OverBound };
    // Counts bytes of a body about to be held in memory, against the request's bound, its client's share and the
    // server's bound.
    static Hold hold(HttpServer& server, HttpServer::Pending& pending, std::size_t bytes)
    {
        if (pending.counted + bytes > server.m_options.maxBodyBytes)
            return Hold::TooLarge;
        const auto held = server.m_bufferedByClient.find(pending.client);
        if ((held == server.m_bufferedByClient.end() ? 0 : held->second) + bytes > server.m_options.maxBufferedBytesPerClient)
            return Hold::OverShare;
        if (server.m_bufferedBytes.fetch_add(bytes) + bytes > server.m_options.maxBufferedBytes) {
            server.m_bufferedBytes -= bytes;
            return Hold::OverBound;
        }
        server.m_bufferedByClient[pending.client] += bytes;
        pending.counted += bytes;
        return Hold::Held;
    }

    // Reads a piece of a multipart form; what refuses it is answered, and a file whose buffers are full holds the
    // connection until they are written.
    static bool readForm(HttpServer& server, HttpServer::Pending& pending, std::string_view piece)
    {
        HttpServer::FormIntake& form = *pending.form;
        const MultipartReader::State state = form.reader.read(piece, form);
        if (form.overBound)
            return closeOverBound(server, pending);
        if (form.refusal)
            return refuse(server, pending, std::move(*form.refusal));
        if (state != MultipartReader::State::Reading && state != MultipartReader::State::Done)
            return refuse(server, pending, formRefusal(server, formParse(state)));
        if (form.asking == HttpServer::FormIntake::Asking::Due) {
            form.asking = HttpServer::FormIntake::Asking::Asked;
            server.askSender(pending);
        } else if (form.file && server.m_spool->overfull(*form.file)) {
            holdForDisk(server, pending, form.file, FileSpool::bufferBytes * FileSpool::buffersPerFile / 2);
        }
        return true;
    }

    // Once the asking thread has found who sends a request (see HttpServerOptions::senderOf): the request is refused
    // with its answer, or its files go on in files. False when the connection is closed for it.
    static bool takeSender(HttpServer& server, HttpServer::Pending& pending)
    {
        HttpServer::FormIntake& form = *pending.form;
        HttpServerOptions::Sender sender = std::move(*form.found);
        form.found.reset();
        if (sender.answer)
            return refuse(server, pending, std::move(*sender.answer));
        // What it writes now came in one piece: less than a file may hold in memory.
        form.senderKnown(std::move(sender.key));
        return !form.refusal || refuse(server, pending, std::move(*form.refusal));
    }

    enum class FormEnd { Ready, Waiting, Refused };
    // The body is whole: the form is done once its files are written (until then the connection waits, suspended),
    // their paths and sizes in its parts.
    static FormEnd finishForm(HttpServer& server, HttpServer::Pending& pending, HttpResponse* refused)
    {
        HttpServer::FormIntake& form = *pending.form;
        form.bodyWhole();
        if (const MultipartReader::State state = form.reader.finish(); state != MultipartReader::State::Done) {
            *refused = formRefusal(server, formParse(state));
            pending.form.reset();
            pending.formDone = true;
            return FormEnd::Refused;
        }
        for (const auto& [part, file] : form.files) {
            if (!server.m_spool->done(*file)) {
                holdForDisk(server, pending, file, 0);
                return FormEnd::Waiting;
            }
        }
        pending.formDone = true;
        if (!form.takeFiles()) {
            const bool full = errno == ENOSPC || errno == EDQUOT;
            *refused = refusal(full ? 507 : 500, full ? "the request's file could not be written: the service's disk is full"
                                                      : "the request's file could not be written");
            pending.form.reset();
            return FormEnd::Refused;
        }
        return FormEnd::Ready;
    }

    // Suspends the connection until at most `queued` bytes of the file wait to be written (for 0: all of it is). The
    // wait is the service's, never the client's: its deadline starts again once it is over.
    static void holdForDisk(HttpServer& server, HttpServer::Pending& pending, const std::shared_ptr<FileSpool::File>& file,
                            std::size_t queued)
    {
        MHD_Connection* connection = pending.connection;
        HttpServer::ConnectionState* state = pending.state;
        MHD_suspend_connection(connection);
        if (state)
            state->spooling = true;
        const auto resume = [&server, connection, state] {
            if (state) {
                putOff(server, *state, server.m_options.requestDeadline);
                state->spooling = false;
            }
            MHD_resume_connection(connection);
        };
        // Resumed by the spool's thread once that is so; only now, suspended, may it be.
        if (!server.m_spool->resumeWhen(file, queued, resume))
            resume();
    }

    static HttpServer::FormParse formParse(MultipartReader::State state)
    {
        switch (state) {
        case MultipartReader::State::TooManyParts:
            return HttpServer::FormParse::TooManyParts;
        case MultipartReader::State::FieldTooLarge:
            return HttpServer::FormParse::FieldTooLarge;
        case MultipartReader::State::Malformed:
            return HttpServer::FormParse::Malformed;
        case MultipartReader::State::Reading:
        case MultipartReader::State::Done:
            break;
        }
        return HttpServer::FormParse::Done;
    }

    static HttpResponse formRefusal(const HttpServer& server, HttpServer::FormParse form)
    {
        return refusal(form == HttpServer::FormParse::Malformed ? 400 : 413,
                       form == HttpServer::FormParse::TooManyParts
                           ? "the form has more than " + std::to_string(server.m_options.maxFormParts) + " fields"
                       : form == HttpServer::FormParse::FieldTooLarge ? std::string("a form field is too large")
                                                                      : std::string("the form is not well formed"));
    }

    // Refuses a request whose body is still coming: nothing more of it is kept, the answer is sent at once and the
    // rest dropped as it comes (see HttpServerOptions::earlyAnswer). Over TLS, where the server writes nothing to the
    // socket itself, the rest is dropped as the library reads it and the answer sent once it has come. False when
    // the answer could not be sent whole: the connection is closed.
    static bool refuse(HttpServer& server, HttpServer::Pending& pending, HttpResponse response)
    {
        pending.form.reset();
        pending.formDone = true;
        pending.request.parts.clear();
        std::string().swap(pending.request.body);
        pending.giveBack(pending.counted);
        if (!server.m_options.tlsCertificate.empty() || !pending.state || pending.state->fd < 0) {
            pending.refusal = std::move(response);
            return true;
        }
        pending.answeredEarly = true;
        if (!sendEarly(*pending.state, response))
            return false;
        dropRest(server, pending);
        return true;
    }

    // Writes an answer straight to the client's socket, ahead of the body still coming (the library queues an answer
    // only once it has read the whole request), and ends the sending side. False when the socket did not take it
    // whole at once.
    static bool sendEarly(const HttpServer::ConnectionState& state, const HttpResponse& response)
    {
        char date[64] = {};
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        const char* reason = MHD_get_reason_phrase_for(unsigned(response.status));
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + (reason ? reason : "") + "\r\nDate: " + date
                           + "\r\nContent-Type: " + response.contentType + "\r\n";
        for (const auto& [name, value] : response.headers)
            text += name + ": " + value + "\r\n";
        text += "Connection: close\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" + response.body;
        if (state.fd < 0)
            return false;
        // Sent now, not held back for more to send with it.
        const int on = 1;
        ::setsockopt(state.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::send(state.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(text.size()))
            return false;
        ::shutdown(state.fd, SHUT_WR);
        return true;
    }

    // After an answer sent early: what of the body the socket holds is dropped there, without being copied out (only
    // as much as its Content-Length leaves: the library reads no further than that). The client, having sent it,
    // reads the answer and closes the connection.
    static void dropRest(HttpServer& server, HttpServer::Pending& pending)
    {
        if (!pending.answeredEarly || !pending.bodyLeft || !pending.state || pending.state->fd < 0)
            return;
        const int fd = pending.state->fd;
        while (*pending.bodyLeft > 0) {
            const ssize_t dropped = ::recv(fd, nullptr, std::size_t(std::min<std::uint64_t>(*pending.bodyLeft, 1 << 30)),
                                           MSG_TRUNC | MSG_DONTWAIT);
            if (dropped <= 0)
                break;
            *pending.bodyLeft -= std::uint64_t(dropped);
            creditBody(server, *pending.state, std::size_t(dropped));
        }
        // The rest wakes the event thread once a megabyte of it (or its end) has come, not at each piece: most of the
        // cost of dropping a body is the waking.
        const int enough = int(std::min<std::uint64_t>(std::max<std::uint64_t>(*pending.bodyLeft, 1), 1 << 20));
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &enough, sizeof enough);
    }

    static void onCompleted(void* cls, MHD_Connection* connection, void** slot, MHD_RequestTerminationCode)
    {
        auto& server = *static_cast<HttpServer*>(cls);
        // A large answer whose connection ended before it was queued.
        if (auto* pending = static_cast<HttpServer::Pending*>(*slot); pending && std::exchange(pending->paced, false))
            server.releasePaced();
        if (const auto* pending = static_cast<HttpServer::Pending*>(*slot); pending && pending->dispatched) {
            std::lock_guard lock(server.m_queueMutex);
            const auto it = server.m_inProgress.find(pending->client);
            if (it != server.m_inProgress.end() && --it->second == 0)
                server.m_inProgress.erase(it);
            server.noteSpan(*pending);
        }
        delete static_cast<HttpServer::Pending*>(*slot);
        *slot = nullptr;
        std::lock_guard lock(server.m_connectionsMutex);
        if (const auto it = server.m_connections.find(connection); it != server.m_connections.end()) {
            HttpServer::ConnectionState& state = *it->second;
            state.busy = false;
            if (state.fd >= 0)
                state.receivedAtRest = bytesReceived(state.fd);
            state.bodyMovedAt.reset();   // idle from now, whatever came last
            putOff(server, state, server.m_options.requestDeadline);
            // Its answer's file, if any, is closed with the response.
            for (; state.files > 0; --state.files)
                server.releaseHeld();
            startWaiting(server, state);
            lookAgainForRoom(server);
        }
    }

    static void onConnection(void* cls, MHD_Connection* connection, void** socketState, MHD_ConnectionNotificationCode code)
    {
        auto& server = *static_cast<HttpServer*>(cls);
        std::lock_guard lock(server.m_connectionsMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            // Held for its client since it was taken (see takeArrivals); it waits for its request from now.
            auto* state = new HttpServer::ConnectionState;
            state->client = addressKey(peerAddress(connection));
            state->counted = true;
            std::optional<HttpServer::Holds::Place> place;
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                state->fd = info->connect_fd;
                place = server.noteStarted(state->fd);
            }
            putOff(server, *state, server.m_options.requestDeadline);
            server.m_connections[connection] = state;
            *socketState = state;
            // It has waited for its request since it was taken: among its client's, it keeps that place.
            if (place) {
                HttpServer::Holds::start(*place, state);
                state->place = *place;
                state->waiting = true;
            } else {
                startWaiting(server, *state);
            }
        } else {
            auto* state = static_cast<HttpServer::ConnectionState*>(*socketState);
            server.m_connections.erase(connection);
            if (state && state->shut)
                --server.m_shutConnections;
            if (state) {
                uncount(server, *state);
                for (; state->files > 0; --state->files)
                    server.releaseHeld();
            }
            if (HttpServer::Answer* answer = state ? state->answer : nullptr) {
                server.countCut(*answer);
                answer->connection = nullptr;
            }
            delete state;
            *socketState = nullptr;
            // The library frees the connection's pool, which the allocator holds until memory is trimmed.
            server.m_releasedBytes += server.m_options.connectionMemory;
            server.releaseHeld();
        }
    }

    // With m_connectionsMutex held: no longer among its client's connections.
    static void uncount(HttpServer& server, HttpServer::ConnectionState& state)
    {
        stopWaiting(server, state);
        if (std::exchange(state.counted, false))
            server.m_holds.release(state.client);
    }

    // Closes a connection's socket under the library, which then ends the connection; dropUnsent: what the socket
    // holds unsent goes too, rather than waiting for a client that does not read. With m_connectionsMutex held.
    static void shut(HttpServer& server, HttpServer::ConnectionState& state, bool dropUnsent = false)
    {
        if (state.answer)
            server.countCut(*state.answer);
        if (dropUnsent) {
            const linger reset{1, 0};
            ::setsockopt(state.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::shutdown(state.fd, SHUT_RDWR);
        state.fd = -1;
        state.shut = true;
        ++server.m_shutConnections;
        uncount(server, state);
    }
};

namespace {

void giveBackHeld(std::unordered_map<std::string, std::uint64_t>& held, const std::string& key, std::uint64_t bytes)
{
    const auto it = held.find(key);
    if (it != held.end() && (it->second -= std::min(it->second, bytes)) == 0)
        held.erase(it);
}

std::uint64_t heldBy(const std::unordered_map<std::string, std::uint64_t>& held, const std::string& key)
{
    const auto it = held.find(key);
    return it == held.end() ? 0 : it->second;
}

}

HttpServer::FormIntake::~FormIntake()
{
    server.m_spoolHolders.erase(this);
    for (const auto& [part, written] : files)
        server.m_spool->remove(written);
    if (reserved > 0)
        server.m_spool->release(reserved);
    if (holding() > 0) {
        giveBackHeld(server.m_spoolByClient, pending.client, holding());
        if (!sender.empty())
            giveBackHeld(server.m_spoolBySender, sender, holding());
    }
}

bool HttpServer::FormIntake::withinShares(std::uint64_t bytes, std::uint64_t need)
{
    const HttpServerOptions& options = server.m_options;
    // Each of the others gives back all it holds of the share as it ends: what came of its files and what it claimed.
    const auto share = [&](const std::unordered_map<std::string, std::uint64_t>& held, const std::string& key,
                           std::uint64_t most, const char* message, const std::function<bool(const FormIntake&)>& same) {
        const std::uint64_t holds = heldBy(held, key);
        if (holds + bytes <= most)
            return true;
        refusal = HttpServerCallbacks::refusalForNow(
            429, message,
            server.spoolRoomIn(need, most, holds - std::min(holds, holding()), [&](const FormIntake& form) {
                return &form != this && same(form) ? form.holding() : 0;
            }));
        return false;
    };
    return share(server.m_spoolByClient, pending.client, options.maxSpooledBytesPerClient,
                 "too many uploads from this address at once",
                 [&](const FormIntake& form) { return form.pending.client == pending.client; })
           && (sender.empty()
               || share(server.m_spoolBySender, sender, options.maxSpooledBytesPerSender,
                        "too many uploads by this person at once", [&](const FormIntake& form) { return form.sender == sender; }));
}

void HttpServer::FormIntake::holdShares(std::uint64_t bytes)
{
    server.m_spoolHolders.insert(this);
    if (bytes == 0)
        return;
    server.m_spoolByClient[pending.client] += bytes;
    if (!sender.empty())
        server.m_spoolBySender[sender] += bytes;
}

bool HttpServer::FormIntake::takeRoom(std::uint64_t bytes)
{
    // What it claimed counts in its shares already; the room counts bytes only as they come, so that no crowd holds
    // it by what its bodies say.
    const std::uint64_t covered = std::min(claimed, bytes);
    // Refused, the request gives its room back; sent again, it needs room for the whole of its files.
    const std::uint64_t need = reserved + bytes + pending.bodyLeft.value_or(0);
    if (covered < bytes && !withinShares(bytes - covered, need))
        return false;
    if (!server.m_spool->reserve(bytes)) {
        const std::uint64_t held = server.m_spool->reserved();
        refusal = HttpServerCallbacks::refusalForNow(
            503, "the service is busy",
            server.spoolRoomIn(need, server.m_options.maxSpooledBytes, held - std::min(held, reserved),
                               [&](const FormIntake& form) { return &form != this ? form.reserved : 0; }));
        return false;
    }
    claimed -= covered;
    reserved += bytes;
    holdShares(bytes - covered);
    return true;
}

void HttpServer::FormIntake::senderKnown(std::string key)
{
    sender = std::move(key);
    asking = Asking::No;
    if (!part || part->filename.empty() || file)
        return;
    // What of the file part came with the piece its sender was asked after: written first, no longer held.
    std::string held = std::exchange(part->content, std::string());
    pending.giveBack(held.size());
    // A person's body counts against its address's and its person's shares by the size it says it has, from now:
    // one that will not fit is refused before its movie is written, however many others at its address have begun
    // theirs. (One sent in chunks says nothing of its size: it counts as it comes.)
    if (!sender.empty() && pending.bodyLeft) {
        const std::uint64_t claim = held.size() + *pending.bodyLeft;
        if (!withinShares(claim, claim))
            return;
        claimed = claim;
        holdShares(claim);
    }
    file = server.m_spool->open();
    files.emplace_back(part, file);
    content(held);
}

void HttpServer::FormIntake::bodyWhole()
{
    const std::uint64_t left = std::exchange(claimed, 0);
    if (left == 0)
        return;
    giveBackHeld(server.m_spoolByClient, pending.client, left);
    if (!sender.empty())
        giveBackHeld(server.m_spoolBySender, sender, left);
}

void HttpServer::FormIntake::begin(MultipartReader::Part given)
{
    if (refusal || overBound)
        return;
    const bool isFile = !given.filename.empty();
    if (isFile && !std::exchange(fileReached, true)) {
        // The fields before the first file part may answer the request: its file is not read then.
        if (pending.earlyAsked && !pending.request.parts.empty()) {
            refusal = server.m_options.earlyAnswer(pending.request);
            if (refusal)
                return;
        }
        // Nothing of its files is written before who sends them is known.
        if (pending.spooled && server.m_options.senderOf)
            asking = Asking::Due;
    }
    FormPart formPart;
    formPart.filename = std::move(given.filename);
    formPart.contentType = std::move(given.contentType);
    part = &pending.request.parts.emplace(std::move(given.name), std::move(formPart))->second;
    if (isFile && pending.spooled && asking == Asking::No) {
        file = server.m_spool->open();
        files.emplace_back(part, file);
    }
}

void HttpServer::FormIntake::content(std::string_view bytes)
{
    if (refusal || overBound || !part)
        return;
    if (file) {
        if (takeRoom(bytes.size()))
            server.m_spool->write(file, bytes);
        return;
    }
    switch (HttpServerCallbacks::hold(server, pending, bytes.size())) {
    case HttpServerCallbacks::Hold::Held:
        part->content.append(bytes);
        break;
    case HttpServerCallbacks::Hold::TooLarge:
        refusal = HttpServerCallbacks::refusal(413, "the request is too large");
        break;
    case HttpServerCallbacks::Hold::OverShare:
    case HttpServerCallbacks::Hold::OverBound:
        overBound = true;
        break;
    }
}

void HttpServer::FormIntake::end()
{
    if (file)
        server.m_spool->close(std::exchange(file, nullptr));
    part = nullptr;
}

bool HttpServer::FormIntake::takeFiles()
{
    for (const auto& [formPart, written] : files) {
        const FileSpool::Written file = server.m_spool->written(*written);
        if (file.error) {
            errno = file.error;
            return false;
        }
        formPart->path = file.path;
        formPart->fileBytes = file.bytes;
    }
    return true;
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler)
    : m_options(std::move(options)), m_handler(std::move(handler))
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::string* error)
{
    const bool tls = !m_options.tlsCertificate.empty() && !m_options.tlsKey.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        *error = "this build of libmicrohttpd has no TLS";
        return false;
    }
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    // The server takes connections itself (acceptLoop) rather than leaving it to the library's thread, which takes
    // at most ten before it goes through every connection ready: under a burst, a new client's connection would wait
    // in the listening queue behind a thousand others and every answer sent meanwhile.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
    const std::string host = m_options.host == "localhost" ? "127.0.0.1" : m_options.host;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(m_options.port));
        addressLength = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address); ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(m_options.port));
        addressLength = sizeof(sockaddr_in6);
        flags |= MHD_USE_IPv6;
    } else {
        *error = "\"" + m_options.host + "\" is not an IP address";
        return false;
    }
    if (tls)
        flags |= MHD_USE_TLS;
    if (!listenOn(reinterpret_cast<const sockaddr*>(&address), addressLength, error))
        return false;

    // Writing what uploads send is no call's work: it goes after the calls, as the workers that take any call do.
    if (!m_options.spoolDir.empty())
        m_spool = std::make_unique<FileSpool>(m_options.spoolDir, m_options.maxSpooledBytes, anyCallWorkerNice());
    m_stopping = false;
    const int workers = std::max(1, m_options.workers);
    // A quarter of the workers are kept for calls cheap by what they are, when the server is told which those are.
    const int anyCallWorkers = m_options.cheapCall ? std::max(1, workers - std::max(1, workers / 4)) : workers;
    const int lowerNice = anyCallWorkerNice();
    for (int i = 0; i < workers; ++i) {
        m_workers.emplace_back([this, takesAny = i < anyCallWorkers, favoured = anyCallWorkers < workers, lowerNice] {
            if (takesAny && favoured)
                ::setpriority(PRIO_PROCESS, id_t(::gettid()), lowerNice);
            workerLoop(m_pool, takesAny);
        });
        ::pthread_setname_np(m_workers.back().native_handle(), i < anyCallWorkers ? "http-worker" : "http-cheap");
    }
    if (m_options.ownLane) {
        m_workers.emplace_back([this] { workerLoop(m_lane, true); });
        ::pthread_setname_np(m_workers.back().native_handle(), "http-lane");
    }
    for (int i = 0; m_options.waitingCall && i < std::max(1, m_options.waitingWorkers); ++i) {
        m_workers.emplace_back([this] { workerLoop(m_waiting, true); });
        ::pthread_setname_np(m_workers.back().native_handle(), "http-waiting");
    }

    const MHD_OptionItem tlsOptions[] = {
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_options.tlsKey.c_str())},
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_options.tlsCertificate.c_str())},
        {MHD_OPTION_END, 0, nullptr},
    };
    const MHD_OptionItem noOptions[] = {{MHD_OPTION_END, 0, nullptr}};
    m_daemon = MHD_start_daemon(
        flags, uint16_t(m_options.port), nullptr, nullptr,
        &HttpServerCallbacks::onRequest, this,
        // The server holds to maxConnections itself (takeArrivals). The library counts a connection until it has
        // freed it, after saying it ended: at its own limit it would close a connection handed to it in between,
        // unstarted. (Waiting on its connections with epoll, it has no bound of its own on a descriptor's number.)
        MHD_OPTION_CONNECTION_LIMIT, unsigned(std::min<std::size_t>(2 * std::size_t(m_options.maxConnections),
                                                                    std::numeric_limits<unsigned>::max())),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(m_options.connectionMemory),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(m_options.idleTimeout.count()),
        MHD_OPTION_NOTIFY_COMPLETED, &HttpServerCallbacks::onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &HttpServerCallbacks::onConnection, this,
        MHD_OPTION_ARRAY, tls ? tlsOptions : noOptions,
        MHD_OPTION_END);
    if (!m_daemon) {
        *error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                 (tls ? " (or the TLS certificate and key are not usable)" : "");
        stop();
        return false;
    }
    m_sweeper = std::thread([this] { sweepLoop(); });
    if (m_options.senderOf) {
        m_askStopping = false;
        m_asker = std::thread([this] { askLoop(); });
        ::pthread_setname_np(m_asker.native_handle(), "http-ask");
    }
    m_acceptStopping = false;
    m_acceptor = std::thread([this] { acceptLoop(); });
    ::pthread_setname_np(m_acceptor.native_handle(), "http-accept");
    return true;
}

bool HttpServer::listenOn(const sockaddr* address, unsigned addressLength, std::string* error)
{
    m_listenFd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_acceptWake = ::eventfd(0, EFD_CLOEXEC);
    const int on = 1;
    if (m_listenFd >= 0) {
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (address->sa_family == AF_INET6)
            ::setsockopt(m_listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        // Every connection taken has it too: the system takes no more of an answer than its client is near to
        // reading. What a client that does not read leaves unsent stays in the answer (counted, and shared where it
        // can be) rather than being copied into the socket's buffer, megabytes for each client.
        ::setsockopt(m_listenFd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentSocketBytes, sizeof unsentSocketBytes);
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // A backlog of the connections the server holds: a burst is taken as fast as it comes, and one the acceptor
    // has not yet reached waits rather than being refused.
    if (m_listenFd < 0 || m_acceptWake < 0 || ::bind(m_listenFd, address, addressLength) != 0
        || ::listen(m_listenFd, int(m_options.maxConnections)) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        *error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) + ": " + std::strerror(errno);
        stop();
        return false;
    }
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return true;
}

void HttpServer::acceptLoop()
{
    pollfd waits[] = {{m_listenFd, POLLIN, 0}, {m_acceptWake, POLLIN, 0}};
    bool starved = false;
    while (!m_acceptStopping) {
        // While room is being made, connections stay in the listening queue until it is (out of descriptors, they
        // are tried again a little later too; when every connection that could make room was being read, once a
        // reader may have stopped).
        bool take = true;
        {
            std::lock_guard lock(m_connectionsMutex);
            take = !m_roomWanted;
        }
        int waitMs = starved ? 100 : -1;
        if (!take) {
            // Until a connection passed over for room may be closed (see closeStill), or one is given back.
            std::lock_guard lock(m_connectionsMutex);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_roomSoonest - now());
            waitMs = int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1,
                                                                   std::chrono::milliseconds(readingGrace).count()));
        }
        waits[0].revents = 0;
        if (::poll(take ? waits : waits + 1, take ? 2 : 1, waitMs) < 0 && errno != EINTR)
            return;
        if (waits[1].revents != 0) {
            std::uint64_t wakes = 0;
            (void)!::read(m_acceptWake, &wakes, sizeof wakes);
        }
        {
            std::lock_guard lock(m_connectionsMutex);
            m_roomWanted = false;
        }
        starved = !takeArrivals();
        handOver();
    }
}

bool HttpServer::takeArrivals()
{
    const std::size_t bound = m_options.maxConnections;
    for (;;) {
        {
            std::lock_guard lock(m_connectionsMutex);
            m_roomSoonest = now() + readingGrace;
            if (m_held - m_shutConnections >= bound + closingMargin() && !makeRoom(bound + closingMargin())) {
                m_roomWanted = true;
                return true;
            }
        }
        Arrival arrival;
        arrival.length = sizeof arrival.peer;
        arrival.fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&arrival.peer), &arrival.length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (arrival.fd < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (arrival.fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
            // The system has no descriptor left below the bound (the service's files and the database hold some):
            // room is made as at the bound.
            std::lock_guard lock(m_connectionsMutex);
            makeRoom(m_held - m_shutConnections);
            m_roomWanted = true;
            return false;
        }
        if (arrival.fd < 0)
            return true;
        arrival.client = addressKey(addressText(reinterpret_cast<const sockaddr*>(&arrival.peer)));
        std::lock_guard lock(m_connectionsMutex);
        // A socket handed over and not started that the system gives again was closed by the library: it ended that
        // connection without starting it (as it does past its limit).
        if (const auto dropped = m_handedOver.find(arrival.fd); dropped != m_handedOver.end()) {
            m_holds.stopWaiting(dropped->second.client, dropped->second.place);
            m_holds.release(dropped->second.client);
            m_handedOver.erase(dropped);
            releaseHeld();
        }
        ++m_held;
        m_holds.take(arrival.client);
        // Past the bound: the longest-waiting connection of the client holding the most is closed. While those
        // closed are being ended, a new connection of a client that holds the most, and others with it (so never a
        // client's first), is closed at once: left in the listening queue, a burst's would fill it, and the system
        // would drop new clients' connections.
        if (!makeRoom(bound + 1) && holdsTheMost(arrival.client)) {
            m_holds.release(arrival.client);
            ::close(arrival.fd);
            releaseHeld();
            continue;
        }
        const unsigned held = m_holds.held(arrival.client);
        arrival.place = m_holds.wait(arrival.client, nullptr);
        // A client with none waiting takes a turn; one whose last was closed for room still has its own.
        const auto [waiting, added] = m_arrivals.try_emplace(arrival.client);
        if (added)
            m_arrivalTurns.push_back(arrival.client);
        waiting->second.push_back(arrival);
        ++m_arrivalsWaiting;
        // Past the client's bound, its connection that has waited longest makes room (this one, when no other
        // waits): a new call of its own is answered, never left unanswered behind its stalled ones.
        if (held > m_options.maxConnectionsPerAddress)
            closeStill(&arrival.client);
    }
}

bool HttpServer::holdsTheMost(const std::string& client)
{
    const auto most = [&] {
        const unsigned held = m_holds.held(client);
        return held >= 2 && held >= m_holds.mostHeld();
    };
    if (!most())
        return false;
    // A client that closes each connection once answered and opens another holds two for a moment, until the event
    // thread sees the first end: those it has ended (waiting for a request since the last was over, nothing come
    // since but their end, which the system counts as a byte) are closed now, and do not count.
    std::vector<ConnectionState*> ended;
    m_holds.pick(&client, [&](const std::string&, const Holds::Waiter& waiter) {
        char byte = 0;
        if (ConnectionState* open = waiter.open; open && !open->answer && open->fd >= 0
            && ::recv(open->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0
            && bytesReceived(open->fd) <= open->receivedAtRest + 1)
            ended.push_back(open);
        return false;
    });
    for (ConnectionState* state : ended)
        HttpServerCallbacks::shut(*this, *state);
    return most();
}

std::size_t HttpServer::closingMargin() const
{
    return std::min<std::size_t>(closingAtOnce, m_options.maxConnections / 16 + 1);
}

bool HttpServer::makeRoom(std::size_t bound)
{
    // Those closed and not yet ended count as gone: the next connection is taken at once rather than after a pass of
    // the event thread for each.
    while (m_held - m_shutConnections >= bound && m_shutConnections < closingMargin() && closeStill(nullptr)) {
    }
    return m_held - m_shutConnections < bound;
}

bool HttpServer::closeStill(const std::string* client)
{
    // Connections seen being read are passed over, and go behind the others once one is picked (not while Holds is
    // walked). So are those whose request's body came within the same grace (they went behind as it came), and those
    // whose body waits for its files to be written, a wait of the service's own. Any other waiting for its request
    // is still.
    const Clock::time_point now = this->now();
    std::vector<Answer*> read;
    Holds::Longest still;
    // When each one passed over may be closed: the soonest is when the acceptor waiting for room looks again.
    const auto passOver = [&](Clock::time_point until) {
        m_roomSoonest = std::min(m_roomSoonest, until);
        return false;
    };
    const bool found = m_holds.pick(client, [&](const std::string& holder, const Holds::Waiter& waiter) {
        if (waiter.open && !waiter.open->answer && waiter.open->spooling)
            return passOver(now + readingGrace);
        if (waiter.open && !waiter.open->answer && waiter.open->bodyMovedAt && now - *waiter.open->bodyMovedAt < readingGrace)
            return passOver(*waiter.open->bodyMovedAt + readingGrace);
        const Look look = waiter.open && waiter.open->answer ? lookAt(*waiter.open->answer, now) : Look::Still;
        if (look == Look::Unsent)
            return passOver(now + unsentLookAgain);   // written by the event thread's next pass
        if (look != Look::Still) {
            read.push_back(waiter.open->answer);
            // (One taken whole is freed once the library sees it, which gives its descriptor back.)
            return passOver(waiter.open->answer->takenWhole ? now + readingGrace : waiter.open->answer->movedAt + readingGrace);
        }
        still = {holder, waiter};
        return true;
    });
    for (Answer* answer : read)
        putBehind(*answer);
    if (found)
        closeForRoom(still);
    return found;
}

void HttpServer::closeForRoom(const Holds::Longest& longest)
{
    if (HttpServer::ConnectionState* open = longest.waiter.open) {
        // Ended by the library (at once, on its next pass); what a client that did not read leaves unsent goes too.
        HttpServerCallbacks::shut(*this, *open, open->answer != nullptr);
        return;
    }
    // Taken and not handed over: the client's oldest such connection. (Its client keeps its turn, none left or not.)
    std::deque<Arrival>& waiting = m_arrivals.at(longest.client);
    const Arrival arrival = waiting.front();
    waiting.pop_front();
    --m_arrivalsWaiting;
    m_holds.stopWaiting(arrival.client, arrival.place);
    m_holds.release(arrival.client);
    ::close(arrival.fd);
    releaseHeld();
}

void HttpServer::releaseHeld()
{
    --m_held;
    if (std::exchange(m_roomWanted, false))
        wakeAcceptor();
}

// The library starts every connection handed to it at the start of its next pass, and then goes through every
// connection that is ready: handed a burst whole, it would keep a connection that comes after waiting for all of it.
// So connections go in rounds, one of each client with any waiting (sixteen at least), the next once the library has
// started half of the last: a client's connection waits for one of each other client's and the round in hand at
// most, however many another client opens.
void HttpServer::handOver()
{
    std::vector<Arrival> batch;
    {
        std::lock_guard lock(m_connectionsMutex);
        m_handOverRound = std::max(fewestHandedAtOnce, m_arrivals.size());
        while (m_handedOver.size() < m_handOverRound && !m_arrivalTurns.empty()) {
            const auto client = m_arrivals.find(m_arrivalTurns.front());
            m_arrivalTurns.pop_front();
            if (client->second.empty()) {
                m_arrivals.erase(client);   // its last was closed for room
                continue;
            }
            Arrival& arrival = batch.emplace_back(std::move(client->second.front()));
            client->second.pop_front();
            Holds::handOver(arrival.place);
            m_handedOver.emplace(arrival.fd, HandedOver{arrival.client, arrival.place});
            if (client->second.empty())
                m_arrivals.erase(client);
            else
                m_arrivalTurns.push_back(client->first);
        }
        m_arrivalsWaiting -= batch.size();
    }
    for (const Arrival& arrival : batch) {
        if (MHD_add_connection(m_daemon, arrival.fd, reinterpret_cast<const sockaddr*>(&arrival.peer), arrival.length)
            != MHD_YES) {
            // The library has closed it.
            std::lock_guard lock(m_connectionsMutex);
            m_handedOver.erase(arrival.fd);
            m_holds.stopWaiting(arrival.client, arrival.place);
            m_holds.release(arrival.client);
            releaseHeld();
        }
    }
}

// With m_connectionsMutex held (the library's event thread).
std::optional<HttpServer::Holds::Place> HttpServer::noteStarted(int fd)
{
    const auto handed = m_handedOver.find(fd);
    if (handed == m_handedOver.end())
        return std::nullopt;
    const Holds::Place place = handed->second.place;
    m_handedOver.erase(handed);
    if (m_handedOver.size() <= m_handOverRound / 2 && m_arrivalsWaiting > 0)
        wakeAcceptor();
    return place;
}

void HttpServer::wakeAcceptor()
{
    const std::uint64_t one = 1;
    (void)!::write(m_acceptWake, &one, sizeof one);
}

std::size_t HttpServer::connectionsWaiting() const
{
    std::lock_guard lock(m_connectionsMutex);
    return m_arrivalsWaiting;
}

std::size_t HttpServer::descriptorsHeld() const
{
    std::lock_guard lock(m_connectionsMutex);
    return m_held;
}

std::size_t HttpServer::connectionsOpen() const
{
    std::lock_guard lock(m_connectionsMutex);
    return m_connections.size();
}

Clock::time_point HttpServer::now() const
{
    return m_options.clock ? m_options.clock() : Clock::now();
}

bool HttpServer::stopping() const
{
    std::lock_guard lock(m_queueMutex);
    return m_stopping;
}

void HttpServer::stop()
{
    stopAccepting();
    bool stopped = false;
    {
        std::lock_guard lock(m_queueMutex);
        stopped = m_stopping && m_workers.empty() && !m_daemon;
        m_stopping = true;
    }
    if (!stopped) {
        for (WorkQueue* queue : {&m_pool, &m_lane, &m_waiting}) {
            queue->changed.notify_all();
            queue->cheapChanged.notify_all();
        }
        m_sweepWake.notify_all();
        // Workers finish what is queued (answering and resuming every suspended connection) before they end, so
        // the library never stops with a connection held.
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
        // Large answers waiting their turn are handed over too.
        std::vector<Pending*> paced;
        {
            std::lock_guard lock(m_connectionsMutex);
            while (Pending* pending = nextPaced())
                paced.push_back(pending);
        }
        for (Pending* pending : paced)
            MHD_resume_connection(pending->connection);
        if (m_sweeper.joinable())
            m_sweeper.join();
        // Connections whose senders are being asked are let go, refused.
        {
            std::lock_guard lock(m_askMutex);
            m_askStopping = true;
        }
        m_askWake.notify_all();
        if (m_asker.joinable())
            m_asker.join();
        // Connections held while their bodies' files are written are let go (the library must have none suspended
        // when it stops).
        if (m_spool)
            m_spool->stop();
        if (m_daemon) {
            MHD_stop_daemon(m_daemon);
            m_daemon = nullptr;
        }
    }
    // Only now: the library's thread, which wakes the acceptor, has ended (a number closed earlier could be
    // another file's by the time it writes).
    if (m_acceptWake >= 0)
        ::close(std::exchange(m_acceptWake, -1));
}

void HttpServer::stopAccepting()
{
    if (m_acceptor.joinable()) {
        m_acceptStopping = true;
        wakeAcceptor();
        m_acceptor.join();
    }
    if (m_listenFd >= 0)
        ::close(std::exchange(m_listenFd, -1));
    std::lock_guard lock(m_connectionsMutex);
    for (auto& [client, waiting] : m_arrivals) {
        for (const Arrival& arrival : waiting) {
            m_holds.stopWaiting(arrival.client, arrival.place);
            m_holds.release(arrival.client);
            ::close(arrival.fd);
            --m_held;
        }
    }
    m_arrivals.clear();
    m_arrivalTurns.clear();
    m_arrivalsWaiting = 0;
}

void HttpServer::workerLoop(WorkQueue& queue, bool takesAny)
{
    for (;;) {
        Pending* pending = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            for (;;) {
                if (m_stopping)
                    requeueSetAside(queue);
                pending = takeFairly(queue, takesAny);
                if (pending || (m_stopping && queue.size == 0))
                    break;
                (takesAny ? queue.changed : queue.cheapChanged).wait(lock);
            }
            if (!pending)
                return;
        }
        ++m_answering;
        const double start = threadCpuMicroseconds();
        if (!haveAnswerRoom(pending->cheap)) {
            // No worker waits for room, which would keep every call queued behind it waiting: the request is set
            // aside until answers are freed (those just cut are, as soon as the library ends their connections).
            // (Counted before the total is looked at again: an answer freed meanwhile either finds it to queue
            // again, once this lock is free, or left the total within the bound.)
            std::lock_guard lock(m_queueMutex);
            ++m_setAside;
            if (!m_stopping && m_answerBytes > answerRoom(pending->cheap)) {
                queue.setAside.push_back(pending);
                --m_answering;
                continue;
            }
            --m_setAside;
        }
        HttpRequest& request = pending->request;
        const auto type = request.headers.find("content-type");
        const std::string contentType = type == request.headers.end() ? std::string() : asciiLower(type->second);
        FormParse form = FormParse::Done;
        // So far the params hold the query's fields. (A multipart form was read as it came.)
        if (std::any_of(request.params.begin(), request.params.end(), [&](const auto& param) {
                return std::max(param.first.size(), param.second.size()) > m_options.maxFieldBytes;
            })) {
            form = FormParse::FieldTooLarge;
        } else if (contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
            form = parseUrlEncoded(request.body, &request.params, m_options.maxFormParts, m_options.maxFieldBytes);
        }
        if (form != FormParse::Done) {
            pending->response = HttpServerCallbacks::formRefusal(*this, form);
            // The refusal needs none of the form: its memory goes now rather than once the answer is sent.
            std::multimap<std::string, FormPart>().swap(request.parts);
            std::multimap<std::string, std::string>().swap(request.params);
            std::string().swap(request.body);
        } else {
            try {
                m_handler(request, pending->response);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kelmora-service: %s failed: %s\n", request.path.c_str(), e.what());
                HttpServerCallbacks::refusal(pending->response, 500, "the service failed to answer");
            }
        }
        pending->answer = makeAnswer(pending->response);
        pending->answered = true;
        // What it cost is noted before its client can have the answer and ask again.
        noteCost(*pending, threadCpuMicroseconds() - start);
        --m_answering;
        pace(pending);
    }
}

void HttpServer::pace(Pending* pending)
{
    const bool large = pending->answer && pending->answer->bytes + pending->answer->shared.size() > largeAnswerBytes;
    bool stopping = false;
    {
        std::lock_guard lock(m_queueMutex);
        stopping = m_stopping;
    }
    {
        std::lock_guard lock(m_connectionsMutex);
        if (large && !stopping && m_largeAnswersHanded >= largeAnswersAtOnce) {
            std::deque<Pending*>& waiting = m_largeAnswers[pending->client];
            if (waiting.empty())
                m_largeAnswerTurns.push_back(pending->client);
            waiting.push_back(pending);
            return;
        }
        if (large) {
            ++m_largeAnswersHanded;
            pending->paced = true;
        }
    }
    MHD_resume_connection(pending->connection);
}

HttpServer::Pending* HttpServer::nextPaced()
{
    while (!m_largeAnswerTurns.empty()) {
        const auto client = m_largeAnswers.find(m_largeAnswerTurns.front());
        m_largeAnswerTurns.pop_front();
        if (client == m_largeAnswers.end())
            continue;
        Pending* pending = client->second.front();
        client->second.pop_front();
        if (client->second.empty())
            m_largeAnswers.erase(client);
        else
            m_largeAnswerTurns.push_back(client->first);
        return pending;
    }
    return nullptr;
}

// On the event thread, as a large answer is queued (or its connection ends first): the next waiting, clients in turn.
void HttpServer::releasePaced()
{
    std::vector<Pending*> next;
    {
        std::lock_guard lock(m_connectionsMutex);
        --m_largeAnswersHanded;
        while (m_largeAnswersHanded < largeAnswersAtOnce) {
            Pending* pending = nextPaced();
            if (!pending)
                break;
            pending->paced = true;
            ++m_largeAnswersHanded;
            next.push_back(pending);
        }
    }
    for (Pending* pending : next)
        MHD_resume_connection(pending->connection);
}

std::size_t HttpServer::answerBytes() const
{
    std::lock_guard lock(m_connectionsMutex);
    return m_answerBytes - m_cutAnswerBytes;
}

std::uint64_t HttpServer::spooledBytes() const
{
    return m_spool ? m_spool->reserved() : 0;
}

std::size_t HttpServer::requestsWaiting() const
{
    std::lock_guard lock(m_queueMutex);
    return m_pool.size + m_lane.size + m_waiting.size;
}

std::unique_ptr<HttpServer::Answer> HttpServer::makeAnswer(HttpResponse& response)
{
    if (!response.filePath.empty())
        return nullptr;
    auto answer = std::make_unique<Answer>();
    answer->server = this;
    answer->text = std::move(response.body);
    // A text built by appending holds up to twice its size; it is held, and counted, at its size.
    if (answer->text.capacity() > answer->text.size())
        answer->text.shrink_to_fit();
    answer->sharedOwner = std::move(response.sharedOwner);
    answer->shared = std::exchange(response.shared, {});
    answer->bytes = answer->text.size();
    // An answer of its own text is counted without the mutex (a rise of the total wakes no waiting worker); a
    // shared text, counted once for all its answers, under it.
    if (answer->shared.empty()) {
        m_answerBytes += answer->bytes;
        return answer;
    }
    std::lock_guard lock(m_connectionsMutex);
    m_answerBytes += answer->bytes;
    changeShared(answer->shared, 1, 0);
    return answer;
}

double HttpServer::FadingCost::now(Clock::time_point now) const
{
    return microseconds * std::exp2(-std::chrono::duration<double>(now - at).count() / costHalfLifeSeconds);
}

const HttpServer::FadingCost* HttpServer::RecentCosts::find(const std::string& key) const
{
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second.cost;
}

HttpServer::FadingCost& HttpServer::RecentCosts::note(const std::string& key, std::size_t most)
{
    if (const auto it = entries.find(key); it != entries.end()) {
        uses.splice(uses.begin(), uses, it->second.use);
        return it->second.cost;
    }
    if (entries.size() >= most) {
        entries.erase(uses.back());
        uses.pop_back();
    }
    uses.push_front(key);
    return entries.emplace(key, Entry{{}, uses.begin()}).first->second.cost;
}

template<typename Change>
void HttpServer::Holds::change(const std::string& client, Change change)
{
    auto it = m_clients.try_emplace(client).first;
    Client& holder = it->second;
    const auto rank = [&] {
        return Rank{std::numeric_limits<unsigned>::max() - holder.held, holder.waiting.front().since, &it->first};
    };
    if (!holder.waiting.empty())
        m_ranks.erase(rank());
    if (const auto holding = m_holding.find(holder.held); holding != m_holding.end() && --holding->second == 0)
        m_holding.erase(holding);
    change(holder);
    if (holder.held > 0)
        ++m_holding[holder.held];
    if (!holder.waiting.empty())
        m_ranks.insert(rank());
    else if (holder.held == 0)
        m_clients.erase(it);
}

void HttpServer::Holds::take(const std::string& client)
{
    change(client, [](Client& holder) { ++holder.held; });
}

void HttpServer::Holds::release(const std::string& client)
{
    change(client, [](Client& holder) { --holder.held; });
}

unsigned HttpServer::Holds::held(const std::string& client) const
{
    const auto it = m_clients.find(client);
    return it == m_clients.end() ? 0 : it->second.held;
}

HttpServer::Holds::Place HttpServer::Holds::wait(const std::string& client, ConnectionState* open)
{
    Place place;
    change(client, [&](Client& holder) { place = holder.waiting.insert(holder.waiting.end(), {++m_waits, open}); });
    return place;
}

void HttpServer::Holds::stopWaiting(const std::string& client, Place place)
{
    change(client, [&](Client& holder) { holder.waiting.erase(place); });
}

unsigned HttpServer::Holds::mostHeld() const
{
    return m_holding.empty() ? 0 : m_holding.rbegin()->first;
}

template<typename Pick>
bool HttpServer::Holds::pick(const std::string* client, Pick pick) const
{
    const auto pickOf = [&](const std::string& holder, const Client& held) {
        for (const Waiter& waiter : held.waiting) {
            if (!waiter.handed && pick(holder, waiter))
                return true;
        }
        return false;
    };
    if (client) {
        const auto it = m_clients.find(*client);
        return it != m_clients.end() && pickOf(it->first, it->second);
    }
    // Only clients that hold the most: one that holds fewer never makes room for another's, not even when every
    // connection of those that hold the most is a worker's (and so none of them waits).
    const unsigned most = mostHeld();
    for (const Rank& rank : m_ranks) {
        if (std::numeric_limits<unsigned>::max() - std::get<0>(rank) != most)
            break;
        if (pickOf(*std::get<2>(rank), m_clients.at(*std::get<2>(rank))))
            return true;
    }
    return false;
}

bool HttpServer::costlyLately(const Pending& pending, Clock::time_point now) const
{
    // The client's own requests of the call tell, when it made any lately; otherwise everyone's.
    const FadingCost* cost = m_clientCallCosts.find(pending.clientCost);
    if (!cost) {
        const auto known = m_callCosts.find(pending.costClass);
        cost = known == m_callCosts.end() ? nullptr : &known->second;
    }
    return cost && cost->now(now) > costlyMicroseconds;
}

void HttpServer::noteCost(const Pending& pending, double microseconds)
{
    // A call's cost is the most its requests took lately, so that cheap requests of it never hide a costly one; a
    // client's time is what all its requests took, so that adding cheap requests only adds to it.
    const Clock::time_point now = Clock::now();
    const auto raise = [&](FadingCost& cost) { cost = {std::max(cost.now(now), microseconds), now}; };
    std::lock_guard lock(m_queueMutex);
    if (const auto known = m_callCosts.find(pending.costClass); known != m_callCosts.end())
        raise(known->second);
    else if (m_options.costClass || m_callCosts.size() < mostCostClasses)
        m_callCosts.emplace(pending.costClass, FadingCost{microseconds, now});
    raise(m_clientCallCosts.note(pending.clientCost, mostClientCosts));
    FadingCost& time = m_clientTimes.note(pending.client, mostClientCosts);
    time = {time.now(now) + microseconds, now};
}

void HttpServer::noteSpan(const Pending& pending)
{
    const Clock::time_point now = this->now();
    const double microseconds = std::chrono::duration<double, std::micro>(now - pending.wholeAt).count();
    const auto raise = [&](FadingCost& span) { span = {std::max(span.now(now), microseconds), now}; };
    raise(m_clientSpans.note(pending.client, mostClientCosts));
    raise(m_longestSpan);
}

double HttpServer::clientRequestsEndIn(const std::string& client) const
{
    const FadingCost* span = m_clientSpans.find(client);
    return std::min((span ? *span : m_longestSpan).now(now()) / 1e6, longestRequestWait);
}

double HttpServer::spoolRoomIn(std::uint64_t bytes, std::uint64_t room, std::uint64_t held,
                               const std::function<std::uint64_t(const FormIntake&)>& gives) const
{
    // Each body being received gives back its room as it ends: once the rest of it has come at the rate it came so
    // far, or at minBodyRate, below which it is cut off. Those that end first give theirs first.
    const Clock::time_point now = this->now();
    std::vector<std::pair<double, std::uint64_t>> ends;
    for (const FormIntake* form : m_spoolHolders) {
        const Pending& holder = form->pending;
        const std::uint64_t given = holder.bodyLeft ? gives(*form) : 0;
        if (given == 0)
            continue;
        const double seconds = std::chrono::duration<double>(now - holder.headersAt).count();
        const double rate = std::max(double(std::max<std::size_t>(1, m_options.minBodyRate)),
                                     seconds > 0 ? double(holder.bodyBytes) / seconds : HUGE_VAL);
        ends.emplace_back(double(*holder.bodyLeft) / rate, given);
    }
    std::sort(ends.begin(), ends.end());
    std::uint64_t free = room - std::min(room, held);
    for (const auto& [at, given] : ends) {
        if ((free += given) >= bytes)
            return std::min(at, longestSpoolWait);
    }
    return longestSpoolWait;
}

void HttpServer::askSender(Pending& pending)
{
    MHD_Connection* connection = pending.connection;
    {
        std::lock_guard lock(m_askMutex);
        if (!m_askStopping) {
            // The wait is the service's: the connection's deadline starts again once it is over.
            MHD_suspend_connection(connection);
            if (pending.state)
                pending.state->spooling = true;
            m_asks.push_back(&pending);
            m_askWake.notify_one();
            return;
        }
    }
    pending.form->found = HttpServerOptions::Sender{HttpServerCallbacks::refusalForNow(503, "the service is stopping", m_options.restartSeconds), {}};
}

void HttpServer::askLoop()
{
    std::unique_lock lock(m_askMutex);
    for (;;) {
        m_askWake.wait(lock, [this] { return m_askStopping || !m_asks.empty(); });
        if (m_asks.empty())
            return;
        Pending& pending = *m_asks.front();
        m_asks.pop_front();
        const bool stopping = m_askStopping;
        lock.unlock();
        // The event thread leaves the request alone until its connection is resumed.
        pending.form->found = stopping ? HttpServerOptions::Sender{HttpServerCallbacks::refusalForNow(503, "the service is stopping",
                                                                                   m_options.restartSeconds), {}}
                                       : askedSender(pending.request);
        if (HttpServer::ConnectionState* state = pending.state) {
            state->due = (now() + m_options.requestDeadline).time_since_epoch().count();
            state->spooling = false;
        }
        MHD_resume_connection(pending.connection);
        lock.lock();
    }
}

HttpServerOptions::Sender HttpServer::askedSender(const HttpRequest& request)
{
    try {
        return m_options.senderOf(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelmora-service: who sends %s could not be learnt: %s\n", request.path.c_str(), e.what());
        return {HttpServerCallbacks::refusalForNow(503, "the service is busy; nothing was changed, try again",
                                                   m_options.senderFailedSeconds), {}};
    }
}

void HttpServer::WorkQueue::add(Pending* pending)
{
    const auto [client, added] = clients.try_emplace(pending->client);
    if (added)
        client->second.servedAt = turns;
    client->second.waiting.push_back(pending);
    ++size;
}

HttpServer::Pending* HttpServer::takeFairly(WorkQueue& queue, bool takesAny)
{
    // Of the clients with a request waiting that this worker may take: the one first by what its requests cost (see
    // the header), and the one served least recently (of equals, the one whose request came first). (As many
    // clients as connections at most, and few but under a burst from many.)
    const bool cheapOnly = !takesAny && !m_stopping;
    const Clock::time_point now = Clock::now();
    using Key = std::tuple<bool, double, unsigned, std::uint64_t>;
    auto best = queue.clients.end(), least = queue.clients.end();
    Key bestKey;
    for (auto it = queue.clients.begin(); it != queue.clients.end(); ++it) {
        const Pending* head = it->second.waiting.front();
        if (cheapOnly && !head->cheap)
            continue;
        if (least == queue.clients.end()
            || std::pair(it->second.servedAt, head->queuedAt)
                   < std::pair(least->second.servedAt, least->second.waiting.front()->queuedAt))
            least = it;
        const auto inProgress = m_inProgress.find(it->first);
        const FadingCost* time = m_clientTimes.find(it->first);
        const Key key{costlyLately(*head, now), time ? time->now(now) : 0.0,
                      inProgress == m_inProgress.end() ? 0 : inProgress->second, head->queuedAt};
        if (best == queue.clients.end() || key < bestKey) {
            best = it;
            bestKey = key;
        }
    }
    if (best == queue.clients.end())
        return nullptr;
    // One turn of each leastServedTurns of this kind of worker's goes to the client served least recently, once
    // others have been served as many turns since for each client waiting (as many rounds as serving them in turn
    // would take): so each is served within twice that many turns for each client waiting, however much sooner
    // others' requests come by cost, while clients that come in turn by cost (a crowd each sending one request after
    // another) do not come to it.
    const bool leastServedTurn = ++queue.turnsOfKind[takesAny] % leastServedTurns == 0;
    const bool passedOver = queue.turns - least->second.servedAt >= leastServedTurns * queue.clients.size();
    const auto chosen = leastServedTurn && passedOver ? least : best;
    Pending* pending = chosen->second.waiting.front();
    pending->clientServedAt = chosen->second.servedAt;
    chosen->second.waiting.pop_front();
    chosen->second.servedAt = ++queue.turns;
    if (chosen->second.waiting.empty())
        queue.clients.erase(chosen);
    --queue.size;
    return pending;
}

// Before a worker makes an answer: past the bound, answers that wait for their clients are cut as far as that brings
// the rest within it. What is cut is freed once the library ends its connection, which needs no worker.
std::size_t HttpServer::answerRoom(bool cheap) const
{
    return m_options.maxAnswerBytes + (cheap ? m_options.maxAnswerBytes / 8 : 0);
}

bool HttpServer::haveAnswerRoom(bool cheap)
{
    if (m_answerBytes <= answerRoom(cheap))
        return true;
    std::lock_guard lock(m_connectionsMutex);
    cutAnswers(nullptr);
    return m_answerBytes <= answerRoom(cheap);
}

void HttpServer::requeueSetAside(WorkQueue& queue)
{
    // Each ahead of its client's later requests, as it came before them, and its client as little lately served as
    // it was before it was taken.
    for (auto it = queue.setAside.rbegin(); it != queue.setAside.rend(); ++it) {
        const auto [client, added] = queue.clients.try_emplace((*it)->client);
        const std::uint64_t servedAt = (*it)->clientServedAt;
        client->second.servedAt = added ? servedAt : std::min(client->second.servedAt, servedAt);
        client->second.waiting.push_front(*it);
    }
    queue.size += queue.setAside.size();
    m_setAside -= queue.setAside.size();
    if (!queue.setAside.empty()) {
        queue.changed.notify_all();
        queue.cheapChanged.notify_all();
    }
    queue.setAside.clear();
}

void HttpServer::requeueSetAside()
{
    std::lock_guard lock(m_queueMutex);
    requeueSetAside(m_pool);
    requeueSetAside(m_lane);
    requeueSetAside(m_waiting);
}

void HttpServer::forgetAnswer(Answer& answer)
{
    if (answer.connection) {
        m_queuedAnswers.erase(answer.order);
        if (answer.connection->answer == &answer)
            answer.connection->answer = nullptr;
    }
    m_answerBytes -= answer.bytes;
    if (answer.cut)
        m_cutAnswerBytes -= answer.bytes;
    if (!answer.shared.empty())
        changeShared(answer.shared, -1, answer.cut ? -1 : 0);
    m_releasedBytes += answer.bytes;
}

HttpServer::Look HttpServer::lookAt(Answer& answer, Clock::time_point now)
{
    // A client that reads nothing still lets its system take what its receive buffer holds: at most about twice the
    // window it offered when the answer was queued (a new connection's window starts near half of it and grows as
    // data comes). Room made beyond that is room its reader made; once it has read, room made beyond a little (a
    // window still grows by a few hundred bytes as data comes to a client that stopped) is.
    const ClientRoom room = clientRoom(answer.connection->fd);
    // Until the event thread has written some of it, its client has had no chance to take any (as with the answer
    // just queued): a small answer to a new call, queued behind a burst's large ones in the same pass, is not taken
    // for one its client does not read.
    if (!answer.offered) {
        if (room.acknowledged + unacknowledgedBytes(answer.connection->fd) <= answer.writtenAtQueue)
            return Look::Unsent;
        answer.offered = true;
    }
    // A client whose system has taken the whole answer has it (the answer is as good as sent, and freed as soon as the
    // library sees it so): closing its connection would only lose it, and free nothing.
    if (room.acknowledged >= answer.takenAtQueue + answer.bytes + answer.shared.size()) {
        answer.takenWhole = true;
        return Look::BeingRead;
    }
    const std::uint64_t made = room.acknowledged + room.window;
    if (made > answer.roomSeen + (answer.reading ? readingSlackBytes : 2 * answer.windowAtQueue)) {
        answer.roomSeen = made;
        answer.reading = true;
        answer.movedAt = now;
        return Look::Moved;
    }
    return answer.reading && now - answer.movedAt < readingGrace ? Look::BeingRead : Look::Still;
}

void HttpServer::putBehind(Answer& answer)
{
    m_queuedAnswers.erase(answer.order);
    answer.order = ++m_answersQueued;
    m_queuedAnswers.emplace(answer.order, &answer);
    if (answer.connection->waiting)
        HttpServerCallbacks::startWaiting(*this, *answer.connection);
}

// Past the bound (counting out what is already on its way out), closes connections whose answers wait for their
// clients: first those whose clients have taken nothing, longest waiting first, then those whose clients read and
// have not lately, then the large answers waiting their turn, then, while none else is left, those being read, the
// one seen taking some least lately first.
// spare is left alone: the answer just queued, whose client has had no time to take any; so are those the event thread
// has not yet begun to write (see lookAt), on their way to their clients in its next pass.
void HttpServer::cutAnswers(const Answer* spare)
{
    const Clock::time_point now = this->now();
    while (m_answerBytes - m_cutAnswerBytes > m_options.maxAnswerBytes) {
        // Each answer is looked at once a pass: one being read goes behind the others as it is passed over.
        Answer* idlest = nullptr;
        Answer* still = nullptr;
        const std::uint64_t lastQueued = m_answersQueued;
        for (auto it = m_queuedAnswers.begin(); it != m_queuedAnswers.end() && it->first <= lastQueued;) {
            Answer* answer = (it++)->second;
            if (answer == spare)
                continue;
            const Look look = lookAt(*answer, now);
            if (look == Look::Unsent)
                continue;
            if (look != Look::Still) {
                putBehind(*answer);
                continue;
            }
            if (!answer->reading) {
                idlest = answer;
                break;
            }
            if (!still)
                still = answer;
        }
        // Then the large answers waiting to be handed to the event thread (see pace), none of which any client has
        // taken, and only then those being read.
        Answer* cut = idlest ? idlest : still;
        if (!cut && cutPaced())
            continue;
        for (auto it = m_queuedAnswers.begin(); !idlest && !still && it != m_queuedAnswers.end(); ++it) {
            if (it->second != spare && it->second->offered && !it->second->takenWhole
                && (!cut || it->second->movedAt < cut->movedAt))
                cut = it->second;
        }
        if (!cut)
            break;
        HttpServerCallbacks::shut(*this, *cut->connection, true);
    }
}

bool HttpServer::cutPaced()
{
    Pending* pending = nextPaced();
    if (!pending)
        return false;
    countCut(*pending->answer);
    if (const auto it = m_connections.find(pending->connection); it != m_connections.end())
        HttpServerCallbacks::shut(*this, *it->second, true);
    // Handed over at once (the library calls back nothing while it takes it): the connection ends on the event
    // thread's next pass, and the answer with it.
    MHD_resume_connection(pending->connection);
    return true;
}

void HttpServer::countCut(Answer& answer)
{
    if (answer.cut)
        return;
    answer.cut = true;
    m_queuedAnswers.erase(answer.order);
    m_cutAnswerBytes += answer.bytes;
    if (!answer.shared.empty())
        changeShared(answer.shared, 0, 1);
}

// A shared text counts once while any answer holds it, and is on its way out once every answer that holds it is cut.
void HttpServer::changeShared(std::string_view text, long answers, long cutAnswers)
{
    SharedText& shared = m_sharedTexts[text.data()];
    if (shared.answers == 0) {
        shared.bytes = text.size();
        m_answerBytes += shared.bytes;
    }
    const auto wholeCut = [&] { return shared.answers > 0 && shared.cutAnswers == shared.answers; };
    if (wholeCut())
        m_cutAnswerBytes -= shared.bytes;
    shared.answers = std::size_t(long(shared.answers) + answers);
    shared.cutAnswers = std::size_t(long(shared.cutAnswers) + cutAnswers);
    if (wholeCut())
        m_cutAnswerBytes += shared.bytes;
    if (shared.answers == 0) {
        m_answerBytes -= shared.bytes;
        m_sharedTexts.erase(text.data());
    }
}

void HttpServer::sweepLoop()
{
    std::size_t requestsAtLastSweep = 0;
    std::unique_lock queueLock(m_queueMutex);
    while (!m_stopping) {
        m_sweepWake.wait_for(queueLock, std::chrono::milliseconds(500));
        closeOverdue();
        // Bodies and answers of a few hundred KB each, made and freed by many threads, leave free memory between
        // the blocks each thread's arena still holds, which the allocator gives back only when asked: once requests
        // stop coming after releasedBytesToTrim (4 MiB) of them has gathered since the last trim (not under load,
        // which would only take the memory again, and stall while the allocator walks its free memory).
        const std::size_t requests = m_requestsStarted;
        if (m_releasedBytes >= releasedBytesToTrim && requests == requestsAtLastSweep) {
            m_releasedBytes = 0;
            queueLock.unlock();
            ::malloc_trim(0);
            queueLock.lock();
        }
        requestsAtLastSweep = requests;
    }
}

std::size_t HttpServer::closeOverdue()
{
    const Clock::rep now = this->now().time_since_epoch().count();
    std::size_t closed = 0;
    std::lock_guard lock(m_connectionsMutex);
    for (const auto& [connection, state] : m_connections) {
        // A worker's request is bounded by the store; what is cut off here is a client too slow to send.
        if (!state->busy && !state->spooling && state->fd >= 0 && now > state->due) {
            HttpServerCallbacks::shut(*this, *state);
            ++closed;
        }
    }
    return closed;
}

HttpServer::FormParse HttpServer::parseUrlEncoded(const std::string& text, std::multimap<std::string, std::string>* params,
                                                  std::size_t mostParts, std::size_t mostFieldBytes)
{
    const std::size_t given = params->size();   // the query's
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            if (params->size() - given >= mostParts)
                return FormParse::TooManyParts;
            const size_t equals = size_t(std::find(text.begin() + start, text.begin() + end, '=') - text.begin());
            const size_t valueStart = std::min(equals + 1, end);
            // A name or value decodes to at least a third of its text ("%XX" to a byte): a longer one is not copied.
            if (std::max(equals - start, end - valueStart) > 3 * mostFieldBytes)
                return FormParse::FieldTooLarge;
            std::string name = urlDecode(text.substr(start, equals - start));
            std::string value = urlDecode(text.substr(valueStart, end - valueStart));
            if (std::max(name.size(), value.size()) > mostFieldBytes)
                return FormParse::FieldTooLarge;
            params->emplace(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return FormParse::Done;
}

}
