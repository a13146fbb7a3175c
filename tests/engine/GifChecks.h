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

// Writes an H.264 QuickTime movie with the ffmpeg command from a lavfi video source (none: no video) and
// further inputs (for example "-f lavfi -i sine=d=2" for sound).
bool makeTestMovie(const QString& path, const QString& videoSource, const QStringList& extraInputs = {});
// A copy of a movie whose video track is to be shown turned by degrees.
bool rotateTestMovie(const QString& from, const QString& to, int degrees);
// A frame as the ffmpeg command shows it (turned as its display matrix says).
QImage ffmpegFrame(const QString& path, int index);
// Peak signal-to-noise ratio of b against a over red, green and blue, in dB; 0 for different sizes.
double psnr(const QImage& a, const QImage& b);
