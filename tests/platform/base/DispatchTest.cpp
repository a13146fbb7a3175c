#include "platform/base/Dispatch.h"
#include "platform/base/OperationQueue.h"
#include "platform/base/SerialQueue.h"
#include "tests/support/AppTest.h"
#include "tests/support/ScopedSetting.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// The freeze this guards against: the main thread waits for Qt's global pool (QPainter scales images there) while
// every thread of that pool runs a task of the app that waits for the main thread. The app's tasks run on a pool
// of their own and hand results back without waiting, so with both pools down to one thread everything finishes.
TEST(Dispatch, BackgroundTasksLeaveQtsPoolFreeAndHandTheirResultsBackWithoutWaiting)
{
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        ScopedSetting poolThreads(QStringLiteral("poolThreads"), QString::fromLatin1(threads));
        QThreadPool& qtPool = *QThreadPool::globalInstance();
        const int qtThreads = qtPool.maxThreadCount();
        qtPool.setMaxThreadCount(1);
        EXPECT_EQ(base::globalPoolThreadCount(), QString::fromLatin1(threads).toInt());

        std::atomic<bool> release = false;
        std::vector<int> handedBack;   // main thread only
        for (int i = 0; i < 4; ++i) {
            base::dispatchGlobal([&, i] {
                while (!release)
                    QThread::usleep(100);
                base::dispatchMain([&, i] {
                    EXPECT_TRUE(base::isMainThread());
                    handedBack.push_back(i);
                });
            });
        }
        // The main thread waits for Qt's pool, as a painter scaling an image does, while the app's tasks are busy:
        // had they taken Qt's one thread, this would never end.
        std::atomic<bool> qtTaskRan = false;
        qtPool.start([&] { qtTaskRan = true; });
        EXPECT_TRUE(qtPool.waitForDone(waitLimitMs));
        EXPECT_TRUE(qtTaskRan);

        release = true;
        ASSERT_TRUE(runUntil([&] { return handedBack.size() == 4; }));
        qtPool.setMaxThreadCount(qtThreads);
    }
}

TEST(Dispatch, TheAppPoolRunsAsManyTasksAtOnceAsItsSettingSays)
{
    for (const int threads : {1, 3}) {
        ScopedSetting poolThreads(QStringLiteral("poolThreads"), QString::number(threads));
        std::atomic<int> running = 0, maxRunning = 0, done = 0;
        for (int i = 0; i < 12; ++i) {
            base::dispatchGlobal([&] {
                const int now = ++running;
                int seen = maxRunning.load();
                while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
                QThread::msleep(5);
                --running;
                ++done;
            });
        }
        ASSERT_TRUE(runUntil([&] { return done == 12; }));
        EXPECT_LE(maxRunning, threads);
        if (threads == 1) {
            EXPECT_EQ(maxRunning, 1);
        }
    }
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrder)
{
    base::SerialQueue queue(QStringLiteral("test"));
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running = 0, maxRunning = 0;
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            maxRunning = std::max(maxRunning.load(), ++running);
            QThread::usleep(200);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    }
    queue.waitUntilIdle();
    EXPECT_EQ(maxRunning, 1);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(OperationQueue, NeverRunsMoreThanItsLimit)
{
    base::OperationQueue queue(3);
    // The operations stay in their bodies until every operation the queue has handed a thread is in its body
    // (however slowly a busy machine starts them), and then until the test lets them go: a queue that handed out
    // a fourth would have it running by then.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, maxRunning = 0, ran = 0;
    bool released = false;
    for (int i = 0; i < 24; ++i) {
        queue.addOperation([&](base::Operation&) {
            std::unique_lock lock(mutex);
            maxRunning = std::max(maxRunning, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --running;
            ++ran;
        });
    }
    // Nothing finishes while they are held, so the number handed out stays as it is now.
    const int handedOut = queue.busyThreadCountForTesting();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return running >= std::max(handedOut, 3); }))
            << running << " operations ran at once, " << handedOut << " were handed out";
        released = true;
    }
    changed.notify_all();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 24);
    EXPECT_EQ(maxRunning, 3);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, CancelledOperationsNeverDeliver)
{
    base::OperationQueue queue(1);
    std::atomic<bool> started = false, release = false, observedCancel = false;
    int completions = 0;

    auto running = queue.addOperation(
        [&](base::Operation& op) {
            started = true;
            while (!release)
                QThread::usleep(100);
            observedCancel = op.isCancelled();
        },
        [&] { ++completions; });
    auto waiting = queue.addOperation([](base::Operation&) { ADD_FAILURE() << "a cancelled operation ran"; },
                                      [&] { ++completions; });
    auto kept = queue.addOperation([](base::Operation&) {}, [&] { ++completions; });

    while (!started)
        QThread::usleep(100);
    running->cancel();
    waiting->cancel();
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    processEvents();
    EXPECT_TRUE(observedCancel);
    EXPECT_EQ(completions, 1);   // only `kept`
    EXPECT_TRUE(kept->isFinished());
}

TEST(OperationQueue, CancelAfterTheBodyButBeforeDeliverySuppressesCompletion)
{
    base::OperationQueue queue(2);
    bool delivered = false;
    auto op = queue.addOperation([](base::Operation&) {}, [&] { delivered = true; });
    queue.waitUntilAllOperationsAreFinished();   // completion is now queued on the main thread
    op->cancel();
    processEvents();
    EXPECT_FALSE(delivered);
}

TEST(OperationQueue, CancelAllStopsEverythingQueued)
{
    base::OperationQueue queue(1);
    std::atomic<int> ran = 0;
    std::atomic<bool> release = false;
    queue.addOperation([&](base::Operation&) { while (!release) QThread::usleep(100); });
    for (int i = 0; i < 10; ++i)
        queue.addOperation([&](base::Operation&) { ++ran; });
    queue.cancelAllOperations();
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 0);
}
