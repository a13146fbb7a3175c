#include "platform/media/AudioSink.h"

#include "platform/base/Clock.h"
#include "platform/base/Settings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace media {

struct NullAudioSink::State {
    mutable std::mutex mutex;
    std::int64_t written = 0;     // since the last flush
    std::int64_t playedBefore = 0;  // played out before the current run of playing
    double runStart = 0;          // clock time the current run began
    bool paused = false;

    std::int64_t played() const
    {
        if (paused)
            return playedBefore;
        const double elapsed = std::max(0.0, base::now() - runStart);
        return std::min(written, playedBefore + std::int64_t(std::floor(elapsed * sampleRate + 1e-6)));
    }
    // Starts a new run at the current position; an underrun does not let the clock run ahead of the sound.
    void rebase()
    {
        playedBefore = played();
        runStart = base::now();
    }
};

NullAudioSink::NullAudioSink() : d(std::make_unique<State>()) { d->runStart = base::now(); }
NullAudioSink::~NullAudioSink() = default;

void NullAudioSink::write(const std::int16_t*, std::int64_t count)
{
    std::lock_guard lock(d->mutex);
    if (d->played() >= d->written)
        d->rebase();   // the queue ran dry: playing resumes from the new samples, not from the past
    d->written += std::max<std::int64_t>(0, count);
}

std::int64_t NullAudioSink::playedSamples() const
{
    std::lock_guard lock(d->mutex);
    return d->played();
}

std::int64_t NullAudioSink::queuedSamples() const
{
    std::lock_guard lock(d->mutex);
    return d->written - d->played();
}

void NullAudioSink::setPaused(bool paused)
{
    std::lock_guard lock(d->mutex);
    if (paused == d->paused)
        return;
    d->rebase();
    d->paused = paused;
    d->runStart = base::now();
}

void NullAudioSink::flush()
{
    std::lock_guard lock(d->mutex);
    d->written = 0;
    d->playedBefore = 0;
    d->runStart = base::now();
}

namespace {

std::mutex factoryMutex;
std::function<std::unique_ptr<AudioSink>()> sinkFactory;

}

void setAudioSinkFactory(std::function<std::unique_ptr<AudioSink>()> factory)
{
    std::lock_guard lock(factoryMutex);
    sinkFactory = std::move(factory);
}

std::unique_ptr<AudioSink> makeAudioSink()
{
    {
        std::lock_guard lock(factoryMutex);
        if (sinkFactory)
            return sinkFactory();
    }
    if (base::setting(QStringLiteral("audioOutput")) != QLatin1String("null")) {
        if (auto pulse = makePulseAudioSink())
            return pulse;
    }
    return std::make_unique<NullAudioSink>();
}

}
