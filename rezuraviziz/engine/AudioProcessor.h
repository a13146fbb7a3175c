#pragma once

#include "platform/media/SampleBuffer.h"
#include "rezuraviziz/engine/SpeedFactor.h"
#include "rezuraviziz/engine/TimeStretcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MivoRealTimeVideoRecorder;
class MovieFrameIterator;
class MovieOperation;

// Writes the sound of a final movie: copied unchanged, left out, or decoded, given the cine's sound effect,
// played in its loop order, stretched in time by its speed factor and written back as 16-bit sound.
class AudioProcessor {
public:
    // AudioEffect values.
    static constexpr int kOwnSound = 0;
    static constexpr int kNoSound = 1;
    static constexpr int kChipmunk = 2;
    static constexpr int kMustache = 3;
    static constexpr int kRobot = 4;

    static constexpr double kChipmunkPitch = 1.6817928552627563;   // nine semitones up
    static constexpr double kMustachePitch = 0.7071067690849304;   // six semitones down
    static constexpr double kRobotPitch = 1.1224620342254639;      // two semitones up
    static constexpr int kDefaultBlock = 8192;

    // Writes the iterator's sound into the recorder, after the video: `stretch` is the speed factor. The
    // operation is only asked whether it was cancelled; a cancelled processor stops writing at once.
    static void processAudioFromIterator(MovieFrameIterator& iterator, MivoRealTimeVideoRecorder& recorder,
                                         const MovieOperation& operation, SpeedFactor stretch, int audioEffect,
                                         int loopType);

    // The same, handing the sound in order to `write` on the calling thread, for a caller that appends it later.
    static void processAudioFromIterator(MovieFrameIterator& iterator, const std::function<void(media::SampleBuffer)>& write,
                                         const MovieOperation& operation, SpeedFactor stretch, int audioEffect,
                                         int loopType);

    // Appends the iterator's sound to the recorder unchanged, with its own times.
    static void copySound(MovieFrameIterator& iterator, MivoRealTimeVideoRecorder& recorder,
                          const MovieOperation& operation);

    // The input of the time-stretch kit: the decoded sound in loop order (forwards, backwards, or forwards then
    // backwards with the turning sample once).
    struct Feed {
        const float* floatValues = nullptr;
        std::int64_t currentIndex = 0;        // the next feed position
        std::int64_t totalSamplesCount = 0;   // samples decoded
        int loopType = 0;
        int audioEffect = 0;
    };
    // The kit's read callback over a Feed; answers the samples delivered, 0 once the feed is used up.
    static long audioProcessorReadFrames(float** channels, long frames, void* userData);

    // The robot voice, in place: each sample becomes half the sum of 14 earlier echoes 440 samples apart, each
    // fainter by 1/15; the first 440 samples fall silent.
    static void applyRobotComb(std::vector<float>& sound);

    // A float sample scaled to 16 bits, truncated toward zero and held within the 16-bit range.
    static std::int16_t sampleFromFloat(float value);

    using WriteBlock = std::function<void(media::SampleBuffer)>;
    using StretcherFactory =
        std::function<std::unique_ptr<TimeStretcher>(long channels, float sampleRate, TimeStretcher::ReadFrames, void*)>;

    // The decoded sound with the effect, the loop order and the stretch, handed to write in blocks of at most
    // `block` samples timed from 0: exactly stretch x (the fed length) samples in all. Stops when isCancelled
    // answers yes; writes nothing when the kit cannot be made.
    static void processSamples(std::vector<float> sound, SpeedFactor stretch, int audioEffect, int loopType, int block,
                               const std::function<bool()>& isCancelled, const WriteBlock& write,
                               const StretcherFactory& makeStretcher = &TimeStretcher::create);
};
