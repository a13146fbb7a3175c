#pragma once

#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/RezuravizizDataSource.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/feeds/FeedsFixtures.h"
#include "tests/support/ScopedSetting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <optional>
#include <ostream>

// Readable failure messages for the Qt values the feed tests compare.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << "[" << list.join(" | ").toStdString() << "]"; }

// Records what a data source tells its delegate, as "insert 0 3 remove 0 0" and "fail" lines.
struct RecordingFeedDelegate final : RezuravizizDataSourceDelegate {
    QStringList events;
    void dataSource(RezuravizizDataSource&, FeedRange inserted, FeedRange removed) override
    {
        events << QStringLiteral("insert %1 %2 remove %3 %4")
                      .arg(inserted.location).arg(inserted.length).arg(removed.location).arg(removed.length);
    }
    void failedToInsertRezuravizizsForDataSource(RezuravizizDataSource&) override { events << QStringLiteral("fail"); }
};

// A feed test against the fake service: the model's classes, an AppData with a signed-in user "me" (id 99),
// feed hooks over an in-memory interface state, and helpers that write the service's cine JSON.
class FeedScreenTest : public FeedsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void signOut();
    // Makes this AppData, and the fixture's interface state, the ones the app reaches.
    void makeCurrent(const std::shared_ptr<AppData>& current);
    // Ends the AppData once its saves have landed, as a quit does, and starts the next run's from its file.
    void relaunch();
    // A cine of the service as JSON: id, creator id and name, caption; a repost names its original.
    static QJsonObject cineJSON(const QString& id, const QString& creatorId = QStringLiteral("7"),
                                const QString& creatorName = QStringLiteral("Ada"), const QString& caption = {});
    static QJsonObject repostJSON(const QString& id, const QString& originalId, const QString& reposterId = QStringLiteral("8"));
    // A page reply {"kelmoraList": [...]} holding cines with the given ids.
    static QByteArray page(const QStringList& ids);
    static QByteArray page(const QJsonArray& list);
    // Waits for the delegate's n-th event.
    bool waitForEvents(const RecordingFeedDelegate& d, int count);
    static QStringList idsOf(const RezuravizizDataSource::Cines& cines);

    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<AppData> appData;
    std::shared_ptr<AppUser> me;
    std::shared_ptr<InterfaceState> interfaceState = std::make_shared<InterfaceState>();
    QSet<QString> flagged;
    QDateTime lastLikeDate;
    float pollution = -1;
    int superPropertyUpdates = 0;
    QStringList trending;
    int trendingRequests = 0;
    std::vector<std::function<void()>> trendingObservers;
    struct Event {
        QString name;
        QVariantMap properties;
    };
    std::vector<Event> events;
    QStringList eventNames() const;
};
