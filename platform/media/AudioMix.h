#pragma once

#include "platform/media/MediaTime.h"

#include <vector>

namespace media {

// A change of volume from one level to another over a span of a timeline.
struct VolumeRamp {
    MediaTime start;
    MediaTime duration;
    float from = 1.0f;
    float to = 1.0f;
};

// Volume ramps of a sound track. Before the first ramp the volume is 1; between ramps it keeps the level
// the previous ramp ended on.
class AudioMix {
public:
    void addRamp(float from, float to, MediaTime start, MediaTime duration);
    const std::vector<VolumeRamp>& ramps() const { return m_ramps; }
    bool isEmpty() const { return m_ramps.empty(); }

    float volumeAt(MediaTime time) const;
    // Scales samples that start at `time`, one every 1/44,100 s.
    void apply(MediaTime time, std::int16_t* samples, std::int64_t count) const;

private:
    std::vector<VolumeRamp> m_ramps;   // ordered by start
};

}
