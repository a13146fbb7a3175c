#include "platform/base/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace base {

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchMain(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void dispatchMainSync(const std::function<void()>& fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    QMetaObject::invokeMethod(app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void dispatchGlobal(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

}
