#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/PlayerLayer.h"
#include "platform/kit/ProgressView.h"
#include "platform/kit/View.h"
#include "platform/media/AudioMix.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/Player.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"
#include "rezuraviziz/model/AppDelegateListener.h"

#include <QString>
#include <QTransform>

#include <atomic>
#include <memory>
#include <optional>

class Rezuraviziz;

// The view that shows one cine: its still image while nothing plays, then its movie looping without end,
// with a download progress bar, a busy spinner, a sound-off badge and a stroke frame. The owner decides when
// the movie may be shown (isReadyForDisplay), whether it may play (isReadyToPlay) and whether it may be heard
// (muted). The view takes its movie from the download queue, prepares movies one view at a time through a
// preparation queue shared by all views (the looped composition and its display transform are worked out on
// a background thread), gets its player from the player registry, and keeps at most one view audible in the
// whole application. Main thread only.
class CinePlayer : public kit::View, public RezuravizizAssetManagerDelegate, public AppDelegateListener {
public:
    static std::shared_ptr<CinePlayer> playerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    // A player of a local movie file: a temporary cine named `objectId` whose cached movie is a copy of the file.
    // The copy is made on the app's background pool, so a long movie never holds up the window; the view shows the
    // movie once its copy is in place, never an older file under the same name.
    static std::shared_ptr<CinePlayer> playerWithURL(const QString& moviePath,
                                                     const QString& objectId = QStringLiteral("TMPOBJECTID"));
    // A player of a local movie file where it lies: a temporary cine named `objectId` that has nothing to download.
    // No file is written for it, and the file is held open from here on (media::MovieAsset::heldFile), so the movie
    // plays on when the file is deleted or replaced.
    static std::shared_ptr<CinePlayer> playerWithMovieFile(const QString& moviePath, const QString& objectId);
    // Silences the audible view, if any, and forgets it.
    static void muteActivePlayer();
    // The audible view, if any.
    static std::shared_ptr<CinePlayer> activePlayer();

    ~CinePlayer() override;

    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    void setRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    bool isReadyForDisplay() const { return m_isReadyForDisplay; }
    void setIsReadyForDisplay(bool ready);
    bool isReadyToPlay() const { return m_isReadyToPlay; }
    void setIsReadyToPlay(bool ready);
    bool muted() const { return m_muted; }
    void setMuted(bool muted);
    kit::VideoGravity videoGravity() const { return m_videoGravity; }
    void setVideoGravity(kit::VideoGravity gravity) { m_videoGravity = gravity; }
    // Views narrower than 300 points scale by ratio() = maxWidth / 300.
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width);
    double ratio() const { return m_maxWidth > 0 && m_maxWidth < 300 ? m_maxWidth / 300 : 1.0; }

    bool isFullScreen() const { return m_isFullScreen; }
    double fullScreenScale() const { return m_fullScreenScale; }
    // Scales the view to the window's width (turned a quarter turn for a landscape cine) and centres it, once.
    void setFullScreen(bool fullScreen);

    // The feeds' sound switch, which a view follows unless its owner has a switch of its own (the editor's
    // preview): then only muted() decides, and the feed's sound-off badge never shows.
    bool followsFeedSoundSwitch() const { return m_followsFeedSoundSwitch; }
    void setFollowsFeedSoundSwitch(bool follows);
    bool isGlobalSoundActive() const { return !m_followsFeedSoundSwitch || MivoPlaybackIsSoundActive(); }
    // A feed's movie starts over whenever it is stopped or played again; a view that holds its frame (the editor's
    // preview) stops on the frame it shows and plays on from there.
    void setHoldsFrameWhenPaused(bool holds) { m_holdsFrameWhenPaused = holds; }
    bool isPlayingAudio() const;

    // Stops and gives back the current player; the view shows its still again.
    void cleanCurrentPlayer();
    void startObserving();
    void stopObserving();
    void updateAppearance();

    // What the view shows, for its owners.
    std::shared_ptr<media::Player> player() const { return m_player.lock(); }
    const std::shared_ptr<media::PlayerItem>& playerItem() const { return m_playerItem; }
    const std::shared_ptr<kit::PlayerLayer>& playerLayer() const { return m_playerLayer; }
    const std::optional<media::AudioMix>& audioMixParams() const { return m_audioMixParams; }
    const std::shared_ptr<kit::ImageView>& anchorImageView() const { return m_anchorImageView; }
    const std::shared_ptr<kit::ImageView>& mutedImageView() const { return m_mutedImageView; }
    const std::shared_ptr<kit::ProgressView>& progressView() const { return m_progressView; }
    const std::shared_ptr<kit::ActivityIndicatorView>& indicatorView() const { return m_indicatorView; }
    int errorRetryCount() const { return m_errorRetryCount; }
    // Whether the view left the window it was in (a cell scrolled away and waiting for reuse): its movie stands
    // still, keeping its place, until the view is back in a window.
    bool isOutOfWindow() const { return m_outOfWindow; }
    // Whether the view waits in the preparation queue or is being prepared.
    bool isPreparing() const;
    // Whether the view waits for the copy of its local movie (playerWithURL).
    bool isCopyingMovie() const { return bool(m_movieCopy); }
    // Deletes the copy of its local movie, or the copy under way once it is written; for an owner done with the view.
    void discardMovieCopy();

    // RezuravizizAssetManagerDelegate
    void didLoadAsset(const media::MovieAsset& asset, const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override;
    void didFailRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override;
    void didCancelRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override;
    void didProgress(float progress, const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override;

    // AppDelegateListener
    void headphonesWerePlugged() override { routeChanged(); }
    void headphonesWereUnplugged() override { routeChanged(); }
    void audioRouteOverrided() override { routeChanged(); }

protected:
    CinePlayer();
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    struct PreparedMovie;

    std::shared_ptr<CinePlayer> self() { return std::static_pointer_cast<CinePlayer>(shared_from_this()); }
    void initWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    bool concerns(const Rezuraviziz& cine) const;
    void readyForDisplayChanged();
    void setAnimationAsset(const media::MovieAsset& asset);
    static void startNextPreparation();
    static void popAndPrepare();
    void setUpPlayer(const PreparedMovie& movie);
    void itemChanged(int change);
    void statusChanged();
    void playOrStopIfAllowed();
    void muteOrUnmutePlayer();
    void updateMutedBadge();
    void enableAudioTracks(bool enabled);
    void itemDidPlayToEnd();
    void updateStillUnderMovie();
    void routeChanged();
    void clean(bool keepRetryCount);
    void movieCopyLanded(bool copied);
    QSizeF landscapeSize() const { return QSizeF(300 * ratio(), 225 * ratio()); }
    QSizeF portraitSize() const { return QSizeF(300 * ratio(), 400 * ratio()); }

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    bool m_isReadyForDisplay = false;
    bool m_isReadyToPlay = true;
    bool m_muted = true;
    bool m_followsFeedSoundSwitch = true;
    bool m_holdsFrameWhenPaused = false;
    kit::VideoGravity m_videoGravity = kit::VideoGravity::ResizeAspect;
    double m_maxWidth = 0;
    bool m_isFullScreen = false;
    double m_fullScreenScale = 1;

    std::weak_ptr<media::Player> m_player;   // owned by the player registry
    std::shared_ptr<media::PlayerItem> m_playerItem;
    std::shared_ptr<kit::PlayerLayer> m_playerLayer;
    std::optional<media::AudioMix> m_audioMixParams;
    std::optional<media::MovieAsset> m_originalAsset;
    int m_assetSerial = 0;   // names the movie the view wants shown; a preparation of another one is stale
    int m_itemObserver = 0;
    int m_frameObserver = 0;
    std::uint64_t m_endObserver = 0;
    int m_errorRetryCount = 0;
    bool m_isObserving = false;
    bool m_outOfWindow = false;
    // Set while the copy of a local movie is under way; the copy is dropped when the view goes first.
    std::shared_ptr<std::atomic<bool>> m_movieCopy;
    bool m_ownsMovieCopy = false;   // its cached movie is a copy of a local file, made for it
    std::optional<media::MovieAsset> m_localMovie;   // the movie of playerWithMovieFile, played where it lies

    std::shared_ptr<kit::ImageView> m_anchorImageView;
    std::shared_ptr<kit::ImageView> m_strokeImageView;
    std::shared_ptr<kit::ImageView> m_mutedImageView;
    std::shared_ptr<kit::ProgressView> m_progressView;
    std::shared_ptr<kit::ActivityIndicatorView> m_indicatorView;
};
