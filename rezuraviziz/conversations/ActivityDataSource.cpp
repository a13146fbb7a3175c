/*
 * Fetches pages of one activity list for a user from the server bridge and keeps them in order. A
 * request goes out through sendCall, and the bridge's success or failure callback lands in
 * didSucceed or didFail. didSucceed parses the reply on a background queue, then returns to the
 * main queue, where apply updates the cursor, the last-seen ids in the interface state, the list
 * and the delegate. m_state is 0 when idle and 1 while a request is out. m_generation discards
 * replies that arrive after a cancel or a newer request.
 */
#include "rezuraviziz/conversations/ActivityDataSource.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QJsonObject>

namespace {

// Page size sent with each request: "200" for the social feed, "100" for every other type.
const char* limitFor(int type)
{
    return type == ActivitySourceSocial ? "200" : "100";
}

}

// The only way to build a source. It takes a bridge, becomes that bridge's delegate and routes the
// bridge callbacks. The given activities become the current list.
std::shared_ptr<ActivityDataSource> ActivityDataSource::dataSourceWithUser(std::shared_ptr<AppUser> user,
                                                                           std::vector<std::shared_ptr<Activity>> activities,
                                                                           int type)
{
    auto source = std::shared_ptr<ActivityDataSource>(new ActivityDataSource());
    source->m_user = std::move(user);
    source->m_activities = std::move(activities);
    source->m_type = type;
    source->m_serverBridge = AppDataServerBridge::bridge();
    source->m_serverBridge->setDelegate(source);
    source->answerCallbacks();
    return source;
}

// Asks the bridge to cancel all of its requests as the source goes away.
ActivityDataSource::~ActivityDataSource()
{
    if (m_serverBridge)
        m_serverBridge->cancellAll();
}

void ActivityDataSource::answerCallbacks()
{
    // All three success callbacks share one handler, as do the three failures; didSucceed picks
    // the reply's shape from m_type, not from which callback fired.
    auto success = [this](const QVariantMap& userData) { didSucceed(userData); };
    auto failure = [this](const QVariantMap& userData) { didFail(userData); };
    answer(ServerCallback::activity_personalDidSucceedForUserData, success);
    answer(ServerCallback::activity_socialDidSucceedForUserData, success);
    answer(ServerCallback::getMessagesDidSucceedForUserData, success);
    answer(ServerCallback::activity_personalDidFailForUserData, failure);
    answer(ServerCallback::activity_socialDidFailForUserData, failure);
    answer(ServerCallback::getMessagesDidFailForUserData, failure);
}

bool ActivityDataSource::canRefresh() const
{
    // Paging needs a user with a non-empty id; without one, refresh and loadNext do nothing.
    return m_user && !m_user->objectId().isEmpty();
}

void ActivityDataSource::sendCall(const QVariant& upToId)
{
    // Bumping the generation here makes stale any reply still being parsed for an earlier request.
    ++m_generation;
    const QVariant limit = QString::fromLatin1(limitFor(m_type));
    // Personal and direct-message types have their own calls; any other type is fetched as the
    // social feed.
    switch (m_type) {
    case ActivitySourcePersonal:
        m_currentRequest = m_serverBridge->activitiesForUser(m_user, upToId, limit);
        break;
    case ActivitySourcePrivateMessages:
        m_currentRequest = m_serverBridge->privateMessageActivitiesForUser(m_user, upToId, limit);
        break;
    default:
        m_currentRequest = m_serverBridge->socialActivitiesForUser(m_user, upToId, limit);
        break;
    }
}

void ActivityDataSource::refresh()
{
    // A refresh replaces a request in flight: cancelling resets m_state to 0, so the check below
    // lets the new request out.
    if (m_currentRequest && m_state == 1)
        cancelRequest();
    if (!canRefresh() || m_state != 0)
        return;
    m_state = 1;
    // The cursor is cleared and no upToId is sent, so the first page is asked for.
    m_currentUpToId = QString();
    sendCall(QVariant());
}

void ActivityDataSource::loadNext()
{
    // With nothing loaded yet there is no page to follow, so this starts from the first page.
    if (m_activities.empty()) {
        refresh();
        return;
    }
    // Unlike refresh, a request already in flight wins here and this call is dropped.
    if (!canRefresh() || m_state != 0)
        return;
    m_state = 1;
    // A null cursor is sent as an empty QVariant rather than as a null string.
    sendCall(m_currentUpToId.isNull() ? QVariant() : QVariant(m_currentUpToId));
}

void ActivityDataSource::cancelRequest()
{
    // Resets to idle even with no request out; the generation bump drops any reply already being
    // parsed.
    if (m_currentRequest)
        m_serverBridge->cancelRequest(m_currentRequest);
    m_currentRequest.reset();
    ++m_generation;
    m_state = 0;
}

void ActivityDataSource::didSucceed(const QVariantMap& userData)
{
    const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
    const int type = m_type;
    QJsonArray array;
    QString cursor = m_currentUpToId;
    // Direct messages come under "direct_messages" and carry no cursor field. The other lists come
    // under "acts" and may give "activity_min" as the next cursor; otherwise the old cursor is
    // kept.
    if (type == ActivitySourcePrivateMessages) {
        array = reply.value(QStringLiteral("direct_messages")).toArray();
    } else {
        array = reply.value(QStringLiteral("acts")).toArray();
        const QJsonValue min = MivoGetJSONValue(reply, QStringLiteral("activity_min"));
        if (!min.isUndefined())
            cursor = MivoGetStringValue(min);
    }
    // The reply is a first page when the request's user data has no "upToId"; apply then replaces
    // the list instead of appending.
    const bool firstPage = !userData.contains(QStringLiteral("upToId"));
    // The snapshot is taken here, on the main thread; the background side reads nothing shared.
    const ActivityParseContext context = ActivityParseContext::current();
    // Any type other than direct messages or personal is parsed as social, matching sendCall.
    const int source = type == ActivitySourcePrivateMessages ? ActivitySourcePrivateMessages
                       : type == ActivitySourcePersonal      ? ActivitySourcePersonal
                                                             : ActivitySourceSocial;
    // The background work holds the source weakly. The generation is captured now, and any later
    // sendCall or cancel makes it stale.
    std::weak_ptr<ActivityDataSource> weak = shared_from_this();
    const quint64 generation = m_generation;
    base::dispatchGlobal([weak, array, source, context, firstPage, cursor, generation] {
        auto entries = Activity::activitiesFromJSON(array, source, context);
        QString nextCursor = cursor;
        // For direct messages the next cursor is the id of the last parsed entry; an empty page
        // keeps the old one.
        if (source == ActivitySourcePrivateMessages && !entries.empty())
            nextCursor = entries.back()->objectId();
        // Social entries are marked as social-feed entries before they reach the main queue.
        if (source == ActivitySourceSocial) {
            for (const auto& entry : entries)
                static_cast<ActivityModel&>(*entry).setIsSocialFeed(true);
        }
        base::dispatchMain([weak, entries = std::move(entries), firstPage, nextCursor, generation]() mutable {
            auto self = weak.lock();
            // Dropped when the source is gone or its generation has moved on since this reply.
            if (!self || self->m_generation != generation)
                return;
            self->apply(std::move(entries), firstPage, nextCursor);
        });
    });
}

// Runs on the main queue with parsed entries. The cursor is stored first, so a loadNext made from
// the delegate call pages on from it.
void ActivityDataSource::apply(std::vector<std::shared_ptr<Activity>> entries, bool firstPage, const QString& cursor)
{
    m_currentUpToId = cursor;
    MivoFinishActivities(entries);
    // Last-seen ids change only for a non-empty page and only while an interface state exists; the
    // first entry's id is used.
    if (auto state = MivoGetInterfaceState(); state && !entries.empty()) {
        const QString first = entries.front()->objectId();
        if (m_type == ActivitySourcePrivateMessages) {
            // The direct-message marker is set once, while still null, and is not moved forward
            // here.
            if (state->lastDirectMessageSeen().isNull())
                state->setLastDirectMessageSeen(first);
        } else if (m_type == ActivitySourcePersonal) {
            // Ids compare as numbers: a first entry "120" against a stored "95" stores "120". An
            // id that is not a number reads as 0.
            if (first.toLongLong() > state->activitiesLastId().toLongLong())
                state->setActivitiesLastId(first);
            if (state->lastPersonalActivitySeen().isNull())
                state->setLastPersonalActivitySeen(first);
        }
    }
    // A first page replaces the list; later pages are appended after what is there.
    if (firstPage)
        m_activities.clear();
    std::vector<std::shared_ptr<Activity>> list = m_activities;
    list.insert(list.end(), entries.begin(), entries.end());
    m_activities = std::move(list);
    // Back to idle before the delegate runs, so it may ask for the next page at once.
    m_state = 0;
    if (auto delegate = m_delegate.lock())
        delegate->didLoadActivities(m_activities, *this);
}

void ActivityDataSource::didFail(const QVariantMap&)
{
    // A failure only returns to idle and tells the delegate; the list and the cursor stay as they
    // were.
    m_state = 0;
    if (auto delegate = m_delegate.lock())
        delegate->failedToLoadActivitiesForActivityDataSource(*this);
}
