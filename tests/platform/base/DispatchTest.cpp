#include "platform/base/Dispatch.h"
#include "platform/base/OperationQueue.h"
#include "platform/base/SerialQueue.h"
#include "tests/support/AppTest.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

TEST(Dispatch, MainSyncFromAWorkerRunsOnMainAndWaits)
{
    std::atomic<bool> ranOnMain = false, workerSawResult = false, done = false;
    base::dispatchGlobal([&] {
        int value = 0;
        base::dispatchMainSync([&] {
            ranOnMain = base::isMainThread();
            value = 42;
        });
        workerSawResult = value == 42;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerSawResult);
    EXPECT_TRUE(base::isMainThread());
}

TEST(Dispatch, MainSyncOnMainRunsInline)
{
    bool ran = false;
    base::dispatchMainSync([&] { ran = true; });
    EXPECT_TRUE(ran);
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
    std::atomic<int> running = 0, maxRunning = 0, ran = 0;
    for (int i = 0; i < 24; ++i) {
        queue.addOperation([&](base::Operation&) {
            const int now = ++running;
            int seen = maxRunning.load();
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
            QThread::msleep(2);
            --running;
            ++ran;
        });
    }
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
