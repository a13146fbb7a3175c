#pragma once

#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AppUser;
class Comment;

// Which list an activity entry was read for; also the type of an ActivityDataSource.
enum ActivitySource : int {
    ActivitySourcePersonal = 0,        // "activity_personal": what happened to the signed-in user
    ActivitySourceSocial = 1,          // "activity_social": what followed users did
    ActivitySourcePrivateMessages = 2, // "getMessages": direct messages and private cines
};

// The kind number of a feed entry ("kinda"); -1 until one is read.
enum ActivityKind : int {
    ActivityKindUnknown = -1,
    ActivityKindComment = 1,
    ActivityKindFollow = 2,
    ActivityKindLike = 3,
    ActivityKindReply = 4,
    ActivityKindRepost = 5,
    ActivityKindWallpost = 6,
    ActivityKindStatusUpdate = 7,
    ActivityKindRemixPromo = 8,
    ActivityKindCollab = 9,
    ActivityKindLikeComment = 10,
    ActivityKindTagged = 11,
    ActivityKindTagAccepted = 12,
    ActivityKindRemixPromo2 = 13,
    ActivityKindCreate = 14,
};

// The snapshot of the interface state that a personal parse needs, taken on the main thread.
struct ActivityParseContext {
    QString activitiesLastId;       // the id of the newest personal entry counted so far
    QJsonArray cachedActivities;    // the raw personal list that began with that entry
    QString currentUserId;          // the user of entries that name nobody
    CineJSONContext cineContext;

    // Main thread.
    static ActivityParseContext current();
};

// One line of the activity feed. Entries are built off the main thread and then only read; createdAt may be
// read from any thread (it is parsed lazily under the entry's lock).
class Activity {
public:
    virtual ~Activity() = default;

    // The entries of a reply's array, never more than the array holds; an empty list for a missing array or an
    // unknown source. Source 0 completes the list from the cached one once it meets the last counted id.
    static std::vector<std::shared_ptr<Activity>> activitiesFromJSON(const QJsonArray& list, int source,
                                                                     const ActivityParseContext& context);

    const QString& objectId() const { return m_objectId; }
    const QString& userId() const { return m_userId; }
    const std::shared_ptr<AppUser>& user() const { return m_user; }
    const QString& createdAtString() const { return m_createdAtString; }
    int source() const { return m_source; }
    void setSource(int source) { m_source = source; }
    // The element the entry was read from, kept for the interface state's cached lists.
    const QJsonObject& json() const { return m_json; }

    QDateTime createdAt() const;
    void setCreatedAt(QDateTime date);

    virtual QString kind() const { return QStringLiteral("unknown"); }
    virtual std::vector<std::shared_ptr<Rezuraviziz>> addedRezuravizizs() const { return {}; }

protected:
    QString m_objectId;
    QString m_userId;
    std::shared_ptr<AppUser> m_user;
    QString m_createdAtString;
    int m_source = ActivitySourcePersonal;
    QJsonObject m_json;

private:
    mutable std::mutex m_dateMutex;
    mutable QDateTime m_createdAt;
};

// An entry of the personal and social lists. Several acts of one kind come folded into one entry by the service.
class ActivityModel final : public Activity {
public:
    static std::shared_ptr<ActivityModel> activityFromJSON(const QJsonObject& json, const ActivityParseContext& context);
    void fromJSON(const QJsonObject& json, const ActivityParseContext& context);

    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    // Unset (nullopt) when the entry had no "acts".
    const std::optional<std::vector<std::shared_ptr<Rezuraviziz>>>& cinemagraphs() const { return m_cinemagraphs; }
    const QString& textXML() const { return m_textXML; }
    int kinda() const { return m_kinda; }
    bool isSocialFeed() const { return m_isSocialFeed; }
    void setIsSocialFeed(bool social) { m_isSocialFeed = social; }

    QString kind() const override;
    static QString kindText(int kinda);
    std::vector<std::shared_ptr<Rezuraviziz>> addedRezuravizizs() const override;

private:
    void readUser(const QJsonValue& value);

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::optional<std::vector<std::shared_ptr<Rezuraviziz>>> m_cinemagraphs;
    QString m_textXML;
    int m_kinda = ActivityKindUnknown;
    bool m_isSocialFeed = false;
};

// An entry of the direct-message list: a private cine another user sent, or a message another user wrote.
class PrivateMessagesActivity final : public Activity {
public:
    // Null for an element that gives no complete entry (no date, id or sender).
    static std::shared_ptr<PrivateMessagesActivity> activityFromJSON(const QJsonObject& json,
                                                                     const ActivityParseContext& context);

    const std::shared_ptr<Comment>& comment() const { return m_comment; }
    const std::shared_ptr<AppUser>& commenter() const { return m_commenter; }
    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    // A private cine: the entry carries no message text.
    bool isPrivateCine() const;
    // A private cine's date text is its time ago, written on the main thread once the entry is handed over.
    void updateAgoText();

    QString kind() const override { return QStringLiteral("wallpost"); }
    std::vector<std::shared_ptr<Rezuraviziz>> addedRezuravizizs() const override;

private:
    void fromJSON(const QJsonObject& json, const ActivityParseContext& context);

    std::shared_ptr<Comment> m_comment;
    std::shared_ptr<AppUser> m_commenter;
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
};

// Main thread: finishes entries parsed elsewhere (the time-ago texts).
void MivoFinishActivities(const std::vector<std::shared_ptr<Activity>>& list);

// The raw elements of a list of entries, as the interface state caches them.
QJsonArray MivoActivitiesToJSON(const std::vector<std::shared_ptr<Activity>>& list);
