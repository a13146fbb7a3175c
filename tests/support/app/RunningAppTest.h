#pragma once

#include "platform/services/Analytics.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "tests/support/AppTest.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/ScopedSetting.h"

#include <memory>
#include <optional>

// The whole app with real AppData on a fresh home and the fake clock, with recording analytics and alerts. A test
// points serviceUrl at its service and starts the app with launchWith().
class RunningAppTest : public AppTest {
protected:
    void SetUp() override;
    // Stops the app (its delayed work, its requests, its archive writes) and puts every shared object back.
    void TearDown() override;

    // Starts the app as the program does with these screens, and runs what the launch queued.
    void launchWith(RootScreens screens);

    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<services::RecordingAnalytics> analytics = std::make_shared<services::RecordingAnalytics>();
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<AppDelegate> app;
};
