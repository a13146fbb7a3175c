/*
 * Signs the user in to Tumblr with a username and password exchanged for an OAuth 1 access token
 * (x_auth client_auth), then fetches the account's blogs and keeps the primary one. The consumer
 * key and secret and both hosts come from settings, and sign-in only starts when all four are
 * present. The steps are chained: the login alert, then handleTumblrAlertView posting the token
 * request, then didAuthenticateWithTumblr, then a signed user info request, then
 * didGetTumblrPrimaryBlogInfo, then notifyDidLoginTumblr. Only one request is tracked at a time,
 * in m_tumblrRequest, and a reply for any other request is ignored. A failed network step offers a
 * retry alert, while a cancel ends the attempt and tells the delegates.
 */
#include "rezuraviziz/model/AppUser.h"

#include "platform/base/Settings.h"
#include "platform/kit/AlertView.h"
#include "platform/net/DataRequest.h"
#include "platform/net/Loopback.h"
#include "platform/net/OAuth1Signer.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/ModelJSON.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace {

Q_LOGGING_CATEGORY(lcTumblr, "kelmora.model.tumblr")

constexpr qint64 maxTumblrReplyBytes = 1024 * 1024;

// An https address under the configured host (plain http stays only for loopback test servers); empty when the
// host is not set.
QUrl tumblrUrl(const char* hostSetting, const QString& path)
{
    QString root = base::setting(QString::fromLatin1(hostSetting)).trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QUrl url(root + path);
    // With an empty root the URL would be the bare path, which has no host and is refused here.
    if (root.isEmpty() || !url.isValid() || url.host().isEmpty())
        return {};
    return net::requireHttpsUnlessLoopback(url);
}

// Joins the pairs with '&' in the order given, encoding names and values with the same OAuth 1
// percent-encoding the signer uses. Under that encoding a space becomes %20, so {"a", "b c"} gives
// "a=b%20c".
QByteArray formEncode(const net::QueryPairs& pairs)
{
    QByteArray body;
    for (const auto& [name, value] : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += net::OAuth1Signer::percentEncode(name) + '=' + net::OAuth1Signer::percentEncode(value);
    }
    return body;
}

}

QString AppUser::tumblrConsumerKey()
{
    // Read from settings on each call; the result is empty when the setting is absent.
    return base::setting(QStringLiteral("tumblrConsumerKey"));
}

QString AppUser::tumblrSecretKey()
{
    return base::setting(QStringLiteral("tumblrConsumerSecret"));
}

QUrl AppUser::tumblrAccessTokenUrl()
{
    return tumblrUrl("tumblrWebUrl", QStringLiteral("/oauth/access_token"));
}

QUrl AppUser::tumblrUserInfoUrl()
{
    return tumblrUrl("tumblrApiUrl", QStringLiteral("/v2/user/info"));
}

bool AppUser::isTumblrConfigured()
{
    // An empty URL from tumblrUrl stands for a missing or unusable host setting.
    return !tumblrConsumerKey().isEmpty() && !tumblrSecretKey().isEmpty() && !tumblrAccessTokenUrl().isEmpty()
        && !tumblrUserInfoUrl().isEmpty();
}

QString AppUser::tumblrHostName() const
{
    // Empty until a sign-in has chosen a primary blog.
    if (m_tumblrPrimaryBlogInfo.isEmpty())
        return QString();
    const QString address = MivoGetStringValue(MivoGetJSONValue(m_tumblrPrimaryBlogInfo, QStringLiteral("url")));
    const QUrl url(address);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return QString(address).remove(QStringLiteral("http://")).remove(QLatin1Char('/'));
}

void AppUser::logoutFromTumblr()
{
    m_tumblrEmail = QString();
    m_tumblrPassword = QString();
    m_tumblrAccessToken = QString();
    m_tumblrAccessSecret = QString();
    m_tumblrPrimaryBlogInfo = {};
}

void AppUser::authorizeWithTumblr()
{
    // Guards against a second login alert or request while one attempt is still running.
    if (m_isAuthorizingTumblr)
        return;
    if (!isTumblrConfigured()) {
        qCWarning(lcTumblr) << "Tumblr sign-in is not configured: the consumer key and secret and the Tumblr hosts are settings";
        // The not-configured path never sets m_isAuthorizingTumblr, so authorization can be tried
        // again right away.
        kit::AlertView::make(QStringLiteral("Tumblr"), QStringLiteral("Tumblr sign-in is not configured."), {},
                             MivoGetLocalizedText(80))->show();
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.failedToLoginTumblrForAppUser(user); });
        return;
    }
    m_isAuthorizingTumblr = true;
    auto alert = kit::AlertView::make(QStringLiteral("Tumblr"), QStringLiteral(""),
                                      std::static_pointer_cast<kit::AlertViewDelegate>(sharedSelf()),
                                      MivoGetLocalizedText(60), {MivoGetLocalizedText(61)});
    alert->setAlertViewStyle(kit::AlertView::Style::LoginAndPasswordInput);
    // Fields are prefilled from the last attempt. The password was cleared once its request was
    // built, so it is normally empty.
    alert->textFieldAtIndex(0)->setText(m_tumblrEmail);
    alert->textFieldAtIndex(0)->setPlaceholder(MivoGetLocalizedText(138));
    alert->textFieldAtIndex(1)->setText(m_tumblrPassword);
    for (int field : {0, 1})
        alert->textFieldAtIndex(field)->setClearButtonMode(kit::TextField::ViewMode::WhileEditing);
    // Kept so clickedButtonAtIndex can tell this alert from the retry alert.
    m_tumblrLoginAlert = alert;
    alert->show();
}

void AppUser::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // The login alert is handled only while an attempt is running; any other alert that is not the
    // retry alert is ignored.
    if (m_isAuthorizingTumblr && &alert == m_tumblrLoginAlert.get())
        handleTumblrAlertView(alert, index);
    else if (&alert == m_tumblrRetryAlertView.get())
        handleTumblrRetryAlertView(alert, index);
}

void AppUser::handleTumblrAlertView(kit::AlertView& alert, int index)
{
    // Dropped first, so the same alert cannot route another click here.
    m_tumblrLoginAlert.reset();
    if (index == alert.cancelButtonIndex()) {
        notifyFailedToLoginTumblr(true);
        return;
    }
    m_tumblrEmail = alert.textFieldAtIndex(0)->text();
    m_tumblrPassword = alert.textFieldAtIndex(1)->text();

    // A new login starts clean: a reply that cannot be used must not leave the last login's token standing.
    m_tumblrAccessToken = QString();
    m_tumblrAccessSecret = QString();

    // The same list feeds the body and the signature, so the signed parameters match what is sent.
    const net::QueryPairs fields = {
        {QStringLiteral("x_auth_username"), m_tumblrEmail},
        {QStringLiteral("x_auth_password"), m_tumblrPassword},
        {QStringLiteral("x_auth_mode"), QStringLiteral("client_auth")},
    };
    // The password lives only in this request.
    m_tumblrPassword = QString();
    const QUrl url = tumblrAccessTokenUrl();
    auto request = net::DataRequest::make(url, "POST");
    request->setMaxResponseBytes(maxTumblrReplyBytes);
    request->setBody(formEncode(fields), QStringLiteral("application/x-www-form-urlencoded"));
    // No token exists yet, so the request is signed with the consumer key and secret alone.
    const net::OAuth1Signer signer({tumblrConsumerKey(), tumblrSecretKey(), QString(), QString()});
    request->addRequestHeader(QStringLiteral("Authorization"), signer.authorizationHeader("POST", url, fields));
    // The password was blanked in the member before this call; from here on it exists only in the
    // request body.
    startTumblrRequest(request, &AppUser::didAuthenticateWithTumblr);
}

void AppUser::startTumblrRequest(const std::shared_ptr<net::DataRequest>& request,
                                 void (AppUser::*finished)(const std::shared_ptr<net::HttpRequest>&))
{
    // The callbacks hold a weak reference, so a user that is destroyed while a request is in
    // flight is simply not called.
    std::weak_ptr<AppUser> weak = sharedSelf();
    // Replacing m_tumblrCallbacks and m_tumblrRequest makes any earlier request stale: its replies
    // fail the equality checks below.
    m_tumblrCallbacks = net::RequestCallbacks::make(
        [weak, finished](const std::shared_ptr<net::HttpRequest>& r) {
            if (auto self = weak.lock(); self && self->m_tumblrRequest == r)
                ((*self).*finished)(r);
        },
        [weak](const std::shared_ptr<net::HttpRequest>& r) {
            auto self = weak.lock();
            if (!self || self->m_tumblrRequest != r)
                return;
            qCInfo(lcTumblr) << "A Tumblr sign-in request failed:" << r->errorString();
            self->m_tumblrRequest.reset();
            // A network failure is never final: it leads to the retry alert.
            self->notifyFailedToLoginTumblr(false);
        });
    request->setDelegate(m_tumblrCallbacks);
    m_tumblrRequest = request;
    requestQueue().addRequest(request);
}

void AppUser::didAuthenticateWithTumblr(const std::shared_ptr<net::HttpRequest>& request)
{
    // Cleared first, so a late duplicate reply is not taken as current.
    m_tumblrRequest.reset();
    const int status = request->responseStatusCode();
    // The reply is form-encoded; its pairs are taken by name, in whatever order they come.
    const QUrlQuery reply(QString::fromUtf8(request->responseData()));
    const QString token = reply.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
    const QString secret = reply.queryItemValue(QStringLiteral("oauth_token_secret"), QUrl::FullyDecoded);
    // A 200 status alone is not enough: both token and secret must be present.
    if (status != 200 || token.isEmpty() || secret.isEmpty()) {
        qCInfo(lcTumblr) << "The Tumblr token request was refused or unreadable: status" << status;
        notifyFailedToLoginTumblr(false);
        return;
    }
    m_tumblrAccessToken = token;
    m_tumblrAccessSecret = secret;
    // The saved token now signs the user info request.
    internalGetTumblrPrimaryBlogInfo();
}

void AppUser::internalGetTumblrPrimaryBlogInfo()
{
    const QUrl url = tumblrUserInfoUrl();
    auto request = net::DataRequest::make(url, "GET");
    request->setMaxResponseBytes(maxTumblrReplyBytes);
    const net::OAuth1Signer signer({tumblrConsumerKey(), tumblrSecretKey(), m_tumblrAccessToken, m_tumblrAccessSecret});
    request->addRequestHeader(QStringLiteral("Authorization"), signer.authorizationHeader("GET", url));
    startTumblrRequest(request, &AppUser::didGetTumblrPrimaryBlogInfo);
}

void AppUser::didGetTumblrPrimaryBlogInfo(const std::shared_ptr<net::HttpRequest>& request)
{
    m_tumblrRequest.reset();
    const QJsonObject reply = QJsonDocument::fromJson(request->responseData()).object();
    // meta.status is read from the JSON body; a missing or non-numeric value counts as 0 and fails
    // the check.
    const int status = MivoGetIntValue(reply.value(QStringLiteral("meta")).toObject().value(QStringLiteral("status"))).value_or(0);
    const QJsonArray blogs = reply.value(QStringLiteral("response")).toObject().value(QStringLiteral("user")).toObject()
                                 .value(QStringLiteral("blogs")).toArray();
    if (status != 200 || blogs.isEmpty()) {
        qCInfo(lcTumblr) << "Tumblr gave no blogs: status" << status;
        notifyFailedToLoginTumblr(false);
        return;
    }
    // Starts from the first blog, and the last blog marked primary wins. For blogs [A,
    // B(primary)], B is kept.
    QJsonObject primary = blogs.first().toObject();
    for (const QJsonValue& blog : blogs) {
        if (MivoGetBoolValue(blog.toObject().value(QStringLiteral("primary"))).value_or(false))
            primary = blog.toObject();
    }
    m_tumblrPrimaryBlogInfo = primary;
    notifyDidLoginTumblr();
}

void AppUser::notifyDidLoginTumblr()
{
    // Ends the attempt, so a later authorizeWithTumblr can run again.
    m_isAuthorizingTumblr = false;
    m_didAuthorizeTumblr = true;
    m_tumblrPassword = QString();
    if (const auto appData = MivoGetAppData())
        appData->defaultSharingOptions()->setSharingOnTumblr(true);
    tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didLoginTumblrForAppUser(user); });
}

void AppUser::notifyFailedToLoginTumblr(bool final)
{
    m_isAuthorizingTumblr = false;
    // final means the user cancelled, either at the login alert or at the retry alert; only then
    // are the delegates told of the failure.
    if (final) {
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.failedToLoginTumblrForAppUser(user); });
        return;
    }
    // The retry alert is kept in a member so clickedButtonAtIndex can route its click.
    m_tumblrRetryAlertView = kit::AlertView::make(QStringLiteral("Tumblr"), MivoGetLocalizedText(65),
                                                  std::static_pointer_cast<kit::AlertViewDelegate>(sharedSelf()),
                                                  MivoGetLocalizedText(60), {MivoGetLocalizedText(66)});
    m_tumblrRetryAlertView->show();
}

void AppUser::handleTumblrRetryAlertView(kit::AlertView& alert, int index)
{
    // Dropped before branching. Retrying reopens the login alert with the saved email, and the
    // password has to be typed again.
    m_tumblrRetryAlertView.reset();
    if (index == alert.cancelButtonIndex())
        notifyFailedToLoginTumblr(true);
    else
        authorizeWithTumblr();
}

void AppUser::copyTumblrAuthDataFromUser(const AppUser& other)
{
    // Copies the email, token, secret, primary blog and authorized flag. The password is not
    // copied.
    m_tumblrEmail = other.m_tumblrEmail;
    m_tumblrAccessSecret = other.m_tumblrAccessSecret;
    m_tumblrAccessToken = other.m_tumblrAccessToken;
    m_tumblrPrimaryBlogInfo = other.m_tumblrPrimaryBlogInfo;
    m_didAuthorizeTumblr = other.m_didAuthorizeTumblr;
}
