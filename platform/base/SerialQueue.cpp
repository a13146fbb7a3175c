#include "platform/base/SerialQueue.h"

#include <QThreadPool>

namespace base {

SerialQueue::SerialQueue(const QString& name)
    : m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    m_pool->setObjectName(name);
}

SerialQueue::~SerialQueue()
{
    m_pool->waitForDone();
}

void SerialQueue::async(std::function<void()> task)
{
    m_pool->start(std::move(task));
}

void SerialQueue::waitUntilIdle()
{
    m_pool->waitForDone();
}

}
