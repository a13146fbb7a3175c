#include "platform/base/Settings.h"
#include "platform/media/Frame.h"
#include "platform/media/MovieWriter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/engine/MovieOperation.h"

#include <opencv2/imgproc.hpp>

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <sys/resource.h>

// Measures the stabilise stage on a synthetic shaky clip whose motion is known, against ffmpeg's vid.stab filters
// (vidstabdetect, then vidstabtransform, both holding the first frame still as the stage does) on the same clip in
// the same run: frames per second of each, and the residual shake of each result in pixels.
//
//   bench_stabilise [--frames 120] [--shake 8]
//
// The clip is a still scene of coloured blocks filmed by a camera that wanders by up to `shake` pixels each way, to
// fractions of a pixel, 480 x 360 at 30 fps, written losslessly. The residual of a movie is, for every frame, how far
// the middle of the picture lies from where it is in the movie's first frame (normalised correlation, to a fraction
// of a pixel); the same measure of the shaky clip itself is compared with its known motion, to show how far the measure
// can be trusted.

namespace {

constexpr int width = 480;
constexpr int height = 360;
constexpr int margin = 40;   // scene pixels around the picture, so the camera never sees past the scene

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double cpuSecondsOfChildren()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    const bool ok = ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
    return ok;
}

// Coloured blocks of random sizes and colours, softened a little: a scene full of corners and texture.
cv::Mat blockScene()
{
    std::mt19937 random(7);
    cv::Mat scene(height + 2 * margin, width + 2 * margin, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    for (int i = 0; i < 3000; ++i) {
        const int w = 4 + int(random() % 28), h = 4 + int(random() % 28);
        const cv::Rect block(int(random() % unsigned(scene.cols)), int(random() % unsigned(scene.rows)), w, h);
        scene(block & cv::Rect(0, 0, scene.cols, scene.rows))
            .setTo(cv::Scalar(double(random() % 256), double(random() % 256), double(random() % 256), 255));
    }
    cv::GaussianBlur(scene, scene, cv::Size(3, 3), 0.7);
    return scene;
}

// A camera that wanders smoothly and jitters: a random walk pulled back to the middle, within `shake` pixels. Each
// offset is where the picture's top-left corner lies in the scene, from the margin's corner.
std::vector<cv::Point2d> shakyOffsets(int frames, double shake)
{
    std::mt19937 random(11);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<cv::Point2d> offsets;
    double x = 0, y = 0, vx = 0, vy = 0;
    for (int i = 0; i < frames; ++i) {
        vx = 0.7 * vx - 0.08 * x + shake / 8 * step(random);
        vy = 0.7 * vy - 0.08 * y + shake / 8 * step(random);
        x = std::clamp(x + vx, -shake, shake);
        y = std::clamp(y + vy, -shake, shake);
        offsets.emplace_back(x, y);
    }
    return offsets;
}

// The shaky clip, written losslessly as the stages write their movies.
bool writeShakyClip(const QString& path, const cv::Mat& scene, const std::vector<cv::Point2d>& offsets)
{
    media::WriterSettings settings;
    settings.size = QSize(width, height);
    settings.lossless = true;
    settings.preset = QStringLiteral("ultrafast");
    media::MediaError error;
    auto writer = media::MovieWriter::create(path, settings, &error);
    if (!writer)
        return false;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Picture point p shows scene point p + margin + offset, between pixels when the offset is fractional.
        const cv::Matx23d toScene(1, 0, margin + offsets[i].x, 0, 1, margin + offsets[i].y);
        cv::Mat picture;
        cv::warpAffine(scene, picture, toScene, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        const QImage image(picture.data, picture.cols, picture.rows, int(picture.step), QImage::Format_ARGB32_Premultiplied);
        if (!writer->appendFrame(media::Frame::fromImage(image), media::MediaTime::make(std::int64_t(i), 30)))
            return false;
    }
    return writer->finish();
}

std::vector<cv::Mat> greyFrames(const QString& path)
{
    std::vector<cv::Mat> frames;
    const auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path));
    while (!iterator->isDone()) {
        const media::Frame frame = iterator->copyNextSample();
        if (frame.isNull())
            break;
        const cv::Mat bgra(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.bits()),
                           std::size_t(frame.stride()));
        cv::Mat grey;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        grey.convertTo(grey, CV_32F);
        frames.push_back(grey);
    }
    return frames;
}

// The middle of the picture, where no stabiliser leaves a border for shakes this small.
const cv::Rect window(width / 5, height / 5, width * 3 / 5, height * 3 / 5);

// Where the content of the first frame's window lies in `frame`, relative to the window: the best normalised
// correlation of the window over the frame, refined to a fraction of a pixel by a parabola through the peak and its
// neighbours.
cv::Point2d measuredShift(const cv::Mat& first, const cv::Mat& frame)
{
    cv::Mat scores;
    cv::matchTemplate(frame, first(window), scores, cv::TM_CCOEFF_NORMED);
    cv::Point peak;
    cv::minMaxLoc(scores, nullptr, nullptr, nullptr, &peak);
    const auto refine = [&](int at, int limit, auto score) {
        if (at <= 0 || at >= limit - 1)
            return double(at);
        const double left = score(at - 1), middle = score(at), right = score(at + 1);
        const double curvature = left - 2 * middle + right;
        return curvature < 0 ? at + 0.5 * (left - right) / curvature : double(at);
    };
    const double x = refine(peak.x, scores.cols, [&](int i) { return double(scores.at<float>(peak.y, i)); });
    const double y = refine(peak.y, scores.rows, [&](int i) { return double(scores.at<float>(i, peak.x)); });
    return {x - window.x, y - window.y};
}

struct Residual {
    double mean = 0;
    double max = 0;
    int frames = 0;
};

// The shake left in a movie: how far each frame's content lies from where it is in the first frame.
Residual residualShake(const std::vector<cv::Mat>& frames)
{
    Residual residual;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double d = cv::norm(measuredShift(frames.front(), frames[i]));
        residual.mean += d;
        residual.max = std::max(residual.max, d);
    }
    residual.frames = int(frames.size());
    if (frames.size() > 1)
        residual.mean /= double(frames.size() - 1);
    return residual;
}

// How far the measure strays from the known motion of the shaky clip: the first frame's content lies in frame i
// moved by offset_0 - offset_i.
Residual measureError(const std::vector<cv::Mat>& frames, const std::vector<cv::Point2d>& offsets)
{
    Residual error;
    const std::size_t n = std::min(frames.size(), offsets.size());
    for (std::size_t i = 1; i < n; ++i) {
        const double d = cv::norm(offsets[0] - offsets[i] - measuredShift(frames.front(), frames[i]));
        error.mean += d;
        error.max = std::max(error.max, d);
    }
    error.frames = int(n);
    if (n > 1)
        error.mean /= double(n - 1);
    return error;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Frames in the clip."), QStringLiteral("count"), QStringLiteral("120"));
    const QCommandLineOption shakeOption(QStringLiteral("shake"), QStringLiteral("Largest camera offset in pixels."), QStringLiteral("pixels"), QStringLiteral("8"));
    parser.addOptions({framesOption, shakeOption});
    parser.addHelpOption();
    parser.process(app);
    const int frameCount = std::max(2, parser.value(framesOption).toInt());
    const double shake = std::clamp(parser.value(shakeOption).toDouble(), 0.0, double(margin) - 5);

    QTemporaryDir home;
    base::setSettingOverride(QStringLiteral("home"), home.path());
    MivoRecacheTempPath();
    MivoDetectDeviceClass();

    const std::vector<cv::Point2d> offsets = shakyOffsets(frameCount, shake);
    const QString shakyPath = home.filePath(QStringLiteral("shaky.mov"));
    if (!writeShakyClip(shakyPath, blockScene(), offsets)) {
        std::fprintf(stderr, "Cannot write the shaky clip\n");
        return 1;
    }

    // Ours: the stabilise stage's body on the clip, as the generator runs it.
    MovieOperationData data;
    data.sourceMoviePath = shakyPath;
    data.videoResolution = QSizeF(width, height);
    data.recordingCameraType = 2;
    const auto operation = MovieOperation::operationWithTarget({}, {}, data);
    double cpuStart = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    CineGenerator::generateStabilizedMovieOperation(*operation);
    const double ourSeconds = secondsSince(start);
    const double ourCpu = cpuSeconds() - cpuStart;
    const std::optional<StageOutput> output = operation->takeOutput();
    if (!output || output->moviePath.isEmpty()) {
        std::fprintf(stderr, "The stabilise stage failed\n");
        return 1;
    }

    // ffmpeg: detection, then the transform, both against the first frame, without zoom, written losslessly too.
    const QString transforms = home.filePath(QStringLiteral("transforms.trf"));
    const QString ffmpegPath = home.filePath(QStringLiteral("vidstab.mov"));
    cpuStart = cpuSecondsOfChildren();
    start = std::chrono::steady_clock::now();
    if (!runFfmpeg({"-i", "file:" + shakyPath, "-vf", QStringLiteral("vidstabdetect=tripod=1:result='%1'").arg(transforms),
                    "-f", "null", "-"}))
        return 1;
    const double detectSeconds = secondsSince(start);
    if (!runFfmpeg({"-i", "file:" + shakyPath, "-vf",
                    QStringLiteral("vidstabtransform=tripod=1:input='%1':optzoom=0:crop=black:interpol=bilinear").arg(transforms),
                    "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "file:" + ffmpegPath}))
        return 1;
    const double ffmpegSeconds = secondsSince(start);
    const double ffmpegCpu = cpuSecondsOfChildren() - cpuStart;

    const std::vector<cv::Mat> shaky = greyFrames(shakyPath);
    const Residual trust = measureError(shaky, offsets);
    const Residual before = residualShake(shaky);
    const Residual ours = residualShake(greyFrames(output->moviePath));
    const Residual theirs = residualShake(greyFrames(ffmpegPath));
    QFile::remove(output->moviePath);

    std::printf("clip: %d x %d, %d frames at 30 fps, the camera moved by up to %.1f px each way\n", width,
                height, frameCount, shake);
    std::printf("measure: its error against the known motion: mean %.3f px, worst %.3f px\n", trust.mean, trust.max);
    std::printf("shake of the clip itself:            mean %6.3f px, worst %6.3f px\n", before.mean, before.max);
    std::printf("left by the stabilise stage:         mean %6.3f px, worst %6.3f px  (%d frames)\n", ours.mean, ours.max,
                ours.frames);
    std::printf("left by vidstabdetect+transform:     mean %6.3f px, worst %6.3f px  (%d frames)\n", theirs.mean,
                theirs.max, theirs.frames);
    std::printf("stabilise stage:  %7.3f s, %6.1f frames/s  (processor %.3f s)\n", ourSeconds, frameCount / ourSeconds,
                ourCpu);
    std::printf("ffmpeg vid.stab:  %7.3f s, %6.1f frames/s  (processor %.3f s; detection %.3f s)\n", ffmpegSeconds,
                frameCount / ffmpegSeconds, ffmpegCpu, detectSeconds);
    std::printf("ratio stabilise stage / ffmpeg:      time %.2f, residual %.2f\n", ourSeconds / ffmpegSeconds,
                theirs.mean > 0 ? ours.mean / theirs.mean : 0.0);
    return 0;
}
