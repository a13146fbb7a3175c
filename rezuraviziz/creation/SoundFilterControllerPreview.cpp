#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/kit/PlayerLayer.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/creation/PreviewFilter.h"
#include "rezuraviziz/creation/SoundFilterControllerParts.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFile>

#include <algorithm>
#include <cmath>

using soundfilter::dropPreviewPlayer;

namespace {

constexpr double kPreviewCheckInterval = 0.05;
// A movie taking over from a filtered preview starts where the preview is: it is moved this far ahead of the
// preview (twice as far each time the preview gets there first), may be this far from the preview's frame, and is
// waited for at most this many checks.
constexpr double kCatchUpLead = 0.1;
constexpr double kCatchUpTolerance = 0.05;
constexpr int kMaxCatchUpChecks = 100;
// Timelines closer than this are the same one.
constexpr double kSameTimeline = 0.1;

// A preview played with sound loops copies of its movie in one timeline, each a little shorter than the movie (the
// seams are cut), so a pass of the timeline is its first copy, and a time on it lies in the movie at the time within
// the copy holding it, not at the time modulo the movie's length.
double passOf(const media::PlayerItem& item)
{
    const std::vector<media::MovieSegment> segments = item.asset().segments();
    return segments.empty() ? 0 : segments.front().source.duration.seconds();
}

double movieTimeOf(const media::PlayerItem& item, media::MediaTime time)
{
    for (const media::MovieSegment& segment : item.asset().segments()) {
        if (time >= segment.start && time < segment.end())
            return (time - segment.start + segment.source.start).seconds();
    }
    return time.seconds();
}

// A player of a copy of the movie at `path` under a cache name of its own, so that the preview on show and the one
// being prepared never share a file; `copy` is where the copy lies, for its owner to delete. The copy is made off
// the main thread and the preview shows once it is in place.
std::shared_ptr<CinePlayer> makePreviewPlayer(const QString& path, QString* copy)
{
    static int previews = 0;
    auto preview = CinePlayer::playerWithURL(path, QStringLiteral("EDITORPREVIEW%1").arg(++previews));
    *copy = preview->rezuraviziz()->finalMovieCachePath();
    preview->setFollowsFeedSoundSwitch(false);   // the editor's sound switch decides, through setMuted
    return preview;
}

}

namespace soundfilter {

// Stops a preview and deletes its copy of the movie.
void dropPreviewPlayer(std::shared_ptr<CinePlayer>& preview, QString& copy)
{
    if (preview) {
        preview->cleanCurrentPlayer();
        preview->removeFromSuperview();
        preview->discardMovieCopy();
        preview.reset();
    } else if (!copy.isEmpty()) {
        QFile::remove(copy);
    }
    copy.clear();
}

}

void SoundFilterController::setupPlayer(bool replace)
{
    if (!m_rezuraviziz || !m_playerView || m_offScreen)
        return;
    if (!replace && (m_preview || m_pendingPreview))
        return;
    const QString path = previewMoviePath();
    if (path.isEmpty() || path == m_pendingPreviewPath || (m_preview && !m_pendingPreview && path == m_shownPreviewPath))
        return;
    preparePendingPreview(path, isFinalMovieReady() ? m_generator->filterData() : FilterData(QStringLiteral("Raw")));
}

// The new preview is prepared behind the one on show and takes its place once its first frame is there.
void SoundFilterController::preparePendingPreview(const QString& path, const FilterData& filter,
                                                  std::shared_ptr<PreviewMask> mask)
{
    m_pendingPreviewFilterer.reset();
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
    m_pendingPreview = makePreviewPlayer(path, &m_pendingPreviewCopy);
    if (mask)
        mask->moviePath = m_pendingPreviewCopy;
    m_pendingPreviewMask = std::move(mask);
    m_pendingBroughtBack = false;
    m_pendingPreviewPath = path;
    m_pendingPreviewFilter = filter;
    m_pendingPreview->setFrame(m_playerView->bounds());
    m_pendingPreview->setBackgroundColor(Qt::transparent);
    m_pendingPreview->setAlpha(0);
    m_pendingPreview->setUserInteractionEnabled(false);
    m_playerView->addSubview(m_pendingPreview);
    if (m_preview)
        m_playerView->bringSubviewToFront(m_preview.get());
    m_pendingPreview->setMuted(m_audioEffect != 0);
    m_pendingPreview->startObserving();
    m_pendingPreview->setIsReadyForDisplay(true);
    m_pendingPreview->setIsReadyToPlay(true);
    watchPendingPreview();
}

// The kept unfiltered preview becomes the one prepared behind the one on show.
void SoundFilterController::bringBackRawPreview()
{
    m_pendingPreviewFilterer.reset();
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
    m_pendingPreview = std::exchange(m_rawPreview, nullptr);
    m_pendingPreviewCopy = std::exchange(m_rawPreviewCopy, QString());
    m_pendingBroughtBack = true;
    m_pendingPreviewMask.reset();
    m_pendingPreviewPath = m_pendingPreviewCopy;
    m_pendingPreviewFilter = FilterData(QStringLiteral("Raw"));
    if (m_preview)
        m_playerView->bringSubviewToFront(m_preview.get());
    m_pendingPreview->setMuted(m_audioEffect != 0);
    watchPendingPreview();
}

// Checks the preview being prepared until it takes over.
void SoundFilterController::watchPendingPreview()
{
    const auto info = media::probeMovie(m_pendingPreviewPath);   // the header only
    m_pendingPreviewFrameRate = info ? info->nominalFrameRate : 0;
    m_catchUpChecks = 0;
    m_catchUpTarget = -1;
    m_previewCheck.cancel();
    std::weak_ptr<SoundFilterController> weak = self();
    m_previewCheck = base::every(kPreviewCheckInterval, [weak] {
        if (auto self = weak.lock())
            self->checkPendingPreview();
    });
    checkPendingPreview();
}

void SoundFilterController::checkPendingPreview()
{
    if (!m_pendingPreview) {
        m_previewCheck.cancel();
        return;
    }
    const auto& layer = m_pendingPreview->playerLayer();
    if (!layer || !layer->isReadyForDisplay())
        return;
    // An unfiltered movie brought back for another filter shows only once it shows that filter, and one played with
    // new strokes only once it shows them.
    const auto item = m_pendingPreview->playerItem();
    if ((m_pendingPreviewMask || (m_pendingPreviewFilter.isRaw() && !m_filterData.isRaw())) && item
        && (!m_pendingPreviewFilterer || !m_pendingPreviewFilterer->filters(layer.get(), item.get())
            || !(m_pendingPreviewFilterer->filter() == m_filterData) || m_pendingPreviewFilterer->mask() != m_pendingPreviewMask))
        m_pendingPreviewFilterer = std::make_unique<PreviewFilter>(layer, item, m_filterData, m_pendingPreviewMask);
    if (pendingPreviewCatchingUp() || (m_pendingPreviewFilterer && !m_pendingPreviewFilterer->showsCurrentFrame()))
        return;
    m_previewCheck.cancel();
    m_previewFilter = std::move(m_pendingPreviewFilterer);
    // The unfiltered preview on show is kept, hidden and paused, while it matches every edit but the filter.
    if (m_shownPreviewFilter.isRaw() && m_rawPreviewValid && !m_rawPreview && m_preview) {
        dropRawPreview();
        m_rawPreview = std::exchange(m_preview, nullptr);
        m_rawPreviewCopy = std::exchange(m_previewCopy, QString());
        m_rawPreview->setAlpha(0);
        m_rawPreview->setMuted(true);
        if (const auto player = m_rawPreview->player())
            player->pause();
    }
    dropPreviewPlayer(m_preview, m_previewCopy);
    m_preview = std::move(m_pendingPreview);
    m_pendingPreview.reset();
    m_previewCopy = std::exchange(m_pendingPreviewCopy, QString());
    m_shownPreviewPath = std::exchange(m_pendingPreviewPath, QString());
    m_shownPreviewFilter = m_pendingPreviewFilter;
    m_shownPreviewMask = std::exchange(m_pendingPreviewMask, nullptr);
    if (m_shownPreviewFilter.isRaw() && !m_shownPreviewMask)
        m_rawPreviewValid = true;
    if (const auto player = m_preview->player(); player && (m_catchUpTarget >= 0 || m_pendingBroughtBack) && player->rate() == 0)
        player->play();   // from where it waited for the filtered preview
    m_pendingBroughtBack = false;
    m_preview->setAlpha(1);
    m_playerView->setHidden(false);
    muteOrUnmutePlayer();
    updatePreviewFilter();
}

// A movie that takes over from a filtered preview of the same timeline, or is the unfiltered one brought back, waits
// a little ahead of where the preview is and is shown, playing on from there, once the preview gets there, so the
// picture goes on without a jump.
bool SoundFilterController::pendingPreviewCatchingUp()
{
    // A movie played with new strokes starts from its first frame; the strokes on show, laid over the stabilised
    // movie once it is there, go on where the picture is.
    const bool newStrokes = m_pendingPreviewMask
                            && !(m_shownPreviewMask && m_pendingPreviewMask->strokes == m_shownPreviewMask->strokes
                                 && m_pendingPreviewMask->transform == m_shownPreviewMask->transform);
    if ((!m_previewFilter && !m_pendingBroughtBack) || !m_preview || !m_pendingPreview || newStrokes
        || m_catchUpChecks >= kMaxCatchUpChecks)
        return false;
    const auto shown = m_preview->player();
    const auto pending = m_pendingPreview->player();
    if (!shown || !pending || !shown->currentItem() || !pending->currentItem())
        return false;
    const double loop = passOf(*shown->currentItem());
    const double pendingLoop = passOf(*pending->currentItem());
    if (loop <= 0 || pendingLoop <= 0 || std::abs(loop - pendingLoop) > kSameTimeline)
        return false;
    const media::Frame shownFrame = shown->currentItem()->currentFrame();
    const media::Frame pendingFrame = pending->currentItem()->currentFrame();
    if (shownFrame.isNull())
        return false;
    // Where in a pass each one is (a preview may loop a few passes in one timeline), and how far the second is
    // ahead of the first round the loop.
    const double shownAt = std::fmod(movieTimeOf(*shown->currentItem(), shownFrame.time()), loop);
    const auto ahead = [loop](double from, double to) { return std::fmod(to - from + 2 * loop, loop); };
    if (!pendingFrame.isNull()) {
        // Ahead round the loop, or a little behind within the same pass: a movie behind across the seam still
        // shows the end of the pass the preview has left, which would step the picture back.
        const double pendingAt = std::fmod(movieTimeOf(*pending->currentItem(), pendingFrame.time()), pendingLoop);
        const double onwards = pendingAt >= shownAt ? pendingAt - shownAt : loop - shownAt + pendingAt;
        const bool closelyBehind = shownAt >= pendingAt && shownAt - pendingAt <= kCatchUpTolerance;
        if (onwards <= kCatchUpTolerance || closelyBehind)
            return false;
    }
    // Not moved yet, or the preview went past the point before the movie got there: move it ahead again.
    if (m_catchUpTarget < 0 || ahead(shownAt, m_catchUpTarget) > m_catchUpLead + kCatchUpTolerance) {
        m_catchUpLead = m_catchUpTarget < 0 ? kCatchUpLead : std::min(2 * m_catchUpLead, loop / 2);
        m_catchUpTarget = std::fmod(shownAt + m_catchUpLead, loop);
        // On one of its frames: a paused movie shows only a frame at or before where it stands.
        if (m_pendingPreviewFrameRate > 0)
            m_catchUpTarget = std::fmod(std::round(m_catchUpTarget * m_pendingPreviewFrameRate) / m_pendingPreviewFrameRate, loop);
        pending->pause();
        pending->seekToTime(media::MediaTime::fromSeconds(m_catchUpTarget, 600));
    }
    ++m_catchUpChecks;
    return true;
}

// While the movie on show has no filter and another is chosen, or new strokes are laid over it, its frames are
// composed and filtered as they play, until a movie rendered with them takes over. A movie on show with another filter gives way to the kept unfiltered
// one, filtered so.
void SoundFilterController::updatePreviewFilter()
{
    const auto layer = m_preview ? m_preview->playerLayer() : nullptr;
    const auto item = m_preview ? m_preview->playerItem() : nullptr;
    if (m_preview && !m_shownPreviewFilter.isRaw() && !(m_shownPreviewFilter == m_filterData) && !m_pendingPreview
        && m_rawPreview && m_playerView)
        bringBackRawPreview();
    if (!layer || !item || !m_shownPreviewFilter.isRaw() || (m_filterData.isRaw() && !m_shownPreviewMask)) {
        m_previewFilter.reset();
        return;
    }
    if (m_previewFilter && m_previewFilter->filter() == m_filterData && m_previewFilter->filters(layer.get(), item.get())
        && m_previewFilter->mask() == m_shownPreviewMask)
        return;
    m_previewFilter.reset();
    m_previewFilter = std::make_unique<PreviewFilter>(layer, item, m_filterData, m_shownPreviewMask);
}

void SoundFilterController::dropRawPreview()
{
    dropPreviewPlayer(m_rawPreview, m_rawPreviewCopy);
}

void SoundFilterController::cleanupPlayer()
{
    m_previewCheck.cancel();
    m_previewFilter.reset();
    m_pendingPreviewFilterer.reset();
    dropPreviewPlayer(m_preview, m_previewCopy);
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
    dropRawPreview();
    m_shownPreviewPath.clear();
    m_pendingPreviewPath.clear();
    m_shownPreviewMask.reset();
    m_pendingPreviewMask.reset();
}

// While the mask effects of new strokes render, the movie they are made from (stabilised, trimmed and enhanced as
// the cine asks) is prepared with the strokes laid over its first frame as it plays, filtered so: the picture the
// rendered movie will show, when that movie plays its frames as they are (forwards, at their own speed). While that
// movie is still being stabilised, the movie being stabilised stands in for it: stabilising keeps its first frame,
// the still picture, as it is, so the strokes show at once and the stabilised movie takes over once it is there.
// Not while a finger paints: the stroke's own render follows.
void SoundFilterController::showMaskWhileRendering()
{
    const int state = m_generator ? m_generator->state() : CineGeneratorIdle;
    if (!m_generator || !m_rezuraviziz || !m_playerView || m_offScreen
        || (state != CineGeneratorMaskEffects && state != CineGeneratorStabilizing) || m_generator->selectedAll()
        || m_rezuraviziz->loopType() != 0 || m_rezuraviziz->finalMovieSpeedFactor() != 1.0f
        || (m_maskPaintView && m_maskPaintView->panState() == 2))
        return;
    const QString source = m_generator->sourceMoviePath();
    const auto shows = [&](const std::shared_ptr<const PreviewMask>& mask, const QString& path) {
        return mask && path == source && mask->strokes == m_generator->maskPaths()
               && mask->transform == m_generator->maskTransform();
    };
    if (source.isEmpty() || shows(m_pendingPreviewMask, m_pendingPreviewPath)
        || (!m_pendingPreview && shows(m_shownPreviewMask, m_shownPreviewPath)))
        return;
    auto mask = std::make_shared<PreviewMask>();
    mask->strokes = m_generator->maskPaths();
    mask->transform = m_generator->maskTransform();
    mask->videoSize = m_generator->videoResolution().toSize();
    preparePendingPreview(source, FilterData(QStringLiteral("Raw")), std::move(mask));
}

void SoundFilterController::startPlayer()
{
    if (m_preview)
        m_preview->setIsReadyToPlay(true);
}

void SoundFilterController::pausePlayer()
{
    if (m_preview)
        m_preview->setIsReadyToPlay(false);
}

void SoundFilterController::muteOrUnmutePlayer()
{
    if (m_preview)
        m_preview->setMuted(m_audioEffect != 0);
    if (m_pendingPreview)
        m_pendingPreview->setMuted(m_audioEffect != 0);
}

void SoundFilterController::resumeAfterRouteChange()
{
    if (m_preview && m_preview->player() && m_preview->player()->rate() == 0)
        startPlayer();
}
