#include "platform/net/FileDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace net {

std::shared_ptr<FileDownload> FileDownload::make(const QUrl& url, const QString& destinationPath)
{
    return std::shared_ptr<FileDownload>(new FileDownload(url, destinationPath));
}

FileDownload::FileDownload(const QUrl& url, QString destinationPath)
    : HttpRequest(url)
    , m_destinationPath(std::move(destinationPath))
{
}

FileDownload::~FileDownload() = default;

QNetworkReply* FileDownload::send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString)
{
    m_file = std::make_unique<QSaveFile>(m_destinationPath);
    if (!m_file->open(QIODevice::WriteOnly)) {
        errorString = QStringLiteral("cannot write beside %1: %2").arg(m_destinationPath, m_file->errorString());
        m_file.reset();
        return nullptr;
    }
    return manager.get(request);
}

bool FileDownload::receive(const QByteArray& bytes)
{
    return m_file && m_file->write(bytes) == bytes.size();
}

bool FileDownload::completeBody(int status)
{
    if (!m_file)
        return false;
    if (status != 200) {
        discardBody();
        return true;
    }
    const bool committed = m_file->commit();
    m_file.reset();
    return committed;
}

void FileDownload::discardBody()
{
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();   // an uncommitted QSaveFile removes its temporary file
    }
}

}
