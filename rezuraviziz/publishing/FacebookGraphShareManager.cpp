/*
 * Turns queued Facebook actions into Graph API HTTP requests and sends them strictly one at a
 * time. publishAction appends to m_actionsQueue and calls startNextRequest, which takes the front
 * action, builds its request through buildRequest and FacebookActionRequest::forAction, and makes
 * this manager the request's delegate. requestFinished or requestFailed classify the outcome and
 * pass it to finishCurrent, which pops the action, reports to the delegate and starts the next
 * one. The front action stays queued while its request is in flight.
 */
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"

#include "platform/base/Dispatch.h"
#include "platform/net/FormRequest.h"
#include "platform/net/MethodRequest.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/publishing/PublishingServices.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcFacebook, "kelmora.publishing.facebook")

constexpr char kNamespace[] = "veredudeza:";

// Like and Follow map to Facebook's built-in og.* actions; the rest are custom names under the app
// namespace. A value outside the enum yields an empty name, which buildRequest refuses.
QString nameOfKind(FacebookGraphActionKind kind)
{
    switch (kind) {
    case FacebookGraphActionKind::Like: return QStringLiteral("og.likes");
    case FacebookGraphActionKind::Comment: return QStringLiteral("comment");
    case FacebookGraphActionKind::Create: return QStringLiteral("create");
    case FacebookGraphActionKind::Follow: return QStringLiteral("og.follows");
    case FacebookGraphActionKind::Delete: return QStringLiteral("delete");
    case FacebookGraphActionKind::See: return QStringLiteral("see");
    case FacebookGraphActionKind::Repost: return QStringLiteral("repost");
    }
    return {};
}

// The Open Graph object of a cine: the reposted cine's page for a repost.
QString objectUrl(const Rezuraviziz* cine)
{
    // A repost whose original context has an id points at that cine's page instead. A null cine
    // gives an empty id, so the URL ends in "/showOG/".
    QString id = cine ? cine->objectId() : QString();
    if (cine && cine->originalRezuravizizContext() && !cine->originalRezuravizizContext()->objectId().isEmpty())
        id = cine->originalRezuravizizContext()->objectId();
    return MivoGetServiceBaseUrl() + QStringLiteral("/showOG/%1").arg(id);
}

}

FacebookActionRequest FacebookActionRequest::forAction(const FacebookGraphAction& action, const QString& accessToken)
{
    FacebookActionRequest request;
    const auto kind = action.kind();
    request.actionName = nameOfKind(kind);
    // Built-in actions take no namespace, so Like posts to "/me/og.likes" while Comment posts to
    // "/me/veredudeza:comment".
    const bool bare = kind == FacebookGraphActionKind::Like || kind == FacebookGraphActionKind::Follow;
    request.actionNamespace = bare ? QString() : QString::fromLatin1(kNamespace);
    request.method = kind == FacebookGraphActionKind::Delete ? QByteArrayLiteral("DELETE") : QByteArrayLiteral("POST");
    // Create posts a video upload to the user's videos rather than an action, and Delete targets
    // "/" followed by the stored Facebook action id.
    if (kind == FacebookGraphActionKind::Create)
        request.path = QStringLiteral("/me/videos");
    else if (kind == FacebookGraphActionKind::Delete)
        request.path = QLatin1Char('/') + action.facebookActionId();
    else
        request.path = QStringLiteral("/me/%1%2").arg(request.actionNamespace, request.actionName);

    // The cast yields null when the action's subject is not a Rezuraviziz; objectUrl and the
    // Create fields both accept a null cine.
    const auto* cine = dynamic_cast<const Rezuraviziz*>(action.rezuraviziz().get());
    auto add = [&](const QString& key, const QString& value) { request.fields.append({key, value}); };
    switch (kind) {
    case FacebookGraphActionKind::Like:
    case FacebookGraphActionKind::Comment:
    case FacebookGraphActionKind::See:
        // Without a token, Like, Comment and See get no fields at all, which makes buildRequest
        // refuse them. Like names its object under "object", while Comment and See use "kelmora".
        if (accessToken.isEmpty())
            break;
        add(kind == FacebookGraphActionKind::Like ? QStringLiteral("object") : QStringLiteral("kelmora"), objectUrl(cine));
        if (!action.message().isEmpty())
            add(QStringLiteral("message"), action.message());
        add(QStringLiteral("access_token"), accessToken);
        break;
    // Create adds its fields even when the token is empty, so it goes out with an empty
    // access_token. A missing cine leaves "file" empty, which buildRequest rejects.
    case FacebookGraphActionKind::Create:
        add(QStringLiteral("title"), cine ? cine->name() : QString());
        add(QStringLiteral("description"), QStringLiteral("Created with ") + MivoGetServiceBaseUrl());
        add(QStringLiteral("file"), cine ? cine->finalMovieFilePath() : QString());
        add(QStringLiteral("contentType"), QStringLiteral("video/quicktime"));
        add(QStringLiteral("access_token"), accessToken);
        break;
    case FacebookGraphActionKind::Follow:
        if (accessToken.isEmpty())
            break;
        add(QStringLiteral("profile"),
            MivoGetServiceBaseUrl() + QStringLiteral("/web/user/%1").arg(action.user() ? action.user()->objectId() : QString()));
        add(QStringLiteral("access_token"), accessToken);
        break;
    case FacebookGraphActionKind::Delete:
        if (!accessToken.isEmpty())
            add(QStringLiteral("access_token"), accessToken);
        break;
    // Repost never gets fields, so buildRequest always refuses it and it ends as a failure.
    case FacebookGraphActionKind::Repost:
        break;
    }
    return request;
}

QString FacebookActionRequest::rewriteMentions(QString message, const std::vector<std::shared_ptr<AppUser>>& users)
{
    for (const auto& user : users) {
        if (!user)
            continue;
        const QString facebookId = MivoGetStringValue(user->facebookUserData().value(QStringLiteral("id")));
        if (facebookId.isEmpty())
            continue;
        const QString mention = QLatin1Char('@') + user->name();
        // Each later user is searched in the already rewritten text. Example: users Ann (id 7) and
        // Bo (no id) with "hi @ann and @Ann" give "hi @[7] and @Ann", and Bo is skipped.
        const qsizetype at = message.indexOf(mention, 0, Qt::CaseInsensitive);
        if (at >= 0)
            message.replace(at, mention.size(), QStringLiteral("@[%1]").arg(facebookId));
    }
    return message;
}

std::shared_ptr<FacebookGraphAction> FacebookGraphShareManager::createActionWithRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                                           const std::shared_ptr<Comment>& comment)
{
    // A null cine gives an action with no subject, whose upload forAction leaves with an empty
    // title and file.
    auto action = std::make_shared<FacebookGraphAction>();
    action->setKind(FacebookGraphActionKind::Create);
    if (cine) {
        auto subject = cine->copy();
        subject->setSharingOptions(std::make_shared<SharingOptions>());
        subject->setFileId(cine->fileId());
        subject->setupCachedTempPaths();
        action->setRezuraviziz(subject);
    }
    action->setMessage(comment ? comment->text() : QString());
    return action;
}

std::shared_ptr<FacebookGraphShareManager> FacebookGraphShareManager::manager()
{
    // The constructor is private, and the manager must be owned by a shared_ptr because
    // startNextRequest and finishCurrent call shared_from_this.
    return std::shared_ptr<FacebookGraphShareManager>(new FacebookGraphShareManager());
}

FacebookGraphShareManager::~FacebookGraphShareManager()
{
    if (m_currentRequest)
        m_currentRequest->cancel();
}

void FacebookGraphShareManager::publishAction(const std::shared_ptr<FacebookGraphAction>& action)
{
    if (!action)
        return;
    // If a request is already in flight, startNextRequest returns at once and the action waits its
    // turn.
    m_actionsQueue.push_back(action);
    startNextRequest();
}

void FacebookGraphShareManager::clearActions()
{
    if (m_currentRequest) {
        // Detaching before cancelling matters because m_currentRequest is still set during cancel,
        // so a callback from the cancel would otherwise pass the identity checks in
        // requestFinished or requestFailed.
        m_currentRequest->setDelegate({});
        m_currentRequest->cancel();
    }
    m_currentRequest.reset();
    m_currentAction.reset();
    m_actionsQueue.clear();
    // Raising the generation turns any deferred failure already scheduled by startNextRequest into
    // a no-op.
    ++m_generation;
}

void FacebookGraphShareManager::startNextRequest()
{
    const auto user = MivoGetCurrentUser();
    const bool authorised = user && user->isAuthorizedWithFacebook();
    // A busy manager or an empty queue just returns. Losing Facebook authorisation, or the token
    // below, drops the whole queue, including the request in flight, without any delegate report.
    if (m_currentAction || m_actionsQueue.empty() || !authorised) {
        if (!authorised)
            clearActions();
        return;
    }
    if (user->facebookAccessToken().isEmpty()) {
        clearActions();
        return;
    }
    // The action stays at the front of the queue while it is in flight; finishCurrent removes it.
    m_currentAction = m_actionsQueue.front();
    m_currentRequest = buildRequest(*m_currentAction, *user);
    if (!m_currentRequest) {
        // Nothing can be sent (Facebook is not configured, or the action has nothing to send): the action fails
        // on a later turn of the main loop, as a transport failure would.
        std::weak_ptr<FacebookGraphShareManager> weak = shared_from_this();
        // The lambda captures the action and generation, so the deferred failure fires only if
        // that same action is still current and no clearActions ran meanwhile. The weak pointer
        // lets the manager be destroyed first.
        base::dispatchMain([weak, action = m_currentAction, generation = m_generation] {
            auto self = weak.lock();
            if (self && self->m_generation == generation && self->m_currentAction == action)
                self->finishCurrent(false, {});
        });
        return;
    }
    m_currentRequest->setContinuesInBackground(true);
    m_currentRequest->setUserInfo({{QStringLiteral("action"), QVariant::fromValue(static_cast<int>(m_currentAction->kind()))}});
    // With the manager as delegate, results come back through requestFinished and requestFailed.
    m_currentRequest->setDelegate(std::static_pointer_cast<net::HttpRequestDelegate>(shared_from_this()));
    m_currentRequest->start();
}

std::shared_ptr<net::HttpRequest> FacebookGraphShareManager::buildRequest(const FacebookGraphAction& action, const AppUser& user) const
{
    const QUrl root = publishing::facebookGraphUrl();
    // The call is computed before the configuration check so the warning can name the action.
    const auto call = FacebookActionRequest::forAction(action, user.facebookAccessToken());
    if (root.isEmpty()) {
        qCWarning(lcFacebook) << "Facebook action" << call.actionName << "not sent: Facebook is not configured";
        return nullptr;
    }
    if (call.actionName.isEmpty() || call.fields.isEmpty()) {
        qCWarning(lcFacebook) << "Facebook action of kind" << static_cast<int>(action.kind()) << "has nothing to send";
        return nullptr;
    }
    QUrl url = root;
    QString path = url.path();
    // The trailing slash is trimmed so the join never doubles it: root path "/v2/" plus
    // "/me/og.likes" gives "/v2/me/og.likes".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + call.path);

    // DELETE carries its fields in the query string. Keys and values are percent-encoded and
    // joined with '&' after a leading '?', which mid(1) strips. StrictMode keeps that encoding as
    // built, so one access_token field with value t gives "access_token=t".
    if (call.method == "DELETE") {
        QString query;
        for (const auto& [key, value] : call.fields) {
            query += query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
            query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(query.mid(1), QUrl::StrictMode);
        return net::MethodRequest::make("DELETE", url);
    }
    auto request = net::FormRequest::make(url);
    for (const auto& [key, value] : call.fields) {
        // The "file" field is attached as a file part read from that path; every other field is a
        // plain form value.
        if (key == QLatin1String("file")) {
            if (value.isEmpty()) {
                qCWarning(lcFacebook) << "Facebook upload has no rendered movie";
                return nullptr;
            }
            request->setFile(key, value);
        } else {
            request->setField(key, value);
        }
    }
    return request;
}

void FacebookGraphShareManager::requestFinished(const std::shared_ptr<net::HttpRequest>& request)
{
    // Callbacks from a request that is no longer current are ignored.
    if (request != m_currentRequest)
        return;
    const int status = request->responseStatusCode();
    // Status 500 is always a failure, and any other status under 400 counts as published. Any
    // status of 400 or more counts only when the JSON body carries a non-empty "id". Example: 403
    // without an id is refused, while 503 without an id is a failure, since it is not a 4xx.
    bool published = status != 500;
    // A refusal without the id of a published action is no publication.
    if (published && status >= 400) {
        const QJsonValue reply = MivoDecodeJSONData(request->responseData());
        published = reply.isObject() && !MivoGetStringValue(reply.toObject().value(QStringLiteral("id"))).isEmpty();
    }
    const bool refused = !published && status >= 400 && status < 500;
    if (!published)
        qCWarning(lcFacebook) << "Facebook action" << nameOfKind(m_currentAction->kind()) << "refused with status" << status;
    // The analytics event is sent only for a plain 200 and never for a deletion.
    if (published && status == 200 && m_currentAction->kind() != FacebookGraphActionKind::Delete)
        MivoTrackEvent(MivoEventFacebookAction(), {{QStringLiteral("kind"), nameOfKind(m_currentAction->kind())}});
    finishCurrent(published, request->responseData(), refused);
}

void FacebookGraphShareManager::requestFailed(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_currentRequest)
        return;
    qCWarning(lcFacebook) << "Facebook action" << nameOfKind(m_currentAction->kind()) << "failed with transport error" << static_cast<int>(request->error());
    // Transport errors are reported as failures, never as refusals.
    finishCurrent(false, {});
}

void FacebookGraphShareManager::finishCurrent(bool published, const QByteArray& body, bool refused)
{
    // Clearing the current action before the delegate call makes state() read idle. A
    // publishAction from inside the callback can then start the next request at once, and the
    // trailing startNextRequest returns because one is already current.
    const auto action = m_currentAction;
    m_currentAction.reset();
    m_currentRequest.reset();
    // The front is popped only if it is still this action; a clearActions between start and finish
    // has already emptied the queue.
    if (!m_actionsQueue.empty() && m_actionsQueue.front() == action)
        m_actionsQueue.erase(m_actionsQueue.begin());
    // Keeps the manager alive through the delegate call, which may release it.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) {
        if (published)
            delegate->didPublishAction(action, *this, body);
        else if (refused)
            delegate->refusedToPublishAction(action, *this);
        else
            delegate->failedToPublishAction(action, *this);
    }
    startNextRequest();
}
