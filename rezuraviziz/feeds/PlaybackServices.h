#pragma once

#include <QString>

#include <functional>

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
