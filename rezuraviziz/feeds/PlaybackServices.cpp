/*
 * Keeps one process-wide PlaybackHooks in a function-local static; each wrapper calls its hook
 * when set, and otherwise sound counts as on and nothing is recorded.
 */
#include "rezuraviziz/feeds/PlaybackServices.h"

namespace {

PlaybackHooks& playbackHooks()
{
    static PlaybackHooks installed;
    return installed;
}

}

void MivoSetPlaybackHooks(PlaybackHooks installed) { playbackHooks() = std::move(installed); }

bool MivoPlaybackIsSoundActive() { return playbackHooks().isSoundActive ? playbackHooks().isSoundActive() : true; }

void MivoPlaybackMarkCineSeen(const QString& objectId)
{
    // Adds an id only when it has not been seen yet; without hasSeenCine, every call reaches
    // addSeenCine.
    if (playbackHooks().hasSeenCine && playbackHooks().hasSeenCine(objectId))
        return;
    if (playbackHooks().addSeenCine)
        playbackHooks().addSeenCine(objectId);
}

void MivoPlaybackAddCineDownloadTime(double seconds)
{
    if (playbackHooks().addCineDownloadTime)
        playbackHooks().addCineDownloadTime(seconds);
}

void MivoPlaybackTrackCineView()
{
    if (playbackHooks().trackCineView)
        playbackHooks().trackCineView();
}
