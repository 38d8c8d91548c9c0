#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumavera
{

/** Clamp that also maps NaN to the lower bound, so one bad value can never
    slip through a range check. */
inline float clampSafe (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

inline double clampSafe (double v, double lo, double hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

/** Truncating float-to-int conversion that is defined for every input:
    clamped to lo..hi first, NaN giving lo. */
inline int32_t truncToInt (double v, int32_t lo, int32_t hi) noexcept
{
    return static_cast<int32_t> (clampSafe (v, static_cast<double> (lo), static_cast<double> (hi)));
}

/** A parameter's value as the truncated integer (choice index, int value). */
inline int32_t truncParam (float v) noexcept
{
    return truncToInt (static_cast<double> (v), std::numeric_limits<int32_t>::min() / 2,
                       std::numeric_limits<int32_t>::max() / 2);
}

/** One-pole smoothing coefficient for a time constant at a given rate. */
inline double smoothingCoef (double rate, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}

/** One-pole decay factor for a time constant at a given rate. */
inline double decayCoef (double rate, double seconds) noexcept
{
    return std::exp (-1.0 / (rate * seconds));
}

} // namespace lumavera
