#include "platform/base/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace base {
namespace {

// A background thread waiting in dispatchMainSync. When the application goes away the main thread will never
// run the call, and the application itself waits for the thread pool: so the waiters are released then.
struct SyncCall {
    bool finished = false;
    bool abandoned = false;
};

struct SyncCalls {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::shared_ptr<SyncCall>> waiting;
    bool mainGone = false;
    bool routineInstalled = false;
};

SyncCalls& syncCalls()
{
    static SyncCalls calls;
    return calls;
}

void abandonSyncCalls()
{
    SyncCalls& calls = syncCalls();
    std::lock_guard lock(calls.mutex);
    calls.mainGone = true;
    for (const auto& call : calls.waiting)
        call->abandoned = true;
    calls.changed.notify_all();
}

void resetAfterApplication()
{
    abandonSyncCalls();
    SyncCalls& calls = syncCalls();
    std::lock_guard lock(calls.mutex);
    calls.routineInstalled = false;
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
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool dispatchMainSync(const std::function<void()>& fn)
{
    if (isMainThread()) {
        fn();
        return true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;

    SyncCalls& calls = syncCalls();
    auto call = std::make_shared<SyncCall>();
    {
        std::lock_guard lock(calls.mutex);
        if (!calls.routineInstalled) {
            calls.routineInstalled = true;
            calls.mainGone = false;
            qAddPostRoutine(resetAfterApplication);
        }
        if (calls.mainGone)
            return false;
        calls.waiting.insert(call);
    }
    QMetaObject::invokeMethod(app, [&calls, call, &fn] {
        {
            std::lock_guard lock(calls.mutex);
            if (call->abandoned)
                return;
        }
        fn();
        std::lock_guard lock(calls.mutex);
        call->finished = true;
        calls.changed.notify_all();
    }, Qt::QueuedConnection);

    std::unique_lock lock(calls.mutex);
    calls.changed.wait(lock, [&] { return call->finished || call->abandoned; });
    calls.waiting.erase(call);
    return call->finished;
}

void dispatchGlobal(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

}
