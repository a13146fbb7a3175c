/*
 * Keeps volume ramps sorted by start, reads the level at any time from the last ramp begun, and
 * scales 16-bit samples by it.
 */
#include "platform/media/AudioMix.h"

#include "platform/media/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace media {

void AudioMix::addRamp(float from, float to, MediaTime start, MediaTime duration)
{
    const VolumeRamp ramp{start, duration, from, to};
    // upper_bound places a ramp after those with the same start, so the one added last wins.
    const auto at = std::upper_bound(m_ramps.begin(), m_ramps.end(), start,
                                     [](MediaTime t, const VolumeRamp& r) { return t < r.start; });
    m_ramps.insert(at, ramp);
}

float AudioMix::volumeAt(MediaTime time) const
{
    const auto after = std::upper_bound(m_ramps.begin(), m_ramps.end(), time,
                                        [](MediaTime t, const VolumeRamp& r) { return t < r.start; });
    if (after == m_ramps.begin())
        return 1.0f;
    const VolumeRamp& ramp = *std::prev(after);
    // Linear within the ramp: from 0.2 to 1 over 2 s, 1 s in gives 0.6.
    const double into = (time - ramp.start).seconds();
    const double length = ramp.duration.seconds();
    if (length <= 0 || into >= length)
        return ramp.to;
    return float(ramp.from + (ramp.to - ramp.from) * (into / length));
}

void AudioMix::apply(MediaTime time, std::int16_t* samples, std::int64_t count) const
{
    if (m_ramps.empty())
        return;
    // Sample i falls at the start time in sample units plus i; results are rounded and clamped, so
    // 30000 at 1.2 gives 32767.
    const MediaTime first = time.convertScale(SampleBuffer::sampleRate);
    for (std::int64_t i = 0; i < count; ++i) {
        const float volume = volumeAt(MediaTime::make(first.value + i, SampleBuffer::sampleRate));
        if (volume != 1.0f)
            samples[i] = std::int16_t(std::clamp(std::lround(samples[i] * volume), -32768L, 32767L));
    }
}

}
