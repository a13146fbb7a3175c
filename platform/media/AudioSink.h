#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace media {

// Where a player's sound goes: 16-bit mono samples at 44,100 Hz, queued by one feeding thread and played
// out at the device's pace. The number of samples played out is the player's clock while it has sound.
// Every operation is safe from any thread.
class AudioSink {
public:
    static constexpr int sampleRate = 44100;

    virtual ~AudioSink() = default;

    // Queues samples behind those already queued.
    virtual void write(const std::int16_t* samples, std::int64_t count) = 0;
    // Samples played out since the last flush (or since the sink was made).
    virtual std::int64_t playedSamples() const = 0;
    // Samples written since the last flush and not played yet.
    virtual std::int64_t queuedSamples() const = 0;
    // Stops or resumes playing out; what is queued stays.
    virtual void setPaused(bool paused) = 0;
    // Drops what is queued and starts counting played samples from zero.
    virtual void flush() = 0;
};

// A sink without a device: it plays out queued samples at the pace of the app clock (base::now), so a
// player keeps time by its sound where no audio device exists (CI, tests on the fake clock).
class NullAudioSink final : public AudioSink {
public:
    NullAudioSink();
    ~NullAudioSink() override;

    void write(const std::int16_t* samples, std::int64_t count) override;
    std::int64_t playedSamples() const override;
    std::int64_t queuedSamples() const override;
    void setPaused(bool paused) override;
    void flush() override;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Makes the sink of a player that has sound. By default a PulseAudio stream when the project was built
// with libpulse and a server answers, else a NullAudioSink; the setting "audioOutput" = "null" forces the
// null sink. A factory set here (tests, benchmarks) replaces that choice; null restores it.
std::unique_ptr<AudioSink> makeAudioSink();
void setAudioSinkFactory(std::function<std::unique_ptr<AudioSink>()> factory);

// A PulseAudio playback stream, or null when no server accepts one (defined only with libpulse).
std::unique_ptr<AudioSink> makePulseAudioSink();

}
