/*
 * Gives each test a whole running app and leaves nothing of it behind. SetUp resets the shared
 * globals, model classes, caches and onboarding hooks, and installs the recording alert presenter
 * before a test calls launchWith(). TearDown takes the same steps in reverse after stopping the
 * app, so no work from one test runs into the next.
 */
#include "tests/support/app/RunningAppTest.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/kit/AlertPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/shell/RootModel.h"

void RunningAppTest::SetUp()
{
    AppTest::SetUp();
    MivoResetGlobalsForTesting();
    MivoRegisterModelClasses();
    // Alerts the app shows go to the recording presenter until TearDown sets the shared one back
    // to null.
    kit::AlertPresenter::setShared(alerts);
    FriendsCache::resetDefaultCacheForTesting();
    PushSettingsSync::resetSharedForTesting();
    MivoSetOnboardingHooks({});
}

void RunningAppTest::TearDown()
{
    if (app) {
        // Delayed actions and the bridge's requests are cancelled while the app still exists,
        // before app.reset() drops it.
        app->cancelDelayedActions(true);
        if (auto data = app->model() ? app->model()->appData() : nullptr)
            data->appDataBridge()->cancellAll();
    }
    MivoHideBusyOverlay();
    PushSettingsSync::resetSharedForTesting();
    app.reset();
    // Archive writes the app started must end before the shared objects are reset; processEvents()
    // then runs what those writes handed to the main queue.
    base::ArchiveWriter::waitForWrites();
    processEvents();
    MivoSetOnboardingHooks({});
    kit::AlertPresenter::setShared(nullptr);
    FriendsCache::resetDefaultCacheForTesting();
    MivoResetGlobalsForTesting();
    serviceUrl.reset();
    AppTest::TearDown();
}

void RunningAppTest::launchWith(RootScreens screens)
{
    AppDelegateEnvironment environment;
    environment.analytics = analytics;
    environment.screens = std::move(screens);
    app = AppDelegate::make(std::move(environment));
    app->lifeCycle().launch();
    // Runs the work the launch queued, so the app stands launched when this returns.
    processEvents();
}
