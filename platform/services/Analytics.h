#pragma once

#include <QString>
#include <QVariantMap>

#include <vector>

namespace services {

// The product-analytics client as the app uses it: named events with properties, and super properties that
// join every later event.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void track(const QString& event, const QVariantMap& properties = {}) = 0;
    virtual void registerSuperProperties(const QVariantMap& properties) = 0;
};

// Keeps events in a queue file in the private Library folder, one JSON line each (the event, its properties
// with the super properties beneath them, and the time). Nothing leaves the machine unless the "analyticsEndpoint"
// setting names an https address (or a loopback one): flush() then posts the queue there and empties it when the
// endpoint took it.
class LocalAnalyticsSink final : public AnalyticsClient {
public:
    explicit LocalAnalyticsSink(QString projectToken = {});

    void track(const QString& event, const QVariantMap& properties = {}) override;
    void registerSuperProperties(const QVariantMap& properties) override;

    const QVariantMap& superProperties() const { return m_superProperties; }
    static QString queuePath();
    void flush();

private:
    QString m_projectToken;
    QVariantMap m_superProperties;
};

// Records what the app sends, for tests.
class RecordingAnalytics final : public AnalyticsClient {
public:
    struct Event {
        QString name;
        QVariantMap properties;
    };

    void track(const QString& event, const QVariantMap& properties = {}) override { events.push_back({event, properties}); }
    void registerSuperProperties(const QVariantMap& properties) override { superPropertyCalls.push_back(properties); }

    std::vector<QString> names() const;
    int count(const QString& name) const;
    // The last event of that name (an empty one when there is none).
    Event last(const QString& name) const;

    std::vector<Event> events;
    std::vector<QVariantMap> superPropertyCalls;
};

}
