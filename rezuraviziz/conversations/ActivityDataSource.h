#pragma once

#include "rezuraviziz/conversations/Activity.h"
#include "rezuraviziz/model/AppDataServerBridge.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class ActivityDataSource;
class AppUser;

class ActivityDataSourceDelegate {
public:
    virtual ~ActivityDataSourceDelegate() = default;
    virtual void didLoadActivities(const std::vector<std::shared_ptr<Activity>>&, ActivityDataSource&) {}
    virtual void failedToLoadActivitiesForActivityDataSource(ActivityDataSource&) {}
};

// Pages one activity list of the signed-in user: personal, social or direct messages. Each reply is parsed off
// the main thread on a snapshot of the interface state taken on the main thread; the list, the last-seen ids
// and the delegate call are applied back on the main thread.
class ActivityDataSource final : public AppDataServerBridgeDelegate,
                                 public std::enable_shared_from_this<ActivityDataSource> {
public:
    static std::shared_ptr<ActivityDataSource> dataSourceWithUser(std::shared_ptr<AppUser> user,
                                                                  std::vector<std::shared_ptr<Activity>> activities, int type);
    ~ActivityDataSource() override;

    bool canRefresh() const;
    void refresh();
    void loadNext();
    void cancelRequest();

    const std::vector<std::shared_ptr<Activity>>& activities() const { return m_activities; }
    int state() const { return m_state; }
    int type() const { return m_type; }
    const QString& currentUpToId() const { return m_currentUpToId; }
    const std::shared_ptr<AppUser>& user() const { return m_user; }

    void setDelegate(std::weak_ptr<ActivityDataSourceDelegate> delegate) { m_delegate = std::move(delegate); }

private:
    ActivityDataSource() = default;
    void answerCallbacks();
    void sendCall(const QVariant& upToId);
    void didSucceed(const QVariantMap& userData);
    void didFail(const QVariantMap& userData);
    void apply(std::vector<std::shared_ptr<Activity>> entries, bool firstPage, const QString& cursor);

    std::vector<std::shared_ptr<Activity>> m_activities;
    std::weak_ptr<ActivityDataSourceDelegate> m_delegate;
    int m_state = 0;
    std::shared_ptr<AppUser> m_user;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    QString m_currentUpToId;
    int m_type = ActivitySourcePersonal;
    AppDataServerBridge::Request m_currentRequest;
    // Counts the requests sent, so that a reply parsed after a cancel or a newer request is dropped.
    quint64 m_generation = 0;
};
