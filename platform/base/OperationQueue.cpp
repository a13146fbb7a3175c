/*
 * Runs Operations on a private QThreadPool capped at maxConcurrent threads. addOperation records
 * the operation in a mutex-guarded list and hands a run lambda to the pool; the lambda runs the
 * body unless it was cancelled, then finished() marks it done, posts its completion to the main
 * thread and drops it from the list. Cancellation is only a flag that the run lambda, finished()
 * and the posted completion each check.
 */
#include "platform/base/OperationQueue.h"

#include "platform/base/Dispatch.h"
#include "platform/base/HandOver.h"

#include <QThreadPool>

#include <algorithm>

namespace base {

OperationQueue::OperationQueue(int maxConcurrent, const QString& name)
    : m_maxConcurrent(std::max(1, maxConcurrent))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(m_maxConcurrent);
    m_pool->setObjectName(name);
}

OperationQueue::~OperationQueue()
{
    // Queued operations then skip their bodies; running ones finish or stop early by polling
    // isCancelled().
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
}

std::shared_ptr<Operation> OperationQueue::addOperation(Operation::Body body, std::function<void()> completion)
{
    std::shared_ptr<Operation> operation(new Operation(std::move(body), std::move(completion)));
    {
        std::lock_guard lock(m_mutex);
        m_operations.push_back(operation);
    }
    auto run = [this, operation] {
        if (!operation->isCancelled())
            operation->m_body(*operation);
        finished(operation);
        seenBefore(this);   // for waitUntilAllOperationsAreFinished()
    };
    handOver(std::move(run), [this](std::function<void()> task) { m_pool->start(std::move(task)); });
    return operation;
}

void OperationQueue::finished(const std::shared_ptr<Operation>& operation)
{
    operation->m_finished.store(true);
    // Checked again on the main thread, so a cancel between finishing and the main thread's turn
    // still drops the completion.
    if (operation->m_completion && !operation->isCancelled()) {
        dispatchMain([operation] {
            if (!operation->isCancelled())
                operation->m_completion();
        });
    }
    std::lock_guard lock(m_mutex);
    // The operation stays counted by operationCount() until after its completion is posted.
    std::erase(m_operations, operation);
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(m_mutex);
    // Only flags are set; operations leave the list when their run lambda reaches finished().
    for (const auto& operation : m_operations)
        operation->cancel();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_operations.size());
}

int OperationQueue::busyThreadCountForTesting() const
{
    return m_pool->activeThreadCount();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    m_pool->waitForDone();
    seenAfter(this);
}

}
