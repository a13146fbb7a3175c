#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MovieExport.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <vector>

// Turns an animated GIF into a 480 x 360 movie: each frame drawn over the ones before it, fitted and centred on
// black, at 100 / (mean delay in hundredths) frames per second (20 when every delay is 0, or the mean is below
// the 2 hundredths viewers honour). Refuses, before decoding, a file above maxFileBytes or a screen above 4096
// pixels a side; a GIF without a frame gives nothing. The file is decoded frame by frame into one canvas, so
// memory stays bounded whatever the frame count (up to maxFrames are used). Blocks its (background) thread;
// `job` (optional) cancels it and receives its progress, within the job's current step: reading the frames'
// delays fills the first quarter, drawing and writing them the rest.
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
    static GifMovie convertGifAtPath(const QString& gifPath, media::ExportProgress* job = nullptr);
    // Tests only: runs on the converting thread after each frame is written, with the count written so far.
    static void setFrameHookForTesting(std::function<void(int framesWritten)> hook);
};

// Brings an imported movie to the capture size: turned upright first when its picture is taller than wide,
// scaled to cover the target and cut evenly, as long as its video track. Writes a movie of its own in the
// temporary folder, so imports never share a file; the output is removed when the export fails or `job`
// cancels it. `job` (optional) also receives the export's progress. The transform is the one to keep as the
// cine's recording transform.
struct ImportedMovie {
    QString path;                 // empty on failure
    media::MediaError error;
    QTransform recordingTransform;
};
// maxSeconds > 0 keeps only the movie's first maxSeconds.
ImportedMovie MivoDownscaleImportedMovie(const QString& path, QSizeF target, media::ExportProgress* job = nullptr,
                                         double maxSeconds = 0);
