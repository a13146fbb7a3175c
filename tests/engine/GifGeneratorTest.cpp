/*
 * Runs GifGenerator end to end on synthetic and ffmpeg-made movies and checks the GIFs it writes
 * with graphics::readGif and with ffmpeg. A fixture makes generators that write into a temporary
 * directory, under names from finalGifFileName, and report to one recording delegate whose lists
 * show which builds succeeded or failed. The tests cover the chosen scale, frame cap and delays,
 * display rotation, short and fast clips, failures, a build killed by a file size limit, and two
 * background builds at once.
 */
#include "rezuraviziz/engine/GifGenerator.h"

#include "platform/base/Paths.h"
#include "platform/graphics/GifReader.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/CineGifBuilder.h"
#include "tests/engine/GifChecks.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numeric>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records each delegate call: the GIF path on success, the generator's error on failure. calls
// counts both.
class GifRecordingDelegate : public GifGeneratorDelegate {
public:
    void didGenerateGif(const QString& gifPath, GifGenerator&) override { generated.push_back(gifPath); }
    void failedToGenerateGifForGenerator(GifGenerator& generator) override { failed.push_back(generator.error()); }
    int calls() const { return int(generated.size() + failed.size()); }

    std::vector<QString> generated;
    std::vector<media::MediaError> failed;
};

class GifGeneratorTest : public AppTest {
protected:
    std::shared_ptr<GifGenerator> generator(const QString& moviePath, QRectF maskRegion, QSizeF resolution,
                                            const QString& id = "cine1")
    {
        // The output file sits in the fixture's temporary directory and is named after the id, so
        // distinct ids keep builds apart.
        auto made = GifGenerator::generatorWithRezuraviziz(
            {id, moviePath, m_dir.filePath(GifGenerator::finalGifFileName(id)), maskRegion, resolution});
        made->setDelegate(m_delegate);
        return made;
    }

    // The GIF of a 160 x 120 movie that ffmpeg makes from `arguments` (its inputs and codecs, the output path
    // follows), animated in its top-left quarter; null (and a failure) when either cannot be made.
    std::shared_ptr<GifGenerator> smallClipGif(const QString& name, QStringList arguments)
    {
        const QString path = m_dir.filePath(name);
        // The output path goes last, after the caller's inputs and codecs.
        if (!runFfmpeg(arguments << path)) {
            ADD_FAILURE() << "ffmpeg could not make " << qPrintable(name);
            return nullptr;
        }
        auto gif = generator(path, QRectF(0, 0, 80, 60), QSizeF(160, 120));
        gif->generateGif();
        // A failed build becomes a test failure and a null result, so callers only need to check
        // for null.
        if (gif->error()) {
            ADD_FAILURE() << qPrintable(gif->error().description);
            return nullptr;
        }
        return gif;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<GifRecordingDelegate> m_delegate = std::make_shared<GifRecordingDelegate>();
};

}

TEST_F(GifGeneratorTest, BuildsADownscaledThinnedGifOfTheRegionSynchronously)
{
    // 2 s at 30 fps: 60 frames; the region 150 x 120 = 18,000 px picks scale 0.6 and a cap of 70.
    const QString path = syntheticClip({.width = 480, .height = 360, .seconds = 2.0});
    auto gif = generator(path, QRectF(100, 80, 150, 120), QSizeF(480, 360));
    // Before generating, the region is in movie pixels and already on multiples of 5, so it stays
    // as given.
    EXPECT_EQ(gif->animatedRegion(), QRect(100, 80, 150, 120));
    gif->generateGif();
    ASSERT_FALSE(gif->error()) << qPrintable(gif->error().description);
    // 60 frames are under the cap of 70, so none are dropped. After the build the region is scaled
    // by 0.6: 100, 80, 150, 120 become 60, 48, 90, 72, and 480 x 360 becomes 288 x 216.
    EXPECT_EQ(gif->maxMovieNumFrames(), 70);
    EXPECT_EQ(gif->animatedRegion(), QRect(60, 48, 90, 72));
    EXPECT_EQ(gif->movieSize(), QSize(288, 216));
    EXPECT_EQ(gif->gifSize(), QFileInfo(gif->gifPath()).size());
    EXPECT_EQ(m_delegate->calls(), 0);   // queued to the calling thread
    // Only running the event loop delivers the queued success call.
    processEvents();
    ASSERT_EQ(m_delegate->generated, std::vector<QString>{gif->gifPath()});

    const auto decoded = graphics::readGif(gif->gifPath());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->screen, QSize(288, 216));
    // A loop count of 0 makes the GIF repeat without end.
    EXPECT_EQ(decoded->loopCount, 0);
    ASSERT_EQ(decoded->frames.size(), 60u);
    // Frame 1 covers only the animated region, not the whole screen.
    EXPECT_EQ(decoded->frames[1].rect, QRect(60, 48, 90, 72));
    const FfmpegGifInfo played = ffmpegGifInfo(gif->gifPath(), 121);
    EXPECT_EQ(played.errors, QString());
    EXPECT_EQ(played.delays.size(), 60u);
    EXPECT_EQ(std::accumulate(played.delays.begin(), played.delays.end(), 0), 200);
    // Asking for 121 frames of a 60-frame GIF gets all 121, so ffmpeg loops it past its end. The
    // 200 cs of delays match the 2 s clip.
    EXPECT_EQ(played.framesPlayedWhenLooping, 121);
}

TEST_F(GifGeneratorTest, CapsAndScaleFollowTheOptions)
{
    // 4 s at 30 fps: 120 frames, of a region of 110 x 100 = 11,000 px (scale 0.8, cap 80).
    const QString path = syntheticClip({.width = 320, .height = 240, .seconds = 4.0});
    struct Case { const char* name; bool noDownScale; int quality; const char* machine; int cap; QSize size; };
    const Case cases[] = {
        {"default", false, 0, "x86_64", 80, {256, 192}},
        {"quality on a fast device", false, 1, "x86_64", 100, {256, 192}},
        {"quality on the slowest device", false, 1, "iPhone2,1", 80, {256, 192}},
        {"no downscaling keeps the cap at 80", true, 1, "x86_64", 80, {320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSetting machine("machine", QString::fromLatin1(c.machine));
        // The device class is detected again after each setting change, since the cap depends on
        // it.
        MivoDetectDeviceClass();
        auto gif = generator(path, QRectF(10, 10, 110, 100), QSizeF(320, 240));
        gif->setNoDownScale(c.noDownScale);
        gif->setQuality(c.quality);
        gif->generateGif();
        ASSERT_FALSE(gif->error()) << qPrintable(gif->error().description);
        EXPECT_EQ(gif->maxMovieNumFrames(), c.cap);
        const auto decoded = graphics::readGif(gif->gifPath());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->screen, c.size);
        EXPECT_EQ(int(decoded->frames.size()), c.cap);
        const int total = std::accumulate(decoded->frames.begin(), decoded->frames.end(), 0,
                                          [](int sum, const auto& f) { return sum + f.delayCentiseconds; });
        // Whatever the frame count, the delays add up to the clip's 4 s.
        EXPECT_EQ(total, 400);
    }
    // Clears the detected device class for later tests.
    MivoResetGlobalsForTesting();
}

TEST_F(GifGeneratorTest, TurnsFramesAndRegionToTheDisplayOrientation)
{
    const QRect region(20, 10, 60, 40);
    struct Case { int rotation; QRect shown; };
    const Case cases[] = {
        {90, QRect(120 - 10 - 40, 20, 40, 60)},
        {180, QRect(160 - 20 - 60, 120 - 10 - 40, 60, 40)},
        {270, QRect(10, 160 - 20 - 60, 40, 60)},   // a turn by -90 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        const QString turned = syntheticClip({.rateNum = 10, .rotation = c.rotation});
        auto gif = generator(turned, region, QSizeF(160, 120));
        gif->setNoDownScale(true);
        gif->generateGif();
        ASSERT_FALSE(gif->error()) << qPrintable(gif->error().description);
        EXPECT_EQ(gif->originalMovieRotationDegrees(), c.rotation);
        const auto decoded = graphics::readGif(gif->gifPath());
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->frames.size(), 10u);
        EXPECT_EQ(decoded->frames[5].rect, c.shown);
        // The first frame looks as a player shows the movie, and so does a later one inside the region.
        const QImage first = ffmpegFrame(turned, 0), later = ffmpegFrame(turned, 5);
        // The GIF's screen matches the size ffmpeg shows, which already includes the turn.
        ASSERT_EQ(decoded->screen, first.size());
        EXPECT_GT(psnr(decoded->frames[0].image, first), 30.0);
        // Frame 5 is compared only inside the region, since only that part is animated.
        EXPECT_GT(psnr(decoded->frames[5].image.copy(c.shown), later.copy(c.shown)), 30.0);
    }
}

TEST_F(GifGeneratorTest, AWholeFrameMaskMakesAFullFrameGif)
{
    auto gif = generator(syntheticClip({.rateNum = 10}), QRectF(), QSizeF(160, 120));
    EXPECT_EQ(gif->animatedRegion(), QRect(0, 0, 160, 120));
    gif->generateGif();
    ASSERT_FALSE(gif->error());
    const auto decoded = graphics::readGif(gif->gifPath());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->frames.size(), 10u);
    // With an empty mask the region is the whole frame, so a later frame covers the full screen.
    EXPECT_EQ(decoded->frames[5].rect, QRect(QPoint(0, 0), decoded->screen));
}

TEST_F(GifGeneratorTest, AShortVideoIsTimedByTheFramesItHolds)
{
    // One second of video in a movie that lasts two (its sound runs on): 30 frames, not the 60 promised.
    auto gif = smallClipGif("short.mov", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", "-f", "lavfi", "-i",
                                          "sine=d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    ASSERT_TRUE(gif);
    const auto decoded = graphics::readGif(gif->gifPath());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->frames.size(), 30u);
    // 30 frames spread over the movie's 2 s give 15 fps, and the delays total about 200 cs.
    EXPECT_NEAR(gif->originalMovieFPS(), 15.0f, 0.5f);
    const int total = std::accumulate(decoded->frames.begin(), decoded->frames.end(), 0,
                                      [](int sum, const auto& f) { return sum + f.delayCentiseconds; });
    EXPECT_NEAR(total, 200, 4);
}

TEST_F(GifGeneratorTest, AFastCineKeepsItsPaceInViewersThatSlowTinyDelays)
{
    // A 3 s clip sped up five times: 0.6 s holding 90 frames. Viewers show a frame of 0 or 1 centiseconds for
    // 10, so the GIF keeps at most one frame per 2 centiseconds and still lasts the movie's 0.6 s.
    auto gif = smallClipGif("fast.mov", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=150:d=0.6", "-c:v", "libx264",
                                         "-pix_fmt", "yuv420p"});
    ASSERT_TRUE(gif);
    const auto decoded = graphics::readGif(gif->gifPath());
    ASSERT_TRUE(decoded);
    // 90 frames in 60 cs would be under 1 cs each. Keeping one per 2 cs leaves 30 frames of 2 cs,
    // still 60 cs.
    EXPECT_EQ(decoded->frames.size(), 30u);
    int total = 0;
    for (const auto& frame : decoded->frames) {
        EXPECT_GE(frame.delayCentiseconds, 2);
        total += frame.delayCentiseconds;
    }
    EXPECT_EQ(total, 60);
    const FfmpegGifInfo played = ffmpegGifInfo(gif->gifPath(), 30);
    // ffmpeg reads the same 60 cs back from the packets.
    EXPECT_EQ(std::accumulate(played.delays.begin(), played.delays.end(), 0), 60);
}

TEST_F(GifGeneratorTest, FailuresLeaveNoGifAndReachTheDelegate)
{
    // At 10 fps, 0.1 s holds a single frame.
    const QString oneFrame = syntheticClip({.rateNum = 10, .seconds = 0.1});
    const QString soundOnly = syntheticClip({.video = false});
    struct Case { const char* name; QString movie; QString domain; int code; };
    const Case cases[] = {
        {"missing movie", m_dir.filePath("none.mov"), "media", media::MediaError::OpenFailed},
        {"no video track", soundOnly, "Kelmora", GifGenerator::kNoMovieTracksCode},
        {"a single frame is no animation", oneFrame, "Kelmora", GifGenerator::kWriteFailedCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round so the count below covers only this case.
        m_delegate->failed.clear();
        auto gif = generator(c.movie, QRectF(0, 0, 50, 50), QSizeF(160, 120));
        gif->generateGif();
        EXPECT_EQ(gif->error().domain, c.domain);
        EXPECT_EQ(gif->error().code, c.code);
        EXPECT_EQ(gif->gifSize(), 0);
        EXPECT_FALSE(QFile::exists(gif->gifPath()));
        EXPECT_TRUE(QDir(base::temporaryPath()).entryList({"generatedFinalTmpGif*.gif"}).isEmpty())
            << "a failed build left its temporary GIF behind";
        processEvents();
        // The failure reaches the delegate once, and only after the event loop runs.
        ASSERT_EQ(m_delegate->failed.size(), 1u);
        EXPECT_EQ(m_delegate->failed.front().code, c.code);
    }
    EXPECT_TRUE(m_delegate->generated.empty());
}

TEST_F(GifGeneratorTest, ABuildKilledMidwayLeavesNoGifAtTheFinalPath)
{
    const QString path = syntheticClip({.rateNum = 10});
    auto whole = generator(path, QRectF(), QSizeF(160, 120), "whole");
    whole->generateGif();
    ASSERT_FALSE(whole->error());
    // The size of the whole GIF sets the child's limit below, a third of it.
    const qint64 size = whole->gifSize();
    ASSERT_GT(size, 0);

    // A child builds the same GIF under a file size limit that the first frame fits in and the later frames do
    // not: the system ends the child at that write, as a kill would.
    auto gif = generator(path, QRectF(), QSizeF(160, 120), "killed");
    // Only the forked child runs under the limits, so its end by signal does not take the test
    // process with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Core dumps are turned off so the expected signal leaves no core file.
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit limit {rlim_t(size / 3), rlim_t(size / 3)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Writing past RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process. _exit(0)
        // runs only if the build never hits the limit.
        gif->generateGif();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended on its own";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // Whatever the killed child had written must not be at the final path.
    EXPECT_FALSE(QFileInfo::exists(gif->gifPath())) << "a part of a GIF would be posted as the finished one";
}

TEST_F(GifGeneratorTest, BuildsSideBySideInTheBackgroundWithoutSharingFiles)
{
    auto a = generator(syntheticClip({.rateNum = 10}), QRectF(0, 0, 80, 60), QSizeF(160, 120), "a");
    auto b = generator(syntheticClip({.rateNum = 10, .seconds = 1.5}), QRectF(40, 30, 80, 60), QSizeF(160, 120), "b");
    // Both builds run in the background, and the delegate hears of each through the event loop;
    // runUntil waits until both have reported.
    a->asyncGenerateGif();
    b->asyncGenerateGif();
    ASSERT_TRUE(runUntil([&] { return m_delegate->calls() == 2; }, 60));
    EXPECT_TRUE(m_delegate->failed.empty());
    const auto gifA = graphics::readGif(a->gifPath());
    const auto gifB = graphics::readGif(b->gifPath());
    ASSERT_TRUE(gifA && gifB);
    EXPECT_EQ(gifA->frames.size(), 10u);
    // 1.5 s at 10 fps gives b 15 frames to a's 10, so neither build took the other's input.
    EXPECT_EQ(gifB->frames.size(), 15u);
    // Each build had a temporary GIF of its own, gone once the build ended, while the generators still live.
    const QDir temporary(base::temporaryPath());
    EXPECT_TRUE(temporary.entryList({"generatedFinalTmpGif*.gif"}).isEmpty()) << temporary.entryList({"generatedFinalTmpGif*.gif"}).join(' ').toStdString();
    // Dropping the generators leaves the finished GIF in place.
    a.reset();
    b.reset();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(GifGenerator::finalGifFileName("a"))));
}
