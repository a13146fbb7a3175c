#include "platform/net/FileDownload.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

struct Outcome final : net::HttpRequestDelegate {
    int reports = 0;
    qint64 received = 0;
    void requestFinished(const std::shared_ptr<net::HttpRequest>&) override { ++reports; }
    void requestFailed(const std::shared_ptr<net::HttpRequest>&) override { ++reports; }
    void didReceiveBytes(const std::shared_ptr<net::HttpRequest>&, qint64 bytes, qint64) override { received = bytes; }
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileDownloadTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder = home() + "/cache";
        QDir().mkpath(folder);
        destination = folder + "/movie.mov";
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    std::shared_ptr<net::FileDownload> download(const QString& name)
    {
        auto request = net::FileDownload::make(QUrl(service.baseUrl() + "/" + name + ".mov"), destination);
        request->setDelegate(outcome);
        return request;
    }

    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files); }

    FakeService service;
    QString folder;
    QString destination;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

}

TEST_F(FileDownloadTest, MovesTheBodyIntoPlaceOnlyForStatus200)
{
    struct Case { const char* name; FakeReply reply; bool replaced; };
    const QByteArray movie(200000, 'v');
    const Case cases[] = {
        {"missing", {404, "not here", "text/plain"}, false},
        {"moved", {304, {}}, false},
        {"dropped", FakeReply::drop(), false},
        {"movie", {200, movie, "video/quicktime"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route(c.name, c.reply);
        outcome->reports = 0;
        auto request = download(c.name);
        request->start();
        ASSERT_TRUE(runUntil([&] { return outcome->reports == 1; }));
        EXPECT_EQ(request->succeeded(), c.replaced);
        EXPECT_EQ(contents(destination), c.replaced ? movie : QByteArray("old"));
        EXPECT_EQ(filesInFolder(), QStringList{"movie.mov"});   // no temporary file left behind
        EXPECT_EQ(service.requests(c.name).first().method, "GET");
    }
}

namespace {

// A raw HTTP server on the main thread for bodies the fake service cannot send: each connection gets `head`
// and then `length` bytes of body (-1: without end) as fast as the client takes them, and is then closed; with
// `trickle`, the body comes only a byte at a time, as sendByte() is called. It notes a connection the client
// closed before the server ended it.
class RawServer {
public:
    RawServer(QByteArray head, qint64 length, bool trickle = false) : m_head(std::move(head)), m_length(length), m_trickle(trickle)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                auto sent = std::make_shared<qint64>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, sent] {
                    if (!socket->readAll().contains("\r\n\r\n") || *sent > 0)
                        return;
                    socket->write(m_head);
                    m_answered = true;
                    feed(socket, sent);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, sent] { feed(socket, sent); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, sent] {
                    if (m_length < 0 || *sent < m_length)
                        m_closedByClient = true;
                    socket->deleteLater();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/movie.mov").arg(m_server.serverPort()); }
    bool answered() const { return m_answered; }
    bool closedByClient() const { return m_closedByClient; }
    void sendByte()
    {
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->write("v", 1);
    }

private:
    void feed(QTcpSocket* socket, const std::shared_ptr<qint64>& sent)
    {
        if (m_trickle)
            return;
        const QByteArray chunk(64 * 1024, 'v');
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
            if (m_length >= 0 && *sent >= m_length) {
                socket->disconnectFromHost();
                return;
            }
            const qint64 size = m_length < 0 ? chunk.size() : std::min<qint64>(chunk.size(), m_length - *sent);
            socket->write(chunk.constData(), size);
            *sent += size;
        }
    }

    QTcpServer m_server;
    QByteArray m_head;
    qint64 m_length;
    bool m_trickle;
    bool m_answered = false;
    bool m_closedByClient = false;
    QList<QPointer<QTcpSocket>> m_sockets;
};

}

TEST_F(FileDownloadTest, RefusesBodiesBeyondItsCapAndBodiesCutShortWithTheReason)
{
    constexpr qint64 cap = 2 * 1024 * 1024;
    struct Case {
        const char* name;
        QByteArray head;
        qint64 length;        // body bytes the server sends
        const char* reason;   // part of what the error says, or empty
        bool whole;
    };
    const Case cases[] = {
        {"four GiB announced", "HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nContent-Length: 4294967296\r\n\r\n", -1,
         "larger than 2097152 bytes (4294967296 announced)", false},
        {"endless", "HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nConnection: close\r\n\r\n", -1,
         "larger than 2097152 bytes (no length announced)", false},
        {"cut short on close", "HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nContent-Length: 500000\r\nConnection: close\r\n\r\n",
         300000, "", false},
        {"whole on close", "HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nContent-Length: 500000\r\nConnection: close\r\n\r\n",
         500000, "", true},
        {"at the cap", "HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nConnection: close\r\n\r\n", cap, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.head, c.length);
        outcome->reports = 0;
        auto request = net::FileDownload::make(QUrl(server.url()), destination, cap);
        request->setDelegate(outcome);
        request->start();
        ASSERT_TRUE(runUntil([&] { return outcome->reports == 1; }));
        const bool whole = c.whole;
        EXPECT_EQ(request->succeeded(), whole) << request->errorString().toStdString();
        if (*c.reason) {
            EXPECT_TRUE(request->errorString().contains(c.reason)) << request->errorString().toStdString();
        }
        if (!whole) {
            EXPECT_NE(request->error(), net::HttpRequest::Error::None);
            EXPECT_EQ(contents(destination), QByteArray("old"));
        } else {
            EXPECT_EQ(QFileInfo(destination).size(), c.length);
        }
        EXPECT_EQ(filesInFolder(), QStringList{"movie.mov"});   // no temporary file left behind
        if (*c.reason) {
            // A refused body is read no further than the read that passed the cap, and its connection is closed:
            // the server sees it go. (What the server sent meanwhile depends on the sockets' buffers.)
            EXPECT_LE(request->receivedBytes(), cap + net::FileDownload::readBufferBytes);
            EXPECT_TRUE(runUntil([&] { return server.closedByClient(); })) << "the download left the connection open";
        }
        request->cancel();
    }
}

// A cancelled download stops reading at once and closes its connection, reporting nothing.
TEST_F(FileDownloadTest, ACancelledDownloadClosesItsConnection)
{
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nConnection: close\r\n\r\n", -1);
    auto request = net::FileDownload::make(QUrl(server.url()), destination);
    request->setDelegate(outcome);
    request->start();
    ASSERT_TRUE(runUntil([&] { return request->receivedBytes() > 0; }));
    request->cancel();
    EXPECT_TRUE(runUntil([&] { return server.closedByClient(); })) << "the cancelled download left its connection open";
    EXPECT_EQ(outcome->reports, 0);
    EXPECT_EQ(contents(destination), QByteArray("old"));
    EXPECT_EQ(filesInFolder(), QStringList{"movie.mov"});
}

// A server that sends a byte every few seconds restarts the time-out with each one; the whole download still ends
// at its deadline, so it cannot hold up what waits behind it.
TEST_F(FileDownloadTest, ADownloadThatTricklesFailsAtItsDeadline)
{
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: video/quicktime\r\nContent-Length: 100000\r\n\r\n", -1, true);
    auto request = net::FileDownload::make(QUrl(server.url()), destination);
    EXPECT_EQ(request->deadlineSeconds(), net::FileDownload::defaultDeadlineSeconds);
    constexpr double deadline = 30, every = 5;
    ASSERT_LT(every, request->timeOutSeconds());
    request->setDeadlineSeconds(deadline);
    request->setDelegate(outcome);
    request->start();
    ASSERT_TRUE(runUntil([&] { return server.answered(); }));
    // Qt reports the bytes that came at most every tenth of a second (of real time): a byte that comes sooner after
    // the last report is reported with the next. So the server gives the client a byte, and another every 20 ms,
    // until it reports more: only then is a byte known to have restarted the time-out.
    const auto trickle = [&] {
        const qint64 before = outcome->received;
        QElapsedTimer sinceByte;
        return runUntil([&] {
            if (outcome->received > before || outcome->reports > 0)
                return true;
            if (!sinceByte.isValid() || sinceByte.hasExpired(20)) {
                server.sendByte();
                sinceByte.start();
            }
            return false;
        });
    };
    double waited = 0;
    while (outcome->reports == 0 && waited < 3 * deadline) {
        ASSERT_TRUE(trickle()) << "no byte came through after " << waited << " s";
        advance(every);
        waited += every;
    }
    EXPECT_EQ(outcome->reports, 1) << "the download still runs after " << waited << " s";
    EXPECT_EQ(request->error(), net::HttpRequest::Error::TimedOut);
    EXPECT_EQ(waited, deadline) << "it did not end at its deadline";
    EXPECT_GE(outcome->received, qint64(deadline / every));
    EXPECT_EQ(contents(destination), QByteArray("old"));
    EXPECT_EQ(filesInFolder(), QStringList{"movie.mov"});
    EXPECT_TRUE(runUntil([&] { return server.closedByClient(); })) << "the download left its connection open";
}
