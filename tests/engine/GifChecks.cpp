/*
 * Runs the ffmpeg and ffprobe command-line tools as child processes, so tests can check written
 * GIFs and movies against a second decoder. A shared runner collects standard output, appends
 * standard error to an optional string and reports success. The helpers turn that text or PNG
 * output into frame delays, played-frame counts and images, and a peak signal-to-noise ratio
 * compares two pictures.
 */
#include "tests/engine/GifChecks.h"

#include <QProcess>

#include <cmath>

namespace {

QByteArray run(const QString& program, const QStringList& arguments, QString* errors = nullptr, bool* ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // Waits at most 60 s. Success needs the process to finish, exit normally and return code 0;
    // whatever output was read is returned either way.
    const bool finished = process.waitForFinished(60000);
    if (errors)
        *errors += QString::fromUtf8(process.readAllStandardError());
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

}

FfmpegGifInfo ffmpegGifInfo(const QString& path, int framesToAsk)
{
    FfmpegGifInfo info;
    const QString packets = QString::fromUtf8(run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                              "packet=duration_time", "-of", "csv=p=0", path},
                                                  &info.errors));
    for (const QString& line : packets.split('\n', Qt::SkipEmptyParts))
        info.delays.push_back(int(std::lround(line.trimmed().toDouble() * 100)));
    const QString frames = QString::fromUtf8(run("ffmpeg", {"-v", "error", "-ignore_loop", "0", "-i", path, "-frames:v",
                                                            QString::number(framesToAsk), "-f", "framecrc", "-"},
                                                 &info.errors));
    // framecrc writes one line per decoded frame after its '#' header lines, so counting the other
    // lines counts the frames played.
    for (const QString& line : frames.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith('#'))
            ++info.framesPlayedWhenLooping;
    return info;
}

bool runFfmpeg(const QStringList& arguments)
{
    bool ok = false;
    run("ffmpeg", QStringList{"-v", "error", "-y"} + arguments, nullptr, &ok);
    return ok;
}

QImage ffmpegFrame(const QString& path, int index)
{
    // Read back through a PNG so the turned size comes with the picture.
    const QByteArray png = run("ffmpeg", {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index),
                                          "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-"});
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

double psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double error = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (int shift : {0, 8, 16}) {
                // Shifts 0, 8 and 16 take blue, green and red; alpha is left out.
                const double d = int((p[col] >> shift) & 0xff) - int((q[col] >> shift) & 0xff);
                error += d * d;
            }
    }
    const double mse = error / (3.0 * x.width() * x.height());
    // Identical images have no error and get 99. An error of 1 on every channel gives
    // 10·log10(65025), about 48.1 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}
