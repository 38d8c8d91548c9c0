#pragma once

#include "engine/OnsetHistory.h"

#include <cstdint>

namespace lumavera
{

/** Estimates the tempo (70..180 BPM) from the weighted spectral flux of each
    hop and keeps a beat clock running at the tracked period. The best
    periodicity found is then checked against its half, double, 2:3 and 3:4
    with the onsets of fixed low, mid and high bands (never the user's band
    layout, so editing bands does not move the tempo), and a locked song
    changes level only on sustained evidence. Audio thread only; fixed-size
    state, no allocation. */
class TempoTracker
{
public:
    static constexpr int ringSize = OnsetHistory::ringSize;
    static constexpr int lagTableSize = 384;
    static constexpr int maxEstimates = 12;
    static constexpr int minBpm = 70, maxBpm = 180;

    /** Resets to 120 BPM and phase 0 for the given hop rate (hops per second). */
    void prepare (double hopRate) noexcept;

    /** Feeds the weighted flux of one hop into the onset history. */
    void pushOnset (float weightedFlux) noexcept;

    /** The same, with the hop's flux per bin (bins 0..1023 of the 2048-point
        transform) and their sum, from which the tracker takes the flux of its
        own fixed low, mid and high bands. */
    void pushOnset (float weightedFlux, const float* fluxBin, float flux) noexcept;

    /** Moves the beat clock on by one hop. */
    void advanceBeat() noexcept;

    /** Counts one hop towards the next estimate and runs it when due. */
    void countHopAndEstimateWhenDue() noexcept;

    /** Re-estimates tempo and phase from the onset history. */
    void estimate() noexcept;

    double getTempoRate() const noexcept { return tempoRate; }
    double getPeriodHops() const noexcept { return periodHops; }
    double getBpm() const noexcept { return tempoRate * 60.0 / (periodHops > 1.0 ? periodHops : 1.0); }
    double getBeatClock() const noexcept { return beatClock; }
    double getBeatPhase() const noexcept { return beatPhase; }
    int getEstimateCount() const noexcept { return estimateCount; }
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }
    int getHistoryLength() const noexcept { return historyLength; }
    int getReestimateInterval() const noexcept { return reestimateInterval; }
    int getTotalOnsets() const noexcept { return totalOnsets; }

    bool enabled = true;

private:
    friend struct TempoTrackerTestAccess;

    /** Stores one accepted estimate in BPM; from the third on, the tempo
        becomes the median of the stored ones. True when it did. */
    bool acceptEstimate (double bpm) noexcept;

    /** Copies the history newest first into `recent`, so the sums below read
        it without wrapping. */
    void unwrapHistory() noexcept;

    /** What a candidate tempo's scoring needs that depends only on the
        hop rate, worked out once by prepare. */
    struct Candidate
    {
        double period = 0.0;     // r: the beat period in hops, fractional
        double prior = 0.0;      // the bell over log tempo around 120 BPM
        double beatsRoot = 1.0;  // fourth root of the beats its comb sums
        int32_t lag = 0;         // r rounded
        int32_t doubledLag = 0;  // 2r rounded
        int32_t beats = 0;       // whole periods in the history
    };

    /** Onsets of a candidate's comb for beat m, as positions in the history
        newest first: on the beat, half-way to the next, and a third and two
        thirds of the way (each rounded as lround does). */
    enum BeatRow { onBeat, halfBeat, thirdBeat, twoThirdsBeat, beatRowCount };

    /** The most beats any candidate's comb sums: a history of 64 hops over
        periods of 3 at the slowest hop rate prepare allows. */
    static constexpr int maxCombBeats = 21;

    static constexpr int candidateCount = maxBpm - minBpm + 1;

    /** Largest comb sum over the offsets 0..lag - 1 of a candidate;
        `offset` gets the offset that has it. */
    double combSum (int candidate, int& offset) noexcept;

    /** Score of a candidate tempo (whole BPM), or below 0 where it is not
        searched or fails the autocorrelation gate; `offset` gets its
        comb's alignment. */
    double scoreCandidate (int bpm, float maxAcf, int& offset) noexcept;

    /** The beat level for the best candidate: it, or its half, two thirds
        or three quarters where the music's structure puts the beat there. */
    int chooseLevel (int bpm, double bestScore) noexcept;

    /** True while a level other than the locked tempo's (its half, double,
        2:3, 3:2, 3:4 or 4:3), or a tempo a few percent off it, has yet to
        last long enough to replace it; once it has, the stored estimates
        all move to it. */
    bool holdsLevel (int bpm) noexcept;

    /** Onsets half-way between the beats of a scored candidate against
        those on them. */
    double halvesOf (int bpm) const noexcept;

    /** Autocorrelation of a fixed band's onsets (0 low, 1 mid, 2 high) at a
        candidate's period, relative to lag 0. */
    float bandAcf (int band, int bpm) noexcept;

    /** A fixed band's history newest first, copied at the first use after
        each unwrap. */
    const float* bandHistory (int band) noexcept;

    /** 0..1: how far a candidate's comb at the given offset counts as a beat
        rather than as the beats and off-beats of half its tempo. */
    double beatLevelWeight (int candidate, int offset) const noexcept;

    bool wideKernels = false;        // the estimate's loops in their AVX2 build
    double tempoRate = 93.75;
    int32_t minLag = 31;
    int32_t maxLag = 80;
    int32_t historyLength = 468;
    int32_t reestimateInterval = 15;
    float smoothCoef = 0.0f;
    OnsetHistory onsets;

    // Onsets of fixed low, mid and high bands, and their edges in bins.
    static constexpr int bandCount = 3;
    OnsetHistory bandOnsets[bandCount];
    int32_t bandEdge[bandCount + 1] = { 1, 6, 128, 1024 };
    float acf[lagTableSize] = {};
    double estimates[maxEstimates] = {};
    int32_t totalOnsets = 0;
    int32_t hopsSinceEstimate = 0;
    int32_t estimateIndex = 0;
    int32_t estimateCount = 0;
    double lockedBpm = 0.0;          // the tempo a steady song is held at
    double pendingLevel = 0.0;       // a level change waiting for evidence
    int32_t pendingLevelCount = 0;   // estimates that found it, less those that found the locked level
    int32_t levelChangeEstimates = 36; // about 6 s
    int32_t driftEstimates = 12;       // about 2 s
    double octaveEvidence = 0.0;     // running mean of the log of the low band's correlation at a fast tempo over its half's
    double octaveEvidenceBpm = 0.0;  // the fast tempo it was followed for
    double octaveEvidenceCoef = 0.04;
    double periodHops = 46.875;
    double beatPhase = 0.0;
    double beatClock = 0.0;

    // Scratch of estimate; the zero tail keeps the comb sums' rounded
    // positions inside the array whatever the lag range.
    float recent[ringSize + lagTableSize] = {};
    float recentBands[bandCount][ringSize + lagTableSize] = {};
    bool bandCopied[bandCount] = {};
    double combAccumulator[lagTableSize + 8] = {}; // a whole number of 8-offset blocks
    double candidateScore[candidateCount] = {};
    int candidateOffset[candidateCount] = {};

    Candidate candidates[candidateCount];
    uint16_t beatRows[candidateCount][maxCombBeats][beatRowCount] = {};
};

} // namespace lumavera
