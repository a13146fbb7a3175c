/*
 * Builds and sends a SocialRequest. performRequestWithHandler turns the service, method,
 * parameters, parts and account credential into a Transfer, an HttpRequest carrying a prepared
 * body. For Twitter it signs the Transfer with OAuth 1.0, then starts it. A TransferDelegate
 * forwards the transfer's finish or failure to finish, which hands one Response to the handler.
 * From send until finish, the request keeps itself alive through m_keepAlive and holds both the
 * transfer and its delegate.
 */
#include "platform/services/SocialRequest.h"

#include "platform/base/Settings.h"
#include "platform/net/Loopback.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace services {

// One HTTP exchange with a prepared body.
class SocialRequest::Transfer final : public net::HttpRequest {
public:
    static std::shared_ptr<Transfer> make(const QUrl& url, QByteArray method)
    {
        // The constructor is private, so make uses new directly instead of make_shared.
        return std::shared_ptr<Transfer>(new Transfer(url, std::move(method)));
    }

    void setBody(QByteArray body, QString contentType)
    {
        m_body = std::move(body);
        // performRequestWithHandler calls this only when there are no parts, so the header never
        // meets a multipart body.
        addRequestHeader(QStringLiteral("Content-Type"), contentType);
    }
    void addPart(const QString& name, const QByteArray& data, const QString& type = {}, const QString& fileName = {})
    {
        m_parts.push_back({data, name, type, fileName});
    }

private:
    Transfer(const QUrl& url, QByteArray method) : net::HttpRequest(url), m_method(std::move(method)) {}

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString&) override
    {
        // Without parts, the stored method and body go out as they are; a GET sends an empty body.
        if (m_parts.empty())
            return manager.sendCustomRequest(request, m_method, m_body);
        // Anything with parts is sent as POST whatever m_method says; performRequestWithHandler
        // adds parts only for POST.
        auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        for (const Part& p : m_parts) {
            QByteArray disposition = "form-data; name=\"" + quoted(p.name) + '"';
            if (!p.fileName.isEmpty())
                disposition += "; filename=\"" + quoted(p.fileName) + '"';
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!p.type.isEmpty())
                part.setHeader(QNetworkRequest::ContentTypeHeader, p.type);
            part.setBody(p.data);
            multiPart->append(part);
        }
        QNetworkReply* reply = manager.post(request, multiPart.get());
        // The multipart must outlive the upload, so after post it is handed to the reply and freed
        // with it; the unique_ptr owns it until then.
        multiPart.release()->setParent(reply);
        return reply;
    }

    // Names inside a quoted header value cannot end it early.
    static QByteArray quoted(const QString& text)
    {
        // Example: a file named a"b.jpg is sent as a%22b.jpg, and CR and LF become %0D and %0A, so
        // the value stays on one header line.
        return text.toUtf8().replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    }

    QByteArray m_method;
    QByteArray m_body;
    std::vector<Part> m_parts;
};

namespace {

// Hears the transfer for its request, which it does not own.
class TransferDelegate final : public net::HttpRequestDelegate {
public:
    explicit TransferDelegate(std::function<void(const SocialRequest::Response&)> done) : m_done(std::move(done)) {}

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override
    {
        // A finished transfer gives transportError false and keeps its body whatever the status
        // code; a failed one keeps only the status code, which is 0 when no response arrived.
        m_done({request->responseStatusCode(), request->responseData(), false});
    }
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override
    {
        m_done({request->responseStatusCode(), {}, true});
    }

private:
    std::function<void(const SocialRequest::Response&)> m_done;
};

QByteArray formEncoded(const net::QueryPairs& pairs)
{
    QByteArray encoded;
    // Pairs keep their order and any duplicates, joined with &. Example: {q: cats}, {n: 1} give
    // q=cats&n=1, and no pairs give an empty array.
    for (const auto& [name, value] : pairs) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += net::OAuth1Signer::percentEncode(name) + '=' + net::OAuth1Signer::percentEncode(value);
    }
    return encoded;
}

}

std::shared_ptr<SocialRequest> SocialRequest::make(SocialService service, Method method, QUrl url,
                                                   net::QueryPairs parameters)
{
    return std::shared_ptr<SocialRequest>(new SocialRequest(service, method, std::move(url), std::move(parameters)));
}

SocialRequest::SocialRequest(SocialService service, Method method, QUrl url, net::QueryPairs parameters)
    : m_service(service)
    , m_method(method)
    , m_url(net::requireHttpsUnlessLoopback(std::move(url)))
    , m_parameters(std::move(parameters))
{
}

void SocialRequest::addMultipartData(QByteArray data, QString name, QString type, QString fileName)
{
    m_parts.push_back({std::move(data), std::move(name), std::move(type), std::move(fileName)});
}

void SocialRequest::performRequestWithHandler(Handler handler)
{
    m_handler = std::move(handler);
    // Held until finish, so a caller that drops its pointer right after this call does not destroy
    // the request mid-transfer; make is the only way to build one, so shared_from_this always
    // finds an owner.
    m_keepAlive = shared_from_this();

    net::QueryPairs parameters = m_parameters;
    // Only Twitter is signed with OAuth 1.0; each other service gets the account's access token as
    // an ordinary access_token parameter, and none when the token is empty.
    const bool oauth1 = m_service == SocialService::Twitter;
    if (!oauth1 && !m_account.credential.accessToken.isEmpty())
        parameters.append({QStringLiteral("access_token"), m_account.credential.accessToken});

    QUrl url = m_url;
    const bool get = m_method == Method::Get;
    // GET parameters go after any query already in the URL. Example: …/api?a=1 with {b: 2} becomes
    // …/api?a=1&b=2.
    if (get && !parameters.isEmpty()) {
        const QByteArray existing = url.query(QUrl::FullyEncoded).toUtf8();
        const QByteArray query = (existing.isEmpty() ? QByteArray() : existing + '&') + formEncoded(parameters);
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    // A POST without parts is a url-encoded form; a POST with parts puts each parameter into its
    // own text part, ahead of the data parts.
    const bool formBody = !get && m_parts.empty();

    auto transfer = Transfer::make(url, get ? "GET" : "POST");
    if (formBody)
        transfer->setBody(formEncoded(parameters), QStringLiteral("application/x-www-form-urlencoded"));
    else if (!get) {
        for (const auto& [name, value] : std::as_const(parameters))
            transfer->addPart(name, value.toUtf8());
        for (const Part& part : m_parts)
            transfer->addPart(part.name, part.data, part.type, part.fileName);
    }
    if (oauth1) {
        const net::OAuth1Signer signer({base::setting(QStringLiteral("twitterConsumerKey")),
                                        base::setting(QStringLiteral("twitterConsumerSecret")),
                                        m_account.credential.oauthToken, m_account.credential.oauthTokenSecret});
        // Only a url-encoded form body adds its parameters to the signature; for GET they are
        // already in the URL handed to the signer, and multipart fields are left out.
        transfer->addRequestHeader(QStringLiteral("Authorization"),
                                   signer.authorizationHeader(get ? "GET" : "POST", url,
                                                              formBody ? parameters : net::QueryPairs {}));
    }

    // The raw this inside the lambda is valid because m_keepAlive holds the request until finish
    // runs.
    m_transferDelegate = std::make_shared<TransferDelegate>([this](const Response& response) { finish(response); });
    transfer->setDelegate(m_transferDelegate);
    m_transfer = transfer;
    transfer->start();
}

void SocialRequest::finish(const Response& response)
{
    // The keep-alive moves into a local, so this object survives until the handler has run even
    // when that was the last reference; because the handler is taken out, a second finish does
    // nothing.
    const auto keep = std::exchange(m_keepAlive, nullptr);
    m_transfer.reset();
    if (auto handler = std::exchange(m_handler, {}))
        handler(response);
}

}
