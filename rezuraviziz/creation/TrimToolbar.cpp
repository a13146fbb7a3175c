/*
 * Builds the trim toolbar: a strip of seven thumbnails from the preview movie, a draggable orange
 * selector over it, and border images that cover the strip outside the selection. Thumbnails are
 * fetched in passes on a background queue through a replaceable source. Each answer returns to the
 * main thread; when a pass has all its answers, the busy ones are asked for again in a new pass,
 * or else the views are put into the strip and shown. Pans move either edge or the whole selector,
 * and the delegate hears a start notice when panning begins and a stop notice 0.75 s after it
 * ends.
 */
#include "rezuraviziz/creation/TrimToolbar.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Image.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/media/ThumbnailGenerator.h"
#include "rezuraviziz/creation/EditorTypes.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "platform/media/MovieInfo.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Seven 43-point thumbnails, 301 points side by side.
constexpr int kThumbnailCount = 7;
// Seconds between the end of a pan and the stop notice; a pan that starts within this time keeps
// the one notice open.
constexpr double kStopNoticeDelay = 0.75;
// The strip's left and right edges in background-view coordinates, used to size the border images.
constexpr double kStripLeft = 10;
constexpr double kStripRight = 310;

// The centred square of an image.
QImage centredSquare(const QImage& image)
{
    // A 1920x1080 frame gives the 1080x1080 square starting at x = 420.
    if (image.width() > image.height())
        return image.copy((image.width() - image.height()) / 2, 0, image.height(), image.height());
    return image.copy(0, (image.height() - image.width()) / 2, image.width(), image.width());
}

}

// One thumbnail pass: its times, the views they belong to, and what has answered.
struct TrimToolbar::Pass {
    std::vector<media::MediaTime> times;
    std::vector<std::shared_ptr<kit::ImageView>> views;   // the seven views; times[i] belongs to viewIndex[i]
    std::vector<std::size_t> viewIndex;
    // Every answered time, whatever its kind; the pass is complete when this is as long as times.
    std::vector<media::MediaTime> answered;
    // Indices into times whose answer was DecoderBusy; they are asked for again in the next pass.
    std::vector<std::size_t> retry;
    // Shared with the background task, which checks it before each request; once it is set, the
    // remaining times are answered as Cancelled without calling the source.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

TrimToolbar::ThumbnailSource TrimToolbar::defaultThumbnailSource()
{
    // Opens a new generator for each request and allows the tolerance both before and after the
    // time.
    return [](const QString& path, media::MediaTime time, media::MediaTime tolerance) {
        media::MediaError error;
        auto generator = media::ThumbnailGenerator::open(path, &error);
        if (!generator)
            return TrimThumbnailAnswer{TrimThumbnailAnswer::Failed, {}};
        const media::Frame frame = generator->frameAt(time, tolerance, tolerance);
        if (frame.isNull())
            return TrimThumbnailAnswer{TrimThumbnailAnswer::Failed, {}};
        return TrimThumbnailAnswer{TrimThumbnailAnswer::Image, frame.toImage()};
    };
}

std::shared_ptr<TrimToolbar> TrimToolbar::loadFromNibWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine,
                                                                     const QString& previewMoviePath)
{
    auto toolbar = std::shared_ptr<TrimToolbar>(new TrimToolbar());
    toolbar->m_rezuraviziz = std::move(cine);
    toolbar->m_previewMoviePath = previewMoviePath;
    // setUpViews calls shared_from_this, so it may run only after the toolbar is owned by a
    // shared_ptr.
    toolbar->setUpViews();
    // The toolbar takes the container's 320 x toolbar-height frame.
    toolbar->setFrame(toolbar->m_view->frame());
    return toolbar;
}

// The default source serves every pass unless it is replaced.
TrimToolbar::TrimToolbar() : kit::View(QRectF()), m_thumbnailSource(defaultThumbnailSource()) {}

TrimToolbar::~TrimToolbar()
{
    // Cancels a pass in flight, so the background loop stops calling the source, and cancels the
    // pending stop notice so no timer fires afterwards.
    if (m_pass)
        m_pass->cancelled->store(true);
    m_stopNotice.cancel();
}

void TrimToolbar::setUpViews()
{
    m_view = kit::View::make(QRectF(0, 0, 320, kEditorToolbarHeight));
    m_framesBackgroundView = kit::ImageView::make(QRectF(0, 6, 320, 60));
    m_framesParentView = kit::View::make(QRectF(kStripLeft, 0, 299, 43));
    m_framesBorderView = kit::ImageView::make(QRectF(0, 0, 0, 45));
    m_framesRightBorderView = kit::ImageView::make(QRectF(0, 0, 0, 45));
    m_selectorImageView = kit::ImageView::make(QRectF(0, 0, 320, 56));
    m_view->addSubview(m_framesBackgroundView);
    m_framesBackgroundView->addSubview(m_framesParentView);
    m_framesBackgroundView->addSubview(m_framesBorderView);
    m_framesBackgroundView->addSubview(m_framesRightBorderView);
    m_framesBackgroundView->addSubview(m_selectorImageView);
    addSubview(m_view);

    setBackgroundColor(Qt::transparent);
    m_view->setBackgroundColor(Qt::transparent);
    m_selectorImageView->setUserInteractionEnabled(true);
    m_framesBackgroundView->setUserInteractionEnabled(true);

    m_panGesture = kit::PanGestureRecognizer::make();
    m_panGesture->setMinimumNumberOfTouches(1);
    m_panGesture->setMaximumNumberOfTouches(1);
    std::weak_ptr<TrimToolbar> weak = std::static_pointer_cast<TrimToolbar>(shared_from_this());
    m_panGesture->addAction([weak](kit::GestureRecognizer& recognizer) {
        if (auto self = weak.lock())
            self->didPanClipSelector(recognizer);
    }, weak);
    m_framesBackgroundView->addGestureRecognizer(m_panGesture);

    // The maximum is the container's 320 points, so the selector starts by covering the whole
    // toolbar.
    updateSelectorWidth(selectorMaxWidth());
    m_selectorImageView->setOrigin(QPointF(0, m_selectorImageView->frame().top()));
    m_selectorImageView->setImage(MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Trim/TrimOrange.png")));
    m_framesBackgroundView->setBackgroundColor(Qt::transparent);
    m_framesBackgroundView->setAlpha(1);

    m_framesBorderView->setImage(MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Trim/TrimBaseLeft.png")));
    m_framesRightBorderView->setImage(MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Trim/TrimBaseRight.png")));
    const double centreY = m_framesBackgroundView->bounds().height() / 2;
    // Both borders start with zero width, 45 tall and vertically centred; updateFramesBorders
    // sizes them as the selector moves.
    m_framesBorderView->setFrame(QRectF(0, centreY - 22.5, 0, 45));
    m_framesRightBorderView->setFrame(QRectF(320, centreY - 22.5, 0, 45));

    m_framesParentView->setClipsToBounds(true);
    m_framesParentView->setCornerRadius(6);
    // A 299x43 strip, vertically centred with rounded, clipped corners, that the thumbnails go
    // into.
    m_framesParentView->setFrame(QRectF(kStripLeft, centreY - 21.5, 299, 43));
    m_framesParentView->setBackgroundColor(QColor(0x3a, 0x3a, 0x3c));

    // Hidden until revealStrip shows the finished thumbnails.
    m_selectorImageView->setAlpha(0);
    // With no movie path or no valid duration yet, setup does nothing; updatePreviewAsset calls it
    // again later.
    setup();
    updateAppearance();
}

void TrimToolbar::layoutSubviews()
{
    m_view->setFrame(bounds());
    QRectF background = m_framesBackgroundView->frame();
    // Keeps the background at the bottom of the toolbar whatever the height.
    background.moveBottom(m_view->bounds().bottom());
    m_framesBackgroundView->setFrame(background);
    QRectF selector = m_selectorImageView->frame();
    // The selector is 11 points taller than the border (45 to 56) and one point below its centre.
    selector.setHeight(m_framesBorderView->frame().height() + 11);
    selector.moveCenter(QPointF(selector.center().x(), m_framesBorderView->frame().center().y() + 1));
    m_selectorImageView->setFrame(selector);
    updateFramesBorders();
    double left = 1;
    for (const auto& view : m_framesImageViews) {
        view->setTransform(QTransform());
        // Laid side by side from x = 1; the seventh ends at 302, so the 299-wide clipped strip
        // cuts off its last 3 points.
        view->setFrame(QRectF(left, m_framesParentView->bounds().height() / 2 - 21.5, 43, 43));
        // Applies the movie's rotation and scale without its translation, so each thumbnail turns
        // in place, as the movie does.
        view->setTransform(m_movieTransform.isIdentity() ? QTransform()
                                                          : QTransform(m_movieTransform.m11(), m_movieTransform.m12(),
                                                                       m_movieTransform.m21(), m_movieTransform.m22(), 0, 0));
        left += 43;
    }
}

void TrimToolbar::updatePreviewAsset(const QString& moviePath)
{
    m_previewMoviePath = moviePath;
    if (moviePath.isEmpty())
        return;
    // Only the header is read: the duration and the display transform.
    if (const auto info = media::probeMovie(moviePath)) {
        // Times are made on the duration's timescale, at least 600 ticks a second so that they keep their precision.
        const media::MediaTime duration = info->duration;
        m_movieDuration = duration.timescale < 600 ? duration.convertScale(600) : duration;
        m_movieTransform = info->transform;
    }
    setup();
}

void TrimToolbar::setup()
{
    // Once the strip holds thumbnails, setup does nothing, even for a new movie path.
    if (!m_framesImageViews.empty())
        return;
    // Cancels and drops any pass in flight before the new one starts.
    cleanup();
    if (m_previewMoviePath.isEmpty() || !m_movieDuration.isValid())
        return;
    std::vector<media::MediaTime> times;
    std::vector<std::shared_ptr<kit::ImageView>> views;
    const float duration = float(m_movieDuration.seconds());
    for (int i = 0; i < kThumbnailCount; ++i) {
        // Midpoints of seven equal slots: a 7 s movie gives 0.5, 1.5, ... 6.5 s.
        times.push_back(media::MediaTime::fromSeconds(double(float(i + 0.5f) / kThumbnailCount * duration),
                                                      m_movieDuration.timescale));
        auto view = kit::ImageView::make(QRectF(0, 0, 43, 43));
        view->setContentMode(kit::ContentMode::ScaleAspectFill);
        view->setClipsToBounds(true);
        views.push_back(view);
    }
    startThumbnailPass(std::move(times), std::move(views));
}

void TrimToolbar::cleanup()
{
    for (const auto& view : m_framesImageViews)
        view->removeFromSuperview();
    m_framesImageViews.clear();
    if (m_pass)
        m_pass->cancelled->store(true);
    m_pass.reset();
}

void TrimToolbar::startThumbnailPass(std::vector<media::MediaTime> times, std::vector<std::shared_ptr<kit::ImageView>> views)
{
    // One pass at a time: a request made while a pass is in flight is ignored.
    if (m_pass || m_previewMoviePath.isEmpty())
        return;
    auto pass = std::make_shared<Pass>();
    pass->views = std::move(views);
    pass->times = std::move(times);
    // Each time belongs to the view of its own slot among the seven evenly spaced times.
    const double duration = m_movieDuration.seconds();
    for (const media::MediaTime& time : pass->times) {
        // The inverse of the midpoint formula: 3.5 s in a 7 s movie gives 3.5 - 0.5 = 3, which is
        // view 3. The clamp keeps stray times on the first or last view.
        const double slot = duration > 0 ? time.seconds() / duration * kThumbnailCount - 0.5 : 0;
        pass->viewIndex.push_back(std::size_t(std::clamp(int(std::lround(slot)), 0, kThumbnailCount - 1)));
        // Every requested time is logged, retries included, and the log is never cleared here.
        m_requestedLog.push_back(time);
    }
    m_pass = pass;
    std::weak_ptr<TrimToolbar> weak = std::static_pointer_cast<TrimToolbar>(shared_from_this());
    const QString path = m_previewMoviePath;
    const media::MediaTime tolerance = defaultThumbnailTolerance();
    const ThumbnailSource source = m_thumbnailSource;
    // Copies everything the background task needs, so it never touches the toolbar.
    const std::vector<media::MediaTime> requested = pass->times;
    base::dispatchGlobal([weak, pass, path, tolerance, source, requested] {
        for (std::size_t i = 0; i < requested.size(); ++i) {
            TrimThumbnailAnswer answer = pass->cancelled->load() ? TrimThumbnailAnswer{TrimThumbnailAnswer::Cancelled, {}}
                                                                 : source(path, requested[i], tolerance);
            if (answer.kind == TrimThumbnailAnswer::Image && !answer.image.isNull())
                answer.image = centredSquare(answer.image);
            // Each answer is posted on its own, in request order.
            base::dispatchMain([weak, pass, i, answer = std::move(answer)]() mutable {
                // If the toolbar is gone, the answer is dropped.
                if (auto self = weak.lock())
                    self->thumbnailAnswered(pass, i, std::move(answer));
            });
        }
    });
}

void TrimToolbar::thumbnailAnswered(const std::shared_ptr<Pass>& pass, std::size_t index, TrimThumbnailAnswer answer)
{
    if (pass != m_pass)
        return;   // a pass that was dropped
    switch (answer.kind) {
    case TrimThumbnailAnswer::Image:
        pass->views[pass->viewIndex[index]]->setImage(kit::Image(answer.image));
        break;
    case TrimThumbnailAnswer::DecoderBusy:
        // A busy decoder is asked again once this pass is complete.
        pass->retry.push_back(index);
        break;
    case TrimThumbnailAnswer::Cancelled:
        // A cancelled answer empties the retry list, so this pass ends without another.
        pass->retry.clear();
        break;
    case TrimThumbnailAnswer::Failed:
        // A failed time leaves its view without an image and is not retried.
        break;
    }
    pass->answered.push_back(pass->times[index]);
    if (pass->answered.size() < pass->times.size())
        return;
    // Cleared first, because startThumbnailPass refuses to start while a pass is set.
    m_pass.reset();
    if (!pass->retry.empty()) {
        std::vector<media::MediaTime> times;
        for (std::size_t i : pass->retry)
            times.push_back(pass->times[i]);
        // The retry reuses the same seven views; viewIndex, recomputed from the times, maps each
        // time back to its slot.
        startThumbnailPass(std::move(times), pass->views);
        return;
    }
    // The strip is shown only once no retries remain.
    revealStrip(pass);
}

void TrimToolbar::revealStrip(const std::shared_ptr<Pass>& pass)
{
    for (const auto& view : m_framesImageViews)
        view->removeFromSuperview();
    m_framesImageViews = pass->views;
    for (const auto& view : m_framesImageViews)
        m_framesParentView->addSubview(view);
    // Keeps the selector above the newly added thumbnails.
    m_framesBackgroundView->bringSubviewToFront(m_selectorImageView.get());
    setNeedsLayout();
    m_framesParentView->setAlpha(1);
    m_framesBorderView->setAlpha(1);
    m_framesRightBorderView->setAlpha(1);
    m_selectorImageView->setAlpha(1);
}

double TrimToolbar::selectorMaxWidth() const { return m_view->bounds().width(); }

double TrimToolbar::selectorMinWidth() const
{
    const double duration = m_movieDuration.seconds();
    // Half a second of movie at the toolbar's width: a 4 s movie on 320 points gives 40; a 10 s
    // movie gives 16, which is raised to 25.
    const double w = duration > 0 ? m_view->bounds().width() * 0.5 / duration : 0;
    if (w < 25)
        return selectorMaxWidth() <= 25 ? selectorMaxWidth() : 25;
    return w;
}

// A fifth of the selector, at least 40: a 320-wide selector gives 64.
double TrimToolbar::anchorsWidth() const { return std::max(40.0, m_selectorImageView->frame().width() / 5); }

media::MediaTime TrimToolbar::defaultThumbnailTolerance() const
{
    return media::MediaTime::fromSeconds(0.1, m_movieDuration.isValid() ? m_movieDuration.timescale : 600);
}

// The selector's left edge as a fraction of the toolbar's width, never below 0.
double TrimToolbar::start() const { return std::max(0.0, m_selectorImageView->frame().left() / bounds().width()); }

double TrimToolbar::end() const
{
    const double value = std::min(1.0, m_selectorImageView->frame().right() / bounds().width());
    // The end is capped at 0.98, so a selector reaching the right edge reads as 0.98.
    return value > 0.98 ? 0.98 : value;
}

media::MediaTimeRange TrimToolbar::selectedRange() const
{
    const double s = start(), e = end();
    // A selection of the whole movie gives an invalid range, meaning no trim.
    if (s == 0 && e == 0.98)
        return {media::MediaTime::invalid(), media::MediaTime::invalid()};
    const double duration = m_movieDuration.seconds();
    const std::int32_t timescale = m_movieDuration.timescale;
    const media::MediaTime startTime = media::MediaTime::fromSeconds(s * duration, timescale);
    const media::MediaTime endTime = media::MediaTime::fromSeconds(e * duration, timescale);
    // Example: a 10 s movie with start 0.25 and end 0.75 gives a range from 2.5 s lasting 5 s.
    return {startTime, endTime - startTime};
}

void TrimToolbar::updateSelectorWidth(double width)
{
    // The minimum is applied last, so it wins when it exceeds the maximum.
    width = std::max(std::min(width, selectorMaxWidth()), selectorMinWidth());
    QRectF frame = m_selectorImageView->frame();
    frame.setWidth(width);
    m_selectorImageView->setFrame(frame);
}

void TrimToolbar::updateFramesBorders()
{
    const QRectF selection = m_selectorImageView->frame();
    QRectF left = m_framesBorderView->frame();
    // The left border covers from the strip's edge to 5 points past the selector's left edge: a
    // selector at 100 gives a border from 10 to 105. It vanishes when the selector starts left of
    // the strip.
    if (selection.left() < kStripLeft) {
        left.setLeft(0);
        left.setWidth(0);
    } else {
        left.setLeft(kStripLeft);
        left.setWidth(selection.left() - kStripLeft + 5);
    }
    m_framesBorderView->setFrame(left);
    QRectF right = m_framesRightBorderView->frame();
    // A selector ending at 200 gives a right border from 195 to 310; it vanishes when the selector
    // passes the strip's right edge.
    if (selection.right() > kStripRight) {
        right.setWidth(0);
        right.moveRight(320);
        right.setLeft(320);
    } else {
        const double width = kStripRight - selection.right() + 5;
        right = QRectF(kStripRight - width, right.top(), width, right.height());
    }
    m_framesRightBorderView->setFrame(right);
}

void TrimToolbar::didPanClipSelector(kit::GestureRecognizer& recognizer)
{
    panWithState(recognizer.state(), recognizer.locationInView(m_framesBackgroundView.get()));
}

void TrimToolbar::panWithState(kit::GestureRecognizer::State state, QPointF location)
{
    using State = kit::GestureRecognizer::State;
    // An invalid duration, or a movie shorter than half a second, ignores every pan.
    if (!m_movieDuration.isValid() || m_movieDuration.seconds() < 0.5)
        return;
    const bool finished = state == State::Ended || state == State::Cancelled || state == State::Failed;
    // While no edge is held, each event tries startPanning again, so a finger that slides onto the
    // selector picks it up.
    if (m_panState == TrimPanNone && !finished)
        startPanning(location);
    if (finished) {
        // However the gesture ends, nothing stays held and the start notice gets its stop notice.
        stopPanning();
        return;
    }
    if (m_panState != TrimPanNone && (state == State::Began || state == State::Changed))
        moveSelector(location);
}

void TrimToolbar::startPanning(QPointF location)
{
    // Cancels a pending stop, so quick successive pans share one start and one stop notice.
    m_stopNotice.cancel();
    if (!m_noticeOpen) {
        m_noticeOpen = true;
        if (auto delegate = m_delegate.lock())
            delegate->didStartPanningForTrimToolbar(*this);
    }
    const QRectF selection = m_selectorImageView->frame();
    // The grab area reaches 20 points beyond each side of the selector.
    const QRectF grab(selection.left() - 20, selection.top(), selection.width() + 40, selection.height());
    if (!grab.contains(location))
        return;
    const double x = location.x() - selection.left();
    // The left zone is half an anchor wide and the right zone a full anchor: with a 320-wide
    // selector, x < 32 holds the left edge and x > 256 the right. A touch in the left margin (x <
    // 0) holds the left edge.
    if (x < anchorsWidth() / 2)
        m_panState = TrimPanLeft;
    else if (selection.width() - x < anchorsWidth())
        m_panState = TrimPanRight;
    else
        m_panState = TrimPanWhole;
    m_lastTouchedPoint = location;
    // Offsets from the finger to both edges, so an edge follows the finger without jumping to it.
    m_referenceLeft = selection.left() - location.x();
    m_referenceRight = selection.right() - location.x();
}

void TrimToolbar::moveSelector(QPointF location)
{
    const double x = location.x();
    const double d = x - m_lastTouchedPoint.x();
    const double backgroundWidth = m_framesBackgroundView->bounds().width();
    QRectF frame = m_selectorImageView->frame();
    switch (m_panState) {
    case TrimPanLeft:
        if (m_referenceLeft + x < 0) {
            // Past the left end, the width grows to keep the right edge in place while the left
            // edge is pinned at 0.
            updateSelectorWidth(frame.width() + frame.left());
            frame = m_selectorImageView->frame();
            frame.moveLeft(0);
            m_selectorImageView->setFrame(frame);
            return;
        }
        // The width changes against the finger's motion and the left edge then follows the finger,
        // so once the width is clamped at its minimum, the right edge is pushed along.
        updateSelectorWidth(frame.width() - d);
        frame = m_selectorImageView->frame();
        frame.moveLeft(m_referenceLeft + x);
        break;
    case TrimPanRight:
        if (m_referenceRight + x > backgroundWidth) {
            // Past the right end, the width grows to keep the left edge in place while the right
            // edge is pinned at the background's width.
            updateSelectorWidth(frame.width() + (backgroundWidth - frame.right()));
            frame = m_selectorImageView->frame();
            frame.moveRight(backgroundWidth);
            m_selectorImageView->setFrame(frame);
            return;
        }
        updateSelectorWidth(frame.width() + d);
        frame = m_selectorImageView->frame();
        frame.moveRight(m_referenceRight + x);
        break;
    case TrimPanWhole:
        // The whole selector shifts by the finger's motion since the last event.
        frame.moveCenter(QPointF(frame.center().x() + d, frame.center().y()));
        break;
    default:
        return;
    }
    // Keeps the moved selector inside the background.
    if (frame.left() < 0)
        frame.moveLeft(0);
    else if (frame.right() > backgroundWidth)
        frame.moveRight(backgroundWidth);
    m_selectorImageView->setFrame(frame);
    // The base for the next event's motion.
    m_lastTouchedPoint = location;
    updateFramesBorders();
}

void TrimToolbar::stopPanning()
{
    m_panState = TrimPanNone;
    if (!m_noticeOpen)
        return;
    m_stopNotice.cancel();
    std::weak_ptr<TrimToolbar> weak = std::static_pointer_cast<TrimToolbar>(shared_from_this());
    // The stop is delayed; a pan starting before it fires cancels it, so the delegate sees one
    // start and one stop across quick pans.
    m_stopNotice = base::after(kStopNoticeDelay, [weak] {
        if (auto self = weak.lock())
            self->sendStopNotice();
    });
}

void TrimToolbar::flushStopNotice()
{
    // With no stop notice pending, there is nothing to send.
    if (!m_stopNotice.isActive())
        return;
    m_stopNotice.cancel();
    sendStopNotice();
}

void TrimToolbar::sendStopNotice()
{
    // Cleared before the delegate is told, so the next pan opens a fresh start notice.
    m_noticeOpen = false;
    if (auto delegate = m_delegate.lock())
        delegate->didStopPanningForTrimToolbar(*this);
}
