#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <vector>

namespace media {

// A run of sound: 16-bit signed mono samples at 44,100 Hz starting at `time`. The format is fixed: it is
// the one format the engine reads and writes.
class SampleBuffer {
public:
    static constexpr int sampleRate = 44100;

    SampleBuffer() = default;
    SampleBuffer(MediaTime time, std::vector<std::int16_t> samples) : m_time(time), m_samples(std::move(samples)) {}

    bool isEmpty() const { return m_samples.empty(); }
    MediaTime time() const { return m_time; }
    void setTime(MediaTime time) { m_time = time; }

    const std::vector<std::int16_t>& samples() const { return m_samples; }
    std::vector<std::int16_t>& samples() { return m_samples; }
    std::int64_t sampleCount() const { return std::int64_t(m_samples.size()); }

    MediaTime duration() const { return MediaTime::make(sampleCount(), sampleRate); }
    MediaTime endTime() const { return m_time + duration(); }

private:
    MediaTime m_time = MediaTime::zero();
    std::vector<std::int16_t> m_samples;
};

}
