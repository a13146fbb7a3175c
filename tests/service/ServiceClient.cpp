/*
 * Gives the service tests their ways to reach a service on 127.0.0.1. ServiceClient posts calls
 * through cpp-httplib and turns each answer into a ServiceReply holding the status, body, JSON
 * object and Retry-After. Publishing runs new, update and upload in that order, then waits through
 * the ServiceProcess for the service's movie check and judges the result with movieFate.
 * RawConnection speaks HTTP over a bare socket, for requests written byte by byte and replies read
 * in pieces, and rawFormRequest builds such requests. EventThreadHold pauses a service thread on a
 * /hold.json request until it is released, with its flags shared across threads under one mutex.
 */
#include "tests/service/ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include <httplib.h>

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QJsonDocument>

#include <gtest/gtest.h>

// Adds the pairs of more to a copy of form, and a key present in both takes more's value: {id:1} +
// {id:2, x:3} gives {id:2, x:3}. This is how shared fields such as an account's auth() join a
// call's own fields.
Form operator+(Form form, const Form& more)
{
    for (const auto& [key, value] : more)
        form[key] = value;
    return form;
}

// An unreadable file gives an empty string, which looks the same as an empty file.
std::string fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

namespace {

// A request that got no answer (no connection, timeout) yields a default reply with nothing read
// from the service. A body that is not a JSON object gives an empty json object, so contains
// checks fail instead of crashing, and Retry-After is empty when the header is absent.
ServiceReply replyOf(const httplib::Result& result)
{
    ServiceReply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.json = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    reply.retryAfter = result->get_header_value("Retry-After");
    return reply;
}

// A client from `from` (the system's choice when empty) that waits for the service `seconds` for each read and
// write (by default as long as every other wait of the tests does), rather than the library's 5 s, which a service
// just started on a busy machine may take.
void prepare(httplib::Client& client, const std::string& from, int seconds = int(waitLimitSeconds))
{
    client.set_read_timeout(seconds, 0);
    client.set_write_timeout(seconds, 0);
    if (!from.empty())
        client.set_interface(from);
}

}

ServiceReply ServiceClient::call(const std::string& callId, const Form& fields, const Form& files) const
{
    // Each call builds its own client, so no connection is carried from one call to the next.
    httplib::Client client("127.0.0.1", m_port);
    // A movie's answer waits for its check, which runs at the lowest priority: a core busy with other work gives it
    // the processor last, so on one core beside another test it may take minutes.
    constexpr int movieReplyWaitSeconds = 600;
    // Only calls that carry files get the long wait; all other calls keep the shared wait limit.
    if (files.empty())
        prepare(client, m_from);
    else
        prepare(client, m_from, movieReplyWaitSeconds);
    httplib::MultipartFormDataItems items;
    // Plain fields go as parts with no filename or content type; every file part is labelled
    // movie.mov with a QuickTime type, whatever it holds.
    for (const auto& [name, value] : fields)
        items.push_back({name, value, "", ""});
    for (const auto& [name, content] : files)
        items.push_back({name, content, "movie.mov", "video/quicktime"});
    // Every call is a multipart POST to "/<callId>.json", for example "/show.json".
    return replyOf(client.Post(("/" + callId + ".json").c_str(), {{"User-Agent", "gzip"}}, items));
}

ServiceReply ServiceClient::call(const std::string& callId, const Form& fields, Encoding encoding) const
{
    // Multipart goes through the other overload with no files, so it gets the ordinary wait.
    if (encoding == Encoding::Multipart)
        return call(callId, fields);
    httplib::Client client("127.0.0.1", m_port);
    prepare(client, m_from);
    const std::string path = "/" + callId + ".json";
    // Query puts the encoded fields in the URL and sends an empty body; UrlEncoded sends them as
    // the body. Both use the same content type.
    if (encoding == Encoding::Query)
        return replyOf(client.Post((path + "?" + urlEncoded(fields)).c_str(), "", "application/x-www-form-urlencoded"));
    return replyOf(client.Post(path.c_str(), urlEncoded(fields), "application/x-www-form-urlencoded"));
}

const char* nameOf(Encoding encoding)
{
    // Gives a name for test output; any value other than Multipart or UrlEncoded is reported as
    // "query".
    return encoding == Encoding::Multipart ? "multipart" : encoding == Encoding::UrlEncoded ? "url-encoded" : "query";
}

// Percent-encodes names and values byte by byte and keeps only letters, digits and - _ . ~, so {"a
// b": "x/y"} gives "a%20b=x%2Fy", with pairs joined by '&'. A space becomes %20 rather than '+',
// and a UTF-8 byte such as 0xC3 becomes %C3.
std::string urlEncoded(const Form& fields)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.empty())
            encoded += '&';
        for (const std::string* text : {&name, &value}) {
            for (const unsigned char c : *text) {
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
                    encoded += char(c);
                else
                    encoded.append({'%', hex[c >> 4], hex[c & 15]});
            }
            // The '=' follows the name only, so it sits between the two strings of a pair.
            if (text == &name)
                encoded += '=';
        }
    }
    return encoded;
}

ServiceReply ServiceClient::get(const std::string& path) const
{
    httplib::Client client("127.0.0.1", m_port);
    prepare(client, m_from);
    return replyOf(client.Get(path.c_str()));
}

// Waits for the service's uploads through the process object, which the lambda holds by reference,
// so the process must outlive this client.
ServiceClient::ServiceClient(const ServiceProcess& service, std::string from)
    : ServiceClient(service.port(), std::move(from),
                    [&service](const std::function<bool()>& done, const QString& what) { return service.awaitUploads(done, what); })
{
}

// Gives the cine's movie file name only when its path lies under public/uploads/:
// "public/uploads/a.mov" gives "a.mov", and any other or missing path gives empty.
std::string uploadedMovie(const ServiceReply& uploaded)
{
    const QString path = text(uploaded.json.value("kelmora").toObject().value("path"));
    return path.startsWith(QLatin1String("public/uploads/")) ? path.section(QLatin1Char('/'), -1).toStdString() : std::string();
}

// Attached when the owner's show of the cine names this movie. Otherwise a HEAD request on the
// upload decides: 404 means the file was removed (Gone), and any other status or no answer counts
// as Waiting.
ServiceClient::MovieFate ServiceClient::movieFate(const Account& owner, const std::string& cine, const std::string& movie) const
{
    const ServiceReply shown = call("show", owner.auth() + Form{{"kelmora_id", cine}});
    if (uploadedMovie(shown) == movie)
        return MovieFate::Attached;
    httplib::Client client("127.0.0.1", m_port);
    prepare(client, m_from);
    const auto head = client.Head(("/uploads/" + movie).c_str());
    return head && head->status == 404 ? MovieFate::Gone : MovieFate::Waiting;
}

bool ServiceClient::awaitCheck(const Account& owner, const std::string& cine, const std::string& movie) const
{
    if (!m_awaitMovieWork) {
        ADD_FAILURE() << "a client that cannot wait for the service's movie work waits for the check of " << movie;
        return false;
    }
    const std::string what = "the check of " + movie + ", its GIF and its still";
    // Polls movieFate until it leaves Waiting. A Gone movie also ends the wait, so a true result
    // does not say the movie was attached.
    if (m_awaitMovieWork([&] { return movieFate(owner, cine, movie) != MovieFate::Waiting; }, QString::fromStdString(what)))
        return true;
    // The check's end is seen from outside only by what it makes: the GIF and the still, then the cine's movie.
    httplib::Client client("127.0.0.1", m_port);
    prepare(client, m_from);
    const auto made = [&](const char* extension) {
        // The GIF and the still take the movie's name with its last extension replaced, so for
        // "x.mov" this looks for "/uploads/x.gif" and "/uploads/x.jpg".
        const auto head = client.Head(("/uploads/" + movie.substr(0, movie.rfind('.')) + extension).c_str());
        return head && head->status == 200;
    };
    const bool gif = made(".gif"), still = made(".jpg");
    const std::string missing = gif ? (still ? "" : "the still") : still ? "the GIF" : "the GIF and the still";
    ADD_FAILURE() << "waited for " << what << ": "
                  << (missing.empty() ? "both are made, and yet the cine has not taken the movie"
                                      : missing + " missing" + (gif || still ? "" : " (the check may not have ended either)"));
    return false;
}

Account ServiceClient::signUp(const std::string& email, const std::string& name, const std::string& password) const
{
    // The status is not checked: a failed sign-up gives an Account with an empty id and token, and
    // later calls then fail on it.
    const ServiceReply reply = call("createAccountEmail", {{"email", email}, {"name", name}, {"password", password}});
    return {reply.json.value("id").toString().toStdString(), reply.json.value("kmr_token").toString().toStdString()};
}

// Returns the new cine's id, or empty with *failure naming the first failing call, its status and
// up to 500 characters of its body. failure must not be null; movieName may be null.
std::string ServiceClient::tryPublish(const Account& owner, const std::string& caption, const std::string& movie,
                                     std::string* failure, std::string* movieName) const
{
    const auto failed = [&](const char* callId, const ServiceReply& reply) {
        *failure = std::string(callId) + " answered " + std::to_string(reply.status) + " " + reply.body.substr(0, 500);
        return std::string();
    };
    const ServiceReply made = call("new", {{"kmr_token", owner.token}});
    const std::string id = made.json.value("kelmora").toObject().value("id").toString().toStdString();
    if (made.status != 200 || id.empty())
        return failed("new", made);
    const ServiceReply updated = call("update", owner.auth() + Form{{"id", id}, {"name", caption},
                                                                   {"name_xml", "<comment>" + caption + "</comment>"},
                                                                   {"description", ""}, {"private_cine", "0"},
                                                                   {"location", "{}"}});
    if (updated.status != 200)
        return failed("update", updated);
    const ServiceReply uploaded = call("upload", Form{{"kmr_token", owner.token}, {"id", id}, {"numFrames", "30"},
                                                      {"fps", "30"}, {"displayRotation", "0"}, {"rect_x", "0"},
                                                      {"rect_y", "0"}, {"rect_width", "80"}, {"rect_height", "60"}},
                                       {{"upload", movie}});
    // A 200 whose movie path is not under public/uploads/ also counts as a failure.
    if (uploaded.status != 200 || uploadedMovie(uploaded).empty())
        return failed("upload", uploaded);
    if (movieName)
        *movieName = uploadedMovie(uploaded);
    return id;
}

std::string ServiceClient::publish(const Account& owner, const std::string& caption, const std::string& movie) const
{
    std::string failure, name;
    const std::string id = tryPublish(owner, caption, movie, &failure, &name);
    if (id.empty()) {
        ADD_FAILURE() << "publish of \"" << caption << "\": " << failure;
        return id;
    }
    // The cine, updated before, is published once its movie passes the check.
    if (!awaitCheck(owner, id, name))
        return {};
    // awaitCheck also returns true when the movie is Gone, so the fate is asked again to tell a
    // refused movie from an attached one.
    if (movieFate(owner, id, name) != MovieFate::Attached) {
        ADD_FAILURE() << "publish of \"" << caption << "\": the check refused its movie";
        return {};
    }
    return id;
}

// Opens a plain TCP socket to the loopback port, with the receive buffer set before connect so
// that the size applies from the connection's start. Any failure (socket, a bad from address, bind
// or connect) leaves m_fd at -1, which every other method checks.
RawConnection::RawConnection(int port, const std::string& from, int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{}, address{};
    local.sin_family = address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An empty from skips bind and lets the system pick the local address.
    const bool bound = from.empty() || (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) == 1
                                        && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0);
    if (m_fd >= 0 && (!bound || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Sends all of data, waiting up to waitLimitMs each time for room. It returns false on a timeout,
// on a non-retryable error, or when the socket is not open, and MSG_NOSIGNAL keeps a closed peer
// from raising SIGPIPE.
bool RawConnection::send(const std::string& data)
{
    size_t sent = 0;
    while (m_fd >= 0 && sent < data.size()) {
        pollfd poll{m_fd, POLLOUT, 0};
        if (::poll(&poll, 1, waitLimitMs) == 0) {
            // The failure message names the request by its first line, at most 200 characters of
            // it.
            ADD_FAILURE() << "sending \"" << data.substr(0, std::min(data.find("\r\n"), std::size_t(200))) << "\": the service "
                          << "took none of it for " << waitLimitSeconds << " s, after " << sent << " of " << data.size()
                          << " bytes";
            return false;
        }
        const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return m_fd >= 0;
}

void RawConnection::shutdownSending()
{
    // Half-closes the socket: the service sees the request end while the reply can still be read.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

// Reads until waitMs passes with nothing new, the peer closes (which sets m_closed), or a whole
// reply has arrived.
std::string RawConnection::receive(int waitMs)
{
    std::string received;
    pollfd poll{m_fd, POLLIN, 0};
    while (m_fd >= 0 && ::poll(&poll, 1, waitMs) > 0) {
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_closed = true;
            break;
        }
        received.append(buffer, size_t(n));
        // A whole reply: its head and as much body as its Content-Length says.
        const size_t headEnd = received.find("\r\n\r\n");
        const size_t length = received.find("Content-Length: ");
        // The Content-Length header must lie inside the head. With the head ending at 100 and
        // Content-Length: 20, reading stops once 124 bytes are in (100 + 4 + 20). A reply without
        // this exact header is read until silence or close.
        if (headEnd != std::string::npos && length != std::string::npos && length < headEnd
            && received.size() >= headEnd + 4 + std::strtoul(received.c_str() + length + 16, nullptr, 10))
            break;
    }
    return received;
}

bool RawConnection::awaitData(int waitMs)
{
    pollfd poll{m_fd, POLLIN, 0};
    // A closed peer also counts as readable, so true does not promise any data.
    return m_fd >= 0 && ::poll(&poll, 1, waitMs) > 0;
}

// Makes one recv of at most `most` bytes; the result is empty when nothing arrives within waitMs
// or the peer has closed.
std::string RawConnection::receiveSome(std::size_t most, int waitMs)
{
    if (!awaitData(waitMs))
        return {};
    std::string received(most, '\0');
    const ssize_t n = ::recv(m_fd, received.data(), most, 0);
    m_closed = n <= 0;   // readable, and nothing to read: closed or reset
    received.resize(n > 0 ? size_t(n) : 0);
    return received;
}

void RawConnection::receiveBody(std::string& reply, std::size_t bytes, int waitMs)
{
    // Stops once the body holds `bytes` bytes or a wait brings nothing, reading 64 KiB at a time.
    while (bodyBytes(reply) < bytes) {
        const std::string piece = receiveSome(64 * 1024, waitMs);
        if (piece.empty())
            break;
        reply += piece;
    }
}

std::size_t RawConnection::bodyBytes(const std::string& reply)
{
    const size_t head = reply.find("\r\n\r\n");
    // Counts the bytes after the first blank line, or 0 while the head is still incomplete.
    return head == std::string::npos ? 0 : reply.size() - head - 4;
}

int RawConnection::status(const std::string& reply)
{
    // "HTTP/1.1 200 OK" gives 200, read from offset 9; anything not starting with "HTTP/1." or
    // shorter than 12 characters gives 0.
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12)
        return 0;
    return std::atoi(reply.c_str() + 9);
}

// Builds a multipart POST by hand, with a fixed boundary and an exact Content-Length. extraHeaders
// goes right before the blank line, so each header in it must end in "\r\n".
std::string rawFormRequest(const std::string& callId, const Form& fields, const std::string& extraHeaders)
{
    const std::string boundary = "kelmora-raw-boundary";
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + boundary + "--\r\n";
    return "POST /" + callId + ".json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
           boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Wraps a path handler so that a request for /hold.json sets m_holding and then blocks the thread
// serving it until release(); other paths go to then, or get false when there is none. Once
// released, later /hold.json requests pass straight through. The lambda holds this, so the hold
// must outlive it.
std::function<bool(const std::string& path)> EventThreadHold::ownLane(std::function<bool(const std::string& path)> then)
{
    return [this, then = std::move(then)](const std::string& path) {
        if (path != "/hold.json")
            return then ? then(path) : false;
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        return false;
    };
}

bool EventThreadHold::awaitHolding()
{
    std::unique_lock lock(m_mutex);
    // Returns false if no thread reached the hold within waitLimitMs.
    return m_changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return m_holding; });
}

void EventThreadHold::release()
{
    std::lock_guard lock(m_mutex);
    // m_released is never reset, so a release lasts for good.
    m_released = true;
    m_changed.notify_all();
}

std::unique_ptr<EventThreadHold, void (*)(EventThreadHold*)> EventThreadHold::releasedAtEnd()
{
    // The deleter releases instead of deleting, so a held thread is freed when the pointer leaves
    // scope, even when a failed ASSERT returns early.
    return {this, [](EventThreadHold* hold) { hold->release(); }};
}
