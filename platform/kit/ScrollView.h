#pragma once

#include "platform/base/Clock.h"
#include "platform/base/DelegateList.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>

namespace kit {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

// What a scroll view tells while it moves; every method is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual std::optional<bool> scrollViewShouldScrollToTop(ScrollView&) { return std::nullopt; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    // The subview that zooms; without one the scroll view does not zoom.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View* view) { (void)view; }
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* view, double scale) { (void)view; (void)scale; }
};

// A view whose bounds origin (the content offset) moves over a larger content: dragged by a finger (its pan
// recogniser), thrown and slowed down on the clock, pulled past its edges and bounced back. Its subviews are
// the content, in content coordinates. With a view for zooming from its delegate and a maximum zoom scale above
// the minimum it also zooms that view: two fingers pinching (its pinch recogniser, which works also while
// scrolling is off), or magnify() for a desktop's ctrl + wheel and touchpad pinch. The zoomed view keeps its
// top left at the content's origin and the content size follows its scaled frame.
class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> make(const QRectF& frame = {});
    ~ScrollView() override;

    // Content speed kept per millisecond while decelerating.
    static constexpr double decelerationRateNormal = 0.998;
    static constexpr double decelerationRateFast = 0.99;
    static constexpr double animationDuration = 0.3;

    QPointF contentOffset() const { return bounds().topLeft(); }
    // Without animation the offset is taken at once (a running deceleration or animation stops there).
    void setContentOffset(const QPointF& offset, bool animated = false);
    const QSizeF& contentSize() const { return m_contentSize; }
    // A size that leaves the offset past the content's new end pulls the offset back to that end.
    void setContentSize(const QSizeF& size);
    // Room around the content; the offset runs from (-left, -top) to the content's far edge plus right/bottom.
    const EdgeInsets& contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets& insets);

    QPointF minimumContentOffset() const;
    QPointF maximumContentOffset() const;

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool shows) { changeLayout(m_showsVertical, shows); }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool shows) { changeLayout(m_showsHorizontal, shows); }
    double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double rate) { m_decelerationRate = std::clamp(rate, 0.5, 0.9999); }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }

    // True while the offset moves back within content that shrank under it: the delegate hears scrollViewDidScroll,
    // but nobody scrolled, so what answers a person's scrolling (putting the keyboard away) lets it pass.
    bool isFollowingShrunkContent() const { return m_followingShrunkContent; }
    // A finger is down on the content; it has moved it; it was thrown and the content still moves.
    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    // Where an animated scroll under way (setContentOffset animated, scrollToTop) comes to rest; none without one.
    std::optional<QPointF> scrollAnimationTarget() const
    {
        return m_motion == Motion::Animating ? std::optional<QPointF>(m_animationTo) : std::nullopt;
    }

    // Scrolls the least distance that shows rect (content coordinates).
    void scrollRectToVisible(const QRectF& rect, bool animated);
    // Scrolls to the top, animated, when scrollsToTop and the delegate agree.
    void scrollToTop();
    // Moves by delta at once, inside the edges (a mouse wheel); false when it could not move that way. The wheel's
    // scroll comes to rest as a throw does: once the wheel has paused for wheelPause, the delegate hears
    // scrollViewDidEndDecelerating (unless a finger or another motion took the content meanwhile).
    bool scrollBy(const QPointF& delta);
    static constexpr double wheelPause = 0.2;
    void flashScrollIndicators();
    // While a throw runs out, the scroll view takes a touch that comes down on it: the finger catches the content
    // and presses nothing under it. (An animated scroll the program started leaves touches to what they land on.)
    std::shared_ptr<View> hitTest(const QPointF& point) override;

    PanGestureRecognizer& panGestureRecognizer() const { return *m_pan; }
    PinchGestureRecognizer& pinchGestureRecognizer() const { return *m_pinch; }

    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double scale);
    double zoomScale() const { return m_zoomScale; }
    // Zooms about the middle of the visible area, kept within the minimum and maximum; tells scrollViewDidZoom
    // when the scale changes.
    void setZoomScale(double scale);
    // True from the start of a zoom gesture to its end.
    bool isZooming() const { return m_zooming; }
    bool canZoom() const;
    // One step of a zoom gesture without touches (ctrl + wheel, a touchpad pinch): the zoom scale times factor,
    // about point (own coordinates). The gesture ends with endMagnifying(), or after a short pause.
    void magnify(double factor, const QPointF& point);
    void endMagnifying();
    static constexpr double magnifyPause = 0.3;

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return m_delegate.lock(); }
    // Parts attached to the scroll view (pull to refresh, load more) hear the delegate's events after it.
    void addScrollObserver(std::weak_ptr<ScrollViewDelegate> observer) { m_observers.add(std::move(observer)); }
    void removeScrollObserver(const ScrollViewDelegate* observer) { m_observers.remove(observer); }

    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    explicit ScrollView(const QRectF& frame);

    void layoutSubviews() override;

    // True once a touch stopped a moving content; that touch should not select anything.
    bool touchStoppedScrolling() const { return m_caughtMotion != Motion::None; }

private:
    friend class ScrollPanGestureRecognizer;

    enum class Motion { None, Decelerating, Animating };

    template<class Fn>
    void tell(Fn&& fn)
    {
        auto keep = shared_from_this();
        if (auto delegate = m_delegate.lock())
            fn(*delegate);
        m_observers.forEach(fn);
    }

    void handlePan();
    void handlePinch();
    std::shared_ptr<View> zoomingView() const;
    void beginZooming();
    void zoomAbout(double scale, const QPointF& point);
    // anchor (the zoomed view's own point) lands on onScreen (a point of the visible area).
    void zoomKeeping(double scale, const QPointF& anchor, const QPointF& onScreen);
    void endZooming();
    void touchDown();
    void touchUp();
    void moveTo(const QPointF& offset);
    void pullBackWithinContent();
    void stopMotion();
    void startDeceleration(const QPointF& velocity);
    void startAnimation(const QPointF& target, bool toTop);
    void step();
    bool stepDeceleration(double dt);
    void finishDeceleration();
    void finishAnimation();
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    QPointF rubberBanded(const QPointF& offset) const;
    bool isOutOfBounds() const;
    void showIndicators();
    void hideIndicatorsLater();

    QSizeF m_contentSize;
    EdgeInsets m_contentInset;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_showsVertical = true;
    bool m_showsHorizontal = true;
    bool m_scrollsToTop = true;
    double m_decelerationRate = decelerationRateNormal;

    bool m_tracking = false;
    bool m_dragging = false;
    bool m_decelerating = false;
    bool m_followingShrunkContent = false;
    QPointF m_dragStart;

    Motion m_motion = Motion::None;
    Motion m_caughtMotion = Motion::None;   // the motion the last finger to come down stopped
    base::TimerHandle m_timer;
    double m_lastStep = 0;
    QPointF m_velocity;                    // content points per second
    QPointF m_animationFrom;
    QPointF m_animationTo;
    double m_animationBegin = 0;
    bool m_animationToTop = false;

    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<PinchGestureRecognizer> m_pinch;
    double m_minimumZoomScale = 1;
    double m_maximumZoomScale = 1;
    double m_zoomScale = 1;
    double m_pinchStartScale = 1;
    QPointF m_pinchAnchor;
    bool m_zooming = false;
    base::TimerHandle m_magnifyEnd;
    base::TimerHandle m_wheelEnd;
    std::shared_ptr<View> m_verticalIndicator;
    std::shared_ptr<View> m_horizontalIndicator;
    base::TimerHandle m_indicatorTimer;

    std::weak_ptr<ScrollViewDelegate> m_delegate;
    base::DelegateList<ScrollViewDelegate> m_observers;
};

}
