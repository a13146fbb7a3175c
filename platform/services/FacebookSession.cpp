/*
 * Signs a person in to Facebook with an authorization-code login guarded by a state value and a
 * PKCE challenge, keeps the access token, extends it, and makes Graph requests with it. authorize
 * opens the authorize page and waits for the browser's return. The return arrives on a one-request
 * loopback listener or, when that cannot listen, on the app's link scheme through handleOpenURL.
 * acceptReturn checks the return, exchangeCode trades the code for a token, and didExchange stores
 * and reports it. TokenStore keeps named tokens in one owner-only JSON file, and start keeps each
 * request's callbacks alive until the request completes.
 */
#include "platform/services/FacebookSession.h"
#include "platform/base/ArchiveWriter.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/base/Settings.h"
#include "platform/net/Loopback.h"
#include "platform/net/OAuth1Signer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcFacebookLogin, "kelmora.services.facebooklogin")

constexpr qint64 maxReturnRequestBytes = 16 * 1024;
// Seconds from the browser connecting until the whole request head must have arrived.
constexpr double returnTimeOutSeconds = 30;
constexpr qint64 maxTokenReplyBytes = 64 * 1024;
constexpr qint64 maxGraphReplyBytes = 4 * 1024 * 1024;

QString configured(const char* key)
{
    // Surrounding whitespace is trimmed, so a setting of only spaces counts as not set.
    return base::setting(QString::fromLatin1(key)).trimmed();
}

// An endpoint from its setting: https, or plain http on loopback only; empty when not set.
QUrl endpoint(const char* key, const QString& path = {})
{
    QString root = configured(key);
    if (root.isEmpty())
        return {};
    while (!path.isEmpty() && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QUrl url(path.isEmpty() ? root : root + QLatin1Char('/') + path);
    // A relative or host-less setting yields an empty URL, which isConfigured treats as not
    // configured.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return net::requireHttpsUnlessLoopback(url);
}

QString randomUrlSafeText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // Fills bytes / 4 whole words; the callers here pass 32 and 48, both multiples of four.
    // Without padding, 32 bytes encode to 43 base64url characters and 48 bytes to 64.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Compares without leaving the position of the first difference to timing.
bool sameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // Only the content is compared in constant time, not the length. An empty value never matches,
    // so once m_state is cleared every return is refused.
    if (x.size() != y.size() || x.isEmpty())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

QByteArray formEncode(const QList<QPair<QString, QString>>& pairs)
{
    QByteArray body;
    for (const auto& [name, value] : pairs) {
        if (!body.isEmpty())
            body += '&';
        // Joins name=value pairs with '&', encoding each side with the OAuth 1 signer's
        // percent-encoding.
        body += net::OAuth1Signer::percentEncode(name) + '=' + net::OAuth1Signer::percentEncode(value);
    }
    return body;
}

QJsonObject readStoreFile()
{
    QFile file(TokenStore::storePath());
    // A missing, unreadable or over-1 MiB file reads as an empty store, as does text that is not a
    // JSON object.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeStoreFile(const QJsonObject& store)
{
    // QSaveFile writes to a temporary and replaces the store only on commit, so a failed write
    // leaves the old file whole.
    QSaveFile file(TokenStore::storePath());
    if (!base::openSaveFileForWriting(file))
        return false;
    // Owner read and write only, since the file holds access tokens.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(store).toJson(QJsonDocument::Compact));
    if (file.commit())
        return true;
    // Said where it happens: a token not kept signs the user out of Facebook at the next start, and one not
    // forgotten stays on the disk.
    qCWarning(lcFacebookLogin).noquote() << "The token store could not be written:" << file.errorString();
    return false;
}

}

QString TokenStore::storePath()
{
    return base::libraryPath() + QStringLiteral("/Tokens");
}

std::optional<StoredToken> TokenStore::read(const QString& name)
{
    // One file holds every named entry; a name with no entry, or with an entry that is not an
    // object, reads as no token.
    const QJsonObject entry = readStoreFile().value(name).toObject();
    if (entry.isEmpty())
        return std::nullopt;
    StoredToken token;
    token.owner = entry.value(QStringLiteral("owner")).toString();
    token.token = entry.value(QStringLiteral("token")).toString();
    // A date that does not parse comes back as an invalid QDateTime rather than failing the read.
    token.expirationDate = QDateTime::fromString(entry.value(QStringLiteral("expirationDate")).toString(), Qt::ISODateWithMs);
    token.refreshDate = QDateTime::fromString(entry.value(QStringLiteral("refreshDate")).toString(), Qt::ISODateWithMs);
    return token;
}

bool TokenStore::write(const QString& name, const StoredToken& token)
{
    // Read, modify and write of the whole file: entries under other names are kept, and this
    // name's entry is replaced.
    QJsonObject store = readStoreFile();
    store.insert(name, QJsonObject {
                           {QStringLiteral("owner"), token.owner},
                           {QStringLiteral("token"), token.token},
                           {QStringLiteral("expirationDate"), token.expirationDate.toUTC().toString(Qt::ISODateWithMs)},
                           {QStringLiteral("refreshDate"), token.refreshDate.toUTC().toString(Qt::ISODateWithMs)},
                       });
    return writeStoreFile(store);
}

void TokenStore::remove(const QString& name)
{
    QJsonObject store = readStoreFile();
    // An absent name leaves the file unwritten.
    if (!store.contains(name))
        return;
    store.remove(name);
    writeStoreFile(store);
}

std::shared_ptr<FacebookSession> FacebookSession::make(std::weak_ptr<FacebookSessionDelegate> delegate)
{
    // shared_from_this in authorize and in the requests needs the session to be owned by a
    // shared_ptr, which make provides.
    return std::shared_ptr<FacebookSession>(new FacebookSession(std::move(delegate)));
}

FacebookSession::FacebookSession(std::weak_ptr<FacebookSessionDelegate> delegate) : m_delegate(std::move(delegate)) {}

FacebookSession::~FacebookSession()
{
    // The callbacks hold only weak pointers, so stopping the receiver and cancelling the token
    // request leave them no work once the session is gone.
    stopReceiver();
    if (m_tokenRequest)
        m_tokenRequest->cancel();
}

bool FacebookSession::isConfigured()
{
    // Configured only when the app id and all three addresses are set and pass endpoint's checks.
    return !configured("facebookAppId").isEmpty() && !endpoint("facebookAuthorizeUrl").isEmpty()
        && !endpoint("facebookTokenUrl").isEmpty() && !endpoint("facebookGraphUrl").isEmpty();
}

QUrl FacebookSession::appSchemeRedirectUrl()
{
    return QUrl(QStringLiteral("ruvareduzov://facebook-login"));
}

void FacebookSession::setAccessToken(QString token, QDateTime expirationDate, QDateTime refreshDate)
{
    m_accessToken = std::move(token);
    m_expirationDate = std::move(expirationDate);
    // An invalid refresh date is replaced by now, so a token set without one waits the full
    // interval before extendAccessTokenIfNeeded renews it.
    m_refreshDate = refreshDate.isValid() ? std::move(refreshDate) : base::currentDateTime();
}

bool FacebookSession::isSessionValid() const
{
    // Needs a token and a valid expiration still in the future; a token with no expiration never
    // counts as valid.
    return !m_accessToken.isEmpty() && m_expirationDate.isValid() && m_expirationDate > base::currentDateTime();
}

void FacebookSession::authorize(const QStringList& permissions, const std::function<bool(const QUrl&)>& opener)
{
    // Any login already under way is dropped first, without a report to the delegate.
    cancelAuthorization();
    if (!isConfigured()) {
        failLogin(QStringLiteral("Facebook login is not configured (facebookAppId and the Facebook addresses are settings)"),
                  false);
        return;
    }
    // The state value ties the return to this login. The verifier stays here and only its SHA-256
    // challenge goes into the address, so the code can be exchanged only together with the
    // verifier.
    m_state = randomUrlSafeText(32);
    m_codeVerifier = randomUrlSafeText(48);
    const QByteArray challenge = QCryptographicHash::hash(m_codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    // The return comes to a one-request receiver on loopback; the app's link scheme is the fallback.
    m_receiver = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free port, which then goes into the redirect address.
    if (m_receiver->listen(QHostAddress::LocalHost, 0)) {
        m_redirectUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/facebook-login").arg(m_receiver->serverPort()));
        std::weak_ptr<FacebookSession> weak = shared_from_this();
        // The handler holds only a weak pointer and has the receiver as its context, so it dies
        // with the receiver and never keeps the session alive.
        QObject::connect(m_receiver.get(), &QTcpServer::newConnection, m_receiver.get(), [weak] {
            auto self = weak.lock();
            if (!self || !self->m_receiver)
                return;
            QPointer<QTcpSocket> socket = self->m_receiver->nextPendingConnection();
            if (!socket)
                return;
            // The connection outlives the receiver, which goes as soon as the request is read.
            socket->setParent(nullptr);
            // A connection that never delivers its request does not keep the login waiting.
            self->m_returnTimeOut = base::after(returnTimeOutSeconds, [weak, socket] {
                if (socket)
                    socket->abort();
                if (auto self = weak.lock())
                    self->failLogin(QStringLiteral("the browser's return did not arrive whole"), false);
            });
            // One request only: nobody else gets a turn once the browser has come back.
            self->m_receiver->close();
            // The socket deletes itself once it disconnects, whether the browser closes it or
            // disconnectFromHost does.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak, socket] {
                if (!socket)
                    return;
                // Bytes collect in a dynamic property until the blank line ending the head
                // arrives, or until 16 KiB are held, when the request is answered with what is
                // there.
                QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                socket->setProperty("head", head);
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0 && head.size() < maxReturnRequestBytes)
                    return;
                // Only the request line is used: "GET /facebook-login?code=c&state=s HTTP/1.1"
                // splits into three parts, the second holding the path and query.
                const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
                const bool isGet = requestLine.size() == 3 && requestLine[0] == "GET";
                const QByteArray body = "<!DOCTYPE html><html><body><p>You can close this page and return to Kelmora.</p></body></html>";
                // The browser gets its page before the session is consulted, so the tab is
                // answered even when the session is gone.
                socket->write((isGet ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 400 Bad Request\r\n"))
                              + "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                              + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
                auto self = weak.lock();
                if (!self)
                    return;
                // The timer and the receiver stop before the return is judged, so no time-out can
                // report a second outcome.
                self->m_returnTimeOut.cancel();
                self->stopReceiver();
                if (!isGet) {
                    self->failLogin(QStringLiteral("the browser's return was not a GET request"), false);
                    return;
                }
                self->acceptReturn(QUrl(self->m_redirectUrl.toString(QUrl::RemovePath | QUrl::RemoveQuery)
                                        + QString::fromLatin1(requestLine[1])));
            });
        });
    } else {
        m_receiver.reset();
        // Without a loopback port the return comes through the app's link scheme, by way of
        // handleOpenURL.
        m_redirectUrl = appSchemeRedirectUrl();
    }

    QUrl url = endpoint("facebookAuthorizeUrl");
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("client_id"), configured("facebookAppId"));
    query.addQueryItem(QStringLiteral("redirect_uri"), m_redirectUrl.toString());
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), permissions.join(QLatin1Char(',')));
    query.addQueryItem(QStringLiteral("state"), m_state);
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Each item is re-encoded with formEncode and set in StrictMode, so QUrl keeps the escapes as
    // written.
    url.setQuery(QString::fromLatin1(formEncode(query.queryItems(QUrl::FullyDecoded))), QUrl::StrictMode);
    // A page that cannot be opened is reported as a failed login, which also stops the receiver
    // just started.
    if (!opener || !opener(url))
        failLogin(QStringLiteral("the authorize page could not be opened"), false);
}

bool FacebookSession::handleOpenURL(const QUrl& url)
{
    // Links are taken only while authorizing through the link-scheme fallback; a loopback login
    // ignores them.
    if (!isAuthorizing() || m_redirectUrl != appSchemeRedirectUrl())
        return false;
    const QUrl expected = appSchemeRedirectUrl();
    if (url.scheme() != expected.scheme() || url.host() != expected.host())
        return false;
    acceptReturn(url);
    return true;
}

void FacebookSession::acceptReturn(const QUrl& returned)
{
    const QUrlQuery query(returned);
    // Link-scheme returns get here with any path, so the path is checked against the redirect
    // address too.
    if (returned.path() != m_redirectUrl.path()) {
        failLogin(QStringLiteral("the browser came back to an unknown address"), false);
        return;
    }
    // Only the page this login opened knows the state; any other return is refused.
    if (!sameSecret(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), m_state)) {
        failLogin(QStringLiteral("the return's state did not match the login's"), false);
        return;
    }
    // An error that arrives with a matching state is the person declining, so it is reported as
    // cancelled.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        failLogin(QStringLiteral("the person did not allow the login"), true);
        return;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        failLogin(QStringLiteral("the return carried no code"), false);
        return;
    }
    exchangeCode(code);
}

void FacebookSession::exchangeCode(const QString& code)
{
    auto request = net::DataRequest::make(endpoint("facebookTokenUrl"), "POST");
    request->setMaxResponseBytes(maxTokenReplyBytes);
    request->setBody(formEncode({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                 {QStringLiteral("client_id"), configured("facebookAppId")},
                                 {QStringLiteral("redirect_uri"), m_redirectUrl.toString()},
                                 {QStringLiteral("code"), code},
                                 {QStringLiteral("code_verifier"), m_codeVerifier}}),
                     QStringLiteral("application/x-www-form-urlencoded"));
    // The state and the verifier are single use: once they are cleared, a second return for this
    // login fails the state check.
    m_state.clear();
    m_codeVerifier.clear();
    std::weak_ptr<FacebookSession> weak = shared_from_this();
    m_tokenRequest = start(request, [weak](const std::shared_ptr<net::HttpRequest>& r, bool ok) {
        // Only the answer to the request still held counts; a request replaced or cancelled since
        // is ignored.
        if (auto self = weak.lock(); self && self->m_tokenRequest == r) {
            self->m_tokenRequest.reset();
            // A transport failure arrives as status 0, which didExchange treats as failed.
            self->didExchange(ok ? r->responseStatusCode() : 0, r->responseData(), false);
        }
    });
}

void FacebookSession::didExchange(int status, const QByteArray& body, bool extension)
{
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    const QString token = reply.value(QStringLiteral("access_token")).toString();
    const qint64 expiresIn = reply.value(QStringLiteral("expires_in")).toVariant().toLongLong();
    if (status != 200 || token.isEmpty() || expiresIn <= 0) {
        qCInfo(lcFacebookLogin) << (extension ? "The token extension" : "The token exchange") << "failed with status" << status;
        if (!extension) {
            report([](FacebookSessionDelegate& d, FacebookSession& s) { d.fbDidNotLogin(s, false); });
        } else if (status >= 400 && status < 500) {
            m_accessToken.clear();
            m_expirationDate = {};
            report([](FacebookSessionDelegate& d, FacebookSession& s) { d.fbSessionInvalidated(s); });
        }
        return;
    }
    const QDateTime now = base::currentDateTime();
    // Expiry is now plus expires_in, so 5184000 seconds gives now plus 60 days; the refresh date
    // restarts at now.
    setAccessToken(token, now.addSecs(expiresIn), now);
    if (extension)
        report([](FacebookSessionDelegate& d, FacebookSession& s) { d.fbDidExtendToken(s); });
    else
        report([](FacebookSessionDelegate& d, FacebookSession& s) { d.fbDidLogin(s); });
}

void FacebookSession::failLogin(const QString& reason, bool cancelled)
{
    qCInfo(lcFacebookLogin).noquote() << "The Facebook login did not complete:" << reason;
    cancelAuthorization();
    // The login state is cleared before the delegate hears, so a delegate that starts a new login
    // keeps it.
    report([cancelled](FacebookSessionDelegate& d, FacebookSession& s) { d.fbDidNotLogin(s, cancelled); });
}

void FacebookSession::cancelAuthorization()
{
    m_returnTimeOut.cancel();
    stopReceiver();
    m_state.clear();
    m_codeVerifier.clear();
    m_redirectUrl = QUrl();
}

void FacebookSession::stopReceiver()
{
    if (m_receiver) {
        m_receiver->close();
        // Ownership leaves m_receiver at once, so it reads as null from here; deleteLater lets any
        // handler of the receiver that is still running finish first.
        m_receiver.release()->deleteLater();
    }
}

void FacebookSession::extendAccessTokenIfNeeded()
{
    // There is nothing to do with no valid token, with a token request already running (for a
    // login or an extension), or with no configuration.
    if (!isSessionValid() || m_tokenRequest || !isConfigured())
        return;
    // Extends only once extendAfterSeconds have passed since the last refresh; an invalid refresh
    // date extends at once.
    if (m_refreshDate.isValid() && m_refreshDate.secsTo(base::currentDateTime()) < extendAfterSeconds)
        return;
    auto request = net::DataRequest::make(endpoint("facebookTokenUrl"), "POST");
    request->setMaxResponseBytes(maxTokenReplyBytes);
    request->setBody(formEncode({{QStringLiteral("grant_type"), QStringLiteral("fb_exchange_token")},
                                 {QStringLiteral("client_id"), configured("facebookAppId")},
                                 {QStringLiteral("fb_exchange_token"), m_accessToken}}),
                     QStringLiteral("application/x-www-form-urlencoded"));
    std::weak_ptr<FacebookSession> weak = shared_from_this();
    m_tokenRequest = start(request, [weak](const std::shared_ptr<net::HttpRequest>& r, bool ok) {
        if (auto self = weak.lock(); self && self->m_tokenRequest == r) {
            self->m_tokenRequest.reset();
            self->didExchange(ok ? r->responseStatusCode() : 0, r->responseData(), true);
        }
    });
}

void FacebookSession::logout()
{
    cancelAuthorization();
    m_accessToken.clear();
    m_expirationDate = {};
    m_refreshDate = {};
    // Reported even when no one was signed in; the token store is not touched here.
    report([](FacebookSessionDelegate& d, FacebookSession& s) { d.fbDidLogout(s); });
}

std::shared_ptr<net::HttpRequest> FacebookSession::requestWithGraphPath(const QString& path, GraphCallback done)
{
    const QUrl url = endpoint("facebookGraphUrl", path);
    // A missing Graph address or token still answers through done, with status 0 and an empty
    // object, and no request is returned.
    if (url.isEmpty() || m_accessToken.isEmpty()) {
        // Answered on a later turn, as a request would be.
        base::dispatchMain([done] { done(0, {}); });
        return nullptr;
    }
    auto request = net::DataRequest::make(url);
    request->setMaxResponseBytes(maxGraphReplyBytes);
    request->addRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_accessToken);
    std::weak_ptr<FacebookSession> weak = shared_from_this();
    return start(request, [weak, done = std::move(done)](const std::shared_ptr<net::HttpRequest>& r, bool ok) {
        const int status = ok ? r->responseStatusCode() : 0;
        // A reply that is not a JSON object reaches done as an empty object.
        const QJsonValue reply = QJsonDocument::fromJson(r->responseData()).object();
        // 190: Facebook's code for a token it no longer accepts.
        const bool refused = status == 401 || reply.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt() == 190;
        // Reported once: the token is cleared, so refusals for requests still in flight find it
        // empty and stay silent.
        if (auto self = weak.lock(); self && refused && !self->m_accessToken.isEmpty()) {
            self->m_accessToken.clear();
            self->m_expirationDate = {};
            self->report([](FacebookSessionDelegate& d, FacebookSession& s) { d.fbSessionInvalidated(s); });
        }
        // done runs even when the session is gone.
        done(status, reply);
    });
}

std::shared_ptr<net::HttpRequest> FacebookSession::start(const std::shared_ptr<net::DataRequest>& request,
                                                         std::function<void(const std::shared_ptr<net::HttpRequest>&, bool)> done)
{
    // Success and failure share done and are told apart by the flag.
    auto callbacks = net::RequestCallbacks::make(
        [done](const std::shared_ptr<net::HttpRequest>& r) { done(r, true); },
        [done](const std::shared_ptr<net::HttpRequest>& r) { done(r, false); });
    m_callbacks.push_back(callbacks);
    request->setDelegate(callbacks);
    // The completion holds the callbacks weakly and uses the captured this only after
    // weak_from_this shows the session is alive.
    request->setCompletion([weak = std::weak_ptr<net::HttpRequestDelegate>(callbacks), this, alive = weak_from_this()] {
        if (alive.expired())
            return;
        const auto gone = weak.lock();
        std::erase(m_callbacks, gone);
    });
    request->start();
    return request;
}

}
