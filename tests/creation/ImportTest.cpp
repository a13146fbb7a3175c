/*
 * Tests the import of files and album assets into the capture workflow: GIF conversion into
 * movies, slideshow making, movie re-export and downscaling, the album pickers, the clip selector
 * and the hand-off to the editor. Helpers at the top write GIF fixtures, pause a GIF conversion
 * part-way through via a frame hook, and read a movie's frame count, size, duration and transform
 * by walking every sample. The workflow tests share a fixture that builds a capture controller
 * inside a styled navigation controller on the test window. Each test then drives it through taps,
 * keys and alert buttons, advancing the test clock between steps so animations and background work
 * can settle. Many tests end by checking that no temporary file is left behind.
 */
#include "tests/creation/CreationFixtures.h"
#include "tests/creation/EditorFixtures.h"

#include "platform/graphics/GifWriter.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/Control.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/MovieWriter.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/AlbumAssetPicker.h"
#include "rezuraviziz/creation/EffectsEditor.h"
#include "rezuraviziz/creation/ImportMovies.h"
#include "rezuraviziz/creation/SoundFilterController.h"
#include "rezuraviziz/creation/TransitionMovieMaker.h"
#include "rezuraviziz/creation/VideoSelectorController.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/ButtonTitled.h"
#include "tests/support/HeldPool.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

namespace {

// A GIF of `delays.size()` frames of `size`, each a different grey, waiting the given hundredths.
QString writeGif(const QString& name, QSize size, const std::vector<int>& delays)
{
    // The GIF goes in the fixture folder under the given name, so a later call with the same name
    // writes over it.
    const QString path = fixtureFolder() + QLatin1Char('/') + name;
    // Four palette entries; entry i has red i*80, green i*40 and blue 255-i*60, so entry 0 is pure
    // blue and each later entry is a different colour.
    graphics::Palette palette;
    for (int i = 0; i < 4; ++i)
        palette.colors.push_back(qRgb(i * 80, i * 40, 255 - i * 60));
    auto writer = graphics::GifWriter::create(path, size, palette, 0);
    EXPECT_TRUE(writer);
    // One palette index per pixel, refilled for every frame.
    std::vector<std::uint8_t> indices(std::size_t(size.width() * size.height()));
    for (std::size_t i = 0; i < delays.size(); ++i) {
        // Frame i is a solid fill of palette entry i % 4, so frames 0 and 4 look alike; a GIF of
        // more than four frames repeats its colours.
        std::fill(indices.begin(), indices.end(), std::uint8_t(i % 4));
        graphics::GifWriter::FrameOptions options;
        // Delays are in hundredths of a second, the unit the GIF format stores.
        options.delayCentiseconds = delays[i];
        EXPECT_TRUE(writer->addFrame(indices.data(), QRect(QPoint(0, 0), size), options));
    }
    // Fatal ASSERT macros only work in functions returning void, so EXPECT is used and the path is
    // returned even when writing failed.
    EXPECT_TRUE(writer->finish());
    return path;
}

// Holds a GIF's conversion on its thread once it has written `atFrame` frames, until released (at the latest
// when it goes), so that a test can look at the window mid-conversion.
class HeldGifConversion {
public:
    // The hook runs on the conversion thread with the count of frames written so far; when that
    // count equals atFrame it blocks on the shared gate until release is called. The gate is
    // captured by shared pointer so it stays alive for as long as the hook holds it.
    explicit HeldGifConversion(int atFrame)
    {
        GifFrameLoader::setFrameHookForTesting([gate = m_gate, atFrame](int written) {
            if (written == atFrame)
                gate->arriveAndWait();
        });
    }
    // Releases before clearing the hook, so a conversion waiting at the gate is let go rather than
    // left blocked.
    ~HeldGifConversion()
    {
        release();
        GifFrameLoader::setFrameHookForTesting({});
    }
    // Copies are ruled out because each holder installs and later clears the single global frame
    // hook.
    HeldGifConversion(const HeldGifConversion&) = delete;
    HeldGifConversion& operator=(const HeldGifConversion&) = delete;

    // True once the conversion thread has come to the gate, that is, once atFrame frames have been
    // written.
    bool reached() const { return m_gate->arrived() > 0; }
    void release() { m_gate->release(); }

private:
    // Shared between this holder and the hook lambda it installs.
    std::shared_ptr<HoldGate> m_gate = std::make_shared<HoldGate>();
};

// What the tests check of a written movie, gathered by facts.
struct Facts {
    int frames = 0;
    double duration = 0;
    QSize size;
    // The track's display transform; identity means the frames show as stored.
    QTransform transform;
};

// Reads the movie to its end, counting each sample; size comes from the last frame read, so a
// movie with no samples keeps an empty size and zero frames.
Facts facts(const QString& path)
{
    Facts f;
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
    // Duration and transform are taken from the asset before any sample is read.
    f.duration = iterator->movieDuration();
    f.transform = iterator->transform();
    while (media::Frame frame = iterator->copyNextSample()) {
        f.size = QSize(frame.width(), frame.height());
        ++f.frames;
    }
    return f;
}

// Fixture for the GIF and slideshow helpers that need no capture controller; it only adds a reset
// of the app globals after the base setup.
class GifImportTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoResetGlobalsForTesting();   // the temporary folder of this test's home
    }
};

TEST_F(GifImportTest, FrameRateIsAHundredOverTheMeanDelay)
{
    // The expected rate is 100 over the mean delay: {10, 10, 40} has mean 20, giving 5, and {150,
    // 150} gives 100/150, about 0.67. An empty list gives 0, and a mean under 2 hundredths, such
    // as {0, 0, 0, 1} with mean 0.25, takes the all-zero pace of 20.
    struct Case { std::vector<int> delays; double fps; };
    const Case cases[] = {
        {{10, 10, 10}, 10}, {{5, 5}, 20}, {{20}, 5}, {{10, 10, 40}, 5}, {{0, 0}, 20}, {{}, 0},
        // Below the 2 hundredths viewers honour: the all-zero pace, never hundreds of frames a second.
        {{0, 0, 0, 1}, 20}, {{1, 1}, 20},
        // Slower than a frame a second.
        {{150, 150}, 100.0 / 150}, {{250, 250}, 0.4},
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so each rate must come out as
    // that exact division.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GifFrameLoader::framesPerSecondForDelays(c.delays), c.fps);
}

TEST_F(GifImportTest, AGifBecomesAMovieOnABlackCanvasAtItsOwnPace)
{
    // Ten frames of 10 hundredths each: 10 frames a second and one second in all.
    const QString wide = writeGif(QStringLiteral("wide.gif"), QSize(100, 50), {10, 10, 10, 10, 10, 10, 10, 10, 10, 10});
    const GifMovie movie = GifFrameLoader::convertGifAtPath(wide);
    ASSERT_FALSE(movie.path.isEmpty());
    EXPECT_EQ(movie.frames, 10);
    EXPECT_DOUBLE_EQ(movie.framesPerSecond, 10);
    const Facts f = facts(movie.path);
    // The canvas is 480 x 360 whatever the GIF's shape; the 100 x 50 picture scales to 480 x 240,
    // which leaves a 60-point band above and below it.
    EXPECT_EQ(f.size, QSize(480, 360));
    EXPECT_EQ(f.frames, 10);
    EXPECT_NEAR(f.duration, 1.0, 0.02);
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(movie.path));
    const QImage first = iterator->nextFrame();
    EXPECT_LT(qGray(first.pixel(240, 20)), 30) << "black above the 480 x 240 picture";
    // The centre of the first frame shows palette entry 0, pure blue, so its blue channel must be
    // high.
    EXPECT_GT(qBlue(first.pixel(240, 180)), 150);
    // Removed here because nothing else in the test deletes the converted movie.
    QFile::remove(movie.path);
}

TEST_F(GifImportTest, GifsOfAnyPaceImportAsMoviesThatKeepIt)
{
    struct Case {
        const char* name;
        std::vector<int> delays;
        double frameSeconds;   // how long each frame of the imported movie shows
    };
    // Each case checks that the downscaling re-export keeps the GIF's pace: 1.5 s frames give
    // about 4.5 s for three, and the near-zero delays fall back to 20 a second, 0.05 s a frame,
    // 0.5 s for ten.
    const Case cases[] = {
        {"a frame each 1.5 s", {150, 150, 150}, 1.5},
        {"a frame each 2.5 s", {250, 250, 250}, 2.5},
        {"delays of next to nothing", {0, 0, 1, 0, 0, 1, 0, 0, 0, 1}, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spaces in the case name become underscores to form the file name.
        const QString gif = writeGif(QString::fromLatin1(c.name).replace(' ', '_') + QStringLiteral(".gif"), QSize(64, 48), c.delays);
        const GifMovie movie = GifFrameLoader::convertGifAtPath(gif);
        ASSERT_FALSE(movie.path.isEmpty());
        EXPECT_EQ(movie.frames, int(c.delays.size()));
        // The converted movie is downscaled to 480 x 360 as an import would be, then removed; only
        // the downscaled copy is measured.
        const ImportedMovie imported = MivoDownscaleImportedMovie(movie.path, QSizeF(480, 360));
        QFile::remove(movie.path);
        ASSERT_FALSE(imported.path.isEmpty()) << imported.error.description.toStdString();
        const Facts f = facts(imported.path);
        EXPECT_EQ(f.frames, int(c.delays.size()));
        // The tolerance is 0.6 of one frame's time, so the total may be off by a little over half
        // a frame; for the 1.5 s case that is 4.5 s give or take 0.9 s.
        EXPECT_NEAR(f.duration, c.frameSeconds * double(c.delays.size()), c.frameSeconds * 0.6);
        QFile::remove(imported.path);
    }
}

TEST_F(GifImportTest, AnOrdinaryLongGifImportsFrameByFrame)
{
    // 640 x 480 with 218 frames: more than the reader keeps when it holds every frame apart.
    const QString gif = writeGif(QStringLiteral("long.gif"), QSize(640, 480), std::vector<int>(218, 4));
    // 218 frames of 4 hundredths each, 25 frames a second and about 8.7 s in all.
    const GifMovie movie = GifFrameLoader::convertGifAtPath(gif);
    ASSERT_FALSE(movie.path.isEmpty());
    // Both the converter's own count and a full read of its output must see all 218 frames, so
    // none were dropped or merged.
    EXPECT_EQ(movie.frames, 218);
    EXPECT_EQ(facts(movie.path).frames, 218);
    QFile::remove(movie.path);
}

TEST_F(GifImportTest, RefusesEmptyOversizedAndForeignFilesWithoutAMovie)
{
    // Three files the converter must refuse: a short hand-written file named empty, another named
    // huge, and plain text under a .gif name.
    const QString empty = fixtureFolder() + QStringLiteral("/empty.gif");
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x3B};
        file.write(bytes, sizeof bytes);
    }
    const QString huge = fixtureFolder() + QStringLiteral("/huge.gif");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const char bytes[] = {'G', 'I', 'F', '8', '9', 'a', char(0x88), 0x13, 10, 0, 0, 0, 0, 0x3B};
        file.write(bytes, sizeof bytes);
    }
    const QString text = fixtureFolder() + QStringLiteral("/not.gif");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello, this is no picture");
    }
    // The temporary folder is listed before the conversions, so any file a refused conversion
    // leaves behind shows up as a difference at the end.
    const QStringList before = QDir(MivoGetTempPath()).entryList(QDir::Files);
    for (const QString& path : {empty, huge, text}) {
        SCOPED_TRACE(path.toStdString());
        const GifMovie movie = GifFrameLoader::convertGifAtPath(path);
        // A refusal comes back as an empty path and zero frames rather than as an exception.
        EXPECT_TRUE(movie.path.isEmpty());
        EXPECT_EQ(movie.frames, 0);
    }
    EXPECT_EQ(QDir(MivoGetTempPath()).entryList(QDir::Files), before);
}

TEST_F(GifImportTest, SlideshowsHoldEachPhotoAndDissolveWithFewPhotos)
{
    struct Case { int photos; int dissolve; };
    // Expected blend lengths with dissolves on shrink as photos are added: ten blend frames for
    // one to three photos, down to three at ten photos.
    for (const Case c : {Case{1, 10}, Case{3, 10}, Case{4, 9}, Case{5, 7}, Case{6, 5}, Case{8, 4}, Case{10, 3}})
        EXPECT_EQ(TransitionMovieMaker::dissolveFrames(c.photos, true), c.dissolve) << c.photos;

    // A solid-colour photo of the given size and colour.
    auto photo = [](QSize size, QColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        return image;
    };
    // A red landscape photo and a blue portrait one, with dissolves on, on a 480 x 360 canvas.
    const QString two = TransitionMovieMaker::createMovieWithAssets(
        {TransitionMovieMaker::photoWithImage(photo({400, 300}, Qt::red)), TransitionMovieMaker::photoWithImage(photo({300, 400}, Qt::blue))},
        true, QSize(480, 360));
    ASSERT_FALSE(two.isEmpty());
    Facts f = facts(two);
    EXPECT_EQ(f.frames, 22) << "a frame and ten blends per photo";
    // Expected to last 91/20 = 4.55 s, give or take 0.06 s.
    EXPECT_NEAR(f.duration, 91.0 / 20, 0.06);
    EXPECT_TRUE(f.transform.isIdentity()) << "a landscape photo keeps the canvas upright";

    // Thirty copies of one portrait photo, with dissolves off, so each photo gives one frame and
    // there are no blends.
    std::vector<TransitionMovieMaker::Photo> many(30, TransitionMovieMaker::photoWithImage(photo({300, 400}, Qt::green)));
    const QString thirty = TransitionMovieMaker::createMovieWithAssets(many, false, QSize(480, 360));
    f = facts(thirty);
    EXPECT_EQ(f.frames, 30);
    // Expected about 6.2 s, thirty-one fifths of a second, within 0.21 s.
    EXPECT_NEAR(f.duration, 31 * 0.2, 0.21);
    EXPECT_FALSE(f.transform.isIdentity()) << "portrait-only sets carry a quarter turn";
}

// Fixture that drives a capture controller through the import workflow on the test window.
class MovieImportTest : public CreationTest {
protected:
    void SetUp() override
    {
        CreationTest::SetUp();
        // The controller is wrapped in a styled navigation controller and made the window's root;
        // half a second of clock lets the presentation settle before the test acts.
        controller = IPhoneCaptureController::make();
        navigation = MivoCreateStyledNavigationController(controller);
        window->setRootViewController(navigation);
        advance(0.5);
    }
    // Imports a small library movie and takes Next on its clip, which asks the stability question.
    bool importUpToTheStabilityQuestion()
    {
        // Both flags are watched so a failed import returns false at once instead of waiting out
        // the 60 s limit.
        bool succeeded = false, failed = false;
        // A small one-second synthetic movie imported from a local file URL.
        controller->importMovie(QUrl::fromLocalFile(syntheticClip({320, 240, 10, 1, 1.0})), {},
                                [&] { succeeded = true; }, [&] { failed = true; });
        if (!runUntil([&] { return succeeded || failed; }, 60) || !succeeded)
            return false;
        auto clipScreen = std::dynamic_pointer_cast<VideoSelectorController>(controller->videoSelectorController());
        // Next only goes on once the clip screen has its anchor frame, so the loop advances the
        // clock in 0.05 s steps until that frame appears.
        if (!clipScreen || !runUntil([&] { advance(0.05); return !clipScreen->anchorFrame().isNull(); }))
            return false;
        advance(0.5);   // the clip screen comes to rest
        tapBarButton(clipScreen->navigationItem().rightBarButtonItem());
        // Returns whether the stability alert came up within 60 s; callers assert on the result.
        return runUntil([&] { return controller->stabilizeAlert() != nullptr; }, 60);
    }
    // Opens the album picker of the import sheet's button at the index.
    std::shared_ptr<AlbumAssetPicker> openPicker(int sheetButton)
    {
        // As the tests below use it, sheet button 0 opens the movie picker and button 1 the GIF
        // picker.
        tapImportSheetButton(sheetButton);
        EXPECT_EQ(controller->viewState(), CaptureViewStateAssetPicker);
        advance(0.5);
        // The picker is presented inside a navigation controller whose first view controller is
        // the album picker; anything else presented gives null.
        auto* presented = dynamic_cast<kit::NavigationController*>(controller->assetPicker().get());
        return presented ? std::dynamic_pointer_cast<AlbumAssetPicker>(presented->viewControllers().front()) : nullptr;
    }
};

TEST_F(MovieImportTest, AWideMovieIsCutToTheCaptureSizeAndReachesTheEditorThroughTheClip)
{
    // A 3 s 1280 x 720 synthetic movie, wider than the capture size.
    const QString movie = syntheticClip({1280, 720, 30, 1, 3.0});
    ASSERT_FALSE(movie.isEmpty());
    bool succeeded = false, failed = false;
    std::optional<HeldPool> held;   // the clip's first frame is read once Next has been tried
    // The pool is only created once the import has succeeded, so the re-export runs unhindered and
    // only the clip screen's first-frame read is held.
    controller->importMovie(QUrl::fromLocalFile(movie), {}, [&] { succeeded = true; held.emplace(); }, [&] { failed = true; });
    ASSERT_TRUE(runUntil([&] { return succeeded || failed; }, 60));
    ASSERT_TRUE(succeeded);
    ASSERT_TRUE(held && held->holding());
    EXPECT_EQ(controller->viewState(), CaptureViewStateClipSelector);
    const QSize target = IPhoneCaptureController::defaultResolution().toSize();
    // The re-exported source is cut to the controller's default resolution rather than kept at
    // 1280 x 720.
    EXPECT_EQ(facts(controller->sourceVideoPath()).size, target);
    EXPECT_NEAR(controller->selectionLengthSeconds(), 3.0, 0.05) << "90 frames fit the frame budget";
    auto clipScreen = std::dynamic_pointer_cast<VideoSelectorController>(controller->videoSelectorController());
    ASSERT_TRUE(clipScreen);
    advance(0.5);   // the clip screen comes to rest
    // The first-frame read is still held, so the anchor frame must be empty here.
    ASSERT_TRUE(clipScreen->anchorFrame().isNull());
    tapBarButton(clipScreen->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(clipScreen->isExporting()) << "Next waits for the first frame";
    // Dropping the pool lets the first-frame read finish; only then may Next start the export.
    held.reset();
    ASSERT_TRUE(runUntil([&] { return !clipScreen->anchorFrame().isNull(); }));
    advance(0.5);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ClipSelector.png"))));
    tapBarButton(clipScreen->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return controller->stabilizeAlert() != nullptr; }, 60));
    advance(0.3);
    tapAlertButton(*controller->stabilizeAlert(), 0);   // filmed on a tripod
    EXPECT_TRUE(controller->alwaysDisableStabilisation());
    ASSERT_TRUE(controller->rezuraviziz());
    // After the answer, the state stack gains a third entry, the one that the sound filter
    // controller's cancel removes again below.
    EXPECT_EQ(controller->stateStack(), std::vector<int>({0, 3, 4}));
    const Facts clip = facts(controller->rezuraviziz()->movieFilePath());
    EXPECT_EQ(clip.size, target);
    EXPECT_NEAR(clip.duration, 3.0, 0.1);

    // Back from the editor returns to the clip; Next there without a change goes back to the same editor and cine.
    controller->didCancelSoundFilterController(*controller->soundFilterController());
    EXPECT_EQ(controller->stateStack(), std::vector<int>({0, 3}));
    // The cine is kept so the test can check that Next with an unchanged clip reuses it rather
    // than making a new one.
    const auto cine = controller->rezuraviziz();
    advance(0.5);
    tapBarButton(clipScreen->navigationItem().rightBarButtonItem());
    // No export runs the second time, because the clip is unchanged.
    EXPECT_FALSE(clipScreen->isExporting());
    EXPECT_EQ(controller->stateStack(), std::vector<int>({0, 3, 4}));
    EXPECT_EQ(controller->rezuraviziz(), cine);
    // Back again; Cancel there asks to delete, which leaves nothing behind.
    controller->didCancelSoundFilterController(*controller->soundFilterController());
    advance(0.5);
    tapBarButton(clipScreen->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(controller->deleteAlert());
    advance(0.3);
    // Button 1 of the delete alert confirms the deletion.
    tapAlertButton(*controller->deleteAlert(), 1);
    EXPECT_FALSE(controller->rezuraviziz());
    // Temporary files may go away after the alert closes, so the check waits until the folder is
    // empty and prints what is left if it never is.
    ASSERT_TRUE(runUntil([] { return temporaryFiles().isEmpty(); })) << temporaryFiles().join(",").toStdString();
}

// The editor maps strokes onto the pixels of the movie it edits, whether or not a camera runs (its size need not
// be the import's): the bottom-right corner painted on the picture is the bottom-right corner that moves.
TEST_F(MovieImportTest, StrokesOnAnImportedMovieMoveThePaintedPlace)
{
    // The current creation screens are saved and put back when restore leaves scope, so a failed
    // assertion inside the loop still restores them.
    const CreationScreens standIns = MivoGetCreationScreens();
    struct Restore {
        CreationScreens screens;
        ~Restore() { MivoSetCreationScreens(screens); }
    } restore{standIns};
    CreationScreens screens = standIns;
    // The editor screen is switched to the effects editor, which provides the mask paint view this
    // test strokes on.
    screens.editor = MivoMakeEffectsEditor;
    MivoSetCreationScreens(screens);
    // A fast device imports at the camera's size, a slow one at a smaller size than the camera's.
    for (const char* machine : {"iPhone5,2", "iPod1,1"}) {
        SCOPED_TRACE(machine);
        // The machine setting only lasts for this iteration; MivoDetectDeviceClass must run after
        // it for the device class to change.
        ScopedSetting device("machine", QString::fromLatin1(machine));
        MivoDetectDeviceClass();
        ASSERT_TRUE(importUpToTheStabilityQuestion());
        advance(0.3);
        tapAlertButton(*controller->stabilizeAlert(), 0);   // filmed on a tripod
        ASSERT_TRUE(controller->soundFilterController());
        auto editor = std::dynamic_pointer_cast<SoundFilterController>(controller->soundFilterController()->viewController());
        ASSERT_TRUE(editor);
        const auto cine = controller->rezuraviziz();
        ASSERT_TRUE(cine);
        // The editor's movie size is read from the cine's own file, since it need not match the
        // imported clip's size.
        const QSize size = facts(cine->movieFilePath()).size;
        // Allows up to 120 s for the final movie to be ready and the editor idle before painting.
        ASSERT_TRUE(runUntil([&] { advance(0.05); return editor->isFinalMovieReady() && !editor->isBusy(); }, 120));
        advance(1.0);

        // chooseTool moves the test clock through the callback it is given.
        chooseTool(*editor, EditToolMask, [&](double seconds) { advance(seconds); });
        const auto& painter = editor->maskPaintView();
        // The demo animation is stopped so it does not act on the paint view while the stroke is
        // made.
        painter->cancelDemoAnimation();
        const QRectF picture = painter->bounds();
        auto at = [&](double fx, double fy) {
            return painter->convertPointToView(QPointF(picture.width() * fx, picture.height() * fy), window.get());
        };
        // The stroke starts at 80 % of width and height; twenty 16 ms moves then step x by 1 % up
        // to 100 %, while y alternates between 90 % on odd steps and 99 % on even ones.
        fingerDownOn(*painter, QPointF(picture.width() * 0.8, picture.height() * 0.8), 1);
        for (int step = 1; step <= 20; ++step) {
            advance(0.016);
            window->touchMoved(1, at(0.8 + 0.01 * step, step % 2 ? 0.9 : 0.99));
        }
        advance(0.016);
        window->touchEnded(1, at(1.0, 0.99));
        advance(1.0);
        ASSERT_TRUE(runUntil([&] { advance(0.05); return editor->isFinalMovieReady() && !editor->isBusy(); }, 120));
        // The mask region is in movie pixels: its right and bottom edges must pass 95 % of the
        // movie's size and its left edge stay beyond 60 %, whichever size the device class gave.
        const QRectF region = cine->maskRegion();
        EXPECT_GT(region.right(), size.width() * 0.95) << region.right() << " of " << size.width();
        EXPECT_GT(region.bottom(), size.height() * 0.95) << region.bottom() << " of " << size.height();
        EXPECT_GT(region.left(), size.width() * 0.6) << region.left() << " of " << size.width();

        // Back from the editor, then the clip screen's left button opens the delete alert, so no
        // cine is left over for the next device.
        tapBarButton(editor->navigationItem().leftBarButtonItem());
        advance(0.5);
        tapBarButton(controller->videoSelectorController()->navigationItem().leftBarButtonItem());
        ASSERT_TRUE(controller->deleteAlert());
        advance(0.3);
        tapAlertButton(*controller->deleteAlert(), 1);
        advance(0.5);
    }
    // Detects the device class again once the machine setting is gone, so the tests that follow
    // get the default class.
    MivoDetectDeviceClass();
}

// The stability question has no cancel button, yet the keys answer it: Escape says "No" (the movie is stabilised,
// as unasked) and Return "Yes"; both answers keep their places, "Yes" on the left.
TEST_F(MovieImportTest, EscapeAndReturnAnswerTheStabilityQuestion)
{
    struct Case { const char* name; int key; bool tripod; };
    // Each case begins from a new controller made the window's root, so neither case inherits the
    // other's state.
    for (const Case c : {Case{"escape says no", Qt::Key_Escape, false}, Case{"return says yes", Qt::Key_Return, true}}) {
        SCOPED_TRACE(c.name);
        controller = IPhoneCaptureController::make();
        navigation = MivoCreateStyledNavigationController(controller);
        window->setRootViewController(navigation);
        advance(0.5);
        ASSERT_TRUE(importUpToTheStabilityQuestion());
        advance(0.3);
        const auto yes = buttonTitled(*window, QStringLiteral("Yes"));
        const auto no = buttonTitled(*window, QStringLiteral("No"));
        ASSERT_TRUE(yes && no);
        // In window coordinates, the "Yes" button must lie to the left of the "No" button.
        EXPECT_LT(yes->convertPointToView(QPointF(), window.get()).x(), no->convertPointToView(QPointF(), window.get()).x());
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        // The key is sent to the window, not to the alert, and must still close the alert.
        window->sendKey(press);
        EXPECT_FALSE(controller->stabilizeAlert());
        // Escape leaves stabilisation on, so the flag is false; Return answers tripod, so it is
        // true.
        EXPECT_EQ(controller->alwaysDisableStabilisation(), c.tripod);
        ASSERT_TRUE(controller->soundFilterController()) << "either answer goes on to the editor";
        advance(0.5);
        controller->didCancelSoundFilterController(*controller->soundFilterController());
        advance(0.5);
        tapBarButton(controller->videoSelectorController()->navigationItem().leftBarButtonItem());
        ASSERT_TRUE(controller->deleteAlert());
        advance(0.3);
        tapAlertButton(*controller->deleteAlert(), 1);
        advance(0.5);
    }
}

TEST_F(MovieImportTest, AnUnreadableMovieIsReportedAndLeavesNoPath)
{
    // Bytes that are no movie, the empty movie a link to a missing album asset hands in, and a photo a link named.
    QByteArray photo;
    {
        // The third input is a real PNG, written into memory.
        QBuffer buffer(&photo);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(&buffer, "PNG"));
    }
    int made = 0;
    // Each input gets its own file name from the counter, bogus1.mov to bogus3.mov, so no import
    // reads the previous file.
    for (const QByteArray& bytes : {QByteArray(4096, 'x'), QByteArray(), photo}) {
        SCOPED_TRACE(bytes.size());
        const QString bogus = fixtureFolder() + QStringLiteral("/bogus%1.mov").arg(++made);
        {
            QFile file(bogus);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        bool succeeded = false, failed = false;
        controller->importMovie(QUrl::fromLocalFile(bogus), {}, [&] { succeeded = true; }, [&] { failed = true; });
        ASSERT_TRUE(runUntil([&] { return succeeded || failed; }));
        EXPECT_TRUE(failed);
        ASSERT_TRUE(controller->failureAlert());
        EXPECT_EQ(controller->failureAlert()->title(), QStringLiteral("Unable to import"));
        EXPECT_TRUE(controller->sourceVideoPath().isEmpty());
        // A failed import returns the controller to the record state.
        EXPECT_EQ(controller->viewState(), CaptureViewStateRecord);
        EXPECT_FALSE(MivoIsBlockingOverlayShown());
        // A failed import must not leave a partial re-export in the temporary folder.
        EXPECT_TRUE(temporaryFiles().isEmpty());
    }
}

TEST_F(MovieImportTest, AGifFromTheAlbumReachesTheClipWithoutStabilisation)
{
    // Twelve 50 x 100 frames of 5 hundredths each; addFile returns the asset's URL, which is empty
    // on failure.
    ASSERT_FALSE(services::PhotoAlbum::addFile(writeGif(QStringLiteral("loop.gif"), QSize(50, 100), std::vector<int>(12, 5))).isEmpty());
    auto picker = openPicker(1);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->assets().size(), 1u);
    EXPECT_EQ(picker->countLabel()->text(), QStringLiteral("1 Gifs"));
    // The count line lies along the bottom of the screen, under the grid.
    window->layoutIfNeeded();
    // Both rects are mapped into window coordinates (a null target) before they are compared.
    const QRectF line = picker->countLabel()->convertRectToView(picker->countLabel()->bounds(), nullptr);
    EXPECT_EQ(line.bottom(), window->bounds().bottom());
    // The grid's bottom edge must meet the count line's top edge exactly.
    EXPECT_EQ(picker->gridView()->convertRectToView(picker->gridView()->bounds(), nullptr).bottom(), line.top());
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("GifPicker.png"))));
    tapCentreOf(*picker->thumbnails()[0]);
    ASSERT_TRUE(runUntil([&] { return controller->viewState() == CaptureViewStateClipSelector; }, 60));
    EXPECT_EQ(controller->stateStack(), std::vector<int>({0, 3}));
    EXPECT_FALSE(controller->assetPicker()) << "the clip screen takes the picker's place";
    // The selection for this GIF must be exactly 6 s.
    EXPECT_DOUBLE_EQ(controller->selectionLengthSeconds(), 6.0);
    auto clip = std::dynamic_pointer_cast<VideoSelectorController>(controller->videoSelectorController());
    ASSERT_TRUE(clip);
    ASSERT_TRUE(runUntil([&] { return !clip->anchorFrame().isNull(); }));
    advance(0.5);   // the clip screen comes to rest
    tapBarButton(clip->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return controller->rezuraviziz() != nullptr; }, 60));
    EXPECT_FALSE(controller->stabilizeAlert()) << "a GIF is never asked about";
    EXPECT_TRUE(controller->alwaysDisableStabilisation());
    // The cine must record the source type the GIF path sets, 1.
    EXPECT_EQ(controller->rezuraviziz()->sourceType(), 1);
}

// The GIF screen lists the GIFs album by album, each album in the library's order (oldest first), four to a row;
// other photos are left out, and a tap on a thumbnail picks its GIF.
TEST_F(MovieImportTest, TheGifPickerListsEachAlbumsGifsInTheLibrarysOrder)
{
    // Each asset's modification time is set to a minute counted from a day ago, so its place in
    // the library follows the minute given here rather than when the file was written.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto add = [&](const QString& name, const QString& album, int minute) {
        const QString url = services::PhotoAlbum::addFile(writeGif(name, QSize(40, 30), {5, 5}), album);
        const auto asset = services::PhotoAlbum::assetForUrl(url);
        EXPECT_TRUE(asset) << url.toStdString();
        if (!asset)
            return QString();
        QFile file(asset->path);
        // QFile::setFileTime needs the file to be open, hence the ReadWrite open.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(start.addSecs(60 * minute), QFileDevice::FileModificationTime));
        return asset->path;
    };
    const QString roll = QString::fromLatin1(services::PhotoAlbum::cameraRoll);
    // Camera-roll GIFs get minutes 3, 1 and 2 and Trips gets 0 and 4; the expected list puts the
    // roll first in minute order and then Trips, although Trips holds the earliest GIF, so albums
    // are not merged into one time order.
    const QString third = add(QStringLiteral("a.gif"), roll, 3);
    const QString first = add(QStringLiteral("b.gif"), roll, 1);
    const QString second = add(QStringLiteral("c.gif"), roll, 2);
    const QString tripsFirst = add(QStringLiteral("d.gif"), QStringLiteral("Trips"), 0);
    const QString tripsSecond = add(QStringLiteral("e.gif"), QStringLiteral("Trips"), 4);
    {
        // A PNG in the library, which the GIF screen must leave out.
        const QString still = fixtureFolder() + QStringLiteral("/still.png");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(still));
        ASSERT_FALSE(services::PhotoAlbum::addFile(still).isEmpty());
    }

    auto picker = openPicker(1);
    ASSERT_TRUE(picker);
    QStringList listed;
    for (const auto& asset : picker->assets())
        listed << asset.path;
    EXPECT_EQ(listed, QStringList({first, second, third, tripsFirst, tripsSecond}));
    EXPECT_EQ(picker->countLabel()->text(), QStringLiteral("5 Gifs"));
    ASSERT_EQ(picker->thumbnails().size(), 5u);
    // Four thumbnails to a row, so the fifth sits under the first and lower than the fourth.
    EXPECT_EQ(picker->thumbnails()[4]->frame().left(), picker->thumbnails()[0]->frame().left()) << "the fifth opens the second row";
    EXPECT_GT(picker->thumbnails()[4]->frame().top(), picker->thumbnails()[3]->frame().top());

    QString picked;
    // onPick is replaced so the tap is recorded instead of starting an import.
    picker->onPick = [&](const std::vector<services::PhotoAsset>& assets) { picked = assets.front().path; };
    tapCentreOf(*picker->thumbnails()[4]);
    EXPECT_EQ(picked, tripsSecond);
}

// While the GIF is turned into a movie the busy overlay shows with its bar still hidden, and it offers no way
// out: a tap where a button could be changes nothing. The bar then follows the movie's re-export and ends full.
TEST_F(MovieImportTest, AGifImportShowsTheBusyOverlayAloneWhileTheGifIsConverted)
{
    // Forty frames; the hold below stops the conversion after the twentieth.
    ASSERT_FALSE(services::PhotoAlbum::addFile(writeGif(QStringLiteral("long.gif"), QSize(320, 240), std::vector<int>(40, 5))).isEmpty());
    HeldGifConversion hold(20);
    auto picker = openPicker(1);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->thumbnails().size(), 1u);
    const auto& thumbnail = *picker->thumbnails().front();
    tapCentreOf(thumbnail);
    ASSERT_TRUE(controller->isImporting());

    // Half the frames are written and the conversion waits there.
    ASSERT_TRUE(runUntil([&] { return hold.reached(); }, 60));
    // Queued events are handled so the overlay's state reflects the paused conversion.
    processEvents();
    ASSERT_TRUE(MivoIsBlockingOverlayShown());
    const auto overlay = MivoGetBlockingOverlayView();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->subviews().empty()) << "the overlay holds no button";
    const auto bar = MivoGetBusyOverlayProgressView();
    ASSERT_TRUE(bar && bar->window());
    EXPECT_EQ(bar->alpha(), 0.0) << "the conversion moves no bar";
    // Taps near the bottom, at the centre and at the top right, where buttons could sit.
    for (const QPointF at : {QPointF(160, 440), QPointF(160, 240), QPointF(300, 20)})
        tapWindowPoint(at, *overlay);
    processEvents();
    EXPECT_TRUE(controller->isImporting());
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(controller->viewState(), CaptureViewStateAssetPicker);

    // Once released, the conversion finishes and the re-export drives the bar to full.
    hold.release();
    ASSERT_TRUE(runUntil([&] { return controller->viewState() == CaptureViewStateClipSelector; }, 60));
    EXPECT_EQ(bar->alpha(), 1.0);
    EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_FALSE(controller->failureAlert());
}

// A GIF that breaks off part-way through is refused with the failure alert and leaves no file behind.
TEST_F(MovieImportTest, ABrokenGifIsReportedAndLeavesNothingBehind)
{
    const QString gif = writeGif(QStringLiteral("broken.gif"), QSize(320, 240), std::vector<int>(12, 5));
    {
        QFile file(gif);
        // The file is cut to half its length, so decoding stops part-way through its twelve
        // frames.
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    ASSERT_FALSE(services::PhotoAlbum::addFile(gif).isEmpty());
    auto picker = openPicker(1);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->assets().size(), 1u);
    tapCentreOf(*picker->thumbnails()[0]);
    // Waits for the import to end, then handles queued events so the failure alert is up before
    // the checks.
    ASSERT_TRUE(runUntil([&] { return !controller->isImporting(); }, 60));
    processEvents();
    ASSERT_TRUE(controller->failureAlert());
    EXPECT_EQ(controller->failureAlert()->title(), QStringLiteral("Unable to import"));
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(controller->sourceVideoPath().isEmpty());
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(",").toStdString();
    EXPECT_EQ(controller->viewState(), CaptureViewStateAssetPicker) << "another GIF can be picked";
}

// The movie picker shows each movie's first frame, upright, so that movies can be told apart; a tap on one
// imports that movie.
TEST_F(MovieImportTest, TheMoviePickerShowsEachMoviesFirstFrame)
{
    // Counts distinct colours on a 4-pixel grid after masking each channel to its upper four bits,
    // so close shades count as one.
    const auto colours = [](const QImage& image) {
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                seen.insert(image.pixel(x, y) & 0xf0f0f0);
        return seen.size();
    };
    const QString wide = syntheticClip({320, 240, 30, 1, 1.0});
    // The second clip differs from the first only by the trailing 90, which the picture comparison
    // below treats as a quarter turn.
    const QString turned = syntheticClip({320, 240, 30, 1, 1.0, 90});
    ASSERT_FALSE(services::PhotoAlbum::addFile(wide).isEmpty());
    ASSERT_FALSE(services::PhotoAlbum::addFile(turned).isEmpty());
    auto picker = openPicker(0);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->thumbnails().size(), 2u);
    // Thumbnails get their first frames in the background; wait until every one has an image.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& thumbnail : picker->thumbnails())
            if (thumbnail->currentBackgroundImage().image().isNull())
                return false;
        return true;
    }));
    std::vector<QImage> pictures;
    for (const auto& thumbnail : picker->thumbnails()) {
        pictures.push_back(thumbnail->currentBackgroundImage().image());
        EXPECT_GT(colours(pictures.back()), 6) << "a movie's own picture, not a plain poster";
    }
    // One movie is the other turned by a quarter, and so are their pictures (whichever of the two is listed first).
    const auto differences = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 8; y < a.height() - 8; y += 8)
            for (int x = 8; x < a.width() - 8; x += 8)
                count += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 48;
        return count;
    };
    const QTransform quarter = QTransform().rotate(90);
    // The two pictures differ in more than 60 samples as they are, yet in fewer than 20 once one
    // is turned by 90 degrees; taking the lower of both turns allows either listing order.
    EXPECT_GT(differences(pictures[0], pictures[1]), 60);
    EXPECT_LT(std::min(differences(pictures[0].transformed(quarter), pictures[1]),
                       differences(pictures[1].transformed(quarter), pictures[0])), 20);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("MoviePicker.png"))));

    // A tap on the second listed movie must import it and open the clip screen.
    tapCentreOf(*picker->thumbnails()[1]);
    ASSERT_TRUE(runUntil([&] { return controller->viewState() == CaptureViewStateClipSelector; }, 60));
}

}

namespace {

TEST_F(MovieImportTest, TheClipLengthKeepsWithinTheFrameBudgetOfEachDeviceClass)
{
    // Each case gives the device's frame budget, the clip's frames and rate, and the expected
    // selection length; for example 200 frames at 15 a second with a budget of 120 give 120 / 15 =
    // 8 s.
    struct Case { const char* machine; int budget; int frames; int rate; double seconds; };
    const Case cases[] = {
        {"iPod1,1", 80, 75, 25, 3.0},      // class 1: the whole movie fits
        {"iPod1,1", 80, 100, 25, 6.0},     // too many frames at 25 per second: the longest clip
        {"iPod5,1", 120, 100, 25, 4.0},    // class 3
        {"iPod5,1", 120, 200, 15, 8.0},    // slow movies get the budget's length
        {"iPhone5,2", 150, 200, 30, 6.0},  // class 10
        {"iPhone5,2", 150, 150, 30, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        ScopedSetting machine("machine", QString::fromLatin1(c.machine));
        // Detecting again after each setting change makes the budget follow the machine.
        MivoDetectDeviceClass();
        ASSERT_EQ(MivoGetMaxCineFrames(), c.budget);
        const QString clip = indexedClip(QSize(64, 48), c.frames, c.rate, false);
        // The clip is handed in directly as both paths, with no import run.
        controller->setImportedMovie(clip, clip, false, false);
        EXPECT_NEAR(controller->selectionLengthSeconds(), c.seconds, 1e-6) << c.frames << " frames at " << c.rate;
    }
    // Clears the imported movie so the controller holds no source at teardown.
    controller->setImportedMovie({}, {}, false, false);
}

}

#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/appstate/RootScreens.h"

namespace {

TEST_F(MovieImportTest, TheRootGetsTheWorkflowAndAlbumMoviesNamedByLinks)
{
    RootScreens screens;
    // The real editor goes in with the workflow; the tests after this one keep the stand-in.
    const CreationScreens standIns = MivoGetCreationScreens();
    // MivoInstallCreation fills in the root screens and also changes the creation screens, which
    // restore puts back when it leaves scope.
    MivoInstallCreation(screens);
    struct Restore {
        CreationScreens screens;
        ~Restore() { MivoSetCreationScreens(screens); }
    } restore{standIns};
    ASSERT_TRUE(screens.capture);
    auto workflow = screens.capture();
    ASSERT_TRUE(std::dynamic_pointer_cast<IPhoneCaptureController>(workflow->viewController()));
    EXPECT_EQ(workflow->viewController()->title(), QStringLiteral("NEW CINE"));

    const QString movie = syntheticClip();
    const QString url = services::PhotoAlbum::addFile(movie);
    // Album URLs take this form, with the asset's id in the query.
    ASSERT_TRUE(url.startsWith(QStringLiteral("assets-library://asset/asset.MOV?id=")));
    std::optional<QByteArray> read;
    bool failed = false;
    // The callback gets the asset's raw bytes, which must equal the file on disk.
    screens.photoLibraryMovie(url, [&](const QByteArray& bytes) { read = bytes; }, [&] { failed = true; });
    ASSERT_TRUE(runUntil([&] { return read || failed; }));
    QFile original(movie);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(read, original.readAll());
    // A photo is read as it is; the workflow's import then finds no movie in it.
    const QString photo = fixtureFolder() + QStringLiteral("/still.png");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(photo));
    const QString photoUrl = services::PhotoAlbum::addFile(photo);
    ASSERT_FALSE(photoUrl.isEmpty());
    read.reset();
    // A photo's bytes come back unchanged; refusing them is left to the workflow's import.
    screens.photoLibraryMovie(photoUrl, [&](const QByteArray& bytes) { read = bytes; }, [&] { failed = true; });
    ASSERT_TRUE(runUntil([&] { return read || failed; }));
    QFile still(photo);
    ASSERT_TRUE(still.open(QIODevice::ReadOnly));
    EXPECT_EQ(read, still.readAll());
    // An address the album has no asset for, also one that names a file outside it, answers with no bytes.
    for (const char* missing : {"assets-library://asset/asset.MOV?id=none&ext=MOV", "assets-library://asset/asset.MOV?id=../../etc/passwd&ext=MOV"}) {
        SCOPED_TRACE(missing);
        read.reset();
        screens.photoLibraryMovie(QString::fromLatin1(missing), [&](const QByteArray& bytes) { read = bytes; }, [&] { failed = true; });
        ASSERT_TRUE(runUntil([&] { return read || failed; }));
        // A missing asset answers through the success callback with empty bytes; the failure
        // callback is not called.
        EXPECT_FALSE(failed);
        EXPECT_EQ(read, QByteArray());
    }
}

}

#include "rezuraviziz/creation/VideoSelectorView.h"

namespace {

// Tests the clip selector view alone on the window, with no capture controller.
class ClipSelectorTest : public CreationTest {};

TEST_F(ClipSelectorTest, TheWindowKeepsItsLimitsAndMapsOntoTheFrames)
{
    // 101 frames at 10 per second: 10.1 s of movie, a 6 s window at most.
    const QString movie = indexedClip(QSize(64, 48), 101, 10, false);
    // 101 frames at 10 a second give 10.1 s; with a 6 s limit on a 320-point strip the window may
    // be at most 320 × 6 / 10.1 ≈ 190.1 points wide.
    auto view = VideoSelectorView::selectorViewWithAsset(movie, 6.0f, QTransform());
    window->addSubview(view);
    view->setFrame(QRectF(0, 44, 320, 436));
    window->layoutIfNeeded();
    EXPECT_EQ(view->numThumbnails(), 7);
    // Seven thumbnails sample frames 100/7 ≈ 14.29 apart, rounded down: 0, 14, 28, 42, 57, 71, 85.
    EXPECT_EQ(view->thumbnailFrames(), std::vector<int>({0, 14, 28, 42, 57, 71, 85}));
    const double maxWidth = 320 * 6.0 / 10.1;
    EXPECT_NEAR(view->selectorMaxWidth(), maxWidth, 1e-3);
    EXPECT_DOUBLE_EQ(view->selectorMinWidth(), 25);   // half a second is 16 points, raised to 25
    EXPECT_NEAR(view->selectorFrame().width(), maxWidth, 1e-3);
    // 100 of the 101 frames are used for clipping.
    EXPECT_EQ(view->numFramesToUseForClipping(), 100);
    EXPECT_TRUE(view->editedRange());
    EXPECT_EQ(view->firstFrameTime(), media::MediaTime::make(0, 10));
    // The 6 s window starting at zero ends at frame 59, 5.9 s in.
    EXPECT_EQ(view->lastFrameTime(), media::MediaTime::make(59, 10));

    // A finger on the strip (at a point of the strip's own) that moves until its pan begins, on to a place, and up.
    const auto strip = view->framesBackgroundView();
    ASSERT_TRUE(strip);
    const auto onStrip = [&](QPointF p) { return strip->convertPointToView(p, window.get()); };
    // The 12-point nudge makes the pan gesture begin, so its state can be read before the finger
    // moves on.
    const auto press = [&](QPointF p, double nudge) {
        fingerDownOn(*strip, p, 1);
        advance(0.016);
        window->touchMoved(1, onStrip(p + QPointF(nudge, 0)));
    };
    const auto moveAndLift = [&](QPointF p) {
        advance(0.016);
        window->touchMoved(1, onStrip(p));
        advance(0.016);
        window->touchEnded(1, onStrip(p));
    };
    // A pan far from the window does nothing; inside the middle it moves the window.
    press(QPointF(250, 20), 12);
    // x = 250 lies right of the window, which ends near 190, so no pan begins.
    EXPECT_EQ(view->panState(), 0);
    moveAndLift(QPointF(280, 20));
    EXPECT_NEAR(view->selectorFrame().width(), maxWidth, 1e-3);
    EXPECT_DOUBLE_EQ(view->selectorFrame().left(), 0);
    // x = 100 lies inside the window, so this pan moves it.
    press(QPointF(100, 20), 12);
    EXPECT_EQ(view->panState(), 3);
    moveAndLift(QPointF(400, 20));
    // Dragged past the strip's end, the window stops with its right edge at 320.
    EXPECT_DOUBLE_EQ(view->selectorFrame().right(), 320);
    EXPECT_EQ(view->numFramesToUseForClipping(), 95) << "past 95 % both ends map onto the first 95 % of the frames";
    EXPECT_EQ(view->lastFrameTime(), media::MediaTime::make(95, 10));
    // The left edge (a grab zone of half the anchor width) cannot make the window longer than 6 s.
    press(QPointF(view->selectorFrame().left() + 5, 20), -12);
    EXPECT_EQ(view->panState(), 1);
    moveAndLift(QPointF(0, 20));
    EXPECT_NEAR(view->selectorFrame().width(), maxWidth, 1e-3);
    // Thumbnails and the anchor frame load in the background; wait for all seven and the anchor
    // before checking that none failed.
    ASSERT_TRUE(runUntil([&] { return view->framesImageViews().size() == 7u && !view->anchorFrame().isNull(); }));
    EXPECT_FALSE(view->thumbnailsFailed());
    advance(0.1);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ClipSelectorView.png"))));
}

// A movie filmed upright is stored on its side with a quarter-turn display transform; the large still stands
// the way the preview plays, while the anchor frame handed on stays as stored (the editor turns it itself).
TEST_F(ClipSelectorTest, TheStillOfATurnedMovieStandsUpright)
{
    const QString movie = indexedClip(QSize(64, 48), 20, 10, false);
    // Twenty 64 x 48 frames with a quarter-turn display transform.
    auto view = VideoSelectorView::selectorViewWithAsset(movie, 6.0f, rotationTransform(90, QSize(64, 48)));
    window->addSubview(view);
    view->setFrame(QRectF(0, 44, 320, 436));
    window->layoutIfNeeded();
    ASSERT_TRUE(runUntil([&] { return !view->anchorFrame().isNull(); }));
    // The anchor frame keeps the stored 64 x 48 size.
    EXPECT_EQ(view->anchorFrame().size(), QSize(64, 48));
    const QImage still = view->firstFrameImageView()->image().image();
    EXPECT_EQ(still.size(), QSize(48, 64));
    // The still must be the anchor frame turned by 90 degrees, pixel for pixel.
    EXPECT_EQ(still, view->anchorFrame().transformed(QTransform().rotate(90)));
    advance(0.1);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ClipSelectorTurned.png"))));
}

TEST_F(ClipSelectorTest, AShortMovieIsTakenWhole)
{
    // Four frames at 10 a second, 0.4 s, well under the 6 s limit, so the window spans all 320
    // points.
    const QString movie = indexedClip(QSize(64, 48), 4, 10, false);
    auto view = VideoSelectorView::selectorViewWithAsset(movie, 6.0f, QTransform());
    window->addSubview(view);
    view->setFrame(QRectF(0, 0, 320, 436));
    EXPECT_DOUBLE_EQ(view->selectorFrame().width(), 320);
    EXPECT_FALSE(view->editedRange()) << "the whole movie";
    // A drag from x = 160 to x = 60 cannot move a window that already covers the whole movie.
    fingerDownOn(*view, view->convertPointFromView(QPointF(160, 420), nullptr), 1);
    window->touchMoved(1, QPointF(60, 420));
    window->touchEnded(1, QPointF(60, 420));
    EXPECT_DOUBLE_EQ(view->selectorFrame().left(), 0);
}

}

TEST_F(MovieImportTest, BackToBackImportsKeepTheirOwnFilesAndTheNewerWins)
{
    // A 4 s movie and a 2 s one; the second import starts before the first finishes.
    const QString first = syntheticClip({1280, 720, 30, 1, 4.0});
    const QString second = syntheticClip({640, 360, 15, 1, 2.0});
    std::vector<QString> outcomes;
    controller->importMovie(QUrl::fromLocalFile(first), {}, [&] { outcomes.push_back("first loaded"); },
                            [&] { outcomes.push_back("first failed"); });
    controller->importMovie(QUrl::fromLocalFile(second), {}, [&] { outcomes.push_back("second loaded"); },
                            [&] { outcomes.push_back("second failed"); });
    ASSERT_TRUE(MivoIsBlockingOverlayShown());
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 2; }, 120));
    // The first import's failure callback fires because the second replaces it.
    EXPECT_EQ(outcomes, std::vector<QString>({"first failed", "second loaded"}));
    EXPECT_EQ(controller->viewState(), CaptureViewStateClipSelector);
    // The abandoned export ends without touching the live import's file and leaves none of its own.
    ASSERT_TRUE(runUntil([&] { return temporaryFiles().size() == 1; }, 60)) << temporaryFiles().join(",").toStdString();
    EXPECT_EQ(QFileInfo(controller->sourceVideoPath()).fileName(), temporaryFiles().front());
    processEvents();
    // The 2 s duration shows that the source is the second movie.
    EXPECT_NEAR(facts(controller->sourceVideoPath()).duration, 2.0, 0.1);
}

// The busy overlay's bar follows the re-export; the overlay swallows taps and has no Cancel, so the import runs on
// to the clip selector.
TEST_F(MovieImportTest, AMovieImportShowsItsProgressUnderAnOverlayWithoutCancel)
{
    // A 6 s 1280 x 720 movie, long enough to re-export that the bar can be seen moving.
    const QString movie = syntheticClip({1280, 720, 30, 1, 6.0});
    bool succeeded = false, failed = false;
    controller->importMovie(QUrl::fromLocalFile(movie), {}, [&] { succeeded = true; }, [&] { failed = true; });
    ASSERT_TRUE(controller->isImporting());
    ASSERT_TRUE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(MivoGetBlockingOverlayView()->subviews().empty()) << "the overlay holds no button";

    // Waits until the bar is shown and past 5 %, with the import still under way.
    ASSERT_TRUE(runUntil([] {
        const auto bar = MivoGetBusyOverlayProgressView();
        return bar && bar->alpha() == 1.0 && bar->progress() > 0.05f;
    }, 60));
    EXPECT_FALSE(succeeded || failed);
    // A tap near the bottom of the overlay, where a Cancel button could sit.
    tapWindowPoint(QPointF(160, 440), *MivoGetBlockingOverlayView());
    EXPECT_TRUE(controller->isImporting()) << "a tap on the overlay changes nothing";

    ASSERT_TRUE(runUntil([&] { return succeeded || failed; }, 60));
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(controller->viewState(), CaptureViewStateClipSelector);
}

TEST_F(MovieImportTest, SlowMoviesImportAndAlbumMoviesKeepThePickersLimit)
{
    // A quarter of a frame a second: three frames over twelve seconds.
    const QString slow = fixtureFolder() + QStringLiteral("/quarter-fps.mov");
    {
        // A 160 x 120 movie written at a quarter frame a second.
        media::WriterSettings settings;
        settings.size = QSize(160, 120);
        settings.frameRate = 0.25;
        media::MediaError error;
        const auto writer = media::MovieWriter::create(slow, settings, &error);
        ASSERT_TRUE(writer) << error.description.toStdString();
        writer->startSession(media::MediaTime::zero());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer->appendFrame(indexedFrame(QSize(160, 120), i), media::MediaTime::make(4 * i, 1)));
        ASSERT_TRUE(writer->finish());
    }
    // The downscale must keep all three frames and the 12 s length.
    const ImportedMovie imported = MivoDownscaleImportedMovie(slow, IPhoneCaptureController::defaultResolution());
    ASSERT_FALSE(imported.path.isEmpty()) << imported.error.description.toStdString();
    const Facts f = facts(imported.path);
    EXPECT_EQ(f.frames, 3);
    EXPECT_NEAR(f.duration, 12.0, 0.5);

    // A 20 s movie picked in the album is imported up to the picker's 15 s.
    EXPECT_EQ(AlbumAssetPicker::videoMaximumDuration(), 15.0);
    bool picked = false;
    ASSERT_FALSE(services::PhotoAlbum::addFile(syntheticClip({160, 120, 10, 1, 20.0})).isEmpty());
    auto picker = openPicker(0);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->thumbnails().size(), 1u);
    tapCentreOf(*picker->thumbnails()[0]);
    // picked is set inside the wait, which ends on the clip screen or on a failure alert.
    ASSERT_TRUE(runUntil([&] { picked = controller->viewState() == CaptureViewStateClipSelector; return picked || controller->failureAlert(); }, 120));
    ASSERT_TRUE(picked);
    EXPECT_NEAR(facts(controller->sourceVideoPath()).duration, 15.0, 0.2);
}
