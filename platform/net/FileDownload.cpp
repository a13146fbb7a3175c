/*
 * Streams a GET body into a QSaveFile beside the destination and keeps it only after a 200 whose
 * byte count matches the announced length. `send` opens the file and clears the count and reason,
 * `receive` checks the size limit and writes each piece, `completeBody` checks the length and
 * commits, and `discardBody` cancels. `m_failure` holds the reason that `bodyFailureReason` hands
 * to the base.
 */
#include "platform/net/FileDownload.h"
#include "platform/base/ArchiveWriter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace net {

std::shared_ptr<FileDownload> FileDownload::make(const QUrl& url, const QString& destinationPath, qint64 maxBytes)
{
    return std::shared_ptr<FileDownload>(new FileDownload(url, destinationPath, maxBytes));
}

FileDownload::FileDownload(const QUrl& url, QString destinationPath, qint64 maxBytes)
    : HttpRequest(url)
    , m_destinationPath(std::move(destinationPath))
    , m_maxBytes(maxBytes)
{
    // Armed by start() as a limit on the whole transfer, independent of the time-out that arriving
    // bytes restart.
    setDeadlineSeconds(defaultDeadlineSeconds);
}

FileDownload::~FileDownload() = default;

QNetworkReply* FileDownload::send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString)
{
    m_file = std::make_unique<QSaveFile>(m_destinationPath);
    if (!base::openSaveFileForWriting(*m_file)) {
        errorString = QStringLiteral("cannot write beside %1: %2").arg(m_destinationPath, m_file->errorString());
        m_file.reset();
        // A null reply makes start() report Error::Body with errorString once it has returned.
        return nullptr;
    }
    m_received = 0;
    m_failure.clear();
    m_reply = manager.get(request);
    // Caps what Qt buffers between readyRead deliveries, so at most that much sits in memory
    // before it is written.
    m_reply->setReadBufferSize(readBufferBytes);
    return m_reply;
}

qint64 FileDownload::announcedLength() const
{
    // Without Content-Length the result is -1, which never exceeds maxBytes and skips the length
    // check in completeBody.
    if (!m_reply || !m_reply->header(QNetworkRequest::ContentLengthHeader).isValid())
        return -1;
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;   // the length counts the encoded bytes, not the ones the file gets
    return m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
}

bool FileDownload::receive(const QByteArray& bytes)
{
    // The file is gone after a commit or a discard, so any later bytes are refused.
    if (!m_file)
        return false;
    m_received += bytes.size();
    const qint64 announced = announcedLength();
    // The announced length is checked at the first piece. An announced 100 MiB against the default
    // 64 MiB fails at once. With 60 MiB received, a 5 MiB piece makes 65 MiB and fails unwritten.
    if (m_received > m_maxBytes || announced > m_maxBytes) {
        m_failure = QStringLiteral("the file is larger than %1 bytes (%2 announced)")
                        .arg(m_maxBytes)
                        .arg(announced >= 0 ? QString::number(announced) : QStringLiteral("no length"));
        return false;
    }
    if (m_file->write(bytes) != bytes.size()) {
        m_failure = QStringLiteral("cannot write the file: %1").arg(m_file->errorString());
        return false;
    }
    return true;
}

bool FileDownload::completeBody(int status)
{
    if (!m_file)
        return false;
    // Another status drops the body but still succeeds, so the request finishes with its status
    // and leaves the destination untouched.
    if (status != 200) {
        discardBody();
        return true;
    }
    // A connection closed early ends a body as a whole one does: only the announced length tells them apart.
    if (const qint64 announced = announcedLength(); announced >= 0 && m_received != announced) {
        // For example, 600 bytes against an announced 1000 gives "600 of 1000 bytes".
        m_failure = QStringLiteral("the body was cut short: %1 of %2 bytes").arg(m_received).arg(announced);
        discardBody();
        return false;
    }
    const bool committed = m_file->commit();
    if (!committed)
        m_failure = QStringLiteral("cannot keep the file: %1").arg(m_file->errorString());
    // Dropped after commit too, so receive refuses anything that follows.
    m_file.reset();
    return committed;
}

QString FileDownload::bodyFailureReason() const
{
    // With no reason of its own, for instance when bytes arrived with no file open, the base's
    // generic reason is used.
    return m_failure.isEmpty() ? HttpRequest::bodyFailureReason() : m_failure;
}

void FileDownload::discardBody()
{
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();   // an uncommitted QSaveFile removes its temporary file
    }
}

}
