#pragma once

#include "platform/net/HttpRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace net {

// A request with a prepared body (or none), whose response is kept in memory up to a size limit: a GET of a
// picture or an API reply, a POST of a form-encoded body. The limit turns a larger body into Error::Body.
class DataRequest final : public HttpRequest {
public:
    static constexpr qint64 defaultMaxResponseBytes = 8 * 1024 * 1024;

    static std::shared_ptr<DataRequest> make(const QUrl& url, QByteArray method = "GET");

    void setBody(QByteArray body, const QString& contentType);
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }

    const QByteArray& method() const { return m_method; }
    const QByteArray& body() const { return m_body; }

private:
    DataRequest(const QUrl& url, QByteArray method) : HttpRequest(url), m_method(std::move(method)) {}

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString) override;
    bool receive(const QByteArray& bytes) override;

    QByteArray m_method;
    QByteArray m_body;
    qint64 m_received = 0;
    qint64 m_maxResponseBytes = defaultMaxResponseBytes;
};

// A request delegate made of two functions, for owners that are not delegates themselves. It holds no
// request; whoever keeps the request keeps this object too.
class RequestCallbacks final : public HttpRequestDelegate {
public:
    using Callback = std::function<void(const std::shared_ptr<HttpRequest>&)>;

    // Both run on the main thread; finished for any response, failed when none came.
    static std::shared_ptr<RequestCallbacks> make(Callback finished, Callback failed);

    void requestFinished(const std::shared_ptr<HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<HttpRequest>& request) override;

private:
    RequestCallbacks(Callback finished, Callback failed) : m_finished(std::move(finished)), m_failed(std::move(failed)) {}

    Callback m_finished;
    Callback m_failed;
};

}
