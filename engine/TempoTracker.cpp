#include "engine/TempoTracker.h"

#include "engine/AnalysisMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lumavera
{

namespace
{
    // Keeps the search inside the lag table at any sample rate: above about
    // 580 kHz the 70..180 BPM range would need longer lags than the table has,
    // so the range is cut at the table's end there.
    constexpr int32_t maxLagLimit = TempoTracker::lagTableSize - 2;

    long roundToLong (double v) noexcept
    {
        return std::lround (clampSafe (v, -1.0e9, 1.0e9));
    }
}

void TempoTracker::prepare (double hopRate) noexcept
{
    tempoRate = hopRate > 10.0 ? hopRate : 10.0;
    tempoRate = std::min (tempoRate, 1.0e7);

    minLag = static_cast<int32_t> (std::max (2L, roundToLong (tempoRate * 60.0 / 180.0)));
    minLag = std::min (minLag, maxLagLimit - 3);
    maxLag = static_cast<int32_t> (std::min (roundToLong (tempoRate * 60.0 / 70.0), static_cast<long> (maxLagLimit)));

    if (maxLag <= minLag + 2)
        maxLag = minLag + 3;

    historyLength = std::max (64, std::min (1022 - maxLag, truncToInt (tempoRate * 5.0, 0, 1 << 20)));
    reestimateInterval = std::max (4, truncToInt (tempoRate * 0.17, 0, 1 << 20));
    smoothCoef = static_cast<float> (smoothingCoef (tempoRate, 1.5));

    std::fill (std::begin (onsetRing), std::end (onsetRing), 0.0f);
    std::fill (std::begin (acf), std::end (acf), 0.0f);
    std::fill (std::begin (estimates), std::end (estimates), 0.0);
    mean = prev1 = prev2 = 0.0f;
    writeIndex = totalOnsets = hopsSinceEstimate = estimateIndex = estimateCount = 0;
    periodHops = tempoRate * 60.0 / 120.0;
    beatPhase = 0.0;
    beatClock = 0.0;
}

void TempoTracker::pushOnset (float weightedFlux) noexcept
{
    if (! std::isfinite (weightedFlux))
        weightedFlux = 0.0f;

    mean += (weightedFlux - mean) * smoothCoef;
    const float d = std::max (weightedFlux - mean, 0.0f);
    const float v = 0.25f * prev2 + 0.5f * prev1 + 0.25f * d;
    prev2 = prev1;
    prev1 = d;

    onsetRing[writeIndex] = v;
    writeIndex = (writeIndex + 1) & (ringSize - 1);

    if (totalOnsets < INT32_MAX)
        ++totalOnsets;
}

void TempoTracker::advanceBeat() noexcept
{
    const double inc = 1.0 / std::max (periodHops, 1.0);
    beatClock += inc;
    beatPhase = (beatPhase + inc) - std::floor (beatPhase + inc);
}

void TempoTracker::countHopAndEstimateWhenDue() noexcept
{
    ++hopsSinceEstimate;

    if (hopsSinceEstimate >= reestimateInterval && totalOnsets > historyLength + maxLag + 2)
    {
        hopsSinceEstimate = 0;
        estimate();
    }
}

void TempoTracker::unwrapHistory() noexcept
{
    for (int n = 0; n < ringSize; ++n)
        recent[n] = onsetBack (n);
}

double TempoTracker::combSum (double r, int p, int beats, int& offset) noexcept
{
    // o(lround(m r + l)) = o(lround(m r) + l) for whole offsets l >= 0, so each
    // beat adds one run of p consecutive onset values to the accumulator.
    std::fill (combAccumulator, combAccumulator + p, 0.0);

    for (int m = 0; m < beats; ++m)
    {
        const long base = std::lround (static_cast<double> (m) * r);
        const float* row = recent + base;

        for (int l = 0; l < p; ++l)
            combAccumulator[l] += static_cast<double> (row[l]);
    }

    const auto* best = std::max_element (combAccumulator, combAccumulator + p);
    offset = static_cast<int> (best - combAccumulator);
    return *best;
}

double TempoTracker::beatLevelWeight (double r, int offset, int beats) const noexcept
{
    auto at = [this, r, offset] (double beat) { return static_cast<double> (recent[std::lround (beat * r) + offset]); };

    double even = 0.0, odd = 0.0, halves = 0.0, thirds = 0.0;

    for (int m = 0; m < beats; ++m)
    {
        (m % 2 == 0 ? even : odd) += at (m);
        halves += at (m + 0.5);
        thirds += 0.5 * (at (m + 1.0 / 3.0) + at (m + 2.0 / 3.0));
    }

    const double onBeats = even + odd;

    if (! (onBeats > 0.0))
        return 1.0;

    // Every other beat weak and nothing between the beats: these are the
    // beats and off-beats of half the tempo, so the comb counts only as much
    // as its weak beats match its strong ones. Onsets between the beats (at
    // halves or thirds) mark a beat level with its own subdivision.
    const double evenMean = even / ((beats + 1) / 2);
    const double oddMean = odd / (beats / 2);
    const double evenness = std::min (evenMean, oddMean) / std::max (evenMean, oddMean);
    const double between = std::max (halves, thirds) / onBeats;
    return std::min (1.0, evenness + 2.0 * between);
}

bool TempoTracker::acceptEstimate (double bpm) noexcept
{
    estimates[estimateIndex] = bpm;
    estimateIndex = (estimateIndex + 1) % maxEstimates;

    if (estimateCount < maxEstimates)
    {
        ++estimateCount;

        if (estimateCount < 3)
            return false;
    }

    // Insertion sort: at most twelve values (std::sort's unrolled start
    // looks past a twelve-entry array to the compiler).
    double sorted[maxEstimates];

    for (int i = 0; i < estimateCount; ++i)
    {
        int j = i;

        for (; j > 0 && sorted[j - 1] > estimates[i]; --j)
            sorted[j] = sorted[j - 1];

        sorted[j] = estimates[i];
    }

    const double median = sorted[estimateCount / 2];
    periodHops = tempoRate * 60.0 / median;
    return true;
}

void TempoTracker::estimate() noexcept
{
    const int h = historyLength;
    unwrapHistory();

    // 1. Autocorrelation over the searched lags.
    float maxAcf = 0.0f;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // Eight interleaved partial sums, so the loop vectorises.
        constexpr int lanes = 8;
        float partial[lanes] = {};
        const float* shifted = recent + lag;
        int j = 0;

        for (; j + lanes <= h; j += lanes)
            for (int l = 0; l < lanes; ++l)
                partial[l] += shifted[j + l] * recent[j + l];

        float sum = 0.0f;

        for (; j < h; ++j)
            sum += shifted[j] * recent[j];

        for (int l = 0; l < lanes; ++l)
            sum += partial[l];

        acf[lag] = sum / static_cast<float> (h);
        maxAcf = std::max (maxAcf, acf[lag]);
    }

    if (! (maxAcf > 1e-9f))
        return;

    // 2. Candidate tempos, comb sums weighted with a prior around 120 BPM.
    double best = -1.0;
    double bestBpm = tempoRate * 60.0 / periodHops;
    double sum = 0.0;
    int count = 0;

    for (int k = 70; k <= 180; ++k)
    {
        const double r = tempoRate * 60.0 / k;
        const long p = std::lround (r);

        if (p < minLag || p > maxLag)
            continue;

        // A beat whose strong onsets come on every other beat correlates
        // weakly at its own period but strongly at twice it. Where half this
        // tempo is searched too (from about 140 BPM up), a strong double
        // period lets it through, and the comb and the beat-level weight
        // below decide between this tempo and its half.
        const long doubled = std::lround (2.0 * r);
        const float gateAcf = doubled <= maxLag ? std::max (acf[p], acf[doubled]) : acf[p];

        if (gateAcf < 0.5f * maxAcf)
            continue;

        double comb = 0.0;
        const int beats = h / static_cast<int> (p);

        if (p >= 2 && beats >= 2)
        {
            // A short period sums more beats (2.6 times as many at 180 as at
            // 70 BPM); the fourth root of the count takes most of that gain
            // away, and the beat-level weight keeps a period that counts the
            // off-beats of a slower beat from winning on its extra beats.
            int offset = 0;
            const double beatSum = combSum (r, static_cast<int> (p), beats, offset);
            comb = beatSum * beatLevelWeight (r, offset, beats) / std::sqrt (std::sqrt (static_cast<double> (beats)));
        }

        const double octaves = std::log2 (tempoRate * 60.0 / r / 120.0) / 0.9;
        const double prior = std::exp (-0.5 * octaves * octaves);
        const double score = prior * comb;
        sum += score;
        ++count;

        if (score > best)
        {
            best = score;
            bestBpm = k;
        }
    }

    if (best <= 0.0 || count == 0)
        return;

    const double average = sum / count;
    const double ratio = average > 1e-12 ? best / average : 0.0;

    if (ratio < 1.2)
        return;

    // 3. Accept; the tempo moves once three estimates exist.
    if (! acceptEstimate (bestBpm))
        return;

    // 4. Nudge the phase a quarter of the way toward the strongest alignment.
    const int p = std::max (static_cast<int> (std::lround (periodHops)), 2);
    const int beats = std::min (h / p, 8);

    if (beats < 2)
        return;

    std::fill (combAccumulator, combAccumulator + p, 0.0);

    for (int m = 0; m < beats; ++m)
    {
        const float* row = recent + std::lround (static_cast<double> (m) * periodHops);

        for (int l = 0; l < p; ++l)
            combAccumulator[l] += static_cast<double> (row[l]);
    }

    const int bestL = static_cast<int> (std::max_element (combAccumulator, combAccumulator + p) - combAccumulator);
    const double target = (bestL + 1) / periodHops;
    double d = target - beatPhase;
    d -= std::floor (d);

    if (d > 0.5)
        d -= 1.0;

    const double moved = beatPhase + 0.25 * d;
    beatPhase = moved - std::floor (moved);
}

} // namespace lumavera
