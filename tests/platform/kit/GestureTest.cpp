/*
 * Exercises the kit gesture recognisers against one view that fills the window. Each test feeds
 * made-up touches through the Window, using tap, touchBegan/Moved/Ended or the shared drag helper,
 * and moves the test clock with advance. It then checks two records: the log of recogniser
 * actions, tagged by name and state, and the list of touch callbacks the view itself received.
 * SetUp builds a new 320x480 window and target for every test, so recognisers attached in one test
 * never see another test's touches.
 */
#include "platform/kit/Button.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/Drag.h"
#include "tests/support/AppTest.h"

#include <QStringList>

using kit::GestureRecognizer;
using kit::View;
using State = GestureRecognizer::State;

namespace {

// Records the touches a view hears.
class TouchLog : public View {
public:
    // Returns the view behind a shared pointer, the form addSubview takes and the fixture keeps.
    static std::shared_ptr<TouchLog> make(const QRectF& frame) { return std::shared_ptr<TouchLog>(new TouchLog(frame)); }
    // One entry per callback in arrival order; tests compare the whole list, so a "cancelled"
    // shows when a recogniser takes the touch away from the view.
    QStringList events;

    void touchesBegan(const kit::TouchSet&) override { events << "began"; }
    void touchesMoved(const kit::TouchSet&) override { events << "moved"; }
    void touchesEnded(const kit::TouchSet&) override { events << "ended"; }
    void touchesCancelled(const kit::TouchSet&) override { events << "cancelled"; }

private:
    using View::View;
};

class GestureTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        target = TouchLog::make({0, 0, 320, 480});
        window->addSubview(target);
    }

    // Counts the actions a recogniser sends, by state.
    template<class R>
    std::shared_ptr<R> attach(std::shared_ptr<R> recognizer, QStringList& log, const QString& name)
    {
        // The lambda holds log by reference, so the list must outlive every action this recogniser
        // can still send.
        recognizer->addAction([&log, name](GestureRecognizer& r) {
            // Indexed by the state's integer value, so this relies on the State enumerators
            // running in exactly this order from zero.
            static const char* names[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
            log << name + ":" + names[int(r.state())];
        });
        target->addGestureRecognizer(recognizer);
        return recognizer;
    }

    // Defaults are 5 moves over 0.1 s; note the helper takes seconds before steps, and advance
    // runs between moves so time passes during the drag.
    void drag(const QPointF& from, const QPointF& to, int steps = 5, double seconds = 0.1)
    {
        ::drag(*window, [this](double s) { advance(s); }, from, to, seconds, steps);
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TouchLog> target;
};

}

TEST_F(GestureTest, ASingleTapWaitsForTheDoubleTapToFail)
{
    QStringList log;
    auto doubleTap = attach(kit::TapGestureRecognizer::make(2), log, "double");
    auto singleTap = attach(kit::TapGestureRecognizer::make(1), log, "single");
    // Without this link both recognisers would end on the first tap of a double tap.
    singleTap->requireGestureRecognizerToFail(doubleTap);

    window->tap({100, 100});
    EXPECT_TRUE(log.isEmpty());   // the single tap holds back while a second tap may come
    // Just past the interval, the double tap fails, which frees the single tap to end.
    advance(kit::TapGestureRecognizer::maximumTapInterval + 0.01);
    EXPECT_EQ(log, QStringList{"single:ended"});

    log.clear();
    window->tap({100, 100});
    advance(0.2);
    // A second tap two or three points off still counts as the same place.
    window->tap({102, 101});
    EXPECT_EQ(log, QStringList{"double:ended"});
    advance(1);
    EXPECT_EQ(log, QStringList{"double:ended"});   // the single tap failed with the double's success
    // After failing, the single tap is back in Possible, not stuck in Failed, so it can take the
    // next touch.
    EXPECT_EQ(singleTap->state(), State::Possible);
}

TEST_F(GestureTest, TapsFailOnTravelAndOnExtraFingers)
{
    QStringList log;
    attach(kit::TapGestureRecognizer::make(1), log, "tap");
    // A 30-point drag is too much travel for a tap.
    drag({100, 100}, {130, 100});
    // Two fingers on a one-finger tap fail it as well.
    window->touchBegan(0, {100, 100});
    window->touchBegan(1, {150, 100});
    window->touchEnded(0, {100, 100});
    window->touchEnded(1, {150, 100});
    advance(1);
    EXPECT_TRUE(log.isEmpty());
    window->tap({10, 10});   // and it is ready again afterwards
    EXPECT_EQ(log, QStringList{"tap:ended"});

    log.clear();
    // Both recognisers are attached now; the one-finger tap fails on the second finger, so only
    // "two" logs.
    auto twoFingers = attach(kit::TapGestureRecognizer::make(1, 2), log, "two");
    window->touchBegan(0, {100, 100});
    window->touchBegan(1, {150, 100});
    window->touchEnded(0, {100, 100});
    window->touchEnded(1, {150, 100});
    EXPECT_EQ(log, QStringList{"two:ended"});
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationAndFollowsTheFinger)
{
    QStringList log;
    auto press = attach(kit::LongPressGestureRecognizer::make(0.5), log, "press");
    window->touchBegan(0, {50, 50});
    // 0.4 s is short of the 0.5 s duration; the next 0.1 s reaches it exactly.
    advance(0.4);
    EXPECT_TRUE(log.isEmpty());
    advance(0.1);
    EXPECT_EQ(log, QStringList{"press:began"});
    // Once begun, movement is reported as changed instead of failing the press.
    window->touchMoved(0, {80, 50});
    window->touchEnded(0, {80, 50});
    EXPECT_EQ(log, (QStringList{"press:began", "press:changed", "press:ended"}));
    // The view's touch was taken by the gesture.
    EXPECT_EQ(target->events, (QStringList{"began", "cancelled"}));

    log.clear();
    window->touchBegan(0, {50, 50});
    // A 30-point move before the duration fails the press.
    window->touchMoved(0, {50, 80});   // moved too far before the time
    advance(1);
    window->touchEnded(0, {50, 80});
    EXPECT_TRUE(log.isEmpty());
    // Once its touch ends, the failed press resets to Possible.
    EXPECT_EQ(press->state(), State::Possible);
}

TEST_F(GestureTest, PanReportsTranslationInTheViewsSpaceAndVelocity)
{
    QStringList log;
    auto pan = attach(kit::PanGestureRecognizer::make(), log, "pan");
    // A 2x-scaled view with interaction off: hit testing still finds target, and this view only
    // serves to convert translation into scaled coordinates.
    auto scaled = View::make({0, 0, 100, 100});
    scaled->setTransform(QTransform().scale(2, 2));
    scaled->setUserInteractionEnabled(false);
    window->addSubview(scaled);

    QPointF translation, scaledTranslation, velocity;
    pan->addAction([&](GestureRecognizer&) {
        translation = pan->translationInView(target.get());
        scaledTranslation = pan->translationInView(scaled.get());
        velocity = pan->velocityInView(nullptr);
    });
    window->touchBegan(0, {100, 100});
    // A 5-point move stays inside the pan's hysteresis.
    window->touchMoved(0, {105, 100});
    EXPECT_TRUE(log.isEmpty());   // still within the hysteresis
    // Ten 10-point moves at 0.01 s each: 100 points in 0.1 s, the 1000 points per second checked
    // below.
    for (int i = 1; i <= 10; ++i) {
        advance(0.01);
        window->touchMoved(0, {105 + 10.0 * i, 100});
    }
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "pan:began");
    // From 100 to 205 is 105 points in target; the 2x view sees half of that, 52.5.
    EXPECT_EQ(translation, QPointF(105, 0));
    EXPECT_EQ(scaledTranslation, QPointF(52.5, 0));
    EXPECT_NEAR(velocity.x(), 1000, 1);

    // Resets the origin, so the move from (205, 100) to (215, 110) reads as (10, 10).
    pan->setTranslation({0, 0}, target.get());
    window->touchMoved(0, {215, 110});
    EXPECT_EQ(translation, QPointF(10, 10));
    window->touchEnded(0, {215, 110});
    EXPECT_EQ(log.last(), "pan:ended");
    EXPECT_EQ(target->events.last(), "cancelled");
}

TEST_F(GestureTest, PinchScalesWithTheDistanceBetweenTwoFingers)
{
    QStringList log;
    auto pinch = attach(kit::PinchGestureRecognizer::make(), log, "pinch");
    // The fingers start 100 points apart.
    window->touchBegan(0, {100, 200});
    window->touchBegan(1, {200, 200});
    // At 120 points apart the pinch begins; that distance becomes scale 1.
    window->touchMoved(1, {220, 200});   // past the hysteresis: the pinch begins at scale 1
    EXPECT_EQ(log, QStringList{"pinch:began"});
    EXPECT_DOUBLE_EQ(pinch->scale(), 1.0);
    // 340 - 100 = 240, twice 120.
    window->touchMoved(1, {340, 200});
    EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
    // 340 - 280 = 60, half of 120.
    window->touchMoved(0, {280, 200});
    EXPECT_DOUBLE_EQ(pinch->scale(), 0.5);
    window->touchEnded(1, {340, 200});
    window->touchEnded(0, {280, 200});
    EXPECT_EQ(log.last(), "pinch:ended");
}

TEST_F(GestureTest, SwipesRecogniseTheirDirectionsOnly)
{
    struct Case {
        const char* name;
        QPointF to;
        double seconds;
        bool recognised;
    };
    // From (100, 100): 60 points right or left in 0.1 s succeed; the others fail on direction,
    // time, length (20 points) or slant (45 degrees).
    const Case cases[] = {
        {"right", {160, 100}, 0.1, true},
        {"left", {40, 100}, 0.1, true},
        {"up", {100, 40}, 0.1, false},
        {"too slow", {160, 100}, 1.2, false},
        {"too short", {120, 100}, 0.1, false},
        {"too slanted", {160, 160}, 0.1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        // A fresh recogniser per case, so each one starts in Possible.
        auto swipe = attach(kit::SwipeGestureRecognizer::make(kit::SwipeGestureRecognizer::Right
                                                              | kit::SwipeGestureRecognizer::Left), log, "swipe");
        drag({100, 100}, c.to, 6, c.seconds);
        EXPECT_EQ(log, c.recognised ? QStringList{"swipe:ended"} : QStringList{});
        // Removed before this case's log goes out of scope, since its action refers to that list.
        target->removeGestureRecognizer(swipe.get());
    }
}

TEST_F(GestureTest, DelayedTouchesReachTheViewOnlyWhenTheRecogniserFails)
{
    QStringList log;
    auto doubleTap = attach(kit::TapGestureRecognizer::make(2), log, "double");
    // While the double tap may still succeed, target hears nothing of the touch.
    doubleTap->setDelaysTouchesBegan(true);

    window->tap({100, 100});
    EXPECT_TRUE(target->events.isEmpty());
    advance(1);   // no second tap: the view gets the whole touch late
    EXPECT_EQ(target->events, (QStringList{"began", "ended"}));

    target->events.clear();
    window->tap({100, 100});
    window->tap({100, 100});
    EXPECT_EQ(log, QStringList{"double:ended"});
    advance(1);
    // Once the double tap succeeds, the held touches are never delivered.
    EXPECT_TRUE(target->events.isEmpty());
}

TEST_F(GestureTest, AControlKeepsItsTapFromAnAncestorsTapRecogniser)
{
    QStringList log;
    attach(kit::TapGestureRecognizer::make(1), log, "tap");
    // The button covers (10, 10) to (70, 40) inside target, so (20, 20) lands on it.
    auto button = kit::Button::make({10, 10, 60, 30});
    target->addSubview(button);
    int pressed = 0;
    button->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++pressed; });

    window->tap({20, 20});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(log.isEmpty());
    // Outside the button, the ancestor's tap recogniser gets the tap.
    window->tap({200, 200});
    EXPECT_EQ(log, QStringList{"tap:ended"});
}

TEST_F(GestureTest, ARunningPanKeepsTheTouchesFromALaterLongPress)
{
    QStringList log;
    attach(kit::PanGestureRecognizer::make(), log, "pan");
    attach(kit::LongPressGestureRecognizer::make(0.5), log, "press");
    window->touchBegan(0, {100, 100});
    window->touchMoved(0, {100, 108});   // within both recognisers' slack
    window->touchMoved(0, {100, 112});   // the pan begins; the long press fails
    // Past the press's 0.5 s, but it failed earlier, so it never begins.
    advance(1);
    window->touchEnded(0, {100, 112});
    EXPECT_EQ(log, (QStringList{"pan:began", "pan:ended"}));
}
