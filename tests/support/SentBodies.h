#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class QNetworkAccessManager;

// Counts, for each path, the app's requests whose whole body the app has heard went out: the network thread tells
// the main thread so through the reply's upload progress, and a request's time-out runs from that report (see
// net::HttpRequest). Bytes seen elsewhere (at a relay, at a service) come earlier: on a busy core the report may
// come only after the test has moved the fake clock on, and the request then times out that much later. A test
// that moves the clock to time requests out waits for this count first.
//
//     SentBodies sent;   // once the app has made its first request
//     typeIntoBarAndPost(*bar, text);
//     ASSERT_TRUE(runUntil([&] { return sent.count("/addComment.json") == 1; }));
//     advance(net::HttpRequest::defaultTimeOutSeconds);
class SentBodies : public QObject {
public:
    SentBodies();

    // Whether the app's network access manager was there to watch (it is made by the app's first request).
    bool watching() const { return !m_manager.isNull(); }
    // How many requests for this path (query left out) the app has heard went out whole so far.
    int count(const QString& path) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchReply(QObject* child);

    QPointer<QNetworkAccessManager> m_manager;
    std::map<QString, int> m_sent;
};
