#pragma once

#include <functional>

namespace base {

// True on the main (GUI) thread, where models, views and every delegate callback live.
bool isMainThread();

// Runs fn later on the main thread's event loop. This is the only way back to the main thread: no background
// task ever waits for the main thread (Qt runs image scaling on its own pool while the main thread waits, so a
// pool task blocked on the main thread can freeze the app), it hands its result over with dispatchMain.
void dispatchMain(std::function<void()> fn);

// Runs fn on the app's own background pool, never on QThreadPool::globalInstance(), which Qt itself uses. The
// pool has globalPoolThreadCount() threads.
void dispatchGlobal(std::function<void()> fn);

// The threads of the app's background pool: the setting "poolThreads" (KELMORA_POOL_THREADS) when it is a
// positive number, else the number of processor cores (at least two).
int globalPoolThreadCount();

}
