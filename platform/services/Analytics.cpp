/*
 * Queues analytics events as JSON lines in a Library file and, when asked, posts the queue to a
 * configured endpoint; RecordingAnalytics only keeps events in memory for tests. track() places
 * the event's own properties over the super properties registered so far and appends one line.
 * flush() sends the whole file and, after a successful reply, drops exactly the bytes it sent.
 */
#include "platform/services/Analytics.h"

#include "platform/base/Clock.h"
#include "platform/base/Paths.h"
#include "platform/base/Settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace services {

LocalAnalyticsSink::LocalAnalyticsSink(QString projectToken)
    : m_projectToken(std::move(projectToken))
{
}

QString LocalAnalyticsSink::queuePath()
{
    return base::libraryPath() + QStringLiteral("/analyticsQueue.jsonl");
}

void LocalAnalyticsSink::track(const QString& event, const QVariantMap& properties)
{
    // The event's own properties replace any super properties with the same key.
    QVariantMap merged = m_superProperties;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        merged.insert(it.key(), it.value());
    QJsonObject line;
    line.insert(QStringLiteral("event"), event);
    line.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(merged));
    line.insert(QStringLiteral("time"), base::currentDateTime().toString(Qt::ISODate));
    QFile file(queuePath());
    // Opening for append creates the file when needed, and its permissions are narrowed to the
    // owner on each write. If the file cannot be opened, the event is dropped.
    if (file.open(QIODevice::Append)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
}

void LocalAnalyticsSink::registerSuperProperties(const QVariantMap& properties)
{
    for (auto it = properties.begin(); it != properties.end(); ++it)
        m_superProperties.insert(it.key(), it.value());
}

void LocalAnalyticsSink::flush()
{
    const QUrl endpoint(base::setting(QStringLiteral("analyticsEndpoint")));
    if (!endpoint.isValid() || endpoint.isEmpty())
        return;
    const bool loopback = endpoint.host() == QLatin1String("127.0.0.1") || endpoint.host() == QLatin1String("localhost");
    if (endpoint.scheme() != QLatin1String("https") && !(loopback && endpoint.scheme() == QLatin1String("http")))
        return;
    QFile file(queuePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray batch = file.readAll();
    file.close();
    if (batch.isEmpty())
        return;
    // A single manager, made on the first flush and shared by every sink for the life of the
    // process.
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-ndjson"));
    request.setRawHeader("X-Project-Token", m_projectToken.toUtf8());
    QNetworkReply* reply = manager->post(request, batch);
    // The number of bytes sent is remembered so that only that prefix of the file is removed
    // later. After an error the queue stays whole for the next flush.
    const qint64 sent = batch.size();
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, sent] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        // Keep what was queued while the batch travelled.
        QFile queue(queuePath());
        if (!queue.open(QIODevice::ReadOnly))
            return;
        const QByteArray rest = queue.readAll().mid(sent);
        queue.close();
        if (queue.open(QIODevice::WriteOnly | QIODevice::Truncate))
            queue.write(rest);
    });
}

std::vector<QString> RecordingAnalytics::names() const
{
    std::vector<QString> result;
    for (const Event& event : events)
        result.push_back(event.name);
    return result;
}

int RecordingAnalytics::count(const QString& name) const
{
    int n = 0;
    for (const Event& event : events)
        n += event.name == name;
    return n;
}

RecordingAnalytics::Event RecordingAnalytics::last(const QString& name) const
{
    // Scans from the end, so the newest matching event wins.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->name == name)
            return *it;
    }
    return {};
}

}
