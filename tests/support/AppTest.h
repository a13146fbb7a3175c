#pragma once

#include "platform/base/Clock.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/WaitLimit.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Processes main-thread events until predicate holds or timeoutSeconds of real time pass; returns predicate().
// A wait can end without its condition: check the result.
[[nodiscard]] bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = waitLimitSeconds);

// Processes main-thread events, sleeping in the system until the next one comes, until predicate holds: for what only
// main-thread events change (the answers of a real service, work handed back to the main thread), so that the wait
// leaves the processor to the work it waits for. Fails the test, saying what it waited for, and returns false, when
// timeoutSeconds of real time pass first.
[[nodiscard]] bool awaitEvents(const std::function<bool()>& predicate, const QString& what,
                               double timeoutSeconds = waitLimitSeconds);

// Runs the app until it has nothing in flight: every fake service has answered all it received and the app has
// no request of its own running, but for those a fake service holds back (FakeReply::hold) until release(); the
// posted events are processed and the fake clock's calls due by now have run. A check that nothing more was sent
// or happened belongs after it. Fails the test, and returns false, when the app is still busy after
// waitLimitSeconds.
bool settle();

// Processes the main-thread events that are already queued.
void processEvents();

// Runs work while every file descriptor the process may open is taken, as when it has run out of them.
void runWithoutFreeDescriptors(const std::function<void()>& work);

// A test on the main thread with a fresh app home folder and a fake clock.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    base::FakeClock& clock() { return *m_clock; }
    QString home() const { return m_home.path(); }

    // Advances the fake clock and then runs the main-thread events that fell due.
    void advance(double seconds);
    // Lets seconds pass on the fake clock a second at a time, settling the app after each step: a request the app
    // makes by itself meanwhile reaches the fake services, where one long advance would time it out unsent. A check
    // that nothing more was asked belongs after it. Fails the test, and returns false, when the app stays busy.
    bool settleFor(double seconds);

private:
    QTemporaryDir m_home;
    std::optional<ScopedSetting> m_homeSetting;
    std::shared_ptr<base::FakeClock> m_clock;
};
