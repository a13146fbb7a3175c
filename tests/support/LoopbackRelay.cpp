#include "tests/support/LoopbackRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace {

int loopbackSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The requests read from a client's stream: where each whole one ends in the stream, and its path.
class RequestReader {
public:
    void read(const char* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            ++m_offset;
            if (m_body > 0) {
                if (--m_body == 0)
                    m_ends.push_back({m_offset, m_path});
                continue;
            }
            m_head.push_back(data[i]);
            if (m_head.size() >= 4 && m_head.compare(m_head.size() - 4, 4, "\r\n\r\n") == 0)
                headEnded();
        }
    }
    // The paths of the requests that end at or before offset, taken off.
    std::vector<std::string> endedBy(size_t offset)
    {
        std::vector<std::string> paths;
        while (!m_ends.empty() && m_ends.front().first <= offset) {
            paths.push_back(m_ends.front().second);
            m_ends.pop_front();
        }
        return paths;
    }

private:
    void headEnded()
    {
        // "POST /addComment.json HTTP/1.1", then headers; only a Content-Length body is counted.
        const size_t start = m_head.find(' ') + 1;
        m_path = m_head.substr(start, m_head.find_first_of(" ?", start) - start);
        m_body = 0;
        std::string lower = m_head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            m_body = std::strtoull(m_head.c_str() + at + 17, nullptr, 10);
        m_head.clear();
        if (m_body == 0)
            m_ends.push_back({m_offset, m_path});
    }

    std::string m_head;
    std::string m_path;
    size_t m_body = 0;
    size_t m_offset = 0;
    std::deque<std::pair<size_t, std::string>> m_ends;
};

// One client's connection and the relay's own to the service, each with what waits to be written to it.
struct Link {
    int client = -1;
    int target = -1;
    std::string toTarget, toClient;
    bool clientEnded = false, targetEnded = false;   // read to its end (passed on once written out)
    size_t handedOn = 0;                             // bytes written to the service
    RequestReader requests;
    bool holding = false;                            // the service's answer stays in toClient
    RequestReader answers;                           // where the held answer ends (a response reads as a request does)
    bool broken = false;

    ~Link()
    {
        ::close(client);
        ::close(target);
    }
    bool done() const { return broken || (clientEnded && targetEnded && toTarget.empty() && toClient.empty()); }
};

// Reads what fd has into into; false at its end or on an error.
bool readInto(int fd, std::string& into, bool& broken)
{
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        into.append(buffer, size_t(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    broken = n < 0;
    return false;
}

// Writes what it can of from to fd; the count written, -1 on an error.
ssize_t writeFrom(int fd, std::string& from)
{
    const ssize_t n = ::send(fd, from.data(), from.size(), MSG_NOSIGNAL);
    if (n > 0)
        from.erase(0, size_t(n));
    return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : n;
}

}

LoopbackRelay::LoopbackRelay(int targetPort) : m_targetPort(targetPort)
{
    m_listener = loopbackSocket();
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    setNonBlocking(m_listener);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

LoopbackRelay::~LoopbackRelay()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
    }
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

int LoopbackRelay::handedOn(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handedOn.find(path);
    return it == m_handedOn.end() ? 0 : it->second;
}

void LoopbackRelay::holdNextAnswer(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_holdPath = path;
    m_heldWhole = false;
    m_released = false;
}

bool LoopbackRelay::hasWholeHeldAnswer() const
{
    std::lock_guard lock(m_mutex);
    return m_heldWhole;
}

void LoopbackRelay::releaseHeldAnswer()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdPath.clear();
        m_released = true;
    }
    wake();
}

void LoopbackRelay::wake()
{
    const char byte = 0;
    (void)::write(m_wake[1], &byte, 1);
}

void LoopbackRelay::run()
{
    std::vector<std::unique_ptr<Link>> links;
    for (;;) {
        std::vector<pollfd> polled{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        // A side read to its end with nothing to write to it is left out (it would report its hang-up again and again).
        const auto watch = [&](int fd, bool ended, const std::string& toWrite) {
            const short events = short((ended ? 0 : POLLIN) | (toWrite.empty() ? 0 : POLLOUT));
            polled.push_back({events ? fd : -1, events, 0});
        };
        static const std::string heldBack;
        for (const auto& link : links) {
            watch(link->client, link->clientEnded, link->holding ? heldBack : link->toClient);
            watch(link->target, link->targetEnded, link->toTarget);
        }
        if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR)
            return;
        if (polled[0].revents) {
            char bytes[64];
            (void)::read(m_wake[0], bytes, sizeof bytes);
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (m_released) {
                for (const auto& link : links)
                    link->holding = false;
                m_released = false;
            }
        }
        if (polled[1].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                auto link = std::make_unique<Link>();
                link->client = client;
                link->target = loopbackSocket();
                const sockaddr_in target = loopback(m_targetPort);
                // A held service still takes connections: the system completes them in its backlog.
                link->broken = ::connect(link->target, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0;
                setNonBlocking(client);
                setNonBlocking(link->target);
                links.push_back(std::move(link));
            }
        }
        for (size_t i = 0; i < links.size() && 2 + 2 * i + 1 < polled.size(); ++i) {
            Link& link = *links[i];
            const short fromClient = polled[2 + 2 * i].revents, fromTarget = polled[2 + 2 * i + 1].revents;
            if ((fromClient & (POLLIN | POLLHUP | POLLERR)) && !link.clientEnded) {
                const size_t before = link.toTarget.size();
                link.clientEnded = !readInto(link.client, link.toTarget, link.broken);
                link.requests.read(link.toTarget.data() + before, link.toTarget.size() - before);
            }
            if ((fromTarget & (POLLIN | POLLHUP | POLLERR)) && !link.targetEnded) {
                const size_t before = link.toClient.size();
                link.targetEnded = !readInto(link.target, link.toClient, link.broken);
                if (link.holding) {
                    link.answers.read(link.toClient.data() + before, link.toClient.size() - before);
                    if (!link.answers.endedBy(SIZE_MAX).empty()) {
                        std::lock_guard lock(m_mutex);
                        m_heldWhole = true;
                    }
                }
            }
            if (!link.toTarget.empty()) {
                const ssize_t written = writeFrom(link.target, link.toTarget);
                link.broken = link.broken || written < 0;
                link.handedOn += size_t(std::max<ssize_t>(written, 0));
                const auto whole = link.requests.endedBy(link.handedOn);
                std::lock_guard lock(m_mutex);
                for (const std::string& path : whole) {
                    ++m_handedOn[path];
                    // The client waits for this answer before it sends anything more on this connection: all the
                    // service sends on it from now on is that answer.
                    if (!m_holdPath.empty() && path == m_holdPath) {
                        link.holding = true;
                        m_holdPath.clear();
                    }
                }
            }
            if (!link.toClient.empty() && !link.holding)
                link.broken = link.broken || writeFrom(link.client, link.toClient) < 0;
            // An end read from one side goes on to the other once all before it has.
            if (link.clientEnded && link.toTarget.empty())
                ::shutdown(link.target, SHUT_WR);
            if (link.targetEnded && link.toClient.empty())
                ::shutdown(link.client, SHUT_WR);
        }
        std::erase_if(links, [](const std::unique_ptr<Link>& link) { return link->done(); });
    }
}
