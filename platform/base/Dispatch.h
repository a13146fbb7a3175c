#pragma once

#include <functional>

namespace base {

// True on the main (GUI) thread, where models, views and every delegate callback live.
bool isMainThread();

// Runs fn later on the main thread's event loop.
void dispatchMain(std::function<void()> fn);

// Runs fn on the main thread and waits for it; inline when called on the main thread. Only background
// threads wait this way: the main thread never waits for a background thread. Returns false, without running
// fn, when the application is shutting down and its main thread will run nothing more.
bool dispatchMainSync(const std::function<void()>& fn);

// Runs fn on the shared background thread pool.
void dispatchGlobal(std::function<void()> fn);

}
