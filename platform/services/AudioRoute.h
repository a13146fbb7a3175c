#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QProcess;
class QTimer;

namespace services {

// The name of the output route: "Headphones" when PulseAudio's default sink has an active port whose name
// speaks of head(phones/sets), else "Speaker" (also when PulseAudio cannot be asked).
QString currentAudioRouteName();

// The route name for the text of `pactl list sinks`, choosing the sink named defaultSink (the first sink when
// it is empty or not listed).
QString audioRouteNameFromSinkList(const QString& sinkList, const QString& defaultSink);

// The route-change reason of a move from one route name to another: 1 a new device (headphones plugged in),
// 2 the old device went away (headphones pulled out), 0 nothing to tell.
int audioRouteChangeReason(const QString& oldRoute, const QString& newRoute);

// Follows PulseAudio's sinks (`pactl subscribe`) and reports each change of the route with its reason, after
// setting the audio session's route name. Without PulseAudio it reports nothing.
class AudioRouteWatcher final : public QObject {
public:
    using Handler = std::function<void(int reason)>;

    explicit AudioRouteWatcher(Handler handler, QObject* parent = nullptr);
    ~AudioRouteWatcher() override;

    bool start();

private:
    void eventsArrived();
    void checkRoute();

    Handler m_handler;
    QProcess* m_process = nullptr;
    QTimer* m_debounce = nullptr;
    QString m_route;
};

}
