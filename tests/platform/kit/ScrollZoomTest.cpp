/*
 * Exercises ScrollView zooming and wheel handling. A fixture puts a 320 by 240 scroll view holding
 * a same-sized picture into a 320 by 480 window, with a ZoomingDelegate that names the picture as
 * the view to zoom and logs begin, zoom and end callbacks. Pinches arrive through the window's
 * touch calls, ctrl-wheel and touchpad gestures through a desktop QWindow, and plain turns through
 * scrollWheel. The tests then check the zoom scale, content size and offset, the point kept under
 * the fingers or pointer, and the log. Further tests check which nested view a wheel moves,
 * scroll-bar fading and offsets when content shrinks; timed endings depend on advance moving the
 * test clock.
 */
#include "platform/kit/ScrollView.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/DesktopWindow.h"
#include "tests/platform/kit/Drag.h"
#include "tests/support/AppTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <functional>

namespace {

// Zooms its picture and writes down what it hears.
class ZoomingDelegate final : public kit::ScrollViewDelegate {
public:
    // Returned as the view to zoom; a null picture leaves the scroll view nothing to zoom.
    std::shared_ptr<kit::View> picture;
    QStringList heard;

    std::shared_ptr<kit::View> viewForZoomingInScrollView(kit::ScrollView&) override { return picture; }
    void scrollViewWillBeginZooming(kit::ScrollView&, kit::View*) override { heard << "begin"; }
    void scrollViewDidZoom(kit::ScrollView&) override
    {
        // Consecutive zoom callbacks collapse into one entry, so the log does not depend on how
        // many moves a gesture takes.
        if (heard.isEmpty() || heard.last() != "zoom")
            heard << "zoom";
    }
    void scrollViewDidEndZooming(kit::ScrollView&, kit::View* view, double scale) override
    {
        // The scale goes through QString::arg, so expected strings built with the same arg match,
        // for example "end 1.2". A callback naming any view but the picture adds " (another
        // view)".
        heard << QStringLiteral("end %1").arg(scale) + (view == picture.get() ? "" : " (another view)");
    }
};

class ScrollZoomTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first. The picture has the content's full 320 by 240 size, so at
        // scale 1 the content exactly fills the scroll view and nothing can scroll.
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        scrollView = kit::ScrollView::make({0, 0, 320, 240});
        delegate->picture = kit::View::make({0, 0, 320, 240});
        scrollView->addSubview(delegate->picture);
        scrollView->setContentSize({320, 240});
        // The delegate goes in before the scroll view joins the window. The maximum of 4 opens a
        // range above 1, where the tests expect pinching in to stop.
        scrollView->setDelegate(delegate);
        scrollView->setMaximumZoomScale(4);
        window->addSubview(scrollView);
    }

    // The window's point where the picture's own point is shown.
    QPointF onScreen(const QPointF& point) const { return delegate->picture->convertPointToView(point, nullptr); }

    // Returns the QWindow that the desktop tests send Qt wheel and gesture events to.
    QWindow* desktopWindow() { return showOnDesktop(*window); }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ScrollView> scrollView;
    // Made with the fixture, so SetUp can give it its picture before handing it to the scroll
    // view.
    std::shared_ptr<ZoomingDelegate> delegate = std::make_shared<ZoomingDelegate>();
};

}

TEST_F(ScrollZoomTest, TwoFingersPinchTheViewForZoomingAboutTheirMiddle)
{
    // With scrolling off, finger motion can only be read as a pinch.
    scrollView->setScrollEnabled(false);   // zooming does not need scrolling
    window->touchBegan(0, {120, 100});
    window->touchBegan(1, {200, 100});
    window->touchMoved(0, {116, 100});
    window->touchMoved(1, {216, 100});   // 100 apart: the pinch begins here
    window->touchMoved(0, {60, 100});
    window->touchMoved(1, {260, 100});   // 200 apart: twice as large
    EXPECT_TRUE(scrollView->isZooming());
    // Scale 2 is 200 / 100 against the distance at the pinch's start, so content and picture
    // double from 320 by 240 to 640 by 480.
    EXPECT_DOUBLE_EQ(scrollView->zoomScale(), 2.0);
    EXPECT_EQ(scrollView->contentSize(), QSizeF(640, 480));
    EXPECT_EQ(delegate->picture->frame(), QRectF(0, 0, 640, 480));
    // The picture's point that was between the fingers when they began follows their middle.
    EXPECT_NEAR(onScreen({166, 100}).x(), 160, 1e-9);
    // The picture's point stays under x 160, the middle of 60 and 260, just as x 166 was the
    // middle of 116 and 216 when the pinch began.
    EXPECT_NEAR(onScreen({166, 100}).y(), 100, 1e-9);

    // 1120 apart would be 11.2 times the starting distance, so the scale stops at the maximum of
    // 4.
    window->touchMoved(0, {-400, 100});
    window->touchMoved(1, {720, 100});
    EXPECT_DOUBLE_EQ(scrollView->zoomScale(), 4.0) << "never past the maximum";
    window->touchEnded(0, {-400, 100});
    window->touchEnded(1, {720, 100});
    EXPECT_FALSE(scrollView->isZooming());
    // The repeated zoom callbacks show once, and the end reports the final scale of 4.
    EXPECT_EQ(delegate->heard, QStringList({"begin", "zoom", "end 4"}));

    // Pinching in stops at the minimum, with the picture back at the content's origin.
    window->touchBegan(0, {100, 100});
    window->touchBegan(1, {220, 100});
    window->touchMoved(1, {240, 100});
    // Going from 140 apart to 10 asks for a scale far below 1, which stops at the minimum. At 1
    // the picture fills the view again, so no offset remains.
    window->touchMoved(1, {110, 100});
    window->touchEnded(1, {110, 100});
    window->touchEnded(0, {100, 100});
    EXPECT_DOUBLE_EQ(scrollView->zoomScale(), 1.0);
    EXPECT_EQ(scrollView->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(delegate->picture->frame(), QRectF(0, 0, 320, 240));
}

TEST_F(ScrollZoomTest, NothingZoomsWithoutAViewOrARange)
{
    struct Case { const char* name; bool picture; double maximum; };
    // One case gives the delegate no view to zoom; the other has a picture but a range from 1 to
    // 1. In neither may a pinch or a magnify change the scale or reach the delegate.
    for (const Case& c : {Case{"no view", false, 4}, Case{"no range", true, 1}}) {
        SCOPED_TRACE(c.name);
        // This fresh picture is never added to the scroll view; only the delegate hands it out.
        delegate->picture = c.picture ? kit::View::make({0, 0, 320, 240}) : nullptr;
        scrollView->setMaximumZoomScale(c.maximum);
        window->touchBegan(0, {100, 100});
        window->touchBegan(1, {200, 100});
        window->touchMoved(1, {300, 100});
        window->touchEnded(1, {300, 100});
        window->touchEnded(0, {100, 100});
        // A magnify by 2 is tried as well as the pinch.
        window->magnify({100, 100}, 2);
        EXPECT_DOUBLE_EQ(scrollView->zoomScale(), 1.0);
        EXPECT_TRUE(delegate->heard.isEmpty());
    }
}

TEST_F(ScrollZoomTest, CtrlWheelAndATouchpadPinchZoomFromTheDesktopWindow)
{
    QWindow* desktop = desktopWindow();
    ASSERT_TRUE(desktop);
    const QPointF at(160, 120);
    // An angle delta of 120 is one wheel notch. With ctrl held, the notch zooms by 1.2 about the
    // pointer instead of scrolling.
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(desktop, &wheel);
    EXPECT_NEAR(scrollView->zoomScale(), 1.2, 1e-9);
    // At 1.2 the picture's y 120 lies 144 points down the content, so keeping it at window y 120
    // takes an offset of 24 rather than a scroll.
    EXPECT_NEAR(delegate->picture->convertPointFromView(at, nullptr).y(), 120, 1e-6) << "zoomed about the pointer, not scrolled";
    EXPECT_TRUE(scrollView->isZooming());
    // The wheel never sends an end phase, so the zoom ends after a magnifyPause with no events.
    advance(kit::ScrollView::magnifyPause);   // the wheel never says it ended: a pause ends it
    EXPECT_FALSE(scrollView->isZooming());
    EXPECT_EQ(delegate->heard, QStringList({"begin", "zoom", "end 1.2"}));

    delegate->heard.clear();
    const QPointingDevice* pad = QPointingDevice::primaryPointingDevice();
    QNativeGestureEvent begin(Qt::BeginNativeGesture, pad, 2, at, at, at, 0, {});
    // Each 0.5 zoom gesture multiplies the scale by 1 + 0.5, so two of them take 1.2 to 1.2 × 1.5
    // × 1.5 = 2.7.
    QNativeGestureEvent grow(Qt::ZoomNativeGesture, pad, 2, at, at, at, 0.5, {});
    QNativeGestureEvent end(Qt::EndNativeGesture, pad, 2, at, at, at, 0, {});
    for (QNativeGestureEvent* event : {&begin, &grow, &grow, &end})
        QCoreApplication::sendEvent(desktop, event);
    EXPECT_NEAR(scrollView->zoomScale(), 1.2 * 1.5 * 1.5, 1e-9);
    EXPECT_EQ(delegate->heard, QStringList({"begin", "zoom", QStringLiteral("end %1").arg(1.2 * 1.5 * 1.5)}));
    // The point under the gesture stays put.
    const QPointF picturePoint = delegate->picture->convertPointFromView(at, nullptr);
    EXPECT_NEAR(picturePoint.x(), 160, 1e-6);
    EXPECT_NEAR(picturePoint.y(), 120, 1e-6);

    const double before = scrollView->contentOffset().y();
    // A plain notch of −120 moves the content 40 points further down (the offset grows) and leaves
    // the zoom scale alone.
    QWheelEvent plain(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(desktop, &plain);
    EXPECT_DOUBLE_EQ(scrollView->contentOffset().y(), before + 40) << "without ctrl the wheel scrolls the zoomed picture";
    EXPECT_NEAR(scrollView->zoomScale(), 1.2 * 1.5 * 1.5, 1e-9);
    // Hides the kit window so the desktop window does not stay shown after the test.
    window->hide();
}

TEST_F(ScrollZoomTest, TheWheelMovesTheInnermostViewThatCanMoveAndASidewaysStripTurnsItSideways)
{
    // The page can scroll 600 points down, the list inside it 100, and the strip below 480
    // sideways. None can move on its other axis, because each content matches its frame there.
    auto page = kit::ScrollView::make({0, 0, 320, 400});
    page->setContentSize({320, 1000});
    auto list = kit::ScrollView::make({0, 100, 320, 200});
    list->setContentSize({320, 300});
    page->addSubview(list);
    auto strip = kit::ScrollView::make({0, 400, 320, 80});
    strip->setContentSize({800, 80});
    window->addSubview(page);
    window->addSubview(strip);

    struct Step { const char* name; QPointF at; QPointF delta; double list, page, strip; };
    // Each step turns the wheel at a point and gives the offsets expected after it. 40 + 80 would
    // take the list past its end of 100, so it stops there without spilling into the page, and
    // only the next turn moves the page. Over the strip, which cannot move upright, an upright
    // turn moves it sideways by the same 40, and −100 stops it at 0.
    const Step steps[] = {
        {"the list under the pointer first", {160, 150}, {0, 40}, 40, 0, 0},
        {"up to its end", {160, 150}, {0, 80}, 100, 0, 0},
        {"then the page around it", {160, 150}, {0, 40}, 100, 40, 0},
        {"back up, the list again", {160, 150}, {0, -40}, 60, 40, 0},
        {"an upright wheel moves the strip sideways", {160, 440}, {0, 40}, 60, 40, 40},
        {"and back", {160, 440}, {0, -100}, 60, 40, 0},
        {"a sideways wheel over the page moves nothing", {160, 50}, {40, 0}, 60, 40, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        window->scrollWheel(step.at, step.delta);
        EXPECT_DOUBLE_EQ(list->contentOffset().y(), step.list);
        EXPECT_DOUBLE_EQ(page->contentOffset().y(), step.page);
        EXPECT_DOUBLE_EQ(strip->contentOffset().x(), step.strip);
    }
}

TEST_F(ScrollZoomTest, TheScrollBarFadesOnceTheContentStopsHoweverItsMotionEnds)
{
    scrollView->setContentSize({320, 2000});
    scrollView->setBackgroundColor(Qt::white);
    // Whether the bar shows along the right edge.
    const auto barShown = [&] {
        const QImage picture = window->render(1.0);
        // Any pixel in column 316, within 4 points of the right edge, darker than grey 230 over
        // the white background counts as the bar.
        for (int y = 0; y < 240; ++y) {
            if (qGray(picture.pixel(316, y)) < 230)
                return true;
        }
        return false;
    };
    // A fast upward drag of 160 points in 0.05 seconds leaves the content moving after the finger
    // lifts.
    const auto throwDown = [&] { drag(*window, [&](double s) { advance(s); }, {160, 200}, {160, 40}, 0.05, 5); };
    struct Case { const char* name; std::function<void()> start, cut; };
    // Each case starts a motion one way and cuts it another. The wheel has nothing to cut and ends
    // by its own pause, a tap catches the throw, and a non-animated offset replaces the animated
    // one.
    const Case cases[] = {
        {"a wheel turn", [&] { window->scrollWheel({160, 120}, {0, 40}); }, [] {}},
        {"a throw caught by a finger that lifts where it fell", throwDown, [&] { window->tap({160, 120}); }},
        {"an animated scroll cut short by a jump", [&] { scrollView->setContentOffset({0, 600}, true); },
         [&] { scrollView->setContentOffset({0, 100}, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at the top with 2 seconds for the bar to fade, so a bar left over from
        // the previous case cannot pass the first check.
        scrollView->setContentOffset({0, 0}, false);
        advance(2);
        ASSERT_FALSE(barShown());
        c.start();
        // 0.05 seconds in, the content is still moving and the bar must show.
        advance(0.05);
        EXPECT_TRUE(barShown()) << "while the content moves";
        c.cut();
        advance(2);
        EXPECT_FALSE(barShown()) << "once it stopped";
    }
}

// A scroll view's content made smaller under its offset takes the offset back to its new end on each axis, so the
// rest of the content shows; the wheel then moves it from there.
TEST_F(ScrollZoomTest, AScrollViewWhoseContentShrinksUnderItsOffsetShowsItsNewEnd)
{
    auto page = kit::ScrollView::make({0, 0, 320, 400});
    // Content of 800 by 2000 in a 320 by 400 view ends at offset (480, 1600). The 5000-point turn
    // stops there vertically, and x is then set by hand.
    page->setContentSize({800, 2000});
    window->addSubview(page);
    window->scrollWheel({160, 200}, {0, 5000});
    page->setContentOffset({480, page->contentOffset().y()});
    ASSERT_EQ(page->contentOffset(), QPointF(480, 1600));

    page->setContentSize({500, 600});
    // New content of 500 by 600 ends at (500 − 320, 600 − 400) = (180, 200), so both axes come
    // back.
    EXPECT_EQ(page->contentOffset(), QPointF(180, 200));
    page->setContentSize({320, 300});
    // Content no larger than the view has its end at (0, 0).
    EXPECT_EQ(page->contentOffset(), QPointF(0, 0));
    page->setContentSize({320, 900});
    EXPECT_EQ(page->contentOffset(), QPointF(0, 0)) << "content that grows leaves the offset where it is";
    window->scrollWheel({160, 200}, {0, 40});
    // The wheel then moves 40 down from 0 within the 900-high content.
    EXPECT_EQ(page->contentOffset(), QPointF(0, 40));
}
