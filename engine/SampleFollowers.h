#pragma once

#include "engine/WideKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace lumavera
{

/** The sample-level followers of the analysis: envelopes of |x| (a fast one
    with attack and release, a slow one, a peak hold and the mean square) and
    the onset rule on the fast and slow ones.

    A run of samples goes through them as begin(), follow() over consecutive
    stretches, end(): the hop kernels put other work between the stretches
    (HopKernels::followAndReduce). All of it is inline, so that it compiles
    for the instruction set of the code that calls it; the same operations
    in the same order either way. Audio thread only. */
struct SampleFollowers
{
    float fastEnv = 0.0f, slowEnv = 0.0f, peakHold = 0.0f, meanSquare = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowCoef = 0.0f, meanSquareCoef = 0.0f;
    float onsetRatio = 1.6f;
    int32_t refractorySamples = 2160, samplesSinceOnset = 48000;
    bool onsetAbove = false;    // above the threshold, and this excursion's onset taken
    bool onsetPending = false;  // an onset since the hop analysis last took it

    static constexpr float peakHoldDecay = 0.9995f; // per sample, at any sample rate
    static constexpr float onsetMargin = 0.0001f;   // above slowEnv x onsetRatio

    /** Sets the coefficients for the sample rate and clears the state. */
    void prepare (double sampleRate) noexcept;

    /** The followers while a run of samples goes through them; sample j of
        the run is the j-th since begin(). */
    struct Run
    {
       #if defined (__SSE2__)
        // Scalar operations spelt out: left to itself the compiler packs
        // followers in pairs into vectors, which puts shuffles into the
        // fast envelope's chain.
        __m128 fast, slow, peak, power;
       #else
        float fast, slow, peak, power;
       #endif
        int64_t readyAt;     // sample j may start an onset once j > readyAt
        int64_t lastOnset;   // -1 while the run has none
        bool above, pending;
    };

    LUMAVERA_ALWAYS_INLINE Run begin() const noexcept
    {
        Run run;
       #if defined (__SSE2__)
        run.fast = _mm_set_ss (fastEnv);
        run.slow = _mm_set_ss (slowEnv);
        run.peak = _mm_set_ss (peakHold);
        run.power = _mm_set_ss (meanSquare);
       #else
        run.fast = fastEnv;
        run.slow = slowEnv;
        run.peak = peakHold;
        run.power = meanSquare;
       #endif
        run.readyAt = int64_t { refractorySamples } - samplesSinceOnset - 1;
        run.lastOnset = -1;
        run.above = onsetAbove;
        run.pending = onsetPending;
        return run;
    }

    /** Samples from .. to - 1 of the run (x as the analysis takes it). */
    LUMAVERA_ALWAYS_INLINE void follow (Run& run, const float* samples, int from, int to) const noexcept
    {
        const int64_t refractory = refractorySamples;

        // An onset when the fast envelope rises above the threshold and the
        // hold-off has passed; while the hold-off runs the excursion stays
        // untaken, so a sustained excess fires as soon as it ends.
        auto onsetStep = [&run, refractory] (bool over, int j) noexcept
        {
            const bool fire = over && ! run.above && j > run.readyAt;
            run.above = over && (run.above || fire);
            run.pending = run.pending || fire;
            run.readyAt = fire ? j + refractory : run.readyAt;
            run.lastOnset = fire ? j : run.lastOnset;
        };

        // The fast envelope takes its attack while rising and its release
        // while falling: as the attack coefficient is the larger, that is the
        // larger of the two steps, bit for bit. Its chain of operations bounds
        // the loop; everything else runs beside it.
       #if defined (__SSE2__)
        const __m128 attack = _mm_set_ss (fastAttack), release = _mm_set_ss (fastRelease);
        const __m128 slowK = _mm_set_ss (slowCoef), powerK = _mm_set_ss (meanSquareCoef);
        const __m128 hold = _mm_set_ss (peakHoldDecay), ratio = _mm_set_ss (onsetRatio), margin = _mm_set_ss (onsetMargin);
        const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 fast = run.fast, slow = run.slow, peak = run.peak, power = run.power;

        for (int j = from; j < to; ++j)
        {
            const __m128 a = _mm_and_ps (_mm_load_ss (samples + j), magnitudeMask);
            const __m128 toward = _mm_sub_ss (a, fast);
            fast = _mm_add_ss (fast, _mm_max_ss (_mm_mul_ss (toward, attack), _mm_mul_ss (toward, release)));
            slow = _mm_add_ss (slow, _mm_mul_ss (_mm_sub_ss (a, slow), slowK));
            peak = _mm_max_ss (a, _mm_mul_ss (peak, hold));
            power = _mm_add_ss (power, _mm_mul_ss (_mm_sub_ss (_mm_mul_ss (a, a), power), powerK));
            onsetStep (_mm_comigt_ss (fast, _mm_add_ss (_mm_mul_ss (slow, ratio), margin)) != 0, j);
        }
       #else
        float fast = run.fast, slow = run.slow, peak = run.peak, power = run.power;

        for (int j = from; j < to; ++j)
        {
            const float a = std::abs (samples[j]);
            const float toward = a - fast;
            fast += std::max (toward * fastAttack, toward * fastRelease);
            slow += (a - slow) * slowCoef;
            peak = std::max (a, peak * peakHoldDecay);
            power += (a * a - power) * meanSquareCoef;
            onsetStep (fast > slow * onsetRatio + onsetMargin, j);
        }
       #endif

        run.fast = fast;
        run.slow = slow;
        run.peak = peak;
        run.power = power;
    }

    /** Keeps what a run of n samples left. */
    LUMAVERA_ALWAYS_INLINE void end (const Run& run, int n) noexcept
    {
       #if defined (__SSE2__)
        fastEnv = _mm_cvtss_f32 (run.fast);
        slowEnv = _mm_cvtss_f32 (run.slow);
        peakHold = _mm_cvtss_f32 (run.peak);
        meanSquare = _mm_cvtss_f32 (run.power);
       #else
        fastEnv = run.fast;
        slowEnv = run.slow;
        peakHold = run.peak;
        meanSquare = run.power;
       #endif
        onsetAbove = run.above;
        onsetPending = run.pending;
        samplesSinceOnset = run.lastOnset >= 0 ? static_cast<int32_t> (n - 1 - run.lastOnset)
                                               : static_cast<int32_t> (std::min<int64_t> (int64_t { samplesSinceOnset } + n, INT32_MAX));
    }

    /** Follows n samples in one run. */
    void follow (const float* samples, int n) noexcept
    {
        auto run = begin();
        follow (run, samples, 0, n);
        end (run, n);
    }
};

} // namespace lumavera
