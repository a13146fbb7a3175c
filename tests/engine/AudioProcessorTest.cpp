/*
 * Checks the audio pipeline that turns a float sound into 16-bit sample buffers. AudioProcessor
 * feeds the sound in loop order to a TimeStretcher made by a factory and applies the chipmunk,
 * mustache or robot effect. It clamps each value to 16 bits and hands blocks to a sink until a
 * cancel predicate says stop. The helpers build 44.1 kHz tones, collect what the sink receives and
 * estimate pitch from zero crossings. With them, length, block timing, pitch, the robot comb and
 * the stretcher's argument checks are each tested on their own.
 */
#include "rezuraviziz/engine/AudioProcessor.h"
#include "rezuraviziz/engine/TimeStretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

std::vector<float> tone(std::size_t count, double frequency = 440.0)
{
    std::vector<float> sound(count);
    for (std::size_t i = 0; i < count; ++i)
        sound[i] = float(0.5 * std::sin(2 * M_PI * frequency * double(i) / 44100.0));
    return sound;
}

// Records what the sink received: each block's size and start, with all samples appended in order.
struct Written {
    std::vector<std::int64_t> blockSizes;
    std::vector<std::int64_t> blockStarts;   // in samples
    std::vector<std::int16_t> samples;
};

// Runs processSamples to the end: the cancel predicate always answers false, and the factory
// defaults to the real TimeStretcher::create.
Written process(std::vector<float> sound, float stretch, int effect, int loopType, int block,
                const AudioProcessor::StretcherFactory& factory = &TimeStretcher::create)
{
    Written written;
    AudioProcessor::processSamples(
        std::move(sound), SpeedFactor::fromFloat(stretch), effect, loopType, block, [] { return false; },
        [&written](media::SampleBuffer samples) {
            written.blockSizes.push_back(samples.sampleCount());
            // Converting the block's time to a 44,100 timescale gives its start as a sample index.
            written.blockStarts.push_back(samples.time().convertScale(44100).value);
            written.samples.insert(written.samples.end(), samples.samples().begin(), samples.samples().end());
        },
        factory);
    return written;
}

// The frequency with the most energy, by counting rising zero crossings.
double dominantFrequency(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to)
{
    // Each rising crossing marks one period. For example, 440 Hz over 32,000 samples gives about
    // 319 crossings, and 319 × 44100 / 32000 ≈ 439.6 Hz.
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return crossings * 44100.0 / double(to - from);
}

}

TEST(AudioProcessor, WritesExactlyTheStretchedLengthInBlocks)
{
    constexpr std::int64_t d = 10000;
    struct Case { const char* name; int effect; int loopType; float stretch; std::int64_t length; };
    // Expected lengths for 10,000 input samples. A stretch of 2 doubles the length, and loop type
    // 1 (forwards then backwards) doubles it too. Loop type 2 keeps the length, a stretch of 0.7
    // gives 7,000, and the robot case doubles twice to 40,000.
    const Case cases[] = {
        {"own sound stretched", AudioProcessor::kOwnSound, 0, 2.0f, 2 * d},
        {"own sound there and back", AudioProcessor::kOwnSound, 1, 1.0f, 2 * d},
        {"own sound backwards", AudioProcessor::kOwnSound, 2, 1.0f, d},
        {"chipmunk", AudioProcessor::kChipmunk, 0, 1.0f, d},
        {"mustache at 0.7", AudioProcessor::kMustache, 0, 0.7f, 7000},
        {"robot there and back at half speed", AudioProcessor::kRobot, 1, 2.0f, 4 * d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written written = process(tone(std::size_t(d)), c.stretch, c.effect, c.loopType, 1024);
        EXPECT_EQ(std::int64_t(written.samples.size()), c.length);
        ASSERT_FALSE(written.blockSizes.empty());
        // Every block holds 1,024 samples but the last, which holds the rest, each timed where it starts.
        for (std::size_t i = 0; i + 1 < written.blockSizes.size(); ++i) {
            EXPECT_EQ(written.blockSizes[i], 1024);
            EXPECT_EQ(written.blockStarts[i], std::int64_t(i) * 1024);
        }
        // The last block holds the remainder, or a full 1,024 when the length is an exact
        // multiple. For 20,000 samples: 19,999 % 1024 + 1 = 544.
        EXPECT_EQ(written.blockSizes.back(), (c.length - 1) % 1024 + 1);
    }
}

TEST(AudioProcessor, PitchEffectsShiftTheToneAndKeepItsLength)
{
    struct Case { int effect; double factor; };
    const Case cases[] = {{AudioProcessor::kChipmunk, AudioProcessor::kChipmunkPitch},
                          {AudioProcessor::kMustache, AudioProcessor::kMustachePitch}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        // One second of tone at stretch 1 must come back at the same length. Frequency is measured
        // on samples 8,000 to 40,000, away from both ends, within 5%.
        const Written written = process(tone(44100), 1.0f, c.effect, 0, 8192);
        ASSERT_EQ(written.samples.size(), 44100u);
        EXPECT_NEAR(dominantFrequency(written.samples, 8000, 40000), 440.0 * c.factor, 440.0 * c.factor * 0.05);
    }
    // The robot's comb echoes the tone every 440 samples; a tone whose period divides that is reinforced by
    // every echo and keeps its frequency through the comb, then goes up two semitones.
    const double combTone = 44100.0 / 110;   // 400.9 Hz, four periods every 440 samples
    const Written robot = process(tone(44100, combTone), 1.0f, AudioProcessor::kRobot, 0, 8192);
    ASSERT_EQ(robot.samples.size(), 44100u);
    EXPECT_NEAR(dominantFrequency(robot.samples, 8000, 40000), combTone * AudioProcessor::kRobotPitch,
                combTone * AudioProcessor::kRobotPitch * 0.02);
    // Stretching alone keeps the pitch.
    const Written stretched = process(tone(44100), 2.0f, AudioProcessor::kOwnSound, 0, 8192);
    // At stretch 2 the output is 88,200 samples long, so the window can reach sample 80,000.
    EXPECT_NEAR(dominantFrequency(stretched.samples, 8000, 80000), 440.0, 440.0 * 0.05);
}

TEST(AudioProcessor, FeedsTheSoundInLoopOrder)
{
    const std::vector<float> sound{0, 1, 2, 3, 4};
    struct Case { int loopType; std::vector<float> fed; };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4}},
        {2, {4, 3, 2, 1, 0}},
        // Backwards from the second-to-last sample; the last position repeats the first sample.
        {1, {0, 1, 2, 3, 4, 3, 2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopType);
        AudioProcessor::Feed feed{sound.data(), 0, 5, c.loopType, 0};
        std::vector<float> fed;
        float buffer[3] = {-1, -1, -1};
        float* channels[1] = {buffer};
        // Three frames are requested at a time until a read returns 0, and only the returned count
        // is kept; loop type 0, for example, gives reads of 3 and then 2.
        for (long got; (got = AudioProcessor::audioProcessorReadFrames(channels, 3, &feed)) > 0;)
            fed.insert(fed.end(), buffer, buffer + got);
        EXPECT_EQ(fed, c.fed);
        // currentIndex starts at 0 and ends equal to the number of frames fed.
        EXPECT_EQ(feed.currentIndex, std::int64_t(c.fed.size()));
    }
    // Without a buffer or a feed nothing is read.
    AudioProcessor::Feed feed{sound.data(), 0, 5, 0, 0};
    EXPECT_EQ(AudioProcessor::audioProcessorReadFrames(nullptr, 3, &feed), 0);
    float buffer[3];
    float* channels[1] = {buffer};
    EXPECT_EQ(AudioProcessor::audioProcessorReadFrames(channels, 3, nullptr), 0);
    EXPECT_EQ(feed.currentIndex, 0);
}

TEST(AudioProcessor, RobotCombEchoesEvery440Samples)
{
    std::vector<float> sound(7000, 0.0f);
    // A single impulse at sample 0 shows the comb's response directly.
    sound[0] = 1.0f;
    AudioProcessor::applyRobotComb(sound);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        // Echo k sits at sample 440·k for k = 1 to 14, with gain 0.5·(1 - k/15): 0.4667 at 440 and
        // 0.0333 at 6160. Every other sample, including the impulse's own position, must read 0.
        const bool tap = i % 440 == 0 && i >= 440 && i <= 6160;
        const float expected = tap ? 0.5f * (1.0f - float(i / 440) / 15.0f) : 0.0f;
        ASSERT_NEAR(sound[i], expected, 1e-6) << i;
    }
}

TEST(AudioProcessor, ClampsSamplesToSixteenBits)
{
    struct Case { float value; std::int16_t sample; };
    const Case cases[] = {
        {0.5f, 16384}, {-0.5f, -16384}, {0.99999f, 32767}, {1.0f, 32767}, {1.7f, 32767}, {-1.0f, -32768},
        {-3.0f, -32768}, {0.00002f, 0}, {-0.00002f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AudioProcessor::sampleFromFloat(c.value), c.sample);
    }
}

TEST(AudioProcessor, WritesNothingWithoutATimeStretchInstance)
{
    int made = 0;
    const Written written = process(tone(5000), 2.0f, AudioProcessor::kOwnSound, 0, 1024,
                                    [&made](long, float, TimeStretcher::ReadFrames, void*) {
                                        ++made;
                                        return std::unique_ptr<TimeStretcher>();
                                    });
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(written.samples.empty());
}

TEST(AudioProcessor, StopsWritingWhenCancelled)
{
    int blocks = 0;
    // The cancel predicate turns true once three blocks are written, and no fourth block follows.
    AudioProcessor::processSamples(tone(44100), SpeedFactor::fromFloat(2.0f), AudioProcessor::kOwnSound, 0, 1024,
                                   [&blocks] { return blocks == 3; },
                                   [&blocks](media::SampleBuffer) { ++blocks; });
    EXPECT_EQ(blocks, 3);
}

TEST(TimeStretcher, RefusesWhatItCannotWork)
{
    const auto read = [](float**, long, void*) -> long { return 0; };
    // Two channels, a zero sample rate and a null reader are each refused.
    EXPECT_FALSE(TimeStretcher::create(2, 44100, read, nullptr));
    EXPECT_FALSE(TimeStretcher::create(1, 0, read, nullptr));
    EXPECT_FALSE(TimeStretcher::create(1, 44100, nullptr, nullptr));
    const auto kit = TimeStretcher::create(1, 44100, read, nullptr);
    ASSERT_TRUE(kit);
    // Time and pitch factors must be positive, and property 107 is not one the stretcher accepts.
    EXPECT_TRUE(kit->setProperty(TimeStretcher::TimeFactor, 1.5));
    EXPECT_TRUE(kit->setProperty(TimeStretcher::PitchFactor, 0.5));
    EXPECT_FALSE(kit->setProperty(TimeStretcher::TimeFactor, 0.0));
    EXPECT_FALSE(kit->setProperty(TimeStretcher::PitchFactor, -1.0));
    EXPECT_FALSE(kit->setProperty(107, 1.0));
    // Without input it answers silence, exactly as much as asked.
    std::vector<float> out(500, 1.0f);
    float* channels[1] = {out.data()};
    // A reader that returns 0 still yields all 500 requested frames, each set to 0.
    EXPECT_EQ(kit->process(channels, 500), 500);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 500);
}
