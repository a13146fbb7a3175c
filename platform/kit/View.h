#pragma once

#include "platform/kit/Animation.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Responder.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kit {

class GestureRecognizer;
class Window;

namespace detail {
struct Backing;
class Compositor;
}

// How a view fits content of another size (an image) into its bounds.
enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right, TopLeft, TopRight,
    BottomLeft, BottomRight
};

// A rectangle of the screen that draws, lays out its subviews and takes touches. Geometry is in points:
// `bounds` is the view's own coordinate space, `center` its anchor in the superview, and `transform` turns it
// about its center. Views are shared objects made by their class's `make`; a superview owns its subviews.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> make(const QRectF& frame = {});
    ~View() override;

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry; the getters give the values set last, whatever an animation shows.
    QRectF frame() const;
    void setFrame(const QRectF& frame);
    const QRectF& bounds() const { return m_bounds; }
    void setBounds(const QRectF& bounds);
    const QPointF& center() const { return m_center; }
    void setCenter(const QPointF& center);
    const QTransform& transform() const { return m_transform; }
    void setTransform(const QTransform& transform);

    // Convenience for the frame's parts.
    void setOrigin(const QPointF& origin) { setFrame(QRectF(origin, frame().size())); }
    void setSize(const QSizeF& size) { setFrame(QRectF(frame().topLeft(), size)); }

    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips) { changeDisplayed(m_clipsToBounds, clips); }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { changeDisplayed(m_cornerRadius, std::max(0.0, radius)); }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { changeDisplayed(m_borderWidth, std::max(0.0, width)); }
    const QColor& borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color) { changeDisplayed(m_borderColor, color); }

    // A blurred shadow of the view's content; views that clip to their bounds draw none.
    const QColor& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color) { changeDisplayed(m_shadowColor, color); }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity) { changeDisplayed(m_shadowOpacity, std::clamp(opacity, 0.0, 1.0)); }
    const QPointF& shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF& offset) { changeDisplayed(m_shadowOffset, offset); }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius) { changeDisplayed(m_shadowRadius, std::max(0.0, radius)); }

    // A view whose alpha, where it paints in this view's coordinates (as a subview would), is how much of this view
    // and its subviews shows; nothing shows where the mask paints nothing. The mask is no subview: it takes no
    // touches, and changes to it show at this view's next paint (its animations repaint it as they run).
    const std::shared_ptr<View>& maskView() const { return m_maskView; }
    void setMaskView(std::shared_ptr<View> mask);

    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { changeDisplayed(m_contentMode, mode); }

    // Hierarchy. Adding a view that has a superview moves it.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, int index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    Window* window() const;

    // Layout runs before the next paint, or at once with layoutIfNeeded.
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual QSizeF sizeThatFits(const QSizeF& size) const;
    void sizeToFit();

    // Asks the window for a new paint: this view's content changed. A view that keeps a backing store paints
    // again, and so does every ancestor that keeps one where this view's rendering shows in it.
    void setNeedsDisplay();

    // A view that keeps a backing store (a layer) is painted once into an image that the window composes at
    // its place on later frames until the view or a subview says it changed: moving it, scrolling it or
    // fading its ancestors does not paint it again, and a subview's change paints that subview's part only.
    // The picture is used where it gives the pixels painting gives: an opaque, square background on whole
    // device pixels, with nothing painted past the bounds, and no fade or turn of its own or above it. The
    // window drops the picture of a layer it did not show.
    bool keepsBackingStore() const { return m_keepsBackingStore; }
    void setKeepsBackingStore(bool keeps);

    // Hit testing in the view's own coordinates. Hidden views, views at alpha 0.01 or less and views without user
    // interaction take no touches, nor do their subviews. A subclass may widen pointInside.
    virtual std::shared_ptr<View> hitTest(const QPointF& point);
    virtual bool pointInside(const QPointF& point) const;

    // Coordinate conversion between views of one tree; nullptr stands for the window (the tree's root).
    QPointF convertPointToView(const QPointF& point, const View* view) const;
    QPointF convertPointFromView(const QPointF& point, const View* view) const;
    QRectF convertRectToView(const QRectF& rect, const View* view) const;
    QRectF convertRectFromView(const QRectF& rect, const View* view) const;
    // Maps own coordinates to the superview's.
    QTransform transformToSuperview() const;
    // Maps own coordinates to the root's (window) coordinates.
    QTransform transformToRoot() const;

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }
    // Asked before a recogniser over this view (attached to it or to an ancestor) begins.
    virtual bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const;

    Responder* nextResponder() const override { return m_superview; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // True for a view laid over the window's content that takes the keys while it shows (an alert): the window
    // sends them to it, not to a first responder outside it.
    virtual bool takesKeysOverContent() const { return false; }

    // What painting shows now: the model values, or those of running animations at the clock's time.
    QRectF presentationFrame() const;
    QRectF presentationBounds() const;
    QPointF presentationCenter() const;
    QTransform presentationTransform() const;
    double presentationAlpha() const;
    QColor presentationBackgroundColor() const;
    bool hasAnimations() const { return !m_animations.empty(); }
    // Stops every running animation of this view where it ends; their completions hear finished = false.
    void removeAllAnimations();

    // Paints the view and its subviews in the painter's current coordinates, taken as the superview's.
    void render(QPainter& painter) const;
    // Paints the view and its subviews in its own bounds, at scale device pixels per point.
    QImage snapshot(double scale = 2.0) const;

    // Runs after a nib has built the view, set its properties and bound its owner's outlets.
    virtual void awakeFromNib() {}

protected:
    explicit View(const QRectF& frame);

    // Setter helpers: store the value, then ask for a paint or a layout.
    template<class T, class V>
    void changeDisplayed(T& member, V&& value)
    {
        member = std::forward<V>(value);
        setNeedsDisplay();
    }
    template<class T, class V>
    void changeLayout(T& member, V&& value)
    {
        member = std::forward<V>(value);
        setNeedsLayout();
    }
    // Puts view in a slot of subviews kept in a member: the old one leaves, the new one goes in at index
    // (on top when negative).
    template<class T>
    void replaceSubview(std::shared_ptr<T>& slot, std::shared_ptr<T> view, int index = -1)
    {
        if (slot)
            slot->removeFromSuperview();
        slot = std::move(view);
        if (slot)
            insertSubview(slot, index < 0 ? int(m_subviews.size()) : index);
        setNeedsLayout();
    }

    virtual void layoutSubviews() {}
    // Draws the view's own content in rect (its bounds), above the background and below its subviews.
    virtual void draw(QPainter& painter, const QRectF& rect);

    // The window made this view its first responder, or it stopped being one (resigned, replaced, or taken
    // out of the window).
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

private:
    friend class Window;
    friend class detail::Compositor;
    friend void detail::endGroup(const std::shared_ptr<detail::AnimationGroup>& group);

    void attach(std::shared_ptr<View> view, int index);
    void insertNextTo(std::shared_ptr<View> view, const View* sibling, int offset);
    std::vector<std::shared_ptr<View>>::iterator findSubview(const View* view);
    void detachFromSuperview();
    void notifyMovedToWindow(Window* oldWindow);
    void markSubtreeNeedsLayout();
    void changeAnimatable(detail::AnimatableProperty property, const detail::AnimatableValue& from,
                          const detail::AnimatableValue& to);
    void interruptAnimation(detail::AnimatableProperty property);
    void removeAnimationsOf(const detail::AnimationGroup* group);
    detail::AnimatableValue presentationValue(detail::AnimatableProperty property,
                                              const detail::AnimatableValue& model) const;
    QTransform presentationTransformToSuperview() const;
    // visible is the part of the view's own coordinate space that can reach the device; what lies wholly
    // outside it is not painted.
    // A compositor (the window's paint) lets layers draw their backing stores; without one everything paints.
    void renderVisible(QPainter& painter, const QRectF& visibleInSuperview, detail::Compositor* compositor) const;
    void renderLayer(QPainter& painter, const QRectF& visible, detail::Compositor* compositor) const;
    void renderContent(QPainter& painter, const QRectF& bounds, const QRectF& visible,
                       detail::Compositor* compositor) const;
    void renderOffscreen(QPainter& painter, const QRectF& bounds, const QRectF& visible, bool roundedClip,
                         detail::Compositor* compositor) const;
    // Draws the backing store at the painter's place, painting it first where it is out of date; false when
    // the painter's state (a rotation, a fade, a scale other than the device's) or an animation inside asks
    // for painting as usual.
    bool composeBacking(QPainter& painter, detail::Compositor& compositor) const;
    // What the view and its subviews can paint, in its own coordinates.
    QRectF paintedExtent() const;
    bool contentAnimating() const;
    bool castsShadow() const;
    bool composesExactly(const QTransform& world, const QRect& visible) const;
    bool paintsOffscreen() const;
    // Marks the pictures of the ancestors out of date: where this view paints when partly is set (its content
    // changed, not its place), else all of them.
    void invalidateAncestorBackings(bool partly);
    // Lets the pictures go; the window they showed in keeps the memory for reuse.
    void dropBacking(Window* from);
    void drawBorder(QPainter& painter, const QRectF& bounds) const;
    // Whether the view's own background paints every pixel of its bounds opaque (its subviews may still
    // paint over it): opaque colour, unfaded, square and painted in place.
    bool paintsOpaqueBackground() const;
    // The device pixels within visible that the subviews paint over with opaque backgrounds.
    QRegion coveredBySubviews(const QPainter& painter, const QRectF& visible) const;
    // Fills the bounds with the background where the subviews do not paint over it.
    void fillBackground(QPainter& painter, const QRectF& bounds, const QColor& background, const QRectF& visible) const;

    QPointF m_center;
    QRectF m_bounds;
    QTransform m_transform;
    double m_alpha = 1.0;
    bool m_hidden = false;
    QColor m_backgroundColor = Qt::transparent;
    bool m_clipsToBounds = false;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    QColor m_shadowColor = Qt::black;
    double m_shadowOpacity = 0;
    QPointF m_shadowOffset = QPointF(0, -3);
    double m_shadowRadius = 3;
    bool m_userInteractionEnabled = true;
    int m_tag = 0;
    ContentMode m_contentMode = ContentMode::ScaleToFill;

    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    bool m_needsLayout = true;
    bool m_subtreeNeedsLayout = true;
    std::vector<detail::PropertyAnimation> m_animations;
    bool m_keepsBackingStore = false;
    mutable std::unique_ptr<detail::Backing> m_backing;
    mutable std::unique_ptr<detail::Backing> m_offscreen;   // the rounded or shadowed content, kept by a window
    std::shared_ptr<View> m_maskView;
};

}
