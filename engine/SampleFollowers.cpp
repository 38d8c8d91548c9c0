/*
 * Derives the followers' coefficients from the sample rate and clears their state, but leaves
 * onsetRatio as it was.
 */
#include "engine/SampleFollowers.h"

#include "engine/AnalysisMath.h"

namespace lumavera
{

void SampleFollowers::prepare (double sampleRate) noexcept
{
    // Must stay above fastRelease, because follow() simply takes the larger of the two steps.
    fastAttack = static_cast<float> (smoothingCoef (sampleRate, 0.002));
    fastRelease = static_cast<float> (smoothingCoef (sampleRate, 0.03));
    slowCoef = static_cast<float> (smoothingCoef (sampleRate, 0.15));
    meanSquareCoef = static_cast<float> (smoothingCoef (sampleRate, 0.05));
    fastEnv = slowEnv = peakHold = meanSquare = 0.0f;
    onsetAbove = false;
    onsetPending = false;

    // The first onset is not held off.
    samplesSinceOnset = truncToInt (sampleRate, 0, INT32_MAX / 2);
    // 45 ms between onsets, 2160 samples at 48 kHz.
    refractorySamples = truncToInt (sampleRate * 0.045, 0, INT32_MAX / 2);
}

} // namespace lumavera
