/*
 * Exercises the recording timer's pause and resume accounting, its one-shot completion callback
 * and its reset on stop, then the capture toolbar's touch reports to its delegate and its caption
 * changes with recording state. Time moves only through the fixture's advance, so every check
 * reads the timer after a known simulated span.
 */
#include "rezuraviziz/creation/CaptureToolbar.h"
#include "rezuraviziz/creation/TimerProgress.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

namespace {

class TimerProgressTest : public AppTest {};

TEST_F(TimerProgressTest, CountsRecordedTimeAcrossPausesAndEndsAtTheLimit)
{
    auto timer = TimerProgress::loadFromNib();
    EXPECT_EQ(timer->frame().width(), 70);
    int done = 0;
    // The completion callback only counts calls, so the test can show that it fires exactly once.
    timer->start([&](TimerProgress&) { ++done; });
    advance(2.0);
    timer->pause();
    // A second pause leaves the state at 2 and the elapsed time at 2.0, so repeated pauses do no
    // harm.
    timer->pause();
    EXPECT_EQ(timer->recordingState(), 2);
    EXPECT_NEAR(timer->elapsed(), 2.0, 1e-4);
    advance(5.0);   // paused time does not count
    timer->resume();
    advance(3.85);
    EXPECT_LT(timer->progress(), 1.0);
    advance(0.05);   // 5.9 s: full 2 % before the limit
    // 2 s before the pause plus 3.9 s after it gives 5.9 s, so progress is already full while the
    // callback has not fired yet.
    EXPECT_NEAR(timer->progress(), 1.0, 1e-9);
    EXPECT_EQ(done, 0);
    // Passing 6 s fires the callback once, and lastInterval reports the whole 6 s limit.
    advance(0.2);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(timer->recordingState(), 2);
    EXPECT_DOUBLE_EQ(timer->lastInterval(), 6.0);
    advance(2.0);
    EXPECT_EQ(done, 1);

    // Stopping clears both elapsed and lastInterval; a later resume does not restart the timer.
    timer->stop();
    EXPECT_EQ(timer->elapsed(), 0);
    EXPECT_EQ(timer->lastInterval(), 0);
    timer->resume();   // nothing while stopped
    EXPECT_EQ(timer->recordingState(), 0);
    timer->start({});
    advance(1.0);
    // An empty callback is accepted, and the loose tolerance allows for the timer's tick
    // granularity.
    EXPECT_NEAR(timer->lastInterval(), 1.0, 0.11);
}

// Appends each callback's name so the test can compare the whole ordered sequence.
class ToolbarRecordingDelegate : public CaptureToolbarDelegate {
public:
    void didTapUpInsideRecordingButtonForCaptureToolbar(CaptureToolbar&) override { events << "upInside"; }
    void didTapUpOutsideRecordingButtonForCaptureToolbar(CaptureToolbar&) override { events << "upOutside"; }
    void didTapDownInsideRecordingButtonForCaptureToolbar(CaptureToolbar&) override { events << "down"; }
    QStringList events;
};

TEST_F(TimerProgressTest, ToolbarReportsPressAndReleaseAndShowsItsCaption)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    auto bar = CaptureToolbar::loadFromNib();
    window->addSubview(bar);
    // Pins the bar to the bottom edge of the 320 x 480 window.
    bar->setFrame(QRectF(0, 480 - bar->frame().height(), 320, bar->frame().height()));
    auto delegate = std::make_shared<ToolbarRecordingDelegate>();
    bar->setDelegate(delegate);
    EXPECT_EQ(bar->recordTitleLabel()->text(), QStringLiteral("HOLD TO RECORD"));
    const QPointF centre = fingerDownOn(*bar, bar->bounds().center(), 1);
    window->touchEnded(1, centre);
    fingerDownOn(*bar, bar->bounds().center(), 1);
    // Point (160, 20) is near the top of the window, far above the bar, so releasing there counts
    // as outside.
    window->touchMoved(1, QPointF(160, 20));
    window->touchEnded(1, QPointF(160, 20));
    EXPECT_EQ(delegate->events, QStringList({"down", "upInside", "down", "upOutside"}));
    // State 1 shows the recording caption, and state 2 brings back the hold caption.
    bar->setRecordingState(1);
    EXPECT_EQ(bar->recordTitleLabel()->text(), QStringLiteral("RECORDING"));
    bar->setRecordingState(2);
    EXPECT_EQ(bar->recordTitleLabel()->text(), QStringLiteral("HOLD TO RECORD"));
}

}
