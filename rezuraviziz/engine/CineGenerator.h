#pragma once

#include "platform/base/DelegateList.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieAsset.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/engine/GeneratorCine.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieOperation.h"
#include "rezuraviziz/engine/SpeedFactor.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

namespace base {
class SerialQueue;
}
class CineGenerator;
class MivoCGPath;

// The stage whose result a generator awaits.
enum CineGeneratorState : int {
    CineGeneratorIdle = 0,
    CineGeneratorEnhancing = 1,
    CineGeneratorTrimming = 2,
    CineGeneratorStabilizing = 3,
    CineGeneratorMaskEffects = 4,
    CineGeneratorFinalRender = 5,
};

// Optional callbacks of a generator's delegates, all on the main thread. A stage that was cancelled or
// superseded reports nothing; when the chain stops because a stage failed, didGenerateFinalMovie comes with an
// empty path.
class CineGeneratorDelegate {
public:
    virtual ~CineGeneratorDelegate() = default;
    virtual void didProgress(CineGenerator&, int /*state*/, float /*progress*/) {}
    virtual void didGeneratePreparedMovie(CineGenerator&, const QString& /*preparedMoviePath*/) {}   // never sent
    virtual void didGenerateStabilizedMovie(CineGenerator&, const QString& /*stabilizedMoviePath*/) {}
    virtual void didGenerateEffectsMovie(CineGenerator&, const QString& /*effectsMoviePath*/) {}
    virtual void didGenerateFinalMovie(CineGenerator&, const QString& /*finalMoviePath*/) {}
    virtual void didGenerateEnhancedMovie(CineGenerator&, const QString& /*enhancedMoviePath*/) {}
    // The strokes were dropped because the trim range changed; the editor clears its painting.
    virtual void didClearMaskEffects(CineGenerator&) {}
    // A stage failed: its state and why (the reader's or writer's error). didGenerateFinalMovie with an empty
    // path follows at once.
    virtual void didFailGeneration(CineGenerator&, int /*state*/, const QString& /*reason*/) {}
};

// Renders one cine: its recorded movie goes through a chain of stages, each writing a new movie into the
// temporary folder: contrast enhancement (optional), trimming, stabilisation against the first frame (optional),
// mask effects (the painted region moves over the frozen first frame) and the final render (filter, loop type,
// speed, sound). Every stage keeps its movie; a change throws away only the movies that depend on it, and the
// generator then runs the first missing stage, one at a time on its own queue, until a final movie exists. Mask
// effects and the final render run as one stream: the composed frames go on to the filter and the encoder as they
// are made, and the mask effects movie (which a later filter-only change renders from) is written beside them.
//
// Main thread only. Stage bodies run on the queue from a snapshot of the settings and never touch the
// generator or the cine; their results come back to the main thread.
class CineGenerator final : public MovieOperationDelegate, public std::enable_shared_from_this<CineGenerator> {
public:
    // The stage bodies the generator runs; tests may hand in their own.
    struct StageBodies {
        MovieOperation::Selector enhance;
        MovieOperation::Selector trim;
        MovieOperation::Selector stabilize;
        MovieOperation::Selector maskEffects;
        MovieOperation::Selector finalRender;       // loop types 1 and 2
        MovieOperation::Selector finalRenderFast;   // loop type 0
        // Mask effects and the final render in one stream: the source's frames are composed, written to the mask
        // effects movie on the side and rendered as they are read. Without it the two stages run in turn.
        MovieOperation::Selector maskEffectsAndFinalRender;
    };
    static StageBodies defaultStageBodies();

    // A stabilisation that fails this many times in a row is given up: the chain goes on unstabilised.
    static constexpr int kMaxStabilisationTries = 3;

    // A new generator for the cine; the first preview render is under way when it returns.
    static std::shared_ptr<CineGenerator> generatorWithRezuraviziz(std::shared_ptr<GeneratorCine> cine,
                                                                   StageBodies bodies = defaultStageBodies());
    // Cancels the running stage and deletes the stage movies (never the cine's own movie).
    ~CineGenerator() override;

    CineGenerator(const CineGenerator&) = delete;
    CineGenerator& operator=(const CineGenerator&) = delete;

    void addDelegate(std::weak_ptr<CineGeneratorDelegate> delegate) { m_delegates.add(std::move(delegate)); }
    void removeDelegate(const CineGeneratorDelegate* delegate) { m_delegates.remove(delegate); }

    // The driver: stores the filter, strokes and transform, throws away what they make stale and starts the
    // first missing stage (cancelling the one under way). With every stage movie in place it renders the final movie
    // again. Results come through the delegates.
    void generateFinalMovie(const FilterData& filterData, const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths,
                            const QTransform& maskTransform);
    void generateFinalMovie(const FilterData& filterData);
    void generateFinalMovie();

    // Start one stage; the driver calls them.
    void generateEnhancedMovie();
    void generateTrimmedMovie();
    void generateStabilizedMovie();
    void generateEffectsMovie();
    void generateEffectsMovie(const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths, const QTransform& maskTransform);

    // True when the list differs from the stored strokes in count or in any element by identity.
    bool masksChanged(const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths) const;

    bool isEnhanced() const { return m_isEnhanced; }
    // A change deletes the trimmed, stabilised, mask effects and final movies; the enhanced one is kept.
    void setIsEnhanced(bool isEnhanced);
    // An invalid range stands for the whole movie.
    const media::MediaTimeRange& trimmedRange() const { return m_trimmedRange; }
    // A different range drops the strokes and the cached mask, deletes the trimmed, stabilised, mask effects and
    // final movies and tells the delegates didClearMaskEffects.
    void setTrimmedRange(const media::MediaTimeRange& range);
    bool alwaysDisableStabilisation() const { return m_alwaysDisableStabilisation; }
    void setAlwaysDisableStabilisation(bool disable) { m_alwaysDisableStabilisation = disable; }
    bool disableStabilisation() const { return m_disableStabilisation; }

    void clearTrimmedMovie();
    void clearStabilizedMovie();
    void clearEffectsMovie();
    void clearFinalMovie();
    void clearCachedMask();

    // Stops awaiting the running stage without waiting; it stops at its next test and reports nothing.
    void cancelCurrentOperation();
    // The same, then waits until the stage has stopped, testing every kWaitStepSeconds for at most maxSeconds;
    // the main thread's events (but no user input) go on meanwhile, so the window never freezes behind an
    // encoder flush or a file copy. A stage still running after that stops on its own and reports nothing.
    static constexpr double kWaitStepSeconds = 0.5;
    static constexpr double kMaxWaitSeconds = 5.0;
    void cancelCurrentOperationWaitForCompletion(double maxSeconds = kMaxWaitSeconds);
    // Cancels and forgets all work of the cine: no further stage starts.
    void cancelRezuraVizizGeneration();

    const std::shared_ptr<GeneratorCine>& rezuraviziz() const { return m_rezuraviziz; }
    const QString& moviePath() const { return m_moviePath; }
    QSizeF videoResolution() const { return m_videoResolution; }
    const FilterData& filterData() const { return m_filterData; }
    const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths() const { return m_maskPaths; }
    const QTransform& maskTransform() const { return m_maskTransform; }
    QRectF maskRegion() const { return m_maskRegion; }
    const QImage& cachedMask() const { return m_cachedMask; }
    int state() const { return m_state; }
    const std::shared_ptr<MovieOperation>& currentOperation() const { return m_currentOperation; }

    const QString& enhancedMoviePath() const { return m_enhancedMoviePath; }
    const QString& trimmedMoviePath() const { return m_trimmedMoviePath; }
    const QString& stabilizedMoviePath() const { return m_stabilizedMoviePath; }
    const QString& effectsMoviePath() const { return m_effectsMoviePath; }
    const QString& finalMoviePath() const { return m_finalMoviePath; }
    bool didGenerateEnhancedMovie() const { return !m_enhancedMoviePath.isEmpty(); }
    bool didGenerateTrimmedMovie() const { return !m_trimmedMoviePath.isEmpty(); }
    bool didGenerateStabilizedMovie() const { return !m_stabilizedMoviePath.isEmpty(); }
    bool didGenerateEffectsMovie() const { return !m_effectsMoviePath.isEmpty(); }
    bool didGenerateFinalMovie() const { return !m_finalMoviePath.isEmpty(); }

    // The movie the next stage reads: the stabilised one while stabilisation is on, else the trimmed one, else
    // the enhanced one while enhancement is on, else the cine's own.
    QString sourceMoviePath() const;
    std::optional<media::MovieAsset> sourceMovieAsset() const;
    // The cine's own movie; none after cancelRezuraVizizGeneration.
    std::optional<media::MovieAsset> movieAsset() const;
    // No strokes, or exactly one fill stroke: the whole frame moves.
    bool selectedAll() const;

    // The recorder quality of a final movie of frameCount frames whose animated region is maskRegion.
    static RecorderQuality internalGetQualityLevel(int frameCount, const QRectF& maskRegion);

    // One frame of the final movie: the kept frame it shows and its time.
    struct LoopSlot {
        int frame;
        media::MediaTime time;
        friend bool operator==(const LoopSlot&, const LoopSlot&) = default;
    };
    // The final movie's frames for kept frames at `times`: forwards, forwards then backwards (2n - 1 frames, the
    // turning frame once, mirrored in time about the last) or backwards, every time scaled by the speed factor.
    static std::vector<LoopSlot> loopSchedule(const std::vector<media::MediaTime>& times, int loopType,
                                              SpeedFactor speed);

    // The stage bodies, run on the generator's queue, each from its operation's snapshot.
    static void generateEnhancedMovieOperation(MovieOperation& operation);
    static void generateTrimmedMovieOperation(MovieOperation& operation);
    static void generateStabilizedMovieOperation(MovieOperation& operation);
    static void generateEffectsMovieOperation(MovieOperation& operation);
    static void generateFinalMovieOperation(MovieOperation& operation);
    static void generateFinalMovieFastOperation(MovieOperation& operation);
    // Mask effects and the final render of either loop type at once. The mask effects movie is handed over as
    // soon as it is complete, while the final movie is still being written; the stage then counts as the final
    // render.
    static void generateEffectsAndFinalMovieOperation(MovieOperation& operation);

    // MovieOperationDelegate
    void didProgressForOperation(MovieOperation& operation) override;
    void didCompleteOperation(MovieOperation& operation) override;
    bool didHandOverEarlyOutput(MovieOperation& operation, const StageOutput& output) override;

private:
    CineGenerator(std::shared_ptr<GeneratorCine> cine, StageBodies bodies);
    void initializeWithRezuraviziz();

    MovieOperationData createOperationDataDict() const;
    void callStageOperation(CineGeneratorState stage, const MovieOperation::Selector& selector,
                            MovieOperationData data);
    void callEnhancedMovieOperation();
    void callTrimmedMovieOperation();
    void callStabilizeMovieOperation();
    void callEffectsMovieOperation();
    void callFinalMovieOperation();
    void handleDidCompleteOperation(MovieOperation& operation);

    // The movie trimming starts from: the enhanced one while enhancement is on, else the cine's own.
    QString trimSourceMoviePath() const;
    // A copy of the movie at path in a new temporary movie; empty when it cannot be made.
    static QString copyToTempMovie(const QString& path);
    // Why a copy of the movie at source could not be made.
    static QString copyFailure(const QString& source);
    // Makes a stage movie a copy of source, at once, and goes on with the chain; a copy that fails ends it.
    void storeCopy(QString& stageMoviePath, const QString& source);
    void storeStabilizedMovie(const QString& path);
    // Keeps a mask effects movie with the mask and region it was made with.
    void storeEffectsMovie(const StageOutput& output);
    // The chain stopped because a stage failed: the failure is logged and the delegates hear of it and of a
    // final movie with no path. A failure while the generator is being made is told once the caller has had
    // the chance to add its delegates.
    void failGeneration(int stage, const QString& reason);
    static void removeTempFileIfNecessary(const QString& path);
    void removeTempFiles();

    template <typename Call>
    void tellDelegates(Call call);

    std::shared_ptr<GeneratorCine> m_rezuraviziz;
    StageBodies m_bodies;
    std::unique_ptr<base::SerialQueue> m_queue;
    base::DelegateList<CineGeneratorDelegate> m_delegates;

    QString m_moviePath;
    QSizeF m_videoResolution;
    FilterData m_filterData;
    std::vector<std::shared_ptr<MivoCGPath>> m_maskPaths;
    QTransform m_maskTransform;
    QRectF m_maskRegion;
    QImage m_cachedMask;
    bool m_isEnhanced = false;
    media::MediaTimeRange m_trimmedRange;
    bool m_disableStabilisation = true;
    bool m_alwaysDisableStabilisation = false;
    int m_stabilisationTries = 0;
    bool m_initializing = false;

    int m_state = CineGeneratorIdle;
    bool m_rendersFinalToo = false;   // the mask effects stage under way renders the final movie as well
    std::shared_ptr<MovieOperation> m_currentOperation;

    QString m_enhancedMoviePath;
    QString m_trimmedMoviePath;
    QString m_stabilizedMoviePath;
    QString m_effectsMoviePath;
    QString m_finalMoviePath;
};
