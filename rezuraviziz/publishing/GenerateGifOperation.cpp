/*
 * Posts a cine to the current user's Tumblr blog, either as a photo post carrying a GIF or, when
 * no GIF fits, as an HTML link post. start checks that Tumblr is usable and reuses a cached GIF
 * when it is small enough. Otherwise it renders a GIF on the given queue from a snapshot and picks
 * a photo or a link by the result's size. send builds an OAuth 1 signed form request, and
 * requestFinished reads Tumblr's own status from the reply, retrying a refused photo once as a
 * link. Every path ends in finish, which reports at most once unless prepareForTargetDeletion
 * cancelled the operation.
 */
#include "rezuraviziz/publishing/GenerateGifOperation.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/OperationQueue.h"
#include "platform/net/FormRequest.h"
#include "platform/net/OAuth1Signer.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcTumblr, "kelmora.publishing.tumblr")

// "EEE MMM d HH:mm:ss Z yyyy" in the user's locale and time zone, the zone as +hhmm.
QString postDate()
{
    // Example zone: an offset of 19800 seconds is 330 minutes, giving "+0530"; -16200 seconds
    // gives "-0430".
    const QDateTime now = base::currentDateTime().toLocalTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    // Day and month names follow the system locale, and the hand-built zone sits between the time
    // and the year.
    const QLocale locale = QLocale::system();
    return locale.toString(now, QStringLiteral("ddd MMM d HH:mm:ss ")) + zone + locale.toString(now, QStringLiteral(" yyyy"));
}

}

std::shared_ptr<GenerateGifOperation> GenerateGifOperation::operationWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine,
                                                                                    QString commentString, QStringList tags)
{
    // The constructor is private, and the shared_ptr ownership is required because start, send and
    // finish call shared_from_this.
    return std::shared_ptr<GenerateGifOperation>(new GenerateGifOperation(std::move(cine), std::move(commentString), std::move(tags)));
}

GenerateGifOperation::GenerateGifOperation(std::shared_ptr<Rezuraviziz> cine, QString commentString, QStringList tags)
    : m_rezuraviziz(std::move(cine)), m_commentString(std::move(commentString)), m_tags(std::move(tags))
{
}

QString GenerateGifOperation::commaSeparatedTags() const
{
    return MivoJoinTagsWithCommas(m_tags);
}

QString GenerateGifOperation::postTitle() const
{
    // Priority runs: the comment, then the cine's name without tags, then its full name, then
    // empty when there is no cine.
    if (!m_commentString.isEmpty())
        return m_commentString;
    if (m_rezuraviziz && !m_rezuraviziz->nameWithoutTags().isEmpty())
        return m_rezuraviziz->nameWithoutTags();
    return m_rezuraviziz ? m_rezuraviziz->name() : QString();
}

QString GenerateGifOperation::photoCaption() const
{
    // The title and base URL are HTML-escaped before they go into the caption's markup.
    return QStringLiteral("%1 (Taken with <a href='").arg(publishing::escapeHtml(postTitle()))
           + publishing::escapeHtml(MivoGetServiceBaseUrl()) + QStringLiteral("/tumblr'>Kelmora</a>)");
}

QString GenerateGifOperation::linkDescription() const
{
    const QString root = publishing::escapeHtml(MivoGetServiceBaseUrl());
    const QString gif = m_rezuraviziz ? publishing::escapeHtml(m_rezuraviziz->gifHtmlPath()) : QString();
    // Uses the comment alone rather than postTitle, so an empty comment gives an empty paragraph
    // under the image.
    return QStringLiteral("<div><p><img src=\"") + gif + QStringLiteral("\"/></p><p>") + publishing::escapeHtml(m_commentString)
           + QStringLiteral("</p> <br/> <p>(Taken with <a href=\"") + root + QStringLiteral("/tumblr\">") + root
           + QStringLiteral("</a>)</p></div>");
}

QString GenerateGifOperation::whyPostingIsImpossible()
{
    // An empty result means posting is possible. Configuration is checked before the user, so an
    // unconfigured build reports that even when nobody is signed in.
    if (publishing::tumblrApiUrl().isEmpty() || AppUser::tumblrConsumerKey().isEmpty() || AppUser::tumblrSecretKey().isEmpty())
        return QStringLiteral("Tumblr is not configured");
    const auto user = MivoGetCurrentUser();
    if (!user || user->tumblrHostName().isEmpty() || user->tumblrAccessToken().isEmpty())
        return QStringLiteral("the user has no Tumblr blog");
    return {};
}

void GenerateGifOperation::start(base::OperationQueue& renderQueue)
{
    // Nothing can be posted: say so now rather than after rendering a GIF for nothing.
    const QString impossible = whyPostingIsImpossible();
    if (!impossible.isEmpty())
        qCWarning(lcTumblr) << "Tumblr post not sent:" << impossible;
    // Failures are deferred to a later turn of the main loop, so the delegate never hears back
    // from inside start; the weak pointer lets the operation be released first.
    if (!m_rezuraviziz || m_rezuraviziz->objectId().isEmpty() || !impossible.isEmpty()) {
        std::weak_ptr<GenerateGifOperation> weak = shared_from_this();
        base::dispatchMain([weak] {
            if (auto self = weak.lock())
                self->finish(false);
        });
        return;
    }
    const QString cachedGif = m_rezuraviziz->finalGifCachePath();
    const QFileInfo cached(cachedGif);
    if (cached.exists()) {
        // A size that cannot be read counts as small.
        const qint64 size = cached.size();
        // A cached GIF larger than kMaxPhotoGifSize is not posted; the code falls through to the
        // tried check and may render again or post a link.
        if (size < 0 || size <= kMaxPhotoGifSize) {
            postPhoto(cachedGif);
            return;
        }
    }
    const QString cineId = m_rezuraviziz->objectId();
    // An id in the set means a render for this cine is running, because it is marked before
    // rendering and unmarked when the render completes. A second operation for that cine therefore
    // posts a link instead of rendering twice.
    if (triedToGenerate(cineId)) {
        postLink();
        return;
    }
    markTriedToGenerate(cineId, true);
    auto result = std::make_shared<publishing::GifResult>();
    std::weak_ptr<GenerateGifOperation> weak = shared_from_this();
    // The render reads a snapshot taken here: the live cine belongs to the main thread.
    renderQueue.addOperation([snapshot = m_rezuraviziz->gifGeneratorCine(), result](base::Operation&) {
                                 *result = publishing::renderGif(snapshot);
                             },
                             [weak, cineId, result] {
                                 // The mark is cleared even when the operation has gone or been
                                 // cancelled, so the id does not stay in the saved set.
                                 markTriedToGenerate(cineId, false);
                                 auto self = weak.lock();
                                 if (!self || self->m_cancelled)
                                     return;
                                 if (!result->ok) {
                                     qCWarning(lcTumblr) << "GIF render for the Tumblr post of cine" << cineId << "failed";
                                     self->finish(false);
                                 } else if (result->size <= kMaxPhotoGifSize) {
                                     self->postPhoto(result->path);
                                 } else {
                                     self->postLink();
                                 }
                             });
}

void GenerateGifOperation::prepareForTargetDeletion()
{
    // Dropping the delegate and setting m_cancelled make a later render completion and finish do
    // nothing. The request's delegate is detached before cancel so the cancel cannot call back.
    m_delegate.reset();
    m_cancelled = true;
    if (m_request) {
        m_request->setDelegate({});
        m_request->cancel();
        m_request.reset();
    }
}

void GenerateGifOperation::postPhoto(const QString& gifPath)
{
    // When send cannot even start, the failure is reported right away.
    if (!send(Post::Photo, gifPath))
        finish(false);
}

void GenerateGifOperation::postLink()
{
    if (!send(Post::Link, {}))
        finish(false);
}

bool GenerateGifOperation::send(Post kind, const QString& gifPath)
{
    // m_post is set first so requestFinished knows which kind of post answered.
    m_post = kind;
    const auto user = MivoGetCurrentUser();
    const QUrl root = publishing::tumblrApiUrl();
    const QString host = user ? user->tumblrHostName() : QString();
    net::OAuth1Credentials credentials;
    credentials.consumerKey = AppUser::tumblrConsumerKey();
    credentials.consumerSecret = AppUser::tumblrSecretKey();
    if (user) {
        credentials.token = user->tumblrAccessToken();
        credentials.tokenSecret = user->tumblrAccessSecret();
    }
    // The check runs again because the configuration or the signed-in user may have changed while
    // the GIF rendered.
    if (const QString impossible = whyPostingIsImpossible(); !impossible.isEmpty()) {
        qCWarning(lcTumblr) << "Tumblr post not sent:" << impossible;
        return false;
    }
    QUrl url = root;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The host is percent-encoded and StrictMode keeps that encoding, giving "<root
    // path>/v2/blog/<host>/post" after the root's trailing slash is trimmed.
    url.setPath(path + QStringLiteral("/v2/blog/") + QString::fromLatin1(net::OAuth1Signer::percentEncode(host))
                    + QStringLiteral("/post"),
                QUrl::StrictMode);

    auto request = net::FormRequest::make(url);
    if (kind == Post::Photo) {
        // A photo post sends the GIF as file part "data[0]" with a caption and a click-through
        // link. A link post sends an HTML description embedding the GIF path, the share URL and
        // the title.
        request->setFile(QStringLiteral("data[0]"), gifPath);
        request->setField(QStringLiteral("type"), QStringLiteral("photo"));
        if (!m_tags.isEmpty())
            request->setField(QStringLiteral("tags"), commaSeparatedTags());
        request->setField(QStringLiteral("caption"), photoCaption());
        request->setField(QStringLiteral("link"), publishing::shareLink(*m_rezuraviziz));
    } else {
        request->setField(QStringLiteral("type"), QStringLiteral("link"));
        if (!m_tags.isEmpty())
            request->setField(QStringLiteral("tags"), commaSeparatedTags());
        request->setField(QStringLiteral("format"), QStringLiteral("html"));
        request->setField(QStringLiteral("description"), linkDescription());
        request->setField(QStringLiteral("url"), publishing::shareLink(*m_rezuraviziz));
        request->setField(QStringLiteral("name"), postTitle());
    }
    request->setField(QStringLiteral("date"), postDate());
    // The OAuth header is signed for POST on the finished URL, so it is built only after the URL
    // is complete.
    request->addRequestHeader(QStringLiteral("Authorization"),
                              net::OAuth1Signer(credentials).authorizationHeader("POST", url));
    request->setTimeOutSeconds(kPostTimeOutSeconds);
    request->setContinuesInBackground(true);
    request->setDelegate(std::static_pointer_cast<net::HttpRequestDelegate>(shared_from_this()));
    // Stored before start so callbacks from this request pass the identity check.
    m_request = request;
    request->start();
    return true;
}

void GenerateGifOperation::requestFinished(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_request)
        return;
    m_request.reset();
    const QJsonValue reply = MivoDecodeJSONData(request->responseData());
    // Success is judged by meta.status in the JSON body, not by the HTTP status. A missing or
    // unparsable reply gives 0 and counts as a failure.
    const QJsonValue meta = reply.isObject() ? MivoGetJSONValue(reply.toObject(), QStringLiteral("meta")) : QJsonValue();
    const int postStatus = meta.isObject() ? MivoGetJSONValue(meta.toObject(), QStringLiteral("status")).toInt() : 0;
    if (postStatus != 201) {
        // A photo refused with 400 is retried once as a link. The retry sets m_post to Link, so a
        // second 400 ends in failure.
        if (m_post == Post::Photo && postStatus == 400) {
            postLink();
            return;
        }
        qCWarning(lcTumblr) << "Tumblr post refused with post status" << postStatus << "and HTTP status"
                            << request->responseStatusCode();
        finish(false);
        return;
    }
    // Even with post status 201, an HTTP 500 counts as a failure.
    if (request->responseStatusCode() == 500) {
        qCWarning(lcTumblr) << "Tumblr post answered with HTTP status 500";
        finish(false);
        return;
    }
    // m_postedGif is true only when the GIF went out as a photo post, and the analytics event
    // records the same.
    m_postedGif = m_post == Post::Photo;
    MivoTrackEvent(MivoEventTumblrRezuraviziz(), {{QStringLiteral("postedGif"), m_postedGif}});
    finish(true);
}

void GenerateGifOperation::requestFailed(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_request)
        return;
    m_request.reset();
    qCWarning(lcTumblr) << "Tumblr post failed with transport error" << static_cast<int>(request->error());
    finish(false);
}

void GenerateGifOperation::finish(bool succeeded)
{
    // Reports at most once, and a cancelled operation stays silent.
    if (m_finished || m_cancelled)
        return;
    m_finished = true;
    // Keeps the operation alive through the delegate call, which may release it.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) {
        if (succeeded)
            delegate->didGenerateGifForGifOperation(*this);
        else
            delegate->failedToGenerateGifForGifOperation(*this);
    }
}

bool GenerateGifOperation::triedToGenerate(const QString& cineId)
{
    const auto state = MivoGetInterfaceState();
    return state && state->triedToGenerateGifIds().contains(cineId);
}

void GenerateGifOperation::markTriedToGenerate(const QString& cineId, bool tried)
{
    const auto state = MivoGetInterfaceState();
    if (!state)
        return;
    // The set is copied, edited, written back and saved. With no interface state nothing is
    // recorded, so triedToGenerate returns false and every operation renders.
    QSet<QString> ids = state->triedToGenerateGifIds();
    if (tried)
        ids.insert(cineId);
    else
        ids.remove(cineId);
    state->setTriedToGenerateGifIds(ids);
    state->save();
}
