#pragma once

#include "platform/net/HttpRequest.h"

#include <deque>
#include <memory>
#include <vector>

namespace net {

// Starts its requests in the order they were added, never more than maxConcurrent at once. Main thread only.
class RequestQueue {
public:
    explicit RequestQueue(int maxConcurrent);
    ~RequestQueue();   // cancels what it still holds

    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    void addRequest(std::shared_ptr<HttpRequest> request);
    // Cancels every waiting and running request; the queue takes new requests afterwards.
    void cancelAllOperations();

    int maxConcurrentOperationCount() const { return m_maxConcurrent; }
    int runningCount() const { return int(m_running.size()); }
    int operationCount() const { return int(m_running.size() + m_waiting.size()); }

private:
    void startWaiting();
    void remove(const HttpRequest* request);

    int m_maxConcurrent;
    std::deque<std::shared_ptr<HttpRequest>> m_waiting;
    std::vector<std::shared_ptr<HttpRequest>> m_running;
    std::shared_ptr<RequestQueue*> m_alive;   // lets a request's completion find out that the queue is gone
};

}
