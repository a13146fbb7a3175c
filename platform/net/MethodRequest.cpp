/*
 * Creates MethodRequest objects, which are only handed out behind shared pointers, and sends each
 * with its stored method through QNetworkAccessManager::sendCustomRequest().
 */
#include "platform/net/MethodRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace net {

std::shared_ptr<MethodRequest> MethodRequest::make(const QByteArray& method, const QUrl& url)
{
    return std::shared_ptr<MethodRequest>(new MethodRequest(method, url));
}

QNetworkReply* MethodRequest::send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString)
{
    if (m_method.isEmpty()) {
        // An empty method fails the request before anything is sent.
        errorString = QStringLiteral("no HTTP method");
        return nullptr;
    }
    return manager.sendCustomRequest(request, m_method);
}

}
