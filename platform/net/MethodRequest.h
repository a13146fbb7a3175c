#pragma once

#include "platform/net/HttpRequest.h"

#include <QByteArray>

#include <memory>

namespace net {

// A request with any HTTP method and no body (DELETE, GET, HEAD). The response body is kept in memory.
class MethodRequest final : public HttpRequest {
public:
    static std::shared_ptr<MethodRequest> make(const QByteArray& method, const QUrl& url);

    const QByteArray& method() const { return m_method; }

private:
    MethodRequest(QByteArray method, const QUrl& url) : HttpRequest(url), m_method(std::move(method)) {}

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString) override;

    QByteArray m_method;
};

}
