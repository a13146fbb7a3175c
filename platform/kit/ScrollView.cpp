/*
 * Implements a scroll view whose content offset is its bounds origin, and moveTo is the one place
 * that changes it and tells the delegate. A pan drags the content with rubber banding past the
 * edges; a pinch or magnify scales a view the delegate supplies; scrollBy applies wheel deltas.
 * After a throw or an animated scroll, a 60 Hz timer calls step, which either decelerates the
 * content (friction, then a spring past the edges) or eases it toward a target. m_motion says
 * which motion runs, and stopMotion clears it before any new motion or direct jump. Scroll bars
 * are made on first show, placed in layoutSubviews and faded by a delayed timer.
 */
#include "platform/kit/ScrollView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"

#include <cmath>

namespace kit {

namespace {

// The motion timer's period; deceleration also splits each step into substeps no longer than half
// of it.
constexpr double frameInterval = 1.0 / 60;
// Used both as the speed a release must pass to count as a throw and as the speed below which
// content inside its edges stops.
constexpr double restingVelocity = 10;      // points per second below which thrown content stops
constexpr double springRate = 14;           // per second: how fast pulled-out content returns to its edge
constexpr double indicatorWidth = 2.5;

// How far content follows a finger pulled a distance past its edge, for a view of the given extent.
double rubberBand(double distance, double extent)
{
    // A zero or negative extent gives no give at all.
    if (extent <= 0)
        return 0;
    // For example, a distance of 100 and an extent of 400 give (1 - 1/1.1375) * 400, about 48
    // points. The result approaches the extent but never reaches it.
    return (1.0 - 1.0 / (distance * 0.55 / extent + 1.0)) * extent;
}

double easeInOut(double t)
{
    // Smoothstep: it maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends, so
    // animations start and stop gently.
    return t * t * (3 - 2 * t);
}

// Axis 0 is x and axis 1 is y, which lets the per-axis loops share one body.
double component(const QPointF& p, int axis) { return axis == 0 ? p.x() : p.y(); }
void setComponent(QPointF& p, int axis, double value) { axis == 0 ? p.setX(value) : p.setY(value); }

}

// The scroll view's pan: it also notes where a finger comes down, which stops moving content at once.
class ScrollPanGestureRecognizer final : public PanGestureRecognizer {
public:
    static std::shared_ptr<ScrollPanGestureRecognizer> make(ScrollView& view)
    {
        return std::shared_ptr<ScrollPanGestureRecognizer>(new ScrollPanGestureRecognizer(view));
    }

protected:
    void touchesBegan(const TouchSet& touches) override
    {
        // Only when the recogniser holds a single touch, so extra fingers do not catch motion
        // again or overwrite m_caughtMotion.
        if (numberOfTouches() == 1)
            m_scrollView.touchDown();
        PanGestureRecognizer::touchesBegan(touches);
    }
    void touchesEnded(const TouchSet& touches) override
    {
        // The last finger lifting ends tracking and lets touchUp report any motion the touch had
        // stopped.
        if (numberOfTouches() == 1) {
            m_scrollView.m_tracking = false;
            m_scrollView.touchUp();
        }
        PanGestureRecognizer::touchesEnded(touches);
    }
    void touchesCancelled(const TouchSet& touches) override
    {
        m_scrollView.m_tracking = false;
        PanGestureRecognizer::touchesCancelled(touches);
    }

private:
    explicit ScrollPanGestureRecognizer(ScrollView& view) : m_scrollView(view) {}

    // A reference, not an owner; the recogniser is held by this view's gesture list.
    ScrollView& m_scrollView;   // the recogniser lives in its view
};

std::shared_ptr<ScrollView> ScrollView::make(const QRectF& frame)
{
    return std::shared_ptr<ScrollView>(new ScrollView(frame));
}

ScrollView::ScrollView(const QRectF& frame)
    : View(frame)
{
    // Clips so content scrolled past the edges is not drawn outside the view.
    setClipsToBounds(true);
    auto pan = ScrollPanGestureRecognizer::make(*this);
    // The raw this capture relies on the recogniser living no longer than the view that holds it.
    pan->addAction([this](GestureRecognizer&) { handlePan(); });
    m_pan = pan;
    addGestureRecognizer(m_pan);
    m_pinch = PinchGestureRecognizer::make();
    m_pinch->addAction([this](GestureRecognizer&) { handlePinch(); });
    addGestureRecognizer(m_pinch);
}

ScrollView::~ScrollView()
{
    // Cancels every pending timer; their callbacks also lock a weak pointer and do nothing once
    // the view is gone.
    m_timer.cancel();
    m_indicatorTimer.cancel();
    m_magnifyEnd.cancel();
    m_wheelEnd.cancel();
}

void ScrollView::setContentSize(const QSizeF& size)
{
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    setNeedsLayout();
    pullBackWithinContent();
}

// Content that shrank under the offset leaves it no further than the new end, or the offset would show nothing of
// it. A finger dragging the content holds it where it is, and a throw springs back by itself; an animated scroll
// comes to rest at the new end instead.
void ScrollView::pullBackWithinContent()
{
    // A drag or a throw settles the offset itself, so it is not moved here.
    if (m_dragging || m_motion == Motion::Decelerating)
        return;
    const QPointF maximum = maximumContentOffset();
    const auto within = [&](const QPointF& offset) {
        return QPointF(std::min(offset.x(), maximum.x()), std::min(offset.y(), maximum.y()));
    };
    if (m_motion == Motion::Animating) {
        // An animated scroll keeps running but ends at the new limit instead of jumping there now.
        m_animationTo = within(m_animationTo);
        return;
    }
    const QPointF offset = contentOffset();
    if (within(offset) == offset)
        return;
    // The flag stays true only across this jump and is then restored, so an outer value survives
    // nested calls.
    const bool following = std::exchange(m_followingShrunkContent, true);
    setContentOffset(within(offset));
    m_followingShrunkContent = following;
}

void ScrollView::setContentInset(const EdgeInsets& insets)
{
    m_contentInset = insets;
    setNeedsLayout();
}

QPointF ScrollView::minimumContentOffset() const
{
    // For example, a top inset of 60 lets the offset go to y = -60, which shows the area above the
    // content.
    return QPointF(-m_contentInset.left, -m_contentInset.top);
}

QPointF ScrollView::maximumContentOffset() const
{
    const QPointF minimum = minimumContentOffset();
    const QSizeF size = bounds().size();
    // For example, content 1000 high in a view 400 high with no bottom inset gives a maximum y of
    // 600. Content 300 high would give -100, which is below the minimum, so the minimum is used.
    return QPointF(std::max(minimum.x(), m_contentSize.width() + m_contentInset.right - size.width()),
                   std::max(minimum.y(), m_contentSize.height() + m_contentInset.bottom - size.height()));
}

void ScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    m_pan->setEnabled(enabled);
}

bool ScrollView::canScrollHorizontally() const
{
    // alwaysBounce lets the content be dragged along an axis even when it fits.
    return m_scrollEnabled
        && (m_alwaysBounceHorizontal
            || m_contentSize.width() + m_contentInset.left + m_contentInset.right > bounds().width());
}

bool ScrollView::canScrollVertically() const
{
    return m_scrollEnabled
        && (m_alwaysBounceVertical
            || m_contentSize.height() + m_contentInset.top + m_contentInset.bottom > bounds().height());
}

bool ScrollView::isOutOfBounds() const
{
    const QPointF offset = contentOffset(), minimum = minimumContentOffset(), maximum = maximumContentOffset();
    // A 0.01 tolerance keeps rounding at an edge from counting as out of bounds.
    return offset.x() < minimum.x() - 0.01 || offset.y() < minimum.y() - 0.01 || offset.x() > maximum.x() + 0.01
        || offset.y() > maximum.y() + 0.01;
}

bool ScrollView::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    if (&recognizer == m_pinch.get())
        return canZoom();
    if (&recognizer != m_pan.get())
        return View::gestureRecognizerShouldBegin(recognizer);
    // A pan across an axis the content cannot move along is left to other recognisers (a row's swipe).
    const QPointF travel = m_pan->translationInView(this);
    // The larger component of the travel picks the axis: a travel of (12, -3) asks whether
    // horizontal scrolling is possible.
    return std::abs(travel.x()) > std::abs(travel.y()) ? canScrollHorizontally() : canScrollVertically();
}

void ScrollView::setContentOffset(const QPointF& offset, bool animated)
{
    // startAnimation stops any current motion itself.
    if (animated) {
        startAnimation(offset, false);
        return;
    }
    stopMotion();
    moveTo(offset);
}

void ScrollView::moveTo(const QPointF& offset)
{
    // An unchanged offset changes no bounds and sends no scrollViewDidScroll.
    if (offset == contentOffset())
        return;
    setBounds(QRectF(offset, bounds().size()));
    setNeedsLayout();
    tell([this](ScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
}

std::shared_ptr<View> ScrollView::hitTest(const QPointF& point)
{
    auto hit = View::hitTest(point);
    // While content is thrown, a touch on any subview lands on the scroll view itself, so it stops
    // the content rather than reaching a row.
    return hit && m_motion == Motion::Decelerating ? shared_from_this() : hit;
}

bool ScrollView::scrollBy(const QPointF& delta)
{
    const QPointF minimum = minimumContentOffset(), maximum = maximumContentOffset();
    // An axis that cannot scroll drops its delta, and the result is clamped, so the wheel never
    // pulls content past an edge.
    const QPointF offset = contentOffset() + QPointF(canScrollHorizontally() ? delta.x() : 0, canScrollVertically() ? delta.y() : 0);
    const QPointF target(std::clamp(offset.x(), minimum.x(), maximum.x()), std::clamp(offset.y(), minimum.y(), maximum.y()));
    // Returns false when the content is already at the edge, so the caller can pass the wheel
    // event on.
    if (target == contentOffset())
        return false;
    stopMotion();
    showIndicators();
    moveTo(target);
    hideIndicatorsLater();
    std::weak_ptr<View> weak = weak_from_this();
    m_wheelEnd.cancel();
    // Each wheel step cancels and restarts the pause timer. When the wheel goes quiet with no
    // finger and no motion, the delegate hears scrollViewDidEndDecelerating, as it would at the
    // end of a throw.
    m_wheelEnd = base::after(wheelPause, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (self && !self->m_tracking && self->m_motion == Motion::None)
            self->tell([&](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*self); });
    });
    return true;
}

void ScrollView::scrollRectToVisible(const QRectF& rect, bool animated)
{
    const QRectF visible = bounds();
    QPointF offset = visible.topLeft();
    // On each axis the rect's far end is brought into view first and then its near end, so the
    // near end wins when the rect is larger than the view. For example, a view 400 high at 0 and a
    // rect from 500 to 600 give an offset of 200.
    for (int axis = 0; axis < 2; ++axis) {
        const double start = axis == 0 ? rect.left() : rect.top();
        const double end = axis == 0 ? rect.right() : rect.bottom();
        const double extent = axis == 0 ? visible.width() : visible.height();
        double value = component(offset, axis);
        if (end > value + extent)
            value = end - extent;
        if (start < value)
            value = start;
        setComponent(offset, axis, value);
    }
    const QPointF minimum = minimumContentOffset(), maximum = maximumContentOffset();
    offset = QPointF(std::clamp(offset.x(), minimum.x(), maximum.x()), std::clamp(offset.y(), minimum.y(), maximum.y()));
    setContentOffset(offset, animated);
}

void ScrollView::scrollToTop()
{
    if (!m_scrollsToTop)
        return;
    std::optional<bool> answer;
    if (auto delegate = m_delegate.lock())
        answer = delegate->scrollViewShouldScrollToTop(*this);
    // With no delegate or no answer, the scroll goes ahead.
    if (!answer.value_or(true))
        return;
    // toTop makes finishAnimation also send scrollViewDidScrollToTop.
    startAnimation(QPointF(contentOffset().x(), minimumContentOffset().y()), true);
}

void ScrollView::setMinimumZoomScale(double scale)
{
    m_minimumZoomScale = scale;
    // Raising the minimum above the current scale zooms in to it, and lowering the maximum below
    // it zooms out.
    if (m_zoomScale < scale)
        setZoomScale(scale);
}

void ScrollView::setMaximumZoomScale(double scale)
{
    m_maximumZoomScale = scale;
    if (m_zoomScale > scale)
        setZoomScale(scale);
}

std::shared_ptr<View> ScrollView::zoomingView() const
{
    auto delegate = m_delegate.lock();
    // const_cast because the delegate method takes a non-const scroll view.
    return delegate ? delegate->viewForZoomingInScrollView(const_cast<ScrollView&>(*this)) : nullptr;
}

bool ScrollView::canZoom() const
{
    // Zoom needs both a non-empty scale range and a view from the delegate.
    return m_maximumZoomScale > m_minimumZoomScale && zoomingView();
}

void ScrollView::setZoomScale(double scale)
{
    // Compares the clamped scale; std::max keeps the clamp range valid when the maximum lies below
    // the minimum.
    if (std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale)) == m_zoomScale)
        return;
    zoomAbout(scale, bounds().center());
}

void ScrollView::zoomAbout(double scale, const QPointF& point)
{
    // The point is in content coordinates. Dividing by the current scale gives the anchor on the
    // unscaled view, and taking away the offset gives where it sits on screen.
    zoomKeeping(scale, point / m_zoomScale, point - contentOffset());
}

void ScrollView::zoomKeeping(double scale, const QPointF& anchor, const QPointF& onScreen)
{
    // Holds the view alive through the delegate calls below.
    auto keep = shared_from_this();
    const auto view = zoomingView();
    if (!view)
        return;
    scale = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    m_zoomScale = scale;
    const QSizeF size = view->bounds().size() * scale;
    view->setTransform(QTransform::fromScale(scale, scale));
    // Centring at half the scaled size puts the scaled view's top-left at the content origin.
    view->setCenter(QPointF(size.width() / 2, size.height() / 2));
    setContentSize(size);
    // For example, an anchor of (100, 100) at scale 2 with an on-screen point of (100, 100) gives
    // an offset of (100, 100), so the same point of the view stays under the fingers.
    const QPointF offset = anchor * scale - onScreen;
    const QPointF minimum = minimumContentOffset(), maximum = maximumContentOffset();
    moveTo(QPointF(std::clamp(offset.x(), minimum.x(), maximum.x()), std::clamp(offset.y(), minimum.y(), maximum.y())));
    tell([this](ScrollViewDelegate& d) { d.scrollViewDidZoom(*this); });
}

void ScrollView::beginZooming()
{
    if (m_zooming)
        return;
    // Zooming cuts short any throw or animated scroll.
    stopMotion();
    m_zooming = true;
    const auto view = zoomingView();
    tell([&](ScrollViewDelegate& d) { d.scrollViewWillBeginZooming(*this, view.get()); });
}

void ScrollView::endZooming()
{
    // Any pending magnify timeout is dropped, so it cannot end a zoom that another gesture begins.
    m_magnifyEnd.cancel();
    if (!m_zooming)
        return;
    m_zooming = false;
    const auto view = zoomingView();
    tell([&](ScrollViewDelegate& d) { d.scrollViewDidEndZooming(*this, view.get(), m_zoomScale); });
}

void ScrollView::handlePinch()
{
    auto keep = shared_from_this();
    switch (m_pinch->state()) {
    case GestureRecognizer::State::Began:
        beginZooming();
        // The pinch scale is applied as a factor on the scale at the start of the pinch; the
        // anchor is kept in unscaled coordinates.
        m_pinchStartScale = m_zoomScale;
        m_pinchAnchor = m_pinch->locationInView(this) / m_zoomScale;
        break;
    case GestureRecognizer::State::Changed:
        // The point of the zoomed view that was between the fingers stays between them as they move.
        zoomKeeping(m_pinchStartScale * m_pinch->scale(), m_pinchAnchor, m_pinch->locationInView(this) - contentOffset());
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled:
        endZooming();
        break;
    default:
        break;
    }
}

void ScrollView::magnify(double factor, const QPointF& point)
{
    // A factor of zero or less would give no usable scale, so it is ignored.
    if (!canZoom() || factor <= 0)
        return;
    auto keep = shared_from_this();
    beginZooming();
    zoomAbout(m_zoomScale * factor, point);
    std::weak_ptr<View> weak = weak_from_this();
    m_magnifyEnd.cancel();
    // Magnify events carry no end, so the zoom ends after magnifyPause passes with no further
    // magnify call.
    m_magnifyEnd = base::after(magnifyPause, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->endZooming();
    });
}

void ScrollView::endMagnifying()
{
    endZooming();
}

void ScrollView::touchDown()
{
    m_tracking = true;
    // Remembers what the finger stopped, so touchUp can report that motion's end.
    m_caughtMotion = m_motion;
    stopMotion();
}

// A finger that caught moving content and lifts without dragging it leaves the content at rest where it caught
// it: the motion ends there, and the delegate hears so as if it had run its course. (A drag tells its own end.)
void ScrollView::touchUp()
{
    // Nothing to report when nothing was moving.
    if (m_dragging || m_caughtMotion == Motion::None)
        return;
    auto keep = shared_from_this();
    if (m_caughtMotion == Motion::Decelerating)
        tell([this](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
    else
        tell([this](ScrollViewDelegate& d) { d.scrollViewDidEndScrollingAnimation(*this); });
}

void ScrollView::handlePan()
{
    auto keep = shared_from_this();
    switch (m_pan->state()) {
    case GestureRecognizer::State::Began:
        stopMotion();
        m_dragging = true;
        // The drag starts from the current offset, and the translation is reset so Changed
        // measures from here.
        m_dragStart = contentOffset();
        m_pan->setTranslation({0, 0}, this);
        showIndicators();
        tell([this](ScrollViewDelegate& d) { d.scrollViewWillBeginDragging(*this); });
        break;
    case GestureRecognizer::State::Changed: {
        const QPointF travel = m_pan->translationInView(this);
        QPointF proposed = m_dragStart;
        if (canScrollHorizontally())
            proposed.setX(m_dragStart.x() - travel.x());
        if (canScrollVertically())
            proposed.setY(m_dragStart.y() - travel.y());
        // The content moves against the finger: a finger 30 points down lowers y by 30. Past an
        // edge, the rubber band shrinks the move.
        moveTo(rubberBanded(proposed));
        break;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
        QPointF velocity;
        // A cancelled pan keeps zero velocity, so it only springs back if the content is out of
        // bounds.
        if (m_pan->state() == GestureRecognizer::State::Ended)
            velocity = -m_pan->velocityInView(this);
        if (!canScrollHorizontally())
            velocity.setX(0);
        if (!canScrollVertically())
            velocity.setY(0);
        m_dragging = false;
        m_tracking = false;
        // For example, a velocity of (0, 8) is no throw, but content left past an edge still
        // decelerates so the spring can bring it back.
        const bool thrown = std::hypot(velocity.x(), velocity.y()) > restingVelocity;
        const bool decelerate = thrown || isOutOfBounds();
        // The delegate hears the drag end, and whether motion follows, before deceleration begins.
        tell([&](ScrollViewDelegate& d) { d.scrollViewDidEndDragging(*this, decelerate); });
        if (decelerate)
            startDeceleration(velocity);
        else
            hideIndicatorsLater();
        break;
    }
    default:
        break;
    }
}

QPointF ScrollView::rubberBanded(const QPointF& offset) const
{
    const QPointF minimum = minimumContentOffset(), maximum = maximumContentOffset();
    QPointF result = offset;
    for (int axis = 0; axis < 2; ++axis) {
        const double value = component(offset, axis);
        const double low = component(minimum, axis), high = component(maximum, axis);
        const double extent = axis == 0 ? bounds().width() : bounds().height();
        double banded = value;
        // Without bouncing, the content is pinned at the edge instead.
        if (value < low)
            banded = m_bounces ? low - rubberBand(low - value, extent) : low;
        else if (value > high)
            banded = m_bounces ? high + rubberBand(value - high, extent) : high;
        setComponent(result, axis, banded);
    }
    return result;
}

// A motion cut short (a jump, a finger that catches the content) leaves the scroll bars it showed to fade as
// its end would; a drag or a new motion shows them again.
void ScrollView::stopMotion()
{
    m_timer.cancel();
    // Only a motion that was running schedules the scroll bars to fade.
    const bool moving = m_motion != Motion::None;
    m_motion = Motion::None;
    m_decelerating = false;
    if (moving)
        hideIndicatorsLater();
}

void ScrollView::startDeceleration(const QPointF& velocity)
{
    stopMotion();
    m_velocity = velocity;
    m_motion = Motion::Decelerating;
    m_decelerating = true;
    // Starting the clock here makes the first step's dt run from this moment.
    m_lastStep = base::now();
    tell([this](ScrollViewDelegate& d) { d.scrollViewWillBeginDecelerating(*this); });
    // A delegate that moved the content has stopped this motion, so no timer is started.
    if (m_motion != Motion::Decelerating)
        return;   // a delegate moved the content itself
    std::weak_ptr<View> weak = weak_from_this();
    m_timer = base::every(frameInterval, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->step();
    });
}

void ScrollView::startAnimation(const QPointF& target, bool toTop)
{
    stopMotion();
    // A target already reached runs no animation, but a scroll to the top is still reported.
    if (target == contentOffset()) {
        if (toTop)
            tell([this](ScrollViewDelegate& d) { d.scrollViewDidScrollToTop(*this); });
        return;
    }
    m_motion = Motion::Animating;
    m_animationFrom = contentOffset();
    m_animationTo = target;
    m_animationBegin = m_lastStep = base::now();
    m_animationToTop = toTop;
    showIndicators();
    std::weak_ptr<View> weak = weak_from_this();
    m_timer = base::every(frameInterval, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->step();
    });
}

void ScrollView::step()
{
    auto keep = shared_from_this();
    const double now = base::now();
    // dt is kept non-negative, in case the clock reads earlier than the last step.
    const double dt = std::max(0.0, now - m_lastStep);
    m_lastStep = now;
    if (m_motion == Motion::Decelerating) {
        if (stepDeceleration(dt))
            finishDeceleration();
    } else if (m_motion == Motion::Animating) {
        // t is the elapsed fraction of animationDuration; half way through, the eased position is
        // also half way.
        const double t = std::clamp((now - m_animationBegin) / animationDuration, 0.0, 1.0);
        moveTo(m_animationFrom + (m_animationTo - m_animationFrom) * easeInOut(t));
        // moveTo calls the delegate, which may have started another motion; only a still-running
        // animation is finished.
        if (t >= 1 && m_motion == Motion::Animating)
            finishAnimation();
    }
}

// Advances thrown content by dt: it slows by the deceleration rate inside the edges, and past an edge a
// critically damped spring pulls it back. True once it rests.
bool ScrollView::stepDeceleration(double dt)
{
    const QPointF minimum = minimumContentOffset(), maximum = maximumContentOffset();
    QPointF offset = contentOffset();
    bool resting = true;
    // For example, a dt of 0.05 gives 6 substeps of about 8.3 ms each, which keeps the spring
    // stable after a late timer tick.
    const int substeps = std::max(1, int(std::ceil(dt / (frameInterval / 2))));
    const double h = dt / substeps;
    for (int axis = 0; axis < 2; ++axis) {
        const bool scrollable = axis == 0 ? canScrollHorizontally() : canScrollVertically();
        double position = component(offset, axis), velocity = component(m_velocity, axis);
        const double low = component(minimum, axis), high = component(maximum, axis);
        if (!scrollable) {
            setComponent(m_velocity, axis, 0);
            continue;
        }
        for (int i = 0; i < substeps; ++i) {
            if (position < low || position > high) {
                const double edge = position < low ? low : high;
                if (!m_bounces) {
                    position = edge;
                    velocity = 0;
                    break;
                }
                // For example, content 10 points past the edge and at rest gets an acceleration of
                // -196 * 10 = -1960 points per second squared toward the edge.
                const double acceleration = -springRate * springRate * (position - edge) - 2 * springRate * velocity;
                velocity += acceleration * h;
                position += velocity * h;
                // Snaps to the edge once it is within half a point and slower than 20 points per
                // second.
                if (std::abs(position - edge) < 0.5 && std::abs(velocity) < restingVelocity * 2) {
                    position = edge;
                    velocity = 0;
                }
            } else {
                // Friction is applied per millisecond: with a rate of 0.998, an 8.3 ms substep
                // multiplies the velocity by about 0.983.
                velocity *= std::pow(m_decelerationRate, h * 1000);
                position += velocity * h;
                // Without bouncing, content that crosses an edge stops on it.
                if (!m_bounces && (position < low || position > high)) {
                    position = std::clamp(position, low, high);
                    velocity = 0;
                }
            }
        }
        const bool inside = position >= low && position <= high;
        if (inside && std::abs(velocity) < restingVelocity)
            velocity = 0;
        if (!inside || velocity != 0)
            resting = false;
        setComponent(offset, axis, position);
        setComponent(m_velocity, axis, velocity);
    }
    moveTo(offset);
    // Also false when a delegate call inside moveTo replaced this motion.
    return resting && m_motion == Motion::Decelerating;
}

void ScrollView::finishDeceleration()
{
    stopMotion();
    hideIndicatorsLater();
    tell([this](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
}

void ScrollView::finishAnimation()
{
    // Copied first, because the delegate calls below may start a new animation that overwrites it.
    const bool toTop = m_animationToTop;
    stopMotion();
    hideIndicatorsLater();
    tell([this](ScrollViewDelegate& d) { d.scrollViewDidEndScrollingAnimation(*this); });
    if (toTop)
        tell([this](ScrollViewDelegate& d) { d.scrollViewDidScrollToTop(*this); });
}

void ScrollView::flashScrollIndicators()
{
    showIndicators();
    hideIndicatorsLater();
}

void ScrollView::showIndicators()
{
    m_indicatorTimer.cancel();
    const auto makeIndicator = [this](std::shared_ptr<View>& indicator) {
        // Each scroll bar is created once, on its first show, and then reused.
        if (indicator)
            return;
        indicator = View::make();
        indicator->setBackgroundColor(QColor(0, 0, 0, 115));
        indicator->setCornerRadius(indicatorWidth / 2);
        indicator->setUserInteractionEnabled(false);
        addSubview(indicator);
    };
    makeIndicator(m_verticalIndicator);
    makeIndicator(m_horizontalIndicator);
    // Actions are disabled so the scroll bars appear at full opacity at once, without animating.
    Transaction transaction;
    transaction.setDisableActions(true);
    m_verticalIndicator->setAlpha(1);
    m_horizontalIndicator->setAlpha(1);
    setNeedsLayout();
}

void ScrollView::hideIndicatorsLater()
{
    // Both scroll bars are created together, so checking one shows whether any exist.
    if (!m_verticalIndicator)
        return;
    std::weak_ptr<View> weak = weak_from_this();
    m_indicatorTimer = base::after(0.3, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self)
            return;
        animate(0.2, [&] {
            self->m_verticalIndicator->setAlpha(0);
            self->m_horizontalIndicator->setAlpha(0);
        });
    });
}

void ScrollView::layoutSubviews()
{
    // Until the first show, there are no scroll bars to place.
    if (!m_verticalIndicator)
        return;
    const QRectF visible = bounds();
    const QSizeF content = m_contentSize;
    const QPointF minimum = minimumContentOffset(), maximum = maximumContentOffset();
    const auto place = [&](View& indicator, int axis, bool wanted) {
        const double extent = axis == 0 ? visible.width() : visible.height();
        const double contentExtent = axis == 0 ? content.width() : content.height();
        // A scroll bar shows only when the content is longer than the visible extent on its axis.
        const bool shown = wanted && contentExtent > extent;
        indicator.setHidden(!shown);
        if (!shown)
            return;
        const double track = extent - 2 * 3;
        // For example, a view 400 high over content 1600 high gives a track of 394 and a bar 98.5
        // long, never shorter than 7.
        const double length = std::max(7.0, track * std::min(1.0, extent / contentExtent));
        const double range = component(maximum, axis) - component(minimum, axis);
        // For example, an offset of 600 within a range of 0 to 1200 gives 0.5, which puts the bar
        // at 3 + 295.5 * 0.5 = 150.75.
        const double fraction = range > 0 ? std::clamp((component(visible.topLeft(), axis) - component(minimum, axis)) / range, 0.0, 1.0) : 0;
        const double along = 3 + (track - length) * fraction;
        Transaction transaction;
        transaction.setDisableActions(true);
        if (axis == 1)
            indicator.setFrame(QRectF(visible.right() - indicatorWidth - 1.5, visible.top() + along, indicatorWidth, length));
        else
            indicator.setFrame(QRectF(visible.left() + along, visible.bottom() - indicatorWidth - 1.5, length, indicatorWidth));
        // Brought to the front so content subviews added later do not cover the scroll bars.
        bringSubviewToFront(&indicator);
    };
    place(*m_verticalIndicator, 1, m_showsVertical);
    place(*m_horizontalIndicator, 0, m_showsHorizontal);
}

}
