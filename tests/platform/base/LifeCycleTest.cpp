/*
 * Checks that LifeCycle turns requested state changes into handler callbacks in a fixed platform
 * order, recording each call by a short name. Each case builds a fresh LifeCycle, sends a
 * becomeActive before launch, then launch, then its own steps, and compares the recorded calls.
 */
#include "platform/base/LifeCycle.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Recorder final : base::LifeCycleHandler {
    QStringList calls;
    void applicationDidFinishLaunching() override { calls << QStringLiteral("launch"); }
    void applicationWillEnterForeground() override { calls << QStringLiteral("foreground"); }
    void applicationDidBecomeActive() override { calls << QStringLiteral("active"); }
    void applicationWillResignActive() override { calls << QStringLiteral("resign"); }
    void applicationDidEnterBackground() override { calls << QStringLiteral("background"); }
    void applicationWillTerminate() override { calls << QStringLiteral("terminate"); }
    void applicationDidReceiveMemoryWarning() override { calls << QStringLiteral("memory"); }
};

QString join(const QStringList& list)
{
    return list.join(QLatin1Char(' '));
}

}

TEST(LifeCycle, CallsTheHandlerInThePlatformsOrder)
{
    struct Case {
        const char* name;
        std::function<void(base::LifeCycle&)> steps;
        const char* calls;
    };
    // The expected strings give the rules. Going to the background from active first passes
    // through resign. Returning to active from the background passes through foreground. A request
    // for the current state adds nothing. Terminating from active passes through resign and
    // background, and nothing is recorded after terminate.
    const Case cases[] = {
        {"launch", [](base::LifeCycle&) {}, "launch active"},
        {"focus out and in", [](base::LifeCycle& l) { l.resignActive(); l.becomeActive(); }, "launch active resign active"},
        {"minimise and restore", [](base::LifeCycle& l) { l.enterBackground(); l.becomeActive(); },
         "launch active resign background foreground active"},
        {"twice the same wish", [](base::LifeCycle& l) { l.enterBackground(); l.enterBackground(); l.resignActive(); },
         "launch active resign background"},
        {"close while active", [](base::LifeCycle& l) { l.terminate(); l.becomeActive(); l.terminate(); },
         "launch active resign background terminate"},
        {"close while in the background", [](base::LifeCycle& l) { l.enterBackground(); l.terminate(); },
         "launch active resign background terminate"},
        {"memory warning", [](base::LifeCycle& l) { l.memoryWarning(); }, "launch active memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        base::LifeCycle lifeCycle(recorder);
        // Sent before launch and expected to record nothing, since every case starts with "launch
        // active".
        lifeCycle.becomeActive();   // nothing before the launch
        lifeCycle.launch();
        c.steps(lifeCycle);
        EXPECT_EQ(join(recorder->calls).toStdString(), c.calls);
    }
}
