/*
 * Wires the onboarding screens into the running app: it installs the edit-profile factory and the
 * intro and settings makers of RootScreens, with the intro and settings reporting to a single
 * RootReporter that forwards to the app host's root navigation. It then fills every
 * OnboardingHooks entry still unset with a default built from the feed, people, camera and text
 * message services, and leaves entries installed earlier untouched. A MivoSetOnboardingHooks call
 * made afterwards replaces the whole set, defaults included.
 */
#include "rezuraviziz/onboarding/OnboardingScreens.h"

#include "platform/services/TextMessageComposer.h"
#include "rezuraviziz/creation/MivoCamera.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/onboarding/IntroController.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/SettingsController.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/RootScreens.h"

namespace {

// Hands the intro's and the settings' reports to the root screen of the running app.
class RootReporter final : public IntroControllerDelegate, public SettingsControllerDelegate {
public:
    void didCreateAccountForIntroController(IntroController&) override
    {
        // Each report is dropped when there is no app host or no root navigation.
        if (auto root = rootController())
            root->didCreateAccountForIntroController();
    }
    void didCompleteSettingsController(SettingsController&) override
    {
        if (auto root = rootController())
            root->didCompleteSettingsController();
    }
    void didLogoutFromKelmoraForSettingsController(SettingsController&) override
    {
        if (auto root = rootController())
            root->didLogoutFromKelmoraForSettingsController();
    }

private:
    static std::shared_ptr<RootNavigation> rootController()
    {
        auto app = MivoGetAppHost();
        return app ? app->rootNavigation() : nullptr;
    }
};

std::shared_ptr<RootReporter> reporter()
{
    // One reporter for the whole run, shared by the intro and the settings and alive until exit.
    static const auto shared = std::make_shared<RootReporter>();
    return shared;
}

}

void MivoConnectOnboardingScreens(RootScreens& screens)
{
    // The profile screen made here gets no delegate, unlike the settings screen below.
    MivoSetEditProfileScreenFactory([] { return SettingsController::settingsController(SettingsControllerKindProfile); });
    screens.intro = [] {
        auto intro = IntroController::introControllerWithMovies();
        intro->setDelegate(reporter());
        return intro;
    };
    screens.settings = [] {
        auto settings = SettingsController::settingsController(SettingsControllerKindSettings);
        settings->setDelegate(reporter());
        return settings;
    };

    // The hooks are copied, filled and written back, so only unset entries get defaults.
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    if (!hooks.introFeed)
        hooks.introFeed = []() -> std::shared_ptr<kit::ViewController> {
            // The intro feed is created with no user.
            auto feed = RezuravizizTableController::controllerWithDataSource(
                RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeInspire, std::shared_ptr<AppUser>()), std::shared_ptr<AppUser>());
            feed->setShowSoundButton(true);
            feed->setHideTimestamps(true);
            return feed;
        };
    if (!hooks.findFriendsScreen)
        hooks.findFriendsScreen = [] { return MivoMakeFindFriendsScreen(QStringLiteral("Settings")); };
    if (!hooks.findFriendsStep)
        hooks.findFriendsStep = [](bool autoFollow, std::function<void()> finished) -> std::shared_ptr<kit::ViewController> {
            // The people area's flow, starting with the address-book contacts.
            auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
            step->setAutoFollow(autoFollow);
            // finished is moved into the action and runs when the workflow finishes; the workflow
            // argument is ignored.
            step->setFinishAction([finished = std::move(finished)](FindFriendsWorkflowController&) { finished(); });
            return step;
        };
    // Filled only when both are unset, so a host that supplied either one keeps its pair as given.
    if (!hooks.hasCamera && !hooks.takePicture) {
        // The shared camera takes the still picture: the record screen's camera, started for it when idle.
        hooks.hasCamera = [] {
            auto camera = MivoGetSharedCamera();
            // There counts as a camera only while the shared camera's device has a session.
            return camera && camera->device().hasSession();
        };
        hooks.takePicture = [](std::function<void(const QImage&)> taken) {
            // Without a shared camera, taken still runs, with a null image.
            if (auto camera = MivoGetSharedCamera())
                camera->device().takeStillPicture(std::move(taken));
            else
                taken(QImage());
        };
    }
    if (!hooks.likedCinesScreen)
        hooks.likedCinesScreen = []() -> std::shared_ptr<kit::ViewController> {
            // Uses the user signed in when the screen is opened, not when the hooks are installed.
            return RezuravizizTableController::controllerWithDataSource(
                RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLikes, MivoGetCurrentUser()), std::shared_ptr<AppUser>());
        };
    if (!hooks.sendTextMessage)
        hooks.sendTextMessage = MivoSendTextMessageThroughDesktop;
    MivoSetOnboardingHooks(std::move(hooks));
}

bool MivoSendTextMessageThroughDesktop(const QString& recipient, const QString& body, std::function<void(bool sent)> done)
{
    auto& composer = services::TextMessageComposer::shared();
    // Without a text handler, done is never run and the caller gets false.
    if (!composer.canSendText())
        return false;
    composer.compose({recipient}, body, [done = std::move(done)](services::TextMessageResult result) {
        // Only a Sent result counts as sent; any other outcome gives false.
        done(result == services::TextMessageResult::Sent);
    });
    return true;
}
