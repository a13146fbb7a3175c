#pragma once

#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataSharePipeline.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"
#include "tests/support/ScopedSetting.h"

#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// Records what the pipeline reports, as "callback cineId" lines in order.
struct RecordingShareDelegate final : AppDataShareManagerDelegate {
    QStringList events;
    void record(const char* name, const Cine& cine) { events << QStringLiteral("%1 %2").arg(QLatin1String(name), cine->objectId()); }

    void didShareRezuravizizOnKelmora(const Cine& c, AppDataSharePipeline&) override { record("kelmora", c); }
    void failedToShareRezuravizizOnKelmora(const Cine& c, AppDataSharePipeline&) override { record("kelmoraFailed", c); }
    void didShareRezuravizizOnFacebook(const Cine& c, AppDataSharePipeline&) override { record("facebook", c); }
    void failedToShareRezuravizizOnFacebook(const Cine& c, AppDataSharePipeline&) override { record("facebookFailed", c); }
    void didShareRezuravizizOnTwitter(const Cine& c, AppDataSharePipeline&) override { record("twitter", c); }
    void failedToShareRezuravizizOnTwitter(const Cine& c, AppDataSharePipeline&) override { record("twitterFailed", c); }
    void didShareRezuravizizOnSinaWeibo(const Cine& c, AppDataSharePipeline&) override { record("weibo", c); }
    void failedToShareRezuravizizOnSinaWeibo(const Cine& c, AppDataSharePipeline&) override { record("weiboFailed", c); }
    void didShareRezuravizizOnTumblr(const Cine& c, AppDataSharePipeline&) override { record("tumblr", c); }
    void failedToShareRezuravizizOnTumblr(const Cine& c, AppDataSharePipeline&) override { record("tumblrFailed", c); }
    void didShareRezuraviziz(const Cine& c, AppDataSharePipeline&) override { record("done", c); }
    void failedToShareRezuraviziz(const Cine& c, AppDataSharePipeline&) override { record("failed", c); }
    void didShareAllRezuravizizsForShareManager(AppDataSharePipeline&) override { events << QStringLiteral("all"); }
};

// The publishing road against loopback fakes: the service, the Graph API, Twitter and Sina Weibo (one fake) and
// Tumblr, each configured through its settings; a signed-in user "99" linked with every network (system
// accounts for Twitter and Sina Weibo in the account store), an AppData and an interface state, and a GIF
// render that writes a file of gifSize bytes.
class PublishingTest : public AppTest {
public:
    void SetUp() override;
    void TearDown() override;

    // A synced own cine with every network on, a Facebook create action and the given share state.
    std::shared_ptr<Rezuraviziz> syncedCine(const QString& id, RezuravizizShareState state = RezuravizizShareState::Kelmora);
    // Routes every network to success.
    void routeAllSucceeding();
    // Writes a file of size bytes at the cine's final GIF path.
    void writeCachedGif(const Rezuraviziz& cine, qint64 size);
    // The events tracked so far, by name.
    QList<QVariantMap> tracked(const QString& name) const;

    FakeService service, graph, social, tumblr;
    std::vector<std::unique_ptr<ScopedSetting>> settings;
    std::shared_ptr<AppUser> user;
    std::shared_ptr<AppData> appData;
    std::shared_ptr<InterfaceState> interfaceState;
    QString twitterAccountId, weiboAccountId;

    // The GIF render: how big a GIF it writes, whether it fails, and how often it ran.
    qint64 gifSize = 1000;
    bool gifFails = false;
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    bool inBackground = false;

    struct Event {
        QString name;
        QVariantMap properties;
    };
    std::vector<Event> events;
};
