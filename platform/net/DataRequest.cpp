/*
 * Builds in-memory requests and two-function delegates on the shared request machinery. `send`
 * issues a plain GET when no body was set, and otherwise a custom request carrying the stored
 * method and body. `receive` keeps a running byte count and refuses any piece that takes it past
 * the limit; accepted pieces go to the base, which appends them to the response data.
 */
#include "platform/net/DataRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace net {

std::shared_ptr<DataRequest> DataRequest::make(const QUrl& url, QByteArray method)
{
    return std::shared_ptr<DataRequest>(new DataRequest(url, std::move(method)));
}

void DataRequest::setBody(QByteArray body, const QString& contentType)
{
    m_body = std::move(body);
    addRequestHeader(QStringLiteral("Content-Type"), contentType);
}

QNetworkReply* DataRequest::send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString&)
{
    // A GET that carries a body cannot go through get(), so it goes through sendCustomRequest, as
    // every other method does.
    if (m_method == "GET" && m_body.isEmpty())
        return manager.get(request);
    return manager.sendCustomRequest(request, m_method, m_body);
}

bool DataRequest::receive(const QByteArray& bytes)
{
    m_received += bytes.size();
    // Checked before appending: with the default 8 MiB limit, a piece that brings the total to 8
    // MiB + 1 is never stored, and false makes the caller fail the request with Error::Body.
    if (m_received > m_maxResponseBytes)
        return false;
    return HttpRequest::receive(bytes);
}

std::shared_ptr<RequestCallbacks> RequestCallbacks::make(Callback finished, Callback failed)
{
    return std::shared_ptr<RequestCallbacks>(new RequestCallbacks(std::move(finished), std::move(failed)));
}

void RequestCallbacks::requestFinished(const std::shared_ptr<HttpRequest>& request)
{
    // Either callback may be empty; an empty one is skipped.
    if (m_finished)
        m_finished(request);
}

void RequestCallbacks::requestFailed(const std::shared_ptr<HttpRequest>& request)
{
    if (m_failed)
        m_failed(request);
}

}
