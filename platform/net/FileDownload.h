#pragma once

#include "platform/net/HttpRequest.h"

#include <QString>
#include <QUrl>

#include <memory>

class QSaveFile;

namespace net {

// A GET whose body streams into a temporary file beside the destination, never held in memory. The file is
// moved into place only for a whole response with status 200 (all the bytes its length announced); a body
// larger than maxBytes (announced or as it arrives) fails the request at once with Error::Body and the reason.
// Otherwise the temporary file is removed and the destination is left as it was. A download that is not done
// within defaultDeadlineSeconds fails as timed out, however its bytes trickle in.
class FileDownload final : public HttpRequest {
public:
    // A movie cine is a few megabytes.
    static constexpr qint64 defaultMaxBytes = qint64(64) << 20;
    static constexpr double defaultDeadlineSeconds = 120;
    // What the network thread may hold of a body before the main thread has written it to the file: the most that
    // one read brings.
    static constexpr qint64 readBufferBytes = 256 * 1024;

    static std::shared_ptr<FileDownload> make(const QUrl& url, const QString& destinationPath, qint64 maxBytes = defaultMaxBytes);
    ~FileDownload() override;

    const QString& destinationPath() const { return m_destinationPath; }
    qint64 maxBytes() const { return m_maxBytes; }
    // The body bytes read from the connection so far, the piece that passed maxBytes included.
    qint64 receivedBytes() const { return m_received; }

private:
    FileDownload(const QUrl& url, QString destinationPath, qint64 maxBytes);

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString) override;
    bool receive(const QByteArray& bytes) override;
    bool completeBody(int status) override;
    void discardBody() override;
    QString bodyFailureReason() const override;
    // The body length the response announces, or -1 when it does not (or the body arrives encoded).
    qint64 announcedLength() const;

    QString m_destinationPath;
    qint64 m_maxBytes;
    qint64 m_received = 0;
    QString m_failure;
    std::unique_ptr<QSaveFile> m_file;
    QPointer<QNetworkReply> m_reply;
};

}
