/*
 * Tests the base clock and FailurePause. Under the fixture's fake clock, calls from base::after
 * and base::every run only when clock().advance passes their deadlines, and base::now and
 * base::currentDateTime move with it. TimerHandle cancels a call and reports whether it is still
 * due. One test removes the fake clock and checks the same calls on the real event loop. The last
 * test uses the fake clock to time FailurePause.
 */
#include "platform/base/Clock.h"
#include "platform/base/FailurePause.h"
#include "tests/support/AppTest.h"

#include <QStringList>

using ClockTest = AppTest;

TEST_F(ClockTest, FakeClockRunsDueCallsInDeadlineThenSchedulingOrder)
{
    QStringList order;
    base::after(2.0, [&] { order << "b"; });
    base::after(1.0, [&] { order << "a1"; });
    base::after(1.0, [&] { order << "a2"; });
    base::after(1.5, [&] {
        order << "c";
        base::after(0.25, [&] { order << "nested"; });   // due at 1.75, inside the same advance
        base::after(5.0, [&] { order << "late"; });
    });

    clock().advance(2.0);
    // a1 and a2 share deadline 1.0 and run in scheduling order; nested, scheduled at 1.5 for 1.75,
    // runs before b at 2.0 in the same advance, and late, due at 6.5, stays pending.
    EXPECT_EQ(order, (QStringList{"a1", "a2", "c", "nested", "b"}));
    EXPECT_DOUBLE_EQ(base::now(), 2.0);
    EXPECT_EQ(clock().pendingCount(), 1);
}

TEST_F(ClockTest, CancelledCallsNeverRunAndRepeatingTimersRepeat)
{
    int once = 0, repeats = 0;
    base::TimerHandle single = base::after(1.0, [&] { ++once; });
    base::TimerHandle repeating = base::every(0.5, [&] { ++repeats; });
    EXPECT_TRUE(single.isActive());

    single.cancel();
    EXPECT_FALSE(single.isActive());
    // The repeating timer fires at 0.5, 1.0 and 1.5 within 1.6 seconds.
    clock().advance(1.6);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(repeats, 3);

    repeating.cancel();
    clock().advance(10);
    EXPECT_EQ(repeats, 3);
    // Cancelling the repeating timer leaves nothing pending.
    EXPECT_EQ(clock().pendingCount(), 0);
}

TEST_F(ClockTest, OneShotHandleIsInactiveAfterItRuns)
{
    base::TimerHandle handle = base::after(0.1, [] {});
    clock().advance(0.1);
    EXPECT_FALSE(handle.isActive());
}

TEST_F(ClockTest, WallClockMovesWithTheFakeClock)
{
    const QDateTime start = base::currentDateTime();
    clock().advance(90);
    EXPECT_EQ(start.secsTo(base::currentDateTime()), 90);
}

TEST(EventLoopClock, DelaysAndCancelsOnTheEventLoop)
{
    // This test uses TEST rather than the fixture, and setClock(nullptr) leaves the calls to the
    // event loop.
    base::setClock(nullptr);
    bool fired = false, cancelledFired = false, laterFired = false;
    base::after(0.01, [&] { fired = true; });
    base::TimerHandle cancelled = base::after(0.01, [&] { cancelledFired = true; });
    base::after(0.05, [&] { laterFired = true; });   // by then the cancelled call would have run
    cancelled.cancel();
    EXPECT_TRUE(runUntil([&] { return fired; }));
    ASSERT_TRUE(runUntil([&] { return laterFired; }));
    EXPECT_FALSE(cancelledFired);
}

// Each failure in a row pauses its key twice as long as the one before, up to the longest; a success, or clearing,
// lets it be asked for at once, and other keys are never held by it.
TEST_F(ClockTest, AFailurePauseDoublesPerFailureInARowUpToItsLongest)
{
    base::FailurePause pause(10, 35);
    EXPECT_FALSE(pause.isPaused("a"));
    // Consecutive failures give 10, then 20, then 40 capped at 35, then 35 again.
    const double expected[] = {10, 20, 35, 35};
    for (const double seconds : expected) {
        SCOPED_TRACE(seconds);
        pause.noteFailure("a");
        EXPECT_FALSE(pause.isPaused("b"));
        // Half a second before the pause ends the key is still paused; at the end it is free.
        clock().advance(seconds - 0.5);
        EXPECT_TRUE(pause.isPaused("a"));
        clock().advance(0.5);
        EXPECT_FALSE(pause.isPaused("a"));
    }
    pause.noteFailure("a");
    pause.forget("a");
    EXPECT_FALSE(pause.isPaused("a"));
    pause.noteFailure("a");
    // After forget, the next failure pauses for the first 10 seconds again rather than doubling
    // the last pause.
    clock().advance(10);
    EXPECT_FALSE(pause.isPaused("a")) << "a success started the count over";
    pause.noteFailure("b");
    pause.clear();
    EXPECT_FALSE(pause.isPaused("b"));
}
