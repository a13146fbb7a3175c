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
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// At this many frames with too few tracked points stabilisation gives up and the input is passed on unchanged.
constexpr int maxTrackingFailures = 9;

// The stabiliser's own threads: every frame is tracked against the anchor alone, so frames are tracked (and, when
// the warp runs on the processor, warped) several at once, one frame to a thread.
base::OperationQueue& stabiliserQueue()
{
    static base::OperationQueue queue(base::globalPoolThreadCount(), QStringLiteral("Stabiliser frames"));
    return queue;
}

// What the frames' work reads, kept alive by the work that may still be queued when the stage ends.
struct Tracking {
    std::shared_ptr<UnshakeWrapper> unshake;   // the anchor is set before any frame is handed out
    std::atomic<bool> warpOnProcessor = false; // frames tracked well are warped on the queue too
    std::atomic<bool> stopped = false;         // the stage has ended: frames not yet begun are left alone
};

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

    // A queue thread's part: the tracking unless it is claimed, then the warp once the tracking is done and the warp
    // is known to run on the processor.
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
    const std::shared_ptr<HomographyProgram> program = HomographyProgram::programWithResolution(resolution);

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

    // The frames after it are handed to the queue a few ahead of the one being written, and written in order.
    std::deque<std::shared_ptr<FrameWork>> pending;
    const std::size_t ahead = std::size_t(2 * std::max(1, stabiliserQueue().maxConcurrentOperationCount()));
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

    // Made while the first frames are tracked. No engine (no GPU): no frame can be warped, and the stage fails.
    const std::shared_ptr<FilterEngine> engine = FilterEngine::filterEngineWithProgram(program);
    bool warpFailed = !engine;
    bool gaveUp = false;
    tracking->warpOnProcessor = engine && engine->path() == FilterEngine::Path::Processor;
    // Frames tracked before that was known are warped by the queue too.
    if (tracking->warpOnProcessor)
        for (const std::shared_ptr<FrameWork>& work : pending)
            stabiliserQueue().addOperation([tracking, work](base::Operation&) { work->advance(*tracking); });

    for (int index = 1; !warpFailed && !pending.empty() && !stage.isCancelled() && !stage.failed(); ++index) {
        const std::shared_ptr<FrameWork> work = std::move(pending.front());
        pending.pop_front();
        work->tracked.finish([&] { work->track(*tracking); });
        if (tracking->warpOnProcessor)
            work->warping.finish([&] { work->warp(*tracking); });
        handOut();

        // A frame whose tracking failed is warped with the last good homography, or not at all.
        const UnshakeWrapper::Homography homography = unshake.takeEstimate(work->estimate);
        if (unshake.failedCount() >= maxTrackingFailures) {
            gaveUp = true;
            break;
        }
        program->setHomography(homography);
        media::Frame warped = work->warped;
        if (warped.isNull())
            warped = engine->applyFilterOnPixelBuffer(work->sample);
        warpFailed = warped.isNull();
        if (warpFailed)
            break;
        stage.writeFrame(warped, work->sample.time());
        operation.setProgress(frameCount > 0 ? float(index) / float(frameCount) : 0.0f);
    }
    tracking->stopped = true;
    pending.clear();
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
