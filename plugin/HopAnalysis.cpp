/*
 * Turns one hop of band levels and fluxes into an AnalysisFrame and publishes it. Smoothed values,
 * normalisers, hit states and counters live in the processor and carry over from hop to hop, so
 * each call advances time by one hop. The order matters: silence and layout changes are settled
 * before the band loop that uses them, the global values need the loop's sums, and the section and
 * novelty steps read the frame once those are in place. Publishing comes last.
 */
#include "plugin/LumaveraSyncProcessor.h"

#include "engine/AnalysisMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumavera
{

namespace
{
    // Relaxed order is enough because each parameter value is used by itself and guards no other
    // data.
    float paramOr (const std::atomic<float>* p, float fallback) noexcept
    {
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }
}

void LumaveraSyncProcessor::analyseHop (const float (&bandRms)[maxBands],
                                        const float (&bandFlux)[maxBands],
                                        float flux) noexcept
{
    // 1. Beat clock and tempo.
    if (tempoTracker.enabled)
    {
        tempoTracker.pushOnset (weightedFlux);
        tempoTracker.advanceBeat();
        tempoTracker.countHopAndEstimateWhenDue();
    }
    else
    {
        // The clock also moves with tempo tracking off, since the beat fields below read it
        // whenever the host does not drive them.
        tempoTracker.advanceBeat();
    }

    // 2. Frame basics.
    AnalysisFrame frame;
    hopCounter = nextHopIndex (hopCounter);
    frame.hopIndex = hopCounter;
    const int k = clampedBandCount (bandConfigAudio.count);
    frame.bandCount = k;
    frame.flux = flux;

    // 3. Beat fields: a host that reports a tempo while stopped does not drive them.
    frame.hostSynced = (hostValid && hostPlaying) ? 1 : 0;

    if (frame.hostSynced != 0)
    {
        frame.bpm = hostBpm;
        frame.beatPosition = hostPpq;
        // floor rather than truncation keeps the phase in range before the song start: 17.25 gives
        // 0.25, and -0.25 gives 0.75.
        frame.beatPhase = static_cast<float> (hostPpq - std::floor (hostPpq));
    }
    else
    {
        frame.bpm = tempoTracker.getBpm();
        frame.beatPosition = tempoTracker.getBeatClock();
        frame.beatPhase = static_cast<float> (tempoTracker.getBeatPhase());
    }

    // 4. Silence.
    const float rms = std::sqrt (std::max (meanSquare, 0.0f));
    // One louder hop starts the count again, so silence needs an unbroken run of quiet hops. The
    // cap keeps the counter from overflowing in a long pause.
    quietHops = rms < 0.00015f ? std::min (quietHops + 1, 100000) : 0;
    const bool silent = quietHops >= silenceHops;
    frame.silent = silent ? 1 : 0;

    // 5. Layout change.
    const bool changed = layoutChanged;
    // Cleared as soon as it is read, so the re-learning below happens in a single hop.
    layoutChanged = false;

    if (changed)
        gateStatsLive = GateHistogram {};

    // 6. Bands.
    float levelSquares = 0.0f;

    for (int i = 0; i < k; ++i)
    {
        const float gain = clampSafe (paramOr (raw.bandGain[i], 1.0f), 0.0f, 4.0f);
        const float level = gain * bandRms[i];
        auto& out = frame.bands[i];
        out.level = level;

        if (changed)
        {
            // Continue from the present value instead of re-learning from zero.
            levelNorm[i].floor = 0.0f;
            // With a level of 0.02 and a shown value of 0.5 the peak becomes 0.04, which puts the
            // level at half the peak again. The lower limit of 0.05 keeps a band that shows 0 from
            // dividing by zero.
            levelNorm[i].peak = std::max (0.00001f, level / clampSafe (bandValue[i], 0.05f, 1.0f));
            fluxNorm[i].floor = 0.0f;
            fluxNorm[i].peak = std::max (0.00001f, 2.0f * bandFlux[i]);
        }

        // In silence the normaliser is not run, so it does not adapt to the quiet, and the shown
        // value glides down to 0 at the release rate.
        const float nv = silent ? 0.0f : levelNorm[i].process (level);
        bandValue[i] += (nv - bandValue[i]) * (nv > bandValue[i] ? valueAttack : valueRelease);
        const float value = bandValue[i];

        const auto gate = gateBandValue (value, clampSafe (paramOr (raw.bandThresh[i], 0.0f), 0.0f, 0.95f));
        const float gated = gate.gated;

        out.value = value;
        out.gated = gated;
        out.belowThreshold = gate.below ? 1 : 0;
        levelSquares += level * level;

        float nf = 0.0f;

        if (! silent)
        {
            auto* bins = gateStatsLive.bins[i];

            for (int h = 0; h < gateHistogramBins; ++h)
                bins[h] *= histogramDecay;

            // A value of 1.0 would land one past the end, so the index is held to the last bin.
            // The total below fades and grows by the same amounts as the bins, which keeps it in
            // step with their sum.
            bins[truncToInt (static_cast<double> (value) * gateHistogramBins, 0, gateHistogramBins - 1)] += 1.0f;
            gateStatsLive.totals[i] = gateStatsLive.totals[i] * histogramDecay + 1.0f;
            nf = fluxNorm[i].process (bandFlux[i]);
        }

        // Also stepped in silence, with a flux of 0, so that the band's hit state does not stand
        // still.
        if (bandHits[i].step (nf, hitDecay, hitCooldownHops))
            hitCount += 1.0f;

        out.hit = bandHits[i].shown (gated);
    }

    // 7.-13. Global values.
    frame.level = std::sqrt (levelSquares / static_cast<float> (std::max (k, 1)));
    // Peak over RMS: a peak of 0.5 with a mean square of 0.01 gives 0.5 / 0.1 = 5. The small
    // minimums prevent a division by zero.
    frame.crest = clampSafe (peakHold / std::max (0.000001f, std::sqrt (std::max (meanSquare, 1e-12f))), 1.0f, 64.0f);
    std::memcpy (frame.spectrum, displayBins, sizeof (frame.spectrum));

    // A leaky count of hits over all bands: new hits were added in the loop, and old ones fade
    // here. A count of 4 gives a density of 0.4, and 10 or more gives 1.
    hitCount *= hitCountDecay;
    frame.hitDensity = clampSafe (hitCount / 10.0f, 0.0f, 1.0f);

    frame.onset = onsetPending ? 1 : 0;
    onsetPending = false;

    fastLevel += (frame.level - fastLevel) * fastLevelCoef;
    slowLevel += (frame.level - slowLevel) * slowLevelCoef;
    // Above 1 when the music is louder than its recent average. Twice the slow level gives about
    // 2.46, limited to 1.6; half of it gives about 0.41. Silence and a tiny slow level give a
    // neutral 1.
    frame.dynamicsRatio = (! silent && slowLevel >= 0.000001f)
                              ? clampSafe (std::pow (fastLevel / slowLevel, 1.3f), 0.25f, 1.6f)
                              : 1.0f;

    // Faded before the onset is applied, so the hop with the onset itself shows the full 1.
    flash *= flashDecay;

    if (frame.onset != 0)
        flash = 1.0f;

    frame.flash = flash;

    // 14.-15. Section and novelty.
    sectionTracker.update (frame);
    frame.sectionChange = noveltyDetector.update (frame) ? 1 : 0;

    // 16.-19. Publish.
    if (++gateHopCounter >= 16)
    {
        gateHopCounter = 0;
        gateStats.publish (gateStatsLive);
    }

    analysisFrames.publish (frame);

    // An offline render still publishes its frames, but does not count as active audio and sends
    // nothing to the light source.
    const bool offline = isNonRealtime();
    audioActive.store (! offline && ! silent, std::memory_order_relaxed);

    if (lightSource != nullptr && ! offline)
        lightSource->pushFrame (frame);
}

} // namespace lumavera
