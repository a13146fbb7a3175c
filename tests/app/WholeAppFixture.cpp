#include "tests/app/WholeAppFixture.h"

#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/publishing/PublishingServices.h"

void WholeAppTest::SetUp()
{
    AppTest::SetUp();
    MivoResetGlobalsForTesting();
    MivoRegisterModelClasses();
    realService.emplace(serviceOptions);
    ASSERT_TRUE(realService->start()) << qPrintable(realService->log());
    serviceUrl.emplace("serviceUrl", realService->baseUrl());
    kit::AlertPresenter::setShared(alerts);
    FriendsCache::resetDefaultCacheForTesting();
    PushSettingsSync::resetSharedForTesting();
    MivoSetOnboardingHooks({});
}

void WholeAppTest::TearDown()
{
    if (app) {
        app->cancelDelayedActions(true);
        if (auto data = app->model() ? app->model()->appData() : nullptr)
            data->appDataBridge()->cancellAll();
    }
    MivoHideBusyOverlay();
    PushSettingsSync::resetSharedForTesting();
    app.reset();
    base::ArchiveWriter::waitForWrites();
    processEvents();
    MivoSetOnboardingHooks({});
    kit::AlertPresenter::setShared(nullptr);
    FriendsCache::resetDefaultCacheForTesting();
    MivoResetGlobalsForTesting();
    serviceUrl.reset();
    if (realService)
        realService->stop();
    realService.reset();
    AppTest::TearDown();
}

void WholeAppTest::launch()
{
    AppDelegateEnvironment environment;
    environment.analytics = analytics;
    publishing::install();
    MivoInstallCreation(environment.screens);
    MivoConnectOnboardingScreens(environment.screens);
    app = AppDelegate::make(std::move(environment));
    app->lifeCycle().launch();
    processEvents();
}
