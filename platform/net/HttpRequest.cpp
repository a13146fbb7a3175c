#include "platform/net/HttpRequest.h"

#include "platform/base/BackgroundTasks.h"
#include "platform/base/Dispatch.h"
#include "platform/net/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace net {
namespace {

// One manager for the whole app, owned by the application object so that it goes before Qt shuts down.
QNetworkAccessManager& networkAccessManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setTransferTimeout(0);   // requests keep their own time-out on the app's clock
    }
    return *manager;
}

// Qt also reports HTTP statuses as errors (404 as ContentNotFoundError, ...); with a status at hand only the
// errors of the connection itself mean that the response is incomplete.
bool isTransportError(QNetworkReply::NetworkError error, int status)
{
    if (error == QNetworkReply::NoError)
        return false;
    return status == 0 || error < QNetworkReply::ProxyConnectionRefusedError
        || error == QNetworkReply::ProtocolFailure;
}

// The requests between start() and their end; main thread only. Never destroyed: a request held by another static
// (the shared image cache) is cancelled after this file's statics are gone.
std::vector<const HttpRequest*>& runningRequests()
{
    static auto* running = new std::vector<const HttpRequest*>;
    return *running;
}

QString logUrl(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

}

HttpRequest::HttpRequest(QUrl url)
    : m_url(std::move(url))
{
}

HttpRequest::~HttpRequest()
{
    leaveRunning();
    stopTransfer();
}

QList<QUrl> HttpRequest::runningUrls()
{
    QList<QUrl> urls;
    for (const HttpRequest* request : runningRequests())
        urls.append(request->url());
    return urls;
}

void HttpRequest::leaveRunning()
{
    if (m_state == State::Running)
        std::erase(runningRequests(), this);
}

void HttpRequest::addRequestHeader(const QString& name, const QString& value)
{
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

QString HttpRequest::requestHeader(const QString& name) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

void HttpRequest::start()
{
    Q_ASSERT(base::isMainThread());
    if (m_state != State::Ready || m_cancelled)
        return;
    m_state = State::Running;
    runningRequests().push_back(this);

    std::weak_ptr<HttpRequest> weak = weak_from_this();
    if (m_deadlineSeconds > 0) {
        m_deadline = base::after(m_deadlineSeconds, [weak, seconds = m_deadlineSeconds] {
            if (auto self = weak.lock())
                self->fail(Error::TimedOut, QStringLiteral("not done within %1 s").arg(seconds));
        });
    }
    if (m_continuesInBackground) {
        m_backgroundTask = base::BackgroundTasks::begin(QStringLiteral("HTTP request"), [weak] {
            base::dispatchMain([weak] {
                if (auto self = weak.lock())
                    self->fail(Error::BackgroundExpired, QStringLiteral("background time expired"));
            });
        });
    }

    QNetworkRequest request(m_url);
    for (const auto& [name, value] : std::as_const(m_headers))
        request.setRawHeader(name.toUtf8(), value.toUtf8());

    QString errorString;
    m_reply = send(networkAccessManager(), request, errorString);
    if (!m_reply) {
        // Reported later, so that a caller never hears of a request before start() has returned.
        base::dispatchMain([weak, errorString] {
            if (auto self = weak.lock())
                self->fail(Error::Body, errorString);
        });
        return;
    }

    // The running transfer keeps its request alive; stopTransfer() lets go.
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [self = shared_from_this()] {
        const auto keep = self;
        keep->replyFinished();
    });
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [weak] {
        if (auto self = weak.lock()) {
            self->restartTimeOut();
            if (!self->receive(self->m_reply->readAll()))
                self->fail(Error::Body, self->bodyFailureReason());
        }
    });
    QObject::connect(m_reply, &QNetworkReply::uploadProgress, m_reply, [weak](qint64 sent, qint64 total) {
        if (auto self = weak.lock())
            self->uploadProgress(sent, total);
    });
    // Bytes that arrive restart the time-out through readyRead; a progress report by itself is no sign of life.
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, m_reply, [weak](qint64 received, qint64 total) {
        if (auto self = weak.lock()) {
            if (auto delegate = self->delegate(); delegate && !self->m_cancelled)
                delegate->didReceiveBytes(self, received, total);
        }
    });
    restartTimeOut();
}

void HttpRequest::restartTimeOut()
{
    m_timeOut.cancel();
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    m_timeOut = base::after(m_timeOutSeconds, [weak] {
        if (auto self = weak.lock())
            self->fail(Error::TimedOut, QStringLiteral("timed out"));
    });
}

void HttpRequest::uploadProgress(qint64 sent, qint64 total)
{
    // Only bytes that went out restart the time-out: Qt repeats reports of the same count.
    if (sent != m_sentBytes)
        restartTimeOut();
    if (total <= 0)
        return;
    auto self = shared_from_this();
    if (total > m_knownUploadSize) {
        const qint64 growth = total - m_knownUploadSize;
        m_knownUploadSize = total;
        if (auto delegate = this->delegate())
            delegate->incrementUploadSizeBy(self, growth);
    }
    const qint64 amount = sent - m_sentBytes;
    m_sentBytes = sent;
    if (amount != 0) {
        if (auto delegate = this->delegate())
            delegate->didSendBytes(self, amount);
    }
}

void HttpRequest::replyFinished()
{
    if (m_state != State::Running || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = m_reply->error();
    m_status = status;
    m_responseHeaders = m_reply->rawHeaderPairs();
    if (isTransportError(error, status)) {
        fail(Error::Network, m_reply->errorString());
        return;
    }
    if (!receive(m_reply->readAll()) || !completeBody(status)) {
        fail(Error::Body, bodyFailureReason());
        return;
    }
    qCDebug(lcNet) << "finished" << logUrl(m_url) << "status" << status;
    finish(&HttpRequestDelegate::requestFinished);
}

void HttpRequest::fail(Error error, QString errorString)
{
    if (m_state == State::Finished)
        return;
    m_error = error;
    m_errorString = std::move(errorString);
    // The reply's error text may quote the whole address, query included; the log names it without one.
    QString logged = m_errorString;
    logged.replace(m_url.toString(), logUrl(m_url)).replace(m_url.toDisplayString(), logUrl(m_url));
    qCWarning(lcNet) << "failed" << logUrl(m_url) << "status" << m_status << logged;
    discardBody();
    finish(&HttpRequestDelegate::requestFailed);
}

void HttpRequest::finish(void (HttpRequestDelegate::*report)(const std::shared_ptr<HttpRequest>&))
{
    const auto self = shared_from_this();
    leaveRunning();
    m_state = State::Finished;
    stopTransfer();
    if (auto delegate = this->delegate())
        (delegate.get()->*report)(self);
    if (auto completion = std::exchange(m_completion, {}))
        completion();
}

void HttpRequest::cancel()
{
    if (m_cancelled || m_state == State::Finished)
        return;
    const auto self = weak_from_this().lock();   // the completion may drop the last other reference
    m_cancelled = true;
    m_delegate.reset();
    leaveRunning();
    m_state = State::Finished;
    stopTransfer();
    discardBody();
    if (auto completion = std::exchange(m_completion, {}))
        completion();
}

void HttpRequest::stopTransfer()
{
    m_timeOut.cancel();
    m_deadline.cancel();
    if (m_backgroundTask) {
        base::BackgroundTasks::end(m_backgroundTask);
        m_backgroundTask = 0;
    }
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr).data()) {
        // Only this request's own handlers (made with the reply as their context) are cut: the reply's links to
        // the network thread stay, so that abort() stops a running transfer and closes its connection at once.
        // What abort() reports reaches no handler of this request; a finished reply ignores it.
        QObject::disconnect(reply, nullptr, reply, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QByteArray HttpRequest::responseHeader(const QByteArray& name) const
{
    for (const auto& [headerName, value] : m_responseHeaders) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<double> HttpRequest::retryAfterSeconds() const
{
    // A day bounds the wait: a timer counts its milliseconds in 32 bits, and a longer wait is no answer to act on.
    constexpr double longestWait = 24 * 60 * 60;
    const QByteArray value = responseHeader("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return value.size() > 9 ? longestWait : std::min(value.toDouble(), longestWait);
    // The date form, as HTTP writes dates: "Sun, 06 Nov 1994 08:49:37 GMT".
    QDateTime until = QLocale::c().toDateTime(QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    until.setTimeSpec(Qt::UTC);
    if (!until.isValid())
        return std::nullopt;
    return std::clamp(double(base::currentDateTime().msecsTo(until)) / 1000.0, 0.0, longestWait);
}

QString HttpRequest::bodyFailureReason() const
{
    return QStringLiteral("the response body could not be stored");
}

bool HttpRequest::receive(const QByteArray& bytes)
{
    m_responseData.append(bytes);
    return true;
}

}
