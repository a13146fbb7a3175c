/*
 * Turns server JSON lists into activity rows for the personal, social and private-message sources,
 * and turns rows back into a JSON array. activitiesFromJSON picks the parser by source.
 * ActivityModel::fromJSON reads a general activity and its nested acts.
 * PrivateMessagesActivity::fromJSON reads either a sent cine or a text message.
 * ActivityParseContext::current gathers the last id, cached activities, current user and cine
 * context into one value that parsing reads. MivoFinishActivities runs after parsing to turn the
 * dates of sent cines into ago text.
 */
#include "rezuraviziz/conversations/Activity.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/appstate/InterfaceState.h"

namespace {

// Lets callers give keys as plain Latin-1 literals.
QJsonValue value(const QJsonObject& json, const char* key)
{
    return MivoGetJSONValue(json, QString::fromLatin1(key));
}

// A kind number sent as a number or as a numeric text; nullopt for anything else.
std::optional<int> intValue(const QJsonValue& v)
{
    if (v.isDouble())
        return int(v.toInteger());
    if (v.isString()) {
        bool ok = false;
        // Text is trimmed first, so " 12 " gives 12, while "12a" fails and gives nullopt.
        const int n = v.toString().trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

}

// A missing interface state or user leaves those fields as the struct initialises them.
ActivityParseContext ActivityParseContext::current()
{
    ActivityParseContext context;
    if (auto state = MivoGetInterfaceState()) {
        context.activitiesLastId = state->activitiesLastId();
        context.cachedActivities = state->cachedActivities();
    }
    if (auto user = MivoGetCurrentUser())
        context.currentUserId = user->objectId();
    context.cineContext = CineJSONContext::current();
    return context;
}

// Parses the date text on first read and keeps the result; the mutex guards this write from a
// const getter. A failed parse leaves the date invalid, so the next call tries again.
QDateTime Activity::createdAt() const
{
    std::lock_guard lock(m_dateMutex);
    if (!m_createdAt.isValid() && !m_createdAtString.isEmpty()) {
        const QDateTime parsed = MivoGetDateFormatter().dateFromString(m_createdAtString);
        if (parsed.isValid())
            m_createdAt = parsed;
    }
    return m_createdAt;
}

// A date set here wins over the text, because createdAt only parses while the stored date is
// invalid.
void Activity::setCreatedAt(QDateTime date)
{
    std::lock_guard lock(m_dateMutex);
    m_createdAt = std::move(date);
}

std::vector<std::shared_ptr<Activity>> Activity::activitiesFromJSON(const QJsonArray& list, int source,
                                                                    const ActivityParseContext& context)
{
    std::vector<std::shared_ptr<Activity>> result;
    // Any other source number gives an empty list.
    if (source != ActivitySourcePersonal && source != ActivitySourceSocial && source != ActivitySourcePrivateMessages)
        return result;
    // Only the personal list uses the cache, and only when a last id is known. Ids are compared as
    // 64-bit numbers, so "0042" matches 42.
    const bool useCache = source == ActivitySourcePersonal && !context.activitiesLastId.isEmpty();
    const qint64 lastId = context.activitiesLastId.toLongLong();
    for (const QJsonValue& element : list) {
        const QJsonObject json = element.toObject();
        std::shared_ptr<Activity> entry;
        if (source == ActivitySourcePrivateMessages)
            entry = PrivateMessagesActivity::activityFromJSON(json, context);
        else
            entry = ActivityModel::activityFromJSON(json, context);
        // Only the private-message parser returns null; such elements are skipped.
        if (!entry)
            continue;
        // On meeting the last id seen before, the rest of the list comes from the cache instead.
        // Example: 20 elements with 5 rows already kept gives remaining 15, so at least 15 cached
        // elements are needed. With fewer, the entry is kept and parsing goes on as usual.
        if (useCache && !entry->objectId().isEmpty() && entry->objectId().toLongLong() == lastId) {
            const qsizetype remaining = list.size() - qsizetype(result.size());
            if (context.cachedActivities.size() >= remaining) {
                for (qsizetype i = 0; i < remaining; ++i) {
                    // Cached elements always go through the general parser, even though the cache
                    // shortcut only runs for the personal source.
                    if (auto cached = ActivityModel::activityFromJSON(context.cachedActivities[i].toObject(), context)) {
                        cached->setSource(source);
                        result.push_back(cached);
                    }
                }
                return result;
            }
        }
        // The source is stamped after parsing, on every row kept.
        entry->setSource(source);
        result.push_back(std::move(entry));
    }
    return result;
}

std::shared_ptr<ActivityModel> ActivityModel::activityFromJSON(const QJsonObject& json, const ActivityParseContext& context)
{
    auto entry = std::make_shared<ActivityModel>();
    // The current user's id is the default owner until a friend or actor object in the JSON
    // replaces it.
    entry->m_userId = context.currentUserId;
    entry->fromJSON(json, context);
    return entry;
}

// Non-objects, and objects that yield no user, leave the user and id as they were.
void ActivityModel::readUser(const QJsonValue& v)
{
    if (!v.isObject())
        return;
    if (auto user = AppUser::userFromJSON(v)) {
        m_user = user;
        m_userId = user->objectId();
    }
}

void ActivityModel::fromJSON(const QJsonObject& json, const ActivityParseContext& context)
{
    m_json = json;
    // Missing keys, or keys of the wrong type, leave the matching field unchanged.
    if (const QJsonValue cine = value(json, "kelmora"); cine.isObject())
        m_rezuraviziz = Rezuraviziz::rezuravizizFromJSON(context.cineContext, cine);
    // friend is read first and actor last, so when both are present the actor wins.
    readUser(value(json, "friend"));
    if (const QJsonValue id = value(json, "id"); id.isString() || id.isDouble())
        m_objectId = MivoGetStringValue(id);
    if (const QJsonValue date = value(json, "created_at"); date.isString())
        m_createdAtString = date.toString();
    if (const QJsonValue xml = value(json, "xml"); xml.isString())
        m_textXML = xml.toString();
    if (const auto kinda = intValue(value(json, "kinda")))
        m_kinda = *kinda;
    // Each act adds its cine. The first act carrying a date or kind fills that in, but only if the
    // top level left it unset. An empty top-level date counts as set, because the test is isNull.
    if (const QJsonValue acts = value(json, "acts"); acts.isArray()) {
        std::vector<std::shared_ptr<Rezuraviziz>> cines;
        for (const QJsonValue& actValue : acts.toArray()) {
            const QJsonObject act = actValue.toObject();
            if (const QJsonValue cine = value(act, "kelmora"); !cine.isUndefined()) {
                if (auto made = Rezuraviziz::rezuravizizFromJSON(context.cineContext, cine, value(act, "user")))
                    cines.push_back(std::move(made));
            }
            if (m_createdAtString.isNull()) {
                if (const QJsonValue date = value(act, "created_at"); date.isString())
                    m_createdAtString = date.toString();
            }
            if (m_kinda == ActivityKindUnknown) {
                if (const auto kinda = intValue(value(act, "kinda")))
                    m_kinda = *kinda;
            }
        }
        // Whenever acts is an array the list is set, even when empty, and addedRezuravizizs then
        // ignores the single top-level cine.
        m_cinemagraphs = std::move(cines);
    }
    readUser(value(json, "actor"));
}

// Both remix promo kinds map to the same text; every other number, the unknown kind included,
// gives "unknown".
QString ActivityModel::kindText(int kinda)
{
    switch (kinda) {
    case ActivityKindComment: return QStringLiteral("comment");
    case ActivityKindFollow: return QStringLiteral("follow");
    case ActivityKindLike: return QStringLiteral("like");
    case ActivityKindReply: return QStringLiteral("reply");
    case ActivityKindRepost: return QStringLiteral("repost");
    case ActivityKindWallpost: return QStringLiteral("wallpost");
    case ActivityKindStatusUpdate: return QStringLiteral("statusupdate");
    case ActivityKindRemixPromo:
    case ActivityKindRemixPromo2: return QStringLiteral("remixpromo");
    case ActivityKindCollab: return QStringLiteral("collab");
    case ActivityKindLikeComment: return QStringLiteral("likeComment");
    case ActivityKindTagged: return QStringLiteral("tagged");
    case ActivityKindTagAccepted: return QStringLiteral("tag_accepted");
    case ActivityKindCreate: return QStringLiteral("kmrcreate");
    default: return QStringLiteral("unknown");
    }
}

QString ActivityModel::kind() const
{
    return kindText(m_kinda);
}

std::vector<std::shared_ptr<Rezuraviziz>> ActivityModel::addedRezuravizizs() const
{
    if (m_cinemagraphs)
        return *m_cinemagraphs;
    if (m_rezuraviziz)
        return {m_rezuraviziz};
    return {};
}

// Rows without a date text, id or user id come back null, and activitiesFromJSON skips them.
std::shared_ptr<PrivateMessagesActivity> PrivateMessagesActivity::activityFromJSON(const QJsonObject& json,
                                                                                   const ActivityParseContext& context)
{
    auto entry = std::make_shared<PrivateMessagesActivity>();
    entry->fromJSON(json, context);
    if (entry->m_createdAtString.isEmpty() || entry->m_objectId.isEmpty() || entry->m_userId.isEmpty())
        return nullptr;
    return entry;
}

void PrivateMessagesActivity::fromJSON(const QJsonObject& json, const ActivityParseContext& context)
{
    m_json = json;
    // Any element with a kelmora key is a sent cine. If that cine fails to parse, the fields stay
    // empty and the row is dropped.
    if (const QJsonValue cineJSON = value(json, "kelmora"); !cineJSON.isUndefined()) {
        auto cine = Rezuraviziz::rezuravizizFromJSON(context.cineContext, cineJSON, value(json, "actor"));
        if (!cine)
            return;
        // The row is the message's: who sent the cine ("user", who may have sent another person's cine) and when
        // ("created_at", maybe long after the cine was made). An element without them stands for its creator's
        // sending, at the cine's date.
        const auto sender = AppUser::userFromJSON(value(json, "user"));
        const QDateTime sentAt = MivoGetDateFormatter().dateFromString(MivoGetStringValue(value(json, "created_at")));
        setCreatedAt(sentAt.isValid() ? sentAt : cine->createdAt());
        m_user = sender ? sender : cine->creator();
        // With no sender and no creator, m_userId stays empty and the row is dropped.
        m_userId = m_user ? m_user->objectId() : QString();
        m_rezuraviziz = cine;
        // The message that carried the cine has its place among the other messages: its id is what the unread
        // marks, the badge and the paging compare. A cine id is from another series and only stands in.
        m_objectId = MivoGetStringValue(value(json, "id"));
        if (m_objectId.isEmpty())
            m_objectId = cine->objectId();
        // The server form for now; updateAgoText turns it into the time ago on the main thread.
        m_createdAtString = MivoGetDateFormatter().stringFromDate(createdAt());
        // If formatting gives nothing, the cine JSON's own date text is used; if that is empty
        // too, the row is dropped.
        if (m_createdAtString.isEmpty())
            m_createdAtString = MivoGetStringValue(value(cineJSON.toObject(), "created_at"));
        // The commenter mirrors the sender, so both kinds of row expose one.
        m_commenter = m_user;
        return;
    }
    // An empty user_id passes this test, but activityFromJSON's isEmpty check still drops it.
    const QString userId = MivoGetStringValue(value(json, "user_id"));
    if (userId.isNull())
        return;
    const auto sender = AppUser::userFromJSON(value(json, "user"));
    const QJsonValue createdAt = value(json, "created_at");
    const QJsonValue text = value(json, "commentString");
    // created_at only has to be present, while the text has to be a nonempty string.
    if (createdAt.isUndefined() || !text.isString() || text.toString().isEmpty())
        return;
    auto message = Comment::commentWithCommenter(sender);
    message->setText(text.toString());
    message->setCreatedAtString(MivoGetStringValue(createdAt));
    m_comment = message;
    // Text messages keep no cine and no user object, only the sender as commenter plus the user
    // id.
    m_rezuraviziz = nullptr;
    m_commenter = sender;
    m_createdAtString = MivoGetStringValue(createdAt);
    m_objectId = MivoGetStringValue(value(json, "id"));
    m_user = nullptr;
    m_userId = userId;
}

// Only sent cines are rewritten, and their date is already stored through setCreatedAt. Text
// messages keep the server text.
void PrivateMessagesActivity::updateAgoText()
{
    if (m_rezuraviziz)
        m_createdAtString = MivoGetAgoStringFromDate(createdAt());
}

// Rows that are not private messages are left untouched.
void MivoFinishActivities(const std::vector<std::shared_ptr<Activity>>& list)
{
    for (const auto& entry : list) {
        if (auto message = std::dynamic_pointer_cast<PrivateMessagesActivity>(entry))
            message->updateAgoText();
    }
}

// A row with no comment, or with empty comment text, counts as a sent cine.
bool PrivateMessagesActivity::isPrivateCine() const
{
    return !m_comment || m_comment->text().isEmpty();
}

std::vector<std::shared_ptr<Rezuraviziz>> PrivateMessagesActivity::addedRezuravizizs() const
{
    if (m_rezuraviziz)
        return {m_rezuraviziz};
    return {};
}

// Writes one array element per row, in list order.
QJsonArray MivoActivitiesToJSON(const std::vector<std::shared_ptr<Activity>>& list)
{
    QJsonArray array;
    for (const auto& entry : list)
        array.append(entry->json());
    return array;
}
