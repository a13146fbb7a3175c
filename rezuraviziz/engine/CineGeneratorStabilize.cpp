#include "rezuraviziz/engine/CineGenerator.h"

#include "platform/base/Dispatch.h"
#include "platform/base/OperationQueue.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/HomographyProgram.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieStage.h"
#include "rezuraviziz/engine/ProcessorFilter.h"
#include "rezuraviziz/engine/UnshakeWrapper.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// At this many frames with too few tracked points stabilisation gives up and the input is passed on unchanged.
constexpr int maxTrackingFailures = 9;

// About how much the frames handed out ahead may hold.
constexpr std::int64_t aheadBytes = 48 << 20;

// The stabiliser's own threads: every frame is tracked against the anchor alone, so frames are tracked (and, when
// the warp runs on the processor, warped) several at once, one frame to a thread. Half the cores are plenty for
// that, and leave the others to decoding and encoding the movies, which the stage waits for more.
base::OperationQueue& stabiliserQueue()
{
    static base::OperationQueue queue(std::max(1, base::globalPoolThreadCount() / 2), QStringLiteral("Stabiliser frames"));
    return queue;
}

// A step done once by whichever thread claims it first: a queue thread, or the stage's own thread when it needs the
// result before any queue thread has begun it, so the stage never waits for work nobody does.
class OnceStep {
public:
    // Runs step here unless another thread has claimed it; true when it ran here.
    template <typename Step>
    bool tryRun(Step&& step)
    {
        if (m_claimed.exchange(true))
            return false;
        step();
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_finished.notify_all();
        return true;
    }

    // Runs step here unless another thread has claimed it, then waits until it is done.
    template <typename Step>
    void finish(Step&& step)
    {
        if (tryRun(step))
            return;
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done; });
    }

    bool isDone()
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

private:
    std::atomic<bool> m_claimed = false;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
};

// What the stage shares with its queue, kept alive by the work that may still be queued when the stage ends.
struct Tracking {
    std::shared_ptr<UnshakeWrapper> unshake;      // the anchor is set before any frame is handed out
    std::shared_ptr<HomographyProgram> program;   // set by the stage's thread only
    // Made on the queue while the first frames are tracked and warped: a GL context may take a while to come up.
    std::shared_ptr<FilterEngine> engine;
    OnceStep engineMade;
    // The frames are warped on the processor until the engine is known to warp on the GPU.
    std::atomic<bool> warpOnProcessor = true;
    std::atomic<bool> stopped = false;            // the stage has ended: frames not yet begun are left alone

    void makeEngine()
    {
        engineMade.tryRun([this] {
            engine = FilterEngine::filterEngineWithProgram(program);
            if (engine && engine->path() != FilterEngine::Path::Processor)
                warpOnProcessor = false;
        });
    }

    // The engine, made here unless the queue has begun making it; null when none could be made.
    const std::shared_ptr<FilterEngine>& madeEngine()
    {
        engineMade.finish([this] { makeEngine(); });
        return engine;
    }
};

// One frame's tracking and, when the warp runs on the processor, its warp.
struct FrameWork {
    media::Frame sample;
    std::optional<UnshakeWrapper::Homography> estimate;   // written by the tracking step
    media::Frame warped;                                  // written by the warp step; null: the stage warps the frame
    OnceStep tracked;
    OnceStep warping;

    void track(const Tracking& tracking)
    {
        if (!tracking.stopped.load())
            estimate = tracking.unshake->estimateHomography(sample);
    }

    void warp(const Tracking& tracking)
    {
        // A matrix without an inverse is left to the stage, whose warp keeps the last one that had one.
        if (estimate && !tracking.stopped.load())
            if (const auto inverse = HomographyProgram::invert(*estimate))
                warped = ProcessorFilter::warpedFrame(*inverse, sample);
    }

    // A queue thread's part: the tracking unless it is claimed, then the warp once the tracking is done, while the
    // warp runs on the processor.
    void advance(const Tracking& tracking)
    {
        tracked.tryRun([&] { track(tracking); });
        if (tracking.warpOnProcessor.load() && tracked.isDone())
            warping.tryRun([&] { warp(tracking); });
    }
};

}

void CineGenerator::generateStabilizedMovieOperation(MovieOperation& operation)
{
    const MovieOperationData& data = operation.operationData();
    MovieStage stage(operation, media::MovieAsset::file(data.sourceMoviePath));
    stage.startIntermediateRecording();

    const auto tracking = std::make_shared<Tracking>();
    tracking->unshake = UnshakeWrapper::unshake();
    UnshakeWrapper& unshake = *tracking->unshake;
    const int frameCount = stage.iterator().movieNumFrames();
    const QSize resolution = data.videoResolution.toSize();
    tracking->program = HomographyProgram::programWithResolution(resolution);
    HomographyProgram& program = *tracking->program;
    stabiliserQueue().addOperation([tracking](base::Operation&) { tracking->makeEngine(); });

    const auto nextSample = [&stage]() -> media::Frame {
        if (stage.iterator().isDone() || stage.failed() || stage.isCancelled())
            return {};
        media::Frame sample = stage.iterator().copyNextSample();
        return stage.isCancelled() ? media::Frame() : sample;
    };

    // The first frame is the anchor and goes on as it is.
    const media::Frame anchor = nextSample();
    if (!anchor.isNull()) {
        unshake.setAnchorFrame(MivoImageFromSampleBuffer(anchor));
        stage.writeFrame(anchor, anchor.time());
        operation.setProgress(0.0f);
    }

    // The frames after it are handed to the queue ahead of the one being written, and written in order. Enough
    // frames are in hand to keep every queue thread busy and to ride out the decoder's and the encoder's uneven
    // pace, within a few tens of megabytes (each holds the frame and its warp).
    std::deque<std::shared_ptr<FrameWork>> pending;
    const std::int64_t frameBytes = std::max<std::int64_t>(1, std::int64_t(resolution.width()) * resolution.height() * 4);
    const std::size_t ahead = std::size_t(std::max<std::int64_t>(
        2 * stabiliserQueue().maxConcurrentOperationCount(), std::min<std::int64_t>(16, aheadBytes / (2 * frameBytes))));
    bool reading = !anchor.isNull();
    const auto handOut = [&] {
        while (reading && pending.size() < ahead) {
            const media::Frame sample = nextSample();
            if (sample.isNull()) {
                reading = false;
                break;
            }
            auto work = std::make_shared<FrameWork>();
            work->sample = sample;
            stabiliserQueue().addOperation([tracking, work](base::Operation&) { work->advance(*tracking); });
            pending.push_back(std::move(work));
        }
    };
    handOut();

    bool warpFailed = false;
    bool gaveUp = false;
    for (int index = 1; !pending.empty() && !stage.isCancelled() && !stage.failed(); ++index) {
        const std::shared_ptr<FrameWork> work = std::move(pending.front());
        pending.pop_front();
        work->tracked.finish([&] { work->track(*tracking); });
        // A queue thread may have begun the warp before the engine turned out to warp on the GPU.
        work->warping.finish([&] {
            if (tracking->warpOnProcessor)
                work->warp(*tracking);
        });

        // A frame whose tracking failed is warped with the last good homography, or not at all.
        const UnshakeWrapper::Homography homography = unshake.takeEstimate(work->estimate);
        if (unshake.failedCount() >= maxTrackingFailures) {
            gaveUp = true;
            break;
        }
        program.setHomography(homography);
        media::Frame warped = work->warped;
        if (warped.isNull() && tracking->warpOnProcessor) {
            warped = ProcessorFilter::warpedFrame(program.transformMatrix(), work->sample);
        } else if (warped.isNull()) {
            const std::shared_ptr<FilterEngine>& engine = tracking->madeEngine();
            warped = engine ? engine->applyFilterOnPixelBuffer(work->sample) : media::Frame();
        }
        warpFailed = warped.isNull();
        if (warpFailed)
            break;
        stage.writeFrame(warped, work->sample.time());
        operation.setProgress(frameCount > 0 ? float(index) / float(frameCount) : 0.0f);
        // Only now: a frame done is written without waiting for the next one to be read.
        handOut();
    }
    tracking->stopped = true;
    pending.clear();
    // No engine (no GPU): the frames cannot be warped as the stage promises, and it fails.
    const bool hasEngine = tracking->madeEngine() != nullptr;
    warpFailed = warpFailed || !hasEngine;
    tracking->engine.reset();
    operation.setProgress(1.0f);

    if (warpFailed) {
        stage.fail(stage.failed() ? stage.failureReason() : QStringLiteral("the frames could not be warped (no GPU engine)"));
        operation.setOutput({});
    } else if (gaveUp) {
        // The input goes on as it is, as if it were stabilised.
        const bool usable = !stage.isCancelled() && !stage.failed();
        if (!usable)
            stage.fail(stage.failureReason());
        stage.abandon();
        operation.setOutput(StageOutput::movie(
            usable ? MivoCopyMovieToPath(data.sourceMoviePath, MivoGetUniqueTempMoviePath()) : QString()));
    } else {
        stage.copySound();
        operation.setOutput(StageOutput::movie(stage.finish()));
    }
}
