/*
 * Drives one cine's movie through its render stages on the main thread, starting at most one stage
 * body at a time on a serial queue and taking its result back through the MovieOperationDelegate
 * callbacks. Each stage's output is kept as a temporary movie path, and an empty path means the
 * stage is missing. The driver generateFinalMovie runs the first missing stage; each completed
 * stage calls the driver again, so the chain moves forward one stage per completion. Stages that
 * only copy a movie finish at once and call the driver from inside the same call. Settings changes
 * delete the stage movies that depend on them, and every stage operation reads a snapshot of the
 * settings made by createOperationDataDict.
 */
#include "rezuraviziz/engine/CineGenerator.h"

#include "platform/base/Dispatch.h"
#include "platform/base/SerialQueue.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/EngineLog.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

const QString rawFilterName = QStringLiteral("Raw");

// Two invalid ranges are equal; so are valid ones with equal starts and durations.
bool sameRange(const media::MediaTimeRange& a, const media::MediaTimeRange& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.start == b.start && a.duration == b.duration;
}

// Idle has no stage of its own: failures reported with CineGeneratorIdle come from a file copy, so
// they are logged as the "copy" stage.
const char* stageName(int stage)
{
    switch (stage) {
    case CineGeneratorEnhancing: return "enhance";
    case CineGeneratorTrimming: return "trim";
    case CineGeneratorStabilizing: return "stabilise";
    case CineGeneratorMaskEffects: return "mask effects";
    case CineGeneratorFinalRender: return "final render";
    default: return "copy";
    }
}

}

CineGenerator::StageBodies CineGenerator::defaultStageBodies()
{
    // Positional aggregate initialisation: the order must match the field order of StageBodies
    // (enhance, trim, stabilize, maskEffects, finalRender, finalRenderFast,
    // maskEffectsAndFinalRender).
    return {&generateEnhancedMovieOperation, &generateTrimmedMovieOperation,  &generateStabilizedMovieOperation,
            &generateEffectsMovieOperation,  &generateFinalMovieOperation,    &generateFinalMovieFastOperation,
            &generateEffectsAndFinalMovieOperation};
}

std::shared_ptr<CineGenerator> CineGenerator::generatorWithRezuraviziz(std::shared_ptr<GeneratorCine> cine,
                                                                       StageBodies bodies)
{
    if (!cine)
        return nullptr;
    // The constructor is private, so std::make_shared cannot reach it. initializeWithRezuraviziz
    // must run after a shared_ptr owns the object, because the stages and failGeneration take
    // weak_from_this(), which is empty inside the constructor.
    std::shared_ptr<CineGenerator> generator(new CineGenerator(std::move(cine), std::move(bodies)));
    generator->initializeWithRezuraviziz();
    return generator;
}

// m_moviePath and m_videoResolution read m_rezuraviziz while the members are being initialised.
// This works only because m_rezuraviziz is declared before them in the class.
CineGenerator::CineGenerator(std::shared_ptr<GeneratorCine> cine, StageBodies bodies)
    : m_rezuraviziz(std::move(cine)),
      m_bodies(std::move(bodies)),
      m_queue(std::make_unique<base::SerialQueue>(QStringLiteral("CineGenerator"))),
      m_moviePath(m_rezuraviziz->movieFilePath()),
      m_videoResolution(m_rezuraviziz->movieResolution()),
      m_filterData(rawFilterName)
{
}

void CineGenerator::initializeWithRezuraviziz()
{
    // With no strokes the trim and the mask effects are copies, and the final render is queued: the first preview.
    m_initializing = true;
    // While m_initializing is set, failGeneration defers its reports, because the caller has not
    // yet added any delegates.
    generateFinalMovie(FilterData(rawFilterName));
    m_initializing = false;
}

CineGenerator::~CineGenerator()
{
    // The stage is dropped before its files are deleted. A late completion then finds no current
    // operation and keeps none of its paths.
    cancelCurrentOperation();
    removeTempFiles();
    m_queue.reset();   // waits for a stage still stopping
}

template <typename Call>
void CineGenerator::tellDelegates(Call call)
{
    m_delegates.forEach([this, &call](CineGeneratorDelegate& delegate) { call(delegate, *this); });
}

QString CineGenerator::sourceMoviePath() const
{
    // A stabilised movie that still exists is ignored while stabilisation is off. It is not
    // deleted.
    if (!m_stabilizedMoviePath.isEmpty() && !m_disableStabilisation)
        return m_stabilizedMoviePath;
    if (!m_trimmedMoviePath.isEmpty())
        return m_trimmedMoviePath;
    return trimSourceMoviePath();
}

QString CineGenerator::trimSourceMoviePath() const
{
    if (!m_enhancedMoviePath.isEmpty() && m_isEnhanced)
        return m_enhancedMoviePath;
    return m_moviePath;
}

std::optional<media::MovieAsset> CineGenerator::sourceMovieAsset() const
{
    const QString path = sourceMoviePath();
    return path.isEmpty() ? std::nullopt : std::optional(media::MovieAsset::file(path));
}

std::optional<media::MovieAsset> CineGenerator::movieAsset() const
{
    return m_moviePath.isEmpty() ? std::nullopt : std::optional(media::MovieAsset::file(m_moviePath));
}

bool CineGenerator::selectedAll() const
{
    // A single null stroke does not count as a fill, so it leaves selectedAll false.
    return m_maskPaths.empty() || (m_maskPaths.size() == 1 && m_maskPaths.front() && m_maskPaths.front()->isFill());
}

bool CineGenerator::masksChanged(const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths) const
{
    return maskPaths != m_maskPaths;   // element by element, by identity
}

void CineGenerator::generateFinalMovie(const FilterData& filterData,
                                       const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths,
                                       const QTransform& maskTransform)
{
    // The strokes are compared before m_maskPaths is overwritten. The mask effects movie and the
    // cached mask are dropped only when the list changes by count or by pointer identity.
    if (masksChanged(maskPaths)) {
        clearEffectsMovie();
        clearCachedMask();
    }
    m_filterData = filterData;
    m_maskPaths = maskPaths;
    m_maskTransform = maskTransform;

    const bool disable = selectedAll() || m_alwaysDisableStabilisation;
    if (disable != m_disableStabilisation) {
        m_disableStabilisation = disable;
        clearTrimmedMovie();   // the trim is redone and the later stages follow from it
    }

    // Each call starts at most one stage: the earliest missing one, in chain order. Enhancement is
    // checked only while m_isEnhanced is set, and stabilisation only while it is enabled.
    if (m_isEnhanced && !didGenerateEnhancedMovie()) {
        generateEnhancedMovie();
    } else if (!didGenerateTrimmedMovie()) {
        generateTrimmedMovie();
    } else if (!m_disableStabilisation && !didGenerateStabilizedMovie()) {
        generateStabilizedMovie();
    } else if (!didGenerateEffectsMovie()) {
        generateEffectsMovie(m_maskPaths, m_maskTransform);
    } else {
        // Once every intermediate movie exists, each call throws away the final movie and renders
        // it again.
        clearFinalMovie();
        callFinalMovieOperation();
    }
}

void CineGenerator::generateFinalMovie(const FilterData& filterData)
{
    // The members are copied into locals first, so the arguments do not alias the members that the
    // driver reassigns.
    const std::vector<std::shared_ptr<MivoCGPath>> maskPaths = m_maskPaths;
    generateFinalMovie(filterData, maskPaths, m_maskTransform);
}

void CineGenerator::generateFinalMovie()
{
    const FilterData filterData = m_filterData;
    generateFinalMovie(filterData);
}

void CineGenerator::generateEnhancedMovie()
{
    if (!didGenerateEnhancedMovie() && movieAsset())
        callEnhancedMovieOperation();
}

void CineGenerator::generateTrimmedMovie()
{
    // After cancelRezuraVizizGeneration, m_moviePath is empty. movieAsset() is then none, and no
    // stage can start from here or from the other generate methods.
    if (didGenerateTrimmedMovie() || !movieAsset())
        return;
    if (m_trimmedRange.isValid()) {
        callTrimmedMovieOperation();
        return;
    }
    // Without a range the trimmed movie is a plain copy.
    storeCopy(m_trimmedMoviePath, trimSourceMoviePath());
}

void CineGenerator::generateStabilizedMovie()
{
    if (!didGenerateStabilizedMovie() && movieAsset())
        callStabilizeMovieOperation();
}

void CineGenerator::generateEffectsMovie()
{
    const std::vector<std::shared_ptr<MivoCGPath>> maskPaths = m_maskPaths;
    generateEffectsMovie(maskPaths, m_maskTransform);
}

void CineGenerator::generateEffectsMovie(const std::vector<std::shared_ptr<MivoCGPath>>& maskPaths,
                                         const QTransform& maskTransform)
{
    if (!movieAsset())
        return;
    // Unlike the driver, this method always redoes the mask effects movie, even when one exists.
    // The old movie is deleted before either branch, so it never stands beside the new request.
    m_maskPaths = maskPaths;
    m_maskTransform = maskTransform;
    clearEffectsMovie();
    if (!selectedAll()) {
        callEffectsMovieOperation();
        return;
    }
    // The whole frame moves: the source itself is the mask effects movie, and no region or mask of earlier
    // strokes may outlive it (the final render, the GIF and the upload read the region).
    clearCachedMask();
    storeCopy(m_effectsMoviePath, sourceMoviePath());
}

void CineGenerator::setIsEnhanced(bool isEnhanced)
{
    if (isEnhanced == m_isEnhanced)
        return;
    m_isEnhanced = isEnhanced;
    // The enhanced movie is kept. Switching enhancement back on reuses it instead of running the
    // enhance stage again.
    clearTrimmedMovie();
    clearStabilizedMovie();
    clearEffectsMovie();
    clearFinalMovie();
}

void CineGenerator::setTrimmedRange(const media::MediaTimeRange& range)
{
    if (sameRange(range, m_trimmedRange))
        return;
    // Every invalid range is stored as a default MediaTimeRange. sameRange then treats any two
    // whole-movie ranges as equal, and a repeated invalid range does nothing.
    m_trimmedRange = range.isValid() ? range : media::MediaTimeRange();
    clearCachedMask();
    m_maskPaths.clear();
    m_maskTransform = QTransform();
    clearTrimmedMovie();
    clearStabilizedMovie();
    clearEffectsMovie();
    clearFinalMovie();
    // The strokes and the stage movies are already cleared when delegates hear
    // didClearMaskEffects.
    tellDelegates([](CineGeneratorDelegate& delegate, CineGenerator& self) { delegate.didClearMaskEffects(self); });
}

void CineGenerator::removeTempFileIfNecessary(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

void CineGenerator::clearTrimmedMovie()
{
    // std::exchange empties the member before the file is removed, so the path is forgotten
    // whether or not the removal succeeds.
    removeTempFileIfNecessary(std::exchange(m_trimmedMoviePath, QString()));
    // The stabilisation retry count belongs to one trimmed movie, so it restarts with each new
    // trim.
    m_stabilisationTries = 0;   // a new input deserves new tries
}

void CineGenerator::clearStabilizedMovie()
{
    removeTempFileIfNecessary(std::exchange(m_stabilizedMoviePath, QString()));
}

void CineGenerator::clearEffectsMovie()
{
    removeTempFileIfNecessary(std::exchange(m_effectsMoviePath, QString()));
}

void CineGenerator::clearFinalMovie()
{
    removeTempFileIfNecessary(std::exchange(m_finalMoviePath, QString()));
}

void CineGenerator::clearCachedMask()
{
    m_maskRegion = QRectF();
    m_cachedMask = QImage();
}

void CineGenerator::removeTempFiles()
{
    clearTrimmedMovie();
    clearEffectsMovie();
    clearStabilizedMovie();
    // The enhanced movie has no clear method of its own. It is deleted only here, when all work of
    // the cine is thrown away.
    removeTempFileIfNecessary(std::exchange(m_enhancedMoviePath, QString()));
    clearFinalMovie();
}

QString CineGenerator::copyToTempMovie(const QString& path)
{
    return MivoCopyMovieToPath(path, MivoGetTempMoviePath());
}

void CineGenerator::storeCopy(QString& stageMoviePath, const QString& source)
{
    // stageMoviePath is one of the stage path members. On success the driver is called again at
    // once, so a series of copy stages completes within a single outer call.
    stageMoviePath = copyToTempMovie(source);
    if (stageMoviePath.isEmpty())
        failGeneration(CineGeneratorIdle, copyFailure(source));
    else
        generateFinalMovie();
}

QString CineGenerator::copyFailure(const QString& source)
{
    const QFileInfo info(source);
    // The checks run in order. For example, a missing file reports "does not exist" even though it
    // is also unreadable.
    if (!info.exists())
        return QStringLiteral("the movie %1 does not exist").arg(info.fileName());
    if (!info.isReadable())
        return QStringLiteral("the movie %1 cannot be read").arg(info.fileName());
    return QStringLiteral("the movie %1 could not be copied to the temporary folder").arg(info.fileName());
}

MovieOperationData CineGenerator::createOperationDataDict() const
{
    // A value snapshot for the stage body on the queue. Later settings changes on the main thread
    // do not reach a running stage.
    MovieOperationData data;
    data.videoResolution = m_videoResolution;
    data.maskTransform = m_maskTransform;
    data.maskRegion = m_maskRegion;
    data.disableStabilisation = m_disableStabilisation;
    data.moviePath = m_moviePath;
    data.enhancedMoviePath = m_enhancedMoviePath;
    data.trimmedMoviePath = m_trimmedMoviePath;
    data.stabilizedMoviePath = m_stabilizedMoviePath;
    data.effectsMoviePath = m_effectsMoviePath;
    data.finalMoviePath = m_finalMoviePath;
    data.sourceMoviePath = sourceMoviePath();
    data.maskPaths = m_maskPaths;
    data.filterData = m_filterData;
    data.cachedMask = m_cachedMask;
    // An invalid range leaves the snapshot's trimmedRange at its default.
    if (m_trimmedRange.isValid())
        data.trimmedRange = m_trimmedRange;
    data.recordingOrientation = m_rezuraviziz->recordingOrientation();
    data.recordingCameraType = m_rezuraviziz->recordingCameraType();
    data.recordingTransform = m_rezuraviziz->recordingTransform();
    data.loopType = m_rezuraviziz->loopType();
    data.audioEffect = m_rezuraviziz->audioEffect();
    data.finalMovieSpeedFactor = m_rezuraviziz->finalMovieSpeedFactor();
    return data;
}

void CineGenerator::callStageOperation(CineGeneratorState stage, const MovieOperation::Selector& selector,
                                       MovieOperationData data)
{
    // Cancelling first resets m_state and m_rendersFinalToo. The new stage therefore never
    // inherits the flags of the one it replaces.
    cancelCurrentOperation();   // a new request supersedes the stage under way
    m_state = stage;
    m_rendersFinalToo = false;
    // The operation holds only a weak reference to the generator, so a queued stage never keeps
    // the generator alive.
    std::weak_ptr<MovieOperationDelegate> target = weak_from_this();
    m_currentOperation = MovieOperation::operationWithTarget(std::move(target), selector, std::move(data));
    // The lambda captures its own shared_ptr to the operation, so the operation lives until its
    // body returns, even after the generator drops m_currentOperation.
    m_queue->async([operation = m_currentOperation]() mutable { MovieOperation::main(std::move(operation)); });
}

void CineGenerator::callEnhancedMovieOperation()
{
    // Enhancement starts from the recorded movie: every later stage follows from it.
    MovieOperationData data = createOperationDataDict();
    data.sourceMoviePath = m_moviePath;
    callStageOperation(CineGeneratorEnhancing, m_bodies.enhance, std::move(data));
}

void CineGenerator::callTrimmedMovieOperation()
{
    // Trimming reads the original or enhanced movie, never a stabilised one made from an earlier trim.
    MovieOperationData data = createOperationDataDict();
    data.sourceMoviePath = trimSourceMoviePath();
    callStageOperation(CineGeneratorTrimming, m_bodies.trim, std::move(data));
}

void CineGenerator::callStabilizeMovieOperation()
{
    callStageOperation(CineGeneratorStabilizing, m_bodies.stabilize, createOperationDataDict());
}

void CineGenerator::callEffectsMovieOperation()
{
    if (!m_bodies.maskEffectsAndFinalRender) {
        callStageOperation(CineGeneratorMaskEffects, m_bodies.maskEffects, createOperationDataDict());
        return;
    }
    // The final movie follows from the new mask effects movie: it is rendered in the same pass.
    clearFinalMovie();
    callStageOperation(CineGeneratorMaskEffects, m_bodies.maskEffectsAndFinalRender, createOperationDataDict());
    // The flag is set after callStageOperation has cleared it. This is safe because callbacks
    // arrive on the main thread and cannot run before this method returns.
    m_rendersFinalToo = true;
}

void CineGenerator::callFinalMovieOperation()
{
    MovieOperationData data = createOperationDataDict();
    // Loop type 0 (forwards) uses the fast body. Loop types 1 and 2 use the full one.
    const MovieOperation::Selector& body = data.loopType != 0 ? m_bodies.finalRender : m_bodies.finalRenderFast;
    callStageOperation(CineGeneratorFinalRender, body, std::move(data));
}

void CineGenerator::didProgressForOperation(MovieOperation& operation)
{
    if (operation.isCancelled() || &operation != m_currentOperation.get())
        return;   // a superseded stage's progress is dropped
    // The pass that makes the mask effects movie and the final movie at once reports only the final render's
    // progress, also while its mask effects movie is still on its way to the main thread.
    const int state = m_rendersFinalToo ? int(CineGeneratorFinalRender) : m_state;
    const float progress = operation.progress();
    tellDelegates([state, progress](CineGeneratorDelegate& delegate, CineGenerator& self) {
        delegate.didProgress(self, state, progress);
    });
}

void CineGenerator::didCompleteOperation(MovieOperation& operation)
{
    // m_state is Idle once the stage has been cancelled, so a completion that arrives later is
    // dropped here too.
    if (&operation != m_currentOperation.get() || operation.isCancelled() || m_state == CineGeneratorIdle)
        return;   // the operation deletes what it made
    handleDidCompleteOperation(operation);
}

bool CineGenerator::didHandOverEarlyOutput(MovieOperation& operation, const StageOutput& output)
{
    // Only the combined mask effects and final render pass may hand over an early output, and only
    // once. After the hand-over, m_rendersFinalToo is false and later hand-overs are refused.
    if (&operation != m_currentOperation.get() || operation.isCancelled() || m_state != CineGeneratorMaskEffects
        || !m_rendersFinalToo || output.moviePath.isEmpty())
        return false;
    // The mask effects movie is done; the same stage goes on as the final render.
    m_state = CineGeneratorFinalRender;
    m_rendersFinalToo = false;
    storeEffectsMovie(output);
    return true;
}

void CineGenerator::handleDidCompleteOperation(MovieOperation& operation)
{
    // The operation is forgotten and the state reset before any follow-up. Otherwise the next
    // stage, started through callStageOperation, would cancel the operation that has just
    // completed.
    m_currentOperation.reset();
    const int stage = std::exchange(m_state, CineGeneratorIdle);
    const bool rendersFinalToo = std::exchange(m_rendersFinalToo, false);
    std::optional<StageOutput> output = operation.takeOutput();
    // A combined pass whose mask effects movie never arrived still has m_rendersFinalToo set. Its
    // final movie is deleted, and the empty path then reports a failure of the mask effects stage.
    if (rendersFinalToo && output) {
        // Without its mask effects movie no final movie may stand.
        removeTempFileIfNecessary(output->moviePath);
        output.reset();
    }
    const QString path = output ? output->moviePath : QString();

    // A stabilisation failure does not end the chain. With kMaxStabilisationTries at 3, the first
    // and second failures retry (tries 1 and 2). The third failure makes tries 3, and the chain
    // then continues with a copy of the trimmed movie standing in as the stabilised one.
    if (stage == CineGeneratorStabilizing) {
        if (!path.isEmpty()) {
            m_stabilisationTries = 0;
            storeStabilizedMovie(path);
        } else if (++m_stabilisationTries < kMaxStabilisationTries) {
            qCWarning(lcEngine) << "The stabilise stage failed, trying again:" << operation.failureReason();
            generateStabilizedMovie();
        } else {
            // Stabilisation keeps failing: the chain goes on with the unstabilised movie.
            m_stabilisationTries = 0;
            qCWarning(lcEngine) << "Stabilisation failed" << kMaxStabilisationTries
                                << "times; going on unstabilised:" << operation.failureReason();
            const QString copy = copyToTempMovie(m_trimmedMoviePath);
            if (copy.isEmpty())
                failGeneration(CineGeneratorIdle, copyFailure(m_trimmedMoviePath));
            else
                storeStabilizedMovie(copy);
        }
        return;
    }
    if (path.isEmpty()) {
        failGeneration(stage, operation.failureReason());
        return;
    }
    switch (stage) {
    case CineGeneratorEnhancing:
        m_enhancedMoviePath = path;
        generateFinalMovie();
        tellDelegates([&path](CineGeneratorDelegate& delegate, CineGenerator& self) {
            delegate.didGenerateEnhancedMovie(self, path);
        });
        break;
    case CineGeneratorTrimming:
        m_trimmedMoviePath = path;
        generateFinalMovie();
        break;
    case CineGeneratorMaskEffects:
        storeEffectsMovie(*output);
        break;
    case CineGeneratorFinalRender:
        m_finalMoviePath = path;
        // The region the render was made with, whichever path made its mask effects movie.
        m_rezuraviziz->setMaskRegion(output->maskRegion.value_or(operation.operationData().maskRegion));
        // The anchor frames reach the cine here, on the main thread, with the movie they belong to.
        m_rezuraviziz->setFinalMovieAnchorFrame(output->anchorFrame);
        m_rezuraviziz->setMovieAnchorFrame(output->anchorFrame);
        tellDelegates([&path](CineGeneratorDelegate& delegate, CineGenerator& self) {
            delegate.didGenerateFinalMovie(self, path);
        });
        break;
    default:
        // Results of any other stage value are not kept, so their files are deleted.
        removeTempFileIfNecessary(path);
        break;
    }
}

void CineGenerator::storeStabilizedMovie(const QString& path)
{
    m_stabilizedMoviePath = path;
    // The next stage is already queued by the time the delegates hear about this movie.
    generateFinalMovie();
    tellDelegates([&path](CineGeneratorDelegate& delegate, CineGenerator& self) {
        delegate.didGenerateStabilizedMovie(self, path);
    });
}

void CineGenerator::storeEffectsMovie(const StageOutput& output)
{
    const QString path = output.moviePath;
    m_effectsMoviePath = path;
    m_cachedMask = output.cachedMask;
    // An output without a region stores an empty rectangle, and the cine gets that same rectangle.
    m_maskRegion = output.maskRegion.value_or(QRectF());
    m_rezuraviziz->setMaskRegion(m_maskRegion);
    if (m_state != CineGeneratorFinalRender)
        generateFinalMovie();   // else the final movie is already under way from the same frames
    tellDelegates([&path](CineGeneratorDelegate& delegate, CineGenerator& self) {
        delegate.didGenerateEffectsMovie(self, path);
    });
}

void CineGenerator::failGeneration(int stage, const QString& reason)
{
    // Example of a message: a failed trim with an empty reason logs "The cine generator's trim
    // stage failed: the stage gave no movie".
    const QString why = reason.isEmpty() ? QStringLiteral("the stage gave no movie") : reason;
    qCWarning(lcEngine).noquote() << "The cine generator's" << stageName(stage) << "stage failed:" << why;
    const auto tell = [stage, why](CineGenerator& self) {
        self.tellDelegates([stage, &why](CineGeneratorDelegate& delegate, CineGenerator& generator) {
            delegate.didFailGeneration(generator, stage, why);
            // Every failure also sends didGenerateFinalMovie with an empty path, so listeners
            // waiting only for the final movie stop waiting.
            delegate.didGenerateFinalMovie(generator, QString());
        });
    };
    if (!m_initializing) {
        tell(*this);
        return;
    }
    // Nobody has had the chance to listen yet.
    base::dispatchMain([weak = weak_from_this(), tell] {
        if (const auto self = weak.lock())
            tell(*self);
    });
}

void CineGenerator::cancelCurrentOperation()
{
    if (m_currentOperation)
        m_currentOperation->prepareForTargetDeletion();
    m_currentOperation.reset();
    // Resetting the state makes didCompleteOperation and didHandOverEarlyOutput ignore anything
    // the dropped stage reports later.
    m_state = CineGeneratorIdle;
    m_rendersFinalToo = false;
}

void CineGenerator::cancelCurrentOperationWaitForCompletion(double maxSeconds)
{
    if (m_state == CineGeneratorIdle || !m_currentOperation)
        return;
    // A local copy keeps the operation alive through the nested event loop, even if an event
    // handled there replaces m_currentOperation.
    const std::shared_ptr<MovieOperation> operation = m_currentOperation;
    const int stage = m_state;
    operation->cancel();
    // A stage notices within a frame, so a short wait usually ends it; an encoder flush or a file copy takes
    // longer, and then the main loop keeps running (without user input) while the stage is tested every step.
    const double firstWait = std::min(0.1, maxSeconds);
    // Example with the default of 5 s: the first wait is 0.1 s, then the timer fires every 500 ms.
    // waited reaches 5.1 on the tenth tick, so the loop quits after about 5.1 s unless the stage
    // stops or is replaced sooner.
    if (!operation->waitUntilStopped(firstWait)) {
        QEventLoop loop;
        QTimer step;
        double waited = firstWait;
        QObject::connect(&step, &QTimer::timeout, &loop, [&] {
            waited += kWaitStepSeconds;
            if (operation != m_currentOperation || !operation->isExecuting() || waited >= maxSeconds)
                loop.quit();
        });
        // When maxSeconds is at or below the first wait, the interval is 0 ms. The first tick
        // pushes waited past maxSeconds, and the loop quits at once.
        step.start(int(std::min(kWaitStepSeconds, std::max(0.0, maxSeconds - firstWait)) * 1000));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (operation->isExecuting())
            qCWarning(lcEngine) << "The cine generator's" << stageName(stage)
                                << "stage is still stopping; it will report nothing";
    }
    operation->prepareForTargetDeletion();
    // A stage started by an event during the wait is kept. Only the operation that was waited for
    // is dropped.
    if (operation == m_currentOperation)
        cancelCurrentOperation();
}

void CineGenerator::cancelRezuraVizizGeneration()
{
    cancelCurrentOperation();
    removeTempFiles();
    // Clearing the movie path makes movieAsset() none, and every generate method then returns
    // before starting a stage.
    m_moviePath.clear();
    clearCachedMask();
    m_isEnhanced = false;
    m_filterData = FilterData(rawFilterName);
    m_maskPaths.clear();
    m_state = CineGeneratorIdle;
}
