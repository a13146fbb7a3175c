#include "platform/base/Dispatch.h"

#include "platform/base/HandOver.h"
#include "platform/base/Settings.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace base {
namespace {

struct GlobalPool {
    std::mutex mutex;
    QThreadPool* pool = nullptr;   // made on first use; lives until the program ends
    bool drainInstalled = false;
};

GlobalPool& globalPool()
{
    static GlobalPool global;
    return global;
}

// The application waits for the tasks still running before it goes, as it does for Qt's own pool, so that
// none outlives what it works for.
void drainGlobalPool()
{
    GlobalPool& global = globalPool();
    QThreadPool* pool = nullptr;
    {
        std::lock_guard lock(global.mutex);
        pool = global.pool;
        global.drainInstalled = false;
    }
    if (pool) {
        pool->waitForDone();
        seenAfter(pool);
    }
}

}

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchMain(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Once the application has gone there is no main queue: work finishing after it has nowhere to report.
    if (!app)
        return;
    handOver(std::move(fn), [app](std::function<void()> task) {
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    });
}

int globalPoolThreadCount()
{
    bool ok = false;
    const int configured = setting(QStringLiteral("poolThreads")).toInt(&ok);
    if (ok && configured > 0)
        return configured;
    return std::max(2, QThread::idealThreadCount());
}

void dispatchGlobal(std::function<void()> fn)
{
    GlobalPool& global = globalPool();
    const int threads = globalPoolThreadCount();
    QThreadPool* pool = nullptr;
    {
        std::lock_guard lock(global.mutex);
        if (!global.pool) {
            global.pool = new QThreadPool();   // never deleted: tasks may still be queued while statics go away
            global.pool->setObjectName(QStringLiteral("Kelmora background"));
        }
        if (!global.drainInstalled && QCoreApplication::instance()) {
            global.drainInstalled = true;
            qAddPostRoutine(drainGlobalPool);
        }
        if (global.pool->maxThreadCount() != threads)
            global.pool->setMaxThreadCount(threads);
        pool = global.pool;
    }
    auto run = [pool, fn = std::move(fn)] {
        fn();
        seenBefore(pool);   // for the drain at the application's end
    };
    handOver(std::move(run), [pool](std::function<void()> task) { pool->start(std::move(task)); });
}

}
