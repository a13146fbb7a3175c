/*
 * Carries one stage from the queue's thread to a target on the main thread. It is always built by
 * operationWithTarget and owned by a shared_ptr, because setProgress and handOverEarlyOutput need
 * shared_from_this. main marks the operation executing, runs the selector unless it is cancelled,
 * and deletes the output of a cancelled run. It then wakes any waitUntilStopped caller and posts
 * complete to the main thread. The output and failure reason share one mutex, and the executing
 * flag pairs with its own mutex and condition variable.
 */
#include "rezuraviziz/engine/MovieOperation.h"

#include "platform/base/Dispatch.h"

#include <QFile>

std::shared_ptr<MovieOperation> MovieOperation::operationWithTarget(std::weak_ptr<MovieOperationDelegate> target,
                                                                    Selector selector, MovieOperationData data)
{
    // The constructor is private, so make_shared cannot reach it and plain new is used.
    return std::shared_ptr<MovieOperation>(new MovieOperation(std::move(target), std::move(selector), std::move(data)));
}

MovieOperation::MovieOperation(std::weak_ptr<MovieOperationDelegate> target, Selector selector, MovieOperationData data)
    : m_data(std::move(data)), m_selector(std::move(selector)), m_target(std::move(target))
{
}

MovieOperation::~MovieOperation() = default;

void MovieOperation::main(std::shared_ptr<MovieOperation> operation)
{
    MovieOperation& self = *operation;
    // Set before the cancel test, so a caller of waitUntilStopped sees a run that is about to be
    // skipped as running.
    self.m_executing = true;
    if (!self.isCancelled() && self.m_selector)
        self.m_selector(self);
    // Read once so that the main thread acts on the state at the end of the body. complete still
    // checks again, because cancel may come in between.
    const bool cancelled = self.isCancelled();
    if (cancelled)
        self.discardOutput();
    // Signalled before the dispatch, so a main-thread waiter returns without needing the main
    // thread to run anything.
    self.setStopped();
    // Nothing of the operation is touched here after this hand-over.
    base::dispatchMain([operation = std::move(operation), cancelled] {
        // A cancelled run still posts, so the last reference is dropped on the main thread.
        if (!cancelled)
            operation->complete();
    });
}

void MovieOperation::setStopped()
{
    {
        std::lock_guard lock(m_executingMutex);
        // Cleared under the mutex so a waiter between its predicate test and its wait cannot miss
        // the notify.
        m_executing = false;
    }
    m_stopped.notify_all();
}

bool MovieOperation::waitUntilStopped(double seconds) const
{
    std::unique_lock lock(m_executingMutex);
    // With a predicate, wait_for returns the predicate's value, so it returns true at once when
    // not executing and false on timeout while still running.
    return m_stopped.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !m_executing.load(); });
}

void MovieOperation::complete()
{
    if (const auto target = m_target.lock(); target && !isCancelled())
        target->didCompleteOperation(*this);
    // Whatever the target did not take with takeOutput is deleted; taken output has left m_output
    // empty.
    discardOutput();
}

void MovieOperation::prepareForTargetDeletion()
{
    cancel();
    m_target.reset();
}

void MovieOperation::setProgress(float progress)
{
    m_progress = progress;
    // The captured shared pointer keeps the operation alive until the main thread runs this. The
    // target reads progress() then, which may already hold a later value.
    base::dispatchMain([self = shared_from_this()] {
        if (const auto target = self->m_target.lock(); target && !self->isCancelled())
            target->didProgressForOperation(*self);
    });
}

void MovieOperation::handOverEarlyOutput(StageOutput output)
{
    base::dispatchMain([self = shared_from_this(), output = std::move(output)] {
        const auto target = self->m_target.lock();
        // didHandOverEarlyOutput is asked only when the target is alive and the operation is not
        // cancelled.
        const bool taken = target && !self->isCancelled() && target->didHandOverEarlyOutput(*self, output);
        if (!taken && !output.moviePath.isEmpty())
            QFile::remove(output.moviePath);
    });
}

void MovieOperation::setOutput(StageOutput output)
{
    std::lock_guard lock(m_outputMutex);
    m_output = std::move(output);
}

bool MovieOperation::hasOutput() const
{
    std::lock_guard lock(m_outputMutex);
    return m_output.has_value();
}

std::optional<StageOutput> MovieOperation::takeOutput()
{
    std::lock_guard lock(m_outputMutex);
    // Leaves the optional empty, so a second take answers nullopt and the movie has one owner.
    return std::exchange(m_output, std::nullopt);
}

void MovieOperation::setFailureReason(QString reason)
{
    std::lock_guard lock(m_outputMutex);
    m_failureReason = std::move(reason);
}

QString MovieOperation::failureReason() const
{
    std::lock_guard lock(m_outputMutex);
    return m_failureReason;
}

void MovieOperation::discardOutput()
{
    // The output is taken under the lock, and the file is removed after the lock is released.
    if (const std::optional<StageOutput> output = takeOutput(); output && !output->moviePath.isEmpty())
        QFile::remove(output->moviePath);
}
