#include "rezuraviziz/feeds/PlaybackServices.h"

namespace {

PlaybackHooks& hooks()
{
    static PlaybackHooks installed;
    return installed;
}

}

void MivoSetPlaybackHooks(PlaybackHooks installed) { hooks() = std::move(installed); }

bool MivoPlaybackIsSoundActive() { return hooks().isSoundActive ? hooks().isSoundActive() : true; }

void MivoPlaybackMarkCineSeen(const QString& objectId)
{
    if (hooks().hasSeenCine && hooks().hasSeenCine(objectId))
        return;
    if (hooks().addSeenCine)
        hooks().addSeenCine(objectId);
}

void MivoPlaybackAddCineDownloadTime(double seconds)
{
    if (hooks().addCineDownloadTime)
        hooks().addCineDownloadTime(seconds);
}

void MivoPlaybackTrackCineView()
{
    if (hooks().trackCineView)
        hooks().trackCineView();
}
