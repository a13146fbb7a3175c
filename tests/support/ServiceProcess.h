#pragma once

#include "tests/support/WaitLimit.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <memory>
#include <thread>

// Waits until done() holds, checking it again as files in folder are made, written, renamed or removed; returns
// done(). It fails the test, saying what it waited for, once timeoutSeconds of real time pass in which nothing changed
// in the folder. It sleeps in the system between changes.
[[nodiscard]] bool awaitFolder(const QString& folder, const std::function<bool()>& done, const QString& what,
                               double timeoutSeconds = waitLimitSeconds);

// The real local service, kelmora-service, run as a child process on a loopback port for end-to-end tests.
//
//     ServiceProcess service;                      // a fresh data folder, test mode on
//     ASSERT_TRUE(service.start()) << service.log();
//     ScopedSetting url("serviceUrl", service.baseUrl());
//
// start() returns once the service prints "listening on http://127.0.0.1:<port>". Its data folder outlives
// kill() and stop(), so start() after either runs the service again on the same data (a new port). The
// destructor stops the process and removes a folder the fixture made.
class ServiceProcess {
public:
    struct Options {
        QString dataDir;          // empty: a fresh temporary folder owned by the fixture
        bool testMode = true;     // trusts Facebook and Twitter sign-ups
        bool seed = false;        // starts with the sample people and cines
        QStringList extraArguments;
    };

    ServiceProcess();
    explicit ServiceProcess(Options options);
    ~ServiceProcess();

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Arguments added to the program's own at the next start().
    void setExtraArguments(QStringList arguments) { m_options.extraArguments = std::move(arguments); }

    // Starts the program and waits (at most timeoutSeconds of real time, ten times that when it seeds) for it to
    // listen; false when it did not.
    bool start(double timeoutSeconds = 60);
    // Ends the process at once (SIGKILL), as a crash or a power cut of the process would.
    void kill();
    // Asks the process to end (SIGTERM) and waits for it; a held process is resumed for it first.
    void stop();
    bool isRunning() const;
    // Stops the process where it is (SIGSTOP), as a machine too busy to run it would: connections are still taken
    // and what clients send waits in the system's buffers. resume() lets it go on (SIGCONT).
    void hold();
    void resume();

    QString baseUrl() const { return m_baseUrl; }   // "http://127.0.0.1:<port>"
    int port() const { return m_port; }
    QString dataDir() const { return m_dataDir; }
    // Waits until done() holds, checking it again as files of the service's uploads folder are made, written,
    // renamed or removed and as its database changes, and once a second; returns done(). It fails the test, saying
    // what it waited for (what) with the end of the service's log, once timeoutSeconds of real time have passed in
    // which the service's movie work (the programs it runs, below answering cheap calls, which a busy machine slows)
    // did not move: none began or ended and none used processor time; or once the service ended. The
    // wait sleeps in the system between changes, so that it does not starve that work on a single core.
    [[nodiscard]] bool awaitUploads(const std::function<bool()>& done, const QString& what,
                                    double timeoutSeconds = waitLimitSeconds) const;
    // Whether the service has made the named file in its uploads folder ("c1-ab.gif").
    bool hasUpload(const QString& name) const;
    // Whether the cine, as its owner (the token's) is shown it, holds the movie of that file name ("c1-ab.mov"): the
    // service attached it, which it does once the movie's GIF and still are made.
    bool cineHolds(const QString& token, const QString& cineId, const QString& movie) const;
    // Whether every thread of the service is asleep, waiting for something (none running or ready to run): what
    // it was given has reached a wait, as far as it goes without more.
    bool isAsleep() const;
    // What the process wrote to its standard output and error so far, for failure messages. A thread of the fixture
    // reads it as it comes, so that the service never waits on a full pipe while a test waits on the service.
    QString log() const;

    // The path of the kelmora-service program the tests were built with.
    static QString program();

    struct Output;   // what the process wrote, shared with the thread that reads it

private:
    Options m_options;
    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    int m_port = 0;
    bool m_held = false;
    std::shared_ptr<Output> m_output;
    std::thread m_reader;
    int m_stopReading[2] = {-1, -1};   // a pipe whose byte ends the reader
    void stopReading();
};
