#pragma once

#include "platform/base/Clock.h"
#include "platform/net/DataRequest.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace services {

class FacebookSession;

// A secret kept for the app in a private file of the Library folder (mode 0600), never in an archive or a log:
// a token, its expiry and the random key of whoever stored it. Main thread only.
struct StoredToken {
    QString owner;
    QString token;
    QDateTime expirationDate;
    QDateTime refreshDate;   // when the token was obtained or last extended
};
namespace TokenStore {
QString storePath();
std::optional<StoredToken> read(const QString& name);
bool write(const QString& name, const StoredToken& token);
void remove(const QString& name);
}

// What the session reports, on the main thread; every method is optional.
class FacebookSessionDelegate {
public:
    virtual ~FacebookSessionDelegate() = default;
    virtual void fbDidLogin(FacebookSession&) {}
    // The login did not complete: cancelled, refused, not configured or failed.
    virtual void fbDidNotLogin(FacebookSession&, bool /*cancelled*/) {}
    virtual void fbDidExtendToken(FacebookSession&) {}
    virtual void fbDidLogout(FacebookSession&) {}
    // Facebook no longer accepts the token (expired or withdrawn).
    virtual void fbSessionInvalidated(FacebookSession&) {}
};

// The Facebook login of a desktop app: the browser flow for native apps. authorize() opens Facebook's
// authorize page in the browser with a random `state` and a PKCE challenge, and waits for the page to send the
// person back to a one-request receiver on 127.0.0.1 (a random port) or, when no port can be had, to the
// app's link scheme. Only a return that carries the `state` sent is accepted; its code is exchanged, with the
// PKCE verifier, for the token. Graph requests carry the token in their Authorization header.
//
// Settings: "facebookAppId", "facebookAuthorizeUrl", "facebookTokenUrl" (the OAuth endpoints) and
// "facebookGraphUrl"; with any of them empty the login is not configured and fails at once. Main thread only.
class FacebookSession : public std::enable_shared_from_this<FacebookSession> {
public:
    // A token is extended once it is older than this.
    static constexpr double extendAfterSeconds = 24 * 60 * 60;

    static std::shared_ptr<FacebookSession> make(std::weak_ptr<FacebookSessionDelegate> delegate);
    ~FacebookSession();

    static bool isConfigured();
    // "ruvareduzov://facebook-login": where the page returns when no loopback port could be opened.
    static QUrl appSchemeRedirectUrl();

    const QString& accessToken() const { return m_accessToken; }
    const QDateTime& expirationDate() const { return m_expirationDate; }
    const QDateTime& refreshDate() const { return m_refreshDate; }
    void setAccessToken(QString token, QDateTime expirationDate, QDateTime refreshDate = {});
    // A token whose expiry lies ahead of the clock.
    bool isSessionValid() const;

    // Starts a login: opener shows the authorize page (false: it could not). A login under way is given up.
    void authorize(const QStringList& permissions, const std::function<bool(const QUrl&)>& opener);
    bool isAuthorizing() const { return !m_state.isEmpty(); }
    // The address the authorize page returns to, while a login waits.
    const QUrl& redirectUrl() const { return m_redirectUrl; }
    // A link the app was opened with; true when it was the waiting login's return (accepted or refused).
    bool handleOpenURL(const QUrl& url);
    // Gives up a waiting login without a report.
    void cancelAuthorization();

    // Exchanges a token older than extendAfterSeconds for a fresh one: fbDidExtendToken, or
    // fbSessionInvalidated when Facebook refuses it.
    void extendAccessTokenIfNeeded();
    // Forgets the token and reports fbDidLogout.
    void logout();

    // A GET of the Graph API path ("me", "me/friends") with the token. done runs once on the main thread with
    // the status (0 without a response) and the decoded reply; a 401 or an OAuth error also invalidates the
    // session. The returned request may be cancelled (done then never runs); null when the Graph address or the
    // token is missing, and done then runs on a later turn with status 0.
    using GraphCallback = std::function<void(int status, const QJsonValue& reply)>;
    std::shared_ptr<net::HttpRequest> requestWithGraphPath(const QString& path, GraphCallback done);

private:
    explicit FacebookSession(std::weak_ptr<FacebookSessionDelegate> delegate);

    template<class Fn>
    void report(Fn&& fn)
    {
        if (auto delegate = m_delegate.lock())
            fn(*delegate, *this);
    }
    void acceptReturn(const QUrl& returned);
    void failLogin(const QString& reason, bool cancelled);
    void exchangeCode(const QString& code);
    void didExchange(int status, const QByteArray& body, bool extension);
    void stopReceiver();
    std::shared_ptr<net::HttpRequest> start(const std::shared_ptr<net::DataRequest>& request,
                                            std::function<void(const std::shared_ptr<net::HttpRequest>&, bool ok)> done);

    std::weak_ptr<FacebookSessionDelegate> m_delegate;
    QString m_accessToken;
    QDateTime m_expirationDate;
    QDateTime m_refreshDate;

    QString m_state;
    QString m_codeVerifier;
    QUrl m_redirectUrl;
    std::unique_ptr<QTcpServer> m_receiver;
    base::TimerHandle m_returnTimeOut;
    std::shared_ptr<net::HttpRequest> m_tokenRequest;
    std::vector<std::shared_ptr<net::HttpRequestDelegate>> m_callbacks;
};

}
