/*
 * Exercises a view that turns one-finger drags into mask strokes by placing it, 320 by 427 from
 * the top-left, in a 320 by 480 window and feeding touches through that window while the test
 * clock advances between them. A recording delegate turns each callback into a string, so tests
 * compare the exact order of callbacks the view sends. Tests then read the view's paths, flags,
 * demo state, hit testing and the alpha of a snapshot to check what was painted.
 */
#include "rezuraviziz/creation/MaskPaintView.h"

#include "platform/kit/ImageView.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Records callbacks in arrival order; the stop entry also says whether the last draw changed the
// mask, which tells a tap apart from a painting drag.
class RecordingDelegate : public MaskPaintViewDelegate {
public:
    void willStartPanning(MaskPaintView&) override { events << "willStart"; }
    void didStartPanning(MaskPaintView&) override { events << "didStart"; }
    void didPanFinger(MaskPaintView&) override { events << "pan"; }
    void didStopPanning(MaskPaintView& view) override
    {
        events << (view.hasChangedInTheLastDraw() ? "didStop changed" : "didStop unchanged");
    }
    void didCancelPanning(MaskPaintView&) override { events << "didCancel"; }
    void didCancelDemo(MaskPaintView&) override { events << "didCancelDemo"; }

    QStringList events;
};

class MaskPaintViewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_window = kit::Window::make(QRectF(0, 0, 320, 480));
        // View and window share their top-left origin, so points inside the view have the same
        // coordinates in both.
        m_view = MaskPaintView::make(QRectF(0, 0, 320, 427));
        m_window->addSubview(m_view);
        m_view->setDelegate(m_delegate);
    }

    // One finger from the first point through the others, then lifted; a moment passes before the next touch.
    void drag(std::initializer_list<QPointF> points)
    {
        const QPointF* p = points.begin();
        // Only the first point is converted into the view's coordinates; the moves and the lift go
        // to the window in window coordinates.
        fingerDownOn(*m_view, m_view->convertPointFromView(*p, nullptr), 0);
        for (++p; p != points.end(); ++p) {
            advance(0.016);
            m_window->touchMoved(0, *p);
        }
        // A list of one point presses and lifts at the same place, since the loop above does not
        // run.
        m_window->touchEnded(0, *(points.end() - 1));
        advance(1.0);
    }

    int alphaAt(const QPointF& point)
    {
        // Scale 1 maps each view point to one image pixel; alpha 0 means nothing is painted there.
        return qAlpha(m_view->snapshot(1.0).pixel(point.toPoint()));
    }

    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<MaskPaintView> m_view;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

}

TEST_F(MaskPaintViewTest, ATapAddsNoStroke)
{
    tapWindowPoint({50, 50}, *m_view);
    EXPECT_TRUE(m_view->paths().empty());
    EXPECT_FALSE(m_view->hasChangedInTheLastDraw());
    EXPECT_EQ(m_view->panState(), 0);
    EXPECT_EQ(m_view->lastTouchedPoint(), QPointF());
    // A tap still starts a pan and reaches the delegate, but it ends unchanged and adds no path.
    EXPECT_EQ(m_delegate->events, (QStringList{"willStart", "didStart", "didStop unchanged"}));
}

TEST_F(MaskPaintViewTest, ADragPaintsAStrokeAsWideOnScreenAsTheBrush)
{
    // The zoom is set before the drag, so the width checked below, 15, reflects the zoom at which
    // the stroke was drawn.
    m_view->setZoomScale(2.0f);
    drag({{50, 50}, {60, 55}, {80, 60}, {120, 60}, {150, 80}});
    ASSERT_EQ(m_view->paths().size(), 1u);
    const auto& stroke = m_view->paths().front();
    EXPECT_EQ(stroke->lineWidth(), 15.0f);
    EXPECT_FALSE(stroke->isEraser());
    EXPECT_FALSE(stroke->isFill());
    // The box spans the extreme touch points: x from 50 to 150 and y from 50 to 80.
    EXPECT_EQ(stroke->path().boundingRect(), QRectF(QPointF(50, 50), QPointF(150, 80)));
    EXPECT_TRUE(m_view->hasChangedInTheLastDraw());
    EXPECT_EQ(m_view->currentPath(), nullptr);
    EXPECT_EQ(m_delegate->events.front(), "willStart");
    EXPECT_TRUE(m_delegate->events.contains("pan"));
    EXPECT_EQ(m_delegate->events.back(), "didStop changed");
    // One drag starts a single pan, not one per move.
    EXPECT_EQ(m_delegate->events.count("willStart"), 1);

    // The overlay shows the painted line and nothing beside it.
    EXPECT_GT(alphaAt({100, 60}), 0);
    // (100, 100) lies 40 points below the line at y 60.
    EXPECT_EQ(alphaAt({100, 100}), 0);
}

TEST_F(MaskPaintViewTest, AFullMaskTakesNoBrushButTheEraserCutsIntoIt)
{
    m_view->selectEverything();
    // Selecting everything twice must still leave a single fill path.
    m_view->selectEverything();
    ASSERT_EQ(m_view->paths().size(), 1u);
    EXPECT_TRUE(m_view->fullScreenSelected());
    EXPECT_TRUE(m_view->paths().front()->isFill());
    EXPECT_EQ(m_view->paths().front()->path().boundingRect(), QRectF(0, 0, 320, 427));

    // With everything selected, a brush drag adds no path and does not even start a pan.
    drag({{50, 50}, {70, 70}, {100, 100}});
    EXPECT_EQ(m_view->paths().size(), 1u);
    EXPECT_FALSE(m_delegate->events.contains("willStart"));

    m_view->setIsCurrentlyErasing(true);
    // This vertical line at x 160 runs from y 20 to 300, so it covers (160, 150) while (40, 150)
    // stays filled.
    drag({{160, 20}, {160, 60}, {160, 200}, {160, 300}});
    EXPECT_FALSE(m_view->fullScreenSelected());
    ASSERT_EQ(m_view->paths().size(), 2u);
    EXPECT_TRUE(m_view->paths().back()->isEraser());
    EXPECT_EQ(alphaAt({160, 150}), 0);
    EXPECT_GT(alphaAt({40, 150}), 0);
    // The eraser clears the overlay only: what lies below the view shows through.
    m_window->setBackgroundColor(QColor(60, 90, 120));
    // The window's background colour shows unchanged, so the overlay is fully transparent where it
    // was erased.
    EXPECT_EQ(m_window->render(1.0).pixel(160, 150), qRgb(60, 90, 120));

    m_view->selectEverything();
    // One undo after selecting everything again empties the list, and a further undo on an empty
    // list keeps it empty.
    m_view->undo();
    EXPECT_TRUE(m_view->paths().empty());
    EXPECT_FALSE(m_view->fullScreenSelected());
    m_view->undo();
    EXPECT_TRUE(m_view->paths().empty());
}

TEST_F(MaskPaintViewTest, PaintingOffKeepsTheStrokeSoFarAndIgnoresTouches)
{
    fingerDownOn(*m_view, m_view->convertPointFromView({40, 40}, nullptr), 0);
    advance(0.016);
    m_window->touchMoved(0, {60, 40});
    advance(0.016);
    m_window->touchMoved(0, {90, 40});
    // The count taken here shows that nothing from now on reaches the delegate.
    const int events = int(m_delegate->events.size());
    // Disabling in the middle of a drag keeps the stroke drawn so far as a path and leaves no
    // current path.
    m_view->disablePanGesture();
    EXPECT_TRUE(m_view->panDisabled());
    EXPECT_EQ(m_view->panState(), 0);
    EXPECT_EQ(m_view->currentPath(), nullptr);
    ASSERT_EQ(m_view->paths().size(), 1u);
    EXPECT_FALSE(m_view->paths().front()->isEmpty());
    m_window->touchEnded(0, {90, 40});
    advance(1.0);
    drag({{40, 200}, {80, 200}, {120, 200}});
    EXPECT_EQ(m_view->paths().size(), 1u);
    EXPECT_EQ(int(m_delegate->events.size()), events);

    m_view->enablePanGesture();
    drag({{40, 200}, {80, 200}, {120, 200}});
    EXPECT_EQ(m_view->paths().size(), 2u);
}

TEST_F(MaskPaintViewTest, TheDemoPaintsAZigZagAndTakesItAwayAgain)
{
    m_view->startDemoAnimation();
    ASSERT_TRUE(m_view->isDemoing());
    ASSERT_NE(m_view->demoHandImageView(), nullptr);
    EXPECT_EQ(m_view->demoHandImageView()->superview(), m_view.get());
    // 79 steps of 25 ms bring the demo to its last point; the hand image sits 10 points left of
    // and 5 points above that point.
    for (int step = 1; step < 80; ++step)
        advance(0.025);
    EXPECT_EQ(m_view->lastTouchedPoint(), QPointF(200, 80));
    EXPECT_EQ(m_view->demoHandImageView()->frame().topLeft(), QPointF(190, 75));
    ASSERT_EQ(m_view->paths().size(), 1u);
    // The zigzag spans x from 80 to 200 and y from 80 to 160.
    EXPECT_EQ(m_view->paths().front()->path().boundingRect(), QRectF(80, 80, 120, 80));

    advance(0.025);
    // The finished zigzag stays shown for more than 0.9 s, and within 0.2 s more the demo removes
    // its path and every subview.
    advance(0.9);
    EXPECT_TRUE(m_view->isDemoing());
    advance(0.2);
    EXPECT_FALSE(m_view->isDemoing());
    EXPECT_TRUE(m_view->paths().empty());
    EXPECT_EQ(m_view->demoHandImageView(), nullptr);
    EXPECT_TRUE(m_view->subviews().empty());
    EXPECT_EQ(m_delegate->events.back(), "didStop unchanged");

    m_view->startDemoAnimation();
    // Once the demo has run, it does not start again.
    EXPECT_FALSE(m_view->isDemoing());
}

TEST_F(MaskPaintViewTest, ATouchEndsTheDemoAtOnce)
{
    m_view->startDemoAnimation();
    advance(0.25);
    m_delegate->events.clear();
    // A press during the demo stops it at once, sending the stop callback first and then the demo
    // cancel.
    fingerDownOn(*m_view, m_view->convertPointFromView({30, 300}, nullptr), 0);
    EXPECT_FALSE(m_view->isDemoing());
    EXPECT_TRUE(m_view->paths().empty());
    EXPECT_EQ(m_delegate->events, (QStringList{"didStop unchanged", "didCancelDemo"}));
    m_window->touchEnded(0, {30, 300});
    advance(2.0);
    EXPECT_TRUE(m_view->paths().empty());
    // A demo that was cut short does not start again either.
    m_view->startDemoAnimation();
    EXPECT_FALSE(m_view->isDemoing());
}

TEST_F(MaskPaintViewTest, TakesEveryTouchOfItsAreaButIsInsideOnlyOverVisibleSubviews)
{
    // hitTest claims every point in the bounds, up to the far corner (319, 426), yet pointInside
    // is false while there are no subviews.
    EXPECT_EQ(m_view->hitTest({10, 10}), m_view);
    EXPECT_EQ(m_view->hitTest({319, 426}), m_view);
    EXPECT_EQ(m_view->hitTest({-1, 10}), nullptr);
    EXPECT_FALSE(m_view->pointInside({10, 10}));

    auto button = kit::View::make(QRectF(0, 0, 40, 40));
    m_view->addSubview(button);
    EXPECT_TRUE(m_view->pointInside({10, 10}));
    EXPECT_FALSE(m_view->pointInside({50, 10}));
    EXPECT_EQ(m_view->hitTest({10, 10}), m_view);   // the subview itself never takes the touch
    button->setAlpha(0.5);
    // A half-transparent subview no longer counts as inside, and neither does one that takes no
    // interaction.
    EXPECT_FALSE(m_view->pointInside({10, 10}));
    button->setAlpha(1.0);
    button->setUserInteractionEnabled(false);
    EXPECT_FALSE(m_view->pointInside({10, 10}));
}
