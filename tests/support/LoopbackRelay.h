#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <string>
#include <thread>

// A relay on a loopback port of its own to another loopback port (a service's): each connection made to it is
// carried both ways, byte for byte, on a thread of its own, and the relay counts the whole HTTP requests it has
// handed on (head and Content-Length body written to the service's socket). With the service held (see
// ServiceProcess::hold), that tells a test when a request waits whole for the service, however long the service
// takes to read it. An end of stream on one side is passed on to the other (the service reads the client's end).
//
//     LoopbackRelay relay(service.port());
//     ScopedSetting url("serviceUrl", relay.baseUrl());
//     ...
//     ASSERT_TRUE(runUntil([&] { return relay.handedOn("/addComment.json") == 1; }));
class LoopbackRelay {
public:
    explicit LoopbackRelay(int targetPort);
    ~LoopbackRelay();

    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    bool isListening() const { return m_port > 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // How many whole requests for this path (query left out) were handed on so far.
    int handedOn(const std::string& path) const;

    // The answer to the next request for this path that is handed on is kept here, not passed to the client, until
    // releaseHeldAnswer(). One answer only: later requests for the path are answered as usual.
    void holdNextAnswer(const std::string& path);
    // Whether the held answer has come whole from the service.
    bool hasWholeHeldAnswer() const;
    // Passes the held answer on to the client; a hold whose request has not come yet ends.
    void releaseHeldAnswer();

private:
    void run();
    void wake();

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};   // a pipe whose write end ends the thread
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_handedOn;
    std::string m_holdPath;        // the path whose next answer is held; empty when none is wanted
    bool m_heldWhole = false;
    bool m_released = false;
    bool m_stopping = false;
};
