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

#ifdef KELMORA_THREAD_SANITIZER
// The work queued by handOver: it alone owns fn, so nothing of fn is left on the posting thread to go away while,
// or after, it runs. Every copy sees the hand-over before it runs fn and before it goes, run or not: Qt deletes
// the tasks still queued for the main thread when the application ends, without running them.
class HandedOverTask {
public:
    explicit HandedOverTask(std::function<void()> fn) : m_task(std::make_shared<std::function<void()>>(std::move(fn))) {}
    HandedOverTask(const HandedOverTask&) = default;
    HandedOverTask& operator=(const HandedOverTask&) = delete;
    ~HandedOverTask()
    {
        if (const void* handed = token())
            seenAfter(handed);
    }

    void operator()() const
    {
        seenAfter(token());
        (*m_task)();
    }

    // Also what the posting thread marks as handed over.
    const void* token() const
    {
        // The token's own address is read before the hand-over is known to have happened.
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        const void* handed = m_task.get();
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        return handed;
    }

private:
    std::shared_ptr<std::function<void()>> m_task;
};
#endif

// Hands fn to post, which queues it through Qt for another thread: what was done here before happens before fn runs,
// and before fn goes unrun. The queueing itself (Qt's copies of fn) is left out of the record, as Qt orders it under
// its own lock.
template <typename Post>
void handOver(std::function<void()> fn, Post&& post)
{
#ifdef KELMORA_THREAD_SANITIZER
    std::function<void()> run = HandedOverTask(std::move(fn));
    seenBefore(run.target<HandedOverTask>()->token());
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    post(std::move(run));
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#else
    post(std::move(fn));
#endif
}

}
