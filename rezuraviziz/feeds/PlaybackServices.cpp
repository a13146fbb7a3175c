#include "rezuraviziz/feeds/PlaybackServices.h"

#include "platform/base/DelegateList.h"

namespace {

PlaybackHooks& hooks()
{
    static PlaybackHooks installed;
    return installed;
}

base::DelegateList<PlaybackAppListener>& listeners()
{
    static base::DelegateList<PlaybackAppListener> list;
    return list;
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

namespace PlaybackAppEvents {

void addListener(std::weak_ptr<PlaybackAppListener> listener) { listeners().add(std::move(listener)); }
void removeListener(const PlaybackAppListener* listener) { listeners().remove(listener); }
void applicationDidBecomeActive() { listeners().forEach([](PlaybackAppListener& l) { l.applicationDidBecomeActive(); }); }
void applicationDidEnterBackground() { listeners().forEach([](PlaybackAppListener& l) { l.applicationDidEnterBackground(); }); }
void headphonesWerePlugged() { listeners().forEach([](PlaybackAppListener& l) { l.headphonesWerePlugged(); }); }
void headphonesWereUnplugged() { listeners().forEach([](PlaybackAppListener& l) { l.headphonesWereUnplugged(); }); }
void audioRouteOverrided() { listeners().forEach([](PlaybackAppListener& l) { l.audioRouteOverrided(); }); }

}
