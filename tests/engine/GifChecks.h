#pragma once

#include <QString>

#include <vector>

// What the ffmpeg command makes of a GIF: its frames' delays (centiseconds) in one pass, and how many
// frames it plays when asked for more than that while honouring the loop count.
struct FfmpegGifInfo {
    std::vector<int> delays;
    int framesPlayedWhenLooping = 0;
    QString errors;
};
FfmpegGifInfo ffmpegGifInfo(const QString& path, int framesToAsk);
