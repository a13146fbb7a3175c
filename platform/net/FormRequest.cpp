/*
 * Builds a multipart/form-data POST at send time from two name–value lists: text parts first, then
 * file parts, each in insertion order. `setField` and `setFile` keep one entry per name and
 * replace a value in place, so a name keeps the position it was first given. Files are opened only
 * in `send`, and the body streams from them after `post`.
 */
#include "platform/net/FormRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace net {
namespace {

void setValue(QList<QPair<QString, QString>>& list, const QString& name, const QString& value)
{
    // Names match exactly and case-sensitively; a repeated name keeps its first position and takes
    // the new value.
    for (auto& entry : list) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    list.append({name, value});
}

// Names inside Content-Disposition are quoted strings: quotes and line breaks are percent-encoded as browsers
// do, so that no name can end the header early.
QByteArray quoted(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // A name such as a"b becomes "a%22b".
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

QByteArray disposition(const QString& name, const QString* fileName = nullptr)
{
    QByteArray value = "form-data; name=" + quoted(name);
    // Only file parts carry a filename.
    if (fileName)
        value += "; filename=" + quoted(*fileName);
    return value;
}

}

std::shared_ptr<FormRequest> FormRequest::make(const QUrl& url)
{
    return std::shared_ptr<FormRequest>(new FormRequest(url));
}

void FormRequest::setField(const QString& name, const QString& value)
{
    setValue(m_fields, name, value);
}

void FormRequest::setFile(const QString& name, const QString& path)
{
    setValue(m_files, name, path);
}

QString FormRequest::contentTypeForFile(const QString& path)
{
    // Built once and shared by every call. MatchExtension looks only at the name, so a file that
    // does not exist still gets a type.
    static const QMimeDatabase database;
    return database.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension).name();
}

QNetworkReply* FormRequest::send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString)
{
    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : std::as_const(m_fields)) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition(name));
        part.setBody(value.toUtf8());
        multiPart->append(part);
    }
    for (const auto& [name, path] : std::as_const(m_files)) {
        // Parented to multiPart, so each opened file is deleted with it, including on the early
        // return, where the unique_ptr frees multiPart and the files opened before.
        auto* file = new QFile(path, multiPart.get());
        if (!file->open(QIODevice::ReadOnly)) {
            errorString = QStringLiteral("cannot read the file of part \"%1\"").arg(name);
            // A null reply makes start() report Error::Body with this text once it has returned.
            return nullptr;
        }
        const QString fileName = QFileInfo(path).fileName();
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition(name, &fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, contentTypeForFile(path));
        part.setBodyDevice(file);
        multiPart->append(part);
    }
    // post reads the parts while sending, so multiPart must outlive the reply's transfer.
    QNetworkReply* reply = manager.post(request, multiPart.get());
    // Handed to the reply, so it is deleted with the reply once the transfer stops.
    multiPart.release()->setParent(reply);
    return reply;
}

}
