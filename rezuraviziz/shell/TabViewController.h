#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <memory>
#include <vector>

class TabViewController;

// The root screen answers every tab tap.
class TabViewControllerDelegate {
public:
    virtual ~TabViewControllerDelegate() = default;
    virtual void didTapFriendsButtonForTabViewController(TabViewController&) = 0;
    virtual void didTapExploreButtonForTabViewController(TabViewController&) = 0;
    virtual void didTapCaptureButtonForTabViewController(TabViewController&) = 0;
    virtual void didTapActivityButtonForTabViewController(TabViewController&) = 0;
    virtual void didTapSettingsButtonForTabViewController(TabViewController&) = 0;
};

// The bottom tab bar (friends, explore, capture, activity, you) above which the current tab's screen shows. It
// marks the chosen tab, shows the you and activity badges of the interface state, plays the capture button's
// press animation and reports taps to its delegate, which hands the screen back with selectTab().
class TabViewController final : public kit::ViewController,
                                public AppDelegateListener,
                                public InterfaceStateDelegate {
public:
    static std::shared_ptr<TabViewController> tabViewController();
    ~TabViewController() override;

    static constexpr double barHeight = 44;
    static constexpr double capturePressDuration = 0.8;

    void setDelegate(std::weak_ptr<TabViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    void selectTab(int index, std::shared_ptr<kit::ViewController> controller);
    void deselectTab();
    bool isTabSelected(int index) const;
    void highlightButton(kit::Button* button);
    const std::shared_ptr<kit::ViewController>& currentChildController() const { return m_currentChildController; }

    void showUserBadge(const QString& text);
    void showActivitiesBadge(const QString& text);
    void hideUserBadge();
    void hideActivitiesBadge();
    const std::shared_ptr<kit::Label>& userBadge() const { return m_userBadge; }
    const std::shared_ptr<kit::Label>& activitiesBadge() const { return m_activitiesBadge; }

    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return m_isFullScreen; }
    void setIsFullScreen(bool fullScreen) { m_isFullScreen = fullScreen; }
    bool isAnimatingDarken() const { return m_animatingDarken; }

    void restoreUI();
    void startObserving();
    void stopObserving();
    bool isObserving() const { return m_observing; }
    // The app made a new interface state (logout): the badges follow it from now on.
    void interfaceStateDidChange();

    // The five buttons in tab order, and the strip and content area.
    std::vector<kit::Button*> buttons() const;
    const std::shared_ptr<kit::View>& contentView() const { return m_contentView; }
    const std::shared_ptr<kit::View>& buttonsView() const { return m_buttonsView; }

    // Button actions.
    void didTapLatestButton();
    void didTapPopularButton();
    void didTapCaptureButton();
    void didTapAlbumButton();
    void didTapSettingsButton();

    void didLoadAppData(AppData& appData) override;
    void friendsBadgeCountChangedForInterfaceState(InterfaceState& state) override;
    void activitiesBadgeCountChangedForInterfaceState(InterfaceState& state) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    TabViewController() = default;
    static const kit::NibOwnerClass<TabViewController>& nibOwnerClass();
    std::shared_ptr<kit::Label> makeBadge(kit::Button& button, const QString& text, double scale);
    void layoutContent();

    std::weak_ptr<TabViewControllerDelegate> m_delegate;
    std::shared_ptr<kit::View> m_contentView;
    std::shared_ptr<kit::View> m_buttonsView;
    std::shared_ptr<kit::Button> m_latestButton, m_popularButton, m_captureView, m_albumButton, m_settingsButton;
    std::shared_ptr<kit::Label> m_latestLabel, m_popularLabel, m_captureLabel, m_activityLabel, m_youLabel;
    std::shared_ptr<kit::ViewController> m_currentChildController;
    std::shared_ptr<kit::View> m_tabView;
    std::shared_ptr<kit::Label> m_userBadge, m_activitiesBadge;
    std::weak_ptr<InterfaceState> m_observedState;
    bool m_animatingDarken = false;
    bool m_observing = false;
    bool m_isFullScreen = true;
};
