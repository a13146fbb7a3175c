#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace base {

// Background work run one task at a time, in the order it was added.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name = {});
    ~SerialQueue();   // waits for the tasks already added

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);

    // Blocks until every task added so far has run. Not for the main thread when tasks need it.
    void waitUntilIdle();

private:
    std::unique_ptr<QThreadPool> m_pool;
};

}
