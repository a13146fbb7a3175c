/*
 * Supplies the shared thumbnail loader. By default, the loader GETs an http or https URL, limits
 * the body to ThumbnailLoader::maximumSize bytes and decodes it into a QImage; setShared can
 * replace this loader. Each Completion keeps itself alive through self until its request reports,
 * then passes the image to done once. The image is null on any failure.
 */
#include "rezuraviziz/foundationkit/ThumbnailLoader.h"

#include "platform/base/Dispatch.h"
#include "platform/net/HttpRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

class GetRequest final : public net::HttpRequest {
public:
    static std::shared_ptr<GetRequest> make(const QUrl& url) { return std::shared_ptr<GetRequest>(new GetRequest(url)); }

protected:
    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString&) override
    {
        return manager.get(request);
    }
    bool receive(const QByteArray& bytes) override
    {
        m_size += bytes.size();
        // The byte count is a running total across chunks. Once it passes maximumSize, receive
        // returns false without handing the chunk to the base class.
        return m_size <= ThumbnailLoader::maximumSize && net::HttpRequest::receive(bytes);
    }

private:
    explicit GetRequest(const QUrl& url) : net::HttpRequest(url) {}
    qint64 m_size = 0;
};

class Completion final : public net::HttpRequestDelegate {
public:
    explicit Completion(std::function<void(const QImage&)> done) : m_done(std::move(done)) {}
    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override
    {
        // A request that did not succeed, or bytes that do not decode, give a null image.
        finish(request->succeeded() ? QImage::fromData(request->responseData()) : QImage());
    }
    void requestFailed(const std::shared_ptr<net::HttpRequest>&) override { finish({}); }

    std::shared_ptr<Completion> self;

private:
    void finish(const QImage& image)
    {
        // Moving self into a local keeps the object alive until this call ends. exchange clears
        // m_done, so done runs at most once even if both callbacks fire.
        auto keep = std::move(self);
        if (m_done)
            std::exchange(m_done, nullptr)(image);
    }
    std::function<void(const QImage&)> m_done;
};

class HttpThumbnailLoader final : public ThumbnailLoader {
public:
    void load(const QUrl& url, std::function<void(const QImage&)> done) override
    {
        // Any other scheme reports a null image later on the main thread, never before load
        // returns.
        if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
            base::dispatchMain([done = std::move(done)] { done({}); });
            return;
        }
        auto completion = std::make_shared<Completion>(std::move(done));
        completion->self = completion;   // kept until the request reports
        auto request = GetRequest::make(url);
        request->setDelegate(completion);
        request->start();
    }
};

std::shared_ptr<ThumbnailLoader>& installed()
{
    static std::shared_ptr<ThumbnailLoader> loader;
    return loader;
}

}

ThumbnailLoader& ThumbnailLoader::shared()
{
    // The default is created on first use, so a loader set earlier with setShared is kept. Setting
    // null brings back the default on the next call.
    if (!installed())
        installed() = std::make_shared<HttpThumbnailLoader>();
    return *installed();
}

void ThumbnailLoader::setShared(std::shared_ptr<ThumbnailLoader> loader)
{
    installed() = std::move(loader);
}
