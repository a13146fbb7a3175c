#pragma once

#include <QString>

namespace services {

// The name of the output route: "Headphones" when PulseAudio's default sink has an active port whose name
// speaks of head(phones/sets), else "Speaker" (also when PulseAudio cannot be asked).
QString currentAudioRouteName();

// The route name for the text of `pactl list sinks`, choosing the sink named defaultSink (the first sink when
// it is empty or not listed).
QString audioRouteNameFromSinkList(const QString& sinkList, const QString& defaultSink);

}
