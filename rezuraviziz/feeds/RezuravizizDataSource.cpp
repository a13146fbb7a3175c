/*
 * Supplies the feed screens with cines: a local list, or pages fetched from the server bridge for
 * a feed type. refresh and loadNext call requestPage, which asks the bridge for a page after a
 * paging cursor. The bridge's answers come back through didSucceed or didFail. didSucceed decodes
 * the list off the main thread and then calls merge, which marks, filters and inserts the cines
 * and tells the delegate which ranges changed. m_generation is bumped by each new request and by
 * cancelAll, and results carrying an older generation are dropped.
 */
#include "rezuraviziz/feeds/RezuravizizDataSource.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/feeds/FeedsLog.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FeedInfo.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

// Indexed by the feed type value, so its order must follow the type numbering; index 0 has no
// name.
const char* const feedNames[] = {
    nullptr,          "latest",    "featured", "personal",     "personalprivate", "homeNoFollow", "creations",
    "likes",          "search",    "publicCreations", "aroundCine", "reposts", "newAndNoteworthy", "stumble",
    "inspire",        "discover",  "entertainment",
};

}

QString RezuravizizDataSource::feedIdForType(int type, const FeedInfo* feedInfo)
{
    // Explore feeds take their call id from the feed info and Tagged has its own; other types in
    // 1..Entertainment come from the table, and anything else gets an empty id.
    if (type == RezuravizizFeedTypeExplore)
        return feedInfo ? feedInfo->feedServerCall() : QString();
    if (type == RezuravizizFeedTypeTagged)
        return QStringLiteral("taggedFeed");
    if (type >= 1 && type <= RezuravizizFeedTypeEntertainment)
        return QString::fromLatin1(feedNames[type]);
    return {};
}

QString RezuravizizDataSource::feedTypeForType(int type, const FeedInfo* feedInfo)
{
    if (type == RezuravizizFeedTypeExplore)
        return feedInfo ? feedInfo->feedDisplayName() : QString();
    const QString id = feedIdForType(type, feedInfo);
    // An unnamed type reports "unknown" rather than an empty string.
    return id.isEmpty() ? QStringLiteral("unknown") : id;
}

QString RezuravizizDataSource::keyOfRezuraviziz(const Rezuraviziz& cine)
{
    const auto& original = cine.originalRezuravizizContext();
    // A repost is keyed by its original cine, so a repost and its original count as the same cine
    // in filtering and deduplication.
    return original ? original->objectId() : cine.objectId();
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::dataSourceWithRezuravizizs(const Cines& cines)
{
    auto source = std::shared_ptr<RezuravizizDataSource>(new RezuravizizDataSource());
    // The given list is stored reversed: [a, b, c] becomes [c, b, a].
    source->m_cinemagraphs.assign(cines.rbegin(), cines.rend());
    return source;
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::makeRemote(int type, std::shared_ptr<AppUser> user,
                                                                         QString tagName, Cine cinemagraph,
                                                                         std::shared_ptr<FeedInfo> feedInfo)
{
    auto source = std::shared_ptr<RezuravizizDataSource>(new RezuravizizDataSource());
    source->m_type = type;
    source->m_serverBridge = AppDataServerBridge::bridge();
    // The bridge's callbacks capture the data source weakly, so the bridge does not keep it alive.
    source->m_serverBridge->setDelegate(source);
    std::weak_ptr<RezuravizizDataSource> weak = source;
    source->answer(ServerCallback::genericCallDidSucceedForUserData, [weak](const QVariantMap& userData) {
        if (auto self = weak.lock())
            self->didSucceed(userData);
    });
    source->answer(ServerCallback::genericCallDidFailForUserData, [weak](const QVariantMap& userData) {
        auto self = weak.lock();
        if (!self)
            return;
        const auto request = userData.value(QStringLiteral("request")).value<AppDataServerBridge::Request>();
        // A failure carrying another request is not this source's; one with no request attached is
        // taken as this source's.
        if (request && request != self->m_rezuravizizRequest)
            return;
        self->didFail();
    });
    source->m_canRefresh = true;
    source->m_user = std::move(user);
    source->m_tagName = std::move(tagName);
    source->m_rezuraviziz = std::move(cinemagraph);
    source->m_feedInfo = std::move(feedInfo);
    // Search feeds use their own page size.
    source->m_packetSize = type == RezuravizizFeedTypeSearch ? searchPacketSize : defaultPacketSize;
    // The first page is requested right away, so the returned source is already loading.
    source->refresh();
    return source;
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::dataSourceWithRemoteType(int type)
{
    return makeRemote(type, nullptr, {}, nullptr, nullptr);
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::dataSourceWithRemoteType(int type, const std::shared_ptr<AppUser>& user)
{
    return makeRemote(type, user, {}, nullptr, nullptr);
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::dataSourceWithRemoteType(int type, const QString& tagName)
{
    return makeRemote(type, nullptr, tagName, nullptr, nullptr);
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::dataSourceWithRemoteType(int type, const Cine& cinemagraph)
{
    return makeRemote(type, nullptr, {}, cinemagraph, nullptr);
}

std::shared_ptr<RezuravizizDataSource> RezuravizizDataSource::dataSourcewithFeedInfo(const std::shared_ptr<FeedInfo>& feedInfo)
{
    return makeRemote(RezuravizizFeedTypeExplore, nullptr, {}, nullptr, feedInfo);
}

RezuravizizDataSource::~RezuravizizDataSource()
{
    // A page still in flight is cancelled so no answer arrives for a destroyed source.
    if (m_serverBridge && m_rezuravizizRequest)
        m_serverBridge->cancelRequest(m_rezuravizizRequest);
}

void RezuravizizDataSource::requestPage(const QString& upToId, const QString& upToTline)
{
    // A new generation makes any reply still pending for an earlier request stale; state 1 means a
    // page is loading.
    ++m_generation;
    m_state = 1;
    if (!m_serverBridge) {
        // A local feed has nobody to ask: it stays as it is.
        m_state = 0;
        return;
    }
    // A null paging id and tline are sent as empty variants, which asks for the first page.
    m_rezuravizizRequest = m_serverBridge->getRezuravizizsForFeedId(
        feedId(), upToId.isNull() ? QVariant() : QVariant(upToId), upToTline.isNull() ? QVariant() : QVariant(upToTline),
        QVariant(), m_packetSize, m_user, m_tagName, m_rezuraviziz);
    if (!m_rezuravizizRequest) {
        // A feed without a call id (an unknown type) never gets a reply; report it at once instead.
        qCInfo(lcFeeds) << "feed" << feedType() << "has no server call";
        // The failure is reported on a later turn of the main loop, so the caller returns before
        // the delegate hears it; it is dropped if another request or cancelAll came in between.
        base::dispatchMain([weak = weak_from_this(), generation = m_generation] {
            auto self = weak.lock();
            if (self && self->m_generation == generation && self->m_state == 1)
                self->didFail();
        });
    }
}

void RezuravizizDataSource::refresh()
{
    // A refresh while a page is loading is ignored; the page already requested will answer.
    if (m_state == 1)
        return;
    m_currentUpToId = QString();
    m_currentTlineUpToId = QString();
    // Clearing the seen keys restarts deduplication, so a refreshed feed may show cines from
    // before again.
    m_seenRezuravizizsIds.clear();
    requestPage({}, {});
}

void RezuravizizDataSource::loadNext()
{
    // With nothing loaded there is no cursor, so the first page is requested instead.
    if (m_cinemagraphs.empty()) {
        refresh();
        return;
    }
    if (m_state == 1)
        return;
    // A request still recorded while nothing is loading is cancelled before the next page is asked
    // for.
    if (m_rezuravizizRequest)
        cancelAll();
    const Cine& last = m_cinemagraphs.back();
    m_currentUpToId = last->objectId();
    // The last cine held is the cursor; an empty tline is sent as null, meaning no tline cursor.
    m_currentTlineUpToId = last->tline().isEmpty() ? QString() : last->tline();
    requestPage(m_currentUpToId, m_currentTlineUpToId);
}

void RezuravizizDataSource::search(const QString& text)
{
    // Cancelling first resets the loading state, otherwise refresh would ignore the new search
    // text.
    if (m_rezuravizizRequest || m_state == 1)
        cancelAll();
    m_tagName = text;
    refresh();
}

void RezuravizizDataSource::cancelAll()
{
    // Bumping the generation also drops a reply whose decode is already running on the worker.
    ++m_generation;
    if (m_rezuravizizRequest && m_serverBridge)
        m_serverBridge->cancelRequest(m_rezuravizizRequest);
    m_rezuravizizRequest = nullptr;
    m_state = 0;
}

void RezuravizizDataSource::clear()
{
    cancelAll();
    m_cinemagraphs.clear();
}

void RezuravizizDataSource::removeRezuraviziz(const Cine& cine)
{
    if (!cine)
        return;
    Cines kept;
    kept.reserve(m_cinemagraphs.size());
    // Matches by object identity; the delegate is not told of the removal.
    for (const Cine& held : m_cinemagraphs)
        if (held != cine)
            kept.push_back(held);
    m_cinemagraphs = std::move(kept);
}

void RezuravizizDataSource::didSucceed(const QVariantMap& userData)
{
    const auto request = userData.value(QStringLiteral("request")).value<AppDataServerBridge::Request>();
    // Only the answer to the current request is merged; an answer with no request attached is
    // accepted.
    if (request && request != m_rezuravizizRequest)
        return;
    const QJsonValue reply = userData.value(QStringLiteral("jsonObjectResponse")).value<QJsonValue>();
    const QString pagingId = userData.value(QStringLiteral("upToId")).toString();
    // The JSON context is read on the main thread and passed along, because decoding runs on a
    // worker.
    const CineJSONContext context = CineJSONContext::current();
    const std::uint64_t generation = m_generation;
    // The worker keeps the data source alive until the merge has run.
    auto self = shared_from_this();
    base::dispatchGlobal([self, reply, pagingId, context, generation] {
        const QJsonValue list = MivoGetJSONValue(reply.toObject(), QStringLiteral("kelmoraList"));
        if (!list.isArray()) {
            base::dispatchMain([self, generation] {
                // A reply without a list array is a failure, unless a newer request has taken over
                // meanwhile.
                if (self->m_generation == generation)
                    self->didFail();
            });
            return;
        }
        Cines decoded;
        const QJsonArray entries = list.toArray();
        decoded.reserve(entries.size());
        for (const QJsonValue& entry : entries)
            if (auto cine = Rezuraviziz::rezuravizizFromJSON(context, entry))
                decoded.push_back(std::move(cine));
        base::dispatchMain([self, decoded = std::move(decoded), pagingId, generation]() mutable {
            // The generation captured before decoding must still be current; a refresh, loadNext
            // or cancel during the decode discards the page.
            if (self->m_generation == generation)
                self->merge(std::move(decoded), pagingId);
        });
    });
}

void RezuravizizDataSource::didFail()
{
    m_state = 0;
    // The request is forgotten, so the next loadNext or refresh is not blocked.
    m_rezuravizizRequest = nullptr;
    if (auto d = delegate())
        d->failedToInsertRezuravizizsForDataSource(*this);
}

void RezuravizizDataSource::markAndFilter(Cines& cines)
{
    // A list of the signed-in user's own likes, reposts or personal feed marks every cine in it
    // accordingly instead of trusting the service's marks.
    const bool ownFeed = m_user && m_user->isCurrentUser();
    const auto appData = MivoGetAppData();
    for (const Cine& cine : cines) {
        if (ownFeed && m_type == RezuravizizFeedTypeLikes) {
            cine->setIsLiked(true);
        } else if (ownFeed && m_type == RezuravizizFeedTypeReposts) {
            cine->setIsReposted(true);
        } else if (ownFeed && m_type == RezuravizizFeedTypePersonal && cine->originalRezuravizizContext()) {
            // The user's own "all cines" lists the user's posts and reposts only: every repost there is the user's.
            cine->setIsReposted(true);
        } else {
            // The service marks what the signed-in user liked and reposted, in this session or an earlier one; the
            // marks this session confirmed add to them (a reply the service made for nobody in particular has none).
            cine->setIsLiked(cine->isLiked() || (appData && appData->isLiked_Temp(cine)));
            cine->setIsReposted(cine->isReposted() || (appData && appData->isReposted_Temp(cine)));
        }
    }
    const QSet<QString> flagged = MivoFeedsFlaggedIds();
    // An own cine deleted here is still in the service's lists until its delete reaches the service, and in a page
    // the service read before that.
    const QSet<QString> deleted = appData ? appData->removedRezuravizizIds() : QSet<QString>();
    // Only personal and home feeds drop cines already shown since the last refresh, so an
    // overlapping page does not repeat them.
    const bool dropSeen = m_type == RezuravizizFeedTypePersonal || m_type == RezuravizizFeedTypeHome;
    Cines kept;
    kept.reserve(cines.size());
    for (Cine& cine : cines) {
        const QString key = keyOfRezuraviziz(*cine);
        // A cine is dropped if flagged, or if it or its original has been deleted here.
        if (flagged.contains(key) || deleted.contains(key) || deleted.contains(cine->objectId()))
            continue;
        if (dropSeen) {
            if (m_seenRezuravizizsIds.contains(key))
                continue;
            m_seenRezuravizizsIds.insert(key);
        }
        kept.push_back(std::move(cine));
    }
    cines = std::move(kept);
}

void RezuravizizDataSource::merge(Cines decoded, const QString& pagingId)
{
    markAndFilter(decoded);
    m_state = 0;
    m_rezuravizizRequest = nullptr;
    const int n = int(decoded.size());
    const int m = int(m_cinemagraphs.size());
    FeedRange inserted, removed;
    // A later page is appended only if it continues from the cine last held: with 20 held and 10
    // decoded, inserted becomes {20, 10}. If the list moved on meanwhile the page is dropped, and
    // the delegate still gets both ranges left unset.
    if (n > 0 && !pagingId.isEmpty() && m > 0) {
        if (m_cinemagraphs.back()->objectId() == pagingId) {
            Cines merged = m_cinemagraphs;
            merged.insert(merged.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
            m_cinemagraphs = std::move(merged);
            inserted = {m, n};
        }
    } else if (n > 0) {
        m_cinemagraphs = std::move(decoded);
        inserted = {0, n};
        removed = {0, m};
    } else if (pagingId.isEmpty()) {
        m_cinemagraphs = {};
        removed = {0, m};
    }
    // Holds the source while the delegate runs, in case the delegate drops the last reference to
    // it.
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->dataSource(*this, inserted, removed);
}
