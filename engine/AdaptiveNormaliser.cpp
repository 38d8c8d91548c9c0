/*
 * Scales a level to 0..1 between a peak and a floor follower, whose coefficients setRate derives
 * from the rate at which process is called.
 */
#include "engine/AdaptiveNormaliser.h"

#include "engine/AnalysisMath.h"

#include <algorithm>

namespace lumavera
{

void AdaptiveNormaliser::setRate (double rate) noexcept
{
    const double r = rate > 1.0 ? rate : 1.0; // also catches NaN

    peakRise = static_cast<float> (smoothingCoef (r, 0.3));
    peakFall = static_cast<float> (smoothingCoef (r, 45.0));
    floorFall = static_cast<float> (smoothingCoef (r, 0.4));
    floorRise = static_cast<float> (smoothingCoef (r, 25.0));
    peak = 0.0f;
    floor = 0.0f;
}

float AdaptiveNormaliser::process (float x) noexcept
{
    // A non-finite input would stick in both followers for good.
    if (! std::isfinite (x))
        x = 0.0f;

    peak += (x - peak) * (x > peak ? peakRise : peakFall);
    floor += (x - floor) * (floor > x ? floorFall : floorRise);

    // The range is at least a tenth of the peak, so small ripples on a steady level stay small:
    // peak 1.0, floor 0.95 and input 0.96 give 0.1.
    const float range = std::max ({ peak - floor, 0.1f * peak, 0.00001f });
    return clampSafe ((x - floor) / range, 0.0f, 1.0f);
}

} // namespace lumavera
