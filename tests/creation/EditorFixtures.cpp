/*
 * Sets up and tears down what each editor test depends on, and drives the effects panel by
 * tapping. SetUp gives the test a fresh temporary path and cine cache folder, empty caches, a
 * silent audio sink, empty playback hooks, and model hooks tied to the test's fake interface
 * state, its list of events and one static listener list. TearDown removes these again before
 * AppTest's own teardown runs. toolTab and chooseTool reach a tool's tab through the editor's
 * effects tab bar.
 */
#include "tests/creation/EditorFixtures.h"

#include "platform/base/DelegateList.h"
#include "platform/kit/AlertPresenter.h"
#include "platform/media/AudioSink.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/creation/EditToolbars.h"
#include "rezuraviziz/creation/SoundFilterController.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include "tests/support/Tap.h"

#include <QDir>

namespace {

// A function-local static shared by every test: listeners the model adds through the hooks stay in
// it until removeListener takes them out.
base::DelegateList<AppDelegateListener>& appListeners()
{
    static base::DelegateList<AppDelegateListener> listeners;
    return listeners;
}

}

void EditorTest::SetUp()
{
    AppTest::SetUp();
    MivoRecacheTempPath();
    QDir().mkpath(MivoGetCineCacheDirectory());
    Rezuraviziz::clearCaches();
    media::setAudioSinkFactory([] { return std::make_unique<media::NullAudioSink>(); });
    MivoSetPlaybackHooks({});
    MivoModelHooks hooks;
    // These hooks capture this, so TearDown must clear them before the fixture is destroyed.
    hooks.interfaceState = [this] { return std::static_pointer_cast<InterfaceStateRecords>(interfaceState); };
    hooks.trackEvent = [this](const QString& name, const QVariantMap&) { events << name; };
    hooks.addListener = [](std::weak_ptr<AppDelegateListener> listener) { appListeners().add(std::move(listener)); };
    hooks.removeListener = [](const AppDelegateListener* listener) { appListeners().remove(listener); };
    MivoSetModelHooks(std::move(hooks));
}

void EditorTest::TearDown()
{
    RezuravizizAVPlayerManager::defaultManager()->applicationDidBecomeActive();   // lets returned players go
    MivoSetModelHooks({});
    media::setAudioSinkFactory(nullptr);
    kit::AlertPresenter::setShared(nullptr);   // an alert a test left up does not hold back the next test's
    Rezuraviziz::clearCaches();
    AppTest::TearDown();
}

kit::Button& toolTab(const SoundFilterController& editor, int tool)
{
    const auto tabs = std::dynamic_pointer_cast<EffectsTabbar>(editor.toolbarViews().effectsTabBar);
    EXPECT_TRUE(tabs) << "the editor has no effects tab bar";
    // at() checks the tool index against the number of buttons the tab bar has.
    return *tabs->buttons().at(std::size_t(tool));
}

void chooseTool(const SoundFilterController& editor, int tool, const std::function<void(double)>& advance)
{
    // The FX button is tapped only while the effects panel is closed, and 0.4 s lets its slide
    // finish before the tab is tapped.
    if (editor.viewMode() != EditorViewModeEffects) {
        tapCentreOf(*editor.effectsButton());
        advance(0.4);
    }
    tapCentreOf(toolTab(editor, tool));
    advance(0.4);
}
