#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

// One feed of the explore screen: the name shown and its path on the service, which names the feed's call.
class FeedInfo final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("FeedInfo"); }

    static std::shared_ptr<FeedInfo> feedInfo() { return std::make_shared<FeedInfo>(); }
    static std::shared_ptr<FeedInfo> feedInfoWithDisplayName(QString displayName, QString relativeUrlString);
    // "Trending" (/newAndNoteworthy.json) and "Entertainment" (/entertainment.json).
    static std::vector<std::shared_ptr<FeedInfo>> defaultFeeds();
    // The descriptors of an "explore" reply's "feeds" with both a name and a path, in order.
    static std::vector<std::shared_ptr<FeedInfo>> feedsFromJSON(const QJsonArray& list);

    void fromJSON(const QJsonObject& json);

    const QString& feedDisplayName() const { return m_feedDisplayName; }
    void setFeedDisplayName(QString name) { m_feedDisplayName = std::move(name); }
    const QString& feedRelativeUrlString() const { return m_feedRelativeUrlString; }
    void setFeedRelativeUrlString(QString url) { m_feedRelativeUrlString = std::move(url); }
    // The call id: the first "/" and what follows it up to the first ".", without the "/"; null without one.
    QString feedServerCall() const;

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    QString m_feedDisplayName;
    QString m_feedRelativeUrlString;
};
