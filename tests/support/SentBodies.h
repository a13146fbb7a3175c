#pragma once

#include <QObject>
#include <QString>

#include <map>

// Counts, for each path, the app's requests whose whole body the app has heard went out: the network thread tells
// the main thread so through the reply's upload progress, and a request's time-out runs from that report (see
// net::HttpRequest). Bytes seen elsewhere (at a relay, at a service) come earlier: on a busy core the report may
// come only after the test has moved the fake clock on, and the request then times out that much later. A test
// that moves the clock to time requests out waits for this count first. Counts the requests made while it lives.
//
//     SentBodies sent;
//     typeIntoBarAndPost(*bar, text);
//     ASSERT_TRUE(runUntil([&] { return service.pending("addComment") == 1 && sent.count("/addComment.json") == 1; }));
//     advance(net::HttpRequest::defaultTimeOutSeconds);
class SentBodies : public QObject {
public:
    SentBodies();
    ~SentBodies() override;

    // How many requests for this path (query left out) the app has heard went out whole so far.
    int count(const QString& path) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchReply(QObject* child);

    std::map<QString, int> m_sent;
};
