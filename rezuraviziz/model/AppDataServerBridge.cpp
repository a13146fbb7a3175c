#include "rezuraviziz/model/AppDataServerBridge.h"

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/Loopback.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/model/MivoExtensions.h"
#include "rezuraviziz/model/ModelLog.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <algorithm>
#include <utility>

namespace {

// A request keeps its bridge alive until it ends, and the bridge holds its requests. Requests still open when the
// application ends never end by themselves (their transfers go with the application): they are cancelled then,
// which lets both go. Main thread only.
struct OpenBridges {
    std::vector<std::weak_ptr<AppDataServerBridge>> bridges;
    bool routineInstalled = false;
};

OpenBridges& openBridges()
{
    static OpenBridges open;
    return open;
}

void cancelOpenBridges()
{
    OpenBridges& open = openBridges();
    open.routineInstalled = false;
    for (const auto& weak : std::exchange(open.bridges, {})) {
        if (auto bridge = weak.lock())
            bridge->cancellAll();
    }
}

void noteOpenBridge(const std::shared_ptr<AppDataServerBridge>& bridge)
{
    OpenBridges& open = openBridges();
    std::erase_if(open.bridges, [](const auto& weak) { return weak.expired(); });
    const bool known = std::any_of(open.bridges.begin(), open.bridges.end(),
                                   [&](const auto& weak) { return weak.lock() == bridge; });
    if (!known)
        open.bridges.push_back(bridge);
    if (!open.routineInstalled) {
        open.routineInstalled = true;
        qAddPostRoutine(cancelOpenBridges);
    }
}

const char* failureKind(net::HttpRequest::Error error)
{
    switch (error) {
    case net::HttpRequest::Error::None: return "(the service answered)";
    case net::HttpRequest::Error::Network: return "(network error)";
    case net::HttpRequest::Error::TimedOut: return "(timed out)";
    case net::HttpRequest::Error::BackgroundExpired: return "(background time ran out)";
    case net::HttpRequest::Error::Body: return "(the body could not be read or written)";
    }
    return "";
}


constexpr double requestedTimeOutSeconds = 20;

// Adds amount to one count of the request's "progressInfo" and returns the counts.
QVariantMap addToProgressInfo(net::HttpRequest& request, const QString& key, qint64 amount)
{
    QVariantMap info = request.userInfo();
    QVariantMap progress = info.value(QStringLiteral("progressInfo")).toMap();
    progress.insert(key, progress.value(key).toLongLong() + amount);
    info.insert(QStringLiteral("progressInfo"), progress);
    request.setUserInfo(std::move(info));
    return progress;
}

}

std::shared_ptr<AppDataServerBridge> AppDataServerBridge::bridge()
{
    return std::shared_ptr<AppDataServerBridge>(new AppDataServerBridge);
}

AppDataServerBridge::~AppDataServerBridge()
{
    cancellAll();
}

QUrl AppDataServerBridge::apiUrl(const QString& callId, bool secure)
{
    // A secure call goes over https, as does every call to a host that is not loopback, so the secure flag asks
    // nothing more of the address. Only the scheme changes: "http" elsewhere in the host or path stays as written.
    // Loopback never leaves the machine: the local service and test servers keep their plain HTTP.
    Q_UNUSED(secure);
    return net::requireHttpsUnlessLoopback(QUrl(MivoGetApiUrl(callId)));
}

AppDataServerBridge::Request AppDataServerBridge::asyncPerformRequest(const QString& callId, const QVariantMap& args,
                                                                       const QMap<QString, QString>& files,
                                                                       const QVariantMap& userData, bool runInBG,
                                                                       int timeoutSeconds, bool secure)
{
    Q_ASSERT(base::isMainThread());
    if (callId.isNull())
        return nullptr;
    if (!m_queue)
        m_queue = std::make_unique<net::RequestQueue>(maxConcurrentRequests);

    auto request = net::FormRequest::make(apiUrl(callId, secure));
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        request->setField(it.key(), MivoValueDescription(it.value()));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        request->setFile(it.key(), it.value());
    request->setDelegate(weak_from_this());
    request->addRequestHeader(QStringLiteral("User-Agent"), QStringLiteral("gzip"));
    request->setContinuesInBackground(runInBG);
    if (timeoutSeconds >= 1)
        request->setTimeOutSeconds(requestedTimeOutSeconds);
    request->setUserInfo({
        {QStringLiteral("callId"), callId},
        {QStringLiteral("args"), args},
        {QStringLiteral("files"), QVariant::fromValue(files)},
        {QStringLiteral("userData"), userData},
        {QStringLiteral("bridge"), QVariant::fromValue(shared_from_this())},
    });

    m_queue->addRequest(request);
    m_allRequests.push_back(request);
    noteOpenBridge(shared_from_this());
    return request;
}

void AppDataServerBridge::insertAuthId(QVariantMap& args, const AppUserCredentials* user)
{
    if (!user)
        return;
    if (const QString token = user->authId(); !token.isEmpty())
        args.insert(QStringLiteral("kmr_token"), token);
    if (const QString phoneId = user->phoneId(); !phoneId.isEmpty())
        args.insert(QStringLiteral("phoneId"), phoneId);
}

void AppDataServerBridge::cancelRequest(const Request& request)
{
    if (!request)
        return;
    request->cancel();
    removeRequest(request.get());
}

void AppDataServerBridge::cancellAll()
{
    const auto requests = std::exchange(m_allRequests, {});
    for (const Request& request : requests)
        request->cancel();
    if (m_queue)
        m_queue->cancelAllOperations();
}

std::optional<double> AppDataServerBridge::busyWaitSeconds(const QVariantMap& userData)
{
    const auto request = userData.value(QStringLiteral("request")).value<Request>();
    if (!request || !isBusyStatus(userData.value(QStringLiteral("responseStatusCode")).toInt()))
        return std::nullopt;
    return request->retryAfterSeconds();
}

QString AppDataServerBridge::successCallbackSelectorWithCallId(const QString& callId)
{
    return QString(callId).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1String("DidSucceedForUserData:");
}

QString AppDataServerBridge::failureCallbackSelectorWithCallId(const QString& callId)
{
    return QString(callId).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1String("DidFailForUserData:");
}

void AppDataServerBridge::invokeDelegateCallback(const QString& name, const QVariantMap& userData)
{
    if (auto delegate = this->delegate())
        delegate->invoke(name, userData);
}

QVariantMap AppDataServerBridge::callbackUserData(const Request& request)
{
    QVariantMap userData = request->userInfo().value(QStringLiteral("userData")).toMap();
    userData.insert(QStringLiteral("responseStatusCode"), request->responseStatusCode());
    userData.insert(QStringLiteral("request"), QVariant::fromValue(request));
    return userData;
}

void AppDataServerBridge::requestFinished(const std::shared_ptr<net::HttpRequest>& request)
{
    appDataRequestDidSucceed(std::static_pointer_cast<net::FormRequest>(request));
}

void AppDataServerBridge::requestFailed(const std::shared_ptr<net::HttpRequest>& request)
{
    appDataRequestDidFail(std::static_pointer_cast<net::FormRequest>(request));
}

void AppDataServerBridge::appDataRequestDidSucceed(const Request& request)
{
    if (!request)
        return;
    if (!request->succeeded()) {
        removeRequest(request.get());
        if (!request->isCancelled())
            appDataRequestDidFail(request);
        return;
    }
    // The body is decoded on a background thread and the answer goes out on the main thread, unless the
    // request was cancelled meanwhile. The worker does not wait for the main thread: the application waits for
    // its workers when it quits. Every reference taken here is handed to, and dropped on, the main thread.
    base::dispatchGlobal([self = shared_from_this(), request = request, userData = callbackUserData(request),
                          body = request->responseData()]() mutable {
        if (!body.isEmpty()) {
            userData.insert(QStringLiteral("responseData"), body);
            const QJsonValue json = MivoDecodeJSONData(body);
            if (!json.isUndefined())
                userData.insert(QStringLiteral("jsonObjectResponse"), QVariant::fromValue(json));
        }
        base::dispatchMain([self = std::move(self), request = std::move(request), userData = std::move(userData)] {
            self->deliverSuccess(request, userData);
        });
    });
}

void AppDataServerBridge::deliverSuccess(const Request& request, QVariantMap userData)
{
    if (!removeRequest(request.get()))
        return;
    const QString callId = request->userInfo().value(QStringLiteral("callId")).toString();
    // The service answers every call with JSON. A 200 with another body (a proxy's or a sign-in portal's page) is
    // no answer of the service and says nothing of what it kept: it fails as a call that got no answer.
    if (userData.contains(QStringLiteral("responseData")) && !userData.contains(QStringLiteral("jsonObjectResponse"))) {
        qCWarning(lcModel).noquote() << "The" << callId << "call was answered with something that is not the service's JSON";
        userData.remove(QStringLiteral("responseData"));
        userData.insert(QStringLiteral("responseStatusCode"), 0);
        deliverFailure(callId, userData);
        return;
    }
    invokeDelegateCallback(successCallbackSelectorWithCallId(callId), userData);
    invokeDelegateCallback(QLatin1String(ServerCallback::genericCallDidSucceedForUserData), userData);
    base::NotificationCenter::defaultCenter().post(serviceAnsweredNotification(), this);
}

void AppDataServerBridge::appDataRequestDidFail(const Request& request)
{
    if (!request)
        return;
    removeRequest(request.get());
    const QVariantMap userData = callbackUserData(request);
    const QString callId = request->userInfo().value(QStringLiteral("callId")).toString();
    // The call and why it failed; never a field of the form, which may hold a token or a password.
    qCWarning(lcModel).noquote() << "The" << callId << "call failed with status" << request->responseStatusCode()
                                 << failureKind(request->error());
    deliverFailure(callId, userData);
}

void AppDataServerBridge::deliverFailure(const QString& callId, const QVariantMap& userData)
{
    invokeDelegateCallback(failureCallbackSelectorWithCallId(callId), userData);
    invokeDelegateCallback(QLatin1String(ServerCallback::genericCallDidFailForUserData), userData);
}

bool AppDataServerBridge::removeRequest(const net::HttpRequest* request)
{
    const auto it = std::find_if(m_allRequests.begin(), m_allRequests.end(),
                                 [request](const Request& r) { return r.get() == request; });
    if (it == m_allRequests.end())
        return false;
    m_allRequests.erase(it);
    return true;
}

void AppDataServerBridge::createProgressInfoIfNecessary(net::HttpRequest& request)
{
    if (request.userInfo().contains(QStringLiteral("progressInfo")))
        return;
    QVariantMap info = request.userInfo();
    info.insert(QStringLiteral("progressInfo"), QVariantMap());
    request.setUserInfo(std::move(info));
}

void AppDataServerBridge::incrementUploadSizeBy(const std::shared_ptr<net::HttpRequest>& request, qint64 amount)
{
    createProgressInfoIfNecessary(*request);
    addToProgressInfo(*request, QStringLiteral("uploadSize"), amount);
}

void AppDataServerBridge::didSendBytes(const std::shared_ptr<net::HttpRequest>& request, qint64 amount)
{
    createProgressInfoIfNecessary(*request);
    const QVariantMap progress = addToProgressInfo(*request, QStringLiteral("sentBytes"), amount);
    const qint64 uploadSize = progress.value(QStringLiteral("uploadSize")).toLongLong();
    if (uploadSize <= 0)
        return;
    if (auto delegate = this->delegate()) {
        const double sent = double(progress.value(QStringLiteral("sentBytes")).toLongLong());
        delegate->didUploadProgressForRequest(std::static_pointer_cast<net::FormRequest>(request),
                                              float(sent / double(uploadSize)));
    }
}
