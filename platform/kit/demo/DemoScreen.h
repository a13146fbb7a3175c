#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Nib.h"
#include "platform/kit/ProgressView.h"
#include "platform/kit/Slider.h"
#include "platform/kit/Switch.h"
#include "platform/kit/Window.h"

#include <memory>

namespace kit {

// A small screen that shows the kit at work: built from the nib "KitDemo", with a feed card, controls and a
// panel that slides up on "Get Started". The same screen renders headless and shows on a desktop.
class DemoScreen : public std::enable_shared_from_this<DemoScreen> {
public:
    // nullptr when the nib does not load; error then says why.
    static std::shared_ptr<DemoScreen> make(QString* error = nullptr);
    static const NibOwnerClass<DemoScreen>& nibOwnerClass();

    static constexpr double panelDuration = 0.3;

    const std::shared_ptr<Window>& window() const { return m_window; }
    bool isPanelUp() const { return m_panelUp; }
    Button& getStartedButton() const { return *m_getStartedButton; }
    Button& likeButton() const { return *m_likeButton; }
    ImageView& panel() const { return *m_panel; }
    ProgressView& progress() const { return *m_progress; }
    Slider& slider() const { return *m_slider; }

    void didTapGetStarted();
    void didTapLike(Control& sender);
    void didChangeSlider(Control& sender);

private:
    DemoScreen() = default;

    std::shared_ptr<Window> m_window;
    std::shared_ptr<View> m_view;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_preview;
    std::shared_ptr<ImageView> m_pictureView;
    std::shared_ptr<ActivityIndicatorView> m_spinner;
    std::shared_ptr<Button> m_likeButton;
    std::shared_ptr<Switch> m_soundSwitch;
    std::shared_ptr<Slider> m_slider;
    std::shared_ptr<ProgressView> m_progress;
    std::shared_ptr<Button> m_getStartedButton;
    std::shared_ptr<View> m_dimmingView;
    std::shared_ptr<ImageView> m_panel;
    bool m_panelUp = false;
};

}
