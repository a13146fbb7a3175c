#pragma once

#include <QString>
#include <QStringList>

namespace services {

// Crash reports are written to the private Library folder ("CrashReports", one JSON file each) and leave the
// machine only when the user has opted in (the user-defaults key "crashReportsOptIn") and the
// "crashReportEndpoint" setting names an https address.
class CrashReporter {
public:
    static CrashReporter& shared();

    void configure(QString applicationIdentifier) { m_applicationIdentifier = std::move(applicationIdentifier); }
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }

    // Writes a report and returns its path (empty when it could not be written).
    QString writeReport(const QString& description, const QString& reason, const QStringList& stackSymbols);
    static QString reportsDirectory();
    static QStringList pendingReports();

    static bool userOptedIn();
    static void setUserOptedIn(bool optedIn);
    // Sends and deletes the pending reports when the user opted in and an endpoint is set; the count sent.
    int sendPendingReports();

private:
    QString m_applicationIdentifier;
    bool m_started = false;
};

}
