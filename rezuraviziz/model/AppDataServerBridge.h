#pragma once

#include "platform/net/FormRequest.h"
#include "platform/net/RequestQueue.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/AppUserCredentials.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <vector>

// The client of the service's JSON API. Every object that talks to the service makes its own bridge, becomes
// its delegate and receives each answer on the main thread as the callback named after the call id.
//
// A request carries in its user info "callId", "args", "files", "userData" and "bridge" (which keeps the
// bridge alive while the request lives), and "progressInfo" while its body is sent.
class AppDataServerBridge final : public net::HttpRequestDelegate,
                                  public std::enable_shared_from_this<AppDataServerBridge> {
public:
    using Request = std::shared_ptr<net::FormRequest>;

    static constexpr int maxConcurrentRequests = 3;

    static std::shared_ptr<AppDataServerBridge> bridge();
    ~AppDataServerBridge() override;

    std::shared_ptr<AppDataServerBridgeDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AppDataServerBridgeDelegate> delegate) { m_delegate = std::move(delegate); }

    // Made by the first request.
    net::RequestQueue* queue() const { return m_queue.get(); }
    // The requests queued or running, and those whose answer is still being decoded.
    const std::vector<Request>& allRequests() const { return m_allRequests; }

    // Queues a multipart POST of args (values as MivoValueDescription writes them) and files (field name to
    // path) to "<service>/<callId>.json". A time-out of 1 s or more becomes 20 s, anything else keeps the
    // HTTP client's 10 s. A secure call goes over https; so does every call to a host that is not loopback.
    // Returns the request, for cancelling; nullptr for a null call id.
    Request asyncPerformRequest(const QString& callId, const QVariantMap& args, const QMap<QString, QString>& files,
                                const QVariantMap& userData, bool runInBG, int timeoutSeconds = 0, bool secure = false);

    // Adds "kmr_token" and "phoneId" of the user, each only when it is not empty; nothing for nullptr.
    static void insertAuthId(QVariantMap& args, const AppUserCredentials* user);

    // The URL a call goes to.
    static QUrl apiUrl(const QString& callId, bool secure);

    // Stops the request; its delegate hears nothing more of it. nullptr is ignored.
    void cancelRequest(const Request& request);
    // Cancels every request of this bridge; the bridge takes new requests afterwards.
    void cancellAll();

    static QString successCallbackSelectorWithCallId(const QString& callId);
    static QString failureCallbackSelectorWithCallId(const QString& callId);
    // Sends the callback to the delegate when there is one that answers it.
    void invokeDelegateCallback(const QString& name, const QVariantMap& userData);

    // Entry points for the HTTP client, on the main thread.
    void appDataRequestDidSucceed(const Request& request);
    void appDataRequestDidFail(const Request& request);
    void incrementUploadSizeBy(const std::shared_ptr<net::HttpRequest>& request, qint64 amount) override;
    void didSendBytes(const std::shared_ptr<net::HttpRequest>& request, qint64 amount) override;
    static void createProgressInfoIfNecessary(net::HttpRequest& request);

private:
    AppDataServerBridge() = default;

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;

    void deliverSuccess(const Request& request, const QVariantMap& userData);
    bool removeRequest(const net::HttpRequest* request);
    static QVariantMap callbackUserData(const Request& request);

    std::weak_ptr<AppDataServerBridgeDelegate> m_delegate;
    std::unique_ptr<net::RequestQueue> m_queue;
    std::vector<Request> m_allRequests;
};
