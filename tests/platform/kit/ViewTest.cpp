/*
 * Checks the kit view tree: subview order and reparenting, how frame, center and bounds relate
 * under transforms, converting points between views, hit testing, when layout runs, lookup by tag
 * and window, and a desktop window that scales its tree. Each test builds a fresh tree with make
 * and addSubview, changes it, and checks the results through the public accessors. Two local View
 * subclasses override pointInside and layoutSubviews so tests can widen the touch area and count
 * layout passes. The last test shows a Window in a real QWindow through the fixture's
 * showOnDesktop and sends it synthetic mouse events.
 */
#include "platform/kit/Button.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/DesktopWindow.h"
#include "tests/support/AppTest.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

using ViewTest = AppTest;
using kit::View;

namespace {

// A container whose touch area reaches beyond its bounds, as small targets need.
class WideView : public View {
public:
    // Returns the view in a shared_ptr, the form addSubview and the other tree calls take.
    static std::shared_ptr<WideView> make(const QRectF& frame) { return std::shared_ptr<WideView>(new WideView(frame)); }
    // Widens the touch area by 30 points on every side: for a 20×20 view, x from -30 to 50 in its
    // own coordinates counts as inside, which the 25- and 31-point checks below rely on.
    bool pointInside(const QPointF& point) const override { return bounds().adjusted(-30, -30, 30, 30).contains(point); }

private:
    using View::View;
};

// Counts its layoutSubviews calls so the layout test can see exactly when a pass reaches this
// view.
class CountingView : public View {
public:
    static std::shared_ptr<CountingView> make(const QRectF& frame) { return std::shared_ptr<CountingView>(new CountingView(frame)); }
    // Changed only by layoutSubviews; it starts at zero, so after the first pass it reads 1.
    int layouts = 0;

protected:
    void layoutSubviews() override { ++layouts; }

private:
    using View::View;
};

}

TEST_F(ViewTest, SubviewOrderFollowsInsertAndReorderCalls)
{
    auto parent = View::make({0, 0, 100, 100});
    auto a = View::make(), b = View::make(), c = View::make(), d = View::make();
    parent->addSubview(a);
    parent->addSubview(b);
    // Inserting below a sibling places the view just before it in the list, and inserting above
    // places it just after: c goes before a, d after a, giving c, a, d, b.
    parent->insertSubviewBelow(c, a.get());
    parent->insertSubviewAbove(d, a.get());
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, d, b}));
    // Bringing to front moves a view to the end of the list and sending to back moves it to the
    // start, so c, a, d, b becomes b, a, d, c.
    parent->bringSubviewToFront(c.get());
    parent->sendSubviewToBack(b.get());
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, a, d, c}));

    auto other = View::make();
    other->addSubview(a);   // moving a view takes it from its old superview
    EXPECT_EQ(a->superview(), other.get());
    // Since a moved, three of b, a, d, c remain.
    EXPECT_EQ(parent->subviews().size(), 3u);
    d->removeFromSuperview();
    EXPECT_EQ(d->superview(), nullptr);
    // Removing d leaves b and c in their existing order.
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, c}));

    a->addSubview(other);   // a cycle is refused
    // other is an ancestor of a, so it gets no superview.
    EXPECT_EQ(other->superview(), nullptr);
}

TEST_F(ViewTest, FrameCenterAndBoundsStayConsistent)
{
    auto view = View::make({10, 20, 100, 50});
    // frame is in the superview's coordinates and bounds is in the view's own, with origin zero
    // here; center is the frame's midpoint: (10 + 50, 20 + 25) = (60, 45).
    EXPECT_EQ(view->center(), QPointF(60, 45));
    EXPECT_EQ(view->bounds(), QRectF(0, 0, 100, 50));
    // Moving the center keeps the size, so the origin becomes the center minus half the size:
    // (-50, -25).
    view->setCenter({0, 0});
    EXPECT_EQ(view->frame(), QRectF(-50, -25, 100, 50));
    // Changing bounds resizes about the fixed center (0, 0): 20×10 gives origin (-10, -5).
    view->setBounds({0, 0, 20, 10});
    EXPECT_EQ(view->frame(), QRectF(-10, -5, 20, 10));

    // A transform turns the view about its center; the frame is the box around the result.
    view->setFrame({0, 0, 100, 50});
    // A 90° turn about (50, 25) swaps the box's width and height but keeps its center; EXPECT_NEAR
    // allows for rounding in the rotation.
    view->setTransform(QTransform().rotate(90));
    EXPECT_EQ(view->center(), QPointF(50, 25));
    const QRectF rotated = view->frame();
    EXPECT_NEAR(rotated.width(), 50, 1e-9);
    EXPECT_NEAR(rotated.height(), 100, 1e-9);
    EXPECT_NEAR(rotated.center().x(), 50, 1e-9);
}

TEST_F(ViewTest, ConvertsPointsThroughOffsetsBoundsOriginsAndTransforms)
{
    auto window = kit::Window::make();
    auto outer = View::make({100, 100, 100, 100});
    // A point p in outer maps to p - (0, 50) + (100, 100) in the window, so (0, 50) lands at (100,
    // 100).
    outer->setBounds({0, 50, 100, 100});   // scrolled down by 50
    // inner's frame is in outer's bounds coordinates: its center (20, 70) is (120, 120) in the
    // window.
    auto inner = View::make({10, 60, 20, 20});
    inner->setTransform(QTransform().scale(2, 2));
    window->addSubview(outer);
    outer->addSubview(inner);

    EXPECT_EQ(outer->convertPointToView({0, 50}, nullptr), QPointF(100, 100));
    // inner's center (20, 70) in outer is (120, 120) in the window; its scale doubles distances from it.
    EXPECT_EQ(inner->convertPointToView({10, 10}, nullptr), QPointF(120, 120));
    // Five points right of inner's bounds center (10, 10) become ten after scaling: (130, 120).
    EXPECT_EQ(inner->convertPointToView({15, 10}, nullptr), QPointF(130, 120));
    EXPECT_EQ(inner->convertPointFromView({130, 120}, nullptr), QPointF(15, 10));
    // inner's origin lies (10, 10) before its center, scaled to (20, 20): (20, 70) - (20, 20) =
    // (0, 50) in outer.
    EXPECT_EQ(inner->convertPointToView({0, 0}, outer.get()), QPointF(0, 50));
    // inner's whole 20×20 bounds, scaled twice about its center (20, 70), is the 40×40 box at (0,
    // 50).
    EXPECT_EQ(outer->convertRectFromView({0, 0, 20, 20}, inner.get()), QRectF(0, 50, 40, 40));
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndInertViews)
{
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        bool hitsChild;
    };
    // The alpha cases put the cut-off between 0.01 and 0.02.
    const Case cases[] = {
        {"plain", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alpha 0", [](View& v) { v.setAlpha(0); }, false},
        {"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, false},
        {"alpha 0.02", [](View& v) { v.setAlpha(0.02); }, true},
        {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so no change carries over to the next one.
        auto root = View::make({0, 0, 200, 200});
        auto child = View::make({50, 50, 50, 50});
        auto grandchild = View::make({0, 0, 10, 10});
        root->addSubview(child);
        child->addSubview(grandchild);
        // Only the child changes; the grandchild keeps its defaults, so the second check shows the
        // child's state decides for its whole subtree.
        c.change(*child);
        // (75, 75) lies in the child (50 to 100 in root) but not in the grandchild (50 to 60).
        EXPECT_EQ(root->hitTest({75, 75}).get(), c.hitsChild ? child.get() : root.get());
        // The subtree goes with the view.
        EXPECT_EQ(root->hitTest({55, 55}).get(), c.hitsChild ? grandchild.get() : root.get());
    }
}

TEST_F(ViewTest, HitTestingHonoursWidenedAreasAndTransforms)
{
    auto root = View::make({0, 0, 300, 300});
    // Spans x 100 to 120 in root; with the 30-point margin, touches from x 70 to 150 reach it.
    auto wide = WideView::make({100, 100, 20, 20});
    root->addSubview(wide);
    EXPECT_EQ(root->hitTest({75, 110}).get(), wide.get());    // 25 points left of it
    EXPECT_EQ(root->hitTest({69, 110}).get(), root.get());    // 31 points left of it

    // A subview reaching outside a parent's touch area is not found there.
    auto small = View::make({0, 0, 10, 10});
    // In root, outside spans 20 to 30, beyond small's 0 to 10, so the search never goes down into
    // small at (25, 25).
    auto outside = View::make({20, 20, 10, 10});
    root->addSubview(small);
    small->addSubview(outside);
    EXPECT_EQ(root->hitTest({25, 25}).get(), root.get());

    // Transformed views are hit where they are drawn.
    auto turned = View::make({200, 200, 80, 20});   // centre (240, 210)
    turned->setTransform(QTransform().rotate(90));
    root->addSubview(turned);
    EXPECT_EQ(root->hitTest({240, 245}).get(), turned.get());
    EXPECT_EQ(root->hitTest({275, 210}).get(), root.get());

    // A button's own touch insets widen it while it is enabled.
    auto button = kit::Button::make({150, 10, 20, 20});
    // Negative insets widen the 150..170 × 10..30 frame to 140..180 × 0..40, which takes in (145,
    // 20).
    button->setHitTestEdgeInsets(kit::EdgeInsets::all(-10));
    root->addSubview(button);
    EXPECT_EQ(root->hitTest({145, 20}).get(), button.get());
    button->setEnabled(false);
    EXPECT_EQ(root->hitTest({145, 20}).get(), root.get());
}

TEST_F(ViewTest, LayoutRunsOnceWhenNeededAndAfterResizes)
{
    auto window = kit::Window::make();
    auto view = CountingView::make({0, 0, 50, 50});
    window->addSubview(view);
    // The first pass lays out the newly added view; the second finds nothing pending.
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);

    view->setCenter({100, 100});   // moving does not need a layout
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setFrame({0, 0, 60, 50});
    // render runs the pending layout as well as layoutIfNeeded.
    view->setNeedsLayout();
    window->render(1);
    EXPECT_EQ(view->layouts, 2);
}

TEST_F(ViewTest, TagsAndWindowAreFoundThroughTheTree)
{
    auto window = kit::Window::make();
    auto a = View::make(), b = View::make();
    b->setTag(7);
    a->addSubview(b);
    // window() is found through the ancestors, so it is null until the tree joins a window.
    EXPECT_EQ(b->window(), nullptr);
    window->addSubview(a);
    EXPECT_EQ(b->window(), window.get());
    // viewWithTag searches the descendants; an unused tag gives null.
    EXPECT_EQ(window->viewWithTag(7), b);
    EXPECT_EQ(window->viewWithTag(8), nullptr);
}

TEST_F(ViewTest, AResizedDesktopWindowShowsTheWholeTreeUnstretchedAndClicksLandWhereItShows)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    window->setBackgroundColor(Qt::white);
    auto bottom = kit::Button::make({0, 430, 320, 50});
    int taps = 0;
    bottom->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++taps; });
    window->addSubview(bottom);
    // Null if the window could not be shown.
    QWindow* desktop = showOnDesktop(*window);
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->size(), QSize(320, 480));
    // Sends a press and a release straight to the QWindow at one point in its coordinates; the tap
    // counts only for TouchUpInside.
    const auto click = [&](const QPointF& at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(desktop, &press);
        QCoreApplication::sendEvent(desktop, &release);
        advance(1);   // no double tap
    };
    // At 1:1, (160, 455) is inside the button's band from y 430 to 480.
    click({160, 455});
    EXPECT_EQ(taps, 1);

    // Resized, the tree shows as large as fits in the middle, and the button is clicked where it is drawn.
    struct Case { QSize size; QPointF onButton; QPointF offButton; };
    // At 320×240 the tree scales by 0.5 to 160×240, starting at x 80, and the button covers y 215
    // to 240. At 640×480 the scale stays 1 and the tree spans x 160 to 480, so (60, 455) falls on
    // the side band.
    const Case cases[] = {
        {{320, 240}, {160, 228}, {160, 150}},   // half size from x 80: the button is the bottom 25 points
        {{640, 480}, {300, 455}, {60, 455}},    // as large as before, black at both sides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        desktop->resize(c.size);
        // Lets the resize be handled before the clicks.
        QCoreApplication::processEvents();
        // Reset for each size, so one click is expected per case.
        taps = 0;
        click(c.onButton);
        EXPECT_EQ(taps, 1);
        click(c.offButton);
        EXPECT_EQ(taps, 1);
    }
    window->hide();
}
