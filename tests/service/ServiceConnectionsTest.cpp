#include "tests/service/ServiceClient.h"
#include "tests/support/ServiceProcess.h"

#include "service/ServiceStore.h"
#include "tests/support/WaitLimit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A connection to the service from a loopback address whose system stamps the data it receives as it arrives: when
// its answer began to arrive is known to the nanosecond, however late the test looks.
class StampedConnection {
public:
    StampedConnection(int port, const std::string& from)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in local{}, address{};
        local.sin_family = address.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~StampedConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StampedConnection(const StampedConnection&) = delete;
    StampedConnection& operator=(const StampedConnection&) = delete;

    bool send(const std::string& data) const
    {
        return m_fd >= 0 && ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }
    // When the first byte of what the service sent arrived, without taking it; none when nothing has arrived
    // within waitMs.
    std::optional<timespec> firstArrival(int waitMs = 0) const
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return std::nullopt;
        char byte = 0, control[CMSG_SPACE(sizeof(timespec))] = {};
        iovec piece{&byte, 1};
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(m_fd, &message, MSG_PEEK | MSG_DONTWAIT) != 1)
            return std::nullopt;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            timespec at{};
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                std::memcpy(&at, CMSG_DATA(header), sizeof at);
                return at;
            }
        }
        return std::nullopt;
    }
    // The reply, read until as much of its body as its Content-Length says has come (or nothing more came for a
    // minute).
    std::string receive() const
    {
        std::string reply;
        pollfd ready{m_fd, POLLIN, 0};
        while (::poll(&ready, 1, 60000) > 0) {
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, size_t(n));
            const size_t length = reply.find("Content-Length: ");
            if (length != std::string::npos
                && RawConnection::bodyBytes(reply) >= std::strtoul(reply.c_str() + length + 16, nullptr, 10))
                break;
        }
        return reply;
    }

private:
    int m_fd = -1;
};

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Some clients shut their sending side once a request is out. Each such request is answered, so that a client
// never sends again (and doubles) a change the service stored.
TEST(ServiceConnections, ARequestWhoseClientHalfClosesIsAnsweredAndStoredOnce)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string cine =
        text(client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id")).toStdString();
    ASSERT_FALSE(cine.empty());

    // All sent before any answer is read, as many clients at once would (ten computers, each within its bound of
    // requests in progress).
    constexpr int count = 100;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i) {
        auto& connection = connections.emplace_back(
            std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(2 + i % 10)));
        ASSERT_TRUE(connection->send(rawFormRequest(
            "addComment", ada.auth() + Form{{"id", cine}, {"comment_string", "comment " + std::to_string(i)}})));
        connection->shutdownSending();
    }
    int answered = 0;
    for (auto& connection : connections)
        answered += RawConnection::status(connection->receive(waitLimitMs)) == 200 ? 1 : 0;
    EXPECT_EQ(answered, count);
    const ServiceReply shown = client.call("show", {{"kmr_token", ada.token}, {"kelmora_id", cine}});
    EXPECT_EQ(shown.json.value("kelmora").toObject().value("comment_count").toInt(), count);
}

// Four hundred clients ask at once for a cine whose answer is 2 MB, and read none of it: a new call that comes after
// them is answered before most of them have begun (it once waited behind them all), and the clients can still read
// their whole answers. The burst and the call wait together while the service is held, and what is counted is the
// answers whose first bytes reached their clients before the call's did, as the system stamped them on arrival:
// the order the service sent them in, whatever the machine's speed.
TEST(ServiceConnections, ABurstOfHeavyReadsThatAreNotReadLeavesANewCallAnswered)
{
    QTemporaryDir dir;
    ServiceProcess::Options options;
    options.dataDir = dir.path();
    service::Id cine = 0;
    {
        // A hundred comments of the longest kind: the answer stops at its 2 MiB list bound.
        std::string error;
        const auto store = service::ServiceStore::open(options.dataDir.toStdString() + "/kelmora.db", &error);
        ASSERT_TRUE(store) << error;
        const service::Id owner = store->createUser({}).value_or(0);
        cine = store->createCine(owner);
        service::MovieUpload upload;
        upload.movie = "c" + std::to_string(cine) + "-heavy.mov";
        upload.width = upload.height = 480;
        ASSERT_EQ(store->attachMovie(cine, owner, upload, nullptr), service::Outcome::Done);
        ASSERT_EQ(store->updateCine(cine, owner, {}), service::Outcome::Done);
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = owner;
        comment.text = QString(service::CommentRecord::maxTextUnits, QChar(0x20AC)).toStdString();
        comment.textXml = "<comment>" + std::string(service::CommentRecord::maxMarkupBytes - 19, 'x') + "</comment>";
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(store->addComment(comment, {}, nullptr), service::Outcome::Done);
    }
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());

    constexpr int clients = 400;
    const std::string show = rawFormRequest("show", {{"kelmora_id", std::to_string(cine)}});
    // All of it waits in the system's buffers until the service goes on.
    service.hold();
    std::vector<std::unique_ptr<StampedConnection>> heavy;
    for (int i = 0; i < clients; ++i) {
        // From a hundred computers, four each.
        heavy.push_back(std::make_unique<StampedConnection>(service.port(), "127.0.0." + std::to_string(2 + i % 100)));
        ASSERT_TRUE(heavy.back()->send(show)) << i;
    }
    const StampedConnection fresh(service.port(), "127.0.0.1");
    ASSERT_TRUE(fresh.send(rawFormRequest("getActiveExperiments", {})));
    service.resume();
    const std::optional<timespec> answered = fresh.firstArrival(60000);
    ASSERT_TRUE(answered) << "no answer, or the system did not stamp it";
    EXPECT_EQ(RawConnection::status(fresh.receive()), 200);
    int begun = 0;
    for (const auto& connection : heavy) {
        const std::optional<timespec> arrived = connection->firstArrival();
        begun += arrived && before(*arrived, *answered) ? 1 : 0;
    }
    EXPECT_LT(begun, clients / 2) << "the new call waited for the burst's answers";

    for (const int i : {0, clients / 2, clients - 1}) {
        const std::string reply = heavy[size_t(i)]->receive();
        EXPECT_EQ(RawConnection::status(reply), 200) << i;
        EXPECT_GT(reply.size(), size_t(2000000)) << i;
    }
}

}
