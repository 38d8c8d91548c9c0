#include "engine/TempoTracker.h"

#include "engine/AnalysisMath.h"
#include "engine/HopKernels.h"
#include "engine/WideKernels.h"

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

// The estimate's two inner loops, compiled twice like the hop kernels: for
// the baseline instruction set and for AVX2 (without FMA), the same
// operations in the same order, so both give the same bits.
namespace
{
    /** acf[lag] = (sum over j < h of x[j + lag] x[j]) / h for each lag from
        lo to hi, the sum in eight interleaved lanes, then the values past the
        last whole eight, then the lanes in order. Returns the largest value
        and 0. */
    LUMAVERA_ALWAYS_INLINE float autocorrelationBody (const float* x, int h, int lo, int hi, float* acf) noexcept
    {
        float largest = 0.0f;

        for (int lag = lo; lag <= hi; ++lag)
        {
            constexpr int lanes = 8;
            float partial[lanes] = {};
            const float* shifted = x + lag;
            int j = 0;

            for (; j + lanes <= h; j += lanes)
                for (int l = 0; l < lanes; ++l)
                    partial[l] += shifted[j + l] * x[j + l];

            float sum = 0.0f;

            for (; j < h; ++j)
                sum += shifted[j] * x[j];

            for (int l = 0; l < lanes; ++l)
                sum += partial[l];

            acf[lag] = sum / static_cast<float> (h);
            largest = std::max (largest, acf[lag]);
        }

        return largest;
    }

    /** sums[l] = the sum over the beats m of x[start[m][0] + l] in double
        precision, m in order, for l from 0 to p rounded up to a multiple of
        eight; x must hold those values. */
    LUMAVERA_ALWAYS_INLINE void combSumsBody (const float* x, const uint16_t (*start)[4], int beats, int p, double* sums) noexcept
    {
        for (int first = 0; first < p; first += 8)
        {
            double block[8] = {};

            for (int m = 0; m < beats; ++m)
            {
                const float* run = x + start[m][0] + first;

                for (int l = 0; l < 8; ++l)
                    block[l] += static_cast<double> (run[l]);
            }

            std::copy (std::begin (block), std::end (block), sums + first);
        }
    }

    float autocorrelationBaseline (const float* x, int h, int lo, int hi, float* acf) noexcept
    {
        return autocorrelationBody (x, h, lo, hi, acf);
    }

    void combSumsBaseline (const float* x, const uint16_t (*start)[4], int beats, int p, double* sums) noexcept
    {
        combSumsBody (x, start, beats, p, sums);
    }

   #if LUMAVERA_WIDE_KERNELS
    __attribute__ ((target ("avx2")))
    float autocorrelationWide (const float* x, int h, int lo, int hi, float* acf) noexcept
    {
        return autocorrelationBody (x, h, lo, hi, acf);
    }

    __attribute__ ((target ("avx2")))
    void combSumsWide (const float* x, const uint16_t (*start)[4], int beats, int p, double* sums) noexcept
    {
        combSumsBody (x, start, beats, p, sums);
    }
   #endif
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

    // Everything about a candidate tempo that the hop rate fixes, so an
    // estimate neither rounds nor takes logarithms for it.
    for (int k = minBpm; k <= maxBpm; ++k)
    {
        auto& c = candidates[k - minBpm];
        c.period = tempoRate * 60.0 / k;
        c.lag = static_cast<int32_t> (roundToLong (c.period));
        c.doubledLag = static_cast<int32_t> (roundToLong (2.0 * c.period));
        c.beats = std::min (historyLength / std::max (c.lag, 1), maxCombBeats);
        c.beatsRoot = std::sqrt (std::sqrt (static_cast<double> (c.beats)));
        const double octaves = std::log2 (tempoRate * 60.0 / c.period / 120.0) / 0.9;
        c.prior = std::exp (-0.5 * octaves * octaves);

        for (int m = 0; m < c.beats; ++m)
        {
            auto* row = beatRows[k - minBpm][m];
            row[onBeat] = static_cast<uint16_t> (roundToLong (static_cast<double> (m) * c.period));
            row[halfBeat] = static_cast<uint16_t> (roundToLong ((m + 0.5) * c.period));
            row[thirdBeat] = static_cast<uint16_t> (roundToLong ((m + 1.0 / 3.0) * c.period));
            row[twoThirdsBeat] = static_cast<uint16_t> (roundToLong ((m + 2.0 / 3.0) * c.period));
        }
    }

    onsets.prepare (smoothCoef);
    wideKernels = HopKernels::hasWide();

    for (auto& band : bandOnsets)
        band.prepare (smoothCoef);

    // Fixed band edges, whatever the user's band layout: kicks and bass
    // below 150 Hz, snares, voices and most instruments up to 3 kHz, hats
    // and cymbals above. A bin is a quarter of the hop rate wide.
    const double binHz = tempoRate * 512.0 / 2048.0;
    bandEdge[0] = 1;
    bandEdge[1] = std::clamp (static_cast<int32_t> (std::lround (150.0 / binHz)), 2, 1023);
    bandEdge[2] = std::clamp (static_cast<int32_t> (std::lround (3000.0 / binHz)), bandEdge[1] + 1, 1024);
    bandEdge[3] = 1024;
    std::fill (std::begin (acf), std::end (acf), 0.0f);
    std::fill (std::begin (estimates), std::end (estimates), 0.0);
    totalOnsets = hopsSinceEstimate = estimateIndex = estimateCount = 0;
    pendingLevel = 0.0;
    pendingLevelCount = 0;
    lockedBpm = 0.0;
    octaveEvidence = 0.0;
    octaveEvidenceBpm = 0.0;
    octaveEvidenceCoef = 1.0 / std::max (1.0, 4.0 * tempoRate / reestimateInterval); // about 4 s

    // About six seconds of estimates before a change of level counts.
    levelChangeEstimates = std::max (4, truncToInt (6.0 * tempoRate / reestimateInterval, 0, 1 << 20));
    driftEstimates = std::max (2, truncToInt (2.0 * tempoRate / reestimateInterval, 0, 1 << 20));
    periodHops = tempoRate * 60.0 / 120.0;
    beatPhase = 0.0;
    beatClock = 0.0;
}

void TempoTracker::pushOnset (float weightedFlux) noexcept
{
    onsets.push (weightedFlux);

    if (totalOnsets < INT32_MAX)
        ++totalOnsets;
}

namespace
{
    /** Sum of v[lo..hi - 1] in eight interleaved lanes, so it vectorises. */
    float sumOfRange (const float* v, int lo, int hi) noexcept
    {
        constexpr int lanes = 8;
        float partial[lanes] = {};
        int k = lo;

        for (; k + lanes <= hi; k += lanes)
            for (int l = 0; l < lanes; ++l)
                partial[l] += v[k + l];

        float sum = 0.0f;

        for (; k < hi; ++k)
            sum += v[k];

        for (int l = 0; l < lanes; ++l)
            sum += partial[l];

        return sum;
    }
}

void TempoTracker::pushOnset (float weightedFlux, const float* fluxBin, float flux) noexcept
{
    const float low = sumOfRange (fluxBin, bandEdge[0], bandEdge[1]);
    const float mid = sumOfRange (fluxBin, bandEdge[1], bandEdge[2]);

    bandOnsets[0].push (low);
    bandOnsets[1].push (mid);
    bandOnsets[2].push (std::max (flux - fluxBin[0] - low - mid, 0.0f));
    pushOnset (weightedFlux);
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
    onsets.copyNewestFirst (recent);

    // The bands are copied only when the level choice asks for them.
    for (auto& copied : bandCopied)
        copied = false;
}

double TempoTracker::combSum (int candidate, int& offset) noexcept
{
    // o(lround(m r + l)) = o(lround(m r) + l) for whole offsets l >= 0, so each
    // beat adds one run of consecutive onset values.
    const auto& c = candidates[candidate];
    const int p = c.lag;
    static_assert (beatRowCount == 4 && onBeat == 0);

   #if LUMAVERA_WIDE_KERNELS
    if (wideKernels)
        combSumsWide (recent, beatRows[candidate], c.beats, p, combAccumulator);
    else
   #endif
        combSumsBaseline (recent, beatRows[candidate], c.beats, p, combAccumulator);

    int best = 0;

    for (int l = 1; l < p; ++l)
        if (combAccumulator[l] > combAccumulator[best])
            best = l;

    offset = best;
    return combAccumulator[best];
}

double TempoTracker::beatLevelWeight (int candidate, int offset) const noexcept
{
    const int beats = candidates[candidate].beats;
    const auto& rows = beatRows[candidate];
    const float* at = recent + offset;

    double even = 0.0, odd = 0.0, halves = 0.0, thirds = 0.0;

    for (int m = 0; m < beats; ++m)
    {
        const auto* row = rows[m];
        (m % 2 == 0 ? even : odd) += static_cast<double> (at[row[onBeat]]);
        halves += static_cast<double> (at[row[halfBeat]]);
        thirds += 0.5 * (static_cast<double> (at[row[thirdBeat]]) + static_cast<double> (at[row[twoThirdsBeat]]));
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

double TempoTracker::scoreCandidate (int bpm, float maxAcf, int& offset) noexcept
{
    const int candidate = bpm - minBpm;
    const auto& c = candidates[candidate];
    const int p = c.lag;
    offset = 0;

    if (p < minLag || p > maxLag)
        return -1.0;

    // A beat whose strong onsets come on every other beat correlates
    // weakly at its own period but strongly at twice it. Where half this
    // tempo is searched too (from about 140 BPM up), a strong double
    // period lets it through, and the comb and the beat-level weight
    // below decide between this tempo and its half.
    const int doubled = c.doubledLag;
    const float gateAcf = doubled <= maxLag ? std::max (acf[p], acf[doubled]) : acf[p];

    if (gateAcf < 0.5f * maxAcf)
        return -1.0;

    double comb = 0.0;

    if (p >= 2 && c.beats >= 2)
    {
        // A short period sums more beats (2.6 times as many at 180 as at
        // 70 BPM); the fourth root of the count takes most of that gain
        // away, and the beat-level weight keeps a period that counts the
        // off-beats of a slower beat from winning on its extra beats.
        const double beatSum = combSum (candidate, offset);
        comb = beatSum * beatLevelWeight (candidate, offset) / c.beatsRoot;
    }

    return c.prior * comb;
}

namespace
{
    /** Autocorrelation of a history (newest first) at a fractional lag over
        h values, relative to its value at lag 0 (0 for a silent history). */
    float normalisedAcf (const float* x, int h, double lag) noexcept
    {
        constexpr int lanes = 8;
        const int whole = static_cast<int> (lag);
        const auto frac = static_cast<float> (lag - whole);
        float zero[lanes] = {}, at[lanes] = {}, next[lanes] = {};
        const float* a = x + whole;
        const float* b = a + 1;
        int j = 0;

        for (; j + lanes <= h; j += lanes)
            for (int l = 0; l < lanes; ++l)
            {
                zero[l] += x[j + l] * x[j + l];
                at[l] += x[j + l] * a[j + l];
                next[l] += x[j + l] * b[j + l];
            }

        float z = 0.0f, s0 = 0.0f, s1 = 0.0f;

        for (; j < h; ++j)
        {
            z += x[j] * x[j];
            s0 += x[j] * a[j];
            s1 += x[j] * b[j];
        }

        for (int l = 0; l < lanes; ++l)
        {
            z += zero[l];
            s0 += at[l];
            s1 += next[l];
        }

        return z > 1e-12f ? ((1.0f - frac) * s0 + frac * s1) / z : 0.0f;
    }

    /** a is b times one of the level ratios (1/2, 2/3, 3/4, 4/3, 3/2, 2),
        within 2.5 %. */
    bool isOtherLevelOf (double a, double b) noexcept
    {
        for (double ratio : { 0.5, 2.0 / 3.0, 0.75, 4.0 / 3.0, 1.5, 2.0 })
            if (std::abs (a - b * ratio) <= 0.025 * b * ratio)
                return true;

        return false;
    }
}

double TempoTracker::halvesOf (int bpm) const noexcept
{
    // Mean onset half-way between the beats against the mean on them, at
    // the comb's own alignment: near 0 for a beat whose subdivision is
    // triple or dotted, high where eighths sound between the beats.
    const int candidate = bpm - minBpm;
    const auto& rows = beatRows[candidate];
    const float* at = recent + candidateOffset[candidate];
    double on = 0.0, half = 0.0;

    for (int m = 0; m < candidates[candidate].beats; ++m)
    {
        on += at[rows[m][onBeat]];
        half += at[rows[m][halfBeat]];
    }

    return on > 0.0 ? half / on : 0.0;
}

const float* TempoTracker::bandHistory (int band) noexcept
{
    if (! bandCopied[band])
    {
        bandOnsets[band].copyNewestFirst (recentBands[band]);
        bandCopied[band] = true;
    }

    return recentBands[band];
}

float TempoTracker::bandAcf (int band, int bpm) noexcept
{
    return normalisedAcf (bandHistory (band), historyLength, tempoRate * 60.0 / bpm);
}

int TempoTracker::chooseLevel (int bpm, double bestScore) noexcept
{
    auto plausible = [this, bestScore] (int level, double share)
    {
        return level >= minBpm && level <= maxBpm && candidateScore[level - minBpm] >= share * bestScore;
    };

    // Half the tempo where the kicks repeat at the slower beat and hardly at
    // this one: a slow song whose every beat is strong, with eighths between
    // (the bass drum's onsets come back each slow beat, so its correlation
    // at this tempo's period stays well below that at twice the period).
    // The ratio is followed over some seconds, one estimate alone being
    // too noisy to decide on.
    const int half = static_cast<int> (std::lround (bpm / 2.0));

    if (bpm >= 140 && plausible (half, 0.4))
    {
        const float fast = bandAcf (0, bpm), slow = bandAcf (0, half);

        if (fast > 0.0f && slow > 0.0f)
        {
            const double logRatio = std::log (static_cast<double> (fast / slow));
            const bool samePair = octaveEvidenceBpm > 0.0 && std::abs (bpm - octaveEvidenceBpm) <= 0.03 * bpm;
            octaveEvidence = samePair ? octaveEvidence + (logRatio - octaveEvidence) * octaveEvidenceCoef : logRatio;
            octaveEvidenceBpm = bpm;

            if (octaveEvidence < std::log (0.65))
                return half;
        }
    }

    // Double the tempo where the hats or cymbals of the high band play the
    // eighths of the faster beat and keep that beat as evenly as this one:
    // a fast song whose kick and snare come every other beat (half-time).
    const int twice = bpm * 2;

    if (plausible (twice, 0.3) && bandAcf (2, twice) >= 0.8f * bandAcf (2, bpm)
        && normalisedAcf (bandHistory (2), historyLength, tempoRate * 15.0 / bpm) > 0.5f)
        return twice;

    // Two thirds where this beat counts two of three even pulses: the slower
    // beat has nothing half-way between its beats (its subdivision is
    // triple), while this one has the third pulse there, and the kicks
    // repeat at the slower beat (not only every other beat of this one).
    const int twoThirds = static_cast<int> (std::lround (bpm * 2.0 / 3.0));

    if (plausible (twoThirds, 0.8) && halvesOf (twoThirds) < 0.15 && halvesOf (bpm) > 0.4 && bandAcf (0, twoThirds) > 0.2f)
        return twoThirds;

    // The same with a weaker slower beat, where its kicks and snares line up
    // with it at least as well as with this one (near 70 BPM the prior
    // alone would keep the faster reading).
    if (plausible (twoThirds, 0.5) && halvesOf (twoThirds) < 0.05 && halvesOf (bpm) > 0.6
        && bandAcf (0, twoThirds) > 0.2f && bandAcf (0, twoThirds) >= bandAcf (0, bpm) && bandAcf (1, twoThirds) >= bandAcf (1, bpm))
        return twoThirds;

    // Three quarters where this beat is the dotted-eighth of a syncopated
    // pattern: nothing half-way between its beats, eighths half-way between
    // those of the slower beat, and the snares of the mid band line up with
    // the slower beat better than with this one.
    const int threeQuarters = static_cast<int> (std::lround (bpm * 0.75));

    if (plausible (threeQuarters, 0.8) && halvesOf (bpm) < 0.15 && halvesOf (threeQuarters) > 0.4
        && bandAcf (1, threeQuarters) > bandAcf (1, bpm))
        return threeQuarters;

    return bpm;
}

bool TempoTracker::holdsLevel (int bpm) noexcept
{
    if (estimateCount < 3)
        return false;

    // The tempo the song was locked at: the median, except that estimates a
    // few percent off it do not drag it along one by one.
    const double median = getBpm();

    if (lockedBpm <= 0.0 || std::abs (median - lockedBpm) > 0.08 * lockedBpm)
        lockedBpm = median;

    const double away = std::abs (bpm - lockedBpm) / lockedBpm;
    const bool otherLevel = isOtherLevelOf (bpm, lockedBpm);

    if (! otherLevel && (away <= 0.025 || away > 0.08))
    {
        // The locked tempo again weakens a pending change; a tempo further
        // away is a new one, which the median takes in as it comes.
        if (away <= 0.025)
            pendingLevelCount = std::max (pendingLevelCount - 1, 0);

        return false;
    }

    if (pendingLevelCount > 0 && std::abs (bpm - pendingLevel) <= 0.025 * pendingLevel)
        ++pendingLevelCount;
    else
    {
        pendingLevel = bpm;
        pendingLevelCount = 1;
    }

    // A passage that blurs the beat of a steady song for a moment is held
    // off for about 2 s, another level for about 6 s.
    if (pendingLevelCount < (otherLevel ? levelChangeEstimates : driftEstimates))
        return true;

    pendingLevelCount = 0;
    lockedBpm = bpm;

    // A level change moves the whole median at once.
    if (otherLevel)
        for (int i = 0; i < estimateCount; ++i)
            estimates[i] = bpm;

    return false;
}

void TempoTracker::estimate() noexcept
{
    const int h = historyLength;
    unwrapHistory();

    // 1. Autocorrelation over the searched lags.
   #if LUMAVERA_WIDE_KERNELS
    const float maxAcf = wideKernels ? autocorrelationWide (recent, h, minLag, maxLag, acf)
                                     : autocorrelationBaseline (recent, h, minLag, maxLag, acf);
   #else
    const float maxAcf = autocorrelationBaseline (recent, h, minLag, maxLag, acf);
   #endif

    if (! (maxAcf > 1e-9f))
        return;

    // 2. Candidate tempos, comb sums weighted with a prior around 120 BPM.
    double best = -1.0;
    int bestBpm = 0;
    double sum = 0.0;
    int count = 0;

    for (int k = minBpm; k <= maxBpm; ++k)
    {
        const double score = scoreCandidate (k, maxAcf, candidateOffset[k - minBpm]);
        candidateScore[k - minBpm] = score;

        if (score < 0.0)
            continue;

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

    // 3. The beat level from the music's structure, then held against a
    // change of level until that has lasted; accept, and the tempo moves
    // once three estimates exist.
    const int level = chooseLevel (bestBpm, best);

    if (holdsLevel (level) || ! acceptEstimate (level))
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
