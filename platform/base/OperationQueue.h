#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

namespace base {

class OperationQueue;

// One unit of background work. Its body may poll isCancelled() and stop early; a cancelled operation
// never runs its completion.
class Operation {
public:
    using Body = std::function<void(Operation&)>;

    bool isCancelled() const { return m_cancelled.load(); }
    bool isFinished() const { return m_finished.load(); }
    void cancel() { m_cancelled.store(true); }

private:
    friend class OperationQueue;
    Operation(Body body, std::function<void()> completion)
        : m_body(std::move(body)), m_completion(std::move(completion)) {}

    Body m_body;
    std::function<void()> m_completion;
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_finished = false;
};

// Runs operations on threads of its own, never more than maxConcurrent at once.
class OperationQueue {
public:
    explicit OperationQueue(int maxConcurrent, const QString& name = {});
    ~OperationQueue();   // cancels what has not started and waits for what runs

    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queues body; completion (optional) runs afterwards on the main thread unless the operation was
    // cancelled by then.
    std::shared_ptr<Operation> addOperation(Operation::Body body, std::function<void()> completion = {});

    void cancelAllOperations();
    int operationCount() const;   // queued and running
    int maxConcurrentOperationCount() const { return m_maxConcurrent; }
    // Tests only: how many of the queue's threads have been given an operation that has not finished, counted the
    // moment the queue hands it over (before the operation runs).
    int busyThreadCountForTesting() const;

    // Blocks until the queue is empty. Not for the main thread when operations need it.
    void waitUntilAllOperationsAreFinished();

private:
    void finished(const std::shared_ptr<Operation>& operation);

    int m_maxConcurrent;
    std::unique_ptr<QThreadPool> m_pool;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Operation>> m_operations;
};

}
