/*
 * Moves a movie's sound into a recorder or a write callback, either copied as it is or reworked.
 * When the effect is kOwnSound at unit speed with no loop, sample buffers pass straight through.
 * Otherwise the whole track is decoded to floats, optionally comb-filtered, and pulled through a
 * TimeStretcher. The stretcher reads through audioProcessorReadFrames from a Feed that holds the
 * buffer, a read position and the loop type. The output goes back out as 16-bit blocks timestamped
 * by the samples already written, and cancellation is checked between buffers and blocks.
 */
#include "rezuraviziz/engine/AudioProcessor.h"

#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/engine/MovieOperation.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcAudioProcessor, "kelmora.engine.audio")

namespace {

// Spacing in samples between comb taps and the most taps applyRobotComb sums.
constexpr int combDelay = 440;
constexpr int combTaps = 14;

}

// Stops on recorder error, cancellation, end of samples or iterator error. The iterator error is
// checked after adding, so a buffer read in the failing step is still added.
void AudioProcessor::copySound(MovieFrameIterator& iterator, MivoRealTimeVideoRecorder& recorder,
                               const MovieOperation& operation)
{
    if (iterator.error())
        return;
    while (!recorder.error() && !operation.isCancelled()) {
        const std::optional<media::SampleBuffer> samples = iterator.copyNextAudioSample();
        if (!samples)
            break;
        recorder.addAudioSample(*samples);
        if (iterator.error())
            break;
    }
}

void AudioProcessor::processAudioFromIterator(MovieFrameIterator& iterator, MivoRealTimeVideoRecorder& recorder,
                                              const MovieOperation& operation, SpeedFactor stretch, int audioEffect,
                                              int loopType)
{
    // Pass-through case: a movie without an audio track writes nothing here.
    if (audioEffect == kOwnSound && stretch.isOne() && loopType == 0) {
        if (iterator.hasAudioTrack())
            copySound(iterator, recorder, operation);
        return;
    }
    processAudioFromIterator(
        iterator, [&recorder](media::SampleBuffer samples) { recorder.addAudioSample(samples); }, operation, stretch,
        audioEffect, loopType);
}

void AudioProcessor::processAudioFromIterator(MovieFrameIterator& iterator,
                                              const std::function<void(media::SampleBuffer)>& write,
                                              const MovieOperation& operation, SpeedFactor stretch, int audioEffect,
                                              int loopType)
{
    // Without an audio track nothing is written, whatever the effect.
    if (!iterator.hasAudioTrack())
        return;
    if (audioEffect == kOwnSound && stretch.isOne() && loopType == 0) {
        while (!iterator.error() && !operation.isCancelled()) {
            std::optional<media::SampleBuffer> samples = iterator.copyNextAudioSample();
            if (!samples)
                break;
            write(std::move(*samples));
        }
        return;
    }
    // kNoSound and an iterator that has already failed write nothing.
    if (audioEffect == kNoSound || iterator.error())
        return;

    // The whole sound is decoded into one buffer as long as the movie; anything beyond it is dropped.
    const auto capacity = std::size_t(std::max(0.0, std::floor(iterator.movieDuration() * media::SampleBuffer::sampleRate)));
    std::vector<float> sound(capacity);
    std::size_t decoded = 0;
    // Later calls feed the stretcher in blocks as long as the first non-empty buffer, capped at
    // int's range. If no sample arrives, kDefaultBlock stays.
    int block = kDefaultBlock;
    bool first = true;
    while (!operation.isCancelled()) {
        const std::optional<media::SampleBuffer> samples = iterator.copyNextAudioSample();
        if (!samples || operation.isCancelled())
            break;
        if (first && samples->sampleCount() > 0) {
            block = int(std::min<std::int64_t>(samples->sampleCount(), std::numeric_limits<int>::max()));
            first = false;
        }
        for (const std::int16_t sample : samples->samples()) {
            if (decoded >= capacity)
                break;
            // Scales 16-bit values into [-1, 1): -32768 becomes -1.0.
            sound[decoded++] = float(sample) * (1.0f / 32768.0f);
        }
        if (iterator.error())
            break;
    }
    // A cancel during decoding writes nothing at all.
    if (operation.isCancelled())
        return;
    // Drops the unfilled tail so a short track is not padded with silence.
    sound.resize(decoded);

    processSamples(
        std::move(sound), stretch, audioEffect, loopType, block, [&operation] { return operation.isCancelled(); }, write);
}

// Stretcher pull callback: fills channel 0 and returns how many frames it gave, and 0 once the
// feed is spent or invalid.
long AudioProcessor::audioProcessorReadFrames(float** channels, long frames, void* userData)
{
    if (!channels || !channels[0] || !userData || frames <= 0)
        return 0;
    Feed& feed = *static_cast<Feed*>(userData);
    const std::int64_t d = feed.totalSamplesCount;
    if (!feed.floatValues || d <= 0)
        return 0;
    // Loop type 1 plays forward then backward, so it doubles the length. Loop type 2 reads the
    // sound reversed.
    const std::int64_t total = feed.loopType == 1 ? 2 * d : d;
    const std::int64_t count = std::clamp<std::int64_t>(total - feed.currentIndex, 0, frames);
    float* out = channels[0];
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t p = feed.currentIndex + i;
        std::int64_t index = p;
        // With d = 4 and loop type 1, positions 4, 5 and 6 read samples 2, 1 and 0.
        if (feed.loopType == 2)
            index = total - 1 - p;
        else if (feed.loopType == 1 && p >= d)
            index = 2 * d - 2 - p;   // the backward half starts at the second-to-last sample
        out[i] = feed.floatValues[std::clamp<std::int64_t>(index, 0, d - 1)];
    }
    feed.currentIndex += count;
    return long(count);
}

void AudioProcessor::applyRobotComb(std::vector<float>& sound)
{
    // From the last sample to the first, so that every tap still reads an input sample.
    for (std::size_t m = sound.size(); m-- > 0;) {
        // Early samples have fewer taps: at m = 1000 only 1000 / 440 = 2 taps fit.
        const int taps = int(std::min<std::size_t>(combTaps, m / combDelay));
        float sum = 0.0f;
        for (int k = 1; k <= taps; ++k)
            sum += (1.0f - float(k) / 15.0f) * sound[m - std::size_t(k) * combDelay];
        // The sum is halved to keep the filtered level near the input's.
        sound[m] = 0.5f * sum;
    }
}

std::int16_t AudioProcessor::sampleFromFloat(float value)
{
    if (std::isnan(value))
        return 0;
    // Truncates toward zero and clamps, so 1.0 gives 32767, not an overflowing 32768.
    return std::int16_t(std::clamp(std::trunc(value * 32768.0f), -32768.0f, 32767.0f));
}

void AudioProcessor::processSamples(std::vector<float> sound, SpeedFactor stretch, int audioEffect, int loopType,
                                    int block, const std::function<bool()>& isCancelled, const WriteBlock& write,
                                    const StretcherFactory& makeStretcher)
{
    if (audioEffect == kRobot)
        applyRobotComb(sound);

    const auto d = std::int64_t(sound.size());
    const std::int64_t total = loopType == 1 ? 2 * d : d;
    const std::int64_t length = stretch.apply(total);
    if (length <= 0 || block <= 0)
        return;

    // feed is declared before kit, so it outlives the stretcher that holds its address.
    Feed feed{sound.data(), 0, d, loopType, audioEffect};
    const std::unique_ptr<TimeStretcher> kit =
        makeStretcher ? makeStretcher(1, float(media::SampleBuffer::sampleRate), &audioProcessorReadFrames, &feed) : nullptr;
    // If there is no factory, or the factory returns nothing, the sound is dropped.
    if (!kit) {
        qCWarning(lcAudioProcessor, "ERROR : could not create DIRAC instance");
        return;
    }
    kit->setProperty(TimeStretcher::TimeFactor, stretch.value());
    // Only these three effects set a pitch; any other effect keeps time stretching alone.
    switch (audioEffect) {
    case kChipmunk: kit->setProperty(TimeStretcher::PitchFactor, kChipmunkPitch); break;
    case kMustache: kit->setProperty(TimeStretcher::PitchFactor, kMustachePitch); break;
    case kRobot: kit->setProperty(TimeStretcher::PitchFactor, kRobotPitch); break;
    default: break;
    }

    std::vector<float> output(std::size_t(block), 0.0f);
    float* channels[1] = {output.data()};
    // Writes full blocks and trims the last one. With length 2500 and block 1024, it writes 1024,
    // 1024 and 452 samples at times 0, 1024 and 2048.
    for (std::int64_t written = 0; written < length;) {
        if (isCancelled && isCancelled())
            break;
        kit->process(channels, block);
        const std::int64_t count = std::min<std::int64_t>(block, length - written);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
        std::transform(output.begin(), output.begin() + count, samples.begin(), &sampleFromFloat);
        write(media::SampleBuffer(media::MediaTime::make(written, media::SampleBuffer::sampleRate), std::move(samples)));
        written += count;
    }
}
