#include "tests/support/FakeService.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QThread>

#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <algorithm>
#include <strings.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct FakeService::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable releasedOrStopped;
    QMap<QString, FakeReply> routes;
    int forwardPort = 0;   // where calls without a route go; none when 0
    QList<RecordedRequest> requests;
    QMap<QString, int> pending;   // by call id
    int pendingTotal = 0;
    QMap<QString, int> held;      // the pending ones held until release(), by call id
    int heldTotal = 0;
    int maxPending = 0;
    QMap<QString, quint64> releases;   // by call id
    quint64 releasesOfAll = 0;
    bool stopping = false;

    void handle(const httplib::Request& request, httplib::Response& response);
    // Hands the request on to the service on port; false when nothing answered there.
    static bool forward(int port, const httplib::Request& request, httplib::Response& response);
    void waitForRelease(std::unique_lock<std::mutex>& lock, const QString& callId, const FakeReply& reply);
};

namespace {

// The services alive, for onlyHeldOutstanding().
struct LiveServices {
    std::mutex mutex;
    std::vector<const FakeService*> services;
};

LiveServices& liveServices()
{
    static LiveServices live;
    return live;
}

QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// "/like.json" -> "like", "/a/b.json" -> "a/b", "/movies/x.mov" -> "movies/x".
QString callIdOfPath(const QString& path)
{
    QString id = path.mid(1);
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    if (dot > id.lastIndexOf(QLatin1Char('/')))
        id.truncate(dot);
    return id;
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// cpp-httplib gives a handler no way to abandon its connection, so find the server's end of it among the
// process's sockets (local port = the service, peer port = the client, or any client for -1) and shut it down:
// the client then sees the connection close with no response at all.
void shutDownConnection(int servicePort, int clientPort)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (portOf(local) == servicePort && (clientPort < 0 || portOf(peer) == clientPort)) {
            shutdown(fd, SHUT_RDWR);
            if (clientPort >= 0)
                return;
        }
    }
}

// Ends the app's transfers to a service that stops, as a broken connection ends them: left running, a request would
// wait for its time-out on the test's clock, which goes with the test, and hold up every later settle().
void abortRepliesTo(int servicePort)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    for (auto* manager : app->findChildren<QNetworkAccessManager*>()) {
        for (auto* reply : manager->findChildren<QNetworkReply*>()) {
            if (reply->isRunning() && reply->url().port() == servicePort)
                reply->abort();
        }
    }
}

QByteArray boundaryOf(const QString& contentType)
{
    static const QRegularExpression boundary(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    return boundary.match(contentType).captured(1).toUtf8();
}

// A form-data part's parameter ("name", "filename") from its Content-Disposition.
QString dispositionParameter(const QString& disposition, const QString& parameter)
{
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(parameter));
    return pattern.match(disposition).captured(1);
}

// Reads a multipart/form-data body into the request's fields and files; false when its framing is broken or
// a part has no name. A body of the close delimiter alone is a form without parts.
bool parseMultipart(const QByteArray& body, const QByteArray& boundary, RecordedRequest& recorded)
{
    const QByteArray dashBoundary = "--" + boundary;
    if (boundary.isEmpty() || !body.startsWith(dashBoundary))
        return false;
    qsizetype position = dashBoundary.size();
    for (;;) {
        if (body.mid(position, 2) == "--")
            return true;
        if (body.mid(position, 2) != "\r\n")
            return false;
        position += 2;
        const qsizetype next = body.indexOf("\r\n" + dashBoundary, position);
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (next < 0 || headersEnd < 0 || headersEnd > next)
            return false;
        QString disposition, contentType;
        for (const QByteArray& line : body.mid(position, headersEnd - position).split('\n')) {
            const QString header = QString::fromUtf8(line.trimmed());
            const qsizetype colon = header.indexOf(QLatin1Char(':'));
            const QString name = header.left(colon).trimmed().toLower();
            if (name == QLatin1String("content-disposition"))
                disposition = header.mid(colon + 1).trimmed();
            else if (name == QLatin1String("content-type"))
                contentType = header.mid(colon + 1).trimmed();
        }
        const QString name = dispositionParameter(disposition, QStringLiteral("name"));
        if (!disposition.startsWith(QLatin1String("form-data")) || name.isEmpty())
            return false;
        const QByteArray content = body.mid(headersEnd + 4, next - headersEnd - 4);
        if (disposition.contains(QLatin1String("filename=")))
            recorded.files.insert(name, {dispositionParameter(disposition, QStringLiteral("filename")), contentType, content});
        else
            recorded.fields.insert(name, QString::fromUtf8(content));
        position = next + 2 + dashBoundary.size();
    }
}

// The content type as the client sent it, before the service hid it from cpp-httplib.
constexpr char sentContentType[] = "X-Fake-Service-Content-Type";

RecordedRequest record(const httplib::Request& request)
{
    RecordedRequest recorded;
    recorded.method = toQString(request.method);
    recorded.path = toQString(request.path);
    recorded.callId = callIdOfPath(recorded.path);
    for (const auto& [name, value] : request.headers) {
        if (name != sentContentType)
            recorded.headers.insert(toQString(name).toLower(), toQString(value));
    }
    if (request.has_header(sentContentType))
        recorded.headers.insert(QStringLiteral("content-type"), toQString(request.get_header_value(sentContentType)));
    recorded.contentType = recorded.header(QStringLiteral("Content-Type"));
    recorded.body = toBytes(request.body);
    recorded.multipart = recorded.contentType.startsWith(QLatin1String("multipart/form-data"));
    if (recorded.multipart)
        recorded.multipartValid = parseMultipart(recorded.body, boundaryOf(recorded.contentType), recorded);
    for (const auto& [name, value] : request.params)
        recorded.fields.insert(toQString(name), toQString(value));
    return recorded;
}

// cpp-httplib refuses a multipart body without parts before any handler sees it, and keeps no raw body for
// the ones it takes. Renaming the content type before the body is read makes it keep every body as sent.
httplib::Server::HandlerResponse hideContentType(const httplib::Request& request, httplib::Response&)
{
    // The server's request object is not const; only the hook's view of it is.
    auto& headers = const_cast<httplib::Headers&>(request.headers);
    const auto contentType = headers.find("Content-Type");
    if (contentType != headers.end()) {
        headers.emplace(sentContentType, contentType->second);
        headers.erase(contentType);
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}

void FakeService::State::waitForRelease(std::unique_lock<std::mutex>& lock, const QString& callId, const FakeReply& reply)
{
    if (!reply.held && reply.delay <= 0)
        return;
    const quint64 ofCall = releases.value(callId), ofAll = releasesOfAll;
    auto done = [&] { return stopping || releases.value(callId) != ofCall || releasesOfAll != ofAll; };
    if (reply.held)
        releasedOrStopped.wait(lock, done);
    else
        releasedOrStopped.wait_for(lock, std::chrono::duration<double>(reply.delay), done);
}

void FakeService::State::handle(const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest recorded = record(request);
    const QString callId = recorded.callId;

    std::unique_lock lock(mutex);
    requests.append(std::move(recorded));
    const FakeReply reply = routes.value(callId, forwardPort ? FakeReply::forward() : FakeReply{404, R"({"error":"no route"})"});
    const int forwardingTo = forwardPort;
    ++pending[callId];
    maxPending = std::max(maxPending, ++pendingTotal);
    if (reply.held) {
        ++held[callId];
        ++heldTotal;
    }
    waitForRelease(lock, callId, reply);
    if (reply.held) {
        --held[callId];
        --heldTotal;
    }
    --pending[callId];
    --pendingTotal;
    lock.unlock();

    if (reply.forwarded && forwardingTo && forward(forwardingTo, request, response))
        return;
    if (reply.dropped || reply.forwarded) {
        shutDownConnection(port, request.remote_port);
        return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name.toStdString(), value.toStdString());
    if (reply.truncated) {
        const std::string body = reply.body.toStdString();
        response.set_content_provider(body.size(), reply.contentType.toStdString(),
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset == 0)
                                              sink.write(body.data(), body.size() / 2);
                                          return false;   // the rest never comes: the server hangs up
                                      });
        return;
    }
    response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}

bool FakeService::State::forward(int port, const httplib::Request& request, httplib::Response& response)
{
    const auto named = [](const std::string& name, const char* other) { return strcasecmp(name.c_str(), other) == 0; };
    httplib::Client client("127.0.0.1", port);
    // As long as a test waits for an answer of the service (a movie's check is the longest).
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    httplib::Request onward;
    onward.method = request.method;
    onward.path = request.target;
    onward.body = request.body;
    for (const auto& [name, value] : request.headers) {
        if (name == sentContentType)
            onward.headers.emplace("Content-Type", value);
        else if (!named(name, "Host") && !named(name, "Content-Length"))
            onward.headers.emplace(name, value);
    }
    const httplib::Result answer = client.send(onward);
    if (!answer)
        return false;
    response.status = answer->status;
    std::string contentType = "application/octet-stream";
    for (const auto& [name, value] : answer->headers) {
        if (named(name, "Content-Type"))
            contentType = value;
        else if (!named(name, "Content-Length") && !named(name, "Transfer-Encoding") && !named(name, "Connection"))
            response.set_header(name, value);
    }
    response.set_content(answer->body, contentType);
    return true;
}

FakeService::FakeService()
    : m_state(std::make_shared<State>())
{
    State* state = m_state.get();
    auto handler = [state](const httplib::Request& request, httplib::Response& response) {
        state->handle(request, response);
    };
    state->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    state->server.set_keep_alive_max_count(1);
    state->server.set_pre_routing_handler(hideContentType);
    state->server.Post(".*", handler);
    state->server.Get(".*", handler);
    state->server.Delete(".*", handler);
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0)
        qFatal("the fake service could not listen on a loopback port");
    {
        std::lock_guard lock(liveServices().mutex);
        liveServices().services.push_back(this);
    }
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // stop() does nothing to a server that has not begun its accept loop yet.
    while (!state->server.is_running())
        std::this_thread::yield();
}

FakeService::~FakeService()
{
    {
        std::lock_guard lock(liveServices().mutex);
        std::erase(liveServices().services, this);
    }
    stop();
}

bool FakeService::onlyHeldOutstanding(const QList<QUrl>& urls)
{
    std::lock_guard lock(liveServices().mutex);
    QMap<int, QMap<QString, int>> heldByPort;
    for (const FakeService* service : liveServices().services) {
        std::lock_guard stateLock(service->m_state->mutex);
        if (service->m_state->pendingTotal != service->m_state->heldTotal)
            return false;
        heldByPort.insert(service->port(), service->m_state->held);
    }
    for (const QUrl& url : urls) {
        int& held = heldByPort[url.port()][callIdOfPath(url.path())];
        if (held <= 0)
            return false;
        --held;
    }
    return true;
}

void FakeService::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopping)
            return;
        m_state->stopping = true;
    }
    m_state->releasedOrStopped.notify_all();
    abortRepliesTo(m_state->port);
    m_state->server.stop();
    // The app's network manager keeps spare connections open; a server thread that has one waits for its first
    // request up to the server's keep-alive time (5 s) before it ends. Closing the server's ends lets it stop at
    // once. (Clearing the manager's connection cache would also end its network thread, and with it every transfer
    // under way, to whatever service, without a word to the requests.)
    shutDownConnection(m_state->port, -1);
    if (m_state->thread.joinable())
        m_state->thread.join();
}

QString FakeService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

int FakeService::port() const
{
    return m_state->port;
}

void FakeService::route(const QString& callId, FakeReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes.insert(callId, std::move(reply));
}

void FakeService::forwardTo(int port)
{
    std::lock_guard lock(m_state->mutex);
    m_state->forwardPort = port;
}

QList<RecordedRequest> FakeService::requests(const QString& callId) const
{
    // A list of its own, never one sharing the server's: the server thread appends to its list in place as soon as
    // no copy shares it, and Qt tells that by a plain (unordered) look at the share count, so the test thread's reads
    // of a shared copy would race with those appends.
    std::lock_guard lock(m_state->mutex);
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : std::as_const(m_state->requests)) {
        if (callId.isEmpty() || request.callId == callId)
            result.append(request);
    }
    return result;
}

void FakeService::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

int FakeService::pending(const QString& callId) const
{
    std::lock_guard lock(m_state->mutex);
    return callId.isEmpty() ? m_state->pendingTotal : m_state->pending.value(callId);
}

int FakeService::maxPending() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->maxPending;
}

void FakeService::release(const QString& callId)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (callId.isEmpty())
            ++m_state->releasesOfAll;
        else
            ++m_state->releases[callId];
    }
    m_state->releasedOrStopped.notify_all();
}
