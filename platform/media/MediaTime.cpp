/*
 * Implements MediaTime's exact arithmetic in 128-bit integers, so products of 64-bit values and
 * timescales cannot overflow. Sums over different timescales and scalings go through reduced,
 * which divides by the greatest common divisor and then halves both parts until the timescale fits
 * in 32 bits.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <numeric>

namespace media {
namespace {

MediaTime reduced(__int128 value, __int128 timescale)
{
    if (timescale <= 0)
        return MediaTime::invalid();
    // Euclid's algorithm on the absolute value: 6/4 gives g = 2 and becomes 3/2, and 0/5 becomes
    // 0/1.
    __int128 a = value < 0 ? -value : value, b = timescale;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    const __int128 g = a == 0 ? timescale : a;
    value /= g;
    timescale /= g;
    // Keep the timescale within 32 bits; round the value when it must shrink.
    while (timescale > INT32_MAX) {
        // Halving truncates toward zero.
        value = value / 2;
        timescale = timescale / 2;
    }
    return MediaTime::make(std::int64_t(value), std::int32_t(timescale));
}

}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale)
{
    return make(std::int64_t(std::llround(seconds * timescale)), timescale);
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const
{
    if (!isValid() || newTimescale <= 0)
        return invalid();
    if (newTimescale == timescale)
        return *this;
    const __int128 scaled = __int128(value) * newTimescale;
    const __int128 half = timescale / 2;
    // Rounds half away from zero: 1/3 on a timescale of 2 is 2/3 of a tick and rounds to 1, while
    // -3/4 is -1.5 ticks and rounds to -2.
    const __int128 rounded = scaled >= 0 ? (scaled + half) / timescale : -((-scaled + half) / timescale);
    return make(std::int64_t(rounded), newTimescale);
}

MediaTime operator+(MediaTime a, MediaTime b)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (a.timescale == b.timescale)
        return MediaTime::make(a.value + b.value, a.timescale);
    // Cross-multiplied over the product of the timescales: 1/2 + 1/3 is (3 + 2)/6 = 5/6.
    return reduced(__int128(a.value) * b.timescale + __int128(b.value) * a.timescale, __int128(a.timescale) * b.timescale);
}

MediaTime operator-(MediaTime a, MediaTime b)
{
    return a + MediaTime::make(-b.value, b.timescale);
}

MediaTime MediaTime::multipliedBy(std::int64_t numerator, std::int64_t denominator) const
{
    if (!isValid() || denominator == 0)
        return invalid();
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return reduced(__int128(value) * numerator, __int128(timescale) * denominator);
}

std::strong_ordering operator<=>(MediaTime a, MediaTime b)
{
    // Invalid times sort before all valid ones and compare equal to each other.
    if (!a.isValid() || !b.isValid())
        return a.isValid() <=> b.isValid();
    // Cross-multiplied, so 1/2 and 2/4 compare equal.
    return __int128(a.value) * b.timescale <=> __int128(b.value) * a.timescale;
}

}
