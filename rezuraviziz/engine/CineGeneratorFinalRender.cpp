#include "rezuraviziz/engine/CineGenerator.h"

#include "platform/base/OperationQueue.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/AudioProcessor.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MaskComposer.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieStage.h"

#include <QFile>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

using media::Frame;
using media::MediaTime;
using media::WriterPicture;

namespace {

// The GPU engines the final render filters with at once.
constexpr int filterEngines = 2;
// Frames in the pipeline between reading and writing: enough to keep the engines and the encoder busy through a
// pause of the reading thread (MivoThrottleRenderLoop, 50 ms: some 30 frames of encoding at 480 x 360), within a
// memory budget for large frames.
constexpr std::size_t maxFramesInFlight = 36;
constexpr std::size_t bytesInFlight = std::size_t(48) << 20;
// Pictures the mask effects movie's writer holds: it goes on encoding while the reading thread pauses, and the
// reading thread need not wait for it (a picture takes 1.5 bytes a pixel).
constexpr int effectsPicturesQueued = 32;
// Frames decoded ahead while the reading thread pauses, so that it finds them ready when it goes on.
constexpr std::size_t maxFramesReadAhead = 48;
constexpr std::size_t bytesReadAhead = std::size_t(32) << 20;

// The frames between the final movie's key frames: a second of them (of the input's, as the speed stretches them), or
// 30 (a second of the camera's) when a second holds fewer, so that a reader of a few of its pictures, such as the
// service's GIF of a long movie, seeks from one near any of them. The encoder's own interval is 250 frames; the bit
// rates stay the quality's, and a slow movie's go to its frames rather than to more key frames.
int finalKeyFrameInterval(MovieFrameIterator& iterator, SpeedFactor speed)
{
    constexpr int cameraSecond = 30;
    const double seconds = speed.apply(iterator.exactMovieDuration()).seconds();
    const double perSecond = seconds > 0 ? iterator.movieNumFrames() / seconds : 0;
    return std::max(cameraSecond, int(std::lround(std::min(perSecond, 1e6))));
}

// How many frames of `size` fit in `bytes`, kept between `least` and `most`.
std::size_t framesWithin(std::size_t bytes, QSize size, std::size_t least, std::size_t most)
{
    const std::size_t frameBytes = std::size_t(std::max(1, size.width())) * std::size_t(std::max(1, size.height())) * 4;
    return std::clamp(bytes / frameBytes, least, most);
}

// The render's colour filter over frames of one size; the raw filter passes frames through untouched.
class FrameFilter {
public:
    FrameFilter(const FilterData& filter, QSize size)
    {
        if (!filter.isRaw())
            m_engine = FilterEngine::filterEngineWithProgram(filter.programWithResolution(size));
        m_usable = filter.isRaw() || m_engine;
    }

    // False when the filter is unknown or no GPU engine could be made.
    bool isUsable() const { return m_usable; }
    // A null frame when filtering fails.
    Frame apply(const Frame& frame) const { return m_engine ? m_engine->applyFilterOnPixelBuffer(frame) : frame; }
    // The same for a frame read after `reference`, whose filtered result is `filteredReference`: where the two
    // frames are the same, so is the result, and the engine filters only what changed when it can. *changed is
    // set to where the result may differ from `filteredReference`.
    Frame apply(const Frame& frame, const Frame& reference, const Frame& filteredReference, QRect* changed) const
    {
        *changed = QRect(0, 0, frame.width(), frame.height());
        if (reference.isNull() || frame.width() != reference.width() || frame.height() != reference.height())
            return apply(frame);
        const QRect area = FilterEngine::changedArea(frame, reference);
        if (!m_engine) {
            *changed = area;
            return frame;
        }
        if (area.isEmpty()) {
            *changed = area;
            return filteredReference;
        }
        if (m_engine->filtersPixelsAlone())
            *changed = area;
        return m_engine->applyFilterOnPixelBuffer(frame, area, filteredReference);
    }

private:
    std::shared_ptr<FilterEngine> m_engine;
    bool m_usable = false;
};

// The mask effects movie of a render that composes its frames as it filters them: the filter pipeline's workers
// compose the frames read and convert them for the writer, its consumer appends them in reading order (the recorder
// encodes on threads of its own), and once every frame is read the movie is completed (the source's sound copied, the file closed) on a worker of its own while the render goes on, then
// handed over to the generator ahead of the final movie.
class EffectsOnTheSide {
public:
    EffectsOnTheSide(MovieOperation& operation, MaskComposer& composer)
        : m_operation(operation),
          m_composer(composer),
          m_stage(operation, media::MovieAsset::file(operation.operationData().sourceMoviePath))
    {
        m_stage.startIntermediateRecording(effectsPicturesQueued);
    }
    ~EffectsOnTheSide() { abandon(); }

    EffectsOnTheSide(const EffectsOnTheSide&) = delete;
    EffectsOnTheSide& operator=(const EffectsOnTheSide&) = delete;

    // The composed frame for the sample read at `index` (null when the sample does not fit), and its picture for
    // the movie. Frame 0 first; after it, from several threads at once.
    Frame compose(const Frame& sample, int index, WriterPicture* picture)
    {
        const Frame composed = m_composer.compose(sample, index);
        if (composed)
            *picture = m_composer.picture(composed);
        return composed;
    }

    // Appends the picture of the frame read at `time`, in reading order; false when the movie cannot be written.
    bool append(const WriterPicture& picture, MediaTime time)
    {
        m_stage.writePicture(picture, time);
        if (m_stage.failed())
            m_failure = m_stage.failureReason();
        return !m_stage.failed();
    }

    // Every frame is read: the movie is completed and handed over on the worker.
    void complete()
    {
        m_worker = std::make_unique<base::OperationQueue>(1, QStringLiteral("Mask effects movie"));
        m_worker->addOperation([this](base::Operation&) {
            m_stage.copySound();
            StageOutput output = StageOutput::movie(m_stage.finish());
            if (output.moviePath.isEmpty()) {
                m_failure = m_stage.failureReason();
                return;
            }
            output.maskRegion = QRectF(m_composer.region());
            output.cachedMask = m_composer.mask();
            m_handedOver = true;
            m_operation.handOverEarlyOutput(std::move(output));
        });
    }

    // Waits for the worker; true when the movie was handed over.
    bool wait()
    {
        if (m_worker)
            m_worker->waitUntilAllOperationsAreFinished();
        m_worker.reset();
        return m_handedOver;
    }

    // Stops: a movie not yet handed over is deleted.
    void abandon()
    {
        wait();
        if (!m_handedOver)
            m_stage.abandon();
    }

    // Why the movie could not be made; empty when nothing failed here.
    const QString& failureReason() const { return m_failure; }

private:
    MovieOperation& m_operation;
    MaskComposer& m_composer;
    MovieStage m_stage;   // reads only the source's sound
    QString m_failure;
    bool m_handedOver = false;
    std::unique_ptr<base::OperationQueue> m_worker;
};

// Filters frames on long-lived workers, each with an engine of its own, converts them there to the movie writer's
// colours while their pixels are still in the cache, and hands the filtered frames with their pictures in reading
// order to a consumer on a worker of its own. A render that makes the mask effects movie on the side composes the
// frames on the workers too, and the consumer appends them to that movie in reading order. Decoding (the
// iterator's own thread), composing, filtering and writing (the recorders encode on threads of their own) overlap,
// and the thread that reads does little, so that it keeps ahead of the rest and may pause without stalling it.
// The engines are made on their workers while the first frames are decoded. The first frame is the reference for
// the rest: the stages before leave most of a cine's frames the same as the first outside the moving region, and
// the engines filter only what differs from it.
class FilterPipeline {
public:
    // Takes each filtered frame with its picture for the writer, its reading index and time; answers false to stop
    // the pipeline.
    using Consume =
        std::function<bool(const Frame& filtered, const WriterPicture& picture, int index, MediaTime time)>;

    // With `effects` the frames handed in are composed first, and make the mask effects movie.
    FilterPipeline(const FilterData& filter, QSize size, Consume consume, EffectsOnTheSide* effects)
        : m_consume(std::move(consume)),
          m_effects(effects),
          m_limit(framesWithin(bytesInFlight, size, std::size_t(2 * filterEngines), maxFramesInFlight)),
          m_workers(std::make_unique<base::OperationQueue>(filterEngines + 1, QStringLiteral("Final render")))
    {
        for (int i = 0; i < filterEngines; ++i)
            m_workers->addOperation([this, filter, size](base::Operation&) { filterFrames(filter, size); });
        m_workers->addOperation([this](base::Operation&) { consumeFrames(); });
    }

    // Stops the workers, dropping frames not yet consumed, and waits for them.
    ~FilterPipeline()
    {
        stop();
        m_workers.reset();
    }

    FilterPipeline(const FilterPipeline&) = delete;
    FilterPipeline& operator=(const FilterPipeline&) = delete;

    // Hands a frame read to the engines; waits while the pipeline is full. A frame not `kept` goes only into the
    // mask effects movie. False once the pipeline has stopped.
    bool submit(const Frame& frame, int index, bool kept)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.size() < m_limit || m_stopped; });
        if (m_stopped)
            return false;
        Job job;
        job.frame = frame;
        job.index = index;
        job.time = frame.time();
        job.kept = kept || m_submitted == 0;
        job.reference = m_submitted++ == 0;
        m_jobs.push_back(std::move(job));
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    // Waits until every frame handed in has been consumed; false when filtering failed or the consumer stopped.
    bool finish()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_consumerDone; });
        return !m_stopped;
    }

    // Why filtering stopped the pipeline; empty when it did not.
    QString failureReason()
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // Drops the frames not yet consumed and lets the workers end.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    struct Job {
        Frame frame;
        int index = 0;
        MediaTime time;
        Frame filtered;
        WriterPicture picture;
        WriterPicture effectsPicture;   // the composed frame's, for the mask effects movie
        bool kept = true;               // filtered for the final movie (else only composed)
        bool done = false;
        bool reference = false;   // the first frame: filtered whole, and what the others are filtered against
    };

    // A worker: one engine filters the oldest frame no engine has taken yet, again and again.
    void filterFrames(const FilterData& filterData, QSize size)
    {
        const FrameFilter filter(filterData, size);
        std::unique_lock lock(m_mutex);
        if (!filter.isUsable()) {
            if (m_failure.isEmpty())
                m_failure = QStringLiteral("the filter \"%1\" could not be made").arg(filterData.filterName());
            m_stopped = true;
            m_changed.notify_all();
            return;
        }
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopped || m_taken < m_jobs.size() || (m_closed && m_jobs.empty()); });
            if (m_stopped || m_taken >= m_jobs.size())
                return;
            Job& job = m_jobs[m_taken++];   // stays in place: only the consumer removes jobs, once done
            const Frame sample = std::move(job.frame);
            const bool reference = job.reference;
            const bool kept = job.kept;
            const int index = job.index;
            m_changed.wait(lock, [this, reference] { return reference || m_haveReference || m_stopped; });
            if (m_stopped)
                return;
            lock.unlock();
            WriterPicture effectsPicture;
            const Frame input = m_effects ? m_effects->compose(sample, index, &effectsPicture) : sample;
            Frame filtered;
            WriterPicture picture;
            if (input && kept) {
                QRect changed;
                filtered = reference ? filter.apply(input)
                                     : filter.apply(input, m_reference, m_filteredReference, &changed);
                // A frame the same as the reference has the reference's result, and its picture; another is
                // converted only where it differs from the reference.
                if (reference)
                    picture = WriterPicture::fromFrame(filtered);
                else if (filtered.bits() == m_filteredReference.bits())
                    picture = m_referencePicture;
                else
                    picture = WriterPicture::fromFrame(filtered, changed, m_referencePicture);
            }
            lock.lock();
            job.filtered = filtered;
            job.picture = picture;
            job.effectsPicture = effectsPicture;
            job.done = true;
            if (reference) {
                m_reference = input;
                m_filteredReference = filtered;
                m_referencePicture = picture;
                m_haveReference = true;
            }
            const bool failed = input.isNull() || (kept && filtered.isNull());
            if (failed && m_failure.isEmpty()) {
                m_failure = input.isNull()
                    ? MaskComposer::wrongSizeReason()
                    : QStringLiteral("the filter \"%1\" failed on a frame").arg(filterData.filterName());
            }
            m_stopped = m_stopped || failed;
            m_changed.notify_all();
        }
    }

    // The consumer's worker: the filtered frames in reading order.
    void consumeFrames()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] {
                return m_stopped || (!m_jobs.empty() && m_jobs.front().done) || (m_closed && m_jobs.empty());
            });
            if (m_stopped || m_jobs.empty())
                break;
            const Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            --m_taken;
            lock.unlock();
            m_changed.notify_all();
            bool goOn = !m_effects || m_effects->append(job.effectsPicture, job.time);
            if (goOn && job.kept)
                goOn = m_consume(job.filtered, job.picture, job.index, job.time);
            lock.lock();
            if (!goOn) {
                m_stopped = true;
                break;
            }
        }
        m_consumerDone = true;
        m_changed.notify_all();
    }

    const Consume m_consume;
    EffectsOnTheSide* const m_effects;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;      // in reading order, from the oldest not yet consumed
    std::size_t m_taken = 0;     // the jobs at the front that an engine has taken
    bool m_closed = false;       // no more frames come
    bool m_stopped = false;      // failed, stopped by the consumer or by the owner
    bool m_consumerDone = false;
    QString m_failure;
    std::size_t m_submitted = 0;
    bool m_haveReference = false;   // the reference frames below are set, and never change again
    Frame m_reference;
    Frame m_filteredReference;
    WriterPicture m_referencePicture;
    std::unique_ptr<base::OperationQueue> m_workers;   // last: its workers use everything above
};

// Frames set aside in temporary files while a render runs; the files go when the render ends.
class SpilledFrames {
public:
    SpilledFrames() = default;
    SpilledFrames(const SpilledFrames&) = delete;
    SpilledFrames& operator=(const SpilledFrames&) = delete;
    ~SpilledFrames()
    {
        for (const QString& path : m_paths)
            QFile::remove(path);
    }

    // The file the frame's picture for the writer went to; empty when it could not be written.
    QString store(const WriterPicture& picture)
    {
        const QString path = MivoGetUniqueTempMoviePath();
        if (path.isEmpty() || picture.isNull())
            return {};
        m_paths.push_back(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        bool written = true;
        forEachRow(picture, [&](const std::uint8_t* row, qint64 bytes) {
            written = written && file.write(reinterpret_cast<const char*>(row), bytes) == bytes;
        });
        return written ? path : QString();
    }

    // The picture stored at path, of that size; null when it cannot be read back whole.
    static WriterPicture load(const QString& path, QSize size)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(size.width()) * size.height() * 3 / 2)
            return {};
        WriterPicture picture = WriterPicture::allocate(size.width(), size.height());
        bool read = true;
        forEachRow(picture, [&](std::uint8_t* row, qint64 bytes) {
            read = read && file.read(reinterpret_cast<char*>(row), bytes) == bytes;
        });
        return read ? picture : WriterPicture();
    }

private:
    // Each row of each plane of the picture, in order.
    template <typename Picture, typename Row>
    static void forEachRow(Picture& picture, Row row)
    {
        for (int plane = 0; plane < 3; ++plane) {
            const int height = plane ? picture.height() / 2 : picture.height();
            const qint64 bytes = plane ? picture.width() / 2 : picture.width();
            for (int y = 0; y < height; ++y)
                row(picture.plane(plane) + std::ptrdiff_t(y) * picture.stride(plane), bytes);
        }
    }

    std::vector<QString> m_paths;
};

// A frame kept for the write phase: its picture for the writer, in memory or in a file when past the device's
// frame budget. Only the first and the newest keep their pixels too: either can be the first frame written, whose
// image the cine keeps.
struct KeptFrame {
    Frame frame;
    WriterPicture picture;
    QString path;
};

// What a final render reads.
struct RenderInput {
    media::MovieAsset movie;
    QRectF maskRegion;                    // the animated region the quality follows
    EffectsOnTheSide* effects = nullptr;  // set: the frames read are composed, and make the mask effects movie too
};

// Reads the input in order and hands every kept frame to the pipeline, each kept frame followed by the render
// loop's pause when `throttle` is set; with `drop` every fourth frame after the first is left out (of the final
// movie only: the mask effects movie made on the side keeps them). Stops when reading fails, the operation is
// cancelled or the pipeline stops. True when every frame was read, filtered and consumed.
bool readThroughPipeline(MovieStage& stage, FilterPipeline& pipeline, bool drop, bool throttle,
                         EffectsOnTheSide* effects)
{
    MovieFrameIterator& iterator = stage.iterator();
    for (int index = 0; !iterator.isDone() && !iterator.error() && !stage.isCancelled(); ++index) {
        const Frame sample = iterator.copyNextSample();
        if (sample.isNull() || stage.isCancelled())
            break;
        const bool kept = !drop || index == 0 || index % 4 != 0;
        if (!kept && !effects)
            continue;
        if (!pipeline.submit(sample, index, kept))
            break;
        if (kept && throttle)
            MivoThrottleRenderLoop(index);
    }
    if (stage.isCancelled() || iterator.error())
        pipeline.stop();
    const bool readAll = pipeline.finish();
    if (readAll && effects)
        effects->complete();
    return readAll;
}

// The final movie's sound, made on a worker of its own from an iterator of its own while the frames are read,
// filtered and written, and handed to the recorder as soon as it is made, so that its encoding overlaps with the
// frames' too.
class SoundAhead {
public:
    SoundAhead(MovieOperation& operation, const media::MovieAsset& input, SpeedFactor speed)
        : m_iterator(MovieFrameIterator::iteratorWithAsset(input)),
          m_worker(std::make_unique<base::OperationQueue>(1, QStringLiteral("Final render sound")))
    {
        const MovieOperationData& data = operation.operationData();
        m_worker->addOperation([this, &operation, speed, effect = data.audioEffect,
                                loopType = data.loopType](base::Operation&) {
            AudioProcessor::processAudioFromIterator(
                *m_iterator, [this](media::SampleBuffer samples) { m_samples.push_back(std::move(samples)); },
                operation, speed, effect, loopType);
            m_iterator->cancelReading();
            m_made = true;
        });
    }
    ~SoundAhead() { wait(); }

    SoundAhead(const SoundAhead&) = delete;
    SoundAhead& operator=(const SoundAhead&) = delete;

    // Waits until the sound is made (or the operation's cancellation stopped it).
    void wait()
    {
        if (m_worker)
            m_worker->waitUntilAllOperationsAreFinished();   // a queue going away would drop it unstarted
        m_worker.reset();
    }
    // Appends the sound once, waiting for it when it is not made yet. From the thread that drives the recorder, once
    // it has a frame.
    void appendTo(MivoRealTimeVideoRecorder& recorder)
    {
        if (m_appended)
            return;
        wait();
        for (const media::SampleBuffer& samples : m_samples)
            recorder.addAudioSample(samples);
        m_appended = true;
    }
    // The same when the sound is made; else nothing.
    void appendIfMade(MivoRealTimeVideoRecorder& recorder)
    {
        if (m_made)
            appendTo(recorder);
    }

private:
    std::shared_ptr<MovieFrameIterator> m_iterator;
    std::vector<media::SampleBuffer> m_samples;
    std::atomic<bool> m_made = false;
    bool m_appended = false;
    std::unique_ptr<base::OperationQueue> m_worker;
};

// Ends a render that cannot give a movie: the partial movies go, and the operation keeps the first reason found
// (the reader's or writer's error, then the mask effects movie's, then the filter's) unless it was cancelled.
void abandonRender(MovieStage& stage, const RenderInput& input, const QString& filterFailure)
{
    QString reason = filterFailure;
    if (input.effects) {
        input.effects->wait();
        if (!input.effects->failureReason().isEmpty())
            reason = input.effects->failureReason();
        input.effects->abandon();
    }
    if (stage.failed() || reason.isEmpty())
        stage.abandon();
    else
        stage.fail(reason);
}

// The sound and the result, shared by both bodies. Nothing is stored when anything failed or was cancelled, nor
// without the mask effects movie the render makes on the side.
void finishFinalMovie(MovieStage& stage, const RenderInput& input, SoundAhead* sound, const QImage& anchorFrame,
                      bool failed, const QString& filterFailure)
{
    if (sound)
        sound->wait();
    if (failed || stage.isCancelled() || stage.failed()) {
        abandonRender(stage, input, filterFailure);
        return;
    }
    if (sound)
        sound->appendTo(stage.recorder());
    // Completed while the mask effects movie beside it is completed too; it stands only with that movie.
    const QString path = stage.finish();
    if (input.effects && !input.effects->wait()) {
        if (!path.isEmpty())
            QFile::remove(path);
        if (!stage.isCancelled())
            stage.operation().setFailureReason(input.effects->failureReason());
        input.effects->abandon();
        return;
    }
    if (!path.isEmpty())
        stage.operation().setOutput({path, input.maskRegion, {}, anchorFrame});
}

// Starts making the sound, when there is to be any.
void startSound(std::optional<SoundAhead>& sound, MovieOperation& operation, const RenderInput& input, SpeedFactor speed)
{
    if (MivoIsSoundEnabled())
        sound.emplace(operation, input.movie, speed);
}

// The body for loop types 1 and 2.
void renderLoopedMovie(MovieOperation& operation, const RenderInput& input)
{
    const MovieOperationData& data = operation.operationData();
    const QSize size = data.videoResolution.toSize();
    const SpeedFactor speed = SpeedFactor::fromFloat(data.finalMovieSpeedFactor);
    MovieStage stage(operation, input.movie);
    std::optional<SoundAhead> sound;
    startSound(sound, operation, input, speed);

    // Every frame is read before the last one is known. Past the device's budget frames wait on disk, and long
    // clips (or slow devices) leave out every fourth frame.
    const int frameCount = stage.iterator().movieNumFrames();
    const int cap = MivoGetMaxCineFrames();
    stage.iterator().setFramesReadAhead(framesWithin(bytesReadAhead, size, 4, maxFramesReadAhead));
    const bool drop = (MivoIsVerySlowDevice() && frameCount > cap) || (data.loopType == 1 && frameCount > 120);
    const auto quality = [&](int kept) {
        return CineGenerator::internalGetQualityLevel(data.loopType == 1 ? kept * 2 : kept, input.maskRegion);
    };
    const int keyFrameInterval = finalKeyFrameInterval(stage.iterator(), speed);
    SpilledFrames spilled;
    std::vector<KeptFrame> frames;
    std::vector<MediaTime> times;
    QImage anchorFrame;
    std::size_t written = 0;   // frames of the final movie written so far
    bool failed = false;
    // Progress is k of the final movie's entries, told for every entry from the first one read back from disk on.
    // Forwards then backwards writes while reading, before the number of entries is known: it is taken from the
    // frames the movie says it has (and at least the frames kept so far), and a later exact value never moves
    // progress back.
    const int keptEstimate = drop ? frameCount - (frameCount - 1) / 4 : frameCount;
    const std::size_t entriesEstimate = std::size_t(std::max(1, 2 * (keptEstimate + 1) - 1));
    bool reporting = false;
    float reported = 0;
    const auto report = [&](const KeptFrame& entry, std::size_t k, std::size_t entries) {
        reporting = reporting || !entry.path.isEmpty();
        const float progress = float(k) / float(entries);
        if (reporting && progress >= reported) {
            reported = progress;
            operation.setProgress(progress);
        }
    };
    // Writes a kept frame; false when a frame set aside on disk cannot be read back.
    const auto write = [&](const KeptFrame& entry, MediaTime time) {
        const WriterPicture picture = entry.path.isEmpty() ? entry.picture : SpilledFrames::load(entry.path, size);
        if (!picture)
            return false;
        if (written == 0)
            anchorFrame = entry.frame.toImage();   // the first frame written, always one that kept its pixels
        stage.writePicture(picture, time);
        ++written;
        return true;
    };

    // Keeps the filtered frames in reading order, on the pipeline's consumer while reading goes on.
    const auto keep = [&](const Frame& filtered, const WriterPicture& picture, int index, MediaTime time) {
        if (stage.isCancelled() || stage.failed())
            return false;
        KeptFrame kept;
        kept.frame = filtered;
        if (index < cap)
            kept.picture = picture;
        else
            kept.path = spilled.store(picture);
        failed = index >= cap && kept.path.isEmpty();
        if (failed)
            return false;
        if (frames.size() > 1)
            frames.back().frame = {};   // no longer the newest, and not the first
        frames.push_back(std::move(kept));
        times.push_back(time);

        // Forwards then backwards starts with the frames as read: once no further frame can change the quality,
        // every kept frame but the newest (which may turn out to be the turning frame) is written while reading
        // goes on, so encoding overlaps with reading.
        if (data.loopType != 1)
            return true;
        const int keptCount = int(frames.size());
        if (!stage.hasStartedRecording() && quality(keptCount) == quality(std::numeric_limits<int>::max() / 2))
            stage.startRecording(quality(keptCount), keyFrameInterval);
        while (stage.hasStartedRecording() && written + 1 < frames.size() && !failed) {
            const std::size_t k = written;
            failed = !write(frames[k], speed.apply(times[k]));
            if (!failed)
                report(frames[k], k, std::max(entriesEstimate, 2 * frames.size() - 1));   // never past the turn
        }
        return !failed;
    };
    bool readAll = false;
    QString filterFailure;
    {
        FilterPipeline pipeline(data.filterData, size, keep, input.effects);
        readAll = readThroughPipeline(stage, pipeline, drop, true, input.effects);
        filterFailure = pipeline.failureReason();
    }
    // The last frame is held until the movie ends.
    const MediaTime end = stage.iterator().exactMovieDuration();
    if (!frames.empty() && end > times.back()) {
        KeptFrame held = frames.back();
        frames.push_back(std::move(held));
        times.push_back(end);
    }
    if (!readAll || failed || stage.isCancelled() || stage.failed()) {
        abandonRender(stage, input, filterFailure);
        return;
    }

    if (!stage.hasStartedRecording())
        stage.startRecording(quality(int(frames.size())), keyFrameInterval);
    const std::vector<CineGenerator::LoopSlot> schedule = CineGenerator::loopSchedule(times, data.loopType, speed);
    for (std::size_t k = written; k < schedule.size() && !stage.isCancelled() && !stage.failed(); ++k) {
        const KeptFrame& entry = frames[std::size_t(schedule[k].frame)];
        failed = !write(entry, schedule[k].time);
        if (failed)
            break;
        if (sound)
            sound->appendIfMade(stage.recorder());
        report(entry, k, schedule.size());
    }
    finishFinalMovie(stage, input, sound ? &*sound : nullptr, anchorFrame, failed, {});
}

// The body for loop type 0: frames stream from the input through the engines to the recorder.
void renderStraightMovie(MovieOperation& operation, const RenderInput& input)
{
    const MovieOperationData& data = operation.operationData();
    const SpeedFactor speed = SpeedFactor::fromFloat(data.finalMovieSpeedFactor);
    MovieStage stage(operation, input.movie);
    std::optional<SoundAhead> sound;
    startSound(sound, operation, input, speed);
    stage.startRecording(CineGenerator::internalGetQualityLevel(stage.iterator().movieNumFrames(), input.maskRegion),
                         finalKeyFrameInterval(stage.iterator(), speed));

    Frame lastFrame;
    WriterPicture lastPicture;
    MediaTime lastTime = MediaTime::invalid();
    // A frame without a picture (one the writer cannot take) goes to the writer as it is, to fail there with its
    // reason.
    const auto write = [&](const Frame& frame, const WriterPicture& picture, MediaTime time) {
        if (picture)
            stage.writePicture(picture, speed.apply(time));
        else
            stage.writeFrame(frame, speed.apply(time));
    };
    bool readAll = false;
    QString filterFailure;
    {
        FilterPipeline pipeline(data.filterData, data.videoResolution.toSize(),
                                [&](const Frame& filtered, const WriterPicture& picture, int, MediaTime time) {
                                    if (stage.isCancelled())
                                        return false;
                                    write(filtered, picture, time);
                                    if (sound)
                                        sound->appendIfMade(stage.recorder());
                                    lastFrame = filtered;
                                    lastPicture = picture;
                                    lastTime = time;
                                    return !stage.failed();
                                },
                                input.effects);
        readAll = readThroughPipeline(stage, pipeline, false, false, input.effects);
        filterFailure = pipeline.failureReason();
    }
    const MediaTime end = stage.iterator().exactMovieDuration();
    if (readAll && lastFrame && end > lastTime)
        write(lastFrame, lastPicture, end);
    // The straight body sets no anchor frame: the cine's are cleared.
    finishFinalMovie(stage, input, sound ? &*sound : nullptr, QImage(), !readAll, filterFailure);
}

void renderFinalMovie(MovieOperation& operation, const RenderInput& input)
{
    if (operation.operationData().loopType != 0)
        renderLoopedMovie(operation, input);
    else
        renderStraightMovie(operation, input);
}

// An operation cancelled before it began stores an empty output.
bool endIfCancelled(MovieOperation& operation)
{
    if (operation.isCancelled())
        operation.setOutput({});
    return operation.isCancelled();
}

}

RecorderQuality CineGenerator::internalGetQualityLevel(int frameCount, const QRectF& maskRegion)
{
    if (frameCount < 30)
        return 1;
    if (maskRegion.width() > 0 && maskRegion.height() > 0)
        return maskRegion.width() * maskRegion.height() < 62500 ? 1 : 2;
    if (frameCount < 120)
        return 2;
    if (frameCount < 193)
        return 3;
    return 4;
}

std::vector<CineGenerator::LoopSlot> CineGenerator::loopSchedule(const std::vector<MediaTime>& times, int loopType,
                                                                 SpeedFactor speed)
{
    std::vector<LoopSlot> schedule;
    const int n = int(times.size());
    if (n == 0)
        return schedule;
    const MediaTime last = times.back();
    if (loopType == 1) {
        // Forwards up to the turning frame, then back to the first, mirrored in time about the turning frame.
        for (int i = 0; i < n - 1; ++i)
            schedule.push_back({i, times[std::size_t(i)]});
        for (int i = n - 1; i >= 0; --i) {
            const MediaTime t = times[std::size_t(i)];
            schedule.push_back({i, int(schedule.size()) >= n ? (last - t) + last : t});
        }
    } else if (loopType == 2) {
        for (int i = n - 1; i >= 0; --i)
            schedule.push_back({i, last - times[std::size_t(i)]});
    } else {
        for (int i = 0; i < n; ++i)
            schedule.push_back({i, times[std::size_t(i)]});
    }
    for (LoopSlot& slot : schedule)
        slot.time = speed.apply(slot.time);
    return schedule;
}

void CineGenerator::generateFinalMovieOperation(MovieOperation& operation)
{
    if (!endIfCancelled(operation))
        renderLoopedMovie(operation, {media::MovieAsset::file(operation.operationData().effectsMoviePath),
                                      operation.operationData().maskRegion});
}

void CineGenerator::generateFinalMovieFastOperation(MovieOperation& operation)
{
    if (!endIfCancelled(operation))
        renderStraightMovie(operation, {media::MovieAsset::file(operation.operationData().effectsMoviePath),
                                        operation.operationData().maskRegion});
}

void CineGenerator::generateEffectsAndFinalMovieOperation(MovieOperation& operation)
{
    if (endIfCancelled(operation))
        return;
    const MovieOperationData& data = operation.operationData();
    MaskComposer composer(data);
    if (!composer.movesWholeFrame()) {
        EffectsOnTheSide effects(operation, composer);
        renderFinalMovie(operation, {media::MovieAsset::file(data.sourceMoviePath), QRectF(composer.region()), &effects});
        return;
    }
    // The whole frame moves: a copy of the source is the mask effects movie, and the final render reads it.
    StageOutput effects = StageOutput::movie(MivoCopyMovieToPath(data.sourceMoviePath, MivoGetTempMoviePath()));
    if (effects.moviePath.isEmpty()) {
        operation.setFailureReason(QStringLiteral("the movie could not be copied"));
        return;
    }
    effects.maskRegion = QRectF();
    const media::MovieAsset movie = media::MovieAsset::file(effects.moviePath);
    operation.handOverEarlyOutput(std::move(effects));
    renderFinalMovie(operation, {movie, QRectF()});
}
