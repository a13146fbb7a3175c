/*
 * Runs HTTP requests in the order they arrive, with a cap on how many run at once. addRequest()
 * queues a request and startWaiting() starts it when a slot is free. Each request's completion
 * calls remove(), which frees the slot and starts the next one.
 */
#include "platform/net/RequestQueue.h"

#include "platform/base/Dispatch.h"

#include <algorithm>

namespace net {

// A count below one is raised to one, so 0 allows one request at a time.
RequestQueue::RequestQueue(int maxConcurrent)
    : m_maxConcurrent(std::max(1, maxConcurrent))
    , m_alive(std::make_shared<RequestQueue*>(this))
{
}

RequestQueue::~RequestQueue()
{
    // Reset first so that the completions run by the cancels below no longer reach this queue.
    m_alive.reset();
    cancelAllOperations();
}

void RequestQueue::addRequest(std::shared_ptr<HttpRequest> request)
{
    Q_ASSERT(base::isMainThread());
    if (!request || request->isStarted() || request->isCancelled())
        return;
    std::weak_ptr<RequestQueue*> alive = m_alive;
    const HttpRequest* raw = request.get();
    // The completion keeps only the address, which remove() compares, and reaches the queue only
    // while m_alive lives.
    request->setCompletion([alive, raw] {
        if (auto queue = alive.lock())
            (*queue)->remove(raw);
    });
    m_waiting.push_back(std::move(request));
    startWaiting();
}

void RequestQueue::startWaiting()
{
    while (int(m_running.size()) < m_maxConcurrent && !m_waiting.empty()) {
        auto request = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running.push_back(request);
        request->start();
    }
}

void RequestQueue::remove(const HttpRequest* request)
{
    auto same = [request](const std::shared_ptr<HttpRequest>& r) { return r.get() == request; };
    std::erase_if(m_running, same);
    std::erase_if(m_waiting, same);
    startWaiting();
}

void RequestQueue::cancelAllOperations()
{
    // Both lists are emptied before any cancel, so completions that call remove() find nothing and
    // startWaiting() starts no waiting request.
    auto waiting = std::exchange(m_waiting, {});
    auto running = std::exchange(m_running, {});
    for (const auto& request : waiting)
        request->cancel();
    for (const auto& request : running)
        request->cancel();
}

}
