/*
 * Shows one cine as a still image with a looping movie over it. The movie comes from the cine's
 * cache, from a local file, or from a copy of a local file made in the background. An asset
 * reaches the screen in steps: readyForDisplayChanged or didLoadAsset hands it to
 * setAnimationAsset, which queues it. One preparation at a time, class-wide, probes the movie on a
 * background queue, and setUpPlayer then attaches a pooled player, its layer and observers on the
 * main thread. Each asset gets a fresh serial, and clean bumps the serial, so a queued or
 * in-flight preparation for an older movie is dropped when it comes up; only one view at a time is
 * held as the audible one.
 */
#include "rezuraviziz/feeds/CinePlayer.h"
#include "platform/base/ArchiveWriter.h"

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "platform/kit/Window.h"
#include "platform/media/MovieInfo.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/feeds/FeedsLog.h"
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <deque>

// A movie made ready to play on the background queue.
struct CinePlayer::PreparedMovie {
    // The composition that plays: the looped composition when sound was on at preparation, else
    // the asset itself.
    media::MovieAsset movie;
    std::optional<media::AudioMix> audioMix;
    // Linear part of the movie's display transform, handed to the player layer.
    QTransform transform;
    bool hasAudio = false;
    // The view's m_assetSerial when the movie was queued; setUpPlayer drops the movie unless it
    // still matches.
    int serial = 0;
};

namespace {

// One movie waiting to be prepared for a view; stale once the view wants another movie (its serial moved on).
struct PendingPreparation {
    media::MovieAsset asset;
    int serial;
    // Weak, so a queued movie does not keep a gone view alive; a dead view's entry is skipped when
    // it comes up.
    std::weak_ptr<CinePlayer> view;
};

// Class-wide state, main thread only. New pairs go to the front and are prepared from the back: first in,
// first out.
std::deque<PendingPreparation>& preparationQueue()
{
    static std::deque<PendingPreparation> queue;
    return queue;
}

// True from the start of one background preparation until popAndPrepare; while set,
// startNextPreparation starts no other, so at most one movie is prepared at a time.
bool preparing = false;
// Who is being prepared, for isPreparing; the entry itself stays at the back of the queue until
// popAndPrepare pops it.
std::weak_ptr<CinePlayer> viewBeingPrepared;
int serialBeingPrepared = 0;
// Source of every view's serials; it only grows, so no two queued assets share a serial.
int nextAssetSerial = 0;

// Holds at most one view; muteOrUnmutePlayer puts a view here when it turns audible and mutes the
// one it replaces.
std::shared_ptr<CinePlayer>& audibleView()
{
    static std::shared_ptr<CinePlayer> view;   // kept alive while audible
    return view;
}

// Copies a movie to `target` through a new file beside it that takes the target's name only once complete, so the
// target is never a part of a movie; gives up, leaving the target alone, once `dropped` is set. Off the main thread.
bool copyMovieInPlace(const QString& source, const QString& target, const std::atomic<bool>& dropped, QString* why)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        *why = QStringLiteral("cannot make the folder of ") + target;
        return false;
    }
    QSaveFile out(target);
    if (!base::openSaveFileForWriting(out)) {
        *why = out.errorString();
        return false;
    }
    // Copied in chunks of 1 << 20 = 1048576 bytes, so a drop is noticed within one chunk.
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        if (dropped.load())
            return false;   // the unfinished file goes with `out`
        const QByteArray bytes = in.read(chunk);
        // An empty read counts as a failure only when the device reports an error.
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError) {
            *why = in.errorString();
            return false;
        }
        // A short write is a failure.
        if (out.write(bytes) != bytes.size()) {
            *why = out.errorString();
            return false;
        }
    }
    // Checked once more after the last chunk, so a view dropped during the final write never gets
    // a committed file.
    if (dropped.load())
        return false;
    out.setPermissions(in.permissions());   // as private as the movie it copies
    // commit renames the finished file onto target; on failure the target keeps whatever it held
    // before.
    if (!out.commit()) {
        *why = out.errorString();
        return false;
    }
    return true;
}

// The display transform of a movie without its translation; the identity for a movie without video.
QTransform displayTransform(const std::optional<media::MovieInfo>& info)
{
    if (!info)
        return {};
    const QTransform& t = info->transform;
    // An all-zero linear part would collapse the picture to a point, so the identity is used
    // instead.
    if (t.m11() == 0 && t.m12() == 0 && t.m21() == 0 && t.m22() == 0)
        return {};
    // Keeps m11, m12, m21 and m22 and zeroes dx and dy: a quarter turn (0, 1, -1, 0) with an
    // offset of 1080 keeps the turn and loses the offset.
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

// A temporary cine of its own file names: a local preview never touches a real cine's files.
std::shared_ptr<Rezuraviziz> localPreviewCine(const QString& objectId)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setFileId(-1);
    cine->setObjectId(objectId);
    cine->setupCachedTempPaths();
    return cine;
}

}

std::shared_ptr<CinePlayer> CinePlayer::playerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    // initWithRezuraviziz runs only once the view is owned by a shared_ptr, since it registers
    // self() as a delegate.
    std::shared_ptr<CinePlayer> view(new CinePlayer());
    view->initWithRezuraviziz(std::move(cine));
    return view;
}

std::shared_ptr<CinePlayer> CinePlayer::playerWithURL(const QString& moviePath, const QString& objectId)
{
    // The copy targets the preview cine's own final cache path, read here before the cine moves
    // into the view.
    std::shared_ptr<Rezuraviziz> cine = localPreviewCine(objectId);
    const QString cachePath = cine->finalMovieCachePath();
    std::shared_ptr<CinePlayer> view = playerWithRezuraviziz(std::move(cine));
    // Shared between the view and the background copy: the view sets it to drop the copy, and the
    // copy reads it between chunks.
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    view->m_movieCopy = dropped;
    // Marks the cache file as the view's own, so discardMovieCopy may delete it once the copy has
    // landed.
    view->m_ownsMovieCopy = true;
    view->m_progressView->setHidden(true);   // nothing is downloaded
    std::weak_ptr<CinePlayer> weak = view;
    // Holds the view weakly: a view gone before the copy ends is not kept alive and gets no
    // callback.
    base::dispatchGlobal([weak, dropped, moviePath, cachePath] {
        QString why;
        const bool copied = copyMovieInPlace(moviePath, cachePath, *dropped, &why);
        // A failure and a drop are told apart: a dropped copy is quiet, a real failure is logged.
        if (!copied && !dropped->load()) {
            qCWarning(lcFeeds) << "cannot copy the movie" << moviePath << "to play it:" << why;
            QFile::remove(cachePath);   // no older movie under the name plays in its place
        } else if (copied && dropped->load()) {
            QFile::remove(cachePath);   // the view went while its copy was written
        }
        // movieCopyLanded runs on the main thread, where m_movieCopy and the rest of the view's
        // state live.
        base::dispatchMain([weak, copied] {
            if (const auto self = weak.lock())
                self->movieCopyLanded(copied);
        });
    });
    return view;
}

std::shared_ptr<CinePlayer> CinePlayer::playerWithMovieFile(const QString& moviePath, const QString& objectId)
{
    std::shared_ptr<CinePlayer> view = playerWithRezuraviziz(localPreviewCine(objectId));
    // A held file plays as it is, with no copy and no cache; readyForDisplayChanged hands it
    // straight to setAnimationAsset.
    view->m_localMovie = media::MovieAsset::heldFile(moviePath);
    view->m_progressView->setHidden(true);   // nothing is downloaded
    return view;
}

void CinePlayer::discardMovieCopy()
{
    // While a copy runs only the flag is set, and whoever sees it next removes the file; after it
    // landed, the view removes its own copy directly. A cine not copied for this view keeps its
    // file.
    if (m_movieCopy)
        m_movieCopy->store(true);   // the copy under way is given up, or deleted once written
    else if (m_ownsMovieCopy && m_rezuraviziz)
        QFile::remove(m_rezuraviziz->finalMovieCachePath());
}

void CinePlayer::movieCopyLanded(bool copied)
{
    // Read before the reset, so a flag set by discardMovieCopy after the background copy ended
    // still counts.
    const bool discarded = m_movieCopy && m_movieCopy->load();
    m_movieCopy.reset();
    if (discarded) {
        // The copy may have committed just before the flag was set, and the background side then
        // left the file; it is removed here.
        if (copied && m_rezuraviziz)
            QFile::remove(m_rezuraviziz->finalMovieCachePath());
        return;
    }
    // readyForDisplayChanged returned early while m_movieCopy was set, so it runs again now that
    // the movie is in place. A failed copy left nothing at the cache path and shows nothing.
    if (copied && m_isObserving && m_isReadyForDisplay)
        readyForDisplayChanged();
}

void CinePlayer::muteActivePlayer()
{
    // Taking the view out empties the slot before setMuted runs, and the local keeps the view
    // alive through that call.
    const std::shared_ptr<CinePlayer> view = std::move(audibleView());
    audibleView().reset();
    if (view)
        view->setMuted(true);
}

// Null when no view is audible.
std::shared_ptr<CinePlayer> CinePlayer::activePlayer() { return audibleView(); }

CinePlayer::CinePlayer() : kit::View(QRectF())
{
    setClipsToBounds(true);
}

void CinePlayer::initWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    m_anchorImageView = kit::ImageView::make();
    addSubview(m_anchorImageView);

    m_progressView = kit::ProgressView::make();
    const kit::EdgeInsets caps{1, 5, 1, 5};
    const kit::Image track = kit::Image::named(QStringLiteral("CineCellAssets/LoadBase.png"));
    const kit::Image progress = kit::Image::named(QStringLiteral("CineCellAssets/LoadProgress.png"));
    m_progressView->setTrackImage(track.resizable(caps));
    m_progressView->setProgressImage(progress.resizable(caps));
    // 100 wide and as tall as the progress image, or 9 when that image has no height.
    m_progressView->setFrame(QRectF(0, 0, 100, progress.size().height() > 0 ? progress.size().height() : 9));
    m_progressView->setHidden(true);
    m_progressView->setBackgroundColor(Qt::transparent);
    m_progressView->setClipsToBounds(true);
    m_progressView->setCornerRadius(6);
    addSubview(m_progressView);

    m_indicatorView = kit::ActivityIndicatorView::make(kit::ActivityIndicatorView::Style::WhiteLarge);
    m_indicatorView->setHidesWhenStopped(true);
    m_indicatorView->stopAnimating();
    addSubview(m_indicatorView);

    const kit::Image badge = kit::Image::named(QStringLiteral("ToolbarAssets/BtnSoundOff.png"));
    m_mutedImageView = kit::ImageView::make(badge);
    m_mutedImageView->setSize(badge.size() * 0.6);
    addSubview(m_mutedImageView);

    // Observing starts before the cine is set, so setRezuraviziz takes its full path: cancel,
    // reset, clean and appearance.
    startObserving();
    setRezuraviziz(std::move(cine));

    const kit::Image stroke = kit::Image::named(QStringLiteral("CineCellAssets/StrokeCine.png"));
    const QSizeF half = stroke.size() / 2;
    m_strokeImageView = kit::ImageView::make();
    // Caps of half the image size on each side leave only the middle to stretch, so the stroke's
    // corners keep their shape at any view size.
    m_strokeImageView->setImage(stroke.resizable({half.height(), half.width(), half.height(), half.width()}));
    addSubview(m_strokeImageView);
    // Run again now that the stroke exists; it also covers a null cine, for which setRezuraviziz
    // returns at once.
    updateAppearance();
}

CinePlayer::~CinePlayer()
{
    // The copy under way stops at its next check, and a copy already committed is removed by the
    // background side.
    if (m_movieCopy)
        m_movieCopy->store(true);
    if (m_rezuraviziz)
        RezuravizizAssetManager::defaultManager()->cancelRequestForRezuraviziz(m_rezuraviziz);
    stopObserving();
    clean(false);
}

void CinePlayer::startObserving()
{
    // A second call registers nothing twice.
    if (m_isObserving)
        return;
    m_isObserving = true;
    RezuravizizAssetManager::defaultManager()->addDelegate(self());
    MivoAddAppDelegateListener(self());
}

void CinePlayer::stopObserving()
{
    if (!m_isObserving)
        return;
    m_isObserving = false;
    RezuravizizAssetManager::defaultManager()->removeDelegate(this);
    MivoRemoveAppDelegateListener(this);
}

// Audible means held as the active view and not muted by its own flag; global sound is not checked
// here.
bool CinePlayer::isPlayingAudio() const { return audibleView().get() == this && !m_muted; }

bool CinePlayer::isPreparing() const
{
    // Preparing counts only for the view's current serial, so an in-flight or queued entry for an
    // older movie does not block a new one.
    if (preparing && serialBeingPrepared == m_assetSerial && viewBeingPrepared.lock().get() == this)
        return true;
    for (const PendingPreparation& pending : preparationQueue()) {
        if (pending.view.lock().get() == this && pending.serial == m_assetSerial)
            return true;
    }
    return false;
}

bool CinePlayer::concerns(const Rezuraviziz& cine) const
{
    // The same object, or another cine object with the same non-empty remote path; two cines with
    // empty remote paths match only when they are one object.
    return m_rezuraviziz && (m_rezuraviziz.get() == &cine
                             || (!cine.remotePath().isEmpty() && cine.remotePath() == m_rezuraviziz->remotePath()));
}

void CinePlayer::setRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    if (cine == m_rezuraviziz)
        return;
    // The old cine stays alive in old until its request is cancelled.
    const std::shared_ptr<Rezuraviziz> old = std::exchange(m_rezuraviziz, std::move(cine));
    // Before observing starts, only the pointer is swapped.
    if (!m_isObserving)
        return;
    if (old)
        RezuravizizAssetManager::defaultManager()->cancelRequestForRezuraviziz(old);
    // setIsReadyForDisplay(false) tears down an existing player; cleanCurrentPlayer also makes a
    // queued movie stale when no player exists yet.
    setIsReadyForDisplay(false);
    cleanCurrentPlayer();
    updateAppearance();
}

void CinePlayer::setIsReadyForDisplay(bool ready)
{
    // No change check: each call reruns readyForDisplayChanged, which returns early when there is
    // nothing to do.
    m_isReadyForDisplay = ready;
    if (m_isObserving)
        readyForDisplayChanged();
}

void CinePlayer::readyForDisplayChanged()
{
    const std::shared_ptr<media::Player> player = m_player.lock();
    if (!m_isReadyForDisplay) {
        if (player)
            cleanCurrentPlayer();
        return;
    }
    if (m_movieCopy)
        return;   // the movie shows once its copy is in place
    if (!m_localMovie && (!m_rezuraviziz || !m_rezuraviziz->isFinalMovieCachedLocally()))
        return;   // the owner queues the download; the movie comes through didLoadAsset
    // The current item is already up, so nothing is loaded again.
    if (player && player->currentItem() == m_playerItem)
        return;
    if (m_localMovie)
        setAnimationAsset(*m_localMovie);
    else if (const auto asset = RezuravizizAssetManager::defaultManager()->asyncLoadAssetForRezuraviziz(m_rezuraviziz, false))
        setAnimationAsset(*asset);
}

void CinePlayer::setIsReadyToPlay(bool ready)
{
    // Repeated values are ignored, so playback is not restarted.
    if (ready == m_isReadyToPlay)
        return;
    m_isReadyToPlay = ready;
    playOrStopIfAllowed();
}

void CinePlayer::setMuted(bool muted)
{
    m_muted = muted;
    if (m_isObserving)
        muteOrUnmutePlayer();
}

void CinePlayer::setMaxWidth(double width)
{
    // Compares ratio() before and after, so a width change that leaves the ratio as it was
    // triggers no relayout.
    const double before = ratio();
    m_maxWidth = width;
    if (m_isObserving && ratio() != before)
        updateAppearance();
}

void CinePlayer::updateAppearance()
{
    const double r = ratio();
    QSizeF resolution;
    bool landscape = false;
    if (m_rezuraviziz) {
        resolution = m_rezuraviziz->movieResolution();
        landscape = m_rezuraviziz->isLandscape();
    }
    // With the flag and the resolution agreeing, the view is 300 by 225 times r, else 300 by 400.
    // For r = 1, landscape at 1920x1080 gives 300x225 and landscape at 1080x1920 gives 300x400. An
    // empty 0x0 resolution agrees only with portrait, as 0 >= 0.
    const bool shapeAgrees = landscape ? resolution.width() > resolution.height() : resolution.height() >= resolution.width();
    setSize(QSizeF(300 * r, (shapeAgrees ? 225 : 400) * r));

    // A pending URL load is cancelled first, so a late image for the previous cine cannot land
    // over this one.
    services::ImageCache::shared().cancelImageLoad(*m_anchorImageView);
    m_anchorImageView->setImage({});
    m_anchorImageView->setTransform(QTransform());
    updateMutedBadge();
    m_anchorImageView->setContentMode(kit::ContentMode::ScaleAspectFill);
    m_anchorImageView->setBackgroundColor(Qt::transparent);
    if (m_rezuraviziz) {
        // A cached anchor frame wins over the URL and brings its own transform; with neither, the
        // still stays empty.
        if (const QImage anchor = m_rezuraviziz->finalMovieCachedAnchorFrame(); !anchor.isNull()) {
            m_anchorImageView->setImage(kit::Image(anchor));
            m_anchorImageView->setTransform(m_rezuraviziz->finalMovieCachedTransform());
        } else if (!m_rezuraviziz->anchorURL().isEmpty()) {
            services::ImageCache::shared().setImageWithURL(m_anchorImageView, QUrl(m_rezuraviziz->anchorURL()), {});
        }
    }
    // The bar shows only while a cine's movie still has to be downloaded: never for a local movie
    // or a cached one.
    m_progressView->setHidden(!m_rezuraviziz || m_localMovie || m_rezuraviziz->isFinalMovieCachedLocally());
    m_progressView->setProgress(0);
    setBackgroundColor(Qt::transparent);
    setNeedsLayout();
}

void CinePlayer::setAnimationAsset(const media::MovieAsset& asset)
{
    if (isPreparing())
        return;   // the movie queued before is the one prepared
    // clean(true) keeps the retry count, so a cached movie that fails, is downloaded again and
    // fails again keeps counting toward the limit in statusChanged.
    clean(true);
    m_originalAsset = asset;
    // A fresh serial makes every earlier queued entry of this view stale.
    m_assetSerial = ++nextAssetSerial;
    preparationQueue().push_front({asset, m_assetSerial, self()});
    startNextPreparation();
}

void CinePlayer::startNextPreparation()
{
    // Stale entries at the back are popped until one can start or the queue is empty; after
    // starting one it returns, leaving the rest for popAndPrepare.
    while (!preparing && !preparationQueue().empty()) {
        const PendingPreparation pending = preparationQueue().back();
        const std::shared_ptr<CinePlayer> view = pending.view.lock();
        if (!view || !view->m_originalAsset || view->m_assetSerial != pending.serial) {
            preparationQueue().pop_back();   // cleaned or given another movie meanwhile
            continue;
        }
        preparing = true;
        viewBeingPrepared = view;
        serialBeingPrepared = pending.serial;
        view->m_indicatorView->stopAnimating();
        // The spinner shows only on a slow device, and only when the progress bar is not already
        // showing.
        if (MivoIsSlowDevice() && view->m_progressView->isHidden()) {
            view->m_indicatorView->startAnimating();
            view->bringSubviewToFront(view->m_indicatorView.get());
        }
        // Sound state is read on the main thread and fixed for this preparation; it decides
        // whether a looped composition is built.
        const bool sound = view->isGlobalSoundActive();
        base::dispatchGlobal([pending, sound] {
            PreparedMovie movie;
            movie.serial = pending.serial;
            media::MediaError error;
            // A movie that cannot be probed still goes on: it is marked as having no audio and
            // gets the identity transform.
            const std::optional<media::MovieInfo> info = media::probeMovie(pending.asset.path(), &error);
            if (!info)
                qCWarning(lcFeeds) << "cannot read the movie" << pending.asset.path() << ":" << error.description;
            movie.hasAudio = info && info->hasAudio;
            movie.transform = displayTransform(info);
            if (sound) {
                MivoLoopedComposition looped = MivoCreateLoopedComposition(pending.asset);
                movie.movie = std::move(looped.composition);
                movie.audioMix = std::move(looped.audioMix);
            } else {
                movie.movie = pending.asset;
            }
            // Back on the main thread the view finishes the step; if the view is gone,
            // popAndPrepare frees the queue for the next movie instead.
            base::dispatchMain([view = pending.view, movie = std::move(movie)] {
                if (const auto strong = view.lock())
                    strong->setUpPlayer(movie);
                else
                    popAndPrepare();
            });
        });
        return;
    }
}

void CinePlayer::popAndPrepare()
{
    // The entry at the back is the one just prepared, since every entry queued meanwhile went to
    // the front.
    if (!preparationQueue().empty())
        preparationQueue().pop_back();
    // Each finished preparation ends here, and the next one starts at once.
    preparing = false;
    viewBeingPrepared.reset();
    serialBeingPrepared = 0;
    startNextPreparation();
}

void CinePlayer::setUpPlayer(const PreparedMovie& movie)
{
    // A movie for an older serial, or for a view no longer to be shown, is dropped; every way out
    // of this method calls popAndPrepare.
    if (!m_originalAsset || m_assetSerial != movie.serial || !m_isReadyForDisplay) {
        m_indicatorView->stopAnimating();
        popAndPrepare();
        return;
    }
    if (m_rezuraviziz)
        m_rezuraviziz->setHasAudio(movie.hasAudio);
    if (m_player.lock())
        cleanCurrentPlayer();
    const auto registry = RezuravizizAVPlayerManager::defaultManager();
    // The registry may have no player to give, and the movie is then dropped like a stale one.
    const std::shared_ptr<media::Player> player = registry->playerForAsset(movie.movie);
    if (!player) {
        m_indicatorView->stopAnimating();
        popAndPrepare();
        return;
    }
    {
        // Actions are off, so the layer appears at once, without an implicit animation.
        kit::Transaction transaction;
        transaction.setDisableActions(true);
        m_player = player;
        // The player neither pauses nor moves on at the end; itemDidPlayToEnd seeks back, which
        // makes the loop.
        player->setActionAtItemEnd(media::Player::ActionAtItemEnd::None);
        m_playerItem = registry->itemForPlayer(player.get());
        const std::weak_ptr<CinePlayer> weak = self();
        // Observers hold the view weakly so they do not keep it alive; clean removes them.
        m_itemObserver = m_playerItem->addObserver([weak](media::PlayerItem::Change change) {
            if (const auto view = weak.lock())
                view->itemChanged(int(change));
        });
        m_endObserver = base::NotificationCenter::defaultCenter().addObserver(
            std::weak_ptr<const void>(self()), media::playerItemDidPlayToEndTimeNotification(), m_playerItem.get(),
            [weak](const base::Notification& notification) {
                const auto view = weak.lock();
                // The sender check ignores the end of any item other than the current one.
                if (view && view->m_playerItem && notification.sender == view->m_playerItem.get())
                    view->itemDidPlayToEnd();
            });
        // The mix is kept only for a movie with audio; muteOrUnmutePlayer applies it when not
        // silent.
        if (movie.audioMix && movie.hasAudio)
            m_audioMixParams = movie.audioMix;
        m_playerLayer = registry->layerForPlayer(player.get());
        m_playerLayer->setBackgroundColor(Qt::transparent);
        m_playerLayer->setContentTransform(movie.transform);
        m_playerLayer->setVideoGravity(m_videoGravity);
        m_playerLayer->setClipsToBounds(true);
        m_playerLayer->setHidden(false);
        m_playerLayer->setAlpha(1.0);
        addSubview(m_playerLayer);
        // Each presented frame rechecks whether the movie now covers the still.
        m_frameObserver = m_playerItem->addFrameObserver([weak](const media::FramePresentation&) {
            if (const auto view = weak.lock())
                view->updateStillUnderMovie();
        });
    }
    m_progressView->setHidden(true);
    setNeedsLayout();
    muteOrUnmutePlayer();
    m_indicatorView->stopAnimating();
    // The queue moves on as soon as the player is set up, not when it starts playing.
    popAndPrepare();
    if (m_rezuraviziz)
        MivoPlaybackMarkCineSeen(m_rezuraviziz->objectId());
    // Playback starts when the item reports that it is ready.
    if (m_playerItem && m_playerItem->status() != media::PlayerStatus::Unknown)
        statusChanged();
}

void CinePlayer::itemChanged(int change)
{
    // A status change may start playback; any other change reapplies mute.
    if (change == int(media::PlayerItem::Change::Status))
        statusChanged();
    else
        muteOrUnmutePlayer();   // the sound tracks are known now: the view's own mute applies to them too
}

void CinePlayer::statusChanged()
{
    const std::shared_ptr<media::Player> player = m_player.lock();
    if (!player || !m_playerItem)
        return;
    // Both the item and the player must be ready before playback starts.
    if (m_playerItem->status() == media::PlayerStatus::ReadyToPlay && player->status() == media::PlayerStatus::ReadyToPlay) {
        m_indicatorView->stopAnimating();
        playOrStopIfAllowed();
        m_progressView->setHidden(true);
        MivoPlaybackTrackCineView();
    }
    if (m_playerItem->status() == media::PlayerStatus::Failed || player->status() == media::PlayerStatus::Failed) {
        qCWarning(lcFeeds) << "cannot play the movie of cine" << (m_rezuraviziz ? m_rezuraviziz->objectId() : QString())
                           << ":" << m_playerItem->error().description;
        // Retries only a movie from the cache while the view is shown: the cached file is deleted
        // and downloaded again. Counts 0 through 4 each allow one more, so at most five retries
        // happen before clean(false) resets the count.
        if (m_isReadyForDisplay && m_rezuraviziz && m_rezuraviziz->isFinalMovieCachedLocally() && m_errorRetryCount <= 4) {
            ++m_errorRetryCount;
            m_rezuraviziz->removeFinalMovieCachedAsset();
            RezuravizizAssetManager::defaultManager()->asyncLoadAssetForRezuraviziz(m_rezuraviziz, false);
        }
    }
}

void CinePlayer::playOrStopIfAllowed()
{
    const std::shared_ptr<media::Player> player = m_player.lock();
    // Nothing changes until both are ready; statusChanged calls this again then.
    if (!m_isReadyForDisplay || !player || !m_playerItem || m_playerItem->status() != media::PlayerStatus::ReadyToPlay
        || player->status() != media::PlayerStatus::ReadyToPlay)
        return;
    // The registry is told each time whether this player may play: only when asked to and while in
    // a window.
    RezuravizizAVPlayerManager::defaultManager()->setPlayerAllowedToPlay(player.get(), m_isReadyToPlay && !m_outOfWindow);
    if (m_isReadyToPlay && m_outOfWindow) {
        player->pause();   // out of sight: it plays on from here once back in a window
    } else if (m_isReadyToPlay) {
        // A player already at rate 1 is left alone, so repeated calls do not restart it from zero.
        if (player->rate() != 1.0f) {
            // Unless the frame is held, both play and stop start over from zero.
            if (!m_holdsFrameWhenPaused)
                player->seekToTime(media::MediaTime::zero());
            player->play();
        }
    } else {
        if (!m_holdsFrameWhenPaused)
            player->seekToTime(media::MediaTime::zero());
        player->pause();
    }
}

// A view that leaves its window (a feed cell scrolled away, kept for reuse) stops decoding its movie; back in a
// window it plays on from where it stood. A view never put in a window plays as its owner says.
void CinePlayer::didMoveToWindow()
{
    const bool outOfWindow = window() == nullptr;
    if (outOfWindow == m_outOfWindow)
        return;
    m_outOfWindow = outOfWindow;
    const std::shared_ptr<media::Player> player = m_player.lock();
    // Before the item is ready there is nothing to pause; playOrStopIfAllowed applies the window
    // state once it is.
    if (!player || !m_playerItem || m_playerItem->status() != media::PlayerStatus::ReadyToPlay)
        return;
    if (m_outOfWindow) {
        RezuravizizAVPlayerManager::defaultManager()->setPlayerAllowedToPlay(player.get(), false);
        player->pause();
    } else if (m_isReadyForDisplay && m_isReadyToPlay) {
        RezuravizizAVPlayerManager::defaultManager()->setPlayerAllowedToPlay(player.get(), true);
        player->play();
    }
}

void CinePlayer::itemDidPlayToEnd()
{
    // The player keeps its rate, so playback goes on from the start.
    m_playerItem->seekToTime(media::MediaTime::zero());
}

void CinePlayer::muteOrUnmutePlayer()
{
    if (!m_player.lock() || !m_playerItem)
        return;
    // Silent when muted here, when global sound is off, or when the cine is muted by hand.
    const bool silent = m_muted || !isGlobalSoundActive() || (m_rezuraviziz && m_rezuraviziz->manuallyMuted());
    updateMutedBadge();
    // A view that turns audible takes the slot and mutes the one before; that view runs its own
    // muteOrUnmutePlayer while silent, so it does not claim the slot back.
    if (!silent && audibleView().get() != this) {
        const std::shared_ptr<CinePlayer> previous = std::exchange(audibleView(), self());
        if (previous)
            previous->setMuted(true);
    }
    // Without an audio track nothing is set; itemChanged reruns this once the tracks are known.
    if (m_playerItem->hasAudioTrack()) {
        m_playerItem->setAudioMix(silent || !m_audioMixParams ? std::nullopt : m_audioMixParams);
        m_playerItem->setAudioTracksEnabled(!silent);
    }
}

void CinePlayer::updateMutedBadge()
{
    // The badge shows when the cine is muted by hand, or has sound that global sound keeps
    // unheard; it is toggled by alpha, 1 or 0, not hidden.
    const bool hasSoundNotHeard = m_rezuraviziz && m_rezuraviziz->hasAudio() && !isGlobalSoundActive();
    m_mutedImageView->setAlpha((m_rezuraviziz && m_rezuraviziz->manuallyMuted()) || hasSoundNotHeard ? 1 : 0);
}

void CinePlayer::setFollowsFeedSoundSwitch(bool follows)
{
    if (follows == m_followsFeedSoundSwitch)
        return;
    m_followsFeedSoundSwitch = follows;
    updateMutedBadge();
    if (m_isObserving)
        muteOrUnmutePlayer();
}

void CinePlayer::routeChanged()
{
    const std::shared_ptr<media::Player> player = m_player.lock();
    // Only a stopped player (rate 0) is looked at, so a route change resumes playback that
    // stopped, with the usual checks.
    if (m_isReadyForDisplay && player && player->rate() == 0)
        playOrStopIfAllowed();
}

void CinePlayer::didLoadAsset(const media::MovieAsset& asset, const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&)
{
    // A load for another cine, or for a view not to be shown now, is ignored.
    if (!concerns(*cine) || !m_isReadyForDisplay)
        return;
    updateAppearance();
    setAnimationAsset(asset);
    m_indicatorView->stopAnimating();
}

void CinePlayer::didFailRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&)
{
    if (!concerns(*cine))
        return;
    // A failed or cancelled download resets the bar and the spinner; the still stays.
    m_progressView->setProgress(0);
    m_indicatorView->stopAnimating();
}

void CinePlayer::didCancelRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager& manager)
{
    // A cancel is handled as a failure.
    didFailRezuraviziz(cine, manager);
}

void CinePlayer::didProgress(float progress, const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&)
{
    if (concerns(*cine))
        m_progressView->setProgress(progress);
}

// Clears the retry count too.
void CinePlayer::cleanCurrentPlayer() { clean(false); }

void CinePlayer::clean(bool keepRetryCount)
{
    if (const std::shared_ptr<media::Player> player = m_player.lock()) {
        // An audible view is muted and the slot is left empty.
        if (audibleView().get() == this)
            muteActivePlayer();
        if (m_playerItem) {
            m_playerItem->removeObserver(m_itemObserver);
            m_playerItem->removeFrameObserver(m_frameObserver);
        }
        base::NotificationCenter::defaultCenter().removeObserver(m_endObserver);
        m_audioMixParams.reset();
        m_playerItem.reset();
        // Paused before it goes back to the registry.
        player->pause();
        {
            kit::Transaction transaction;
            transaction.setDisableActions(true);
            if (m_playerLayer)
                m_playerLayer->removeFromSuperview();
            m_playerLayer.reset();
        }
        // With the layer gone, the still shows again.
        updateStillUnderMovie();
        RezuravizizAVPlayerManager::defaultManager()->returnPlayer(player.get());
    }
    // Without a player yet the movie may still wait in the preparation queue: it is stale now too, or a view
    // given another cine would play the movie of the one before, and take no movie of its own meanwhile.
    m_player.reset();
    m_originalAsset.reset();
    m_assetSerial = ++nextAssetSerial;
    if (!keepRetryCount)
        m_errorRetryCount = 0;
    m_indicatorView->stopAnimating();
}

// The still is not painted under a movie frame that covers it all; it shows again where the movie leaves room
// (a movie of another shape) and once the movie goes.
void CinePlayer::updateStillUnderMovie()
{
    bool covered = false;
    // Only a layer in this view that is shown, fully opaque and has a frame ready can cover the
    // still.
    if (m_playerLayer && m_playerLayer->superview() == this && !m_playerLayer->isHidden() && m_playerLayer->alpha() >= 1.0
        && m_playerLayer->isReadyForDisplay()) {
        // The video rect is in layer coordinates and is moved into the view's; half a point of
        // slack keeps rounding from showing the still at the edges.
        const QRectF video = m_playerLayer->videoRect().translated(m_playerLayer->frame().topLeft());
        covered = video.adjusted(-0.5, -0.5, 0.5, 0.5).contains(m_anchorImageView->frame());
    }
    // Set only on change.
    if (m_anchorImageView->isHidden() != covered)
        m_anchorImageView->setHidden(covered);
}

void CinePlayer::layoutSubviews()
{
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    const QRectF rect = bounds();
    // In full screen the view itself is transformed; only the layer is sized, to the rounded
    // landscape or portrait size, and the other subviews keep their frames.
    if (m_isFullScreen) {
        if (m_playerLayer) {
            const QSizeF size = m_rezuraviziz && m_rezuraviziz->isLandscape() ? landscapeSize() : portraitSize();
            m_playerLayer->setFrame(QRectF(0, 0, std::round(size.width()), std::round(size.height())));
        }
        updateStillUnderMovie();
        return;
    }
    if (m_playerLayer)
        m_playerLayer->setFrame(rect);
    m_anchorImageView->setFrame(rect);
    if (m_strokeImageView)
        m_strokeImageView->setFrame(rect);
    m_progressView->setCenter(rect.center());
    m_indicatorView->setCenter(rect.center());
    const QSizeF badge = m_mutedImageView->bounds().size();
    // The badge sits at the right edge, with its bottom 2 points below the view's bottom edge.
    m_mutedImageView->setFrame(QRectF(rect.width() - badge.width(), rect.height() + 2 - badge.height(), badge.width(), badge.height()));
    // The stroke, spinner and badge stay above the movie layer, in that order from bottom to top.
    if (m_strokeImageView)
        bringSubviewToFront(m_strokeImageView.get());
    bringSubviewToFront(m_indicatorView.get());
    bringSubviewToFront(m_mutedImageView.get());
    updateStillUnderMovie();
}

void CinePlayer::setFullScreen(bool fullScreen)
{
    // One way only: false is ignored and so is a second call; nothing here leaves full screen.
    if (!fullScreen || m_isFullScreen)
        return;
    // Lays out first, so the bounds hold the inline size the scale is based on.
    layoutIfNeeded();
    m_isFullScreen = true;
    // The screen size is the fallback when the view has no window and there is no key window.
    QSizeF windowSize = MivoGetScreenSize();
    if (kit::Window* w = window())
        windowSize = w->bounds().size();
    else if (const auto key = kit::Window::keyWindow())
        windowSize = key->bounds().size();
    const QSizeF size = bounds().size();
    if (m_rezuraviziz && m_rezuraviziz->isLandscape()) {
        // A landscape cine is turned a quarter turn so its height spans the window's width: 225
        // high in a window 375 wide scales by 375 / 225 = 1.667. A zero size keeps scale 1.
        m_fullScreenScale = size.height() > 0 ? windowSize.width() / size.height() : 1;
        setTransform(QTransform().rotateRadians(1.5707964).scale(m_fullScreenScale, m_fullScreenScale));
    } else {
        m_fullScreenScale = size.width() > 0 ? windowSize.width() / size.width() : 1;
        setTransform(QTransform::fromScale(m_fullScreenScale, m_fullScreenScale));
    }
    // Centered on the window, rounded to whole points.
    setCenter(QPointF(std::round(windowSize.width() / 2), std::round(windowSize.height() / 2)));
    setNeedsLayout();
}
