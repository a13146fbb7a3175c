/*
 * The engine is built from the named filter's program at the frame size, and each in-memory frame
 * is pushed through it. One read-back byte per frame goes into a checksum, and the first frame's
 * time is split off as set-up. The same frames are then written as packed raw BGRA to a temporary
 * folder and handed to the ffmpeg command. Its result counts only if it exits cleanly and writes
 * exactly as many bytes as went in. Any failure prints to stderr, where it prints at all, and
 * exits with 1.
 */
#include "platform/base/Paths.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/engine/FilterEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

// Renders 150 frames of 480 × 360 through the "Moscow" filter (tone curve, HSV pass, vignette) with read-back,
// then has the ffmpeg command run its curves filter with the same curve file and a vignette over the same
// frames, and prints both times and their ratio.

namespace {

constexpr int frameWidth = 480;
constexpr int frameHeight = 360;
constexpr int frameCount = 150;

// Moving colour gradients with a little texture, so no two frames are alike.
media::Frame syntheticFrame(int index)
{
    media::Frame frame = media::Frame::allocate(frameWidth, frameHeight);
    // The phase moves 0.07 radians a frame, so every wave drifts between frames.
    const double phase = index * 0.07;
    for (int y = 0; y < frameHeight; ++y) {
        std::uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < frameWidth; ++x) {
            const double u = double(x) / frameWidth;
            const double v = double(y) / frameHeight;
            // Each channel is 127 ± 120, so values stay within 7 to 247 and the cast to uint8_t
            // never wraps.
            row[x * 4] = std::uint8_t(127 + 120 * std::sin(u * 5 + phase));
            row[x * 4 + 1] = std::uint8_t(127 + 120 * std::cos(v * 7 - phase + u * 3));
            row[x * 4 + 2] = std::uint8_t(127 + 120 * std::sin((u + v) * 9 + phase * 2));
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A filter option value quoted for a filter graph.
QString quotedOption(QString value)
{
    // The value is wrapped in single quotes, and each quote inside becomes '\'' (close, escaped
    // quote, reopen): a'b becomes 'a'\''b'.
    return QLatin1Char('\'') + value.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<media::Frame> frames;
    for (int i = 0; i < frameCount; ++i)
        frames.push_back(syntheticFrame(i));

    const FilterData filter(QStringLiteral("Moscow"));
    // The clock starts before the engine is built, so set-up includes compiling the program.
    const auto engineStart = std::chrono::steady_clock::now();
    auto engine = FilterEngine::filterEngineWithProgram(filter.programWithResolution(QSize(frameWidth, frameHeight)));
    if (!engine) {
        std::fprintf(stderr, "No GPU filter engine\n");
        return 1;
    }
    std::size_t checksum = 0;
    double setUpSeconds = 0;
    for (const media::Frame& frame : frames) {
        const media::Frame filtered = engine->applyFilterOnPixelBuffer(frame);
        if (filtered.isNull()) {
            std::fprintf(stderr, "The filter engine failed\n");
            return 1;
        }
        // Reading one byte of each result keeps the read-back in use. The byte is at offset
        // frameWidth * 2, which is pixel 240 of the middle row, the frame's centre.
        checksum += filtered.scanLine(frameHeight / 2)[frameWidth * 2];
        if (setUpSeconds == 0)   // the first frame builds the shaders
            setUpSeconds = secondsSince(engineStart);
    }
    const double engineSeconds = secondsSince(engineStart);
    // The per-frame time averages the remaining 149 frames, leaving out the first frame's set-up.
    const double frameSeconds = (engineSeconds - setUpSeconds) / (frameCount - 1);

    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("frames.bgra"));
    const QString output = folder.filePath(QStringLiteral("filtered.bgra"));
    QFile raw(input);
    if (!folder.isValid() || !raw.open(QIODevice::WriteOnly))
        return 1;
    for (const media::Frame& frame : frames) {
        for (int y = 0; y < frameHeight; ++y)
            raw.write(reinterpret_cast<const char*>(frame.scanLine(y)), frameWidth * 4);
    }
    raw.close();

    const QString curveFile = base::resourcePath(QStringLiteral("Filters/Moscow.acv"));
    const QString size = QStringLiteral("%1x%2").arg(frameWidth).arg(frameHeight);
    // The "file:" prefix makes ffmpeg treat each path as a plain file, whatever characters it
    // holds.
    const QStringList arguments{
        "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i", "file:" + input,
        "-vf", "curves=psfile=" + quotedOption(curveFile) + ",vignette",
        "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "file:" + output};
    QProcess ffmpeg;
    const auto ffmpegStart = std::chrono::steady_clock::now();
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // The wait is up to 600000 ms, ten minutes, before the run is counted as failed.
    const bool finished = ffmpeg.waitForFinished(600000);
    const double ffmpegSeconds = secondsSince(ffmpegStart);
    // The expected size is 150 x 480 x 360 x 4 = 103,680,000 bytes. A short or missing output is a
    // failure even when the exit code is 0.
    const qint64 expectedBytes = qint64(frameCount) * frameWidth * frameHeight * 4;
    if (!finished || ffmpeg.exitCode() != 0 || QFile(output).size() != expectedBytes) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return 1;
    }

    std::printf("%d frames of %dx%d through \"%s\" (tone curve, HSV pass, vignette), read back (checksum %zu)\n",
                frameCount, frameWidth, frameHeight, qPrintable(filter.filterName()), checksum);
    std::printf("filter engine:              %8.3f s  (set-up and first frame %.0f ms, then %.2f ms a frame)\n",
                engineSeconds, setUpSeconds * 1000, frameSeconds * 1000);
    std::printf("ffmpeg curves + vignette:   %8.3f s  (%.2f ms a frame, process start included)\n", ffmpegSeconds,
                ffmpegSeconds * 1000 / frameCount);
    // A ratio above 1 means the engine was faster. The engine figure includes its set-up, and
    // ffmpeg's includes its process start.
    std::printf("ratio ffmpeg / engine:      %8.2f\n", ffmpegSeconds / engineSeconds);
    return 0;
}
