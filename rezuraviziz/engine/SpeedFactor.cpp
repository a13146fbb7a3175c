/*
 * Turns a float speed factor into an exact fraction by continued-fraction expansion, keeping the
 * last convergent whose denominator is at most 1000.
 */
#include "rezuraviziz/engine/SpeedFactor.h"

#include <cmath>

SpeedFactor SpeedFactor::fromFloat(float factor)
{
    constexpr std::int64_t largestDenominator = 1000;
    // NaN fails factor > 0, so NaN, zero, negatives, infinities and values above a million all
    // give 1/1.
    if (!(factor > 0) || !std::isfinite(factor) || factor > 1e6f)
        return {};
    // The last convergent of the continued fraction whose denominator fits.
    std::int64_t previousNumerator = 0, numerator = 1, previousDenominator = 1, denominator = 0;
    double rest = double(factor);
    for (;;) {
        const double whole = std::floor(rest);
        const auto a = std::int64_t(whole);
        const std::int64_t nextNumerator = a * numerator + previousNumerator;
        const std::int64_t nextDenominator = a * denominator + previousDenominator;
        if (nextDenominator > largestDenominator)
            break;
        previousNumerator = numerator;
        numerator = nextNumerator;
        previousDenominator = denominator;
        denominator = nextDenominator;
        const double fraction = rest - whole;
        if (fraction < 1e-6)
            break;
        rest = 1.0 / fraction;
    }
    // For 0.0004 the first term is 0, giving 0/1, and the next convergent 1/2500 exceeds the
    // limit, so 1/1000 is returned instead.
    if (numerator <= 0)   // below the finest step
        return {1, largestDenominator};
    return {numerator, denominator};
}
