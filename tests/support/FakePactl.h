#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A `pactl` of the test's own, first on PATH for the fixture's life. `list sinks` answers only once the test
// opens the gate for it (one release lets one waiting call through), `get-default-sink` answers at once, and
// `subscribe` passes on the event lines the test sends. The sink list names one sink with the chosen active port.
class FakePactl {
public:
    FakePactl();
    ~FakePactl();

    FakePactl(const FakePactl&) = delete;
    FakePactl& operator=(const FakePactl&) = delete;

    void setActivePort(const QString& port);
    void release();
    void sendEvent(const QString& line);

private:
    void write(int fd, const QByteArray& bytes);

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    int m_gate = -1;
    int m_events = -1;
};
