#pragma once

#include "platform/media/MediaError.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <vector>

// Turns an animated GIF into a 480 x 360 movie: each frame drawn over the ones before it, fitted and centred on
// black, at 100 / (mean delay in hundredths) frames per second (20 when every delay is 0). Refuses, before
// decoding, a file above maxFileBytes or a screen above 4096 pixels a side; a GIF without a frame gives nothing.
// The file is read from disk as giflib decodes it. Blocks its (background) thread.
struct GifMovie {
    QString path;        // empty on failure
    double framesPerSecond = 0;
    int frames = 0;
};
class GifFrameLoader {
public:
    static constexpr qint64 maxFileBytes = qint64(32) << 20;
    static constexpr int maxFrames = 600;
    // The frame rate of a GIF whose frames wait these many hundredths of a second.
    static double framesPerSecondForDelays(const std::vector<int>& delays);
    static GifMovie convertGifAtPath(const QString& gifPath);
};

// Brings an imported movie to the capture size: turned upright first when its picture is taller than wide,
// scaled to cover the target and cut evenly. Writes outputName in the temporary folder; the output is removed
// when the export fails. The transform is the one to keep as the cine's recording transform.
struct ImportedMovie {
    QString path;                 // empty on failure
    media::MediaError error;
    QTransform recordingTransform;
};
ImportedMovie MivoDownscaleImportedMovie(const QString& path, QSizeF target, const std::function<void(float)>& progress = {});
