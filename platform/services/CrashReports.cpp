/*
 * Writes crash reports as JSON files in a private folder, lists the ones still on disk, and posts
 * them to the configured endpoint when the user has opted in. writeReport and pendingReports meet
 * through reportsDirectory, which asks for the folder to be made on each call. sendPendingReports
 * works from pendingReports and removes a file only once its upload finishes without a network
 * error.
 */
#include "platform/services/CrashReports.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Clock.h"
#include "platform/base/Paths.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUuid>

namespace services {

CrashReporter& CrashReporter::shared()
{
    static CrashReporter reporter;
    return reporter;
}

QString CrashReporter::reportsDirectory()
{
    const QString path = base::libraryPath() + QStringLiteral("/CrashReports");
    // Made on every call, so writing or listing reports never depends on an earlier call having
    // created the folder.
    base::makePrivateDirectory(path);
    return path;
}

QString CrashReporter::writeReport(const QString& description, const QString& reason, const QStringList& stackSymbols)
{
    QJsonObject report;
    report.insert(QStringLiteral("application"), m_applicationIdentifier);
    report.insert(QStringLiteral("time"), base::currentDateTime().toString(Qt::ISODate));
    report.insert(QStringLiteral("description"), description);
    report.insert(QStringLiteral("reason"), reason);
    report.insert(QStringLiteral("stackSymbols"), QJsonArray::fromStringList(stackSymbols));
    // A fresh UUID per report keeps two reports written at once from sharing a name, and the
    // crash-*.json form is what pendingReports lists.
    const QString path = reportsDirectory() + QStringLiteral("/crash-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
    return base::writeFileAtomically(path, QJsonDocument(report).toJson()) ? path : QString();
}

QStringList CrashReporter::pendingReports()
{
    QStringList paths;
    const QDir dir(reportsDirectory());
    // Stale temporaries matching the pattern are cleared before listing; QDir::Name orders the
    // result by file name.
    base::ArchiveWriter::clearStaleTemporaries(dir.path(), QStringLiteral("crash-*.json"));
    for (const QString& name : dir.entryList({QStringLiteral("crash-*.json")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

bool CrashReporter::userOptedIn()
{
    return base::UserDefaults::standard().boolForKey(QStringLiteral("crashReportsOptIn"), false);
}

void CrashReporter::setUserOptedIn(bool optedIn)
{
    base::UserDefaults::standard().setBool(QStringLiteral("crashReportsOptIn"), optedIn);
}

int CrashReporter::sendPendingReports()
{
    const QUrl endpoint(base::setting(QStringLiteral("crashReportEndpoint")));
    // Without opt-in, with an unset or malformed endpoint, or with any scheme but https, nothing
    // is sent and 0 is returned.
    if (!userOptedIn() || !endpoint.isValid() || endpoint.scheme() != QLatin1String("https"))
        return 0;
    // One manager for the process, created on the first send and never deleted, so replies still
    // in flight keep it.
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    int sent = 0;
    for (const QString& path : pendingReports()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager->post(request, file.readAll());
        // The reply is also the lambda's context, so the connection goes with the reply.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, path] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError)
                QFile::remove(path);
        });
        // Counts posts started, not uploads confirmed; a failed upload leaves its file for the
        // next call.
        ++sent;
    }
    return sent;
}

}
