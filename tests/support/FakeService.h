#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

// A file part of a recorded multipart request.
struct RecordedFile {
    QString fileName;
    QString contentType;
    QByteArray data;
};

// One request as the fake service received it.
struct RecordedRequest {
    QString method;
    QString path;        // "/like.json"
    QString callId;      // "like"; "a/b" for "/a/b.json"
    QMap<QString, QString> headers;   // names in lower case
    QString contentType;
    QByteArray body;     // the raw body as sent
    bool multipart = false;        // sent as multipart/form-data
    bool multipartValid = false;   // its framing is sound and every part is named
    QMap<QString, QString> fields;        // text parts of a multipart body, or the query of a GET
    QMap<QString, RecordedFile> files;    // file parts of a multipart body

    QString header(const QString& name) const { return headers.value(name.toLower()); }
};

// How the fake service answers a call.
struct FakeReply {
    int status = 200;
    QByteArray body = {};
    QByteArray contentType = "application/json";
    double delay = 0;      // seconds of real time before answering; cut short by release() and by stop()
    bool held = false;     // no answer until release() (or stop())
    bool dropped = false;  // close the connection without any response
    bool truncated = false;  // announce the whole body, send its first half and close the connection
    QList<QPair<QByteArray, QByteArray>> headers = {};   // more response headers: {{"Retry-After", "1"}}
    bool forwarded = false;   // handed on to the service forwardTo() names, and answered as it answers

    static FakeReply hold(int status = 200, QByteArray body = {}) { return {status, std::move(body), "application/json", 0, true}; }
    static FakeReply drop() { return {0, {}, {}, 0, false, true}; }
    static FakeReply forward()
    {
        FakeReply reply;
        reply.forwarded = true;
        return reply;
    }
    static FakeReply truncate(int status, QByteArray body)
    {
        return {status, std::move(body), "application/json", 0, false, false, true};
    }
};

// A loopback HTTP server on its own thread that stands in for the service: "<baseUrl>/<callId>.json" answers by
// the route of that call id (404 when there is none) and every request is recorded. A server closes each
// connection after one request, so every request is seen on a fresh connection.
//
//     FakeService service;
//     service.route("like", {200, R"({"likes":3})"});
//     ScopedSetting url("serviceUrl", service.baseUrl());
//     ... runUntil([&] { return service.requests("like").size() == 1; });
//
// Any path also answers GET, for downloads: route the path without its leading "/" and its extension.
//
// In front of a real service it is a proxy whose routes say which calls it answers itself:
//
//     FakeService proxy;
//     proxy.forwardTo(realService.port());        // every call goes on to the service, as it was sent
//     proxy.route("delete", {503, R"({"error":"busy"})", "application/json", 0, false, false, false, {{"Retry-After", "20"}}});
//     ...
//     proxy.route("delete", FakeReply::forward()); // deletes go on again
class FakeService {
public:
    FakeService();
    ~FakeService();   // stops the server, releasing held requests first

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    QString baseUrl() const;   // "http://127.0.0.1:<port>"
    int port() const;

    // Sets how the call id answers from now on: service.route("like", {200, R"({"likes":3})"}).
    void route(const QString& callId, FakeReply reply);
    // Hands calls without a route (and those routed to FakeReply::forward()) on to the service on this loopback port,
    // which answers them; while nothing listens there, their connections are closed without an answer, as a
    // service that cannot be reached leaves them.
    void forwardTo(int port);

    // Recorded requests, oldest first; of one call id, or all of them.
    QList<RecordedRequest> requests(const QString& callId = {}) const;
    void clearRequests();

    // Requests of the call id (all when empty) that arrived and have not been answered yet.
    int pending(const QString& callId = {}) const;
    // The most requests that were being answered at once, over the service's life.
    int maxPending() const;
    // True when the fake services alive have answered every request they received but those held back (by
    // FakeReply::hold, until release()), and each of urls is one of the held ones: with urls the app's requests
    // still running, nothing is on its way that the test does not hold.
    static bool onlyHeldOutstanding(const QList<QUrl>& urls);

    // Lets the held or delayed requests of the call id (all when empty) answer.
    void release(const QString& callId = {});

    // Stops listening; later connections to port() are refused.
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
