#pragma once

#include "platform/kit/AlertPresenter.h"
#include "platform/kit/AlertView.h"

#include <functional>
#include <memory>
#include <vector>

// Stands in for the user in front of alerts and action sheets: shows nothing and keeps what was shown, so the
// test can read and answer it. Dismissing drops the alert and finishes at once.
class RecordingAlertPresenter final : public kit::AlertPresenter {
public:
    std::vector<std::shared_ptr<kit::Alert>> shown;

    void present(std::shared_ptr<kit::Alert> alert, kit::View*) override { shown.push_back(std::move(alert)); }
    void dismiss(std::shared_ptr<kit::Alert> alert, bool, std::function<void()> done) override
    {
        std::erase(shown, alert);
        done();
    }

    // The alert or sheet shown last and still up, or null.
    std::shared_ptr<kit::Alert> last() const { return shown.empty() ? nullptr : shown.back(); }
    // The last one shown when it is an alert view (not a sheet), or null.
    std::shared_ptr<kit::AlertView> top() const { return std::dynamic_pointer_cast<kit::AlertView>(last()); }
};
