#include "rezuraviziz/engine/CineGenerator.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/AudioProcessor.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieStage.h"

#include <QFile>

#include <deque>
#include <future>
#include <limits>

using media::Frame;
using media::MediaTime;

namespace {

// The GPU engines the final render filters with at once.
constexpr int filterEngines = 2;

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

private:
    std::shared_ptr<FilterEngine> m_engine;
    bool m_usable = false;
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

    // The file the frame's pixels went to; empty when it could not be written.
    QString store(const Frame& frame)
    {
        const QString path = MivoGetUniqueTempMoviePath();
        if (path.isEmpty())
            return {};
        m_paths.push_back(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        const qint64 rowBytes = qint64(frame.width()) * 4;
        for (int y = 0; y < frame.height(); ++y) {
            if (file.write(reinterpret_cast<const char*>(frame.scanLine(y)), rowBytes) != rowBytes)
                return {};
        }
        return path;
    }

    // The frame stored at path, of that size; null when it cannot be read back whole.
    static Frame load(const QString& path, QSize size)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(size.width()) * size.height() * 4)
            return {};
        Frame frame = Frame::allocate(size.width(), size.height());
        const qint64 rowBytes = qint64(size.width()) * 4;
        for (int y = 0; y < size.height(); ++y) {
            if (file.read(reinterpret_cast<char*>(frame.scanLine(y)), rowBytes) != rowBytes)
                return {};
        }
        return frame;
    }

private:
    std::vector<QString> m_paths;
};

// A frame kept for the write phase: in memory, or in a file when past the device's frame budget.
struct KeptFrame {
    Frame frame;
    QString path;
};

// The sound and the result, shared by both bodies. Nothing is stored when anything failed or was cancelled.
void finishFinalMovie(MovieStage& stage, SpeedFactor speed, const QImage& anchorFrame, bool failed)
{
    MovieOperation& operation = stage.operation();
    const MovieOperationData& data = operation.operationData();
    if (failed || stage.isCancelled() || stage.failed()) {
        stage.abandon();
        return;
    }
    if (MivoIsSoundEnabled())
        AudioProcessor::processAudioFromIterator(stage.iterator(), stage.recorder(), operation, speed, data.audioEffect,
                                                 data.loopType);
    if (const QString path = stage.finish(); !path.isEmpty())
        operation.setOutput({path, {}, {}, anchorFrame});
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
    if (operation.isCancelled()) {
        operation.setOutput({});
        return;
    }
    const MovieOperationData& data = operation.operationData();
    const QSize size = data.videoResolution.toSize();
    const SpeedFactor speed = SpeedFactor::fromFloat(data.finalMovieSpeedFactor);
    std::vector<FrameFilter> filters;
    for (int i = 0; i < filterEngines; ++i)
        filters.emplace_back(data.filterData, size);
    MovieStage stage(operation, media::MovieAsset::file(data.effectsMoviePath));

    // Every frame is read before the last one is known. Past the device's budget frames wait on disk, and long
    // clips (or slow devices) leave out every fourth frame.
    const int frameCount = stage.iterator().movieNumFrames();
    const int cap = MivoGetMaxCineFrames();
    const bool drop = (MivoIsVerySlowDevice() && frameCount > cap) || (data.loopType == 1 && frameCount > 120);
    const auto quality = [&](int kept) {
        return internalGetQualityLevel(data.loopType == 1 ? kept * 2 : kept, data.maskRegion);
    };
    SpilledFrames spilled;
    std::vector<KeptFrame> frames;
    std::vector<MediaTime> times;
    QImage anchorFrame;
    std::size_t written = 0;   // frames of the final movie written so far
    bool failed = !filters.front().isUsable() || !filters.back().isUsable();
    const auto write = [&](const Frame& frame, MediaTime time) {
        if (anchorFrame.isNull())
            anchorFrame = frame.toImage();   // the first frame written
        stage.writeFrame(frame, time);
        ++written;
    };
    const auto load = [&](const KeptFrame& entry) {
        return entry.path.isEmpty() ? entry.frame : SpilledFrames::load(entry.path, size);
    };

    // Takes the filtered frames in reading order.
    const auto take = [&](const Frame& filtered, int index, MediaTime time) {
        KeptFrame kept;
        if (index < cap)
            kept.frame = filtered;
        else if (!filtered.isNull())
            kept.path = spilled.store(filtered);
        failed = filtered.isNull() || (index >= cap && kept.path.isEmpty());
        if (failed)
            return false;
        frames.push_back(std::move(kept));
        times.push_back(time);
        MivoThrottleRenderLoop(index);

        // Forwards then backwards starts with the frames as read: once no further frame can change the quality,
        // every kept frame but the newest (which may turn out to be the turning frame) is written while reading
        // goes on, so encoding overlaps with reading.
        if (data.loopType != 1)
            return true;
        const int keptCount = int(frames.size());
        if (!stage.hasStartedRecording() && quality(keptCount) == quality(std::numeric_limits<int>::max() / 2))
            stage.startRecording(quality(keptCount));
        while (stage.hasStartedRecording() && written + 1 < frames.size() && !failed) {
            const Frame frame = load(frames[written]);
            failed = frame.isNull();
            if (!failed)
                write(frame, speed.apply(times[written]));
        }
        return !failed;
    };
    // Each engine filters every other frame on a thread of its own, so that two frames are in the engines at once.
    struct Filtering {
        std::future<Frame> filtered;
        int index;
        MediaTime time;
    };
    std::deque<Filtering> filtering;
    const auto takeOldest = [&] {
        Filtering oldest = std::move(filtering.front());
        filtering.pop_front();
        return take(oldest.filtered.get(), oldest.index, oldest.time);
    };
    std::size_t submitted = 0;
    stage.forEachFrame([&](const Frame& sample, int index) {
        if (failed)
            return false;
        if (drop && index != 0 && index % 4 == 0)
            return true;
        if (filtering.size() == filters.size() && !takeOldest())
            return false;
        const FrameFilter& engine = filters[submitted++ % filters.size()];
        filtering.push_back(
            {std::async(std::launch::async, [&engine, sample] { return engine.apply(sample); }), index, sample.time()});
        return true;
    });
    while (!filtering.empty() && !failed && !stage.isCancelled() && !stage.failed())
        takeOldest();
    filtering.clear();   // waits for frames still in the engines
    // The last frame is held until the movie ends.
    const MediaTime end = stage.iterator().exactMovieDuration();
    if (!frames.empty() && end > times.back()) {
        KeptFrame held = frames.back();
        frames.push_back(std::move(held));
        times.push_back(end);
    }
    if (failed || stage.isCancelled() || stage.failed()) {
        stage.abandon();
        return;
    }

    if (!stage.hasStartedRecording())
        stage.startRecording(quality(int(frames.size())));
    const std::vector<LoopSlot> schedule = loopSchedule(times, data.loopType, speed);
    bool reporting = false;   // progress is reported once frames come from disk
    for (std::size_t k = written; k < schedule.size() && !stage.isCancelled() && !stage.failed(); ++k) {
        const KeptFrame& entry = frames[std::size_t(schedule[k].frame)];
        reporting = reporting || !entry.path.isEmpty();
        const Frame frame = load(entry);
        failed = frame.isNull();
        if (failed)
            break;
        write(frame, schedule[k].time);
        if (reporting)
            operation.setProgress(float(k) / float(schedule.size()));
    }
    finishFinalMovie(stage, speed, anchorFrame, failed);
}

void CineGenerator::generateFinalMovieFastOperation(MovieOperation& operation)
{
    if (operation.isCancelled()) {
        operation.setOutput({});
        return;
    }
    const MovieOperationData& data = operation.operationData();
    const SpeedFactor speed = SpeedFactor::fromFloat(data.finalMovieSpeedFactor);
    const FrameFilter filter(data.filterData, data.videoResolution.toSize());
    MovieStage stage(operation, media::MovieAsset::file(data.effectsMoviePath));
    stage.startRecording(internalGetQualityLevel(stage.iterator().movieNumFrames(), data.maskRegion));

    // Frames stream straight from the input to the recorder.
    Frame last;
    Frame lastWritten;
    bool failed = !filter.isUsable();
    stage.forEachFrame([&](const Frame& sample, int) {
        const Frame filtered = failed ? Frame() : filter.apply(sample);
        failed = filtered.isNull();
        if (failed)
            return false;
        stage.writeFrame(filtered, speed.apply(sample.time()));
        last = sample;
        lastWritten = filtered;
        return true;
    });
    const MediaTime end = stage.iterator().exactMovieDuration();
    if (!failed && last && end > last.time())
        stage.writeFrame(lastWritten, speed.apply(end));
    // The fast body sets no anchor frame: the cine's are cleared.
    finishFinalMovie(stage, speed, QImage(), failed);
}
