#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MovieAsset.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <functional>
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
    // (or not a valid positive time) keeps the source's frame times.
    std::optional<MediaTime> frameDuration;
    bool includeSound = true;
};

// Progress and cancellation of a running export, shared with the thread that runs it.
class ExportProgress {
public:
    // Called on the exporting thread each time the fraction grows by a hundredth or more, and at the end.
    explicit ExportProgress(std::function<void(float)> observer = {}) : m_observer(std::move(observer)) {}

    float fraction() const { return m_fraction.load(); }
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled.load(); }

    // Work done in steps: until the next call, setFraction's 0 to 1 fills [start, start + length] of the whole.
    // Set on the exporting thread.
    void setStep(float start, float length)
    {
        m_stepStart = start;
        m_stepLength = length;
    }

    void setFraction(float stepFraction)
    {
        const float fraction = std::min(1.0f, m_stepStart + stepFraction * m_stepLength);
        const float before = m_fraction.exchange(fraction);
        if (m_observer && (fraction - m_reported >= 0.01f || (fraction >= 1.0f && before < 1.0f))) {
            m_reported = fraction;
            m_observer(fraction);
        }
    }

private:
    std::atomic<float> m_fraction = 0.0f;
    std::atomic<bool> m_cancelled = false;
    std::function<void(float)> m_observer;
    float m_reported = 0.0f;   // touched by the exporting thread only
    float m_stepStart = 0.0f;  // likewise
    float m_stepLength = 1.0f;
};

// The constant frame interval of a frame rate, on a fine timescale; nothing for a rate that is not positive.
std::optional<MediaTime> frameDurationForRate(double framesPerSecond);

// Writes an asset anew as a QuickTime movie (H.264, AAC mono 44.1 kHz) at `outputPath`, on the calling
// thread: trims (MovieAsset::timeRange, rebased to 0), joins (MovieAsset::sequence) and rescales all go
// through here. The output ends with the video track's last frame, however long another track or a header
// claims the movie is. The output file is removed when the export fails or is cancelled.
MediaError exportMovie(const MovieAsset& asset, const QString& outputPath, const ExportSettings& settings = {},
                       ExportProgress* progress = nullptr);

}
