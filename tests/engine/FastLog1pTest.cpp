/*
 * Compares log1pNonNegative with std::log1p evaluated in double, from zero up to 1e12, and bounds
 * the worst relative error.
 */
#include "engine/FastLog1p.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (FastLog1p, MatchesTheLibraryOverTheMagnitudeRange)
{
    double worst = 0.0;
    float worstAt = 0.0f;

    // Zero, tiny, around 1 (the split points of the mantissa) and huge magnitudes.
    for (float x = 0.0f; x < 1.0e12f; x = x < 1.0e-30f ? 1.0e-30f : x * 1.0007f)
    {
        const double reference = std::log1p (static_cast<double> (x));
        const double got = lumavera::log1pNonNegative (x);
        // Zero has no relative error, so the absolute one is used there; dividing would give NaN.
        const double error = reference == 0.0 ? std::abs (got) : std::abs (got - reference) / reference;

        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }
    }

    EXPECT_LT (worst, 4.0e-7) << "at " << worstAt;
    EXPECT_EQ (lumavera::log1pNonNegative (0.0f), 0.0f);
}
