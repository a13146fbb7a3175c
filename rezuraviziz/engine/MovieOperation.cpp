#include "rezuraviziz/engine/MovieOperation.h"

#include "platform/base/Dispatch.h"

#include <QFile>

std::shared_ptr<MovieOperation> MovieOperation::operationWithTarget(std::weak_ptr<MovieOperationDelegate> target,
                                                                    Selector selector, MovieOperationData data)
{
    return std::shared_ptr<MovieOperation>(new MovieOperation(std::move(target), std::move(selector), std::move(data)));
}

MovieOperation::MovieOperation(std::weak_ptr<MovieOperationDelegate> target, Selector selector, MovieOperationData data)
    : m_data(std::move(data)), m_selector(std::move(selector)), m_target(std::move(target))
{
}

MovieOperation::~MovieOperation() = default;

void MovieOperation::main()
{
    if (!isCancelled() && m_selector)
        m_selector(*this);
    if (isCancelled()) {
        discardOutput();
        return;
    }
    base::dispatchMain([self = shared_from_this()] { self->complete(); });
}

void MovieOperation::complete()
{
    if (const auto target = m_target.lock(); target && !isCancelled())
        target->didCompleteOperation(*this);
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
    base::dispatchMain([self = shared_from_this()] {
        if (const auto target = self->m_target.lock(); target && !self->isCancelled())
            target->didProgressForOperation(*self);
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
    return std::exchange(m_output, std::nullopt);
}

void MovieOperation::discardOutput()
{
    if (const std::optional<StageOutput> output = takeOutput(); output && !output->moviePath.isEmpty())
        QFile::remove(output->moviePath);
}
