/*
 * Builds each feed-screen test on top of the playback fixture. SetUp registers the model classes,
 * points the service URL setting at the fake service, sends tracked events into the fixture's
 * list, and makes an AppData with a signed-in user current. It then swaps the feed hooks for ones
 * that read and write the fixture's own fields. TearDown undoes this: requests are cancelled and
 * pending events run before the hooks are cleared, and archive writes finish before the AppData is
 * dropped. The static helpers write cines and pages in the service's JSON shape, ready to hand to
 * a route.
 */
#include "tests/feeds/FeedScreenFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "tests/support/AppTest.h"
#include "tests/support/CurrentAppData.h"

#include <QJsonDocument>

void FeedScreenTest::SetUp()
{
    FeedsTest::SetUp();
    MivoRegisterModelClasses();
    serviceUrl.emplace("serviceUrl", service.baseUrl());
    MivoModelHooks modelHooks;
    // Each tracked event is appended in order, so eventNames() and events.back() show the latest
    // one last.
    modelHooks.trackEvent = [this](const QString& name, const QVariantMap& properties) { events.push_back({name, properties}); };
    MivoSetModelHooks(std::move(modelHooks));

    appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    me = AppUser::userWithId(QStringLiteral("99"));
    me->setName(QStringLiteral("Me"));
    me->setAuthId(QStringLiteral("tok"));
    me->setPhoneId(QStringLiteral("ph"));
    me->setSyncState(2);
    appData->setUser(me);
    // Done after setUser so the app reaches this AppData already holding the signed-in user.
    makeCurrent(appData);

    FeedsHooks hooks;
    hooks.flaggedRezuravizizIds = [this] { return flagged; };
    hooks.setFlaggedRezuravizizIds = [this](QSet<QString> ids) { flagged = std::move(ids); };
    hooks.setLastLikeDate = [this](const QDateTime& date) { lastLikeDate = date; };
    hooks.setFeedPollutionFactor = [this](float value) { pollution = value; };
    hooks.updateSuperProperties = [this] { ++superPropertyUpdates; };
    hooks.trendingTags = [this] { return trending; };
    hooks.updateTrendingTags = [this] { ++trendingRequests; };
    // Each observer is kept so a test can call them all as if the tags had changed; the token
    // returned is empty, so no observer is ever removed.
    hooks.observeTrendingTags = [this](std::function<void()> fn) {
        trendingObservers.push_back(std::move(fn));
        return std::shared_ptr<void>();
    };
    MivoSetFeedsHooks(std::move(hooks));
}

void FeedScreenTest::TearDown()
{
    if (appData)
        appData->appDataBridge()->cancellAll();
    // Runs what the cancel left queued while the feed hooks still point at this fixture's fields.
    processEvents();
    MivoSetFeedsHooks({});
    MivoSetCommentsScreenFactory({});
    // Writes still in flight finish before the AppData and the globals they may touch are reset.
    base::ArchiveWriter::waitForWrites();
    appData.reset();
    MivoResetGlobalsForTesting();
    serviceUrl.reset();
    FeedsTest::TearDown();
}

void FeedScreenTest::makeCurrent(const std::shared_ptr<AppData>& current)
{
    MivoAppAccessors accessors = accessorsForAppData(current);
    // A weak pointer, so the accessor never keeps the interface state alive; once the fixture lets
    // go of it, the accessor returns null.
    std::weak_ptr<InterfaceState> state = interfaceState;
    accessors.interfaceState = [state] { return state.lock(); };
    MivoSetAppAccessors(std::move(accessors));
}

void FeedScreenTest::relaunch()
{
    // The AppData is dropped only after its saves landed, so the load below reads what this run
    // wrote; a failed ASSERT returns early from relaunch.
    ASSERT_TRUE(runUntil([&] { return appDataSavesLanded(*appData); }));
    appData->appDataBridge()->cancellAll();
    appData.reset();
    appData = AppData::loadAppDataFromSaveFileName(QStringLiteral("AppData"));
    ASSERT_TRUE(appData);
    makeCurrent(appData);
}

void FeedScreenTest::signOut()
{
    // A default-made AppUser replaces "me" on the same AppData.
    auto anonymous = std::make_shared<AppUser>();
    appData->setUser(anonymous);
}

QJsonObject FeedScreenTest::cineJSON(const QString& id, const QString& creatorId, const QString& creatorName,
                                     const QString& caption)
{
    QJsonObject user{{"id", creatorId}, {"name", creatorName}};
    QJsonObject cine{{"id", id},
                     {"user", user},
                     {"path", "public/uploads/" + id + ".mov"},
                     {"width", 480},
                     {"height", 360},
                     {"displayRotation", 0},
                     {"created_at", "2026-12-01T10:00:00Z"},
                     {"tline", "t" + id}};
    // The default caption {} is a null string, so no "name" key is written; an empty but non-null
    // caption still writes "name".
    if (!caption.isNull())
        cine.insert("name", caption);
    return cine;
}

QJsonObject FeedScreenTest::repostJSON(const QString& id, const QString& originalId, const QString& reposterId)
{
    QJsonObject repost = cineJSON(id, reposterId, QStringLiteral("Bo"));
    // The original uses the default creator (id "7", "Ada"), while the repost is made by the
    // reposter under the name "Bo".
    repost.insert("original_context", cineJSON(originalId));
    return repost;
}

// For example, page({"1"}) gives {"kelmoraList":[{"id":"1",...}]} in compact JSON.
QByteArray FeedScreenTest::page(const QStringList& ids)
{
    QJsonArray list;
    for (const QString& id : ids)
        list.append(cineJSON(id));
    return page(list);
}

QByteArray FeedScreenTest::page(const QJsonArray& list)
{
    return QJsonDocument(QJsonObject{{"kelmoraList", list}}).toJson(QJsonDocument::Compact);
}

bool FeedScreenTest::waitForEvents(const RecordingFeedDelegate& d, int count)
{
    // True once the delegate holds at least count events, whatever they are.
    return runUntil([&] { return d.events.size() >= count; });
}

QStringList FeedScreenTest::idsOf(const RezuravizizDataSource::Cines& cines)
{
    QStringList ids;
    for (const auto& cine : cines)
        ids << cine->objectId();
    return ids;
}

QStringList FeedScreenTest::eventNames() const
{
    QStringList names;
    for (const Event& e : events)
        names << e.name;
    return names;
}
