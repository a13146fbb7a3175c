/*
 * Runs tasks on a private QThreadPool limited to one thread, so they run one after another; the
 * destructor waits through waitUntilIdle, so no task outlives the queue.
 */
#include "platform/base/SerialQueue.h"

#include "platform/base/HandOver.h"

#include <QThreadPool>

namespace base {

SerialQueue::SerialQueue(const QString& name)
    : m_pool(std::make_unique<QThreadPool>())
{
    // A single thread is what keeps tasks from overlapping.
    m_pool->setMaxThreadCount(1);
    m_pool->setObjectName(name);
}

SerialQueue::~SerialQueue()
{
    waitUntilIdle();
}

void SerialQueue::async(std::function<void()> task)
{
    auto run = [this, task = std::move(task)] {
        task();
        seenBefore(this);   // for waitUntilIdle()
    };
    handOver(std::move(run), [this](std::function<void()> job) { m_pool->start(std::move(job)); });
}

void SerialQueue::waitUntilIdle()
{
    m_pool->waitForDone();
    seenAfter(this);
}

}
