#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class AppDelegateListener;
struct RootScreens;

namespace kit {
class ViewController;
}

// What the areas report to the window's root screen when one of their workflows ends. The shell's root screen
// implements it.
class RootNavigation {
public:
    virtual ~RootNavigation() = default;

    // The creation workflow.
    virtual void didCompleteCaptureController() = 0;
    virtual void didCancelCaptureController() = 0;
    virtual void requiresAllAvailableRessources() = 0;

    // The intro and the settings.
    virtual void didCreateAccountForIntroController() = 0;
    virtual void didTapSettingsForTableController() = 0;   // the settings button of the own profile
    // Done on the settings: the profile goes to the service again.
    virtual void didCompleteSettingsController() = 0;
    virtual void didLogoutFromKelmoraForSettingsController() = 0;
};

// The running application as the areas see it: the few things they ask of the application delegate. The shell's
// application delegate implements it and installs it with the app's accessors (MivoGetAppHost()).
class AppHost {
public:
    virtual ~AppHost() = default;

    virtual void trackEvent(const QString& event, const QVariantMap& properties = {}) = 0;
    virtual void updateSuperProperties() = 0;
    virtual bool isCurrentlyInBackground() const = 0;

    // The controller modal screens are presented on.
    virtual std::shared_ptr<kit::ViewController> presentingController() const = 0;
    // The tab bar's flag that a feed screen shows (feed cells and players read it); its view is laid out again.
    virtual void setTabBarIsFullScreen(bool fullScreen) = 0;
    // The screens of the areas as the root shows them.
    virtual const RootScreens& screens() const = 0;
    // The root screen, null before the window exists.
    virtual std::shared_ptr<RootNavigation> rootNavigation() const = 0;

    // The app-wide life-cycle listeners, held without ownership.
    virtual void addListener(std::weak_ptr<AppDelegateListener> listener) = 0;
    virtual void removeListener(const AppDelegateListener* listener) = 0;
};
