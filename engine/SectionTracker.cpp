/*
 * Follows the normalised level with a fast and a slow average and picks a section from the fast
 * one and their difference. hold() delays each change of state, and update() writes state and
 * intensity back into the frame. prepare() must come first, as the smoothing coefficients are 0
 * until then.
 */
#include "engine/SectionTracker.h"

#include "engine/AnalysisMath.h"

#include <algorithm>

namespace lumavera
{

void SectionTracker::prepare (double hopRate) noexcept
{
    rate = clampSafe (hopRate, 1.0, 1.0e7);
    energy.setRate (rate);

    fastCoef = static_cast<float> (smoothingCoef (rate, 0.12));
    slowCoef = static_cast<float> (smoothingCoef (rate, 1.6));
    intensityUp = static_cast<float> (smoothingCoef (rate, 0.45));
    intensityDown = static_cast<float> (smoothingCoef (rate, 2.5));
    // At 93.75 hops per second 28.125 is cut to 28 hops.
    holdHops = std::max (2, truncToInt (rate * 0.3, 0, 1 << 24));

    fast = slow = intensity = 0.0f;
    counter = 0;
    state = candidate = sectionCalm;
}

void SectionTracker::setSensitivity (float newSensitivity) noexcept
{
    sensitivity = clampSafe (newSensitivity, 0.0f, 1.0f);
}

// A new class becomes the state only after holdHops calls in a row; one differing call restarts
// the count.
void SectionTracker::hold (int32_t cls) noexcept
{
    if (cls == state)
    {
        counter = 0;
    }
    else if (cls == candidate)
    {
        if (++counter >= holdHops)
        {
            counter = 0;
            state = cls;
        }
    }
    else
    {
        candidate = cls;
        counter = 1;
    }
}

void SectionTracker::update (AnalysisFrame& frame) noexcept
{
    if (frame.silent != 0)
    {
        // Both averages fade at the slow rate, so their gap shrinks too and silence leaves no
        // false trend behind.
        fast += (0.0f - fast) * slowCoef;
        slow += (0.0f - slow) * slowCoef;
        intensity *= 1.0f - intensityDown;

        if (state == sectionCalm)
            counter = 0;
        else
            hold (sectionCalm);

        frame.section = state;
        frame.intensity = intensity;
        return;
    }

    const float n = energy.process (frame.level);
    fast += (n - fast) * fastCoef;
    slow += (n - slow) * slowCoef;
    const float trend = fast - slow;

    int32_t cls = sectionCalm;
    const float threshold = 0.055f - 0.03f * sensitivity;

    // Level is tested before trend: at sensitivity 0.5 the trend counts only from 0.12 up to 0.49,
    // and must pass 0.04 either way.
    if (fast < 0.12f)
        cls = sectionBreakdown;
    else if (fast >= 0.6f - 0.22f * sensitivity)
        cls = sectionSustained;
    else if (trend > threshold)
        cls = sectionBuilding;
    else if (trend < -threshold)
        cls = sectionFalling;

    hold (cls);

    const int bands = frame.bandCount > 0 ? clampedBandCount (frame.bandCount) : 0;
    const float top = bands > 0 ? frame.bands[bands - 1].gated : 0.0f;
    const float target = clampSafe (0.95f * fast + 0.25f * top + 0.6f * std::max (trend, 0.0f), 0.0f, 1.0f);
    intensity += (target - intensity) * (target > intensity ? intensityUp : intensityDown);

    frame.section = state;
    frame.intensity = intensity;
}

} // namespace lumavera
