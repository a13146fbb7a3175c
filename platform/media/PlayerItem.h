#pragma once

#include "platform/media/AudioMix.h"
#include "platform/media/Frame.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieInfo.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace media {

class Player;

enum class PlayerStatus { Unknown, ReadyToPlay, Failed };

// Posted through base::NotificationCenter, with the item as sender, when playback reaches the item's end.
QString playerItemDidPlayToEndTimeNotification();

struct PlayerItemTrack {
    enum class Kind { Video, Audio };
    Kind kind = Kind::Video;
    int trackId = 0;   // 1 the video track, 2 the sound track
    bool enabled = true;
};

// How a frame went on show: its time on the item's timeline and how late it came, in seconds of the clock,
// against the moment the playback clock reached its time.
struct FramePresentation {
    Frame frame;
    double lateness = 0;
};

// One movie asset being played: the asset (a file or a composition, whose timeline is played as one, copies
// of a file included, without re-encoding) is read a few frames ahead of the playback clock, and the sound,
// scaled by the audio mix, goes to an audio sink. Reading runs in turns on a few decode threads shared by all
// items. In the last second of the timeline the next pass is opened, so a seek back to the start shows its
// first frame at once. An item paused for half a second keeps only its frame on show and reads nothing until
// it plays again. Everything but the reading lives on the main thread; the item plays once it is the current
// item of a Player.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Change { Status, Tracks };
    using Observer = std::function<void(Change)>;

    static std::shared_ptr<PlayerItem> make(MovieAsset asset, ReadOptions options = {});
    ~PlayerItem();

    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const MovieAsset& asset() const;
    // ReadyToPlay once the movie opened and its first frame was decoded; Failed with error() otherwise.
    PlayerStatus status() const;
    MediaError error() const;

    // Known once ready: the timeline's length, the video's stored size and display transform, the tracks.
    MediaTime duration() const;
    QSize presentationSize() const;
    QTransform preferredTransform() const;
    const std::vector<PlayerItemTrack>& tracks() const;
    bool hasAudioTrack() const;
    // A disabled sound track is neither decoded nor heard; a disabled video track shows no new frames.
    void setTrackEnabled(int trackId, bool enabled);
    void setAudioTracksEnabled(bool enabled);

    // Volume ramps on the item's timeline, applied as the sound is played; none plays it at full volume.
    const std::optional<AudioMix>& audioMix() const;
    void setAudioMix(std::optional<AudioMix> mix);

    // The playback position; with sound the audio sink's count of played samples moves it, else the app clock.
    MediaTime currentTime() const;
    // Moves playback to time (clamped to the timeline). The player keeps its rate.
    void seekToTime(MediaTime time);

    // The frame on show: the latest one whose time the position has reached. Shared, never copied.
    Frame currentFrame() const;

    // Frames seen through the whole timeline so far, and those skipped because they came too late.
    int presentedFrameCount() const;
    int droppedFrameCount() const;
    // Whether frames and sound are decoded at least `seconds` past the position (or to the end).
    bool isBufferedAhead(double seconds) const;

    // Status and track changes, heard on the main thread until removed.
    int addObserver(Observer observer);
    void removeObserver(int token);
    // Each frame put on show, heard on the main thread until removed.
    int addFrameObserver(std::function<void(const FramePresentation&)> observer);
    void removeFrameObserver(int token);

private:
    friend class Player;
    struct Private;

    PlayerItem(MovieAsset asset, ReadOptions options);
    void start();

    std::shared_ptr<Private> d;
};

}
