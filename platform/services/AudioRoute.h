#pragma once

#include "platform/base/Clock.h"

#include <QObject>
#include <QString>

#include <functional>

class QProcess;

namespace services {

// Asks PulseAudio for the name of the output route without waiting for it: "Headphones" when the default sink
// has an active port whose name speaks of head(phones/sets), else "Speaker" (also when PulseAudio cannot be
// asked). `pactl` runs as child processes; done gets the answer later on the main thread, unless context is
// gone by then. Until the answer comes, the route stays whatever the audio session last knew.
void askAudioRouteName(QObject* context, std::function<void(const QString& route)> done);

// Asks as above and stores the answer as the audio session's route name.
void refreshAudioSessionRoute(QObject* context);

// The route name for the text of `pactl list sinks`, choosing the sink named defaultSink (the first sink when
// it is empty or not listed).
QString audioRouteNameFromSinkList(const QString& sinkList, const QString& defaultSink);

// The route-change reason of a move from one route name to another: 1 a new device (headphones plugged in),
// 2 the old device went away (headphones pulled out), 0 nothing to tell.
int audioRouteChangeReason(const QString& oldRoute, const QString& newRoute);

// Follows PulseAudio's sinks (`pactl subscribe`) and reports each change of the route with its reason, after
// setting the audio session's route name. Without PulseAudio it reports nothing. Nothing here waits for `pactl`:
// a change is asked about in the background, and only the answer to the latest question counts.
class AudioRouteWatcher final : public QObject {
public:
    using Handler = std::function<void(int reason)>;

    explicit AudioRouteWatcher(Handler handler, QObject* parent = nullptr);
    ~AudioRouteWatcher() override;

    // Starts following when `pactl` is there to run; answers whether it is.
    bool start();

private:
    void eventsArrived();
    void checkRoute();
    void routeAnswered(const QString& route);

    Handler m_handler;
    QProcess* m_process = nullptr;
    base::TimerHandle m_debounce;
    unsigned m_question = 0;
};

}
