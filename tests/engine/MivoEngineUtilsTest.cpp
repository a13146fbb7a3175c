/*
 * Checks MivoEngineUtils helpers: render-loop throttling by detected device class, orientation
 * transforms for recorded video and for mask drawing, QImage views of frame pixels, and the looped
 * composition. The looped composition holds eleven repetitions of a movie, each 0.06 s shorter
 * than the movie, with volume ramps at the seams when the movie lasts at least 0.3 s. Device
 * detection sets process-wide globals, so the throttling test resets them around its cases.
 */
#include "platform/media/MovieReader.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using media::MediaTime;

TEST(MivoEngineUtils, ThrottlesTheRenderLoopByDeviceSpeed)
{
    struct Case { const char* machine; int deviceClass; std::vector<int> pauses; std::vector<int> runs; };
    const Case cases[] = {
        {"iPhone5,2", 10, {0, 30, 60, 90}, {8, 15, 29, 45}},
        {"iPhone4,1", 9, {0, 15, 30, 45}, {8, 16, 29}},
        {"iPod1,1", 1, {0, 8, 16, 24, 30, 60}, {15, 45, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        // Clears the class detected in an earlier case, so detection reads this case's machine
        // setting.
        MivoResetGlobalsForTesting();
        ScopedSetting machine(QStringLiteral("machine"), QString::fromLatin1(c.machine));
        MivoDetectDeviceClass();
        ASSERT_EQ(MivoDeviceClass(), c.deviceClass);
        // Throttling is asked for one frame index at a time, using the slow and mid-range flags
        // derived from the detected class.
        for (int index : c.pauses)
            EXPECT_TRUE(MivoShouldThrottleRenderLoop(index, MivoIsVerySlowDevice(), MivoIsMidRangeDevice())) << index;
        for (int index : c.runs)
            EXPECT_FALSE(MivoShouldThrottleRenderLoop(index, MivoIsVerySlowDevice(), MivoIsMidRangeDevice())) << index;
    }
    // Leaves no detected class behind for later tests.
    MivoResetGlobalsForTesting();
}

TEST(MivoEngineUtils, TransformsFollowTheRecordingOrientation)
{
    struct Case { int cameraType; int orientation; QTransform expected; };
    // QTransform takes (m11, m12, m21, m22, dx, dy); for example (0, 1, -1, 0) maps (x, y) to (-y,
    // x), a quarter turn.
    const Case cases[] = {
        {2, 1, QTransform(0, 1, -1, 0, 0, 0)},
        {2, 5, QTransform(0, 1, -1, 0, 0, 0)},
        {2, 2, QTransform(0, -1, 1, 0, 0, 0)},
        {2, 3, QTransform(-1, 0, 0, -1, 0, 0)},
        {2, 0, QTransform()},
        {2, 4, QTransform()},
        {1, 4, QTransform(1, 0, 0, -1, 0, 0)},    // the front camera mirrors: the identity scaled by (1, -1)
        {1, 1, QTransform(0, 1, 1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(MivoTransformForOrientation(c.cameraType, c.orientation), c.expected);
    }
}

TEST(MivoEngineUtils, MaskTransformTakesViewPointsToVideoPixels)
{
    // A 640 x 480 video shown across a view 320 points wide; a quarter turn shows it upright, 480 points across.
    const float w = 640, h = 480;
    struct Case { const char* name; QTransform display; QPointF viewPoint; QPointF pixel; };
    // Worked example: 640 pixels over 320 points is a scale of 2, so (100, 50) lands on (200,
    // 100). Turned a quarter, 480 pixels span 320 points, a scale of 1.5, so the view is 640 / 1.5
    // = 426.667 points tall.
    const Case cases[] = {
        {"as stored", QTransform(), QPointF(100, 50), QPointF(200, 100)},
        {"turned +90", QTransform(0, 1, -1, 0, 0, 0), QPointF(0, 0), QPointF(0, 480)},
        {"turned +90, far corner", QTransform(0, 1, -1, 0, 0, 0), QPointF(320, 426.667), QPointF(640, 0)},
        {"turned -90", QTransform(0, -1, 1, 0, 0, 0), QPointF(0, 0), QPointF(640, 0)},
        {"turned -90, far corner", QTransform(0, -1, 1, 0, 0, 0), QPointF(320, 426.667), QPointF(0, 480)},
        {"half turn", QTransform(-1, 0, 0, -1, 0, 0), QPointF(0, 0), QPointF(640, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF pixel = MivoMaskTransformFromDisplayTransform(c.display, w, h).map(c.viewPoint);
        EXPECT_NEAR(pixel.x(), c.pixel.x(), 0.01);
        EXPECT_NEAR(pixel.y(), c.pixel.y(), 0.01);
    }
}

TEST(MivoEngineUtils, ImagesShareTheFramesPixels)
{
    media::Frame frame = indexedFrame(QSize(32, 16), 5);
    const QImage image = MivoImageFromPixelBuffer(frame);
    ASSERT_EQ(image.size(), QSize(32, 16));
    // Equal pointers show that the image aliases the frame's buffer instead of copying it.
    EXPECT_EQ(image.constBits(), frame.bits());
    const QRgb before = image.pixel(3, 3);
    frame = media::Frame();   // the image keeps the pixels alive
    EXPECT_EQ(image.pixel(3, 3), before);

    QImage painted = image;
    painted.setPixel(3, 3, 0xff00ff00);   // writing copies; the shared pixels stay
    EXPECT_EQ(image.pixel(3, 3), before);
    EXPECT_TRUE(MivoImageFromPixelBuffer(media::Frame()).isNull());
}

TEST(MivoEngineUtils, LoopedCompositionRepeatsTheMovieElevenTimes)
{
    struct Case { double seconds; bool ramps; MediaTime duration; };
    // Each duration is eleven repetitions 0.06 s shorter than the movie: 11 x 1.94 = 21.34, 11 x
    // 0.24 = 2.64 and 11 x 0.19 = 2.09. Only the 0.25 s movie gets no audio mix.
    const Case cases[] = {
        {2.0, true, MediaTime::make(2134, 100)},   // 11 x 1.94 s
        {0.3, true, MediaTime::make(264, 100)},    // exactly 0.3 s still fades
        {0.25, false, MediaTime::make(209, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const media::MovieAsset movie = media::MovieAsset::file(syntheticClip({64, 48, 20, 1, c.seconds, 0, true}));
        ASSERT_EQ(movie.duration(), MediaTime::fromSeconds(c.seconds, 100));
        const MivoLoopedComposition looped = MivoCreateLoopedComposition(movie);
        EXPECT_EQ(looped.composition.duration(), c.duration);
        EXPECT_EQ(looped.composition.segments().size(), 11u);
        EXPECT_EQ(looped.audioMix.has_value(), c.ramps);
    }
}

TEST(MivoEngineUtils, LoopedCompositionFadesAroundEachSeam)
{
    const media::MovieAsset movie = media::MovieAsset::file(syntheticClip({64, 48, 20, 1, 2.0, 0, true}));
    const MivoLoopedComposition looped = MivoCreateLoopedComposition(movie);
    ASSERT_TRUE(looped.audioMix);
    struct Case { double time; float volume; };
    // The volume falls to 0 over the 0.06 s before a seam, stays silent until 2.0 s and climbs
    // back to 1 by 2.06 s. It also reaches 0 at the composition's end, 21.34 s.
    const Case cases[] = {
        {0.0, 0}, {0.03, 0.5}, {0.06, 1}, {1.0, 1},
        {1.88, 1}, {1.91, 0.5}, {1.94, 0}, {1.97, 0}, {2.0, 0}, {2.03, 0.5}, {2.06, 1},   // the first seam at 1.94 s
        {21.28, 1}, {21.31, 0.5}, {21.34, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(looped.audioMix->volumeAt(MediaTime::fromSeconds(c.time, 1000)), c.volume, 1e-4) << c.time;
}

TEST(MivoEngineUtils, LoopedCompositionReadsAsOneTimeline)
{
    // 0.3 s at 20 frames per second: each repetition shows the frames of its first 0.24 s.
    const media::MovieAsset movie = media::MovieAsset::file(syntheticClip({64, 48, 20, 1, 0.3, 0, true}));
    const MivoLoopedComposition looped = MivoCreateLoopedComposition(movie);
    media::MediaError error;
    const auto reader = media::MovieReader::open(looped.composition, {}, &error);
    ASSERT_TRUE(reader);
    std::vector<MediaTime> times;
    while (const media::Frame frame = reader->readFrame())
        times.push_back(frame.time());
    // The 0.3 s movie at 20 fps has frames at 0, 0.05, ..., 0.25 s. A 0.24 s repetition keeps the
    // five before 0.25 s, and 11 x 5 = 55.
    ASSERT_EQ(times.size(), 55u);
    EXPECT_EQ(times[5], MediaTime::make(24, 100));   // the second repetition starts at the first seam
    // The last frame is the fifth of the eleventh repetition: 10 x 0.24 = 2.40 s, plus 4 / 20 s.
    EXPECT_EQ(times.back(), MediaTime::make(240, 100) + MediaTime::make(4, 20));
    std::int64_t samples = 0;
    while (const auto sound = reader->readSamples())
        samples += sound->sampleCount();
    // 10584 samples are 0.24 s at 44100 Hz.
    EXPECT_EQ(samples, 11 * 10584);   // 0.24 s each
    EXPECT_FALSE(reader->error());
}
