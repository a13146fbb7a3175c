#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>

// A cine's speed factor as an exact fraction. It is a duration factor: the final render multiplies every time
// by it and the sound is stretched by it, so 2 plays at half speed and 1/2 twice as fast. Times are scaled
// exactly, so pictures and sound keep in step however long the clip.
struct SpeedFactor {
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;

    // The fraction nearest to the cine's float with a denominator up to 1000 (0.7f is 7/10); a factor that is not
    // a positive finite number counts as 1.
    static SpeedFactor fromFloat(float factor);

    bool isOne() const { return numerator == denominator; }
    double value() const { return double(numerator) / double(denominator); }

    media::MediaTime apply(media::MediaTime time) const { return time.multipliedBy(numerator, denominator); }
    // A count scaled by the factor, truncated toward zero.
    std::int64_t apply(std::int64_t count) const { return count * numerator / denominator; }

    friend bool operator==(const SpeedFactor&, const SpeedFactor&) = default;
};
