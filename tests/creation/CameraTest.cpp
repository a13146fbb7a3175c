/*
 * Checks the camera's request queue, its timing and its still pictures against the test clock.
 * Each test makes a synthetic or input-driven camera, hangs frame and sound handlers on it, asks
 * for a start with a completion and waits with runUntil. Time moves only as advance is called, so
 * every picture and sample time can be checked against base::now(). The last test runs through the
 * app's MivoCamera wrapper.
 */
#include "platform/media/Camera.h"
#include "rezuraviziz/creation/MivoCamera.h"
#include "tests/support/AppTest.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

namespace {

class CameraTest : public AppTest {};

TEST_F(CameraTest, QueuedStartsAndStopsCompleteOnceEachInOrder)
{
    auto camera = media::Camera::makeSynthetic();
    QStringList done;
    // Each completion records whether the camera ran when it was called; the bool prints as 1 or
    // 0.
    camera->startRunning([&] { done << QStringLiteral("start1:%1").arg(camera->isRunning()); });
    camera->startRunning([&] { done << QStringLiteral("start2:%1").arg(camera->isRunning()); });
    camera->stopRunning([&] { done << QStringLiteral("stop1:%1").arg(camera->isRunning()); });
    camera->stopRunning([&] { done << QStringLiteral("stop2:%1").arg(camera->isRunning()); });
    camera->startRunning([&] { done << QStringLiteral("start3:%1").arg(camera->isRunning()); });
    // processEvents after the wait lets anything still queued behind the fifth completion run
    // before the list is compared, so a stray sixth completion would show.
    ASSERT_TRUE(runUntil([&] { return done.size() == 5; }));
    processEvents();
    // A start on a running camera and a stop on a stopped one still complete, in the order asked.
    EXPECT_EQ(done, QStringList({"start1:1", "start2:1", "stop1:0", "stop2:0", "start3:1"}));
    // A stop asked on the main thread while a start is pending waits its turn.
    camera->stopRunning([&] { done << QStringLiteral("stop3:%1").arg(camera->isRunning()); });
    camera->startRunningNow();
    camera->stopRunningNow();
    // The state left is that of the last call, stopRunningNow, and it is read only once nothing is
    // pending.
    ASSERT_TRUE(runUntil([&] { return done.size() == 6 && !camera->isBusy(); }));
    processEvents();
    EXPECT_FALSE(camera->isRunning());
}

TEST_F(CameraTest, PicturesAndSoundFollowTheOneClock)
{
    auto camera = media::Camera::makeSynthetic();
    camera->setCaptureSize(QSize(320, 240));
    std::vector<media::MediaTime> pictures;
    std::int64_t samples = 0;
    media::MediaTime soundEnd = media::MediaTime::invalid();
    bool contiguous = true;
    camera->setFrameHandler([&](const media::Frame& frame) {
        EXPECT_EQ(frame.width(), 320);
        EXPECT_EQ(frame.height(), 240);
        pictures.push_back(frame.time());
    });
    camera->setSoundHandler([&](const media::SampleBuffer& sound) {
        // The first buffer has no end before it to meet; every later one must begin exactly where
        // the one before ended.
        if (soundEnd.isValid() && sound.time() != soundEnd)
            contiguous = false;
        soundEnd = sound.endTime();
        samples += sound.sampleCount();
    });
    bool started = false;
    camera->startRunning([&] { started = true; });
    ASSERT_TRUE(runUntil([&] { return started; }));
    // No picture has come yet, so no resolution is known.
    EXPECT_TRUE(camera->resolution().isEmpty());
    const double start = base::now();
    // 60 ticks of 1/30 s make 2 s: one picture per tick, the first at start + 1/30 and the last at
    // start + 2.
    for (int i = 0; i < 60; ++i)
        advance(1.0 / 30.0);
    EXPECT_EQ(camera->resolution(), QSize(320, 240));
    ASSERT_EQ(pictures.size(), 60u);
    EXPECT_NEAR(pictures.front().seconds(), start + 1.0 / 30.0, 1e-3);
    EXPECT_NEAR(pictures.back().seconds(), start + 2.0, 1e-3);
    EXPECT_TRUE(contiguous);
    // The sample count over the rate gives the seconds of sound, which must match the 2 s of
    // pictures and end with the last one.
    EXPECT_NEAR(double(samples) / media::SampleBuffer::sampleRate, 2.0, 1e-3);
    EXPECT_NEAR(soundEnd.seconds(), pictures.back().seconds(), 1e-3);
    camera->stopRunningNow();
    // A further second after the stop hands on no picture.
    advance(1.0);
    EXPECT_EQ(pictures.size(), 60u);
}

TEST_F(CameraTest, ALiveSourceIsReadOnItsOwnThreadAndHandsOnAtMostOnePicturePerTick)
{
    // A source read on its own thread (as a device is) that runs far ahead of the ticks.
    media::CaptureInputs inputs;
    inputs.live = true;
    inputs.backFormat = inputs.microphoneFormat = QStringLiteral("lavfi");
    // The source runs at 1000 pictures a second, far above the 30 ticks a second the test gives.
    inputs.back = QStringLiteral("testsrc2=size=160x120:rate=1000");
    inputs.microphone = QStringLiteral("sine=frequency=440:sample_rate=44100");
    auto camera = media::Camera::makeWithInputs(inputs);
    ASSERT_TRUE(camera->hasSession());
    int pictures = 0;
    std::int64_t samples = 0;
    camera->setFrameHandler([&](const media::Frame& frame) {
        // The pictures come out 480 wide, not the source's 160.
        EXPECT_EQ(frame.width(), 480);
        ++pictures;
    });
    camera->setSoundHandler([&](const media::SampleBuffer& sound) { samples += sound.sampleCount(); });
    bool started = false;
    camera->startRunning([&] { started = true; });
    ASSERT_TRUE(runUntil([&] { return started; }));
    int ticks = 0;
    // The sound comes on the source's own pace: the ticks go on until some has been handed on too.
    ASSERT_TRUE(runUntil([&] {
        // Each poll of runUntil moves the clock one tick, so ticks counts the chances the camera
        // had to hand on a picture.
        advance(1.0 / 30.0);
        ++ticks;
        return pictures >= 3 && samples > 0;
    }));
    EXPECT_LE(pictures, ticks) << "late pictures are dropped, never queued";
    bool stopped = false;
    camera->stopRunning([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(camera->isRunning());
}

TEST_F(CameraTest, WithoutAMicrophoneThereIsNoSession)
{
    media::CaptureInputs inputs;
    inputs.live = false;
    inputs.backFormat = QStringLiteral("lavfi");
    inputs.back = QStringLiteral("testsrc2=size=160x120:rate=30");
    auto camera = media::Camera::makeWithInputs(inputs);
    // Without a microphone there is no session: the camera reports type 2, its start completes
    // without running and no picture comes.
    EXPECT_FALSE(camera->hasSession());
    EXPECT_EQ(camera->cameraType(), 2);
    int pictures = 0;
    camera->setFrameHandler([&](const media::Frame&) { ++pictures; });
    bool started = false;
    camera->startRunning([&] { started = true; });
    ASSERT_TRUE(runUntil([&] { return started; }));
    advance(1.0);
    EXPECT_FALSE(camera->isRunning());
    EXPECT_EQ(pictures, 0);
    // Switching needs a front camera.
    camera->setCameraType(1);
    EXPECT_EQ(camera->cameraType(), 2);
    // Nor is there a still picture.
    std::optional<QImage> still;
    camera->takeStillPicture([&](const QImage& picture) { still = picture; });
    ASSERT_TRUE(runUntil([&] { return still.has_value(); }));
    // The still callback is still called, with a null image.
    EXPECT_TRUE(still->isNull());
}

TEST_F(CameraTest, AStillPictureStartsAnIdleCameraForOnePictureOnly)
{
    auto camera = media::Camera::makeSynthetic();
    camera->setCaptureSize(QSize(320, 240));
    std::vector<QImage> stills;
    camera->takeStillPicture([&](const QImage& picture) { stills.push_back(picture); });
    // Both are asked while the camera is idle, before any picture; only ticks bring the picture.
    camera->takeStillPicture([&](const QImage& picture) { stills.push_back(picture); });
    ASSERT_TRUE(runUntil([&] {
        advance(1.0 / 30.0);
        return stills.size() == 2;
    }));
    EXPECT_EQ(stills[0].size(), QSize(320, 240));
    EXPECT_EQ(stills[0], stills[1]) << "both asked before the picture came get the same one";
    // Waiting for isBusy to clear lets the camera finish going back to rest before isRunning is
    // read.
    ASSERT_TRUE(runUntil([&] { return !camera->isBusy(); }));
    EXPECT_FALSE(camera->isRunning()) << "the camera goes back to rest";

    // A running camera keeps running.
    bool started = false;
    camera->startRunning([&] { started = true; });
    ASSERT_TRUE(runUntil([&] { return started; }));
    camera->takeStillPicture([&](const QImage& picture) { stills.push_back(picture); });
    ASSERT_TRUE(runUntil([&] {
        advance(1.0 / 30.0);
        return stills.size() == 3;
    }));
    EXPECT_FALSE(stills[2].isNull());
    EXPECT_TRUE(camera->isRunning());
    bool stopped = false;
    camera->stopRunning([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
}

TEST_F(CameraTest, AppCameraSwitchesAndKeepsItsDesktopSettings)
{
    auto camera = MivoCamera::make(media::Camera::makeSynthetic());
    EXPECT_TRUE(camera->hasFrontCamera());
    EXPECT_FALSE(camera->hasFlash());
    EXPECT_EQ(camera->cameraType(), 1);
    bool started = false;
    camera->startRunning([&] { started = true; });
    ASSERT_TRUE(runUntil([&] { return started; }));
    advance(0.1);
    EXPECT_FALSE(camera->resolution().isEmpty());
    camera->setCameraType(2);
    EXPECT_EQ(camera->cameraType(), 2);
    // Switching keeps the camera running but drops the known resolution until a picture of the new
    // type comes, which then has the session preset's size.
    EXPECT_TRUE(camera->resolution().isEmpty());
    EXPECT_TRUE(camera->isRunning());
    advance(0.1);
    EXPECT_EQ(camera->resolution(), QSizeF(MivoCamera::sessionPreset()));
    // The flash setting is kept though hasFlash is false.
    camera->setFlashOn(true);
    EXPECT_TRUE(camera->flashOn());
    camera->stopRunning();
}

}
