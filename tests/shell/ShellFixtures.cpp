/*
 * Gives each shell test a delegate environment with a recording model store and recording
 * analytics, a fake reachability installed as the shared one, and a service address setting, and
 * undoes all of it afterwards. Tests call signIn before makeApp or launch, tap tab buttons through
 * the window, and read back the calls the recording models logged, in order.
 */
#include "tests/shell/ShellFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/kit/ProgressHud.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/shell/TabViewController.h"
#include "tests/support/Tap.h"

void ShellTest::SetUp()
{
    AppTest::SetUp();
    serviceUrl.emplace(QStringLiteral("serviceUrl"), QStringLiteral("http://127.0.0.1:1"));
    // Globals are reset here and again in TearDown, so each test starts from the same global
    // state.
    MivoResetGlobalsForTesting();
    store = std::make_shared<RecordingRootModelStore>(log);
    analytics = std::make_shared<services::RecordingAnalytics>();
    environment.modelStore = store;
    environment.analytics = analytics;
    reachability = std::make_shared<services::FakeReachability>();
    services::Reachability::setShared(reachability);
}

void ShellTest::TearDown()
{
    // Delayed actions are cancelled while the delegate still exists, so none of them run after it
    // is released below.
    if (app)
        app->cancelDelayedActions(true);
    MivoHideBusyOverlay();
    app.reset();
    // Pending archive writes are finished and queued events drained before the globals are reset.
    base::ArchiveWriter::waitForWrites();
    processEvents();
    MivoResetGlobalsForTesting();
    services::Reachability::setShared(nullptr);
    serviceUrl.reset();
    AppTest::TearDown();
}

void ShellTest::makeApp(bool window)
{
    environment.makeWindow = window;
    app = AppDelegate::make(environment);
}

void ShellTest::launch()
{
    // A test that needs a delegate without a window, or a second delegate, calls makeApp itself
    // first; launch then reuses it.
    if (!app)
        makeApp();
    app->lifeCycle().launch();
    processEvents();
}

QPointF ShellTest::tabCentre(int index) const
{
    // Buttons are 64 points wide from the left edge, so index 2 gives x = 32 + 128 = 160; y is
    // half the bar height above the window's bottom.
    return QPointF(32 + 64 * index, app->window()->bounds().bottom() - TabViewController::barHeight / 2);
}

void ShellTest::fingerOnTab(int index)
{
    app->window()->layoutIfNeeded();
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(app->tabViewController()) << "no tab bar";
    const auto buttons = app->tabViewController()->buttons();
    ASSERT_LT(size_t(index), buttons.size());
    tapWindowPoint(tabCentre(index), *buttons[size_t(index)]);
}

void ShellTest::tapTab(int index)
{
    fingerOnTab(index);
    processEvents();
    if (index == 2)
        advance(0);   // the capture call comes on the next turn
}

void ShellTest::signIn(int allCreations)
{
    // Only the store's saved model changes, so a delegate sees this user only if it loads its
    // model after this call.
    auto saved = std::make_shared<RecordingRootModel>(log);
    auto user = AppUser::user();
    user->setObjectId(QStringLiteral("42"));
    user->setAuthId(QStringLiteral("token"));
    user->setName(QStringLiteral("Ada"));
    user->setAllCreationsCount(allCreations);
    saved->setUser(user);
    store->saved = saved;
}

QStringList ShellTest::calls(const QString& prefixFilter) const
{
    QStringList result;
    for (const QString& call : *log) {
        // An empty filter returns the whole log; otherwise matching is by prefix, so "friends."
        // matches all three friends-cache calls.
        if (prefixFilter.isEmpty() || call.startsWith(prefixFilter))
            result << call;
    }
    return result;
}
