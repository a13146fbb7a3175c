/*
 * Runs main-thread events for tests until a condition holds, either by polling in short rounds
 * (runUntil) or by sleeping until events come (awaitEvents). settle() builds on runUntil: each
 * round moves an installed fake clock by zero, runs posted events and asks the fake services
 * whether only held requests remain, needing three idle rounds in a row. The fixture installs a
 * fresh home setting and a fake clock in SetUp. TearDown waits for archive writes and drains
 * events before removing them. settleFor steps the fake clock a second at a time and settles after
 * each step.
 */
#include "tests/support/AppTest.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/net/HttpRequest.h"
#include "tests/support/FakeService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        // A last look after the deadline lets a condition met in the final round still count.
        if (timer.nsecsElapsed() > qint64(timeoutSeconds * 1e9))
            return predicate();
        // Each round is capped at 5 ms, so the deadline is checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

bool awaitEvents(const std::function<bool()>& predicate, const QString& what, double timeoutSeconds)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 limitNs = qint64(timeoutSeconds * 1e9);
    // Wakes the wait at its end, should no other event come; armed again for the time left should it fire early.
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    while (!predicate()) {
        const qint64 leftNs = limitNs - timer.nsecsElapsed();
        if (leftNs < 0) {
            if (predicate())
                return true;
            ADD_FAILURE() << "waited " << timeoutSeconds << " s for " << qPrintable(what);
            return false;
        }
        // The timer is armed only while inactive. With 2.5 s left it gets 2501 ms; the +1 keeps a
        // remainder under a millisecond from becoming a zero wait.
        if (!end.isActive())
            end.start(int(leftNs / 1000000) + 1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool settle()
{
    // A handler may defer its next step by a posted call or a timer due now; several quiet rounds in a row let
    // such short chains run out before the app counts as idle.
    constexpr int quietRoundsNeeded = 3;
    // This is null when the installed clock is not a FakeClock; then only events and requests are
    // checked.
    auto* fakeClock = dynamic_cast<base::FakeClock*>(&base::clock());
    int quietRounds = 0;
    const bool settled = runUntil([&] {
        if (fakeClock)
            fakeClock->advance(0);
        processEvents();
        const bool idle = FakeService::onlyHeldOutstanding(net::HttpRequest::runningUrls());
        // A busy round resets the count, so idle, busy, idle, idle, idle settles only in the fifth
        // round.
        quietRounds = idle ? quietRounds + 1 : 0;
        return quietRounds >= quietRoundsNeeded;
    });
    if (!settled) {
        QStringList running;
        for (const QUrl& url : net::HttpRequest::runningUrls())
            running << url.toString(QUrl::RemoveQuery);
        ADD_FAILURE() << "the app still had work in flight; requests running: " << running.join(", ").toStdString();
    }
    return settled;
}

void runWithoutFreeDescriptors(const std::function<void()>& work)
{
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The soft limit drops to 64 so the dup loop ends quickly; the hard limit is kept so the old
    // limit can be set back.
    const rlimit lowered {64, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    work();
    for (int fd : taken)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
}

void AppTest::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    m_homeSetting.emplace(QStringLiteral("home"), m_home.path());
    m_clock = std::make_shared<base::FakeClock>();
    base::setClock(m_clock);
}

void AppTest::TearDown()
{
    // Pending writes finish while the fake clock and home setting are still installed.
    base::ArchiveWriter::waitForWrites();
    processEvents();
    base::setClock(nullptr);
    m_homeSetting.reset();
}

void AppTest::advance(double seconds)
{
    m_clock->advance(seconds);
    processEvents();
}

bool AppTest::settleFor(double seconds)
{
    // For 2.5 s the steps are 1, 1 and 0.5.
    for (double passed = 0; passed < seconds; passed += 1) {
        advance(std::min(1.0, seconds - passed));
        if (!settle())
            return false;
    }
    return true;
}
