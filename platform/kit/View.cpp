/*
 * Keeps a tree of views and paints it. Each view has a center, bounds, transform, alpha and
 * background. Setters pass through changeAnimatable, which may start an animation, invalidates
 * cached pictures and asks the window to display. Layout flags spread upward from setNeedsLayout,
 * and layoutIfNeeded walks back down through flagged subtrees. Painting enters at renderVisible,
 * which applies the presentation transform and opacity. It then either copies a kept backing
 * picture (composeBacking) or calls renderLayer, which picks an offscreen layer for rounded clips,
 * shadows and masks, or plain renderContent. While animations run, geometry is read through the
 * presentation accessors rather than the model fields.
 */
#include "platform/kit/View.h"

#include "platform/base/Clock.h"
#include "platform/kit/Compositor.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/Window.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kit {

using detail::AnimatableProperty;
using detail::AnimatableValue;
using detail::Backing;

namespace {

// Box-blurs the alpha of image three times (close to a Gaussian of the given radius) and tints it with color.
QImage blurredShadow(const QImage& image, const QColor& color, int radius, int margin)
{
    // The output is larger than the image by margin on every side so the blur can spread past its
    // edges; a 10×10 image with margin 9 gives 28×28.
    const int w = image.width() + 2 * margin, h = image.height() + 2 * margin;
    // One float of alpha per output pixel, zero in the margin; scratch is the same-sized target of
    // each pass.
    std::vector<float> alpha(size_t(w) * size_t(h), 0.f), scratch(alpha.size());
    for (int y = 0; y < image.height(); ++y) {
        // Only the alpha channel of each source pixel is read, placed margin pixels in from the
        // top-left.
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            alpha[size_t(y + margin) * size_t(w) + size_t(x + margin)] = float(qAlpha(line[x]));
    }
    // One pass runs a sliding box average of width 2*radius+1 along every row (horizontal) or
    // every column, writes it into scratch, then swaps so alpha holds the result.
    const auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w, length = horizontal ? w : h;
        for (int l = 0; l < lines; ++l) {
            // at and out address index i of the current line in alpha and scratch, in row or
            // column order.
            const auto at = [&](int i) -> float& {
                return horizontal ? alpha[size_t(l) * size_t(w) + size_t(i)] : alpha[size_t(i) * size_t(w) + size_t(l)];
            };
            const auto out = [&](int i) -> float& {
                return horizontal ? scratch[size_t(l) * size_t(w) + size_t(i)] : scratch[size_t(i) * size_t(w) + size_t(l)];
            };
            // The window starts centred on index 0, with indices outside the line counting as
            // zero.
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? at(i) : 0.f;
            for (int i = 0; i < length; ++i) {
                out(i) = sum / float(2 * radius + 1);
                // After writing index i the window slides to i+1: index i+radius+1 joins and
                // i-radius leaves. With radius 1, out(0) = (a0+a1)/3, then a2 joins and the absent
                // a-1 leaves, giving a0..a2 for index 1.
                const int add = i + radius + 1, remove = i - radius;
                sum += (add < length ? at(add) : 0.f) - (remove >= 0 ? at(remove) : 0.f);
            }
        }
        alpha.swap(scratch);
    };
    // Three horizontal and vertical pairs of box blurs.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // a is the final coverage (0..1) times the colour's own alpha; multiplying each
            // channel by a yields premultiplied pixels.
            const float a = alpha[size_t(y) * size_t(w) + size_t(x)] / 255.f * float(color.alphaF());
            line[x] = qRgba(int(float(color.red()) * a), int(float(color.green()) * a), int(float(color.blue()) * a),
                            int(255.f * a));
        }
    }
    return shadow;
}

// How far a view may draw past its bounds (text, an image filling its view) where a picture is painted again
// in part.
constexpr double drawingMargin = 32;

// The device pixels that rect touches.
QRect wholePixels(const QRectF& rect)
{
    // Left and top round down, right and bottom round up, and one is taken off because QRect built
    // from two points includes both corners: 0.5..2.5 gives pixels 0 through 2.
    return QRect(QPoint(int(std::floor(rect.left())), int(std::floor(rect.top()))),
                 QPoint(int(std::ceil(rect.right())) - 1, int(std::ceil(rect.bottom())) - 1));
}

// The device pixels wholly inside rect (a hair's breadth of rounding error aside).
QRect innerPixels(const QRectF& rect)
{
    // Without the hair, an edge computed as 1.0000000001 instead of 1 would round up and drop a
    // whole column.
    constexpr double hair = 1e-9;
    // Edges round inward: 0.5..2.5 gives only pixel 1, and exactly 1.0..3.0 gives pixels 1 and 2.
    return QRect(QPoint(int(std::ceil(rect.left() - hair)), int(std::ceil(rect.top() - hair))),
                 QPoint(int(std::floor(rect.right() + hair)) - 1, int(std::floor(rect.bottom() + hair)) - 1));
}

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}

// Views are owned through shared_ptr from the start, as the methods below call shared_from_this
// and weak_from_this.
std::shared_ptr<View> View::make(const QRectF& frame)
{
    return std::shared_ptr<View>(new View(frame));
}

// The frame is in superview coordinates; the bounds start at the origin with the frame's size, and
// the frame's center becomes the center.
View::View(const QRectF& frame)
    : m_center(frame.center())
    , m_bounds(QPointF(0, 0), frame.size())
{
}

View::~View()
{
    // Subviews and recognizers may outlive this view, so their back-pointers are cleared.
    for (const auto& subview : m_subviews)
        subview->m_superview = nullptr;
    for (const auto& recognizer : m_recognizers)
        recognizer->m_view = nullptr;
}

QRectF View::frame() const
{
    // With no transform the frame is the bounds' size placed around the center.
    if (m_transform.isIdentity())
        return QRectF(m_center.x() - m_bounds.width() / 2, m_center.y() - m_bounds.height() / 2, m_bounds.width(),
                      m_bounds.height());
    // Otherwise the frame is the bounding box of the transformed bounds.
    return transformToSuperview().mapRect(m_bounds);
}

void View::setFrame(const QRectF& frame)
{
    // Only the center and the size are set; the bounds' origin is kept. Under a non-identity
    // transform, frame() reads back the transformed box rather than this rect.
    setCenter(frame.center());
    setBounds(QRectF(m_bounds.topLeft(), frame.size()));
}

void View::setBounds(const QRectF& bounds)
{
    if (bounds == m_bounds)
        return;
    // Only a change of size asks for layout; moving the bounds' origin alone does not.
    const bool resized = bounds.size() != m_bounds.size();
    // The animation starts from the presentation value, so one interrupted midway continues from
    // where the view shows.
    changeAnimatable(AnimatableProperty::Bounds, presentationBounds(), bounds);
    m_bounds = bounds;
    if (resized)
        setNeedsLayout();
}

void View::setCenter(const QPointF& center)
{
    if (center == m_center)
        return;
    changeAnimatable(AnimatableProperty::Center, presentationCenter(), center);
    m_center = center;
}

void View::setTransform(const QTransform& transform)
{
    if (transform == m_transform)
        return;
    changeAnimatable(AnimatableProperty::Transform, presentationTransform(), transform);
    m_transform = transform;
}

void View::setAlpha(double alpha)
{
    // Clamping comes before the comparison, so a value out of range that clamps to the stored
    // alpha changes nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha)
        return;
    changeAnimatable(AnimatableProperty::Alpha, presentationAlpha(), alpha);
    m_alpha = alpha;
}

void View::setBackgroundColor(const QColor& color)
{
    // An invalid colour is stored as transparent.
    const QColor value = color.isValid() ? color : QColor(Qt::transparent);
    if (value == m_backgroundColor)
        return;
    changeAnimatable(AnimatableProperty::BackgroundColor, presentationBackgroundColor(), value);
    m_backgroundColor = value;
}

void View::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    // Hiding changes nothing of the view's own picture, only the region of its ancestors' pictures
    // where it painted.
    m_hidden = hidden;
    invalidateAncestorBackings(true);
    if (Window* w = window())
        w->scheduleDisplay();
}

void View::addSubview(std::shared_ptr<View> view)
{
    attach(std::move(view), int(m_subviews.size()));
}

void View::insertSubview(std::shared_ptr<View> view, int index)
{
    attach(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling)
{
    insertNextTo(std::move(view), sibling, 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling)
{
    insertNextTo(std::move(view), sibling, 0);
}

// Inserts view at the sibling's index plus offset (above: 1, below: 0); at the top or bottom when the sibling
// is not a subview.
void View::insertNextTo(std::shared_ptr<View> view, const View* sibling, int offset)
{
    // A null view, or a view placed next to itself, is ignored.
    if (!view || view.get() == sibling)
        return;
    // The view leaves its old place first, so the sibling's index is read from a list without it.
    view->detachFromSuperview();
    const auto it = findSubview(sibling);
    // With a sibling that is not a subview, "above" falls back to the top (the end of the list)
    // and "below" to the bottom (index 0).
    const int end = offset ? int(m_subviews.size()) : 0;
    attach(std::move(view), it == m_subviews.end() ? end : int(it - m_subviews.begin()) + offset);
}

std::vector<std::shared_ptr<View>>::iterator View::findSubview(const View* view)
{
    return std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == view; });
}

void View::bringSubviewToFront(const View* view)
{
    if (auto it = findSubview(view); it != m_subviews.end())
        std::rotate(it, it + 1, m_subviews.end());
    setNeedsDisplay();
}

void View::sendSubviewToBack(const View* view)
{
    if (auto it = findSubview(view); it != m_subviews.end())
        std::rotate(m_subviews.begin(), it, it + 1);
    setNeedsDisplay();
}

void View::attach(std::shared_ptr<View> view, int index)
{
    // Attaching this view or any of its ancestors would make a cycle, so it is refused.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    // The window is read before detaching so notifyMovedToWindow can tell whether it changed.
    Window* oldWindow = view->window();
    // Reordering within this view does not announce a move.
    if (view->m_superview != this)
        view->willMoveToSuperview(this);
    view->detachFromSuperview();
    // An index out of range clamps to the bottom or the top.
    index = std::clamp(index, 0, int(m_subviews.size()));
    // A raw pointer is kept because the shared_ptr is moved into the list.
    View* added = view.get();
    m_subviews.insert(m_subviews.begin() + index, std::move(view));
    added->m_superview = this;
    // The arriving subtree lays itself out again; setNeedsLayout then flags this view and its
    // ancestors so layoutIfNeeded reaches it.
    added->markSubtreeNeedsLayout();
    setNeedsLayout();
    added->didMoveToSuperview();
    added->notifyMovedToWindow(oldWindow);
    setNeedsDisplay();
}

void View::detachFromSuperview()
{
    // Only the window's viewWillLeave is sent here; callers send the will/did move notifications
    // around it.
    View* parent = m_superview;
    if (!parent)
        return;
    if (Window* window = parent->window())
        window->viewWillLeave(*this);
    // Erasing from the parent's list may drop the last owner while this method still runs.
    auto keep = shared_from_this();
    // This must run while the superview link still exists, since it walks up through it; every
    // ancestor's picture is marked wholly invalid.
    invalidateAncestorBackings(false);
    m_superview = nullptr;
    std::erase_if(parent->m_subviews, [this](const auto& v) { return v.get() == this; });
    parent->setNeedsDisplay();
}

void View::removeFromSuperview()
{
    if (!m_superview)
        return;
    // Kept alive across the notifications, which run after the parent has let go of it.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    detachFromSuperview();
    didMoveToSuperview();
    notifyMovedToWindow(oldWindow);
}

void View::notifyMovedToWindow(Window* oldWindow)
{
    // An unchanged window means the whole subtree's window is unchanged too, so the recursion
    // stops here.
    if (window() == oldWindow)
        return;
    // Cached pictures belong to the old window's compositor, which gets their images back.
    dropBacking(oldWindow);
    didMoveToWindow();
    // A copy of the list, since didMoveToWindow may add or remove subviews.
    const auto subviews = m_subviews;
    for (const auto& subview : subviews)
        subview->notifyMovedToWindow(oldWindow);
}

bool View::isDescendantOf(const View* view) const
{
    // The walk begins with this view itself, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->m_superview) {
        if (v == view)
            return true;
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag)
{
    // Depth-first, this view before its subviews, each subview's subtree before the next subview.
    if (m_tag == tag)
        return shared_from_this();
    for (const auto& subview : m_subviews) {
        if (auto found = subview->viewWithTag(tag))
            return found;
    }
    return {};
}

Window* View::window() const
{
    const View* root = this;
    while (root->m_superview)
        root = root->m_superview;
    // Only a tree whose root is a Window has a window; a detached tree gives null.
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

void View::setNeedsLayout()
{
    // Every ancestor gets the subtree flag because layoutIfNeeded only descends through flagged
    // views.
    m_needsLayout = true;
    for (View* v = this; v; v = v->m_superview)
        v->m_subtreeNeedsLayout = true;
    setNeedsDisplay();
}

void View::markSubtreeNeedsLayout()
{
    // Unlike setNeedsLayout, this flags only this view and neither walks up nor asks for display;
    // attach follows it with setNeedsLayout on the parent.
    m_needsLayout = true;
    m_subtreeNeedsLayout = true;
}

void View::layoutIfNeeded()
{
    if (!m_subtreeNeedsLayout)
        return;
    // layoutSubviews may remove this view from its superview.
    auto keep = shared_from_this();
    // The flags are cleared before layoutSubviews, so a setNeedsLayout made during it stays set
    // for the next pass.
    m_subtreeNeedsLayout = false;
    if (m_needsLayout) {
        m_needsLayout = false;
        layoutSubviews();
    }
    // A copy of the list, since layout may add or remove subviews.
    const auto subviews = m_subviews;
    for (const auto& subview : subviews)
        subview->layoutIfNeeded();
}

QSizeF View::sizeThatFits(const QSizeF&) const
{
    // By default the view fits its current size, whatever the proposed size.
    return m_bounds.size();
}

void View::sizeToFit()
{
    const QRectF current = frame();
    // The frame keeps its top-left corner and takes the fitted size.
    setFrame(QRectF(current.topLeft(), sizeThatFits(current.size())));
}

void View::setNeedsDisplay()
{
    // The view's own picture and offscreen layer are dropped, and ancestors repaint just the
    // region where it paints.
    if (m_backing)
        m_backing->valid = false;
    m_offscreen.reset();
    invalidateAncestorBackings(true);
    if (Window* w = window())
        w->scheduleDisplay();
}

void View::setKeepsBackingStore(bool keeps)
{
    if (keeps == m_keepsBackingStore)
        return;
    m_keepsBackingStore = keeps;
    // Turning the store off releases any picture at once.
    if (!keeps)
        dropBacking(window());
    setNeedsDisplay();
}

void View::dropBacking(Window* from)
{
    // With a window, the image goes back to its compositor for reuse.
    if (from && m_backing)
        from->m_compositor->spare(std::move(m_backing->image));
    m_backing.reset();
    m_offscreen.reset();
}

void View::invalidateAncestorBackings(bool partly)
{
    // Where this view paints, with a margin for what a view draws past its edges, in each ancestor's
    // coordinates.
    QRectF rect = partly ? paintedExtent().adjusted(-drawingMargin, -drawingMargin, drawingMargin, drawingMargin)
                         : QRectF();
    // Each step maps the rect up one level with the presentation transform, the one it was painted
    // with.
    for (const View* v = this; v->m_superview; v = v->m_superview) {
        View* ancestor = v->m_superview;
        if (partly)
            rect = v->presentationTransformToSuperview().mapRect(rect);
        // An ancestor's offscreen layer cannot be updated in part, so it is always dropped.
        ancestor->m_offscreen.reset();
        if (Backing* backing = ancestor->m_backing.get()) {
            // A partial change only adds to the dirty rect of a valid picture; an invalid one
            // repaints in full anyway.
            if (!partly)
                backing->valid = false;
            else if (backing->valid)
                backing->dirty = backing->dirty.united(rect);
        }
    }
}

std::shared_ptr<View> View::hitTest(const QPointF& point)
{
    // The point is in this view's bounds coordinates. A subview outside its parent's bounds can
    // never be hit, since the parent's pointInside fails first.
    if (m_hidden || !m_userInteractionEnabled || m_alpha <= 0.01 || !pointInside(point))
        return {};
    // Subviews are tried from the top down, so the front-most one wins.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        const auto& subview = *it;
        bool invertible = false;
        // The point is taken into the subview's coordinates; a transform that cannot be inverted
        // (such as a zero scale) skips the subview.
        const QPointF local = subview->transformToSuperview().inverted(&invertible).map(point);
        if (!invertible)
            continue;
        if (auto hit = subview->hitTest(local))
            return hit;
    }
    return shared_from_this();
}

bool View::pointInside(const QPointF& point) const
{
    return m_bounds.contains(point);
}

QTransform View::transformToSuperview() const
{
    // The bounds' center moves to the origin, the transform applies there, and the result lands on
    // center. For bounds (0,0,100,50) and center (200,100), the point (0,0) maps to (150,75).
    const QPointF anchor = m_bounds.center();
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * m_transform
        * QTransform::fromTranslate(m_center.x(), m_center.y());
}

QTransform View::transformToRoot() const
{
    QTransform result;
    // Each transform is applied in turn up to, but not including, the root, whose own transform is
    // left out.
    for (const View* v = this; v->m_superview; v = v->m_superview)
        result = result * v->transformToSuperview();
    return result;
}

QPointF View::convertPointToView(const QPointF& point, const View* view) const
{
    const QPointF inRoot = transformToRoot().map(point);
    // A null view stands for root coordinates.
    return view ? view->transformToRoot().inverted().map(inRoot) : inRoot;
}

QPointF View::convertPointFromView(const QPointF& point, const View* view) const
{
    const QPointF inRoot = view ? view->transformToRoot().map(point) : point;
    return transformToRoot().inverted().map(inRoot);
}

QRectF View::convertRectToView(const QRectF& rect, const View* view) const
{
    QTransform t = transformToRoot();
    // One combined transform maps the rect, giving the bounding box of the result.
    if (view)
        t = t * view->transformToRoot().inverted();
    return t.mapRect(rect);
}

QRectF View::convertRectFromView(const QRectF& rect, const View* view) const
{
    QTransform t = view ? view->transformToRoot() : QTransform();
    t = t * transformToRoot().inverted();
    return t.mapRect(rect);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer)
{
    // A recognizer already on this view is ignored; one on another view is taken from it first.
    if (!recognizer || recognizer->m_view == this)
        return;
    if (recognizer->m_view)
        recognizer->m_view->removeGestureRecognizer(recognizer.get());
    recognizer->m_view = this;
    m_recognizers.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer)
{
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(), [&](const auto& r) { return r.get() == recognizer; });
    if (it == m_recognizers.end())
        return;
    // The copy keeps the recognizer alive after it leaves the list, for cancelAndReset.
    auto removed = *it;
    m_recognizers.erase(it);
    removed->m_view = nullptr;
    removed->cancelAndReset();
}

bool View::gestureRecognizerShouldBegin(const GestureRecognizer&) const
{
    return true;
}

bool View::becomeFirstResponder()
{
    Window* w = window();
    // The window decides last, and only if there is one and the view accepts.
    return w && canBecomeFirstResponder() && w->makeFirstResponder(this);
}

bool View::resignFirstResponder()
{
    Window* w = window();
    // A view that is not first responder resigns trivially.
    if (!w || w->firstResponder() != this)
        return true;
    if (!canResignFirstResponder())
        return false;
    w->clearFirstResponder();
    return true;
}

bool View::isFirstResponder() const
{
    const Window* w = window();
    return w && w->firstResponder() == this;
}

void View::changeAnimatable(AnimatableProperty property, const AnimatableValue& from, const AnimatableValue& to)
{
    // A running animation of the same property gives way first. When makeAnimation yields a new
    // one, the view registers with its group through a weak pointer and keeps it.
    interruptAnimation(property);
    detail::PropertyAnimation animation;
    if (detail::makeAnimation(property, from, to, animation)) {
        detail::registerAnimatedView(*animation.group, weak_from_this());
        m_animations.push_back(std::move(animation));
    }
    // Where the view stands and how it shows change its ancestors' pictures only; its bounds and background
    // change its own too.
    if (property == AnimatableProperty::BackgroundColor) {
        // setNeedsDisplay covers the view's own picture as well as its ancestors'.
        setNeedsDisplay();
        return;
    }
    if (property == AnimatableProperty::Bounds) {
        // A bounds change alters the view's own content, so its picture and layer go.
        if (m_backing)
            m_backing->valid = false;
        m_offscreen.reset();
    }
    // The view's old and new places both change, so ancestors' pictures are marked wholly invalid.
    invalidateAncestorBackings(false);
    if (Window* w = window())
        w->scheduleDisplay();
}

void View::interruptAnimation(AnimatableProperty property)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](const auto& a) { return a.property == property; });
    if (it == m_animations.end())
        return;
    // The group is copied out before the entry is erased, then told of the interruption.
    auto group = it->group;
    m_animations.erase(it);
    detail::animationInterrupted(group);
}

void View::removeAllAnimations()
{
    // Each animation goes through interruptAnimation, so every group hears of it.
    while (!m_animations.empty())
        interruptAnimation(m_animations.front().property);
    setNeedsDisplay();
}

void View::removeAnimationsOf(const detail::AnimationGroup* group)
{
    // Unlike interruptAnimation, the group is not told.
    std::erase_if(m_animations, [&](const auto& a) { return a.group.get() == group; });
    setNeedsDisplay();
}

AnimatableValue View::presentationValue(AnimatableProperty property, const AnimatableValue& model) const
{
    // The first animation of the property gives its value at the current time; with none, the
    // model value shows.
    for (const auto& animation : m_animations) {
        if (animation.property == property)
            return animation.valueAt(base::now());
    }
    return model;
}

QRectF View::presentationBounds() const
{
    // No animations at all is the fast path. Otherwise the variant must hold the type of the
    // property.
    return m_animations.empty() ? m_bounds : std::get<QRectF>(presentationValue(AnimatableProperty::Bounds, m_bounds));
}

QPointF View::presentationCenter() const
{
    return m_animations.empty() ? m_center : std::get<QPointF>(presentationValue(AnimatableProperty::Center, m_center));
}

QTransform View::presentationTransform() const
{
    return m_animations.empty() ? m_transform
                                : std::get<QTransform>(presentationValue(AnimatableProperty::Transform, m_transform));
}

double View::presentationAlpha() const
{
    return m_animations.empty() ? m_alpha : std::get<double>(presentationValue(AnimatableProperty::Alpha, m_alpha));
}

QColor View::presentationBackgroundColor() const
{
    return m_animations.empty()
        ? m_backgroundColor
        : std::get<QColor>(presentationValue(AnimatableProperty::BackgroundColor, m_backgroundColor));
}

QRectF View::presentationFrame() const
{
    return presentationTransformToSuperview().mapRect(presentationBounds());
}

QTransform View::presentationTransformToSuperview() const
{
    if (m_animations.empty())
        return transformToSuperview();
    // The same composition as transformToSuperview, with presentation values.
    const QPointF anchor = presentationBounds().center();
    const QPointF center = presentationCenter();
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * presentationTransform()
        * QTransform::fromTranslate(center.x(), center.y());
}

void View::draw(QPainter&, const QRectF&)
{
}

void View::render(QPainter& painter) const
{
    // What the painter can reach, in its current coordinates (the superview's).
    bool invertible = false;
    // The device's rectangle, mapped back through the painter's transform, gives what can be seen
    // in current coordinates.
    const QTransform toLocal = painter.worldTransform().inverted(&invertible);
    if (!invertible)
        return;
    QRectF visible = toLocal.mapRect(QRectF(QPointF(0, 0), QSizeF(painter.device()->width(), painter.device()->height())));
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect());
    // No compositor is passed, so no kept picture is used or made.
    renderVisible(painter, visible, nullptr);
}

void View::renderVisible(QPainter& painter, const QRectF& visibleInSuperview, detail::Compositor* compositor) const
{
    const double alpha = presentationAlpha();
    // A hidden or fully transparent view paints nothing, its subviews included.
    if (m_hidden || alpha <= 0)
        return;
    const QTransform toSuperview = presentationTransformToSuperview();
    bool invertible = false;
    const QTransform toLocal = toSuperview.inverted(&invertible);
    // A degenerate transform cannot map what is visible into the view, so it paints nothing.
    if (!invertible)
        return;
    painter.save();
    // The view's transform is combined with the painter's current one.
    painter.setTransform(toSuperview, true);
    painter.setOpacity(painter.opacity() * alpha);
    // A kept picture is used only with a compositor, with the store turned on, and when
    // composeBacking succeeds; otherwise the view paints directly, with visible mapped into its
    // own coordinates.
    if (!compositor || !m_keepsBackingStore || !composeBacking(painter, *compositor))
        renderLayer(painter, toLocal.mapRect(visibleInSuperview), compositor);
    painter.restore();
}

QImage View::snapshot(double scale) const
{
    const QRectF bounds = presentationBounds();
    // The image is the bounds' size times scale; the bounds' origin lands at the image's origin,
    // and the view's own transform and center are left out. Bounds (10,10,100,50) at scale 2 give
    // a 200×100 image.
    QImage image((bounds.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.translate(-bounds.topLeft());
    painter.setOpacity(presentationAlpha());
    renderLayer(painter, bounds, nullptr);
    return image;
}

void View::renderLayer(QPainter& painter, const QRectF& visible, detail::Compositor* compositor) const
{
    const QRectF bounds = presentationBounds();
    // A clipping view out of sight paints nothing, since its subviews cannot reach past its bounds
    // either.
    if (m_clipsToBounds && !visible.intersects(bounds))
        return;
    const bool roundedClip = m_clipsToBounds && m_cornerRadius > 0;
    if (paintsOffscreen())
        renderOffscreen(painter, bounds, visible, roundedClip, compositor);
    else
        renderContent(painter, bounds, visible, compositor);
}

bool View::composesExactly(const QTransform& world, const QRect& visible) const
{
    // Over an opaque background every later drawing blends with opaque pixels, as it does when painted
    // straight onto the device; past the background, blending twice would round otherwise (and text blends
    // with clear pixels otherwise than with opaque ones). What lies out of sight does not count.
    if (presentationBackgroundColor().alpha() != 255 || m_cornerRadius > 0)
        return false;
    // The bounds must land exactly on whole device pixels: bounds starting at device x 10.5 fail.
    const QRectF device = world.mapRect(presentationBounds());
    if (QRectF(wholePixels(device)) != device)
        return false;
    // A clipping view paints only within its bounds; any other view qualifies only if all it
    // paints within sight lies within them.
    return m_clipsToBounds || device.contains(QRectF(wholePixels(world.mapRect(paintedExtent())) & visible));
}

bool View::castsShadow() const
{
    // Only a view that does not clip casts a shadow.
    return !m_clipsToBounds && m_shadowOpacity > 0 && m_shadowColor.alpha() > 0;
}

bool View::paintsOffscreen() const
{
    return (m_clipsToBounds && m_cornerRadius > 0) || castsShadow() || m_maskView;
}

void View::setMaskView(std::shared_ptr<View> mask)
{
    if (mask == m_maskView)
        return;
    m_maskView = std::move(mask);
    setNeedsDisplay();
}

bool View::contentAnimating() const
{
    for (const auto& animation : m_animations) {
        // The view's own bounds or background, any animation of a subview or of its subtree, or
        // the mask's animations all change the picture.
        if (animation.property == AnimatableProperty::Bounds || animation.property == AnimatableProperty::BackgroundColor)
            return true;
    }
    if (m_maskView && (!m_maskView->m_animations.empty() || m_maskView->contentAnimating()))
        return true;
    return std::any_of(m_subviews.begin(), m_subviews.end(), [](const auto& subview) {
        return !subview->m_animations.empty() || subview->contentAnimating();
    });
}

QRectF View::paintedExtent() const
{
    // In the view's own coordinates: the bounds, plus every unhidden subview's painted extent
    // mapped up, unless the view clips.
    QRectF area = presentationBounds();
    if (!m_clipsToBounds) {
        for (const auto& subview : m_subviews) {
            if (!subview->m_hidden)
                area = area.united(subview->presentationTransformToSuperview().mapRect(subview->paintedExtent()));
        }
    }
    if (castsShadow()) {
        // The blur reaches three radii (of half the shadow radius, at least a device pixel) past the content.
        const double reach = 1.5 * m_shadowRadius + 3;
        // The area grows by the reach and shifts by the offset, united with the unshifted area.
        area = area.united(area.adjusted(-reach, -reach, reach, reach).translated(m_shadowOffset));
    }
    return area;
}

bool View::composeBacking(QPainter& painter, detail::Compositor& compositor) const
{
    // The picture gives the pixels painting gives when it lands on whole device pixels, unscaled and opaque:
    // the painter only scales by the picture's scale and translates, and nothing fades it.
    const QTransform world = painter.worldTransform();
    // The picture's scale is the horizontal scale, which the vertical one must match.
    const double scale = world.m11();
    QRect visible(0, 0, painter.device()->width(), painter.device()->height());
    if (painter.hasClipping())
        visible &= world.mapRect(painter.clipBoundingRect()).toAlignedRect();
    // When any condition fails, the picture is marked invalid so it is never reused stale, and the
    // caller paints directly.
    if (!detail::paintsPlainly(painter) || scale <= 0 || world.m22() != scale || contentAnimating()
        || !composesExactly(world, visible)) {
        if (m_backing)
            m_backing->valid = false;
        return false;
    }
    const QRectF area = paintedExtent();
    const QRect pixels = wholePixels(world.mapRect(area));
    // An empty picture, or one above the compositor's limit, is painted directly, leaving any kept
    // picture as it is.
    if (pixels.isEmpty() || std::int64_t(pixels.width()) * pixels.height() > detail::Compositor::largestPicture)
        return false;
    // The part of the picture that reaches the device, in the picture's own pixel coordinates.
    const QRect needed = (visible & pixels).translated(-pixels.topLeft());
    if (needed.isEmpty())
        return true;   // nothing of it reaches the device
    // The fraction of a pixel in the translation: a picture made at dx 10.25 has phase 0.25 and
    // does not serve at dx 10.5.
    const QPointF phase(world.dx() - std::floor(world.dx()), world.dy() - std::floor(world.dy()));
    if (!m_backing) {
        // Four bytes a pixel count against the compositor's budget.
        if (!compositor.canKeep(std::int64_t(pixels.width()) * pixels.height() * 4))
            return false;
        // The compositor follows the view once, when it gets its first picture or layer.
        if (!m_offscreen)
            compositor.follow(shared_from_this());
        m_backing = std::make_unique<Backing>();
    }
    Backing& backing = *m_backing;
    // Any change of geometry invalidates the whole picture; the image is replaced only when the
    // current one cannot serve the new size.
    if (backing.size != pixels.size() || backing.scale != scale || backing.phase != phase || backing.area != area) {
        if (!detail::Compositor::serves(backing.image, pixels.size())) {
            compositor.spare(std::move(backing.image));
            backing.image = compositor.image(pixels.size());
            compositor.kept(backing.image.sizeInBytes());
        }
        backing.size = pixels.size();
        backing.scale = scale;
        backing.phase = phase;
        backing.area = area;
        backing.valid = false;
    }
    if (!backing.valid) {
        // An invalid picture has nothing painted yet.
        backing.painted = QRegion();
        backing.dirty = QRectF();
    } else if (!backing.dirty.isEmpty()) {
        // A layer inside changed: whole device pixels around it paint again.
        const QRectF changed = world.mapRect(backing.dirty).translated(-pixels.topLeft());
        // The dirty rect maps to device pixels, and the whole pixels it touches paint again.
        backing.painted -= wholePixels(changed);
        backing.dirty = QRectF();
    }
    // Up to date from here on: a change made while it paints is painted on the next frame.
    backing.valid = true;
    // What can show of the picture lies within the bounds (composesExactly), where the opaque background
    // paints every pixel opaque: the picture needs no clearing first and is copied, not blended.
    const QRegion missing = QRegion(needed) - backing.painted;
    // Only pixels that are needed and not yet painted are painted, clipped to them.
    if (!missing.isEmpty()) {
        QPainter inner(&backing.image);
        inner.setRenderHints(painter.renderHints());
        inner.setClipRegion(missing);
        // The same scale as the device, moved so the picture's top-left pixel is the origin.
        inner.setTransform(QTransform(scale, 0, 0, scale, world.dx() - pixels.left(), world.dy() - pixels.top()));
        // Counted as painted before painting, per the comment above.
        backing.painted += missing;
        // Views wholly away from what is missing are left out, as painting leaves out views out of sight; the
        // margin keeps what a view draws past its edges.
        const QRectF reach = inner.worldTransform().inverted().mapRect(QRectF(missing.boundingRect()));
        renderLayer(inner, reach.adjusted(-drawingMargin, -drawingMargin, drawingMargin, drawingMargin).intersected(area),
                    &compositor);
    }
    // The compositor's frame on which the picture was last used.
    backing.frame = compositor.frame();
    painter.save();
    painter.resetTransform();
    // Source mode copies the picture's pixels over what lies beneath.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Only the needed part is drawn, back at its device position.
    painter.drawImage(needed.topLeft() + pixels.topLeft(), backing.image, needed);
    painter.restore();
    return true;
}

void View::renderContent(QPainter& painter, const QRectF& bounds, const QRectF& visible,
                         detail::Compositor* compositor) const
{
    // A view out of sight paints nothing of its own; its subviews may still reach into sight.
    const bool inSight = visible.intersects(bounds) || (bounds.isEmpty() && visible.contains(bounds.topLeft()));
    const QColor background = presentationBackgroundColor();
    // The part that subviews can show into: cut at the bounds when the view clips.
    const QRectF inner = m_clipsToBounds ? visible.intersected(bounds) : visible;
    if (inSight && background.alpha() > 0) {
        if (m_cornerRadius > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(background);
            // A rounded background is filled whole; skipping covered pixels applies to square ones
            // only.
            painter.drawRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
        } else {
            fillBackground(painter, bounds, background, inner);
        }
    }
    painter.save();
    if (m_clipsToBounds)
        painter.setClipRect(bounds, Qt::IntersectClip);
    if (inSight) {
        painter.save();
        // draw is the subclass hook and takes a non-const view.
        const_cast<View*>(this)->draw(painter, bounds);
        painter.restore();
    }
    for (const auto& subview : m_subviews)
        subview->renderVisible(painter, inner, compositor);
    painter.restore();
    if (inSight)
        drawBorder(painter, bounds);
}

bool View::paintsOpaqueBackground() const
{
    // True only when the view paints every pixel of its bounds fully opaque.
    return presentationAlpha() >= 1.0 && presentationBackgroundColor().alpha() == 255 && m_cornerRadius <= 0
        && !paintsOffscreen();
}

QRegion View::coveredBySubviews(const QPainter& painter, const QRectF& visible) const
{
    // A subview painted fully opaque over whole device pixels hides what lies beneath there, whatever it was;
    // only pixels that can show count (a subview out of sight paints nothing, and visible is cut at the
    // bounds of a view that clips).
    if (!detail::paintsPlainly(painter))
        return {};
    const QTransform& world = painter.worldTransform();
    // Only device pixels wholly inside what can be seen count.
    const QRect reach = innerPixels(world.mapRect(visible));
    QRegion covered;
    for (const auto& subview : m_subviews) {
        if (subview->m_hidden || !subview->paintsOpaqueBackground())
            continue;
        const QTransform toSuperview = subview->presentationTransformToSuperview();
        // Rotation or shear would not map the bounds to a rectangle.
        if (toSuperview.type() > QTransform::TxScale)
            continue;
        // Only pixels wholly inside the subview count, so pixels it covers only in part still get
        // the background.
        covered += innerPixels(world.mapRect(toSuperview.mapRect(subview->presentationBounds()))) & reach;
    }
    return covered;
}

void View::fillBackground(QPainter& painter, const QRectF& bounds, const QColor& background, const QRectF& visible) const
{
    const QRegion covered = coveredBySubviews(painter, visible);
    if (covered.isEmpty()) {
        // Nothing is covered, so the whole bounds are filled.
        painter.fillRect(bounds, background);
        return;
    }
    // Only the pixels the subviews leave showing are filled; they get what filling all of it gives them.
    const QTransform world = painter.worldTransform();
    const QRegion showing = QRegion(wholePixels(world.mapRect(bounds))) - covered;
    if (showing.isEmpty())
        return;
    painter.save();
    // The clip is set in device pixels and the world transform is restored before filling.
    painter.resetTransform();
    // A single rectangle is set as a clip rect rather than a region.
    if (showing.rectCount() == 1)
        painter.setClipRect(showing.boundingRect(), Qt::IntersectClip);
    else
        painter.setClipRegion(showing, Qt::IntersectClip);
    painter.setWorldTransform(world);
    painter.fillRect(bounds, background);
    painter.restore();
}

void View::drawBorder(QPainter& painter, const QRectF& bounds) const
{
    if (m_borderWidth <= 0 || m_borderColor.alpha() == 0)
        return;
    // The pen straddles its line, so the rect is inset by half the width to keep the border inside
    // the bounds, and the radius shrinks by the same amount to follow the corner. A width of 4 and
    // a radius of 10 inset by 2 with radius 8.
    const double half = m_borderWidth / 2;
    QPen pen(m_borderColor, m_borderWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double radius = std::max(0.0, m_cornerRadius - half);
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), radius, radius);
}

// Rounded clipping and shadows need the content as one picture: it is painted into a layer at the device's
// resolution, masked with antialiased corners or blurred into a shadow, then drawn back.
void View::renderOffscreen(QPainter& painter, const QRectF& bounds, const QRectF& visible, bool roundedClip,
                           detail::Compositor* compositor) const
{
    const QTransform& world = painter.worldTransform();
    // For a uniform scale s the determinant is s², so this gives s; at least 0.01.
    const double scale = std::max(0.01, std::sqrt(std::abs(world.determinant())));
    QRectF area = bounds;
    // Without a rounded clip, the layer also spans the subviews' frames.
    if (!roundedClip) {
        for (const auto& subview : m_subviews)
            area = area.united(subview->presentationFrame());
    }
    // At least one pixel each way: an area 100.3 wide at scale 2 takes 201 pixels.
    const QSize pixels(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
    // A layer too large is skipped, and the content paints directly, without rounding, shadow or
    // mask.
    if (pixels.width() * pixels.height() > 4096 * 4096)
        return renderContent(painter, bounds, visible, compositor);
    // The window keeps the layer (it depends on the scale only, not on where the view stands) until the content
    // changes; nothing keeps it while something inside animates, nor a masked one.
    const std::int64_t bytes = std::int64_t(pixels.width()) * pixels.height() * 4;
    // A layer is kept only with a compositor, while nothing inside animates, and with no mask.
    bool keep = compositor && !contentAnimating() && !m_maskView;
    // A new layer is made when there is none or when its scale or area changed.
    if (keep && (!m_offscreen || m_offscreen->scale != scale || m_offscreen->area != area)) {
        if (!m_offscreen && !m_backing)
            compositor->follow(shared_from_this());
        // Over the budget, painting goes to a scratch image for this frame only.
        keep = compositor->canKeep(bytes);
        m_offscreen.reset();
        if (keep) {
            m_offscreen = std::make_unique<Backing>();
            m_offscreen->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_offscreen->image.fill(Qt::transparent);
            m_offscreen->scale = scale;
            m_offscreen->area = area;
            m_offscreen->valid = true;
            compositor->kept(bytes);
        }
    } else if (!keep) {
        m_offscreen.reset();
    }
    QImage scratch;
    if (!keep) {
        scratch = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
    }
    QImage& layer = keep ? m_offscreen->image : scratch;
    QRect needed(QPoint(0, 0), pixels);
    if (roundedClip) {
        // Only what can show is painted (a strip of a layer coming into sight), with a margin for the smoothing
        // of the picture drawn back.
        QRectF reach = visible.intersected(area);
        if (painter.hasClipping())
            reach = reach.intersected(painter.clipBoundingRect());
        // What is visible maps into layer pixels, with two pixels to spare on each side.
        needed &= wholePixels(QRectF((reach.topLeft() - area.topLeft()) * scale, reach.size() * scale)).adjusted(-2, -2, 2, 2);
    }
    // A kept layer paints only pixels not yet painted; scratch paints all that is needed.
    const QRegion missing = keep ? QRegion(needed) - m_offscreen->painted : QRegion(needed);
    if (!missing.isEmpty()) {
        QPainter inner(&layer);
        inner.setRenderHints(painter.renderHints());
        inner.setClipRegion(missing);
        inner.scale(scale, scale);
        inner.translate(-area.topLeft());
        // Everything in the layer's area counts as visible.
        renderContent(inner, bounds, area, compositor);
        if (roundedClip) {
            // Erase what lies outside the rounded bounds, with antialiased edges.
            QPainterPath outside = roundedPath(bounds, m_cornerRadius);
            // With odd-even filling, the path covers the ring between the rounded bounds and a
            // rect just larger than the area, which DestinationOut then erases.
            outside.addRect(area.adjusted(-1, -1, 1, 1));
            outside.setFillRule(Qt::OddEvenFill);
            inner.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            inner.fillPath(outside, Qt::black);
        }
        if (m_maskView) {
            // The content keeps as much of itself as the mask's picture is opaque.
            QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
            mask.fill(Qt::transparent);
            QPainter maskPainter(&mask);
            maskPainter.setRenderHints(painter.renderHints());
            maskPainter.scale(scale, scale);
            maskPainter.translate(-area.topLeft());
            // The mask paints in the same coordinates as the content, through its own transform
            // relative to this view.
            m_maskView->renderVisible(maskPainter, area, nullptr);
            maskPainter.end();
            inner.resetTransform();
            inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            // DestinationIn scales each content pixel by the mask's alpha there.
            inner.drawImage(0, 0, mask);
        }
        if (keep) {
            m_offscreen->painted += missing;
            // The content changed, so the cached shadow is out of date.
            m_offscreen->shadow = QImage();
        }
    }
    if (keep && compositor)
        m_offscreen->frame = compositor->frame();
    if (castsShadow()) {
        QColor color = m_shadowColor;
        color.setAlphaF(float(color.alphaF() * m_shadowOpacity));
        // The blur's box radius is half the shadow radius in device pixels, at least 1: a shadow
        // radius of 10 at scale 2 gives radius 10 and margin 30.
        const int radius = std::max(1, int(std::lround(m_shadowRadius * scale / 2)));
        const int margin = 3 * radius;
        // A kept layer reuses its shadow until its content changes.
        QImage shadow = keep ? m_offscreen->shadow : QImage();
        if (shadow.isNull())
            shadow = blurredShadow(layer, color, radius, margin);
        if (keep)
            m_offscreen->shadow = shadow;
        // The margin is taken back into view units, and the shadow spans the area grown by it and
        // shifted by the offset.
        const double m = margin / scale;
        painter.drawImage(area.adjusted(-m, -m, m, m).translated(m_shadowOffset), shadow);
    }
    // The painter's transform scales the layer's pixels back onto the area.
    painter.drawImage(area, layer);
}

}
