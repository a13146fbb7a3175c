#pragma once

#include <QString>

#include <functional>
#include <memory>

// What playback needs of the app shell: the interface state's sound switch, seen cines and download times,
// and the application delegate's view tracking. The shell installs the hooks at launch; a hook not installed
// answers the default noted beside it. Main thread only.
struct PlaybackHooks {
    std::function<bool()> isSoundActive;                   // true: InterfaceState::isSoundActive
    std::function<bool(const QString&)> hasSeenCine;       // false: InterfaceState::seenCines holds the id
    std::function<void(const QString&)> addSeenCine;       // nothing
    std::function<void(double)> addCineDownloadTime;       // nothing: InterfaceState::cineDownloadTimes
    std::function<void()> trackCineView;                   // nothing: AppDelegate::trackCineView
};

void MivoSetPlaybackHooks(PlaybackHooks hooks);
bool MivoPlaybackIsSoundActive();
void MivoPlaybackMarkCineSeen(const QString& objectId);
void MivoPlaybackAddCineDownloadTime(double seconds);
void MivoPlaybackTrackCineView();

// The application events the players and the player registry answer. The shell forwards them from its own
// listener list through the PlaybackAppEvents functions below; listeners are held without being owned.
class PlaybackAppListener {
public:
    virtual ~PlaybackAppListener() = default;
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void headphonesWerePlugged() {}
    virtual void headphonesWereUnplugged() {}
    virtual void audioRouteOverrided() {}
};

namespace PlaybackAppEvents {
void addListener(std::weak_ptr<PlaybackAppListener> listener);
void removeListener(const PlaybackAppListener* listener);
void applicationDidBecomeActive();
void applicationDidEnterBackground();
void headphonesWerePlugged();
void headphonesWereUnplugged();
void audioRouteOverrided();
}
