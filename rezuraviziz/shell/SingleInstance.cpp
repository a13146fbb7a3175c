/*
 * Keeps one running program per user and library folder, using a local socket. The first start
 * calls listen, which binds the socket and clears a stale one at most once. A later start calls
 * sendToRunningInstance, which connects, writes the arguments as one compact JSON array and
 * disconnects. The receiver collects each connection's bytes until it disconnects, then parses the
 * array and passes the strings to the handler. Both sides limit a message to maxMessageSize.
 */
#include "rezuraviziz/shell/SingleInstance.h"

#include "platform/base/Paths.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    // The name joins the user id and the first 16 hex digits of the SHA-1 of the library path, so
    // two library folders of one user get separate sockets.
    const QByteArray home = base::libraryPath().toUtf8();
    return QStringLiteral("kelmora-%1-%2")
        .arg(::getuid())
        .arg(QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha1).toHex().left(16)));
}

QByteArray SingleInstance::handOverMessage(const QStringList& arguments)
{
    // For example, the arguments a and b c become ["a","b c"].
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
}

SingleInstance::HandOver SingleInstance::sendToRunningInstance(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // Failing to connect within the timeout is read as no program running.
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NoneRunning;
    const QByteArray message = handOverMessage(arguments);
    // The size is checked only after a listener is found, so with no program running a list that
    // is too large still gives NoneRunning.
    if (message.size() > maxMessageSize)
        return HandOver::TooLarge;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        // Each wait gets the whole timeout again.
        if (!socket.waitForBytesWritten(timeoutMs))
            return HandOver::Failed;
    }
    // The disconnect marks the end of the message for the receiver. Delivered means the bytes were
    // written, not that the handler ran.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return HandOver::Delivered;
}

bool SingleInstance::listen(std::function<void(const QStringList&)> handler)
{
    m_handler = std::move(handler);
    m_server = new QLocalServer(this);
    // Only this user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket left by a program that ended without closing it.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        // Each connection gets its own buffer, shared by both handlers; a connection that sends
        // more than the limit is aborted.
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessageSize)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            // The limit is checked again, so an oversized buffer is never parsed. Anything other
            // than a JSON array is dropped, and entries that are not strings become empty strings.
            if (buffer->size() > maxMessageSize)
                return;
            const QJsonDocument document = QJsonDocument::fromJson(*buffer);
            if (!document.isArray())
                return;
            QStringList arguments;
            for (const QJsonValue& value : document.array())
                arguments << value.toString();
            if (m_handler)
                m_handler(arguments);
        });
    }
}
