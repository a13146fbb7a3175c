#include "tests/creation/CreationFixtures.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/creation/VideoSelectorController.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/WindowInput.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class Capture final : public VideoSelectorControllerDelegate {
public:
    void didCompleteVideoSelection(VideoSelectorController&, const QString& path) override { exported.push_back(path); }
    void didCompleteVideoSelectionNoChanges(VideoSelectorController&, const QString& path) override { unchanged.push_back(path); }
    void didCancelVideoSelection(VideoSelectorController&) override { ++cancelled; }
    std::vector<QString> exported, unchanged;
    int cancelled = 0;
};

class ClipScreenTest : public CreationTest {
protected:
    // The screen over `movie` (at most 6 s), shown in a navigation controller, its first frame fetched.
    std::shared_ptr<VideoSelectorController> showScreen(const QString& movie)
    {
        auto screen = VideoSelectorController::controllerWithAsset(movie, 6.0f, QTransform());
        screen->setDelegate(capture);
        navigation = kit::NavigationController::make(screen);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
        EXPECT_TRUE(runUntil([&] { return !screen->anchorFrame().isNull(); }));
        return screen;
    }
    // A finger dragged along the strip a few points at a time, and lifted; or, when the drag is cancelled, taken
    // away by the system instead (the window loses the touch).
    void drag(VideoSelectorView& view, double fromX, double toX, bool cancelled = false)
    {
        auto bar = view.framesBackgroundView();
        const double y = bar->bounds().center().y();
        fingerDownOn(*bar, QPointF(fromX, y), 1);
        const int steps = std::max(1, int(std::abs(toX - fromX) / 5));
        for (int i = 1; i <= steps; ++i) {
            advance(0.016);
            window->touchMoved(1, bar->convertPointToView(QPointF(fromX + (toX - fromX) * i / steps, y), nullptr));
        }
        if (cancelled)
            window->touchCancelled(1);
        else
            window->touchEnded(1, bar->convertPointToView(QPointF(toX, y), nullptr));
    }
    // A tap on the still, low on it, away from the play button; a tutorial over the screen takes it instead.
    void tapStill(VideoSelectorView& view, const kit::View* tutorial = nullptr)
    {
        const kit::View& still = *view.firstFrameImageView();
        tapWindowPoint(still.convertPointToView(still.bounds().center(), nullptr) + QPointF(0, 60), tutorial ? *tutorial : view);
        advance(0.4);
    }
    // Another screen comes over the clip screen and goes again.
    void reappear()
    {
        navigation->pushViewController(kit::ViewController::make(), false);
        window->layoutIfNeeded();
        tapBackInWindow(*navigation);
        advance(0.5);
        window->layoutIfNeeded();
    }
    void waitForExport(std::size_t count)
    {
        ASSERT_TRUE(runUntil([&] { return capture->exported.size() == count; }, 60));
    }

    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
};

}

TEST_F(ClipScreenTest, ThePreviewLoopsTheSelectionAndStopsForADrag)
{
    // 101 frames at 10 per second: the window holds 6 s of the 10.1.
    auto screen = showScreen(indexedClip(QSize(64, 48), 101, 10, false));
    auto view = screen->selectorView();
    ASSERT_TRUE(view->player()) << "the preview plays as the screen shows";
    EXPECT_EQ(view->playButton()->alpha(), 0);
    EXPECT_EQ(view->playerLayer()->alpha(), 0) << "the still stays up while the player starts";
    advance(0.8);
    EXPECT_EQ(view->playerLayer()->alpha(), 1);
    EXPECT_TRUE(view->isPreviewShown());
    // The first tap goes to the tutorial over the screen; then a tap on the still stops the preview and another
    // plays it again.
    ASSERT_TRUE(screen->currentOnboardingView());
    tapStill(*view, screen->currentOnboardingView().get());
    ASSERT_FALSE(screen->currentOnboardingView());
    EXPECT_TRUE(view->isPreviewShown());
    tapStill(*view);
    EXPECT_FALSE(view->isPreviewShown());
    EXPECT_EQ(view->playButton()->alpha(), 1);
    EXPECT_EQ(view->player()->rate(), 0.0f);
    tapStill(*view);
    advance(0.8);
    EXPECT_TRUE(view->isPreviewShown());
    const auto firstPlayer = view->player();
    // A tap on the strip is no drag: the preview goes on and the selection stays.
    const QRectF before = view->selectorFrame();
    tapInside(*view->framesBackgroundView(), QPointF(before.center().x(), 20));
    advance(0.4);
    EXPECT_TRUE(view->isPreviewShown());
    EXPECT_EQ(view->player(), firstPlayer);
    EXPECT_EQ(view->selectorFrame(), before);
    // Dragging the window stops the preview; the next showing plays the new range on a new player.
    drag(*view, view->selectorFrame().center().x(), view->selectorFrame().center().x() + 60);
    EXPECT_FALSE(view->isPreviewShown());
    ASSERT_TRUE(view->editedRange());
    view->setup();
    view->play();
    EXPECT_NE(view->player(), firstPlayer);
    EXPECT_EQ(view->player()->currentItem()->asset().duration(), view->editedRange()->duration);
    // The loop: at the end of the clip the preview goes back to its start and keeps playing.
    advance(7.0);
    EXPECT_LT(view->player()->currentTime().seconds(), 6.0);
    EXPECT_EQ(view->player()->rate(), 1.0f);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ClipSelectorPreview.png"))));
    view->cleanup();
    EXPECT_FALSE(view->player());
}

TEST_F(ClipScreenTest, TheLastSelectedFrameFollowsEachDragInAViewThatNeverShows)
{
    // 101 frames at 10 per second, each with its index: the last-frame view holds a square of the frame the
    // window's right end maps onto.
    auto screen = showScreen(indexedClip(QSize(64, 48), 101, 10, false));
    auto view = screen->selectorView();
    if (const auto tutorial = screen->currentOnboardingView())
        tapStill(*view, tutorial.get());
    const auto lastShown = [&] {
        const QImage image = view->lastFrameImageView()->image().image();
        return image.isNull() ? -1 : frameIndexOf(media::Frame::fromImage(image.convertToFormat(QImage::Format_ARGB32)));
    };
    ASSERT_TRUE(runUntil([&] { return lastShown() >= 0; }));
    EXPECT_EQ(view->lastFrameImageView()->image().image().size(), QSize(48, 48)) << "the frame's centred square";
    EXPECT_EQ(lastShown(), view->lastFrameTime().value);
    EXPECT_EQ(lastShown(), 59) << "six seconds of the 10.1";

    const int before = lastShown();
    drag(*view, view->selectorFrame().right() - 2, view->selectorFrame().right() - 62);
    ASSERT_TRUE(runUntil([&] { return lastShown() != before; })) << "the drag's end left the last frame as it was";
    EXPECT_EQ(lastShown(), view->lastFrameTime().value);
    EXPECT_LT(lastShown(), before);

    // Playing, stopping and dragging leave it transparent.
    for (int tap = 0; tap < 2; ++tap) {
        tapStill(*view);
        EXPECT_EQ(view->lastFrameParentView()->alpha(), 0);
    }
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ClipSelectorLastFrame.png"))));
    view->cleanup();
    EXPECT_TRUE(view->lastFrameImageView()->image().isNull());
}

TEST_F(ClipScreenTest, TheTutorialShowsOnceAndTheTimeLapseSwitchLiftsTheLimit)
{
    auto screen = showScreen(indexedClip(QSize(64, 48), 101, 10, false));
    auto view = screen->selectorView();
    ASSERT_TRUE(screen->currentOnboardingView());
    EXPECT_TRUE(screen->didShowOnboarding());
    advance(0.2);
    EXPECT_EQ(screen->currentOnboardingView()->alpha(), 1);
    // The strip stays usable under it, and a drag dismisses it.
    drag(*view, view->selectorFrame().center().x(), view->selectorFrame().center().x() + 40);
    EXPECT_FALSE(screen->currentOnboardingView());
    advance(0.5);
    reappear();
    EXPECT_FALSE(screen->currentOnboardingView()) << "once per screen";

    EXPECT_NEAR(view->selectorMaxWidth(), 320 * 6.0 / 10.1, 1e-3);
    tapCentreOf(*view->timeLapseSwitch());
    ASSERT_TRUE(view->timeLapseSwitch()->isOn());
    EXPECT_DOUBLE_EQ(view->selectorMaxWidth(), 320);
    // Dragging both edges out then covers the whole movie: the clip is the movie itself.
    drag(*view, view->selectorFrame().left() + 2, -50);
    drag(*view, view->selectorFrame().right() - 2, 400);
    EXPECT_DOUBLE_EQ(view->selectorFrame().width(), 320);
    EXPECT_FALSE(view->editedRange());
    EXPECT_EQ(view->editedAssetSerial(), 0);
}

TEST_F(ClipScreenTest, NextExportsOnlyAChangedSelection)
{
    auto screen = showScreen(indexedClip(QSize(64, 48), 101, 10, false));
    auto view = screen->selectorView();
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    waitForExport(1);
    const QString first = capture->exported.front();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(screen->selectionChanged());
    // Back on the screen without touching the strip: the same file, nothing exported.
    reappear();
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    EXPECT_EQ(capture->unchanged, std::vector<QString>({first}));
    // A drag that puts the window back where it was is still a new selection: exported again.
    reappear();
    const double centre = view->selectorFrame().center().x();
    drag(*view, centre, centre + 30);
    drag(*view, centre + 30, centre);
    ASSERT_TRUE(runUntil([&] { return !view->anchorFrame().isNull(); }));
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    waitForExport(2);
    EXPECT_NE(capture->exported[1], first);

    // The window moved on by 6 frames or more: the selection counts as changed.
    reappear();
    drag(*view, view->selectorFrame().center().x(), view->selectorFrame().center().x() + 40);
    ASSERT_GE(view->firstFrameTime().value, 6);
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    waitForExport(3);
    EXPECT_TRUE(screen->selectionChanged());
    tapBarButton(screen->navigationItem().leftBarButtonItem());
    EXPECT_EQ(capture->cancelled, 1);
    for (const QString& path : capture->exported)
        QFile::remove(path);
}

// A drag the system takes away ends as a lifted one does: the selection is renewed where the window stopped, and the
// next drag starts afresh from where its finger lands.
TEST_F(ClipScreenTest, ACancelledDragEndsAsALiftedOneDoes)
{
    auto screen = showScreen(indexedClip(QSize(64, 48), 101, 10, false));
    auto view = screen->selectorView();
    const int serial = view->editedAssetSerial();
    const QRectF before = view->selectorFrame();
    drag(*view, before.right() - 2, before.right() - 42, true);
    const QRectF dragged = view->selectorFrame();
    ASSERT_LT(dragged.width(), before.width() - 20) << "the right edge did not follow the finger";
    ASSERT_EQ(dragged.left(), before.left());
    EXPECT_NE(view->editedAssetSerial(), serial) << "the selection the cancelled drag left is not the clip";
    EXPECT_TRUE(runUntil([&] { return !view->anchorFrame().isNull(); }));

    // A finger in the middle of the window moves it whole.
    drag(*view, dragged.center().x(), dragged.center().x() + 40);
    EXPECT_NEAR(view->selectorFrame().width(), dragged.width(), 0.5) << "the next drag went on with the cancelled one's edge";
    EXPECT_GT(view->selectorFrame().left(), dragged.left() + 20);
}

// Next after an export that failed, or once the file of the last export has gone, exports again rather than hand
// over a clip that is not there.
TEST_F(ClipScreenTest, NextAfterAFailedExportOrOnceItsClipIsGoneExportsAgain)
{
    const QString movie = indexedClip(QSize(64, 48), 30, 10, false);
    auto screen = showScreen(movie);
    // The movie away for a moment: the export fails.
    const QString aside = movie + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(movie, aside));
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    waitForExport(1);
    ASSERT_TRUE(capture->exported.front().isEmpty());
    ASSERT_TRUE(QFile::rename(aside, movie));

    // Back on the screen, the selection untouched.
    reappear();
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return capture->exported.size() == 2 || !capture->unchanged.empty(); }, 60));
    ASSERT_TRUE(capture->unchanged.empty()) << "the failed export was handed over as the clip";
    const QString clip = capture->exported[1];
    ASSERT_FALSE(clip.isEmpty());
    EXPECT_TRUE(QFile::exists(clip));

    // The clip goes (as the capture controller drops it), and Next again.
    ASSERT_TRUE(QFile::remove(clip));
    reappear();
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return capture->exported.size() == 3 || !capture->unchanged.empty(); }, 60));
    ASSERT_TRUE(capture->unchanged.empty()) << "a clip that is gone was handed over";
    EXPECT_TRUE(QFile::exists(capture->exported[2]));
    QFile::remove(capture->exported[2]);
}

TEST_F(ClipScreenTest, AMovieThatCannotBeReadExportsNothing)
{
    auto screen = showScreen(indexedClip(QSize(64, 48), 30, 10, false));
    // The movie goes away under the screen: the export fails, "" is reported and no file is left.
    const QStringList before = temporaryFiles();
    QFile::remove(screen->selectorView()->editedAsset().path());
    tapBarButton(screen->navigationItem().rightBarButtonItem());
    waitForExport(1);
    EXPECT_TRUE(capture->exported.front().isEmpty());
    EXPECT_EQ(temporaryFiles(), before);
}
