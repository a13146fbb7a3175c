// A task still running on the app's background pool when the application goes away: the application waits for
// it, as for Qt's own pool, and the result it hands to the main thread is dropped, neither run nor crashing.
#include "platform/base/Dispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> leaving = false;   // the application has begun to go
std::atomic<bool> gone = false;      // the application has gone

}

int main(int argc, char** argv)
{
    std::atomic<bool> finished = false;
    std::atomic<bool> ran = false;
    {
        QCoreApplication app(argc, argv);
        base::dispatchGlobal([&] {
            // At work until the application is going, however late that comes; then on until it has gone, or for
            // a second while it waits: an application that did not wait would have gone first.
            while (!leaving)
                QThread::usleep(100);
            for (int waited = 0; !gone && waited < 1000; ++waited)
                QThread::msleep(1);
            base::dispatchMain([&] { ran = true; });
            finished = true;
        });
        // Routines added later run earlier: this one, as the application begins to go, before it waits for its pool.
        qAddPostRoutine([] { leaving = true; });
    }
    const bool finishedFirst = finished;
    gone = true;
    if (!finishedFirst || ran) {
        std::fprintf(stderr, "pool task at shutdown: finished first %d, hand-over ran %d\n", int(finishedFirst), int(ran.load()));
        return 1;
    }
    std::puts("the pool task finished before the application ended");
    return 0;
}
