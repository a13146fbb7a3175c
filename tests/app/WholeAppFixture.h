#pragma once

#include "platform/kit/AlertPresenter.h"
#include "platform/services/Analytics.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "tests/support/AppTest.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ServiceProcess.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Keeps the alerts and sheets the app shows; the test answers them.
class KeptAlerts final : public kit::AlertPresenter {
public:
    std::vector<std::shared_ptr<kit::Alert>> shown;
    void present(std::shared_ptr<kit::Alert> alert, kit::View*) override { shown.push_back(std::move(alert)); }
    void dismiss(std::shared_ptr<kit::Alert> alert, bool, std::function<void()> done) override
    {
        std::erase(shown, alert);
        done();
    }
};

// The whole app, started as the program starts it, against the real kelmora-service on a loopback port
// (started with serviceOptions, which a test sets in its constructor).
class WholeAppTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up of the program: every area's screens joined to the root.
    void launch();

    ServiceProcess::Options serviceOptions;
    std::optional<ServiceProcess> realService;
    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<services::RecordingAnalytics> analytics = std::make_shared<services::RecordingAnalytics>();
    std::shared_ptr<KeptAlerts> alerts = std::make_shared<KeptAlerts>();
    std::shared_ptr<AppDelegate> app;
};
