#pragma once

#include <cstdint>
#include <compare>

namespace media {

// A point or span on a movie's timeline as an exact rational, value / timescale seconds. A timescale of
// 0 or less marks an invalid time.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) { return {value, timescale}; }
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);
    static constexpr MediaTime zero() { return {0, 1}; }
    static constexpr MediaTime invalid() { return {}; }

    constexpr bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / double(timescale) : 0.0; }

    // The same time on another timescale, rounded to the nearest tick.
    MediaTime convertScale(std::int32_t newTimescale) const;

    // Exact: the result's timescale is the product of both when they differ, reduced where possible.
    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    // Scales a time by a rational factor num/den exactly.
    MediaTime multipliedBy(std::int64_t numerator, std::int64_t denominator) const;

    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == 0; }
};

// A span of time starting at `start`, lasting `duration`.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    bool isValid() const { return start.isValid() && duration.isValid(); }
    MediaTime end() const { return start + duration; }
    bool contains(MediaTime t) const { return t >= start && t < end(); }
};

}
