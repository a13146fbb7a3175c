#include "rezuraviziz/creation/EditorTypes.h"
#include "rezuraviziz/creation/SpeedToolbar.h"
#include "rezuraviziz/creation/TrimToolbar.h"

#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <mutex>

namespace {

using State = kit::GestureRecognizer::State;

class Notices final : public TrimToolbarDelegate, public SpeedToolbarDelegate {
public:
    void didStartPanningForTrimToolbar(TrimToolbar&) override { events << "start"; }
    void didStopPanningForTrimToolbar(TrimToolbar&) override { events << "stop"; }
    void valueDidChangeForSpeedToolbar(SpeedToolbar& toolbar) override { values.push_back(toolbar.sliderValue()); }
    QStringList events;
    std::vector<float> values;
};

class EditorToolbarsTest : public AppTest {
protected:
    // A bar over a clip of `seconds`, its thumbnails answered by `source` when given.
    std::shared_ptr<TrimToolbar> trimBar(double seconds, TrimToolbar::ThumbnailSource source = {})
    {
        const QString clip = syntheticClip({.width = 96, .height = 64, .rateNum = 10, .seconds = seconds, .sound = false});
        auto bar = TrimToolbar::loadFromNibWithRezuraviziz(nullptr);
        bar->setFrame(QRectF(0, 0, 320, kEditorToolbarHeight));
        bar->layoutIfNeeded();
        if (source)
            bar->setThumbnailSource(std::move(source));
        bar->setDelegate(notices);
        bar->updatePreviewAsset(clip);
        return bar;
    }

    // Where a finger is at x of the frames background, beside the selection's middle by dy.
    static QPointF onFrames(TrimToolbar& bar, double x, double dy = 0)
    {
        return bar.framesBackgroundView()->convertPointToView(QPointF(x, bar.selectorImageView()->frame().center().y() + dy), nullptr);
    }

    // A finger that goes down at x of the frames background and moves across it a little, so that its pan begins
    // right there.
    void press(TrimToolbar& bar, double x)
    {
        if (!bar.window()) {   // the bar goes at the top of a window the first time a finger comes
            if (!window)
                window = kit::Window::make(QRectF(0, 0, 320, 200));
            window->addSubview(bar.shared_from_this());
            window->layoutIfNeeded();
        }
        fingerDownOn(*bar.framesBackgroundView(), QPointF(x, bar.selectorImageView()->frame().center().y()), 1);
        advance(0.016);
        window->touchMoved(1, onFrames(bar, x, 12));
    }

    // One drag in the frames background from `from` to `to`, through the window, ending as `end`: lifted, or its
    // touch cancelled. A pan recogniser never fails once it began: that end is handed to the bar as the recogniser
    // reports it.
    void drag(TrimToolbar& bar, double from, double to, State end = State::Ended)
    {
        if (end == State::Failed) {
            const double y = bar.selectorImageView()->frame().center().y();
            bar.panWithState(State::Began, QPointF(from, y));
            bar.panWithState(State::Changed, QPointF((from + to) / 2, y));
            bar.panWithState(State::Changed, QPointF(to, y));
            bar.panWithState(end, QPointF(to, y));
            return;
        }
        press(bar, from);
        advance(0.016);
        window->touchMoved(1, onFrames(bar, (from + to) / 2, 12));
        advance(0.016);
        window->touchMoved(1, onFrames(bar, to, 12));
        if (end == State::Cancelled)
            window->touchCancelled(1);
        else
            window->touchEnded(1, onFrames(bar, to, 12));
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
};

}

TEST_F(EditorToolbarsTest, SpeedMappingMatchesItsTable)
{
    const std::vector<std::pair<double, double>> table = {
        {0.0, 10.0}, {0.25, 1.8182}, {0.5, 1.0}, {0.51, 0.9259}, {0.75, 0.3333}, {1.0, 0.2}};
    for (const auto& [slider, factor] : table)
        EXPECT_NEAR(MivoSpeedFactorForSliderValue(slider), factor, 1e-4) << slider;
    EXPECT_EQ(MivoSpeedFactorForSliderValue(0.5), 1.0);
}

TEST_F(EditorToolbarsTest, SpeedBarReportsOncePerReleaseAndTakesNearbyTouches)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 200));
    auto bar = SpeedToolbar::loadFromNib();
    bar->setOrigin(QPointF(0, 60));
    window->addSubview(bar);
    window->layoutIfNeeded();
    bar->setDelegate(notices);
    bar->setSliderValue(0.5f);
    EXPECT_TRUE(notices->values.empty());   // setting the value tells nobody
    EXPECT_FLOAT_EQ(bar->sliderValue(), 0.5f);
    EXPECT_EQ(bar->slider()->frame().width(), 270);
    EXPECT_EQ(bar->frame().height(), kEditorToolbarHeight);

    // The thumb is dragged to the right and held: nothing; let go: one notice.
    const QPointF thumb = fingerDownOn(*bar->slider(), QPointF(135, bar->slider()->bounds().center().y()), 0);
    advance(0.05);
    window->touchMoved(0, thumb + QPointF(40, 0));
    advance(0.05);
    window->touchMoved(0, thumb + QPointF(80, 0));
    advance(0.5);
    EXPECT_TRUE(notices->values.empty());
    window->touchEnded(0, thumb + QPointF(80, 0));
    ASSERT_EQ(notices->values.size(), 1u);
    EXPECT_GT(notices->values.front(), 0.7f);

    // A release that leaves the value as it was (a tap on the thumb, a drag back to where it started) says
    // nothing: the editor would turn the sound off and render again for a speed that did not change.
    const QPointF now = fingerDownOn(*bar->slider(), bar->slider()->thumbFrame().center(), 0);
    window->touchEnded(0, now);
    fingerDownOn(*bar->slider(), bar->slider()->thumbFrame().center(), 0);
    window->touchMoved(0, now + QPointF(30, 0));
    window->touchMoved(0, now);
    window->touchEnded(0, now);
    EXPECT_EQ(notices->values.size(), 1u);

    // The handle and the trail images are drawn, the handle a point below the trail's middle.
    const auto& slider = *bar->slider();
    const kit::Image handle = kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/Speed/SpeedHandle.png"));
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(slider.thumbFrame().size(), handle.size());
    EXPECT_EQ(slider.thumbFrame().center().y(), slider.trackRect(slider.bounds()).center().y() + 1);
    EXPECT_TRUE(slider.minimumTrackImage().isResizable());
    EXPECT_EQ(slider.maximumTrackImage().size(), kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/Speed/SpeedTrail.png")).size());
    const QImage picture = window->render(2);
    const QPointF knob = slider.convertPointToView(slider.thumbFrame().center(), nullptr);
    const QColor middle = picture.pixelColor((knob * 2).toPoint());
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.blue(), 80) << "the handle's orange centre";
    const QPointF track = slider.convertPointToView(QPointF(20, slider.trackRect(slider.bounds()).center().y()), nullptr);
    EXPECT_GT(picture.pixelColor((track * 2).toPoint()).red(), 200) << "the trail's orange line";

    // The slider takes touches 20 points beyond its bounds.
    EXPECT_TRUE(bar->slider()->pointInside(QPointF(100, -15)));
    EXPECT_FALSE(bar->slider()->pointInside(QPointF(100, -25)));
}

TEST_F(EditorToolbarsTest, TrimBarAsksForSevenEvenThumbnailsAndRevealsTheStrip)
{
    auto bar = trimBar(6.0);
    ASSERT_TRUE(runUntil([&] { return !bar->isGeneratingThumbnails() && bar->framesImageViews().size() == 7; }, 60));
    const std::vector<double> expected = {0.43, 1.29, 2.14, 3.00, 3.86, 4.71, 5.57};
    ASSERT_EQ(bar->requestedTimes().size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(bar->requestedTimes()[i].seconds(), expected[i], 0.01);
    for (const auto& view : bar->framesImageViews())
        EXPECT_FALSE(view->image().isNull());
    EXPECT_EQ(bar->selectorImageView()->alpha(), 1.0);
    EXPECT_NEAR(bar->defaultThumbnailTolerance().seconds(), 0.1, 1e-3);
}

TEST_F(EditorToolbarsTest, TrimBarRetriesWhileTheDecoderIsBusyAndStopsWhenDropped)
{
    auto busy = std::make_shared<std::map<qint64, int>>();
    auto mutex = std::make_shared<std::mutex>();
    auto bar = trimBar(2.0, [busy, mutex](const QString&, media::MediaTime time, media::MediaTime) {
        std::lock_guard lock(*mutex);
        // The third time is refused twice by a busy decoder, then answered.
        const qint64 key = std::llround(time.seconds() * 1000);
        if (std::abs(time.seconds() - 2.5 / 7 * 2) < 0.01 && (*busy)[key]++ < 2)
            return TrimThumbnailAnswer{TrimThumbnailAnswer::DecoderBusy, {}};
        QImage image(96, 64, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return TrimThumbnailAnswer{TrimThumbnailAnswer::Image, image};
    });
    ASSERT_TRUE(runUntil([&] { return bar->framesImageViews().size() == 7; }));
    EXPECT_EQ(bar->requestedTimes().size(), 9u);   // seven, then the busy one twice more
    for (const auto& view : bar->framesImageViews()) {
        ASSERT_FALSE(view->image().isNull());
        EXPECT_EQ(view->image().image().width(), view->image().image().height());   // cropped to a square
    }

    // A bar dropped while its pass runs stops it: no answer reaches it and nothing crashes.
    auto dropped = trimBar(2.0);
    std::weak_ptr<TrimToolbar> weak = dropped;
    dropped.reset();
    EXPECT_TRUE(weak.expired());
    processEvents();
}

TEST_F(EditorToolbarsTest, TrimBarSelectionMaths)
{
    auto bar = trimBar(6.0);
    EXPECT_NEAR(bar->selectorMinWidth(), 320 * 0.5 / 6, 0.01);
    EXPECT_FALSE(bar->selectedRange().isValid());   // untouched: the whole movie

    // The left handle to a quarter of the width: from 1.5 s to 0.98 of the movie.
    drag(*bar, 5, 85);
    EXPECT_NEAR(bar->selectorImageView()->frame().left(), 80, 0.01);
    auto range = bar->selectedRange();
    ASSERT_TRUE(range.isValid());
    EXPECT_NEAR(range.start.seconds(), 1.5, 0.01);
    EXPECT_NEAR(range.duration.seconds(), 4.38, 0.01);

    // Back to the far left: the whole movie again, since the right end reads 0.98.
    drag(*bar, 85, -50);
    EXPECT_EQ(bar->selectorImageView()->frame().left(), 0);
    EXPECT_FALSE(bar->selectedRange().isValid());

    // Shades cover what is not selected.
    drag(*bar, 320, 200);
    EXPECT_NEAR(bar->selectorImageView()->frame().right(), 200, 0.01);
    EXPECT_NEAR(bar->framesRightBorderView()->frame().width(), 310 - 200 + 5, 0.01);
    EXPECT_EQ(bar->framesBorderView()->frame().width(), 0);

    // The selection never gets narrower than the minimum width: the handle pushes the other end along.
    drag(*bar, 200, 10);
    EXPECT_NEAR(bar->selectorImageView()->frame().width(), bar->selectorMinWidth(), 0.01);
}

TEST_F(EditorToolbarsTest, TrimBarGrabZones)
{
    auto bar = trimBar(6.0);
    drag(*bar, 5, 60);    // left edge to 55
    drag(*bar, 315, 255); // right edge to 260: a selection 205 wide, anchors 41
    const QRectF frame = bar->selectorImageView()->frame();
    ASSERT_NEAR(frame.left(), 55, 0.01);
    ASSERT_NEAR(frame.width(), 205, 0.01);
    EXPECT_NEAR(bar->anchorsWidth(), 41, 0.01);
    const std::vector<std::pair<double, int>> cases = {
        {frame.left() - 25, TrimPanNone},   {frame.left() - 15, TrimPanLeft}, {frame.left() + 20, TrimPanLeft},
        {frame.left() + 21, TrimPanWhole},  {frame.right() - 40, TrimPanRight}, {frame.right() + 15, TrimPanRight},
        {frame.right() + 25, TrimPanNone},
    };
    for (const auto& [x, held] : cases) {
        press(*bar, x);
        EXPECT_EQ(bar->panState(), held) << x;
        window->touchEnded(1, onFrames(*bar, x, 12));
        EXPECT_EQ(bar->panState(), TrimPanNone);
        EXPECT_EQ(bar->selectorImageView()->frame(), frame);
    }
}

TEST_F(EditorToolbarsTest, TrimBarPairsEveryStartWithOneStopHoweverTheGestureEnds)
{
    auto bar = trimBar(6.0);
    // A quick series of drags gives one stop notice, 0.75 s after the last.
    drag(*bar, 5, 40);
    advance(0.5);
    drag(*bar, 40, 60);
    advance(0.5);
    EXPECT_EQ(notices->events, QStringList({"start"}));
    advance(0.3);
    EXPECT_EQ(notices->events, QStringList({"start", "stop"}));

    // A cancelled or failed gesture lets go of the selection and still ends with its stop notice.
    for (State end : {State::Cancelled, State::Failed}) {
        notices->events.clear();
        drag(*bar, 60, 70, end);
        EXPECT_EQ(bar->panState(), TrimPanNone);
        advance(0.8);
        EXPECT_EQ(notices->events, QStringList({"start", "stop"}));
        // The next gesture must grab again: a move far from the selection moves nothing.
        const QRectF before = bar->selectorImageView()->frame();
        drag(*bar, before.left() - 30, -100);
        EXPECT_EQ(bar->selectorImageView()->frame(), before);
        advance(0.8);
    }

    // A gesture that never grabs the selection still closes its start notice.
    notices->events.clear();
    drag(*bar, 20, 30);
    advance(0.8);
    EXPECT_EQ(notices->events, QStringList({"start", "stop"}));
}

TEST_F(EditorToolbarsTest, TrimBarIgnoresPansOnAVeryShortMovie)
{
    auto bar = trimBar(0.4);
    drag(*bar, 5, 100);
    advance(1.0);
    EXPECT_TRUE(notices->events.isEmpty());
    EXPECT_EQ(bar->selectorImageView()->frame().left(), 0);
    EXPECT_EQ(bar->selectorImageView()->frame().width(), 320);
}

TEST_F(EditorToolbarsTest, TrimBarFollowsAFingerThroughItsPanRecogniser)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 200));
    auto bar = trimBar(6.0);
    bar->setOrigin(QPointF(0, 100));
    window->addSubview(bar);
    window->layoutIfNeeded();
    const QPointF start = fingerDownOn(*bar->framesBackgroundView(), QPointF(4, bar->selectorImageView()->frame().center().y()), 0);
    for (int i = 1; i <= 10; ++i) {
        advance(0.016);
        window->touchMoved(0, start + QPointF(8 * i, 0));
    }
    window->touchEnded(0, start + QPointF(80, 0));
    EXPECT_EQ(bar->panState(), TrimPanNone);
    // The edge follows the finger from where the recogniser began, a few points after the touch went down.
    EXPECT_GT(bar->selectorImageView()->frame().left(), 50);
    EXPECT_LE(bar->selectorImageView()->frame().left(), 84);
    advance(0.8);
    EXPECT_EQ(notices->events, QStringList({"start", "stop"}));
}
