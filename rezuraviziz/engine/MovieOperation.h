#pragma once

#include "platform/media/MediaTime.h"
#include "rezuraviziz/engine/FilterData.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MivoCGPath;
class MovieOperation;

// What one stage of a CineGenerator works from: the generator's settings and stage movies as they were when
// the stage was started, with the values of the cine that the stages read. Never changed once made.
struct MovieOperationData {
    QSizeF videoResolution;            // the size of the movie written; empty counts as 0 by 0
    QTransform maskTransform;          // stroke coordinates to video pixels
    QRectF maskRegion;                 // the animated region in video pixels; empty while unset
    bool disableStabilisation = true;
    QString moviePath;
    QString enhancedMoviePath;
    QString trimmedMoviePath;
    QString stabilizedMoviePath;
    QString effectsMoviePath;
    QString finalMoviePath;
    QString sourceMoviePath;           // the movie the stage reads (the final render reads effectsMoviePath)
    std::vector<std::shared_ptr<MivoCGPath>> maskPaths;
    FilterData filterData;
    QImage cachedMask;                 // the region's image mask of an earlier run; null when absent
    std::optional<media::MediaTimeRange> trimmedRange;   // none: the whole movie

    // Of the cine.
    int recordingOrientation = 0;
    int recordingCameraType = 0;
    QTransform recordingTransform;
    int loopType = 0;
    int audioEffect = 0;
    float finalMovieSpeedFactor = 1.0f;
};

// What a stage hands back.
struct StageOutput {
    static StageOutput movie(QString path)
    {
        StageOutput output;
        output.moviePath = std::move(path);
        return output;
    }

    QString moviePath;                  // the new movie; empty when the stage failed or was cancelled
    std::optional<QRectF> maskRegion;   // mask effects: the animated region in video pixels
    QImage cachedMask;                  // mask effects: the region's image mask; null when the stage copied its input
    QImage anchorFrame;                 // final render: the first frame written; null when the render sets none
};

// The target of stage operations; both calls arrive on the main thread.
class MovieOperationDelegate {
public:
    virtual ~MovieOperationDelegate() = default;
    virtual void didProgressForOperation(MovieOperation& operation) = 0;
    virtual void didCompleteOperation(MovieOperation& operation) = 0;
    // A stage that makes two movies hands the first over while it goes on with the second. Answers true when the
    // target keeps the movie (it is then the target's); otherwise the movie is deleted.
    virtual bool didHandOverEarlyOutput(MovieOperation& /*operation*/, const StageOutput& /*output*/) { return false; }
};

// Carries one stage of a CineGenerator to the generator's queue: the snapshot it works from, the stage body
// (the selector) and the target that hears of it. The body runs on the queue's thread; its progress and its
// completion are handed to the main thread without the queue waiting for them, so nothing on the main thread
// ever waits for a stage that waits for the main thread.
class MovieOperation : public std::enable_shared_from_this<MovieOperation> {
public:
    using Selector = std::function<void(MovieOperation&)>;

    static std::shared_ptr<MovieOperation> operationWithTarget(std::weak_ptr<MovieOperationDelegate> target,
                                                               Selector selector, MovieOperationData data);
    ~MovieOperation();

    MovieOperation(const MovieOperation&) = delete;
    MovieOperation& operator=(const MovieOperation&) = delete;

    // On the queue's thread: runs the stage unless the operation is cancelled, then hands the completion to the
    // target on the main thread. A movie the target does not take (the operation was cancelled or superseded, or
    // the target is gone) is deleted. The caller's reference goes to the main thread with the completion, so the
    // operation always ends there, where its result was taken, never on the queue's thread.
    static void main(std::shared_ptr<MovieOperation> operation);

    const MovieOperationData& operationData() const { return m_data; }

    // True while the stage body runs on the queue.
    bool isExecuting() const { return m_executing.load(); }
    // Waits at most `seconds` for the operation to stop executing; true when it is not executing.
    bool waitUntilStopped(double seconds) const;

    bool isCancelled() const { return m_cancelled.load(); }
    void cancel() { m_cancelled = true; }
    // Main thread: cancels the operation and forgets its target, so that nothing of it reaches the target.
    void prepareForTargetDeletion();

    float progress() const { return m_progress.load(); }
    // Any thread; the target hears of it later on the main thread.
    void setProgress(float progress);

    // Any thread: hands a finished first movie to the target on the main thread, ahead of the completion; a movie
    // the target does not take (the operation was cancelled or the target is gone) is deleted.
    void handOverEarlyOutput(StageOutput output);

    // The stage's result; setting it again replaces the earlier one.
    void setOutput(StageOutput output);
    bool hasOutput() const;
    // Hands the result over: its movie is then the taker's to keep or delete.
    std::optional<StageOutput> takeOutput();

    // Why the stage failed (the reader's or writer's error); empty while nothing failed. Any thread.
    void setFailureReason(QString reason);
    QString failureReason() const;

private:
    MovieOperation(std::weak_ptr<MovieOperationDelegate> target, Selector selector, MovieOperationData data);
    void complete();
    void setStopped();
    void discardOutput();

    const MovieOperationData m_data;
    const Selector m_selector;
    std::weak_ptr<MovieOperationDelegate> m_target;   // main thread only
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_executing = false;
    mutable std::mutex m_executingMutex;
    mutable std::condition_variable m_stopped;
    std::atomic<float> m_progress = 0.0f;
    mutable std::mutex m_outputMutex;
    std::optional<StageOutput> m_output;
    QString m_failureReason;
};
