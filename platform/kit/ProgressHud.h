#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"

#include <memory>

namespace kit {

// The one progress HUD of the app: a dark rounded panel in the middle of the key window (or of a given view)
// with a spinner, a progress ring, a check mark or a cross, and a status text. Touches pass through it. A
// success or an error shows for a while and then dismisses itself.
class ProgressHud final : public View {
public:
    enum class Mode { Spinner, Progress, Success, Error };

    static void show(const QString& status = {});
    static void showInView(View* view, const QString& status = {});
    // progress from 0 to 1, drawn as a ring.
    static void showProgress(double progress, const QString& status = {});
    static void showSuccess(const QString& status);
    static void showError(const QString& status);
    // At once, or fading out.
    static void dismiss(bool animated = true);
    static bool isVisible();
    // The HUD on screen, or nullptr.
    static std::shared_ptr<ProgressHud> current();

    static constexpr double fadeDuration = 0.15;
    // How long a success or an error stays: longer for longer texts, 1.5 to 5 seconds.
    static double displayDuration(const QString& status);

    Mode mode() const { return m_mode; }
    const QString& status() const { return m_status->text(); }
    double progress() const { return m_progress; }

protected:
    void layoutSubviews() override;

private:
    class Panel;

    ProgressHud();
    static std::shared_ptr<ProgressHud> showIn(View* view, Mode mode, const QString& status);
    void setMode(Mode mode, const QString& status);

    Mode m_mode = Mode::Spinner;
    double m_progress = 0;
    std::shared_ptr<View> m_panel;
    std::shared_ptr<ActivityIndicatorView> m_spinner;
    std::shared_ptr<Label> m_status;
    base::TimerHandle m_dismissTimer;
};

}
