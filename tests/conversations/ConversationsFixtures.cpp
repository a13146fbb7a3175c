/*
 * Builds and tears down the shared world of the conversation tests. Model hooks, publishing
 * factories and app accessors are all pointed at one AppData, one interface state and the fake
 * share pipeline, with "Me" signed in. TearDown undoes them in roughly reverse order: it cancels
 * service calls and drains archive writes and queued events before AppData is released. Helpers
 * make users, feed-style cines and render paths, and publish a real cine to a running service.
 */
#include "tests/conversations/ConversationsFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "tests/support/calls/PublishedOnService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "tests/support/CurrentAppData.h"
#include "tests/support/MediaFixtures.h"

std::shared_ptr<AppUser> makeUser(const QString& id, const QString& name)
{
    auto user = AppUser::userWithId(id);
    user->setName(name);
    return user;
}

// Only direct subviews that are visible HelpLabels count. For example, visible notes "a" and "b"
// give "a|b".
std::string helpLabelTexts(const kit::View& view)
{
    QStringList texts;
    for (const auto& subview : view.subviews())
        if (auto note = std::dynamic_pointer_cast<HelpLabel>(subview); note && !note->isHidden())
            texts << note->label().text();
    return texts.join(QLatin1Char('|')).toStdString();
}

QString renderPath(const QString& name)
{
    // A renders folder beside the test binary. It is created on each call, which also succeeds
    // when it already exists.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void ConversationsTest::SetUp()
{
    AppTest::SetUp();
    MivoRegisterModelClasses();
    kit::AlertPresenter::setShared(alerts);
    serviceUrl.emplace("serviceUrl", service.baseUrl());
    FriendsCache::resetDefaultCacheForTesting();
    interfaceState = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));

    MivoModelHooks hooks;
    // Collects every tracked event in order so tests can check the last one, such as
    // DeleteComment.
    hooks.trackEvent = [this](const QString& name, const QVariantMap& properties) { trackedEvents.push_back({name, properties}); };
    const auto state = interfaceState;
    hooks.interfaceState = [state] { return state; };
    MivoSetModelHooks(std::move(hooks));

    // Set before AppData is created. The factory calls makeSharePipeline, so a subclass can supply
    // another pipeline; by default the fake is kept in `pipeline`.
    MivoSetPublishingFactories({[this] { return makeSharePipeline(); }, {}});
    appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    ASSERT_TRUE(appData);
    MivoAppAccessors accessors = accessorsForAppData(appData);
    // Overrides the accessors' interface state so that both the hooks and the accessors return the
    // same object.
    accessors.interfaceState = [state] { return state; };
    MivoSetAppAccessors(std::move(accessors));

    me = makeUser(QStringLiteral("99"), QStringLiteral("Me"));
    me->setAuthId(QStringLiteral("tok"));
    me->setPhoneId(QStringLiteral("ph"));
    me->setSyncState(2);
    appData->setUser(me);
    // Tests compare commenters by pointer, for example commenter() == me, so `me` must be the
    // model's object.
    me = appData->user();   // the model keeps a copy
}

void ConversationsTest::TearDown()
{
    // Stops in-flight service calls first, so none complete into objects being released below.
    if (appData)
        appData->appDataBridge()->cancellAll();
    base::ArchiveWriter::waitForWrites();
    // Lets pending saves and queued callbacks finish while AppData still exists.
    processEvents();
    appData.reset();
    interfaceState.reset();
    FriendsCache::resetDefaultCacheForTesting();
    MivoSetPublishingFactories({});
    kit::AlertPresenter::setShared(nullptr);
    MivoSetModelHooks({});
    MivoResetGlobalsForTesting();
    serviceUrl.reset();
    AppTest::TearDown();
}

// Each call makes a new object. Two calls with the same id give distinct cines with equal ids,
// which the update test relies on. Without a creator, Ada (id 7) is used.
std::shared_ptr<Rezuraviziz> ConversationsTest::serverCine(const QString& id, const std::shared_ptr<AppUser>& creator)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(id);
    cine->setSyncState(RezuravizizSyncState::Synced);
    cine->setGifHtmlPath(QStringLiteral("/show/") + id);
    cine->setCreator(creator ? creator : makeUser(QStringLiteral("7"), QStringLiteral("Ada")));
    return cine;
}

bool ConversationsTest::waitForRequests(const QString& callId, int count)
{
    // True once at least `count` requests to callId have arrived; false if runUntil gives up.
    return runUntil([&] { return service.requests(callId).size() >= count; });
}

std::shared_ptr<Rezuraviziz> ConversationsTest::publishOnService(const ServiceProcess& realService, const QString& caption,
                                                                 std::vector<std::shared_ptr<AppUser>> recipients,
                                                                 const QString& markup)
{
    // Uses a one-second silent clip, copied to the cine's final movie path before syncing. The
    // cine is private exactly when recipients are given. Returns null only if creation fails; a
    // failed publication is reported through EXPECT but the cine is still returned.
    const QString clip = syntheticClip({.seconds = 1.0, .sound = false});
    auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, false, 0, 0, QTransform());
    EXPECT_TRUE(cine);
    if (!cine)
        return nullptr;
    cine->setName(caption);
    cine->setNameXML(markup.isEmpty() ? "<comment>" + caption + "</comment>" : markup);
    cine->setIsPrivateCine(!recipients.empty());
    cine->setSelectedUsers(std::move(recipients));
    cine->setupCachedTempPaths();
    QDir().mkpath(QFileInfo(cine->finalMovieFilePath()).path());
    EXPECT_TRUE(QFile::copy(clip, cine->finalMovieFilePath()));
    appData->addRezuraviziz(cine);
    appData->syncRezuraviziz(cine);
    EXPECT_TRUE(awaitPublishedOnService(*appData, realService, {cine}, [this](double seconds) { advance(seconds); }))
        << "the cine was not published";
    return cine;
}
