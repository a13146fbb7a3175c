#include "tests/engine/GifChecks.h"

#include <QProcess>

#include <cmath>

namespace {

QString run(const QString& program, const QStringList& arguments, QString* errors)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (errors)
        *errors += QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

}

FfmpegGifInfo ffmpegGifInfo(const QString& path, int framesToAsk)
{
    FfmpegGifInfo info;
    const QString packets = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=duration_time", "-of", "csv=p=0", path}, &info.errors);
    for (const QString& line : packets.split('\n', Qt::SkipEmptyParts))
        info.delays.push_back(int(std::lround(line.trimmed().toDouble() * 100)));
    const QString frames = run("ffmpeg", {"-v", "error", "-ignore_loop", "0", "-i", path, "-frames:v",
                                          QString::number(framesToAsk), "-f", "framecrc", "-"}, &info.errors);
    for (const QString& line : frames.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith('#'))
            ++info.framesPlayedWhenLooping;
    return info;
}
