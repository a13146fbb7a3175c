// Writes a cinemagraph GIF of 180 frames whose 200 x 150 region moves over a still first frame, with our
// quantiser and GIF writer, and in the same run the ffmpeg command's palettegen/paletteuse GIF of the same
// frames; prints time, size and PSNR against the source frames for both.
//
//   bench_gif [movie]    frames come from the movie, or from synthetic sources when none is given

#include "platform/graphics/GifReader.h"
#include "rezuraviziz/engine/CineGifBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// 180 frames at 30 a second make 6 seconds of animation.
constexpr int kWidth = 480, kHeight = 360, kFrames = 180, kRate = 30;
// The region is centred: (480 − 200) / 2 = 140 and (360 − 150) / 2 = 105, so it covers x 140–339
// and y 105–254.
const QRect kRegion(140, 105, 200, 150);

// Decodes kFrames BGRA frames of kWidth x kHeight with the ffmpeg command.
std::vector<QImage> decodeFrames(const QStringList& input)
{
    QProcess ffmpeg;
    QStringList args{"-v", "error"};
    // The frames are scaled, resampled to 30 fps, and sent to standard output as raw BGRA.
    args << input << "-frames:v" << QString::number(kFrames) << "-vf"
         << QStringLiteral("scale=%1:%2,fps=%3").arg(kWidth).arg(kHeight).arg(kRate) << "-pix_fmt" << "bgra"
         << "-f" << "rawvideo" << "-";
    ffmpeg.start("ffmpeg", args);
    // Neither the exit code nor stderr is checked. A short output simply yields fewer frames,
    // which run reports.
    ffmpeg.waitForFinished(-1);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    std::vector<QImage> frames;
    const qsizetype frameBytes = qsizetype(kWidth) * kHeight * 4;
    // Only whole frames are taken, and a trailing partial frame is dropped. copy() gives each
    // image its own pixels, since raw is freed on return.
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        frames.push_back(QImage(reinterpret_cast<const uchar*>(raw.constData() + at), kWidth, kHeight,
                                QImage::Format_RGB32).copy());
    return frames;
}

// What a cinemagraph shows: the first frame everywhere, the current frame inside the region.
std::vector<QImage> composite(const std::vector<QImage>& frames)
{
    std::vector<QImage> out;
    for (const QImage& frame : frames) {
        // Every composite starts from the first frame. Only rows 105 to 254 get 800 bytes, from
        // byte 560, of the current frame.
        QImage still = frames.front().copy();
        for (int y = kRegion.top(); y <= kRegion.bottom(); ++y)
            std::memcpy(still.scanLine(y) + kRegion.x() * 4, frame.constScanLine(y) + kRegion.x() * 4,
                        size_t(kRegion.width()) * 4);
        out.push_back(still);
    }
    return out;
}

double psnr(const QString& gifPath, const std::vector<QImage>& source)
{
    const auto gif = graphics::readGif(gifPath);
    // An unreadable GIF, or one with a different frame count, scores 0.
    if (!gif || gif->frames.size() != source.size())
        return 0;
    double error = 0, samples = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const QImage decoded = gif->frames[i].image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y) {
            const uchar* a = source[i].constScanLine(y);
            const uchar* b = decoded.constScanLine(y);
            for (int x = 0; x < kWidth * 4; ++x) {
                // Every fourth byte is the unused alpha byte of RGB32 and is left out of the
                // error.
                if ((x & 3) == 3)
                    continue;
                const double d = double(a[x]) - double(b[x]);
                error += d * d;
                samples += 1;
            }
        }
    }
    // The score is 10·log10(255² / mean squared error): a mean error of 25 gives about 34.15 dB.
    // Identical pixels score 99.
    return error > 0 ? 10 * std::log10(255.0 * 255.0 * samples / error) : 99;
}

void run(const char* name, const QStringList& input, const QTemporaryDir& dir)
{
    const std::vector<QImage> frames = decodeFrames(input);
    if (int(frames.size()) != kFrames) {
        std::printf("%s: could not decode %d frames (got %zu)\n", name, kFrames, frames.size());
        return;
    }
    const std::vector<QImage> source = composite(frames);
    // The duration is 180 / 30 = 6 seconds.
    const double duration = double(kFrames) / kRate;

    const QString ours = dir.filePath(QStringLiteral("%1-ours.gif").arg(name));
    QElapsedTimer timer;
    timer.start();
    CineGifBuilder builder(kRegion, 0);
    // The builder gets the raw decoded frames, while ffmpeg below gets the composites. Both GIFs
    // are scored against the composites.
    for (const QImage& frame : frames)
        builder.addFrame(frame);
    QString error;
    const bool written = builder.finish(ours, dir.filePath("tmp.gif"), duration, &error);
    const double ourTime = timer.nsecsElapsed() / 1e9;
    if (!written) {
        std::printf("%s: our GIF failed: %s\n", name, qPrintable(error));
        return;
    }

    const QString raw = dir.filePath("frames.raw");
    {
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        for (const QImage& frame : source)
            file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    }
    const QString theirs = dir.filePath(QStringLiteral("%1-ffmpeg.gif").arg(name));
    timer.restart();
    // bgr0 matches the byte order of the RGB32 images as written, with the fourth byte ignored.
    // palettegen builds one palette from the whole stream, paletteuse maps each frame to it, and
    // -loop 0 loops forever.
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                                 QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kRate), "-i",
                                 raw, "-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse",
                                 "-loop", "0", theirs});
    const double ffmpegTime = timer.nsecsElapsed() / 1e9;

    const qint64 ourSize = QFileInfo(ours).size(), ffmpegSize = QFileInfo(theirs).size();
    const double ourPsnr = psnr(ours, source), ffmpegPsnr = psnr(theirs, source);
    std::printf("%-10s ours   %7.3f s %9lld bytes  PSNR %6.2f dB\n", name, ourTime, ourSize, ourPsnr);
    std::printf("%-10s ffmpeg %7.3f s %9lld bytes  PSNR %6.2f dB\n", name, ffmpegTime, ffmpegSize, ffmpegPsnr);
    // A time or size ratio below 1, or a positive PSNR difference, favours our writer.
    std::printf("%-10s ratio  time %.2f  size %.2f  PSNR %+.2f dB\n\n", name, ourTime / ffmpegTime,
                double(ourSize) / double(ffmpegSize), ourPsnr - ffmpegPsnr);
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Given a movie, only that source is measured. Otherwise three synthetic sources of the same
    // size and rate run in turn.
    if (argc > 1) {
        run("movie", {"-i", QString::fromLocal8Bit(argv[1])}, dir);
        return 0;
    }
    const QString size = QStringLiteral("%1x%2").arg(kWidth).arg(kHeight);
    run("testsrc2", {"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=%1:r=%2").arg(size).arg(kRate)}, dir);
    run("gradients", {"-f", "lavfi", "-i",
                      QStringLiteral("gradients=s=%1:r=%2:speed=0.05,noise=alls=4:allf=t").arg(size).arg(kRate)}, dir);
    run("mandelbrot", {"-f", "lavfi", "-i", QStringLiteral("mandelbrot=s=%1:r=%2").arg(size).arg(kRate)}, dir);
    return 0;
}
