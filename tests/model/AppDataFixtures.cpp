/*
 * Prepares each model test. SetUp points the service URL at the fake service and installs hooks
 * that record tracked events and super properties. It also installs factories whose fakes are kept
 * in the fixture, then creates AppData and signs in user 99. TearDown undoes this in reverse: it
 * cancels bridge calls and waits for archive writes before dropping AppData and clearing the
 * globals.
 */
#include "tests/model/AppDataFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "tests/support/CurrentAppData.h"

void AppDataTest::SetUp()
{
    ModelTest::SetUp();
    serviceUrl.emplace("serviceUrl", service.baseUrl());
    // Resetting the friends cache keeps cached friends from carrying over between tests.
    FriendsCache::resetDefaultCacheForTesting();

    MivoModelHooks hooks;
    hooks.trackEvent = [this](const QString& name, const QVariantMap& properties) { trackedEvents.push_back({name, properties}); };
    hooks.registerSuperProperties = [this](const QVariantMap& properties) { superProperties.push_back(properties); };
    // The hook captures its own copy of the state pointer rather than this.
    const auto state = interfaceState;
    hooks.interfaceState = [state] { return state; };
    hooks.viewStateAsString = [] { return QStringLiteral("friends"); };
    hooks.contactsSource = [this] { return contacts; };
    MivoSetModelHooks(std::move(hooks));

    // Each factory call stores a new fake in the fixture, replacing the one before it.
    MivoSetPublishingFactories({
        [this] { return pipeline = std::make_shared<FakeSharePipeline>(); },
        [this] { return actions = std::make_shared<FakeActionQueue>(); },
    });
    makeAppData();
    signIn();
}

void AppDataTest::TearDown()
{
    // Calls are cancelled first and writes finished before events are processed, so pending
    // callbacks run while AppData still exists.
    if (appData)
        appData->appDataBridge()->cancellAll();
    base::ArchiveWriter::waitForWrites();
    processEvents();
    appData.reset();
    FriendsCache::resetDefaultCacheForTesting();
    MivoSetPublishingFactories({});
    serviceUrl.reset();
    ModelTest::TearDown();
}

void AppDataTest::makeAppData(bool load)
{
    // With load true the saved file is read; otherwise AppData starts empty under the same name.
    appData = load ? AppData::loadAppDataFromSaveFileName("AppData") : AppData::appDataWithSaveFileName("AppData");
    ASSERT_TRUE(appData);
    appData->addDelegate(delegate);
    MivoSetAppAccessors(accessorsForAppData(appData));
}

void AppDataTest::signIn()
{
    auto me = makeUser("99", "Me");
    me->setAuthId("tok");
    me->setPhoneId("ph");
    me->setSyncState(2);
    appData->setUser(me);
}

std::shared_ptr<Rezuraviziz> AppDataTest::serverCine(const QString& id, int likes)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(id);
    cine->setSyncState(RezuravizizSyncState::Synced);
    cine->setLikes(likes);
    cine->setCreator(makeUser("7", "Ada"));
    return cine;
}

bool AppDataTest::waitForRequests(const QString& callId, int count)
{
    // The check succeeds once at least count requests exist, so extra requests still pass.
    return runUntil([&] { return service.requests(callId).size() >= count; });
}
