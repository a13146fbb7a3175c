// A worker waiting in dispatchMainSync must not hang the program when the application goes away: the
// application waits for its thread pool, so the waiter has to be released, without running its call.
#include "platform/base/Dispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    std::atomic<bool> waiting = false;
    std::atomic<int> result = -1;
    std::atomic<bool> ran = false;
    {
        QCoreApplication app(argc, argv);
        base::dispatchGlobal([&] {
            waiting = true;
            result = base::dispatchMainSync([&] { ran = true; }) ? 1 : 0;
        });
        while (!waiting)
            QThread::usleep(100);
        QThread::msleep(20);   // let the worker reach its wait; the main thread never runs events here
    }
    if (result != 0 || ran) {
        std::fprintf(stderr, "dispatchMainSync: result %d, ran %d\n", result.load(), int(ran.load()));
        return 1;
    }
    std::puts("dispatchMainSync released at shutdown");
    return 0;
}
