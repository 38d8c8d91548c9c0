#pragma once

#include <cstdint>

namespace lumavera
{

/** Estimates the tempo (70..180 BPM) from the weighted spectral flux of each
    hop and keeps a beat clock running at the tracked period. Audio thread
    only; fixed-size state, no allocation. */
class TempoTracker
{
public:
    static constexpr int ringSize = 1024;
    static constexpr int lagTableSize = 384;
    static constexpr int maxEstimates = 12;

    /** Resets to 120 BPM and phase 0 for the given hop rate (hops per second). */
    void prepare (double hopRate) noexcept;

    /** Feeds the weighted flux of one hop into the onset history. */
    void pushOnset (float weightedFlux) noexcept;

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

    /** Onset value n hops before the newest one. */
    float onsetBack (int n) const noexcept { return onsetRing[(writeIndex - 1 - n) & (ringSize - 1)]; }

    /** Copies the history newest first into `recent`, so the sums below read
        it without wrapping. */
    void unwrapHistory() noexcept;

    /** Largest comb sum over the offsets 0..p - 1 for a fractional period r;
        `offset` gets the offset that has it. */
    double combSum (double r, int p, int beats, int& offset) noexcept;

    /** 0..1: how far the comb at period r and offset counts as a beat rather
        than as the beats and off-beats of half its tempo. */
    double beatLevelWeight (double r, int offset, int beats) const noexcept;

    double tempoRate = 93.75;
    int32_t minLag = 31;
    int32_t maxLag = 80;
    int32_t historyLength = 468;
    int32_t reestimateInterval = 15;
    float smoothCoef = 0.0f;
    float mean = 0.0f;
    float prev1 = 0.0f, prev2 = 0.0f;
    float onsetRing[ringSize] = {};
    float acf[lagTableSize] = {};
    double estimates[maxEstimates] = {};
    int32_t writeIndex = 0;
    int32_t totalOnsets = 0;
    int32_t hopsSinceEstimate = 0;
    int32_t estimateIndex = 0;
    int32_t estimateCount = 0;
    double periodHops = 46.875;
    double beatPhase = 0.0;
    double beatClock = 0.0;

    // Scratch of estimate; the zero tail keeps the comb sums' rounded
    // positions inside the array whatever the lag range.
    float recent[ringSize + lagTableSize] = {};
    double combAccumulator[lagTableSize] = {};
};

} // namespace lumavera
