/*
 * Tests the capture screen's recording flow: holding and releasing the record button, pauses, the
 * length cap, when Next appears, going to the background, camera orientation and the first-run
 * tutorial. Each test drives the CreationTest fixture's controller by pressing controls and
 * advancing time with runFor. It then waits with runUntil until rezuraviziz() is non-null, meaning
 * the joined movie exists. Finally it reads that file back with readMovie, probeMovie or a frame
 * iterator to check length, frame spacing, sound alignment and picture orientation.
 */
#include "tests/creation/CreationFixtures.h"

#include "rezuraviziz/creation/TimerProgress.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/creation/VideoPreviewControls.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

namespace {

// Measurements of one movie file; times are in seconds.
struct MovieFacts {
    int frames = 0;
    double firstFrame = 0, lastFrame = 0;
    // smallestStep starts huge so the first real gap replaces it; a movie with fewer than two
    // frames leaves it at 1e9 and largestStep at 0.
    double largestStep = 0, smallestStep = 1e9;
    double soundSeconds = 0, soundStart = 0;
    double duration = 0;
};

// One iterator reads all video samples first, then all audio samples.
MovieFacts readMovie(const QString& path)
{
    MovieFacts facts;
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
    facts.duration = iterator->movieDuration();
    // A negative previous marks that no earlier frame exists, so the first frame adds no step.
    double previous = -1;
    while (media::Frame frame = iterator->copyNextSample()) {
        const double t = frame.time().seconds();
        if (facts.frames == 0)
            facts.firstFrame = t;
        if (previous >= 0) {
            facts.largestStep = std::max(facts.largestStep, t - previous);
            facts.smallestStep = std::min(facts.smallestStep, t - previous);
        }
        previous = facts.lastFrame = t;
        ++facts.frames;
    }
    bool first = true;
    // soundSeconds adds up sample durations, so silence between audio samples is not counted;
    // soundStart is the first sample's time.
    while (auto sound = iterator->copyNextAudioSample()) {
        if (first)
            facts.soundStart = sound->time().seconds();
        first = false;
        facts.soundSeconds += sound->duration().seconds();
    }
    return facts;
}

class RecordingTest : public CreationTest {};

// Holds record for 1.0 s, 2.0 s and then 3.5 s with pauses between. The 3.0 s already recorded
// plus 3.0 s more reaches the 6.0 s cap before the last hold ends. So recording stops on its own
// and the editor view opens while the button is still down.
TEST_F(RecordingTest, ThreePartsWithPausesMakeOneGapFreeMovieCappedAtTheLimit)
{
    presentCapture();
    EXPECT_EQ(controller->title(), QStringLiteral("NEW CINE"));
    holdRecordButton();
    // As these tests use it, recordingState 1 means recording, 2 paused and 0 stopped.
    EXPECT_EQ(controller->recordingState(), 1);
    runFor(1.0);
    releaseRecordButton();
    EXPECT_EQ(controller->recordingState(), 2);
    EXPECT_TRUE(navigation->topViewController()->navigationItem().rightBarButtonItem()) << "Next after a pause";
    runFor(0.8);   // the camera runs on while paused; nothing is recorded
    holdRecordButton();
    EXPECT_EQ(controller->recordingState(), 1);
    runFor(2.0);
    releaseRecordButton();
    runFor(1.5);
    holdRecordButton();
    runFor(3.5);   // reaches 6.0 s recorded with the button still held
    EXPECT_EQ(controller->recordingState(), 0);
    EXPECT_EQ(controller->clipCount(), 2);
    EXPECT_EQ(controller->viewState(), CaptureViewStateEditor);
    releaseRecordButton();   // changes nothing
    EXPECT_EQ(controller->recordingState(), 0);
    // Waits up to 60 for the parts to be joined into the finished movie.
    ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
    EXPECT_FALSE(controller->isCompletingRecordingSession());
    EXPECT_FALSE(controller->anchorFrame().isNull());
    EXPECT_EQ(controller->rezuraviziz()->movieResolution(), QSizeF(MivoCamera::sessionPreset()));

    const MovieFacts movie = readMovie(controller->rezuraviziz()->movieFilePath());
    // Six seconds at 30 frames per second: within two frames of 6.0 s, and about 180 frames.
    EXPECT_NEAR(movie.duration, 6.0, 2.0 / 30);
    EXPECT_NEAR(movie.frames, 180, 2);
    EXPECT_NEAR(movie.firstFrame, 0.0, 1e-3);
    // A pause left in the movie would show as a step near the 0.8 s or 1.5 s idle time; a steady
    // stream stays under 1.5 frame periods.
    EXPECT_LT(movie.largestStep, 1.5 / 30) << "a pause left a gap";
    EXPECT_GT(movie.smallestStep, 0.5 / 30);
    EXPECT_NEAR(movie.soundStart, 0.0, 0.03);
    // Sound should span to the end of the last frame. For example, a last frame at 5.967 s plus
    // 1/30 s gives 6.0 s of sound.
    EXPECT_NEAR(movie.soundSeconds, movie.lastFrame + 1.0 / 30, 0.1) << "sound out of step with the pictures";
}

// Next appears only once 0.5 s is recorded: it is hidden at 0.4 s and shown at 0.7 s.
TEST_F(RecordingTest, NextStopsAPausedRecordingAndOnlyAfterSomethingWasRecorded)
{
    presentCapture();
    auto& item = navigation->topViewController()->navigationItem();
    EXPECT_TRUE(item.leftBarButtonItem());
    EXPECT_FALSE(item.rightBarButtonItem());
    holdRecordButton();
    runFor(0.4);
    EXPECT_FALSE(item.rightBarButtonItem()) << "no Next before 0.5 s";
    runFor(0.3);
    EXPECT_TRUE(item.rightBarButtonItem());
    releaseRecordButton();
    tapBarButton(controller->navigationItem().rightBarButtonItem());
    EXPECT_EQ(controller->recordingState(), 0);
    // A second stop and a start while the first stop completes do nothing.
    controller->stopRecording();
    controller->startRecording();
    EXPECT_EQ(controller->recordingState(), 0);
    ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
    const MovieFacts movie = readMovie(controller->rezuraviziz()->movieFilePath());
    // Only the 0.7 s held before Next should be in the movie.
    EXPECT_NEAR(movie.duration, 0.7, 2.0 / 30);
}

// Going to the background pauses the take and closes a clip. Repeating it adds nothing. After
// becoming active again, a second 1.0 s take is added, so the joined movie lasts about 2.0 s.
TEST_F(RecordingTest, BackgroundSavesAShortAndTheStopJoinsTheShorts)
{
    presentCapture();
    holdRecordButton();
    runFor(1.0);
    controller->applicationDidEnterBackground();
    EXPECT_EQ(controller->recordingState(), 2);
    EXPECT_EQ(controller->clipCount(), 1);
    // No timeout is passed here, so runUntil's default applies.
    ASSERT_TRUE(runUntil([this] { return !controller->isCompletingRecordingSession(); }));
    EXPECT_FALSE(controller->camera()->isRunning());
    controller->applicationDidEnterBackground();   // already paused: counted once
    EXPECT_EQ(controller->clipCount(), 1);
    controller->applicationDidBecomeActive();
    ASSERT_TRUE(runUntil([this] { return controller->camera()->isRunning(); }));
    // The button stayed held through the background; a fresh press is needed to resume recording.
    releaseRecordButton();
    holdRecordButton();
    EXPECT_EQ(controller->recordingState(), 1);
    runFor(1.0);
    releaseRecordButton();
    tapBarButton(controller->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
    const MovieFacts movie = readMovie(controller->rezuraviziz()->movieFilePath());
    EXPECT_NEAR(movie.duration, 2.0, 3.0 / 30);
    EXPECT_LT(movie.largestStep, 1.5 / 30);
    EXPECT_NEAR(movie.soundSeconds, movie.lastFrame + 1.0 / 30, 0.1);
}

}

#include "rezuraviziz/creation/CaptureTutorialManager.h"
#include "rezuraviziz/creation/VideoPreviewControls.h"

namespace {

// The mean difference of two same-sized pictures per channel, 0..255.
double meanDifference(const QImage& a, const QImage& b)
{
    // Both pictures are converted so that pixel() returns comparable RGB values whatever their
    // source formats.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255;
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Divides by three channels times the pixel count. For example, one pixel that differs by 30
    // in red alone, on a 1×1 picture, gives 30 / 3 = 10.
    return total / (3.0 * x.width() * x.height());
}

}

TEST_F(RecordingTest, ARecordingIsStoredUprightAndUnmirroredFromEitherCamera)
{
    // A desktop camera's pictures come upright: the movie holds them as the camera gave them, with no display
    // turn, from the front camera (the synthetic camera's first) and from the back one after the switch.
    for (const int cameraType : {1, 2}) {
        // The loop runs the whole flow twice, switching camera only when the presented one is not
        // the wanted type.
        SCOPED_TRACE(cameraType == 1 ? "front camera" : "back camera");
        presentCapture();
        if (controller->camera()->cameraType() != cameraType) {
            tapCentreOf(*controller->videoPreviewControls()->cameraSwitchButton());
            runFor(0.5);   // the switched camera's first pictures
            ASSERT_FALSE(controller->camera()->resolution().isEmpty());
        }
        ASSERT_EQ(controller->camera()->cameraType(), cameraType);
        holdRecordButton();
        runFor(1.0);
        releaseRecordButton();
        tapBarButton(controller->navigationItem().rightBarButtonItem());
        ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
        const auto cine = controller->rezuraviziz();
        EXPECT_TRUE(cine->recordingTransform().isIdentity()) << "the cine turns or mirrors the recording";

        const QImage camera = controller->anchorFrame();
        ASSERT_FALSE(camera.isNull());
        const auto info = media::probeMovie(cine->movieFilePath());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->naturalSize, camera.size());
        EXPECT_TRUE(info->transform.isIdentity()) << "the movie is shown turned";
        auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(cine->movieFilePath()));
        const media::Frame first = iterator->copyNextSample();
        ASSERT_TRUE(first);
        const QImage stored = first.toImage();
        const double asShot = meanDifference(stored, camera);
        EXPECT_LT(asShot, 12) << "the movie's first picture is not the camera's";
        // mirrored(false, true) flips top to bottom and mirrored(true, false) flips left to right.
        // The stored frame must be at least three times closer to the unflipped picture: an asShot
        // of 4 needs each flipped difference above 12.
        EXPECT_LT(asShot * 3, meanDifference(stored, camera.mirrored(false, true))) << "closer to a mirror image";
        EXPECT_LT(asShot * 3, meanDifference(stored, camera.mirrored(true, false))) << "closer to a mirror image";
    }
}

namespace {

TEST_F(RecordingTest, TheFirstRunTutorialPausesTheFirstTakeAndHoldsNextBack)
{
    // Marks the first creation as not complete so that the capture tutorial is shown.
    interfaceState->setHasCompletedTutorial(false);
    presentCapture();
    auto tutorial = controller->tutorialManager();
    ASSERT_TRUE(tutorial) << "a user without a first creation gets the capture tutorial";
    EXPECT_TRUE(controller->videoPreviewControls()->isShowingTutorial());
    EXPECT_TRUE(controller->videoPreviewControls()->disableFocus());
    ASSERT_TRUE(tutorial->contentView());
    EXPECT_EQ(tutorial->contentView()->superview(), controller->videoPreviewControls().get());
    // Saves a picture of the tutorial screen as test output.
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("CaptureTutorial.png"))));
    ASSERT_TRUE(tutorial->moduleButton());
    tapCentreOf(*tutorial->moduleButton());
    auto& item = navigation->topViewController()->navigationItem();

    // Next waits until the tutorial allows a stop (1.5 s), and the tutorial pauses the first take after 3 s.
    holdRecordButton();
    runFor(1.0);
    EXPECT_FALSE(item.rightBarButtonItem()) << "not before the tutorial allows it";
    EXPECT_FALSE(controller->canStopRecording());
    // 3.3 s held in total, past the tutorial's 3 s pause point.
    runFor(2.3);
    EXPECT_EQ(controller->recordingState(), 2) << "the tutorial paused the take";
    EXPECT_TRUE(controller->canStopRecording());
    EXPECT_TRUE(item.rightBarButtonItem());
    EXPECT_EQ(tutorial->state(), CaptureTutorialRecordMore);
    releaseRecordButton();

    // Finishing the recording ends the tutorial and notes that it was shown.
    tapBarButton(controller->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(controller->tutorialManager());
    EXPECT_FALSE(controller->videoPreviewControls()->isShowingTutorial());
    EXPECT_TRUE(controller->videoPreviewControls()->disableFocus()) << "taps on the record screen never place focus marks";
    EXPECT_FALSE(tutorial->contentView()->superview());
    EXPECT_TRUE(interfaceState->hasShownCaptureTutorial());
    ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
}

TEST_F(RecordingTest, NoTutorialOnceAFirstCreationIsComplete)
{
    // With a first creation complete, stopping is allowed at once, before anything is recorded.
    interfaceState->setHasCompletedTutorial(true);
    presentCapture();
    EXPECT_FALSE(controller->tutorialManager());
    EXPECT_TRUE(controller->canStopRecording());
    EXPECT_FALSE(controller->videoPreviewControls()->isShowingTutorial());
}

}
