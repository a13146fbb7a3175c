#pragma once

#include "platform/net/HttpRequest.h"

#include <QString>
#include <QUrl>

#include <memory>

class QSaveFile;

namespace net {

// A GET whose body streams into a temporary file beside the destination. The file is moved into place only
// for a complete response with status 200; otherwise the temporary file is removed and the destination is
// left as it was.
class FileDownload final : public HttpRequest {
public:
    static std::shared_ptr<FileDownload> make(const QUrl& url, const QString& destinationPath);
    ~FileDownload() override;

    const QString& destinationPath() const { return m_destinationPath; }

private:
    FileDownload(const QUrl& url, QString destinationPath);

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString) override;
    bool receive(const QByteArray& bytes) override;
    bool completeBody(int status) override;
    void discardBody() override;

    QString m_destinationPath;
    std::unique_ptr<QSaveFile> m_file;
};

}
