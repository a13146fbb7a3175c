#include "rezuraviziz/creation/SoundFilterController.h"

#include "rezuraviziz/creation/EditToolbars.h"
#include "rezuraviziz/creation/EffectsEditor.h"
#include "rezuraviziz/creation/TransitionMovieMaker.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/PlayerLayer.h"
#include "platform/kit/ProgressHud.h"
#include "platform/kit/Window.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/creation/CreationFixtures.h"
#include "tests/creation/EditorFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/HeldPool.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/Tap.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

class Host final : public SoundFilterControllerDelegate {
public:
    void didCompleteSoundFilterController(SoundFilterController& editor) override
    {
        ++completed;
        completedPath = editor.generator()->finalMoviePath();
    }
    void didCancelSoundFilterController(SoundFilterController&) override { ++cancelled; }
    void didTapOnEffects(SoundFilterController&) override { ++effects; }
    int completed = 0;
    int cancelled = 0;
    int effects = 0;
    QString completedPath;
};

// What a final movie shows: its duration, whether it has sound, and per frame the index its top quadrants
// encode and the mean grey of its top-left quadrant.
struct Movie {
    double duration = 0;
    bool sound = false;
    std::vector<int> indices;
    std::vector<int> topLeft;
    std::vector<QImage> frames;
};

Movie readRenderedMovie(const QString& path)
{
    Movie movie;
    const auto info = media::probeMovie(path);
    if (!info)
        return movie;
    movie.duration = info->duration.seconds();
    movie.sound = info->hasAudio;
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
    for (media::Frame frame = iterator->copyNextSample(); !frame.isNull(); frame = iterator->copyNextSample()) {
        movie.indices.push_back(frameIndexOf(frame));
        const QImage image = frame.toImage();
        movie.frames.push_back(image);
        movie.topLeft.push_back(qGray(image.pixel(image.width() / 4, image.height() / 4)));
    }
    return movie;
}

// Where in its movie a time of an asset's timeline lies: a preview played with sound loops copies of its movie, each
// cut a little short, so the time within the copy holding it.
double movieTimeOf(const media::MovieAsset& asset, media::MediaTime time)
{
    const std::vector<media::MovieSegment> segments = asset.segments();
    const auto holding = std::find_if(segments.begin(), segments.end(), [time](const media::MovieSegment& s) {
        return s.start <= time && time < s.end();
    });
    return holding == segments.end() ? time.seconds() : (holding->source.start + (time - holding->start)).seconds();
}

double movieTimeOfCurrentFrame(const media::PlayerItem& item)
{
    return movieTimeOf(item.asset(), item.currentFrame().time());
}

class SoundFilterControllerTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        interfaceState->completedTutorial = true;
        window = kit::Window::make(QRectF(0, 0, 320, 504));
        window->makeKeyWindow();
    }

    void TearDown() override
    {
        if (editor)
            editor->handleAppEnteredBackground();
        editor.reset();
        generator.reset();
        MivoHideBusyOverlay();
        kit::AlertPresenter::setShared(nullptr);
        EditorTest::TearDown();
    }

    // An editor on a cine of `clip`, its first final movie rendered, with `bodies` as the generator's stages;
    // inside a navigation controller (as the workflow shows it, Next on screen) when `inNavigation`.
    // A 96 x 64 clip stored turned by `turn` is given that display transform, as the capture workflow gives it.
    void open(const QString& clip, CineGenerator::StageBodies bodies = CineGenerator::defaultStageBodies(),
              bool inNavigation = false, const QTransform& turn = QTransform())
    {
        cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(clip, nullptr, nullptr, 1, 0, 0, turn);
        ASSERT_TRUE(cine);
        cine->setMovieResolution(QSizeF(96, 64));
        generator = CineGenerator::generatorWithRezuraviziz(cine, std::move(bodies));
        editor = SoundFilterController::controllerWithAnchorFrame(QImage(), turn, QSizeF(96, 64));
        editor->setDelegate(host);
        if (inNavigation) {
            navigation = kit::NavigationController::make(editor);
            window->setRootViewController(navigation);
        } else {
            window->setRootViewController(editor);
        }
        window->layoutIfNeeded();
        editor->notifyMovieIsReadyForRezuraviziz(cine, generator);
    }

    // Runs until the editor's latest request has delivered its final movie and that movie plays.
    void waitForPreview()
    {
        ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady() && !editor->isBusy(); }, 240))
            << "no final movie";
        ASSERT_TRUE(runUntil([&] {
            advance(0.05);
            return editor->shownPreviewPath() == editor->generator()->finalMoviePath();
        }, 60)) << "the preview did not take the final movie";
    }

    // Runs until the first final movie after the hand-over has arrived; the preview keeps the recorded movie.
    void waitForFirstMovie()
    {
        ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady() && !editor->isBusy(); }, 240)) << "no final movie";
        ASSERT_TRUE(runUntil([&] {
            advance(0.05);
            return editor->shownPreviewPath() == cine->movieFilePath();
        }, 60)) << "the preview did not show the recorded movie";
    }

    Movie finalMovie() { return readRenderedMovie(generator->finalMoviePath()); }

    // One finger across the painter through the points (painter coordinates), then lifted.
    void stroke(std::initializer_list<QPointF> points)
    {
        const auto& painter = editor->maskPaintView();
        auto at = [&](QPointF p) { return painter->convertPointToView(p, window.get()); };
        const QPointF* p = points.begin();
        fingerDownOn(*painter, *p, 1);
        for (++p; p != points.end(); ++p) {
            advance(0.016);
            window->touchMoved(1, at(*p));
        }
        advance(0.016);
        window->touchEnded(1, at(*(points.end() - 1)));
    }

    // Paints a block of the picture (in pixels of the movie as shown, `shownWidth` wide: 96 for the 96 x 64 movie
    // shown as stored) with back-and-forth strokes.
    void paintBlock(QRectF videoRect, double shownWidth = 96)
    {
        const double scale = editor->maskPaintView()->bounds().width() / shownWidth;
        const QRectF r(videoRect.topLeft() * scale, videoRect.size() * scale);
        std::vector<QPointF> points;
        for (double y = r.top() + 4; y < r.bottom(); y += 12) {
            points.push_back(QPointF(r.left() + 4, y));
            points.push_back(QPointF(r.right() - 4, y));
        }
        const auto& painter = editor->maskPaintView();
        auto at = [&](QPointF p) { return painter->convertPointToView(p, window.get()); };
        fingerDownOn(*painter, points.front(), 1);
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Each long segment in small steps, as a finger moves.
            const QPointF from = points[i - 1], to = points[i];
            for (int s = 1; s <= 8; ++s) {
                advance(0.016);
                window->touchMoved(1, at(from + (to - from) * (s / 8.0)));
            }
        }
        advance(0.016);
        window->touchEnded(1, at(points.back()));
    }

    // A tap through the window at the centre of a view.
    void tap(const kit::View& view, int finger = 2)
    {
        window->layoutIfNeeded();
        const QPointF at = fingerDownOn(view, view.bounds().center(), finger);
        advance(0.05);
        window->touchEnded(finger, at);
    }

    void openInNavigation(const QString& clip, CineGenerator::StageBodies bodies, const QTransform& turn = QTransform())
    {
        open(clip, std::move(bodies), true, turn);
    }

    // The editor as the workflow shows it, under a navigation bar with Next and Back, in a window taller by the bar
    // so that the editor keeps its own height.
    void openUnderBar(const QString& clip)
    {
        window = kit::Window::make(QRectF(0, 0, 320, 504 + 44));
        window->makeKeyWindow();
        openInNavigation(clip, CineGenerator::defaultStageBodies());
    }

    // A tap on the Next button through the window.
    void tapNext()
    {
        const auto item = editor->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item && item->customView() && !item->customView()->subviews().empty());
        tap(*item->customView()->subviews().front());
    }

    // Opens the effects panel unless it is open and picks a tool on its tab bar, both through the window.
    void chooseTool(int tool)
    {
        ::chooseTool(*editor, tool, [&](double seconds) { advance(seconds); });
        ASSERT_EQ(editor->selectedTool(), tool);
    }

    // The view on the filter bar that picks the filter of that name; nullptr when the bar offers none.
    kit::View* filterButton(const QString& name) const
    {
        const auto bar = std::dynamic_pointer_cast<FilterToolbar>(editor->toolbarViews().filterToolbar);
        if (!bar)
            return nullptr;
        const auto& filters = bar->availableFilters();
        const auto it = std::find_if(filters.begin(), filters.end(), [&](const FilterData& f) { return f.filterName() == name; });
        return it == filters.end() ? nullptr : bar->reflections().at(std::size_t(it - filters.begin()))->superview();
    }

    // Picks a filter on the filter bar, the bar scrolled to it first as a finger would.
    void pickFilter(const QString& name)
    {
        kit::View* const button = filterButton(name);
        ASSERT_TRUE(button) << name.toStdString();
        const auto bar = std::dynamic_pointer_cast<FilterToolbar>(editor->toolbarViews().filterToolbar);
        bar->scrollView()->scrollRectToVisible(button->frame(), false);
        window->layoutIfNeeded();
        tap(*button);
    }

    // Drags the speed tool's thumb to the place of value (0 slowest, 1 fastest).
    void dragSpeedTo(double value)
    {
        chooseTool(EditToolSpeed);
        const auto& slider = *editor->speedToolbar()->slider();
        window->layoutIfNeeded();
        const double half = slider.thumbFrame().width() / 2;
        const double left = slider.bounds().left() + half, right = slider.bounds().right() - half;
        const QPointF to = slider.convertPointToView(QPointF(left + (right - left) * value, slider.thumbFrame().center().y()), window.get());
        const QPointF from = fingerDownOn(slider, slider.thumbFrame().center(), 1);
        for (int step = 1; step <= 5; ++step) {
            advance(0.016);
            window->touchMoved(1, from + (to - from) * (step / 5.0));
        }
        window->touchEnded(1, to);
    }

    // Picks a loop type on the loop tool: 0 forwards, 1 forwards then backwards, 2 backwards.
    void pickLoop(int type)
    {
        chooseTool(EditToolLoop);
        const auto& row = editor->toolbarViews().loopToolbar;
        ASSERT_TRUE(row);
        const auto buttons = std::dynamic_pointer_cast<LoopToolbar>(row)->view()->subviews().front()->subviews();
        ASSERT_EQ(buttons.size(), 3u);
        tap(*buttons.at(std::size_t(type)));
    }

    // The mask tool's bar.
    MaskToolbar& maskBar() const { return *std::dynamic_pointer_cast<MaskToolbar>(editor->toolbarViews().maskToolbar); }

    // Opens the trim tool and drags its left handle in through the window by a finger's distance (the pan takes
    // the first step to begin).
    void trimFromTheLeft(double distance = 128)
    {
        chooseTool(EditToolTrim);
        ASSERT_TRUE(runUntil([&] { return editor->trimToolbar()->framesImageViews().size() == 7; }));
        const auto& bar = *editor->trimToolbar();
        const auto& handle = bar.selectorImageView();
        ASSERT_TRUE(window->bounds().contains(handle->convertPointToView(QPointF(4, handle->bounds().center().y()), window.get())));
        const QPointF from = fingerDownOn(bar, handle->convertPointToView(QPointF(4, handle->bounds().center().y()), &bar), 1);
        for (int step = 1; step <= 8; ++step) {
            advance(0.016);
            window->touchMoved(1, from + QPointF(distance / 8 * step, 0));
        }
        advance(0.016);
        window->touchEnded(1, from + QPointF(distance, 0));
    }

    // Every frame of the clip from the first to the last, in order (a frame may repeat).
    static bool playsForwards(const std::vector<int>& indices)
    {
        if (indices.empty() || indices.front() != 0 || indices.back() != 11)
            return false;
        for (std::size_t i = 1; i < indices.size(); ++i)
            if (indices[i] < indices[i - 1] || indices[i] > indices[i - 1] + 1)
                return false;
        return true;
    }

    static bool varies(const std::vector<int>& values, int tolerance = 20)
    {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return *high - *low > tolerance;
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<Rezuraviziz> cine;
    std::shared_ptr<CineGenerator> generator;
    std::shared_ptr<SoundFilterController> editor;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

const QString& indexedTestClip()
{
    static const QString clip = indexedClip(QSize(96, 64), 12, 15, true);
    return clip;
}

// The indexed clip's 12 frames stored as a portrait recording is: 96 x 64 on its side, with a quarter turn to show it.
const QString& turnedIndexedTestClip()
{
    static const QString clip = [] {
        MivoRealTimeVideoRecorder recorder(1);
        if (!recorder.startRecordingWithOrientation(1, 0, QSizeF(96, 64)))
            return QString();
        for (int i = 0; i < 12; ++i)
            recorder.addImageAsFrame(indexedFrame(QSize(96, 64), i).toImage(), media::MediaTime::make(i, 15));
        recorder.stopRecording();
        return recorder.error() ? QString() : recorder.outVideoPath();
    }();
    return clip;
}

// The display transform of a movie with its turned picture moved back to the origin: stored pixels to shown pixels.
QTransform shownFromStored(const QTransform& turn, QSizeF stored)
{
    const QRectF turned = turn.mapRect(QRectF(QPointF(0, 0), stored));
    return turn * QTransform::fromTranslate(-turned.left(), -turned.top());
}

}

TEST_F(SoundFilterControllerTest, FilterEnhancementSpeedLoopAndSoundEachRenderAMovieShowingThem)
{
    open(indexedTestClip());
    waitForFirstMovie();
    Movie movie = finalMovie();
    const double duration = movie.duration;
    EXPECT_TRUE(playsForwards(movie.indices));
    EXPECT_NEAR(duration, 0.8, 0.07);
    EXPECT_TRUE(movie.sound);
    EXPECT_EQ(editor->audioEffect(), 0);
    // The still preview, the movie's first frame, is made off the main thread.
    ASSERT_TRUE(runUntil([&] { return !editor->anchorFrame().isNull(); }));

    // Filter: the whole movie and the still change colour.
    const QImage rawFrame = movie.frames.front();
    const QImage rawAnchor = editor->anchorFrame();
    const QString shown = editor->shownPreviewPath();
    pickFilter(QStringLiteral("Moscow"));
    EXPECT_TRUE(editor->isBusy());
    // The preview goes at once: the still shows while the next movie renders.
    EXPECT_FALSE(editor->previewPlayer());
    EXPECT_FALSE(editor->pendingPreviewPlayer());
    EXPECT_TRUE(editor->shownPreviewPath().isEmpty());
    waitForPreview();
    EXPECT_NE(editor->shownPreviewPath(), shown);
    movie = finalMovie();
    ASSERT_FALSE(movie.frames.empty());
    const QPoint bottomLeft(20, 50);
    EXPECT_GT(std::abs(qRed(movie.frames.front().pixel(bottomLeft)) - qRed(rawFrame.pixel(bottomLeft)))
                  + std::abs(qBlue(movie.frames.front().pixel(bottomLeft)) - qBlue(rawFrame.pixel(bottomLeft))),
              20);
    ASSERT_TRUE(runUntil([&] { return editor->anchorFrame() != rawAnchor; }));
    pickFilter(QStringLiteral("Raw"));   // the frame indices read again
    waitForPreview();
    EXPECT_TRUE(playsForwards(finalMovie().indices));

    // Speed: a slider value for half speed doubles the duration; the sound goes off with a tip, once.
    dragSpeedTo(2.0 / 9.0);
    EXPECT_NEAR(cine->finalMovieSpeedFactor(), 2.0, 1e-3);
    EXPECT_EQ(editor->audioEffect(), 1);
    EXPECT_EQ(events.count("SoundDisabledEffectsEvent"), 1);
    waitForPreview();
    movie = finalMovie();
    EXPECT_NEAR(movie.duration, 2 * duration, 0.07);
    EXPECT_TRUE(playsForwards(movie.indices));
    EXPECT_FALSE(movie.sound);
    dragSpeedTo(0.5);
    EXPECT_EQ(cine->finalMovieSpeedFactor(), 1.0f);

    // Loop type 1 plays forwards then back; loop type 2 backwards. The sound is already off: no second tip.
    pickLoop(1);
    waitForPreview();
    movie = finalMovie();
    const auto turn = std::max_element(movie.indices.begin(), movie.indices.end());
    ASSERT_NE(turn, movie.indices.end());
    EXPECT_EQ(*turn, 11);
    EXPECT_TRUE(playsForwards({movie.indices.begin(), turn + 1}));
    std::vector<int> back(turn, movie.indices.end());
    std::reverse(back.begin(), back.end());
    EXPECT_TRUE(playsForwards(back));   // then back to the first frame
    EXPECT_NEAR(movie.duration, 2 * duration, 0.15);
    pickLoop(2);
    waitForPreview();
    movie = finalMovie();
    std::vector<int> reversed = movie.indices;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_TRUE(playsForwards(reversed));
    EXPECT_EQ(events.count("SoundDisabledEffectsEvent"), 1);

    // Sound cannot come back while effects are present; removing them restores loop 0, speed 1 and the sound.
    const QString reversedPreview = editor->shownPreviewPath();
    tap(*editor->effectsButton());   // back to the filters, beside the sound button
    advance(0.4);
    tap(*editor->soundButton());
    ASSERT_TRUE(editor->removeEffectsActionSheet());
    advance(0.3);
    tapAlertButton(*editor->removeEffectsActionSheet(), 0);
    EXPECT_EQ(events.count("SoundRestoredEffectsDiscardedEvent"), 1);
    EXPECT_EQ(cine->loopType(), 0);
    EXPECT_EQ(editor->audioEffect(), 0);
    EXPECT_EQ(editor->filterData().filterName(), "Raw");   // the filter stays
    ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady() && !editor->isBusy(); }, 240));
    movie = finalMovie();
    EXPECT_TRUE(playsForwards(movie.indices));
    EXPECT_TRUE(movie.sound);
    // Switching the sound back on renders a movie with sound for Next but leaves the running preview.
    for (int i = 0; i < 10; ++i)
        advance(0.05);
    EXPECT_EQ(editor->shownPreviewPath(), reversedPreview);

    // Sound off by the button: no sheet, a movie without sound.
    tap(*editor->soundButton());
    EXPECT_EQ(editor->audioEffect(), 1);
    waitForPreview();
    EXPECT_FALSE(finalMovie().sound);

    // Enhancement: the first switch shows the busy overlay at once and renders through the enhanced movie.
    tap(*editor->enhanceButton());
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(editor->enhanceButton()->isSelected());
    waitForPreview();
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(generator->didGenerateEnhancedMovie());
    EXPECT_FALSE(finalMovie().frames.empty());
}

TEST_F(SoundFilterControllerTest, MaskStrokesErasingUndoAndClearDecideWhatMoves)
{
    open(indexedTestClip());
    waitForFirstMovie();
    EXPECT_TRUE(varies(finalMovie().topLeft));   // the whole frame moves
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();

    // Painting the bottom half: the top-left quarter now holds the first frame.
    const int renders = editor->renderRequests();
    paintBlock(QRectF(0, 34, 96, 30));
    EXPECT_EQ(editor->audioEffect(), 1);   // the stroke turned the sound off
    advance(0.5);
    paintBlock(QRectF(60, 34, 36, 30));   // a second stroke within 0.8 s: one mask check
    advance(0.81);
    settle();
    EXPECT_EQ(editor->renderRequests(), renders + 2);   // the sound switch's request and the mask check's
    waitForPreview();
    Movie movie = finalMovie();
    EXPECT_FALSE(generator->selectedAll());
    EXPECT_FALSE(varies(movie.topLeft, 8));

    // Painting the top-left quarter too: it moves.
    paintBlock(QRectF(0, 0, 48, 32));
    advance(0.81);
    waitForPreview();
    EXPECT_TRUE(varies(finalMovie().topLeft));

    // Undo takes that stroke back.
    tap(*maskBar().undoButton());
    waitForPreview();
    EXPECT_FALSE(varies(finalMovie().topLeft, 8));

    // Clear: the whole frame moves again.
    tap(*maskBar().clearButton());
    EXPECT_TRUE(editor->maskPaintView()->paths().empty());
    waitForPreview();
    EXPECT_TRUE(generator->selectedAll());
    EXPECT_TRUE(varies(finalMovie().topLeft));

    // The eraser on an empty mask selects the whole frame; erasing the top-left quarter freezes it.
    tap(*maskBar().eraserSizeButton());   // the eraser, big at first
    ASSERT_EQ(editor->maskPaintView()->paths().size(), 1u);
    EXPECT_TRUE(editor->maskPaintView()->paths().front()->isFill());
    paintBlock(QRectF(0, 0, 48, 32));
    advance(0.81);
    waitForPreview();
    EXPECT_FALSE(varies(finalMovie().topLeft, 8));

    // Undo with no strokes does nothing.
    editor->maskPaintView()->clear();
    const int before = editor->renderRequests();
    tap(*maskBar().undoButton());
    EXPECT_EQ(editor->renderRequests(), before);
}

// A portrait recording is stored on its side and shown upright: a stroke moves the part of the movie painted on the
// upright picture.
TEST_F(SoundFilterControllerTest, AStrokeOnATurnedMovieMovesThePartPaintedOnScreen)
{
    const QString clip = turnedIndexedTestClip();
    ASSERT_FALSE(clip.isEmpty());
    const auto info = media::probeMovie(clip);
    ASSERT_TRUE(info);
    const QTransform shown = shownFromStored(info->transform, QSizeF(96, 64));
    ASSERT_EQ(shown.mapRect(QRectF(0, 0, 96, 64)), QRectF(0, 0, 64, 96)) << "the clip is not stored on its side";
    open(clip, CineGenerator::defaultStageBodies(), false, info->transform);
    waitForFirstMovie();
    EXPECT_GT(editor->maskPaintView()->bounds().height(), editor->maskPaintView()->bounds().width());
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();

    // The stored bottom half painted where it shows: the stored top-left quarter holds still.
    paintBlock(shown.mapRect(QRectF(0, 36, 96, 28)), 64);
    advance(0.81);
    waitForPreview();
    EXPECT_FALSE(varies(finalMovie().topLeft, 8));

    // The stored top-left quarter painted where it shows: it moves.
    paintBlock(shown.mapRect(QRectF(0, 0, 44, 28)), 64);
    advance(0.81);
    waitForPreview();
    EXPECT_TRUE(varies(finalMovie().topLeft));
}

TEST_F(SoundFilterControllerTest, TheSoundTipAndThePleaseWaitPanelDoNotCoverEachOther)
{
    open(indexedTestClip());
    waitForFirstMovie();
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();
    // A stroke turns the sound off with a tip, and the render it starts shows the "Please wait" panel.
    paintBlock(QRectF(0, 34, 96, 30));
    advance(0.81);   // the mask check after the stroke
    ASSERT_TRUE(runUntil([] { return MivoIsBlockingOverlayShown() && kit::ProgressHud::current(); }, 60));
    std::shared_ptr<kit::View> tip;
    std::function<void(const std::shared_ptr<kit::View>&)> find = [&](const std::shared_ptr<kit::View>& view) {
        auto label = std::dynamic_pointer_cast<kit::Label>(view);
        if (label && label->text() == QStringLiteral("Sound has been disabled."))
            tip = view->superview() ? view->superview()->shared_from_this() : view;
        for (const auto& child : view->subviews())
            find(child);
    };
    find(editor->view());
    ASSERT_TRUE(tip) << "the tip is gone before the panel came";
    auto hud = kit::ProgressHud::current();
    hud->layoutIfNeeded();
    ASSERT_FALSE(hud->subviews().empty());
    const auto& panel = hud->subviews().front();
    const QRectF panelRect = panel->convertRectToView(panel->bounds(), nullptr);
    const QRectF tipRect = tip->convertRectToView(tip->bounds(), nullptr);
    EXPECT_FALSE(panelRect.intersects(tipRect)) << "the tip is drawn over the Please wait panel";
    EXPECT_TRUE(window->bounds().contains(tipRect));
    waitForPreview();
}

TEST_F(SoundFilterControllerTest, TrimRendersTheChosenStretchAndNextCompletesWithTags)
{
    openUnderBar(indexedTestClip());
    waitForFirstMovie();
    ASSERT_TRUE(runUntil([&] { return editor->trimToolbar()->framesImageViews().size() == 7; }));

    // The left handle towards 40 % of the bar: the selection keeps its 0.5 s minimum (200 of 320 points for
    // this 0.8 s clip), so it starts at 120 points, 0.3 s in.
    auto& bar = *editor->trimToolbar();
    trimFromTheLeft(144);
    advance(0.8);
    ASSERT_TRUE(generator->trimmedRange().isValid());
    EXPECT_NEAR(bar.start(), 0.375, 1e-9);
    EXPECT_NEAR(bar.end(), 0.98, 1e-9);
    const double start = generator->trimmedRange().start.seconds();
    const double length = generator->trimmedRange().duration.seconds();
    EXPECT_NEAR(start, bar.selectedRange().start.seconds(), 1.0 / 15);
    EXPECT_NEAR(length, bar.selectedRange().duration.seconds(), 1.0 / 15);
    waitForPreview();
    Movie movie = finalMovie();
    ASSERT_FALSE(movie.indices.empty());
    EXPECT_NEAR(movie.indices.front(), start * 15, 1);   // the movie starts at the trimmed start
    EXPECT_GE(movie.indices.front(), 4);
    EXPECT_NEAR(movie.duration, length, 0.1);

    // Trimming is refused while a mask is painted, until the mask is removed.
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();
    paintBlock(QRectF(0, 34, 96, 30));
    advance(0.81);
    waitForPreview();
    advance(0.5);   // the tool bars back after the stroke
    tap(toolTab(*editor, EditToolTrim));
    EXPECT_EQ(editor->selectedTool(), EditToolMask);
    ASSERT_TRUE(editor->removeMaskActionSheet());
    advance(0.3);
    tapAlertButton(*editor->removeMaskActionSheet(), 0);
    EXPECT_TRUE(editor->maskPaintView()->paths().empty());
    advance(0.5);
    EXPECT_EQ(editor->selectedTool(), EditToolTrim);

    // Next while the render runs: the overlay shows and the editor completes by itself.
    pickLoop(2);
    tapNext();
    EXPECT_EQ(editor->state(), EditorStateFinishing);
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    ASSERT_TRUE(runUntil([&] { return host->completed == 1; }, 240));
    EXPECT_EQ(editor->state(), EditorStateEditing);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(cine->creatorTags(), QStringList({"reverse"}));
    EXPECT_TRUE(QFile::exists(host->completedPath));

    // Next with the movie ready completes at once, with no render.
    const int renders = editor->renderRequests();
    tapNext();
    EXPECT_EQ(host->completed, 2);
    EXPECT_EQ(editor->renderRequests(), renders);
}

TEST_F(SoundFilterControllerTest, RendersItsScreenAndPanels)
{
    open(syntheticClip({.width = 96, .height = 64, .rateNum = 15, .seconds = 0.8}));
    waitForFirstMovie();
    EXPECT_EQ(editor->navigationItem().title(), "PREVIEW");
    ASSERT_TRUE(editor->navigationItem().leftBarButtonItem());
    const QString folder = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(window->renderToFile(folder + QStringLiteral("/SoundFilterController.png")));
    const QImage filterPanel(folder + QStringLiteral("/SoundFilterController.png"));
    // The preview shows the movie in the picture's area: not black there.
    const QPointF centre = editor->playerView()->convertPointToView(editor->playerView()->bounds().center(), window.get());
    EXPECT_NE(filterPanel.pixel((centre * 2).toPoint()), qRgb(0, 0, 0));

    // FX opens the effects panel (the host hears of it); a second tap during the switch does nothing.
    tapCentreOf(*editor->effectsButton());
    tapCentreOf(*editor->effectsButton());
    advance(0.4);
    EXPECT_EQ(editor->viewMode(), EditorViewModeEffects);
    EXPECT_EQ(host->effects, 1);
    EXPECT_FALSE(editor->isAnimatingInterface());
    ASSERT_TRUE(window->renderToFile(folder + QStringLiteral("/SoundFilterControllerSpeed.png")));

    // The trim tab slides the trim bar in; the mask tab shows the painter and enables drawing.
    tap(toolTab(*editor, EditToolTrim));
    advance(0.4);
    EXPECT_EQ(editor->selectedToolbar(), editor->trimToolbar());
    EXPECT_EQ(editor->trimToolbar()->alpha(), 1.0);
    EXPECT_EQ(editor->speedToolbar()->alpha(), 0.0);
    ASSERT_TRUE(window->renderToFile(folder + QStringLiteral("/SoundFilterControllerTrim.png")));
    tap(toolTab(*editor, EditToolMask));
    advance(0.4);
    EXPECT_FALSE(editor->maskPaintView()->panDisabled());
    EXPECT_EQ(editor->maskPaintView()->alpha(), 1.0);
    ASSERT_TRUE(window->renderToFile(folder + QStringLiteral("/SoundFilterControllerMask.png")));

    // A touch on a transparent part of the effects panel reaches the picture behind it.
    const auto& panel = editor->effectsParentView();
    EXPECT_FALSE(panel->pointInside(QPointF(160, 2)));
}

TEST_F(SoundFilterControllerTest, AFirstTimeUserGetsTheTutorialAndOnlyAWayForwards)
{
    interfaceState->completedTutorial = false;
    open(syntheticClip({.width = 96, .height = 64, .rateNum = 15, .seconds = 0.8}));
    EXPECT_FALSE(editor->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(editor->tutorialManager());
    EXPECT_EQ(editor->tutorialManager()->state(), CaptureTutorialModule);
    waitForFirstMovie();
    const QString folder = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(window->renderToFile(folder + QStringLiteral("/SoundFilterControllerTutorial.png")));

    // "Ok" closes the card and points at Next.
    tap(*editor->tutorialManager()->moduleButton());
    ASSERT_TRUE(editor->tutorialHelpLabel());
    EXPECT_EQ(editor->tutorialHelpLabel()->label()->text(), "Tap here to continue");
    advance(0.5);
    ASSERT_TRUE(window->renderToFile(folder + QStringLiteral("/SoundFilterControllerHint.png")));

    // Opening the effects panel on the mask tool asks for the drawing hint, shown once.
    chooseTool(EditToolMask);
    tap(*editor->effectsButton());
    advance(0.4);
    tap(*editor->effectsButton());
    advance(0.4);
    ASSERT_TRUE(editor->tutorialHelpLabel());
    EXPECT_EQ(editor->tutorialHelpLabel()->label()->text(), "Draw over a region to animate.");
    EXPECT_TRUE(interfaceState->shownEffectsTutorial);
    // A mask tool closes it.
    tap(*maskBar().maskSizeButton());   // the brush's sizes
    advance(0.3);
    tap(*maskBar().smallMaskButton());
    advance(0.5);
    EXPECT_FALSE(editor->tutorialHelpLabel());
    EXPECT_EQ(editor->maskPaintView()->brushSize(), 15.0f);
}

TEST_F(SoundFilterControllerTest, AClipWithoutSoundHidesTheSoundButtonAndNextTagsTheCine)
{
    openUnderBar(syntheticClip({.width = 96, .height = 64, .rateNum = 15, .seconds = 0.6, .sound = false}));
    EXPECT_EQ(editor->soundButton()->alpha(), 0.0);
    EXPECT_EQ(editor->audioEffect(), 1);
    EXPECT_EQ(cine->audioEffect(), 0) << "the hand-over set the cine's sound, not only the editor's";
    waitForFirstMovie();
    EXPECT_FALSE(finalMovie().sound);

    // Tags from the cine as it stands; exactly 0.5 and 1.5 are no speed tags.
    const std::vector<std::tuple<float, int, int, QStringList>> cases = {
        {0.4f, 2, 2, {"fast", "reverse", "slideshow"}},
        {1.6f, 1, 1, {"slo-mo", "loop", "gif"}},
        {0.5f, 0, 0, {}},
        {1.5f, 0, 0, {}},
    };
    int completed = 0;
    for (const auto& [speed, loop, source, tags] : cases) {
        cine->setFinalMovieSpeedFactor(speed);
        cine->setLoopType(loop);
        cine->setSourceType(source);
        tapNext();
        EXPECT_EQ(host->completed, ++completed);
        EXPECT_EQ(cine->creatorTags(), tags) << speed;
    }
}

TEST_F(SoundFilterControllerTest, TwoFingersZoomThePictureAndOneFingerThenPaintsAtTheSameWidthOnScreen)
{
    open(indexedTestClip());
    waitForFirstMovie();
    const auto& scroll = editor->scrollView();
    const QPointF middle = scroll->convertPointToView(scroll->bounds().center(), nullptr);
    const auto pinch = [&](double from, double to) {
        fingerDownOn(*scroll, scroll->bounds().center() - QPointF(from / 2, 0), 2);
        fingerDownOn(*scroll, scroll->bounds().center() + QPointF(from / 2, 0), 3);
        window->touchMoved(3, middle + QPointF(from / 2 + 10, 0));   // past the pinch's hysteresis: it begins here
        window->touchMoved(2, middle - QPointF(to / 2, 0));
        window->touchMoved(3, middle + QPointF(to / 2, 0));
        window->touchEnded(3, middle + QPointF(to / 2, 0));
        window->touchEnded(2, middle - QPointF(to / 2, 0));
    };
    // Away from the mask tool the picture does not zoom.
    pinch(40, 100);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.0);

    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();
    pinch(40, 100);   // 50 apart when it began, 100 at the end
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2.0);
    for (const auto& path : editor->maskPaintView()->paths())
        EXPECT_TRUE(path->isEmpty()) << "two fingers paint nothing (the first finger's stroke stays as it was: empty)";
    EXPECT_FALSE(scroll->isScrollEnabled()) << "zoomed past 1.01, one finger paints instead of scrolling";
    EXPECT_EQ(scroll->contentSize(), editor->maskPaintView()->bounds().size() * 2);

    const QPointF centre = editor->maskPaintView()->bounds().center();
    stroke({centre, centre + QPointF(10, 0), centre + QPointF(20, 0)});
    ASSERT_FALSE(editor->maskPaintView()->paths().empty());
    EXPECT_FALSE(editor->maskPaintView()->paths().back()->isEmpty());
    EXPECT_FLOAT_EQ(editor->maskPaintView()->paths().back()->lineWidth(), 15.0f);   // the 30-point brush at zoom 2

    // The desktop's ctrl + wheel zooms the same way; back under 1.01 one finger scrolls again.
    window->magnify(middle, 1.5);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3.0);
    window->magnify(middle, 1.005 / 3.0);
    EXPECT_NEAR(scroll->zoomScale(), 1.005, 1e-9);
    EXPECT_TRUE(scroll->isScrollEnabled());
    advance(kit::ScrollView::magnifyPause);
    EXPECT_FALSE(scroll->isZooming());
    window->magnify(middle, 1.02 / 1.005);
    EXPECT_FALSE(scroll->isScrollEnabled());
    advance(kit::ScrollView::magnifyPause);

    // Leaving the mask tool zooms back out.
    tap(toolTab(*editor, EditToolSpeed));
    advance(0.5);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.0);
    EXPECT_TRUE(scroll->isScrollEnabled());
}

// The preview is a feed's player, but the feeds' sound switch is not the editor's: with the feeds silenced the
// preview is heard while the editor's sound is on, shows no sound-off badge, and the editor's own switch
// silences it.
TEST_F(SoundFilterControllerTest, ThePreviewFollowsTheEditorsSoundSwitchNotTheFeeds)
{
    PlaybackHooks feedsSilenced;
    feedsSilenced.isSoundActive = [] { return false; };
    MivoSetPlaybackHooks(std::move(feedsSilenced));
    open(indexedTestClip());
    waitForFirstMovie();
    ASSERT_EQ(editor->audioEffect(), 0);
    std::shared_ptr<CinePlayer> preview = editor->previewPlayer();
    ASSERT_TRUE(preview);
    const auto soundEnabled = [&] {
        const auto& item = preview->playerItem();
        if (!item || !item->hasAudioTrack())
            return false;
        for (const media::PlayerItemTrack& track : item->tracks())
            if (track.kind == media::PlayerItemTrack::Kind::Audio && track.enabled)
                return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] {
        advance(0.05);
        return soundEnabled();
    }, 60)) << "the preview is silent with the editor's sound on";
    EXPECT_TRUE(preview->isPlayingAudio());
    EXPECT_EQ(preview->mutedImageView()->alpha(), 0.0);

    // The loop seams are faded.
    const auto& mix = preview->playerItem()->audioMix();
    ASSERT_TRUE(mix && !mix->isEmpty()) << "the loop seams lost their fades";
    const double seam = preview->playerItem()->duration().seconds() / 11;
    EXPECT_LT(mix->volumeAt(media::MediaTime::fromSeconds(seam, 600)), 0.5f) << "the sound is not faded at a seam";

    // The editor's sound button, tapped as a user taps it.
    const auto& button = editor->soundButton();
    window->layoutIfNeeded();
    tapCentreOf(*button);
    EXPECT_EQ(editor->audioEffect(), 1);
    // Off: the preview goes at once, and the movie without sound plays silent.
    EXPECT_FALSE(editor->previewPlayer());
    waitForPreview();
    preview = editor->previewPlayer();
    ASSERT_TRUE(preview && preview->playerItem());
    EXPECT_FALSE(soundEnabled());
    EXPECT_FALSE(preview->isPlayingAudio());

    // Back on: the running preview stays; the movie with sound is rendered for Next and plays once a later change
    // replaces the preview.
    tapCentreOf(*button);
    EXPECT_EQ(editor->audioEffect(), 0);
    EXPECT_EQ(editor->previewPlayer(), preview);
    ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady() && !editor->isBusy(); }, 240));
    EXPECT_EQ(editor->previewPlayer(), preview);
}

TEST_F(SoundFilterControllerTest, TheSoundAndEnhanceReflectionShowsATappedChoiceOnceRedrawn)
{
    open(indexedTestClip());
    waitForFirstMovie();
    ASSERT_EQ(editor->audioEffect(), 0);
    window->layoutIfNeeded();
    auto reflection = std::dynamic_pointer_cast<kit::ReflectionView>(editor->soundButton()->superview()->shared_from_this());
    ASSERT_TRUE(reflection);
    ASSERT_EQ(editor->enhanceButton()->superview(), reflection.get());
    EXPECT_FALSE(reflection->isDynamic());
    EXPECT_EQ(reflection->reflectionGap(), 0.5);
    EXPECT_EQ(reflection->reflectionAlpha(), 0.15);
    const struct {
        std::shared_ptr<kit::Button> button;
        QString name;
    } buttons[] = {{editor->soundButton(), QStringLiteral("sound")}, {editor->enhanceButton(), QStringLiteral("enhance")}};
    for (const auto& [button, name] : buttons) {
        SCOPED_TRACE(name.toStdString());
        // The reflection under the button, in pixels of the panel that holds it (the busy overlay lies above it).
        QRectF under = reflection->reflectionRect();
        under.setLeft(button->frame().left());
        under.setWidth(button->frame().width());
        const auto* panel = reflection->superview();
        const QRectF inPanel = reflection->convertRectToView(under, panel);
        const QRect pixels = QRectF(inPanel.topLeft() * 2, inPanel.size() * 2).toRect();
        auto reflectionNow = [&] {
            window->render(2);
            return panel->snapshot(2).copy(pixels);
        };
        const QImage before = reflectionNow();
        const QImage buttonBefore = button->snapshot(2);

        tapCentreOf(*button);
        ASSERT_NE(button->snapshot(2), buttonBefore) << "the tap did not switch the button";
        EXPECT_EQ(reflectionNow(), before) << "the reflection keeps its picture until it is redrawn";
        advance(0.21);
        const QImage after = reflectionNow();
        EXPECT_NE(after, before) << "the reflection still shows the button as it was";
        reflection->setDynamic(true);
        EXPECT_EQ(reflectionNow(), after) << "the redrawn reflection mirrors the buttons as they are now";
        reflection->setDynamic(false);
    }
}

TEST_F(SoundFilterControllerTest, BackgroundWhileFinishingRendersAgainOnReturnAndCompletes)
{
    openUnderBar(indexedTestClip());
    waitForFirstMovie();
    pickLoop(1);
    tapNext();
    EXPECT_EQ(editor->state(), EditorStateFinishing);
    editor->handleAppEnteredBackground();
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(editor->state(), EditorStateFinishing);
    EXPECT_FALSE(editor->previewPlayer());
    const int renders = editor->renderRequests();
    editor->handleAppStarted();
    EXPECT_EQ(editor->renderRequests(), renders + 1);
    ASSERT_TRUE(runUntil([&] { return host->completed == 1; }, 240));
    EXPECT_EQ(cine->creatorTags(), QStringList({"loop"}));

    // Cancel tells the host.
    tapBarButton(editor->navigationItem().leftBarButtonItem());
    EXPECT_EQ(host->cancelled, 1);
}

TEST_F(SoundFilterControllerTest, TheCaptureWorkflowDrivesTheEditorThroughItsFactory)
{
    class Capture final : public CineEditorDelegate {
    public:
        void didCancelSoundFilterController(CineEditor&) override { events << "cancel"; }
        void didCompleteSoundFilterController(CineEditor& editor) override { events << "complete " + QFileInfo(editor.finalMoviePath()).suffix(); }
        void didTapOnEffects(CineEditor&) override { events << "effects"; }
        QStringList events;
    };
    auto capture = std::make_shared<Capture>();
    auto made = MivoMakeEffectsEditor(QImage(), QTransform(), QSizeF(96, 64), capture);
    auto controller = std::dynamic_pointer_cast<SoundFilterController>(made->viewController());
    ASSERT_TRUE(controller);
    window = kit::Window::make(QRectF(0, 0, 320, 504 + 44));   // Next and Cancel on the bar above the editor
    window->makeKeyWindow();
    navigation = kit::NavigationController::make(controller);
    window->setRootViewController(navigation);
    cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(indexedTestClip(), nullptr, nullptr, 1, 0, 0, QTransform());
    cine->setMovieResolution(QSizeF(96, 64));
    generator = CineGenerator::generatorWithRezuraviziz(cine);
    made->notifyMovieIsReadyForRezuraviziz(cine, generator);
    editor = controller;
    waitForFirstMovie();
    EXPECT_FALSE(made->finalMoviePath().isEmpty());
    tap(*controller->effectsButton());
    advance(0.4);
    tapNext();
    tapBarButton(controller->navigationItem().leftBarButtonItem());
    EXPECT_EQ(capture->events, QStringList({"effects", "complete mov", "cancel"}));
}

namespace {

// The editor inside a navigation controller, as the workflow shows it, so that Next is on screen.
class EditorNextTest : public SoundFilterControllerTest {
protected:
    void SetUp() override
    {
        SoundFilterControllerTest::SetUp();
        // The editor's own height below the navigation bar.
        window = kit::Window::make(QRectF(0, 0, 320, 504 + 44));
        window->makeKeyWindow();
    }

    // A stage body that waits while the gate is shut.
    MovieOperation::Selector gated(MovieOperation::Selector body) const
    {
        return [gate = gate, body](MovieOperation& operation) {
            for (int waited = 0; !gate->load() && waited < waitLimitMs; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            body(operation);
        };
    }

    // The final render stages wait while the gate is shut, so a test can tap while one is under way.
    CineGenerator::StageBodies gatedBodies()
    {
        CineGenerator::StageBodies bodies = CineGenerator::defaultStageBodies();
        bodies.maskEffects = gated(bodies.maskEffects);
        bodies.finalRender = gated(bodies.finalRender);
        bodies.finalRenderFast = gated(bodies.finalRenderFast);
        return bodies;
    }

    // The preview shows and plays the cine's recorded movie.
    bool recordedMoviePlays() const
    {
        const auto& preview = editor->previewPlayer();
        const auto player = preview ? preview->player() : nullptr;
        return player && player->rate() != 0 && preview->alpha() == 1 && editor->shownPreviewPath() == cine->movieFilePath();
    }

    // The still, not a movie, is on show in the picture: no preview plays or is being prepared.
    bool showsTheStill() const { return !editor->previewPlayer() && !editor->pendingPreviewPlayer(); }

    // Opens the gate and runs until the new final movie plays; answers where in its movie the preview stood when it
    // first showed, in seconds.
    double newMoviePlaysFrom()
    {
        gate->store(true);
        double from = -1;
        EXPECT_TRUE(runUntil([&] {
            advance(0.02);
            if (!editor->isFinalMovieReady() || editor->shownPreviewPath() != generator->finalMoviePath())
                return false;
            const auto& preview = editor->previewPlayer();
            if (preview && preview->playerItem())
                from = movieTimeOfCurrentFrame(*preview->playerItem());
            return true;
        }, 240)) << "the new movie never played";
        EXPECT_GE(from, 0) << "the new preview shows no frame";
        return from;
    }

    // The colour the window paints at a pixel of the picture (in video pixels of the 96 x 64 movie): the still fills
    // the image view, fitted to it.
    QRgb paintedAt(QPoint videoPixel)
    {
        const auto& imageView = editor->imageView();
        const QRectF bounds = imageView->bounds();
        const double scale = std::min(bounds.width() / 96.0, bounds.height() / 64.0);
        const QPointF origin = bounds.center() - QPointF(48 * scale, 32 * scale);
        const QPointF at = origin + (QPointF(videoPixel) + QPointF(0.5, 0.5)) * scale;
        const QImage painted = window->render();
        return painted.pixel((imageView->convertPointToView(at, window.get()) * 2).toPoint());
    }

    static int worstLevel(QRgb a, QRgb b)
    {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }

    std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(true);
};

}

TEST_F(EditorNextTest, NextRendersTheStrokePaintedWhileAnEarlierRenderRuns)
{
    openInNavigation(indexedTestClip(), gatedBodies());
    waitForFirstMovie();
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();

    // The bottom half moves; its render is held up while the top-left quarter is painted too and Next is
    // tapped before that stroke's mask check is due.
    gate->store(false);
    paintBlock(QRectF(0, 34, 96, 30));
    advance(0.81);
    ASSERT_NE(generator->state(), CineGeneratorIdle);
    paintBlock(QRectF(0, 0, 48, 32));
    advance(0.1);
    tapNext();
    EXPECT_EQ(editor->state(), EditorStateFinishing);
    gate->store(true);
    ASSERT_TRUE(runUntil([&] { return host->completed == 1; }, 240));
    EXPECT_TRUE(varies(readRenderedMovie(host->completedPath).topLeft)) << "the last stroke is missing";
}

TEST_F(EditorNextTest, NextRightAfterATrimDragCompletesWithTheTrimmedMovie)
{
    openInNavigation(indexedTestClip(), CineGenerator::defaultStageBodies());
    waitForFirstMovie();
    // The left handle dragged 128 points in through the window; Next follows at once.
    trimFromTheLeft();
    advance(0.1);
    ASSERT_TRUE(editor->trimToolbar()->isStopNoticePending());
    const QString untrimmed = generator->finalMoviePath();
    tapNext();
    ASSERT_TRUE(runUntil([&] { return host->completed == 1; }, 240));
    EXPECT_TRUE(generator->trimmedRange().isValid());
    EXPECT_NE(host->completedPath.toStdString(), untrimmed.toStdString());
    const Movie movie = readRenderedMovie(host->completedPath);
    ASSERT_FALSE(movie.indices.empty());
    EXPECT_GE(movie.indices.front(), 4);   // it starts where the trim does

    // Nothing lands after completion: the movie handed over stays, and no render starts.
    const int renders = editor->renderRequests();
    advance(1.0);
    settle();
    EXPECT_TRUE(QFile::exists(host->completedPath));
    EXPECT_EQ(generator->finalMoviePath(), host->completedPath);
    EXPECT_EQ(editor->renderRequests(), renders);
}

// A tab tapped while a panel still slides: the effects panel coming in right after FX, or the brush's tool bar
// coming back right after a stroke. The tab bar marks only a tool the editor takes, so the brush is never marked
// over a picture that does not paint; a tap once the panel rests picks the tool.
TEST_F(EditorNextTest, ATabTappedWhileAPanelSlidesMarksOnlyTheToolInEffect)
{
    openInNavigation(indexedTestClip(), CineGenerator::defaultStageBodies());
    waitForFirstMovie();
    const auto tabs = std::dynamic_pointer_cast<EffectsTabbar>(editor->toolbarViews().effectsTabBar);
    ASSERT_TRUE(tabs);
    const auto tapTab = [&](int tool) { tap(*tabs->buttons().at(std::size_t(tool))); };

    struct Case {
        const char* slide;
        std::function<void()> start;
        int tool;
    };
    const Case cases[] = {
        {"the effects panel coming in", [&] { tap(*editor->effectsButton()); }, EditToolMask},
        {"the tool bar coming back after a stroke", [&] { paintBlock(QRectF(0, 34, 96, 30)); }, EditToolLoop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide);
        c.start();
        // The tab is tapped as soon as it shows, while its panel still moves.
        const auto& tab = *tabs->buttons().at(std::size_t(c.tool));
        for (int i = 0; i < 100 && !window->bounds().contains(tab.convertPointToView(tab.bounds().center(), window.get())); ++i)
            advance(0.01);
        ASSERT_TRUE(editor->isAnimatingInterface());
        tapTab(c.tool);
        advance(0.5);
        ASSERT_FALSE(editor->isAnimatingInterface());
        EXPECT_EQ(tabs->selectedTool(), editor->selectedTool()) << "the tab bar marks a tool the editor is not on";

        tapTab(c.tool);
        advance(0.5);
        EXPECT_EQ(editor->selectedTool(), c.tool);
        EXPECT_EQ(tabs->selectedTool(), c.tool);
        if (c.tool == EditToolMask) {
            // The marked brush paints.
            editor->maskPaintView()->cancelDemoAnimation();
            paintBlock(QRectF(0, 34, 96, 30));
            ASSERT_FALSE(editor->maskPaintView()->paths().empty());
            EXPECT_FALSE(editor->maskPaintView()->paths().back()->isEmpty());
        }
    }
}

// Choosing a filter tears the preview down at once: only the still shows, rebuilt with the filter, while the filter's
// movie renders, and that movie then plays from its start. Alike before the first preview shows, while it plays and the
// first render still runs, and over a rendered movie.
TEST_F(EditorNextTest, APickedFilterShowsTheFilteredStillUntilItsMoviePlaysFromItsStart)
{
    const Movie clip = readRenderedMovie(indexedTestClip());
    ASSERT_FALSE(clip.frames.empty());
    const QImage first = clip.frames.front();
    auto engine = FilterEngine::filterEngineWithProgram(FilterData(QStringLiteral("Paris")).programWithResolution(first.size()));
    ASSERT_TRUE(engine);
    const QImage filteredStill = engine->applyFilterOnImage(first);
    const QPoint sample(20, 50);
    ASSERT_GT(worstLevel(filteredStill.pixel(sample), first.pixel(sample)), 20) << "the filter hardly changes the sample";

    enum Moment { BeforeTheFirstPreview, WhileTheFirstRenderRuns, OverARenderedMovie };
    struct Case {
        const char* moment;
        Moment when;
    };
    const Case cases[] = {
        {"before the first preview shows", BeforeTheFirstPreview},
        {"while the first preview plays and the first render runs", WhileTheFirstRenderRuns},
        {"over a rendered movie", OverARenderedMovie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        gate->store(c.when == OverARenderedMovie);
        openInNavigation(indexedTestClip(), gatedBodies());
        if (c.when == WhileTheFirstRenderRuns) {
            ASSERT_TRUE(runUntil([&] {
                advance(0.02);
                return editor->shownPreviewPath() == cine->movieFilePath();
            }, 60)) << "the first preview did not show";
        } else if (c.when == OverARenderedMovie) {
            waitForFirstMovie();
            gate->store(false);
        }
        ASSERT_EQ(bool(editor->previewPlayer()), c.when != BeforeTheFirstPreview);
        ASSERT_EQ(bool(editor->pendingPreviewPlayer()), c.when == BeforeTheFirstPreview);

        kit::View* const paris = filterButton(QStringLiteral("Paris"));
        ASSERT_TRUE(paris);
        tap(*paris);
        ASSERT_EQ(editor->filterData().filterName(), "Paris");
        EXPECT_TRUE(showsTheStill()) << "a movie still plays after the filter was picked";
        EXPECT_NE(generator->state(), CineGeneratorIdle);

        // The still takes the filter, and it is what the window paints while the render is held.
        EXPECT_TRUE(runUntil([&] {
            advance(0.02);
            return !editor->anchorFrame().isNull() && worstLevel(editor->anchorFrame().pixel(sample), filteredStill.pixel(sample)) <= 2;
        })) << "the still never showed the filter";
        for (int i = 0; i < 10; ++i)
            advance(0.05);
        EXPECT_TRUE(showsTheStill());
        EXPECT_FALSE(editor->isFinalMovieReady());
        EXPECT_LE(worstLevel(paintedAt(sample), filteredStill.pixel(sample)), 12) << "the window does not show the filtered still";

        EXPECT_LT(newMoviePlaysFrom(), 0.15) << "the filter's movie did not play from its start";
        EXPECT_EQ(generator->filterData().filterName(), "Paris");

        editor->handleAppEnteredBackground();
        editor.reset();
        generator.reset();
        navigation.reset();
        MivoHideBusyOverlay();
    }
}

// A stroke pauses the preview, which stays paused on its frame while the stroke's mask check waits; the render the
// check asks for tears it down: the still shows, the strokes fading out, until the stroke's movie plays from its start.
// No movie plays with the new strokes drawn over it before that.
TEST_F(EditorNextTest, AStrokePausesThePreviewUntilItsMoviePlaysFromItsStart)
{
    CineGenerator::StageBodies bodies = gatedBodies();
    bodies.maskEffectsAndFinalRender = gated(bodies.maskEffectsAndFinalRender);
    openInNavigation(indexedTestClip(), bodies);
    waitForFirstMovie();
    tap(*editor->soundButton());   // the sound off first, so that the stroke makes no request of its own
    ASSERT_EQ(editor->audioEffect(), 1);
    waitForPreview();
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();
    const auto rate = [&] {
        const auto& preview = editor->previewPlayer();
        return preview && preview->player() ? preview->player()->rate() : -1.0f;
    };
    ASSERT_EQ(rate(), 1.0f);

    gate->store(false);
    const int renders = editor->renderRequests();
    const auto& painter = editor->maskPaintView();
    const auto at = [&](QPointF p) { return painter->convertPointToView(p, window.get()); };
    ASSERT_TRUE(editor->previewPlayer() && editor->previewPlayer()->playerItem());
    const std::shared_ptr<media::PlayerItem> item = editor->previewPlayer()->playerItem();
    const double pausedAt = item->currentTime().seconds();
    ASSERT_GT(pausedAt, 0.0);
    fingerDownOn(*painter, QPointF(20, 120), 1);
    EXPECT_EQ(rate(), 0.0f) << "the preview plays on under the finger";
    EXPECT_EQ(item->currentTime().seconds(), pausedAt) << "the preview did not stop where it stood";
    for (int step = 1; step <= 10; ++step) {
        advance(0.016);
        window->touchMoved(1, at(QPointF(20 + 20 * step, 120)));
    }
    advance(0.016);
    window->touchEnded(1, at(QPointF(220, 120)));
    ASSERT_TRUE(painter->hasChangedInTheLastDraw());

    // The mask check waits 0.8 s: the preview stays paused where the finger stopped it, on that place's frame (neither
    // moving on nor gone back to the start), and nothing is rendered yet. The frame for the place may still be on its
    // way from the decoder when the finger lifts, so the check waits for it without moving the clock.
    const auto showsTheFrameOfThePause = [&] {
        return item->currentFrame() && std::abs(item->currentFrame().time().seconds() - pausedAt) < 0.1;
    };
    EXPECT_TRUE(runUntil(showsTheFrameOfThePause)) << "the paused preview does not show the frame where it stopped";
    for (int i = 0; i < 7; ++i)
        advance(0.1);
    EXPECT_EQ(rate(), 0.0f);
    ASSERT_TRUE(editor->previewPlayer());
    ASSERT_EQ(editor->previewPlayer()->playerItem(), item) << "the paused preview was replaced";
    EXPECT_EQ(item->currentTime().seconds(), pausedAt) << "the paused preview moved on";
    EXPECT_TRUE(showsTheFrameOfThePause()) << "the paused preview left the frame where it stopped";
    EXPECT_EQ(editor->renderRequests(), renders);

    // The check asks for the render: the still shows, and the strokes fade out over it.
    advance(0.15);
    settle();
    EXPECT_EQ(editor->renderRequests(), renders + 1);
    EXPECT_TRUE(showsTheStill()) << "a movie still shows after the stroke's render was asked for";
    advance(0.5);
    EXPECT_EQ(painter->alpha(), 0.0);
    for (int i = 0; i < 5; ++i)
        advance(0.1);
    EXPECT_TRUE(showsTheStill());

    EXPECT_LT(newMoviePlaysFrom(), 0.15) << "the stroke's movie did not play from its start";
    EXPECT_EQ(rate(), 1.0f);
    EXPECT_FALSE(generator->selectedAll());
}

// A second quick stroke begun while the first stroke's tool bars still slide back: its hide takes them away again, and
// the show it cuts short neither puts them back on screen under the painting finger nor ends the interface's
// animation while the hide slides.
TEST_F(EditorNextTest, AStrokeBegunWhileTheToolBarsSlideBackKeepsThemAway)
{
    openInNavigation(indexedTestClip(), CineGenerator::defaultStageBodies());
    waitForFirstMovie();
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();
    advance(0.5);   // the mask tool's bar in place
    const bool wholePanel = !MivoIsTallScreenDevice();   // what a stroke slides away on this screen
    const std::shared_ptr<kit::View> sliding = wholePanel ? editor->effectsParentView() : editor->selectedToolbar();
    ASSERT_TRUE(sliding);
    const QRectF shown = sliding->frame();
    const auto& painter = editor->maskPaintView();
    const auto at = [&](QPointF p) { return painter->convertPointToView(p, window.get()); };

    // The first stroke: the bars slide away while the finger paints, and back once it lifts.
    fingerDownOn(*painter, QPointF(20, 120), 1);
    for (int step = 1; step <= 3; ++step) {
        advance(0.016);
        window->touchMoved(1, at(QPointF(20 + 20 * step, 120)));
    }
    advance(0.2);
    const QRectF hidden = sliding->frame();
    ASSERT_GT(hidden.top(), shown.top()) << "the tool bars did not slide away";
    window->touchEnded(1, at(QPointF(80, 120)));
    ASSERT_EQ(sliding->frame(), shown) << "the tool bars did not slide back";
    advance(0.05);
    ASSERT_TRUE(editor->isAnimatingInterface());

    // The second stroke, while the bars are still on their way back.
    fingerDownOn(*painter, QPointF(20, 200), 1);
    for (int step = 1; step <= 12; ++step) {
        advance(0.016);
        window->touchMoved(1, at(QPointF(20 + 12 * step, 200)));
        SCOPED_TRACE(step);
        EXPECT_EQ(sliding->frame(), hidden) << "the tool bars came back under the painting finger";
        if (step * 0.016 < 0.14)
            EXPECT_TRUE(editor->isAnimatingInterface()) << "the interface counts as still while the bars slide away";
    }
    EXPECT_EQ(sliding->presentationFrame(), hidden);
    EXPECT_FALSE(editor->isAnimatingInterface());
    window->touchEnded(1, at(QPointF(164, 200)));
    advance(0.2);
    EXPECT_EQ(sliding->presentationFrame(), shown);
    EXPECT_FALSE(editor->isAnimatingInterface());
    EXPECT_EQ(painter->paths().size(), 2u) << "a stroke did not paint";
}

// While a finger paints, the tool bars slide away and come back, 0.15 s each way. A second hide while a hide slides,
// or a second show while a show slides, does nothing: the slide under way ends on time where it was going, and the
// interface counts as animating until then. The painter pairs each hide with a show, so the second one is asked for
// here as another caller of the editor would.
TEST_F(EditorNextTest, ASecondHideOrShowOfTheToolBarsWhileOneSlidesDoesNothing)
{
    openInNavigation(indexedTestClip(), CineGenerator::defaultStageBodies());
    waitForFirstMovie();
    chooseTool(EditToolMask);
    editor->maskPaintView()->cancelDemoAnimation();
    const bool wholePanel = !MivoIsTallScreenDevice();   // as the painter asks
    const std::shared_ptr<kit::View> sliding = wholePanel ? editor->effectsParentView() : editor->selectedToolbar();
    ASSERT_TRUE(sliding);
    const QRectF shown = sliding->frame();
    const auto& painter = editor->maskPaintView();
    const QPointF finger = painter->convertPointToView(QPointF(40, 100), window.get());

    struct Case {
        const char* second;
        std::function<void()> start;
        std::function<void()> askAgain;
        bool hidden;
    };
    const Case cases[] = {
        {"hide", [&] { fingerDownOn(*painter, QPointF(40, 100), 1); }, [&] { editor->hideCurrentToolbar(wholePanel); }, true},
        {"show", [&] { window->touchEnded(1, finger); }, [&] { editor->showCurrentToolbar(wholePanel); }, false},
    };
    QRectF hidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        c.start();
        ASSERT_TRUE(editor->isAnimatingInterface());
        advance(0.1);
        c.askAgain();
        advance(0.02);
        EXPECT_TRUE(editor->isAnimatingInterface()) << "the interface counted as still while the first slide ran";
        advance(0.04);   // past the end of the first slide, not of one begun by the second request
        EXPECT_EQ(sliding->presentationFrame(), sliding->frame()) << "the slide went on past its time";
        EXPECT_FALSE(editor->isAnimatingInterface());
        if (c.hidden) {
            hidden = sliding->frame();
            EXPECT_GT(hidden.top(), shown.top()) << "the tool bars did not slide away";
        } else {
            EXPECT_EQ(sliding->frame(), shown);
        }
    }

    // Both are free again once their slides end: the next stroke (not a second tap) hides the tool bars and brings
    // them back.
    advance(0.5);
    const QPointF elsewhere = fingerDownOn(*painter, QPointF(120, 160), 1);
    advance(0.2);
    EXPECT_EQ(sliding->frame(), hidden);
    window->touchEnded(1, elsewhere);
    advance(0.2);
    EXPECT_EQ(sliding->frame(), shown);
}

// The drawing hint belongs to the brush: once another tool is picked it goes, and that tool's bar takes the touches
// the hint covered.
TEST_F(EditorNextTest, TheDrawingHintGoesWhenAnotherToolIsPicked)
{
    interfaceState->shownEffectsTutorial = false;
    window = kit::Window::make(QRectF(0, 0, 320, 480));   // the shorter screen, where the hint reaches the tool bar
    window->makeKeyWindow();
    openInNavigation(indexedTestClip(), CineGenerator::defaultStageBodies());
    waitForFirstMovie();
    chooseTool(EditToolMask);
    tap(*editor->effectsButton());
    advance(0.5);
    tap(*editor->effectsButton());   // the effects panel comes back on the brush, with the drawing hint
    advance(0.5);
    const auto hint = editor->tutorialHelpLabel();
    ASSERT_TRUE(hint);
    ASSERT_EQ(hint->label()->text(), "Draw over a region to animate.");
    const QRectF covered = hint->convertRectToView(hint->bounds(), window.get());

    const auto tabs = std::dynamic_pointer_cast<EffectsTabbar>(editor->toolbarViews().effectsTabBar);
    ASSERT_TRUE(tabs);
    tap(*tabs->buttons().at(std::size_t(EditToolLoop)));
    advance(0.5);
    ASSERT_EQ(editor->selectedTool(), EditToolLoop);
    EXPECT_FALSE(editor->tutorialHelpLabel()) << "the drawing hint stayed over the loop tool";
    const auto& loop = editor->toolbarViews().loopToolbar;
    const QRectF overlap = covered & loop->convertRectToView(loop->bounds(), window.get());
    ASSERT_FALSE(overlap.isEmpty());
    const auto hit = window->hitTest(QPointF(overlap.center().x(), overlap.bottom() - 1));
    EXPECT_TRUE(hit && (hit == loop || hit->isDescendantOf(loop.get()))) << "the loop tool bar does not take the touch";
}

TEST_F(EditorNextTest, ThePreviewPlaysAgainWhenTheUserComesBackFromTheClipSelectorAndNothingShowsWhileAway)
{
    // As the workflow shows it: the clip selector below, the editor pushed over it.
    cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(indexedTestClip(), nullptr, nullptr, 1, 0, 0, QTransform());
    ASSERT_TRUE(cine);
    cine->setMovieResolution(QSizeF(96, 64));
    // The final render waits while the gate is shut and then reports its progress, as a long clip's render does.
    CineGenerator::StageBodies bodies = CineGenerator::defaultStageBodies();
    const auto reporting = [gate = gate](MovieOperation::Selector body) {
        return [gate, body](MovieOperation& operation) {
            for (int waited = 0; !gate->load() && waited < waitLimitMs; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            operation.setProgress(0.5f);
            body(operation);
        };
    };
    for (MovieOperation::Selector* body : {&bodies.finalRender, &bodies.finalRenderFast, &bodies.maskEffectsAndFinalRender})
        if (*body)
            *body = reporting(*body);
    generator = CineGenerator::generatorWithRezuraviziz(cine, std::move(bodies));
    editor = SoundFilterController::controllerWithAnchorFrame(QImage(), QTransform(), QSizeF(96, 64));
    editor->setDelegate(host);
    navigation = kit::NavigationController::make(kit::ViewController::make());
    window->setRootViewController(navigation);
    navigation->pushViewController(editor, false);
    window->layoutIfNeeded();
    editor->notifyMovieIsReadyForRezuraviziz(cine, generator);
    waitForFirstMovie();
    const auto playing = [&] {
        const auto preview = editor->previewPlayer();
        const auto player = preview ? preview->player() : nullptr;
        return player && player->rate() != 0 && preview->alpha() == 1;
    };
    ASSERT_TRUE(playing());

    // Back, the first time untouched: the workflow pops the editor and later shows the same one again.
    const auto back = editor->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back && back->customView() && !back->customView()->subviews().empty());
    tap(*back->customView()->subviews().front());
    ASSERT_EQ(host->cancelled, 1);
    navigation->popViewControllerAnimated(false);   // as the workflow does when the editor is cancelled
    advance(0.5);
    EXPECT_FALSE(editor->previewPlayer());
    navigation->pushViewController(editor, false);
    window->layoutIfNeeded();
    EXPECT_TRUE(runUntil([&] { advance(0.05); return playing(); }, 60)) << "the preview stays frozen on coming back";

    // An edit whose render is still under way when the user leaves: its movie arrives while the clip selector
    // shows, and plays only once the editor is back; its progress never puts "Please wait" over the clip selector.
    gate->store(false);
    tap(*editor->soundButton());
    ASSERT_EQ(editor->audioEffect(), 1);
    tap(*back->customView()->subviews().front());
    navigation->popViewControllerAnimated(false);   // the workflow's answer to the cancel
    gate->store(true);
    bool overlaySeen = false;
    ASSERT_TRUE(runUntil([&] {
        overlaySeen = overlaySeen || MivoIsBlockingOverlayShown();
        return editor->isFinalMovieReady() && !editor->isBusy();
    }, 240)) << "no final movie";
    EXPECT_FALSE(overlaySeen) << "the editor's busy overlay covered the clip selector";
    advance(0.5);
    EXPECT_FALSE(editor->previewPlayer()) << "a preview plays behind the clip selector";
    EXPECT_FALSE(editor->pendingPreviewPlayer());
    navigation->pushViewController(editor, false);
    window->layoutIfNeeded();
    EXPECT_TRUE(runUntil([&] {
        advance(0.05);
        return playing() && editor->shownPreviewPath() == generator->finalMoviePath();
    }, 60)) << "the rendered movie does not play on coming back";
}

// Next on a render that keeps failing gives up after a few tries: the overlay goes, the user stays in the editor with
// the edits, no message is shown, and the recorded movie plays again as the preview.
TEST_F(EditorNextTest, NextOnARenderThatKeepsFailingGivesUpQuietlyAndPlaysTheRecordedMovie)
{
    const auto alerts = std::make_shared<RecordingAlertPresenter>();
    kit::AlertPresenter::setShared(alerts);
    CineGenerator::StageBodies bodies = CineGenerator::defaultStageBodies();
    auto failing = [](MovieOperation& operation) { operation.setFailureReason(QStringLiteral("the encoder is gone")); };
    bodies.finalRender = failing;
    bodies.finalRenderFast = failing;
    openInNavigation(indexedTestClip(), bodies);
    ASSERT_TRUE(runUntil([&] { return !editor->isBusy(); }, 120));
    EXPECT_FALSE(editor->isFinalMovieReady());

    tapNext();
    ASSERT_EQ(editor->state(), EditorStateFinishing);
    EXPECT_FALSE(editor->previewPlayer()) << "Next's render keeps the preview";
    ASSERT_TRUE(runUntil([&] { return editor->state() == EditorStateEditing; }, 120)) << "Next never gave up";
    EXPECT_EQ(host->completed, 0);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_FALSE(editor->isBusy());
    EXPECT_TRUE(alerts->shown.empty()) << "the editor showed a message of its own";
    const int renders = editor->renderRequests();
    EXPECT_TRUE(runUntil([&] { advance(0.05); return recordedMoviePlays(); }, 60)) << "no preview plays after giving up";
    EXPECT_EQ(editor->renderRequests(), renders);   // nothing more is asked for
    EXPECT_LE(renders, 1 + SoundFilterController::kMaxFinishingAttempts);
}

// With the whole home folder full, every render fails: Next gives up and leaves the user in the editor with no
// message, and the recorded movie plays again; a filter or a loop that cannot be rendered leaves the recorded movie
// playing too. Once there is room again, Next makes the cine and completes.
TEST_F(EditorNextTest, OnAFullDiskTheRecordedMoviePlaysAndNextWorksOnceThereIsRoom)
{
    const auto alerts = std::make_shared<RecordingAlertPresenter>();
    kit::AlertPresenter::setShared(alerts);
    const QString clip = indexedTestClip();
    SmallFileSystem disk(8, home());
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
    remakeAppFolders();
    gate->store(false);
    openInNavigation(clip, gatedBodies());   // the recorded movie is kept while there is room
    ASSERT_GT(QFileInfo(cine->movieFilePath()).size(), 0);
    disk.fill();
    gate->store(true);
    const auto rendersFail = [&] {
        return runUntil([&] {
            advance(0.05);
            return !editor->isBusy() && editor->state() == EditorStateEditing && generator->state() == CineGeneratorIdle;
        }, 240);
    };
    ASSERT_TRUE(rendersFail()) << "the first render never ended";
    EXPECT_FALSE(editor->isFinalMovieReady());
    EXPECT_TRUE(runUntil([&] { advance(0.05); return recordedMoviePlays(); }, 60)) << "no preview plays on a full disk";

    tapNext();
    ASSERT_TRUE(rendersFail()) << "Next never gave up";
    EXPECT_EQ(host->completed, 0);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(alerts->shown.empty()) << "the editor showed a message of its own";
    EXPECT_TRUE(runUntil([&] { advance(0.05); return recordedMoviePlays(); }, 60)) << "no preview plays after giving up";

    const std::function<void()> edits[] = {[&] { pickFilter(QStringLiteral("Paris")); }, [&] { pickLoop(1); }};
    for (const auto& edit : edits) {
        const int renders = editor->renderRequests();
        edit();
        ASSERT_GT(editor->renderRequests(), renders) << "the edit asked for no render";
        ASSERT_TRUE(rendersFail()) << "the edit's render never ended";
        EXPECT_TRUE(runUntil([&] { advance(0.05); return recordedMoviePlays(); }, 60))
            << "no preview plays after an edit that cannot be rendered";
    }
    EXPECT_TRUE(alerts->shown.empty());

    disk.makeRoom();
    tapNext();
    ASSERT_TRUE(runUntil([&] { advance(0.05); return host->completed == 1; }, 240)) << "Next did not go on with room again";
    EXPECT_TRUE(QFileInfo(host->completedPath).size() > 0);
    EXPECT_TRUE(alerts->shown.empty());
}

// The preview plays its movie where it lies: no file is written for it, and while the movie is prepared on the app's
// background pool the window goes on answering taps. It plays on when a render request deletes the final movie it
// shows (sound switched back on keeps the preview running over the render).
TEST_F(EditorNextTest, ThePreviewPlaysItsMovieWhereItLiesAndPlaysOnWhenTheMovieIsDeleted)
{
    const QStringList cached = QDir(MivoGetCineCacheDirectory()).entryList(QDir::Files);
    auto pool = std::make_unique<HeldPool>();
    ASSERT_TRUE(pool->holding());
    openInNavigation(indexedTestClip(), gatedBodies());
    ASSERT_TRUE(editor->pendingPreviewPlayer());
    tap(*editor->effectsButton());
    advance(0.5);
    EXPECT_EQ(editor->viewMode(), 1) << "the window did not answer while the preview was prepared";
    tap(*editor->effectsButton());
    advance(0.5);
    ASSERT_EQ(editor->viewMode(), 0);
    pool->release();
    waitForFirstMovie();
    EXPECT_TRUE(runUntil([&] { advance(0.05); return recordedMoviePlays(); }, 60));
    EXPECT_EQ(QDir(MivoGetCineCacheDirectory()).entryList(QDir::Files), cached) << "a file was written for the preview";

    tap(*editor->soundButton());   // off: a render that replaces the preview
    ASSERT_EQ(editor->audioEffect(), 1);
    waitForPreview();
    const QString shown = generator->finalMoviePath();
    gate->store(false);
    tap(*editor->soundButton());   // on again: the preview keeps playing while the movie is rendered anew
    ASSERT_EQ(editor->audioEffect(), 0);
    ASSERT_FALSE(QFile::exists(shown)) << "the render request kept the movie on show";
    const auto preview = editor->previewPlayer();
    ASSERT_TRUE(preview && preview->playerItem());
    media::PlayerItem& item = *preview->playerItem();
    // Through the end of the looped movie and back to its start, reading the movie afresh.
    const double through = item.duration().seconds() + 1.0;
    bool plays = true;
    for (double t = 0; plays && t < through; t += 0.05) {
        plays = runUntil([&] { return item.isBufferedAhead(0.1) || item.status() != media::PlayerStatus::ReadyToPlay; })
                && item.status() == media::PlayerStatus::ReadyToPlay;
        advance(0.05);
    }
    EXPECT_TRUE(plays) << "the preview stopped once its movie was deleted: " << item.error().description.toStdString();
    EXPECT_EQ(editor->previewPlayer(), preview);
    EXPECT_LT(item.currentFrame().time().seconds(), 1.5) << "the preview did not show its movie again from the start";
    gate->store(true);
}

// Going to the background while the preview's movie is still being prepared on the background pool drops that
// preview (the capture workflow hands the app's move to the background to the editor): once its movie is ready it
// neither shows nor plays.
TEST_F(EditorNextTest, GoingToTheBackgroundDropsThePendingPreview)
{
    auto pool = std::make_unique<HeldPool>();
    ASSERT_TRUE(pool->holding());
    openInNavigation(indexedTestClip(), gatedBodies());
    ASSERT_TRUE(editor->pendingPreviewPlayer());
    ASSERT_FALSE(editor->previewPlayer());

    editor->handleAppEnteredBackground();
    EXPECT_FALSE(editor->pendingPreviewPlayer()) << "the preview being prepared outlived the move to the background";
    pool->release();
    pool = std::make_unique<HeldPool>();   // every task queued before has run
    ASSERT_TRUE(pool->holding());
    pool->release();
    for (int i = 0; i < 10; ++i)
        advance(0.05);
    EXPECT_FALSE(editor->pendingPreviewPlayer());
    EXPECT_FALSE(editor->previewPlayer()) << "the dropped preview came up in the background";
}

// A portrait slideshow is stored on its side with a quarter turn to show it upright. Its still stands as its movie
// plays: each quarter of the photo shows at the same place of the picture, first in the still that a picked filter
// leaves on show, then in the filtered movie that replaces it.
TEST_F(EditorNextTest, ATurnedMoviesStillStandsAsItsMoviePlays)
{
    QImage photo(64, 96, QImage::Format_RGB32);
    const QRgb quarters[4] = {qRgb(220, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 220), qRgb(230, 220, 40)};
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, quarters[(y >= 48 ? 2 : 0) + (x >= 32 ? 1 : 0)]);
    const QString movie = TransitionMovieMaker::createMovieWithAssets({TransitionMovieMaker::photoWithImage(photo)}, true,
                                                                      QSize(96, 64));
    ASSERT_FALSE(movie.isEmpty());
    const auto info = media::probeMovie(movie);
    ASSERT_TRUE(info);
    const QTransform turn = info->transform;
    ASSERT_EQ(turn.mapRect(QRectF(0, 0, 96, 64)).size(), QSizeF(64, 96)) << "the slideshow is not stored on its side";

    // Turned upright, the stored first frame is the photo; filtered, it is what the editor shows.
    const Movie stored = readRenderedMovie(movie);
    ASSERT_FALSE(stored.frames.empty());
    const QPoint shown[4] = {{16, 24}, {48, 24}, {16, 72}, {48, 72}};   // the quarters' middles, upright
    const QImage upright = MivoImageTurnedByDisplayTransform(stored.frames.front(), turn);
    ASSERT_EQ(upright.size(), QSize(64, 96));
    for (int q = 0; q < 4; ++q)
        ASSERT_LE(worstLevel(upright.pixel(shown[q]), quarters[q]), 24) << "the slideshow lost quarter " << q;
    auto engine = FilterEngine::filterEngineWithProgram(FilterData(QStringLiteral("Paris")).programWithResolution(QSize(96, 64)));
    ASSERT_TRUE(engine);
    const QImage filtered = engine->applyFilterOnImage(stored.frames.front());
    const QImage filteredUpright = MivoImageTurnedByDisplayTransform(filtered, turn);
    QRgb expected[4];
    for (int q = 0; q < 4; ++q)
        expected[q] = filteredUpright.pixel(shown[q]);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            ASSERT_GT(worstLevel(expected[a], expected[b]), 60) << "quarters " << a << " and " << b << " look alike";

    // The editor as the capture workflow makes it for a slideshow: the movie's transform and the canvas size.
    gate->store(false);
    openInNavigation(movie, gatedBodies(), turn);

    auto paintedQuarter = [&](int q) {
        const auto& picture = editor->playerView();
        const QPointF at(shown[q].x() / 64.0 * picture->bounds().width(), shown[q].y() / 96.0 * picture->bounds().height());
        return window->render().pixel((picture->convertPointToView(at, window.get()) * 2).toPoint());
    };
    kit::View* const paris = filterButton(QStringLiteral("Paris"));
    ASSERT_TRUE(paris);
    tap(*paris);
    ASSERT_TRUE(runUntil([&] {
        advance(0.02);
        return !editor->anchorFrame().isNull() && worstLevel(editor->anchorFrame().pixel(8, 8), filtered.pixel(8, 8)) <= 2;
    })) << "the still never took the filter";
    ASSERT_TRUE(showsTheStill());
    for (int q = 0; q < 4; ++q)
        EXPECT_LE(worstLevel(paintedQuarter(q), expected[q]), 16) << "the still shows quarter " << q << " elsewhere";

    newMoviePlaysFrom();
    ASSERT_FALSE(showsTheStill());
    for (int q = 0; q < 4; ++q)
        EXPECT_LE(worstLevel(paintedQuarter(q), expected[q]), 24) << "the movie shows quarter " << q << " elsewhere";
}
