/*
 * Implements the clip selector: a strip of thumbnails on a bottom bar, a draggable orange window
 * marking the part of the movie to keep, a still of the window's first frame and a preview player.
 * A drag runs through didPanClipSelector, startPanning, moveSelector and stopPanning, and changes
 * m_selector, a rectangle in bar coordinates. When the drag ends, the window's edges are mapped to
 * frame times; these become the edited time range and a new asset serial, and the delegate is
 * told. Thumbnails and the edge stills are decoded on a background queue and applied on the main
 * thread through weak references. Each kind has a request flag so only one read runs at a time.
 * The player comes from a shared registry, is kept while its serial matches, and is returned on
 * cleanup.
 */
#include "rezuraviziz/creation/VideoSelectorView.h"

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/media/ThumbnailGenerator.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames of the movie at the given times, read off the main thread; a null image where decoding failed.
std::vector<QImage> readFrames(const QString& path, const std::vector<media::MediaTime>& times, media::MediaTime tolerance)
{
    // One slot per requested time, so results line up with times by index; if the movie cannot be
    // opened, every slot stays null.
    std::vector<QImage> images(times.size());
    media::MediaError error;
    auto generator = media::ThumbnailGenerator::open(path, &error);
    if (!generator)
        return images;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const media::Frame frame = generator->frameAt(times[i], tolerance, tolerance);
        if (frame)
            images[i] = frame.toImage();
    }
    return images;
}

// The same, with the frames that did not decode asked for again, a few times at most.
std::vector<QImage> readFramesRetrying(const QString& path, const std::vector<media::MediaTime>& times, media::MediaTime tolerance)
{
    std::vector<QImage> images = readFrames(path, times, tolerance);
    // The first read counts as attempt 1, so the loop adds at most kMaxThumbnailAttempts − 1
    // retries. Each retry opens the movie again and asks only for the slots still null.
    for (int attempt = 1; attempt < VideoSelectorView::kMaxThumbnailAttempts; ++attempt) {
        std::vector<std::size_t> missing;
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (images[i].isNull())
                missing.push_back(i);
        }
        if (missing.empty())
            break;
        std::vector<media::MediaTime> again;
        for (std::size_t i : missing)
            again.push_back(times[i]);
        const std::vector<QImage> retried = readFrames(path, again, tolerance);
        // Retried frames go back to their original indices; a slot still null after the last
        // attempt stays null.
        for (std::size_t j = 0; j < missing.size(); ++j)
            images[missing[j]] = retried[j];
    }
    return images;
}

// The turn of a movie's display transform, without its move: what a view showing its frames takes.
QTransform turnOf(const QTransform& transform)
{
    // Keeps the 2×2 part and drops dx and dy. For example, a 90° turn plus a shift by the frame
    // height becomes a pure 90° turn about the origin.
    return QTransform(transform.m11(), transform.m12(), transform.m21(), transform.m22(), 0, 0);
}

QImage centredSquareOf(const QImage& image)
{
    // Crops the largest centred square; a 1920×1080 frame gives side 1080, taken from x 420, y 0.
    const int side = std::min(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

}

std::shared_ptr<VideoSelectorView> VideoSelectorView::selectorViewWithAsset(const QString& moviePath, float selectionLengthSeconds,
                                                                           const QTransform& transform)
{
    auto view = std::shared_ptr<VideoSelectorView>(new VideoSelectorView());
    view->m_moviePath = moviePath;
    view->m_selectionLengthSeconds = selectionLengthSeconds;
    view->m_movieTransform = transform;
    // Path, length and transform have to be in place before the view initialises; initialize does
    // nothing when the path is empty.
    return finishLoading(view);
}

const kit::NibOwnerClass<VideoSelectorView>& VideoSelectorView::nibOwnerClass()
{
    // Built once per process. It maps each nib outlet name to the member it fills; those members
    // are weak references, which is why they are locked at every use below.
    static const auto table = NibHostView::nibOwnerClass<VideoSelectorView>(QStringLiteral("VideoSelectorView"))
                                  .outlet(QStringLiteral("framesBackgroundView"), &VideoSelectorView::m_framesBackgroundView)
                                  .outlet(QStringLiteral("framesParentView"), &VideoSelectorView::m_framesParentView)
                                  .outlet(QStringLiteral("framesBorderView"), &VideoSelectorView::m_framesBorderView)
                                  .outlet(QStringLiteral("framesRightBorderView"), &VideoSelectorView::m_framesRightBorderView)
                                  .outlet(QStringLiteral("selectorImageView"), &VideoSelectorView::m_selectorImageView)
                                  .outlet(QStringLiteral("firstFrameParentView"), &VideoSelectorView::m_firstFrameParentView)
                                  .outlet(QStringLiteral("firstFrameImageView"), &VideoSelectorView::m_firstFrameImageView)
                                  .outlet(QStringLiteral("lastFrameParentView"), &VideoSelectorView::m_lastFrameParentView)
                                  .outlet(QStringLiteral("lastFrameImageView"), &VideoSelectorView::m_lastFrameImageView)
                                  .outlet(QStringLiteral("playButton"), &VideoSelectorView::m_playButton)
                                  .outlet(QStringLiteral("timeLapseSwitch"), &VideoSelectorView::m_timeLapseSwitch);
    return table;
}

void VideoSelectorView::awakeFromNib()
{
    // The nib has to be loaded and its outlets filled before initialize locks them.
    loadNib(QStringLiteral("VideoSelectorView"), nibOwnerClass());
    addNibView();
    initialize();
}

VideoSelectorView::~VideoSelectorView()
{
    *m_alive = false;
    cleanupPlayer();
}

void VideoSelectorView::initialize()
{
    if (m_moviePath.isEmpty())
        return;
    setBackgroundColor(Qt::black);
    // The iterator only supplies fps, duration and frame count, and its reading is cancelled at
    // once.
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(m_moviePath));
    m_movieFPS = float(iterator->movieFPS());
    m_movieDuration = float(iterator->movieDuration());
    m_movieNumFrames = iterator->movieNumFrames();
    iterator->cancelReading();
    const kit::Image bar = kit::Image::named(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/Camera/BottomBar.png")
                                                                      : QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar2.png"));
    std::weak_ptr<VideoSelectorView> weak = std::static_pointer_cast<VideoSelectorView>(shared_from_this());
    if (auto background = m_framesBackgroundView.lock()) {
        background->setImage(bar.resizable(kit::EdgeInsets{bar.size().height(), bar.size().width() / 2, bar.size().height(), bar.size().width() / 2}));
        // The bar takes the image's height; when the image has no height, the height from the nib
        // is kept.
        if (bar.size().height() > 0) {
            QRectF frame = background->frame();
            frame.setHeight(bar.size().height());
            background->setFrame(frame);
        }
        background->setClipsToBounds(true);
        background->setUserInteractionEnabled(true);
        // Single-finger pans only; the action holds the view weakly.
        auto pan = kit::PanGestureRecognizer::make();
        pan->setMinimumNumberOfTouches(1);
        pan->setMaximumNumberOfTouches(1);
        pan->addAction([weak](kit::GestureRecognizer& gesture) {
            if (auto self = weak.lock())
                self->didPanClipSelector(gesture);
        }, weak);
        background->addGestureRecognizer(pan);
    }
    // The trim skin stretches between its caps the way the editor's trim bar does.
    if (auto shading = m_framesBorderView.lock())
        shading->setImage(MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Trim/TrimBaseLeft.png")));
    if (auto shading = m_framesRightBorderView.lock())
        shading->setImage(MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Trim/TrimBaseRight.png")));
    if (auto window = m_selectorImageView.lock()) {
        window->setImage(MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Trim/TrimOrange.png")));
        window->setUserInteractionEnabled(true);
        // Shown with the first thumbnails.
        window->setAlpha(0);
    }
    if (auto strip = m_framesParentView.lock()) {
        strip->setClipsToBounds(true);
        strip->setCornerRadius(6);
    }
    if (auto button = m_playButton.lock()) {
        button->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
            if (auto self = weak.lock())
                self->play();
        });
    }
    if (auto still = m_firstFrameImageView.lock()) {
        still->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make();
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto self = weak.lock())
                self->handleTappedFirstFrame();
        }, weak);
        still->addGestureRecognizer(tap);
    }
    // The last selected frame, in a view that no state shows.
    if (auto last = m_lastFrameImageView.lock()) {
        last->setTransform(turnOf(m_movieTransform));
        last->setCornerRadius(4);
        last->setClipsToBounds(true);
    }
    if (auto parent = m_lastFrameParentView.lock())
        parent->setAlpha(0);
    // The window starts at the left edge, 56 high and as wide as the longest allowed selection; a
    // 20 s movie with 6 s selections on a 320 bar starts 96 wide.
    m_selector = QRectF(0, 0, selectorMaxWidth(), 56);
    // The range is built from this starting window before the frames are read and before the
    // player is made for that range.
    generateClippedAsset();
    updateSelectorSmallFrames();
    setupPlayer();
    setNeedsLayout();
}

double VideoSelectorView::barWidth() const
{
    // Falls back to 320 until the view has been given a size.
    return bounds().width() > 0 ? bounds().width() : 320;
}

int VideoSelectorView::numThumbnails() const
{
    // The strip's 299 width plus 10, divided by the 43-point thumbnail size: 309 / 43 truncates to
    // 7.
    return int((299 + 10) / 43);
}

double VideoSelectorView::selectorMaxWidth() const
{
    const double w = barWidth();
    const auto timeLapse = m_timeLapseSwitch.lock();
    // The window is narrowed in proportion to the selection length only for a movie of at least
    // half a second that is longer than the selection, with the time-lapse switch off. Otherwise
    // it spans the whole bar.
    if (m_movieDuration >= 0.5 && m_movieDuration > m_selectionLengthSeconds && !(timeLapse && timeLapse->isOn()))
        return w * m_selectionLengthSeconds / m_movieDuration;
    return w;
}

double VideoSelectorView::ensureMinWidth(double x) const
{
    // Keeps widths at 25 or more, unless the maximum width is itself below 25, in which case the
    // maximum is returned.
    if (x >= 25)
        return x;
    return selectorMaxWidth() > 25 ? 25 : selectorMaxWidth();
}

double VideoSelectorView::selectorMinWidth() const
{
    if (m_movieDuration < 0.5)
        return barWidth();
    // Half a second's share of the bar; a 20 s movie on a 320 bar gives 8, which is raised to 25.
    return ensureMinWidth(barWidth() * 0.5 / m_movieDuration);
}

int VideoSelectorView::numFramesToUseForClipping() const
{
    const int n = m_movieNumFrames;
    // When the window ends past 95% of the bar, the frame count used for mapping drops by 5%: 301
    // frames gives 300 − 15 = 285 instead of 300. firstFrameTime uses it too, so moving the right
    // edge past that point also shifts the start time.
    if (std::min(1.0, m_selector.right() / barWidth()) > 0.95)
        return n - 1 - int((n - 1) * 0.05);
    return n - 1;
}

media::MediaTime VideoSelectorView::frameTime(int k) const
{
    // Frame k with the movie's whole fps as the timescale. A rate under 1 becomes 1, so the scale
    // is never zero; 29.97 truncates to 29.
    return media::MediaTime::make(k, std::max(1, int(m_movieFPS)));
}

media::MediaTime VideoSelectorView::firstFrameTime() const
{
    // The left edge's fraction of the bar, times the usable frame count, rounded: left 80 on a 320
    // bar with 300 frames gives 0.25 × 300 + 0.5, so frame 75.
    return frameTime(int(std::max(0.0, m_selector.left() / barWidth()) * numFramesToUseForClipping() + 0.5));
}

media::MediaTime VideoSelectorView::lastFrameTime() const
{
    // The fraction is capped at 1, so a window ending at the bar's edge maps to the last usable
    // frame.
    return frameTime(int(std::min(1.0, m_selector.right() / barWidth()) * numFramesToUseForClipping() + 0.5));
}

std::vector<int> VideoSelectorView::thumbnailFrames() const
{
    std::vector<int> frames;
    for (int i = 0; i < numThumbnails(); ++i)
        frames.push_back(int(float(i) / float(numThumbnails()) * float(m_movieNumFrames - 1)));
    return frames;
}

media::MovieAsset VideoSelectorView::editedAsset() const
{
    const media::MovieAsset movie = media::MovieAsset::file(m_moviePath);
    // With no range set, the edited asset is the whole movie.
    return m_editedRange ? media::MovieAsset::timeRange(movie, *m_editedRange) : movie;
}

void VideoSelectorView::generateClippedAsset()
{
    stop();
    // A window over the whole bar means no trim, so the range is cleared and the serial is 0. Any
    // other position takes a fresh serial, even one that repeats an earlier range, so the
    // controller then exports again.
    if (m_selector.left() == 0 && m_selector.right() == barWidth()) {
        m_editedRange.reset();
        m_editedAssetSerial = 0;
    } else {
        m_editedRange = media::MediaTimeRange{firstFrameTime(), lastFrameTime() - firstFrameTime()};
        m_editedAssetSerial = ++m_nextAssetSerial;
    }
    if (auto delegate = m_delegate.lock())
        delegate->assetChangedForVideoSelectorView(*this);
}

void VideoSelectorView::updateSelectorSmallFrames()
{
    // Only one thumbnail read runs at a time; a call made while one is running is dropped, not
    // queued.
    if (m_smallRequest || m_moviePath.isEmpty())
        return;
    m_smallRequest = true;
    std::vector<media::MediaTime> times;
    for (int k : thumbnailFrames())
        times.push_back(frameTime(k));
    // A frame within one frame's duration of the asked time is close enough for a thumbnail.
    const media::MediaTime tolerance = frameTime(1);
    std::weak_ptr<VideoSelectorView> weak = std::static_pointer_cast<VideoSelectorView>(shared_from_this());
    const QString path = m_moviePath;
    base::dispatchGlobal([weak, path, times, tolerance] {
        std::vector<QImage> images = readFramesRetrying(path, times, tolerance);
        base::dispatchMain([weak, images] {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_smallRequest = false;
            // True when any slot stayed null after every attempt.
            self->m_thumbnailsFailed = std::any_of(images.begin(), images.end(), [](const QImage& i) { return i.isNull(); });
            auto strip = self->m_framesParentView.lock();
            // The old thumbnails are removed before the new set is added, so repeated setup calls
            // never stack them.
            for (const auto& old : self->m_framesImageViews)
                old->removeFromSuperview();
            self->m_framesImageViews.clear();
            for (const QImage& image : images) {
                auto view = kit::ImageView::make(QRectF(0, 0, 43, 43));
                if (!image.isNull())
                    view->setImage(kit::Image(centredSquareOf(image)));
                view->setTransform(turnOf(self->m_movieTransform));
                if (strip)
                    strip->addSubview(view);
                self->m_framesImageViews.push_back(view);
            }
            // Shows the strip, the shadings and the window that initialize and cleanup made
            // transparent.
            for (const auto& view : std::initializer_list<std::shared_ptr<kit::View>>{strip, self->m_framesBorderView.lock(),
                                                                                       self->m_framesRightBorderView.lock(),
                                                                                       self->m_selectorImageView.lock()}) {
                if (view)
                    view->setAlpha(1);
            }
            self->setNeedsLayout();
            const auto last = self->m_lastFrameImageView.lock();
            // The edge stills are read only while the anchor frame is missing or the last-frame
            // view is empty, as it is after cleanup.
            if (self->m_anchorFrame.isNull() || (last && last->image().isNull()))
                self->updateSelectorLargeFrames();
        });
    });
}

void VideoSelectorView::updateSelectorLargeFrames()
{
    // Guarded like the thumbnail read: a call made while a read is in flight is dropped.
    if (m_largeRequest || m_moviePath.isEmpty())
        return;
    m_largeRequest = true;
    std::weak_ptr<VideoSelectorView> weak = std::static_pointer_cast<VideoSelectorView>(shared_from_this());
    const QString path = m_moviePath;
    const std::vector<media::MediaTime> times = {firstFrameTime(), lastFrameTime()};
    base::dispatchGlobal([weak, path, times] {
        // Zero tolerance asks for the exact frames at the window's edge times.
        std::vector<QImage> images = readFramesRetrying(path, times, media::MediaTime::zero());
        // The two results come back in the order the times were given: first, then last.
        base::dispatchMain([weak, first = images[0], last = images[1]] {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_largeRequest = false;
            // When the first frame fails to decode, the previous anchor and still stay in place.
            if (!first.isNull()) {
                self->m_anchorFrame = first;
                // The still stands the way the preview plays; the anchor frame stays as stored.
                if (auto still = self->m_firstFrameImageView.lock())
                    still->setImage(kit::Image(MivoImageTurnedByDisplayTransform(first, self->m_movieTransform)));
            }
            // The last frame's view turns its square itself (it takes the movie's transform).
            if (auto view = self->m_lastFrameImageView.lock(); view && !last.isNull())
                view->setImage(kit::Image(centredSquareOf(last)));
        });
    });
}

void VideoSelectorView::setup()
{
    setupPlayer();
    updateSelectorSmallFrames();
}

void VideoSelectorView::cleanup()
{
    // Clearing the last-frame image here is what makes the next thumbnail pass read the edge
    // stills again.
    for (const auto& thumbnail : m_framesImageViews)
        thumbnail->removeFromSuperview();
    m_framesImageViews.clear();
    if (auto last = m_lastFrameImageView.lock())
        last->setImage(kit::Image());
    for (const auto& view : std::initializer_list<std::shared_ptr<kit::View>>{m_framesParentView.lock(), m_framesBorderView.lock(),
                                                                               m_framesRightBorderView.lock(), m_selectorImageView.lock()}) {
        if (view)
            view->setAlpha(0);
    }
    cleanupPlayer();
}

void VideoSelectorView::setupPlayer()
{
    if (m_moviePath.isEmpty())
        return;
    // The registry hands out one player per clip: a new selection takes a new player in place of the old one.
    if (m_player.lock() && m_playerSerial == m_editedAssetSerial)
        return;
    cleanupPlayer();
    const auto registry = RezuravizizAVPlayerManager::defaultManager();
    const auto player = registry->playerForAsset(editedAsset());
    if (!player)
        return;
    // Animations are turned off for the layer changes that follow.
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    m_player = player;
    m_playerSerial = m_editedAssetSerial;
    // The player is told to take no action at the end; the end observer seeks back to the start
    // instead.
    player->setActionAtItemEnd(media::Player::ActionAtItemEnd::None);
    m_playerItem = registry->itemForPlayer(player.get());
    m_playerLayer = registry->layerForPlayer(player.get());
    std::weak_ptr<VideoSelectorView> weak = std::static_pointer_cast<VideoSelectorView>(shared_from_this());
    // The observer is registered for this item and also checks the sender against the current
    // item, so a notification from a replaced item is ignored.
    m_endObserver = base::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(shared_from_this()), media::playerItemDidPlayToEndTimeNotification(), m_playerItem.get(),
        [weak](const base::Notification& notification) {
            auto self = weak.lock();
            if (self && self->m_playerItem && notification.sender == self->m_playerItem.get())
                self->itemDidPlayToEnd();
        });
    m_playerLayer->setBackgroundColor(Qt::transparent);
    m_playerLayer->setVideoGravity(kit::VideoGravity::ResizeAspect);
    m_playerLayer->setContentTransform(m_movieTransform);
    // Kept invisible and paused until play fades it in.
    m_playerLayer->setAlpha(0);
    m_playerLayer->setHidden(false);
    m_playerLayer->setUserInteractionEnabled(false);
    if (auto parent = m_firstFrameParentView.lock())
        parent->addSubview(m_playerLayer);
    player->pause();
    if (auto background = m_framesBackgroundView.lock(); background && view())
        view()->bringSubviewToFront(background.get());
    setNeedsLayout();
}

void VideoSelectorView::cleanupPlayer()
{
    // Any pending fade-in is cancelled even when there is no player to release.
    m_delayedOpacity.cancel();
    auto player = m_player.lock();
    if (!player)
        return;
    base::NotificationCenter::defaultCenter().removeObserver(m_endObserver);
    player->pause();
    {
        kit::Transaction transaction;
        transaction.setDisableActions(true);
        if (m_playerLayer) {
            m_playerLayer->removeFromSuperview();
            m_playerLayer->setContentTransform(QTransform());
        }
    }
    // Given back to the registry only after its layer has been detached and its transform reset.
    RezuravizizAVPlayerManager::defaultManager()->returnPlayer(player.get());
    m_player.reset();
    m_playerLayer.reset();
    m_playerItem.reset();
    m_playerSerial = -1;
}

void VideoSelectorView::itemDidPlayToEnd()
{
    if (m_playerItem)
        m_playerItem->seekToTime(media::MediaTime::zero());
}

bool VideoSelectorView::isPreviewShown() const
{
    // The preview counts as shown only once the delayed fade has raised the layer's alpha, not
    // from the moment playback starts.
    return m_playerLayer && m_playerLayer->alpha() != 0;
}

void VideoSelectorView::play()
{
    auto button = m_playButton.lock();
    // A hidden play button means playback has already begun, so the call does nothing.
    if (button && button->alpha() == 0)
        return;
    setupPlayer();
    auto player = m_player.lock();
    if (!player)
        return;
    {
        kit::Transaction transaction;
        transaction.setDisableActions(true);
        if (button)
            button->setAlpha(0);
        if (auto last = m_lastFrameParentView.lock())
            last->setAlpha(0);
    }
    // The still stays on show while the player starts.
    std::weak_ptr<VideoSelectorView> weak = std::static_pointer_cast<VideoSelectorView>(shared_from_this());
    m_delayedOpacity.cancel();
    // 0.35 s on fast devices, 0.7 s otherwise; cancelling first leaves only the latest fade
    // pending.
    m_delayedOpacity = base::after(MivoIsFastDevice() ? 0.35 : 0.7, [weak] {
        auto self = weak.lock();
        if (self && self->m_playerLayer) {
            kit::Transaction transaction;
            transaction.setDisableActions(true);
            self->m_playerLayer->setAlpha(1);
        }
    });
    player->play();
}

void VideoSelectorView::stop()
{
    auto button = m_playButton.lock();
    // A fully shown play button means playback is already stopped.
    if (button && button->alpha() == 1)
        return;
    m_delayedOpacity.cancel();
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    if (m_playerLayer)
        m_playerLayer->setAlpha(0);
    if (button)
        button->setAlpha(1);
    if (auto last = m_lastFrameParentView.lock())
        last->setAlpha(0);
    if (auto player = m_player.lock())
        player->pause();
}

void VideoSelectorView::handleTappedFirstFrame()
{
    // A tap before the fade-in has finished goes to play, which returns early because the button
    // is already hidden.
    if (isPreviewShown())
        stop();
    else
        play();
}

void VideoSelectorView::startPanning(QPointF point)
{
    stop();
    // Touches up to 20 points outside either edge still grab the window; touches farther away
    // leave m_panState at 0.
    const QRectF hit = m_selector.adjusted(-20, 0, 20, 0);
    if (point.x() < hit.left() || point.x() > hit.right())
        return;
    const double x = point.x() - m_selector.left();
    // A touch within half the anchors' width of the left edge takes the left handle. Within a full
    // anchors' width of the right edge, it takes the right handle. Anywhere else it moves the
    // whole window. Touches in the outside margins fall to the nearer handle.
    if (x < anchorsWidth() * 0.5)
        m_panState = 1;
    else if (m_selector.width() - x < anchorsWidth())
        m_panState = 2;
    else
        m_panState = 3;
    m_lastTouchedPoint = point;
    // Offsets from the touch to each edge, so the dragged edge follows the finger without jumping.
    m_referenceLeft = m_selector.left() - point.x();
    m_referenceRight = m_selector.right() - point.x();
}

void VideoSelectorView::updateSelectorWidth(double width)
{
    // Clamped to this movie's limits; the maximum is applied first, so the minimum decides if the
    // two ever cross.
    width = std::min(width, selectorMaxWidth());
    width = std::max(width, selectorMinWidth());
    m_selector.setWidth(width);
}

void VideoSelectorView::moveSelector(QPointF point)
{
    if (m_panState == 0)
        return;
    const double x = point.x();
    const double dx = x - m_lastTouchedPoint.x();
    const double w = barWidth();
    if (m_panState == 1) {
        // Dragging past 0 pins the left edge there and widens the window by the margin it had
        // left, then returns without moving the borders or the last touch point.
        if (m_referenceLeft + x < 0) {
            updateSelectorWidth(m_selector.width() + m_selector.left());
            m_selector.moveLeft(0);
            placeSelector();
            return;
        }
        // The width shrinks by the finger's move and the rectangle is then moved to the finger's
        // offset. When the clamp bites, the right edge moves with it.
        updateSelectorWidth(m_selector.width() - dx);
        m_selector.moveLeft(m_referenceLeft + x);
    } else if (m_panState == 2) {
        if (m_referenceRight + x > w) {
            updateSelectorWidth(m_selector.width() + (w - m_selector.right()));
            m_selector.moveRight(w);
            placeSelector();
            return;
        }
        // Mirror of the left case: after the clamp, moveRight shifts the left edge if the width
        // was limited.
        updateSelectorWidth(m_selector.width() + dx);
        m_selector.moveRight(m_referenceRight + x);
    } else {
        m_selector.translate(dx, 0);
    }
    // Keeps the window inside the bar after any of the three moves.
    if (m_selector.left() < 0)
        m_selector.moveLeft(0);
    else if (m_selector.right() > w)
        m_selector.moveRight(w);
    m_lastTouchedPoint = point;
    updateFramesBorders();
    placeSelector();
}

void VideoSelectorView::stopPanning()
{
    m_panState = 0;
    // New edge stills are requested first, then the range and serial change and the delegate is
    // told.
    updateSelectorLargeFrames();
    generateClippedAsset();
}

void VideoSelectorView::updateFramesBorders()
{
    auto left = m_framesBorderView.lock();
    auto right = m_framesRightBorderView.lock();
    if (left) {
        QRectF f = left->frame();
        // The left shading runs from x 10 to 5 past the window's left edge; a window starting
        // before 10 collapses it to zero width at 0. For example, left 50 gives x 10, width 45.
        f = m_selector.left() < 10 ? QRectF(0, f.y(), 0, f.height()) : QRectF(10, f.y(), m_selector.left() - 10 + 5, f.height());
        left->setFrame(f);
    }
    if (right) {
        QRectF f = right->frame();
        // The right shading runs from 5 before the window's right edge to 310; past 310 it
        // collapses at 320. For example, right 200 gives x 195, width 115.
        if (m_selector.right() > 310)
            f = QRectF(320, f.y(), 0, f.height());
        else
            f = QRectF(m_selector.right() - 5, f.y(), 310 - m_selector.right() + 5, f.height());
        right->setFrame(f);
    }
}

void VideoSelectorView::placeSelector()
{
    auto window = m_selectorImageView.lock();
    auto shading = m_framesBorderView.lock();
    if (!window || !shading)
        return;
    // The window is 11 taller than the shading and centred 1 below its middle.
    const double height = shading->frame().height() + 11;
    window->setFrame(QRectF(m_selector.left(), shading->frame().center().y() + 1 - height / 2, m_selector.width(), height));
}

void VideoSelectorView::layoutSubviews()
{
    if (view())
        view()->setFrame(bounds());
    auto background = m_framesBackgroundView.lock();
    if (background) {
        QRectF f = background->frame();
        f.setWidth(bounds().width());
        // The bar spans the full width and sits on the bottom edge.
        f.moveBottom(bounds().height());
        background->setFrame(f);
    }
    if (auto strip = m_framesParentView.lock()) {
        if (background)
            strip->setFrame(QRectF(10, (background->bounds().height() - 43) / 2, 299, 43));
        double x = 1;
        for (const auto& thumbnail : m_framesImageViews) {
            // Thumbnails sit edge to edge, 43 apart, from x 1; seven of them reach 302, and the
            // strip's clipping cuts off the part past 299.
            thumbnail->setCenter(QPointF(x + 21.5, 21.5));
            x += 43;
        }
    }
    for (const auto& shading : {m_framesBorderView.lock(), m_framesRightBorderView.lock()}) {
        if (shading && background)
            shading->setFrame(QRectF(shading->frame().x(), (background->bounds().height() - 45) / 2, shading->frame().width(), 45));
    }
    updateFramesBorders();
    placeSelector();
    if (auto parent = m_firstFrameParentView.lock()) {
        // A 3:4 area; a movie stored on its side puts it at the top, any other is centred above the bar. The still
        // is turned by the movie's transform itself, so the area keeps its upright size.
        const double barHeight = background ? background->frame().height() : 0;
        QRectF area(0, 0, 320, 427);
        if (MivoRotationDegrees(m_movieTransform) % 180 == 0)
            area.moveCenter(QPointF(bounds().width() / 2, (bounds().height() - barHeight) / 2 + 2));
        parent->setFrame(area);
        if (auto still = m_firstFrameImageView.lock()) {
            still->setFrame(parent->bounds());
            if (m_playerLayer)
                m_playerLayer->setFrame(still->frame());
        }
        if (auto button = m_playButton.lock())
            button->setCenter(parent->frame().center());
    }
}

void VideoSelectorView::didPanClipSelector(kit::GestureRecognizer& gesture)
{
    // A movie under half a second keeps the window over the whole strip.
    auto background = m_framesBackgroundView.lock();
    if (m_movieDuration < 0.5 || !background)
        return;
    const QPointF point = gesture.locationInView(background.get());
    // While m_panState is 0, every event retries startPanning, so a drag that began outside the
    // window takes hold once the finger comes within reach of it.
    if (m_panState == 0)
        startPanning(point);
    if (m_panState == 0)
        return;
    switch (gesture.state()) {
    case kit::GestureRecognizer::State::Began:
    case kit::GestureRecognizer::State::Changed:
        moveSelector(point);
        break;
    // A cancelled pan ends as a finished one does, so that the next one starts afresh.
    case kit::GestureRecognizer::State::Ended:
    case kit::GestureRecognizer::State::Cancelled:
        stopPanning();
        break;
    default:
        break;
    }
}
