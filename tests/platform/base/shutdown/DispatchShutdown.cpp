// A task still running on the app's background pool when the application goes away: the application waits for
// it, as for Qt's own pool, and the result it hands to the main thread is dropped, neither run nor crashing.
#include "platform/base/Dispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    std::atomic<bool> ran = false;
    {
        QCoreApplication app(argc, argv);
        base::dispatchGlobal([&] {
            started = true;
            QThread::msleep(50);   // still at work when the application ends
            base::dispatchMain([&] { ran = true; });
            finished = true;
        });
        while (!started)
            QThread::usleep(100);
    }
    if (!finished || ran) {
        std::fprintf(stderr, "pool task at shutdown: finished %d, hand-over ran %d\n", int(finished.load()), int(ran.load()));
        return 1;
    }
    std::puts("the pool task finished before the application ended");
    return 0;
}
