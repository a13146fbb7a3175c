#pragma once

#include <memory>

namespace soundtouch {
class SoundTouch;
}

// Time stretching and pitch shifting of mono float sound at 44,100 Hz, driven the way the engine drives a
// time-stretch kit: made with a read callback that supplies its input, given a time factor and a pitch factor as
// numbered properties, asked for output one block at a time, and destroyed. SoundTouch does the work.
class TimeStretcher {
public:
    // The kit's property numbers.
    enum Property : long {
        PitchFactor = 100,   // 2.0 an octave up; the duration stays
        TimeFactor = 101,    // a duration factor: 2.0 plays twice as long at the same pitch
    };

    // Fills channels[0] with up to `frames` input samples that follow the ones delivered before and answers how
    // many it wrote; 0 once the input has ended.
    using ReadFrames = long (*)(float** channels, long frames, void* userData);

    // Null unless there is one channel, a positive sample rate and a read callback.
    static std::unique_ptr<TimeStretcher> create(long channels, float sampleRate, ReadFrames read, void* userData);
    ~TimeStretcher();   // the kit's destroy

    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // False, changing nothing, for an unknown property or a factor that is not a positive finite number.
    bool setProperty(long property, double value);

    // Writes exactly `frames` output samples into channels[0], pulling input through the read callback as it
    // needs it; once the input has ended the kit's tail is drained and then silence follows. Answers `frames`.
    long process(float** channels, long frames);

private:
    TimeStretcher(float sampleRate, ReadFrames read, void* userData);

    std::unique_ptr<soundtouch::SoundTouch> m_kit;
    ReadFrames m_read;
    void* m_userData;
    bool m_inputEnded = false;
    bool m_drained = false;
};
