#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MovieAsset.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <atomic>
#include <optional>

namespace media {

struct ExportSettings {
    // The output's size; empty keeps the source's natural size.
    QSize renderSize;
    // Places the source's pixels in the output (scale, crop, turn); identity draws them as stored.
    QTransform frameTransform;
    // The output's display transform; unset keeps the source's when frameTransform is the identity and
    // writes none otherwise.
    std::optional<QTransform> displayTransform;
    std::int64_t videoBitRate = 0;   // 0: the encoder's defaults
    // A constant frame interval: each output frame shows the source frame on screen at its time. Unset
    // keeps the source's frame times.
    std::optional<MediaTime> frameDuration;
    bool includeSound = true;
};

// Progress and cancellation of a running export, shared with the thread that runs it.
class ExportProgress {
public:
    float fraction() const { return m_fraction.load(); }
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled.load(); }

    void setFraction(float fraction) { m_fraction = fraction; }

private:
    std::atomic<float> m_fraction = 0.0f;
    std::atomic<bool> m_cancelled = false;
};

// Writes an asset anew as a QuickTime movie (H.264, AAC mono 44.1 kHz) at `outputPath`, on the calling
// thread: trims (MovieAsset::timeRange, rebased to 0), joins (MovieAsset::sequence) and rescales all go
// through here. The output file is removed when the export fails or is cancelled.
MediaError exportMovie(const MovieAsset& asset, const QString& outputPath, const ExportSettings& settings = {},
                       ExportProgress* progress = nullptr);

}
