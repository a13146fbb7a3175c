/*
 * Puts SoundTouch behind a callback-driven interface. create() checks the format, and
 * setProperty() turns the time and pitch factors into the instance's settings. process() pulls
 * input blocks through the read callback until the requested output is filled, then flushes once
 * and pads with silence.
 */
#include "rezuraviziz/engine/TimeStretcher.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Input is pulled in runs of this many samples.
constexpr long inputBlock = 4096;

}

std::unique_ptr<TimeStretcher> TimeStretcher::create(long channels, float sampleRate, ReadFrames read, void* userData)
{
    // NaN fails the > 0 test, and infinity fails the finiteness test.
    if (channels != 1 || !(sampleRate > 0) || !std::isfinite(sampleRate) || !read)
        return nullptr;
    return std::unique_ptr<TimeStretcher>(new TimeStretcher(sampleRate, read, userData));
}

TimeStretcher::TimeStretcher(float sampleRate, ReadFrames read, void* userData)
    : m_kit(std::make_unique<soundtouch::SoundTouch>()), m_read(read), m_userData(userData)
{
    m_kit->setChannels(1);
    // The rate is rounded to whole hertz, so 44100.4 becomes 44100.
    m_kit->setSampleRate(unsigned(std::lround(sampleRate)));
}

TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::setProperty(long property, double value)
{
    if (!(value > 0) || !std::isfinite(value))
        return false;
    switch (property) {
    case PitchFactor: m_kit->setPitch(value); return true;
    // A duration factor of 2.0 becomes a tempo of 0.5.
    case TimeFactor: m_kit->setTempo(1.0 / value); return true;   // the kit's tempo is a speed, not a duration
    default: return false;
    }
}

long TimeStretcher::process(float** channels, long frames)
{
    if (!channels || !channels[0] || frames <= 0)
        return 0;
    float* out = channels[0];
    std::vector<float> input;
    long written = 0;
    // Each round first takes the output that is ready. Only a shortfall moves on through the
    // states in order: reading, one flush once reading yields nothing, then zeros.
    while (written < frames) {
        written += long(m_kit->receiveSamples(out + written, unsigned(frames - written)));
        if (written >= frames)
            break;
        if (m_drained) {
            std::fill(out + written, out + frames, 0.0f);
            written = frames;
        } else if (m_inputEnded) {
            m_kit->flush();
            m_drained = true;
        } else {
            input.resize(std::size_t(inputBlock));
            float* inputChannels[1] = {input.data()};
            // The count is capped at the block size, so putSamples never reads past the buffer.
            const long read = std::min(m_read(inputChannels, inputBlock, m_userData), inputBlock);
            // A count of zero or below ends the input for good; the callback is not called again.
            if (read > 0)
                m_kit->putSamples(input.data(), unsigned(read));
            else
                m_inputEnded = true;
        }
    }
    return frames;
}
