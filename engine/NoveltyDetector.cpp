/*
 * Looks for section changes by asking whether recent band patterns fall into two unlike halves.
 * update() stores one row of gated levels per interval and, once the history is full, scores a
 * window of rows and compares the score with earlier ones. prepare() must run first because it
 * builds the kernel; with an all-zero kernel nothing fires.
 */
#include "engine/NoveltyDetector.h"

#include "engine/AnalysisMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumavera
{

void NoveltyDetector::prepare (double hopRate) noexcept
{
    // About ten evaluations a second: 93.75 hops per second give 9.375, rounded to 9 hops.
    interval = static_cast<int32_t> (std::max (1L, std::lround (clampSafe (hopRate, 0.0, 1.0e7) / 10.0)));
    counter = 0;
    rowCount = 0;
    std::memset (rows, 0, sizeof (rows));

    for (int a = 0; a < kernelSize; ++a)
    {
        for (int b = 0; b < kernelSize; ++b)
        {
            const float da = static_cast<float> (a) - 3.5f;
            const float db = static_cast<float> (b) - 3.5f;
            const float g = std::exp (-(da * da + db * db) / 8.0f);
            const bool sameHalf = (a < kernelSize / 2) == (b < kernelSize / 2);
            // Likeness within a half adds and likeness across the middle subtracts, so identical
            // rows cancel out. Weights fade away from the centre: about 0.94 at [3][3], 0.05 at
            // [0][0].
            kernel[a][b] = sameHalf ? g : -g;
        }
    }

    std::memset (values, 0, sizeof (values));
    valueCount = 0;
    valuePos = 0;
    evaluationsSinceFire = 100;
    lastNovelty = 0.0f;
}

bool NoveltyDetector::update (const AnalysisFrame& frame) noexcept
{
    if (++counter < interval)
        return false;

    counter = 0;

    float f[maxBands] = {};
    const int bands = frame.bandCount > 0 ? clampedBandCount (frame.bandCount) : 0;

    for (int b = 0; b < bands; ++b)
        f[b] = std::isfinite (frame.bands[b].gated) ? frame.bands[b].gated : 0.0f;

    if (rowCount < historyRows)
    {
        std::memcpy (rows[rowCount], f, sizeof (f));
        ++rowCount;
    }
    else
    {
        std::memmove (rows[0], rows[1], sizeof (rows[0]) * (historyRows - 1));
        std::memcpy (rows[historyRows - 1], f, sizeof (f));
    }

    if (rowCount < historyRows)
        return false;

    // The window is the eight rows before the newest one.
    constexpr int first = historyRows - 1 - kernelSize;
    float norms[kernelSize];

    for (int a = 0; a < kernelSize; ++a)
    {
        float s = 0.0f;

        for (int b = 0; b < maxBands; ++b)
            s += rows[first + a][b] * rows[first + a][b];

        norms[a] = s;
    }

    float novelty = 0.0f;

    for (int a = 0; a < kernelSize; ++a)
    {
        for (int b = 0; b < kernelSize; ++b)
        {
            float dot = 0.0f;

            for (int i = 0; i < maxBands; ++i)
                dot += rows[first + a][i] * rows[first + b][i];

            // The small constant avoids 0 / 0: an all-zero row has similarity 0 with every row,
            // itself included.
            const float sim = dot / (std::sqrt (norms[a] * norms[b]) + 0.000001f);
            novelty += kernel[a][b] * sim;
        }
    }

    lastNovelty = novelty;
    bool fire = false;

    if (valueCount >= 5)
    {
        const int m = std::min (valueCount, valueHistory);
        float mean = 0.0f;

        for (int i = 0; i < m; ++i)
            mean += values[i];

        mean /= static_cast<float> (m);
        float variance = 0.0f;

        for (int i = 0; i < m; ++i)
            variance += (values[i] - mean) * (values[i] - mean);

        const float deviation = std::sqrt (variance / static_cast<float> (m));
        // Wraps backwards: at valuePos 0 the previous score is in slot 39.
        const float previous = values[(valuePos + valueHistory - 1) % valueHistory];

        // The z-score alone is blind to scale: in a steady passage rounding
        // noise of 1e-5 stands out as well as a real change, and each such
        // fire then holds off the real one for 20 evaluations.
        if (novelty > previous && novelty > mean + 2.0f * deviation && novelty > minimumNovelty
            && evaluationsSinceFire >= 20)
        {
            fire = true;
            evaluationsSinceFire = 0;
        }
    }

    // Counted after a fire too, so the next one can come 20 evaluations later at the earliest.
    // Stops at the maximum instead of overflowing.
    if (evaluationsSinceFire < INT32_MAX)
        ++evaluationsSinceFire;

    // Stored only after the test, so a peak does not raise the mean it is measured against.
    values[valuePos] = novelty;
    valuePos = (valuePos + 1) % valueHistory;

    if (valueCount < valueHistory)
        ++valueCount;

    return fire;
}

} // namespace lumavera
