#include "platform/base/Paths.h"
#include "platform/base/Settings.h"
#include "platform/gpu/Context.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/MovieWriter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/AudioProcessor.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/engine/ShaderProgram.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

// Renders a cine's final movie through the generator (trim, mask effects, final render with filter, loop type,
// speed and sound), then has the ffmpeg command do the equivalent filter graph on the same input (masked merge
// over the first frame, curves and vignette, reverse and concat, setpts, atempo/areverse, libx264 at the same bit
// rate and preset, AAC mono) and prints both times, their ratio and the time of a filter-only change.
//
// Then it says where the time goes: the generator's stages as they ran, and each part of the final render done
// alone, one after another, on the same frames: decoding the mask effects movie, filtering the kept frames as the
// render does (on one engine, and on as many at once as the render uses), the x264 encoding of the final movie's frames from memory
// (what no pipeline can beat) and the sound.
//
//   bench_engine [movie mask.png] [--filter Moscow] [--loop-type 1] [--speed 0.5] [--sound on] [--change-to Paris]
//
// Without a movie a 6-second 480 x 360 clip at 30 fps with a tone is made, with a mask over part of the frame.
// The mask is black where the picture moves and white where it stays, at the movie's size or scaled to it.

namespace {

// The engines the final render filters on at once.
constexpr int kBenchFilterEngines = 2;

class BenchCine : public GeneratorCine {
public:
    QString path;
    QSizeF resolution;
    int loop = 1;
    float speed = 0.5f;
    int effect = 0;

    QString movieFilePath() const override { return path; }
    QSizeF movieResolution() const override { return resolution; }
    int recordingOrientation() const override { return 0; }
    int recordingCameraType() const override { return 2; }
    QTransform recordingTransform() const override { return {}; }
    int loopType() const override { return loop; }
    int audioEffect() const override { return effect; }
    float finalMovieSpeedFactor() const override { return speed; }
    void setMaskRegion(const QRectF&) override {}
    void setMovieAnchorFrame(const QImage&) override {}
    void setFinalMovieAnchorFrame(const QImage&) override {}
};

class FinalMovieWaiter : public CineGeneratorDelegate {
public:
    std::chrono::steady_clock::time_point effectsDone;
    QString effectsPath;

    void didGenerateEffectsMovie(CineGenerator&, const QString& path) override
    {
        effectsDone = std::chrono::steady_clock::now();
        effectsPath = path;
    }
    void didGenerateFinalMovie(CineGenerator&, const QString& path) override
    {
        finalPath = path;
        loop.quit();
    }
    // The final movie's path, empty on failure; waits on the event loop.
    QString wait()
    {
        finalPath.clear();
        loop.exec();
        return finalPath;
    }

private:
    QEventLoop loop;
    QString finalPath;
};


double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runFfmpeg(const QStringList& arguments, double* seconds = nullptr)
{
    QProcess ffmpeg;
    const auto start = std::chrono::steady_clock::now();
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    const bool ok = ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (seconds)
        *seconds = secondsSince(start);
    if (!ok)
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
    return ok;
}

QString quoted(QString value)
{
    return QLatin1Char('\'') + value.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The mask's moving (dark) area as fill strokes in video pixels, one per rectangle of the area, so that the
// generator sees a painted region rather than a whole-frame fill.
std::vector<std::shared_ptr<MivoCGPath>> strokesFromMask(const QImage& mask, QSize videoSize)
{
    const QImage scaled = mask.scaled(videoSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_Grayscale8);
    QRegion region;
    for (int y = 0; y < scaled.height(); ++y) {
        const uchar* row = scaled.constScanLine(y);
        for (int x = 0; x < scaled.width();) {
            if (row[x] >= 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < scaled.width() && row[x] < 128)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    std::vector<QRect> rects(region.begin(), region.end());
    if (rects.size() == 1) {   // one fill stroke alone would mean the whole frame
        const QRect whole = rects.front();
        rects = {QRect(whole.x(), whole.y(), whole.width() / 2, whole.height()),
                 QRect(whole.x() + whole.width() / 2, whole.y(), whole.width() - whole.width() / 2, whole.height())};
    }
    std::vector<std::shared_ptr<MivoCGPath>> strokes;
    for (const QRect& rect : rects)
        strokes.push_back(MivoCreateRectPath(rect.x(), rect.y(), rect.width(), rect.height()));
    return strokes;
}


// Wall-clock and processor seconds (all threads of this process) from its start.
class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()), m_cpuStart(cpuSeconds(RUSAGE_SELF)) {}
    struct Reading {
        double wall = 0;
        double cpu = 0;
    };
    Reading read() const { return {secondsSince(m_start), cpuSeconds(RUSAGE_SELF) - m_cpuStart}; }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_cpuStart;
};

// The final render's parts, each timed alone on the frames the render used.
struct RenderParts {
    Stopwatch::Reading decode;       // the mask effects movie's frames, decoded to BGRA
    Stopwatch::Reading filterOne;    // the kept frames through one engine
    Stopwatch::Reading filterOneOn[2];     // the same on GL and on the processor, forced
    Stopwatch::Reading filterWholeOn[2];   // every kept frame whole through one engine, on GL and on the processor
    Stopwatch::Reading filterMany;   // the same on `engines` engines at once, in turn
    Stopwatch::Reading encode;       // the final movie's frames, x264 from memory, with the file completed
    Stopwatch::Reading sound;        // decoding, looping and stretching the sound, and encoding it
    int engines = 0;
    int kept = 0;
    int written = 0;
};

// The GL renderer here is a software one.
bool softwareGl()
{
    const std::shared_ptr<gpu::Context> context = gpu::Context::create();
    return context && context->isSoftware();
}

// Makes the filter engines made from now on prefer GL ("gpu") or the processor ("processor"), or choose by the
// renderer (null).
void preferFilterPath(const char* path)
{
    base::setSettingOverride(QStringLiteral("filterPath"),
                             path ? std::optional<QString>(QString::fromLatin1(path)) : std::nullopt);
}

// The seconds ffmpeg takes for the filters alone on a movie's frames, as in the equivalent graph (curves when the
// filter has a curve file, then vignette, on the planar RGB the graph works in): decoding with the filters less
// decoding with the conversion only, each the best of three runs.
std::optional<double> ffmpegFilterSeconds(const QString& moviePath, const QString& curves, bool drop)
{
    const QString select = drop ? QStringLiteral("select='eq(n\\,0)+mod(n\\,4)',") : QString();
    QString filters = select + QStringLiteral("format=gbrp,");
    if (!curves.isEmpty())
        filters += QStringLiteral("curves=psfile=%1,").arg(quoted(curves));
    filters += QStringLiteral("vignette");
    double best[2] = {1e9, 1e9};
    const QString graphs[2] = {select + QStringLiteral("format=gbrp"), filters};
    for (int run = 0; run < 3; ++run) {
        for (int g = 0; g < 2; ++g) {
            double seconds = 0;
            if (!runFfmpeg({"-i", "file:" + moviePath, "-vf", graphs[g], "-f", "null", "-"}, &seconds))
                return std::nullopt;
            best[g] = std::min(best[g], seconds);
        }
    }
    return std::max(0.0, best[1] - best[0]);
}

// Filters frames as the final render does, on `engines` threads, each with an engine of its own, every engine taking
// every engines-th frame: the first frame whole, the others only where they differ from it. The outputs land in
// `filtered`. False when an engine cannot be made or a frame fails.
bool filterFrames(const FilterData& filter, QSize size, const std::vector<media::Frame>& frames, int engines,
                  std::vector<media::Frame>& filtered, bool areas = true)
{
    filtered.assign(frames.size(), {});
    if (filter.isRaw() || frames.empty()) {
        filtered = frames;
        return true;
    }
    std::vector<std::shared_ptr<FilterEngine>> made;
    for (int e = 0; e < engines; ++e) {
        made.push_back(FilterEngine::filterEngineWithProgram(filter.programWithResolution(size)));
        if (!made.back())
            return false;
    }
    filtered[0] = made[0]->applyFilterOnPixelBuffer(frames[0]);
    std::vector<std::thread> threads;
    for (int e = 0; e < engines; ++e) {
        threads.emplace_back([&, e] {
            FilterEngine& engine = *made[std::size_t(e)];
            for (std::size_t i = std::size_t(e == 0 ? engines : e); i < frames.size(); i += std::size_t(engines)) {
                if (!areas) {
                    filtered[i] = engine.applyFilterOnPixelBuffer(frames[i]);
                    continue;
                }
                const QRect area = FilterEngine::changedArea(frames[i], frames[0]);
                filtered[i] = area.isEmpty() ? filtered[0] : engine.applyFilterOnPixelBuffer(frames[i], area, filtered[0]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return std::none_of(filtered.begin(), filtered.end(), [](const media::Frame& frame) { return frame.isNull(); });
}

std::optional<RenderParts> measureRenderParts(const QString& effectsPath, const BenchCine& cine, const FilterData& filter,
                                              QSize size, int quality, int engines)
{
    RenderParts parts;
    parts.engines = engines;
    const media::MovieAsset input = media::MovieAsset::file(effectsPath);

    Stopwatch stopwatch;
    auto iterator = MovieFrameIterator::iteratorWithAsset(input);
    std::vector<media::Frame> decoded;
    while (!iterator->isDone()) {
        media::Frame frame = iterator->copyNextSample();
        if (frame.isNull())
            break;
        decoded.push_back(std::move(frame));
    }
    parts.decode = stopwatch.read();
    if (iterator->error() || decoded.empty())
        return std::nullopt;

    // The frames the render keeps: long back-and-forth loops leave out every fourth after the first.
    const bool drop = cine.loop == 1 && iterator->movieNumFrames() > 120;
    std::vector<media::Frame> kept;
    std::vector<media::MediaTime> times;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (drop && i != 0 && i % 4 == 0)
            continue;
        kept.push_back(decoded[i]);
        times.push_back(decoded[i].time());
    }
    decoded.clear();
    parts.kept = int(kept.size());

    std::vector<media::Frame> filtered;
    stopwatch = {};
    if (!filterFrames(filter, size, kept, 1, filtered))
        return std::nullopt;
    parts.filterOne = stopwatch.read();
    const char* const paths[] = {"gpu", "processor"};
    for (int path = 0; path < 2; ++path) {
        preferFilterPath(paths[path]);
        for (const bool areas : {true, false}) {
            stopwatch = {};
            if (!filterFrames(filter, size, kept, 1, filtered, areas))
                return std::nullopt;
            (areas ? parts.filterOneOn : parts.filterWholeOn)[path] = stopwatch.read();
        }
    }
    preferFilterPath(nullptr);
    stopwatch = {};
    if (!filterFrames(filter, size, kept, engines, filtered))
        return std::nullopt;
    parts.filterMany = stopwatch.read();
    kept.clear();

    // The last frame is held to the end of the movie, then the loop lays the frames out.
    if (const media::MediaTime end = iterator->exactMovieDuration(); end > times.back()) {
        filtered.push_back(filtered.back());
        times.push_back(end);
    }
    const SpeedFactor speed = SpeedFactor::fromFloat(cine.speed);
    const std::vector<CineGenerator::LoopSlot> schedule = CineGenerator::loopSchedule(times, cine.loop, speed);
    parts.written = int(schedule.size());
    {
        MivoRealTimeVideoRecorder recorder(quality);
        stopwatch = {};
        recorder.startRecordingWithOrientation(0, cine.recordingCameraType(), QSizeF(size), QTransform());
        for (const CineGenerator::LoopSlot& slot : schedule)
            recorder.addPixelBuffer(filtered[std::size_t(slot.frame)], slot.time);
        recorder.stopRecording();
        parts.encode = stopwatch.read();
        const bool ok = !recorder.error();
        QFile::remove(recorder.outVideoPath());
        if (!ok)
            return std::nullopt;
    }
    filtered.clear();

    // The sound comes after the video in the same iterator: a fresh one is read through its frames untimed.
    auto soundIterator = MovieFrameIterator::iteratorWithAsset(input);
    while (!soundIterator->isDone() && !soundIterator->copyNextSample().isNull()) {
    }
    const auto operation = MovieOperation::operationWithTarget({}, {}, {});
    MivoRealTimeVideoRecorder recorder(quality);
    stopwatch = {};
    recorder.startRecordingWithOrientation(0, cine.recordingCameraType(), QSizeF(size), QTransform());
    AudioProcessor::processAudioFromIterator(*soundIterator, recorder, *operation, speed, cine.audioEffect(), cine.loop);
    recorder.stopRecording();
    parts.sound = stopwatch.read();
    QFile::remove(recorder.outVideoPath());
    return parts;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("movie"), QStringLiteral("The input movie."));
    parser.addPositionalArgument(QStringLiteral("mask"), QStringLiteral("The mask image: black moves, white stays."));
    const QCommandLineOption filterOption(QStringLiteral("filter"), QStringLiteral("Filter name."), QStringLiteral("name"), QStringLiteral("Moscow"));
    const QCommandLineOption loopOption(QStringLiteral("loop-type"), QStringLiteral("0, 1 or 2."), QStringLiteral("type"), QStringLiteral("1"));
    const QCommandLineOption speedOption(QStringLiteral("speed"), QStringLiteral("Duration factor."), QStringLiteral("factor"), QStringLiteral("0.5"));
    const QCommandLineOption soundOption(QStringLiteral("sound"), QStringLiteral("on or off."), QStringLiteral("on|off"), QStringLiteral("on"));
    const QCommandLineOption changeOption(QStringLiteral("change-to"), QStringLiteral("Filter of the filter-only change."), QStringLiteral("name"), QStringLiteral("Paris"));
    parser.addOptions({filterOption, loopOption, speedOption, soundOption, changeOption});
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir home;
    base::setSettingOverride(QStringLiteral("home"), home.path());
    MivoRecacheTempPath();
    MivoDetectDeviceClass();

    QString moviePath;
    QString maskPath;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() >= 2) {
        moviePath = QFileInfo(positional[0]).absoluteFilePath();
        maskPath = QFileInfo(positional[1]).absoluteFilePath();
    } else {
        moviePath = home.filePath(QStringLiteral("input.mov"));
        maskPath = home.filePath(QStringLiteral("mask.png"));
        if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=480x360:rate=30:duration=6", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264", "-preset", "veryfast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1", "-b:a", "64k", "file:" + moviePath}))
            return 1;
        QImage mask(480, 360, QImage::Format_RGB32);
        mask.fill(Qt::white);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(150, 90, 240, 180));
        painter.end();
        mask.save(maskPath);
    }
    const std::optional<media::MovieInfo> info = media::probeMovie(moviePath);
    const QImage mask(maskPath);
    if (!info || !info->hasVideo || mask.isNull()) {
        std::fprintf(stderr, "Cannot read the movie or the mask\n");
        return 1;
    }
    const QSize size = info->naturalSize;
    const FilterData filter(parser.value(filterOption));
    const FilterData changed(parser.value(changeOption));
    const bool sound = parser.value(soundOption) != QLatin1String("off");

    auto cine = std::make_shared<BenchCine>();
    cine->path = moviePath;
    cine->resolution = QSizeF(size);
    cine->loop = parser.value(loopOption).toInt();
    cine->speed = parser.value(speedOption).toFloat();
    cine->effect = sound ? 0 : 1;
    const std::vector<std::shared_ptr<MivoCGPath>> strokes = strokesFromMask(mask, size);

    // Ours: a new generator and the first render with the settings; stabilisation is off, as in the app.
    auto waiter = std::make_shared<FinalMovieWaiter>();
    const double ourCpuStart = cpuSeconds(RUSAGE_SELF);
    const auto ourStart = std::chrono::steady_clock::now();
    const std::shared_ptr<CineGenerator> generator = CineGenerator::generatorWithRezuraviziz(cine);
    generator->addDelegate(waiter);
    generator->setAlwaysDisableStabilisation(true);
    generator->generateFinalMovie(filter, strokes, QTransform());
    const QString finalPath = waiter->wait();
    const double ourSeconds = secondsSince(ourStart);
    const double ourCpu = cpuSeconds(RUSAGE_SELF) - ourCpuStart;
    const double effectsSeconds = std::chrono::duration<double>(waiter->effectsDone - ourStart).count();
    if (finalPath.isEmpty()) {
        std::fprintf(stderr, "The generator failed\n");
        return 1;
    }
    const std::optional<media::MovieInfo> rendered = media::probeMovie(finalPath);
    const QRectF region = generator->maskRegion();

    // A filter-only change re-runs the final render alone: first with the filters forced on GL (as before the
    // processor path), then with the path the engine chooses.
    preferFilterPath("gpu");
    const auto gpuChangeStart = std::chrono::steady_clock::now();
    generator->clearFinalMovie();
    generator->generateFinalMovie(changed);
    const bool gpuChanged = !waiter->wait().isEmpty();
    const double gpuChangeSeconds = secondsSince(gpuChangeStart);
    preferFilterPath(nullptr);
    const double changeCpuStart = cpuSeconds(RUSAGE_SELF);
    const auto changeStart = std::chrono::steady_clock::now();
    generator->clearFinalMovie();
    generator->generateFinalMovie(changed);
    const QString changedPath = waiter->wait();
    const double changeSeconds = secondsSince(changeStart);
    const double changeCpu = cpuSeconds(RUSAGE_SELF) - changeCpuStart;

    // ffmpeg: the same graph in one process.
    const int frames = int(info->videoFrameCount);
    const bool drop = cine->loop == 1 && frames > 120;
    const std::int64_t written = rendered ? rendered->videoFrameCount : 0;
    const int quality = CineGenerator::internalGetQualityLevel(cine->loop == 1 ? int(written + 1) : int(written), region);
    const auto compression = MivoRealTimeVideoRecorder::compressionPropertiesForQuality(quality);
    const QString sizeText = QStringLiteral("%1:%2").arg(size.width()).arg(size.height());
    QString graph = QStringLiteral("[0:v]split=2[cur][head];[head]select='eq(n\\,0)',format=gbrp[first];"
                                   "[cur]format=gbrp[moving];[1:v]scale=%1,format=gray,negate,format=gbrp[mask];"
                                   "[first][moving][mask]maskedmerge[merged];[merged]")
                        .arg(sizeText);
    if (drop)
        graph += QStringLiteral("select='eq(n\\,0)+mod(n\\,4)',");
    const QString curves = base::resourcePath(QStringLiteral("Filters/") + filter.filterFileName() + QStringLiteral(".acv"));
    if (!filter.isRaw() && QFileInfo::exists(curves))
        graph += QStringLiteral("curves=psfile=%1,").arg(quoted(curves));
    graph += QStringLiteral("vignette,setpts=PTS-STARTPTS");
    const QString speed = QString::number(double(cine->speed));
    switch (cine->loop) {
    case 1: graph += QStringLiteral(",split[f][b];[b]reverse[r];[f][r]concat=n=2:v=1:a=0"); break;
    case 2: graph += QStringLiteral(",reverse"); break;
    default: break;
    }
    graph += QStringLiteral(",setpts=%1*PTS[v]").arg(speed);
    const bool withSound = sound && info->hasAudio;
    if (withSound) {
        graph += QStringLiteral(";[0:a]");
        switch (cine->loop) {
        case 1: graph += QStringLiteral("asplit[a1][a2];[a2]areverse[ar];[a1][ar]concat=n=2:v=0:a=1,"); break;
        case 2: graph += QStringLiteral("areverse,"); break;
        default: break;
        }
        graph += QStringLiteral("atempo=%1[a]").arg(1.0 / double(cine->speed));
    }
    // Every frame keeps its time, as the generator writes them.
    QStringList arguments{"-i", "file:" + moviePath, "-i", "file:" + maskPath, "-filter_complex", graph,
                          "-map", "[v]", "-fps_mode", "passthrough"};
    if (withSound)
        arguments << "-map" << "[a]" << "-c:a" << "aac" << "-ac" << "1" << "-b:a" << "64k";
    arguments << "-c:v" << "libx264" << "-preset" << media::WriterSettings().preset << "-pix_fmt" << "yuv420p";
    if (compression)
        arguments << "-b:v" << QString::number(compression->averageBitRate) << "-profile:v" << "main" << "-level" << "4.1";
    const QString ffmpegPath = home.filePath(QStringLiteral("ffmpeg.mov"));
    arguments << "-movflags" << "+faststart" << "file:" + ffmpegPath;
    double ffmpegSeconds = 0;
    const double ffmpegCpuStart = cpuSeconds(RUSAGE_CHILDREN);
    if (!runFfmpeg(arguments, &ffmpegSeconds))
        return 1;
    const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - ffmpegCpuStart;
    const std::optional<media::MovieInfo> reference = media::probeMovie(ffmpegPath);

    std::printf("input: %s, %dx%d, %d frames, %.2f s, %s\n", qPrintable(QFileInfo(moviePath).fileName()), size.width(),
                size.height(), frames, info->duration.seconds(), info->hasAudio ? "with sound" : "silent");
    std::printf("settings: filter \"%s\", loop type %d, speed %s, sound %s; mask region %.0fx%.0f at (%.0f, %.0f); "
                "%lld frames written, quality %d\n",
                qPrintable(filter.filterName()), cine->loop, qPrintable(speed), sound ? "on" : "off", region.width(),
                region.height(), region.x(), region.y(), static_cast<long long>(written), quality);
    std::printf("outputs: generator %lld frames, %.2f s; ffmpeg %lld frames, %.2f s\n", static_cast<long long>(written),
                rendered ? rendered->duration.seconds() : 0.0,
                static_cast<long long>(reference ? reference->videoFrameCount : 0),
                reference ? reference->duration.seconds() : 0.0);
    std::printf("generator, full render (trim, mask effects, final): %8.3f s  (mask effects movie complete after %.3f s)\n",
                ourSeconds, effectsSeconds);
    std::printf("ffmpeg, equivalent filter graph:                     %8.3f s\n", ffmpegSeconds);
    std::printf("ratio generator / ffmpeg:                            %8.2f  (target <= 0.8)\n", ourSeconds / ffmpegSeconds);
    std::printf("filter-only change to \"%s\" (final render only):  %8.3f s  (%.2f of ffmpeg, target <= 0.5)%s\n",
                qPrintable(changed.filterName()), changeSeconds, changeSeconds / ffmpegSeconds,
                changedPath.isEmpty() ? "  FAILED" : "");
    std::printf("  the same change with the filters forced on GL:    %8.3f s  (%.2f of ffmpeg)%s\n", gpuChangeSeconds,
                gpuChangeSeconds / ffmpegSeconds, gpuChanged ? "" : "  FAILED");
    if (changedPath.isEmpty() || !gpuChanged)
        return 1;

    const std::optional<RenderParts> parts =
        measureRenderParts(waiter->effectsPath, *cine, filter, size, quality, kBenchFilterEngines);
    if (!parts) {
        std::fprintf(stderr, "The final render's parts could not be measured\n");
        return 1;
    }
    const double serial = parts->decode.wall + parts->filterMany.wall + parts->encode.wall + parts->sound.wall;
    const double slowest = std::max({parts->decode.wall, parts->filterMany.wall, parts->encode.wall, parts->sound.wall});
    const auto row = [](const char* what, const Stopwatch::Reading& reading) {
        std::printf("    %-44s %7.3f s  (processor %6.3f s)\n", what, reading.wall, reading.cpu);
    };
    std::printf("where the time goes (processor time is of all threads):\n");
    std::printf("  generator: the mask effects movie (written beside the final render) complete after %.3f s, the final"
                " movie after %.3f s; processor %.3f s in all (ffmpeg %.3f s); filter-only change: processor %.3f s\n",
                effectsSeconds, ourSeconds, ourCpu, ffmpegCpu, changeCpu);
    std::printf("  the final render's parts, each alone on the same frames, one after another:\n");
    row("decoding the mask effects movie", parts->decode);
    row(qPrintable(QStringLiteral("filtering %1 kept frames, one engine").arg(parts->kept)), parts->filterOne);
    row(qPrintable(QStringLiteral("filtering them on %1 engines at once").arg(parts->engines)), parts->filterMany);
    row(qPrintable(QStringLiteral("x264 encoding of the %1 final frames").arg(parts->written)), parts->encode);
    row("sound: decode, loop, stretch, encode", parts->sound);

    // The filters alone against ffmpeg's curves and vignette on the same frames.
    const std::optional<double> ffmpegFilters =
        ffmpegFilterSeconds(waiter->effectsPath, QFileInfo::exists(curves) && !filter.isRaw() ? curves : QString(), drop);
    if (!ffmpegFilters) {
        std::fprintf(stderr, "ffmpeg's filters could not be measured\n");
        return 1;
    }
    std::printf("filters alone on the %d kept frames (engine path chosen here: %s; the machine's load makes these noisy, "
                "compare the ratios of one run):\n",
                parts->kept, FilterEngine::preferredPathFor(softwareGl(), QString()) == FilterEngine::Path::Processor
                                 ? "processor" : "gpu");
    std::printf("    ffmpeg curves and vignette (filtered less plain decoding)  %7.3f s\n", *ffmpegFilters);
    const char* const pathNames[] = {"GL", "processor"};
    for (int path = 0; path < 2; ++path) {
        std::printf("    %-9s as the render does (changed areas) %7.3f s  ffmpeg / engine %5.2f;  whole frames %7.3f s"
                    "  ffmpeg / engine %5.2f  (target >= 1)\n",
                    pathNames[path], parts->filterOneOn[path].wall, *ffmpegFilters / parts->filterOneOn[path].wall,
                    parts->filterWholeOn[path].wall, *ffmpegFilters / parts->filterWholeOn[path].wall);
    }
    std::printf("filter-only change, ratio to ffmpeg: GL %.2f, chosen path %.2f (target <= 0.5)\n",
                gpuChangeSeconds / ffmpegSeconds, changeSeconds / ffmpegSeconds);
    std::printf("  sum of the parts %.3f s, the slowest %.3f s; the filter-only change (the final render alone) took %.2f of"
                " the sum and %.2f of the slowest. No final render beats the encoding alone: %.2f of ffmpeg\n",
                serial, slowest, changeSeconds / serial, changeSeconds / slowest, parts->encode.wall / ffmpegSeconds);
    return 0;
}
