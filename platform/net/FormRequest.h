#pragma once

#include "platform/net/HttpRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace net {

// A POST of multipart/form-data: text parts and file parts streamed from disk. The response body is kept
// in memory.
class FormRequest final : public HttpRequest {
public:
    static std::shared_ptr<FormRequest> make(const QUrl& url);

    // Sets the text part of that name, replacing an earlier value.
    void setField(const QString& name, const QString& value);
    // Sets the file part of that name: the file's last path component as its file name and a content type
    // from its extension (application/octet-stream when there is none).
    void setFile(const QString& name, const QString& path);

    const QList<QPair<QString, QString>>& fields() const { return m_fields; }
    const QList<QPair<QString, QString>>& files() const { return m_files; }

    static QString contentTypeForFile(const QString& path);

private:
    explicit FormRequest(const QUrl& url) : HttpRequest(url) {}

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString) override;

    QList<QPair<QString, QString>> m_fields;
    QList<QPair<QString, QString>> m_files;
};

}
