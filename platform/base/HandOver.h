#pragma once

#include <functional>
#include <memory>

// ThreadSanitizer sees only instrumented code, and Qt is not: work handed to another thread through Qt's event queue
// or a QThreadPool, and a QThreadPool's waitForDone(), order memory under Qt's own locks, which it cannot see. These
// mark those hand-overs for it, so that it reports the races of the project's code and not the queues' own order.
// They cost nothing in other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELMORA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(KELMORA_THREAD_SANITIZER)
#define KELMORA_THREAD_SANITIZER 1
#endif

#ifdef KELMORA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace base {

// Everything done before this call on this thread happens before a later seenAfter(token) on another.
inline void seenBefore([[maybe_unused]] const void* token)
{
#ifdef KELMORA_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void seenAfter([[maybe_unused]] const void* token)
{
#ifdef KELMORA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// Hands fn to post, which queues it through Qt for another thread: what was done here before happens before fn runs.
// The queueing itself (Qt's copies of fn) is left out of the record, as Qt orders it under its own lock.
template <typename Post>
void handOver(std::function<void()> fn, Post&& post)
{
#ifdef KELMORA_THREAD_SANITIZER
    // The queued function alone owns fn: nothing of it is left here to go away while, or after, it runs.
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    const void* const handed = task.get();
    std::function<void()> run = [task = std::move(task)] {
        // The token's own address is read before the hand-over is known to have happened.
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        const void* token = task.get();
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        seenAfter(token);
        (*task)();
    };
    seenBefore(handed);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    post(std::move(run));
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#else
    post(std::move(fn));
#endif
}

}
