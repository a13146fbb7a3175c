#pragma once

#include "platform/base/Clock.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace net {

class HttpRequest;

// What a request reports, always on the main thread. A cancelled request reports nothing at all.
class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;

    // A response arrived, whatever its status.
    virtual void requestFinished(const std::shared_ptr<HttpRequest>&) {}
    // No complete response: the connection failed, broke off or timed out, or the body could not be kept.
    virtual void requestFailed(const std::shared_ptr<HttpRequest>&) {}
    // The size of the body being sent grew by amount bytes.
    virtual void incrementUploadSizeBy(const std::shared_ptr<HttpRequest>&, qint64 /*amount*/) {}
    // amount more bytes of the body went out; negative when the body is sent again from its start.
    virtual void didSendBytes(const std::shared_ptr<HttpRequest>&, qint64 /*amount*/) {}
    // received bytes of the response body have arrived, of total (-1 when the response does not say).
    virtual void didReceiveBytes(const std::shared_ptr<HttpRequest>&, qint64 /*received*/, qint64 /*total*/) {}
};

// One HTTP exchange over the main thread's network access manager. Made, started, cancelled and read on the
// main thread; the transfer itself runs on the network thread.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    enum class Error {
        None,
        Network,            // refused, unreachable, broken off, TLS failure
        TimedOut,           // nothing moved for timeOutSeconds(), or the whole exchange outlasted deadlineSeconds()
        BackgroundExpired,  // the app's time in the background ran out
        Body,               // the request or response body could not be read or written
    };

    static constexpr double defaultTimeOutSeconds = 10;

    virtual ~HttpRequest();

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const QUrl& url() const { return m_url; }

    void addRequestHeader(const QString& name, const QString& value);
    QString requestHeader(const QString& name) const;

    // Seconds without any bytes sent or received after which the request fails with Error::TimedOut.
    double timeOutSeconds() const { return m_timeOutSeconds; }
    void setTimeOutSeconds(double seconds) { m_timeOutSeconds = seconds; }
    // Seconds from start() after which the request fails with Error::TimedOut however its bytes move (a server
    // that sends a byte now and then keeps the time-out above from ever running out); 0, the default, for none.
    double deadlineSeconds() const { return m_deadlineSeconds; }
    void setDeadlineSeconds(double seconds) { m_deadlineSeconds = seconds; }

    // Keeps a background task open while the request runs; when the task expires the request fails.
    bool continuesInBackground() const { return m_continuesInBackground; }
    void setContinuesInBackground(bool on) { m_continuesInBackground = on; }

    // Free for the owner of the request; the request never reads it.
    const QVariantMap& userInfo() const { return m_userInfo; }
    void setUserInfo(QVariantMap userInfo) { m_userInfo = std::move(userInfo); }

    std::shared_ptr<HttpRequestDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<HttpRequestDelegate> delegate) { m_delegate = std::move(delegate); }

    // Sends the request. Starting twice, or after cancel(), does nothing.
    void start();
    // Clears the delegate and stops the transfer: nothing is reported for this request afterwards.
    void cancel();

    bool isStarted() const { return m_state != State::Ready; }
    bool isFinished() const { return m_state == State::Finished; }
    bool isCancelled() const { return m_cancelled; }

    // The addresses of the requests started and not yet finished, failed or cancelled, app-wide; main thread
    // only. Tests wait for none before they check that nothing more was sent.
    static QList<QUrl> runningUrls();

    // The HTTP status of the response; 0 when none arrived.
    int responseStatusCode() const { return m_status; }
    const QByteArray& responseData() const { return m_responseData; }
    // A header of the response, its name in any case; empty when the response has none or none arrived.
    QByteArray responseHeader(const QByteArray& name) const;
    // The seconds the response's Retry-After asks the client to wait before it asks again, given as a number of
    // seconds or as a date; nothing when it has none that can be read. A wait past a day is read as a day.
    std::optional<double> retryAfterSeconds() const;
    Error error() const { return m_error; }
    const QString& errorString() const { return m_errorString; }
    // Status 200, not cancelled and no error.
    bool succeeded() const { return m_status == 200 && !m_cancelled && m_error == Error::None; }

    // Called once when the request has finished, failed or been cancelled, after the delegate heard of it.
    // Used by RequestQueue.
    void setCompletion(std::function<void()> completion) { m_completion = std::move(completion); }

protected:
    explicit HttpRequest(QUrl url);

    // Sends the prepared request; nullptr with errorString set when the request cannot be made.
    virtual QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString& errorString) = 0;
    // Takes body bytes as they arrive; false stops the transfer with Error::Body. Keeps them in memory by default.
    virtual bool receive(const QByteArray& bytes);
    // The response is complete with this status; false turns the request into a failure with Error::Body.
    virtual bool completeBody(int /*status*/) { return true; }
    // The request ends without a usable body (failure or cancel).
    virtual void discardBody() {}
    // Why receive() or completeBody() refused the body, for the error string.
    virtual QString bodyFailureReason() const;

private:
    enum class State { Ready, Running, Finished };

    void replyFinished();
    void uploadProgress(qint64 sent, qint64 total);
    void fail(Error error, QString errorString);
    void finish(void (HttpRequestDelegate::*report)(const std::shared_ptr<HttpRequest>&));
    void stopTransfer();
    void restartTimeOut();
    void leaveRunning();

    QUrl m_url;
    QList<QPair<QString, QString>> m_headers;
    double m_timeOutSeconds = defaultTimeOutSeconds;
    double m_deadlineSeconds = 0;
    bool m_continuesInBackground = false;
    QVariantMap m_userInfo;
    std::weak_ptr<HttpRequestDelegate> m_delegate;
    std::function<void()> m_completion;

    State m_state = State::Ready;
    bool m_cancelled = false;
    int m_status = 0;
    QByteArray m_responseData;
    QList<QNetworkReply::RawHeaderPair> m_responseHeaders;
    Error m_error = Error::None;
    QString m_errorString;

    // Cleared by Qt when the reply goes first (the manager deletes its replies when the app shuts down).
    QPointer<QNetworkReply> m_reply;
    base::TimerHandle m_timeOut;
    base::TimerHandle m_deadline;
    int m_backgroundTask = 0;
    qint64 m_knownUploadSize = 0;
    qint64 m_sentBytes = 0;
};

}
