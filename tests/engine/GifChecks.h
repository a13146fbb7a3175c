#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

// What the ffmpeg command makes of a GIF: its frames' delays (centiseconds) in one pass, and how many
// frames it plays when asked for more than that while honouring the loop count.
struct FfmpegGifInfo {
    std::vector<int> delays;
    int framesPlayedWhenLooping = 0;
    QString errors;
};
FfmpegGifInfo ffmpegGifInfo(const QString& path, int framesToAsk);

// Runs the ffmpeg command quietly with these arguments; true when it succeeded.
bool runFfmpeg(const QStringList& arguments);
// A frame as the ffmpeg command shows it (turned as its display matrix says).
QImage ffmpegFrame(const QString& path, int index);
// Peak signal-to-noise ratio of b against a over red, green and blue, in dB; 0 for different sizes.
double psnr(const QImage& a, const QImage& b);
