/*
 * Turns a stream of audio blocks into one AnalysisFrame per 512 samples. process() cuts each block
 * at hop boundaries, cleans the samples into a ring and feeds them to the followers; at a boundary
 * startHop() windows and transforms the ring, finishHop() completes the reduction to band levels
 * and flux, and analyseHop() builds and publishes the frame. The ring position, the partial hop
 * and all envelopes persist between blocks, so results do not depend on where blocks split a hop,
 * except for values read once per block. reset() derives the constants from the sample rate and
 * must run before the first block, which the constructor ensures.
 */
#include "engine/AudioAnalysis.h"

#include "engine/AnalysisMath.h"
#include "engine/HannWindow.h"
#include "engine/HopKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace lumavera
{

namespace
{
    // Anything beyond this is a broken host or device; it would overflow the
    // squared followers and the band energies.
    constexpr float maxSampleMagnitude = 1.0e6f;

    // Each upper limit is exclusive. At 48 kHz a bin is 23.4375 Hz wide, so bins 0 and 1 weigh
    // 0.25, bins 2 to 6 (46.9 to 140.6 Hz) weigh 1.2, and bin 7 (164 Hz) starts the next step.
    float tempoWeightForFrequency (float hz) noexcept
    {
        if (hz < 40.0f) return 0.25f;
        if (hz < 150.0f) return 1.2f;
        if (hz < 400.0f) return 1.0f;
        if (hz < 2000.0f) return 0.8f;
        if (hz < 6000.0f) return 0.45f;
        if (hz < 12000.0f) return 0.22f;
        return 0.12f;
    }

    /** FFT bin of a frequency, truncated, computed only once it is in range. */
    int32_t binOfFrequency (float hz, float binHz, int32_t lo, int32_t hi) noexcept
    {
        return truncToInt (static_cast<double> (hz / binHz), lo, hi);
    }

    // Relaxed order is enough because each parameter is an independent number that guards no other
    // data.
    float load (const std::atomic<float>* p, float fallback) noexcept
    {
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }
}

AudioAnalysis::AudioAnalysis (const Parameters& parametersToRead, std::atomic<bool>& audioActiveFlag)
    : parameters (parametersToRead),
      audioActive (audioActiveFlag),
      window (makeHannWindow (fftSize)),
      layout (makeDefaultBandConfig())
{
    // Runs with the default 48 kHz, so the object has valid constants even before prepare() is
    // called.
    reset();
}

void AudioAnalysis::prepare (double newSampleRate, int)
{
    // A rate the host cannot mean keeps the previous one.
    if (isUsableSampleRate (newSampleRate))
        sampleRate = newSampleRate;

    reset();
}

void AudioAnalysis::reset() noexcept
{
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    std::fill (std::begin (prevLog), std::end (prevLog), 0.0f);
    std::fill (std::begin (fluxBin), std::end (fluxBin), 0.0f);
    std::fill (std::begin (magnitudes), std::end (magnitudes), 0.0f);
    std::fill (std::begin (displayBins), std::end (displayBins), 0.0f);
    ringWrite = 0;
    samplesSinceHop = 0;
    weightedFlux = 0.0f;

    const float binHz = static_cast<float> (sampleRate) / static_cast<float> (fftSize);

    // 97 edges spaced evenly in log frequency from 20 Hz to 20 kHz. At 48 kHz the first is 20 /
    // 23.44 = 0.85, truncated to 0 and raised to 1 to leave out DC; the last is 853. Low
    // neighbours can share a bin because their spacing is finer than the transform's.
    for (int i = 0; i <= displayBinCount; ++i)
    {
        const float hz = std::pow (1000.0f, static_cast<float> (i) / static_cast<float> (displayBinCount)) * 20.0f;
        displayEdges[i] = binOfFrequency (hz, binHz, 1, spectrumBins - 1);
    }

    for (int k = 0; k < spectrumBins; ++k)
        binWeight[k] = tempoWeightForFrequency (static_cast<float> (k) * binHz);

    const double hopRate = sampleRate / hopSize;
    const double normaliserRate = std::max (hopRate, 1.0);

    for (int i = 0; i < maxBands; ++i)
    {
        levelNorm[i].setRate (normaliserRate);
        fluxNorm[i].setRate (normaliserRate);
    }

    followers.prepare (sampleRate);

    transport = HostTransport {};

    tempoTracker.prepare (hopRate);
    sectionTracker.prepare (hopRate);
    noveltyDetector.prepare (hopRate);

    std::fill (std::begin (bandValue), std::end (bandValue), 0.0f);
    std::fill (std::begin (bandHits), std::end (bandHits), BandHit {});
    quietHops = 0;
    // A quarter of a second of quiet: 93.75 hops/s * 0.25 gives 23 hops at 48 kHz. The minimum of
    // 4 keeps low sample rates from declaring silence after a hop or two.
    silenceHops = std::max (4, truncToInt (hopRate * 0.25, 0, 1 << 24));
    // Fast up, slow down: at 48 kHz a rising value covers about 51% of the remaining distance per
    // hop, a falling one about 4.7%.
    valueAttack = static_cast<float> (smoothingCoef (hopRate, 0.015));
    valueRelease = static_cast<float> (smoothingCoef (hopRate, 0.22));
    hitDecay = static_cast<float> (decayCoef (hopRate, 0.18));
    hitCooldownHops = std::max (2, truncToInt (hopRate * 0.05, 0, 1 << 24));
    hitCount = 0.0f;
    hitCountDecay = static_cast<float> (decayCoef (hopRate, 1.5));
    fastLevel = slowLevel = 0.0f;
    fastLevelCoef = static_cast<float> (smoothingCoef (hopRate, 0.35));
    slowLevelCoef = static_cast<float> (smoothingCoef (hopRate, 8.0));
    flash = 0.0f;
    flashDecay = static_cast<float> (decayCoef (hopRate, 0.15));
    gateStatsLive = GateHistogram {};
    gateHopCounter = 0;
    // With a 6 s time constant at 48 kHz a bin total settles near 563, and passes the 60 that
    // autoGateThreshold() requires after about 64 non-silent hops.
    histogramDecay = static_cast<float> (decayCoef (hopRate, 6.0));
}

// Only the count and the edges of bands in use decide whether the layout changed; a renamed band
// is still copied but causes no re-seeding. The flag is only ever raised here, so a change stays
// pending over several short blocks until the next hop consumes it.
void AudioAnalysis::takeLayout (const BandConfig& incoming) noexcept
{
    const int newCount = clampedBandCount (incoming.count);
    const int oldCount = clampedBandCount (layout.count);
    bool changed = newCount != oldCount;

    // Exact comparison, except that a NaN edge equals itself: otherwise it
    // would count as a new layout on every block and re-seed every band.
    auto differs = [] (float a, float b) { return a != b && ! (std::isnan (a) && std::isnan (b)); };

    for (int b = 0; b < newCount && ! changed; ++b)
        changed = differs (incoming.bands[b].lowHz, layout.bands[b].lowHz)
               || differs (incoming.bands[b].highHz, layout.bands[b].highHz);

    if (changed)
        layoutChanged = true;

    layout = incoming;
    // The copy above brought the raw count back, so the clamped one is stored again for the next
    // comparison.
    layout.count = newCount;
}

void AudioAnalysis::process (const Block& block) noexcept
{
    // The envelopes decay toward zero through long silences.
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = block.numSamples;

    // An empty block returns before anything is taken from it: layout, transport and offline flag
    // stay as they were.
    if (numSamples <= 0)
        return;

    if (block.layout != nullptr)
        takeLayout (*block.layout);

    // Kept in members because analyseHop() reads them; every hop completed in this block sees the
    // same host position.
    transport = block.transport;
    offline = block.offline;

    sectionTracker.setSensitivity (load (parameters.aggressiveness, 0.5f));
    tempoTracker.enabled = load (parameters.optTempoTrack, 1.0f) > 0.5f;
    const float gain = clampSafe (load (parameters.sensitivity, 1.0f), 0.0f, 8.0f);

    const float* left = block.left;
    // A mono input is mixed with itself, and 0.5 * (x + x) gives x back at the same level.
    const float* right = block.right != nullptr ? block.right : block.left;
    const float* captured = block.captured;

    // Without input no hop can complete, but the layout and transport above have already been
    // taken.
    if (captured == nullptr && left == nullptr)
        return;

    const Input input { left, right, captured, gain };

    // With 500 samples already counted, a block of 1024 is split into 12, 512 and 500: two hops
    // complete and 500 samples wait for the next block.
    for (int i = 0; i < numSamples;)
    {
        // Up to the next hop at most. The ring position runs in step with
        // the hop count, so this never wraps the ring.
        const int n = std::min (numSamples - i, hopSize - samplesSinceHop);
        float* samples = ring + ringWrite;
        takeSamples (input, i, n, samples);
        // The mask works because fftSize is a power of two: 1536 + 512 wraps to 0. It must advance
        // before startHop(), which relies on ringWrite pointing at the oldest sample.
        ringWrite = (ringWrite + n) & (fftSize - 1);
        i += n;
        samplesSinceHop += n;

        if (samplesSinceHop >= hopSize)
        {
            // The ring holds the hop's samples: the transform runs first, and
            // its reduction beside the followers of the samples up to the hop.
            samplesSinceHop = 0;
            startHop();
            // Needs the reduction that startHop() set up, and must precede finishHop(), which
            // reads the followers' mean square, peak and onset for this hop.
            kernels.followAndReduce (followers, samples, n, reduction, reductionPartsDone);
            finishHop();
        }
        else
        {
            followers.follow (samples, n);
        }
    }
}

namespace
{
   #if defined (__SSE2__)
    /** The sample as the analysis takes it (see takeSample below), four at a
        time. */
    inline __m128 takeFour (__m128 x) noexcept
    {
        const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        // The comparison is false for NaN and infinity, so their mask is all zeros and the sample
        // becomes 0. Doing this before the clamp matters: infinity would otherwise turn into a
        // full-scale 1.0e6.
        x = _mm_and_ps (x, _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
        return _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-maxSampleMagnitude)), _mm_set1_ps (maxSampleMagnitude));
    }
   #endif

    /** One broken sample must not poison every follower for good (it counts
        as 0), and a huge one would overflow the squared followers and the
        band energies. */
    inline float takeSample (float x) noexcept
    {
        // NaN fails this comparison as well as infinity. Keep this in step with takeFour(), or a
        // sample's result would depend on whether it fell in a group of four.
        x = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
        return std::min (std::max (x, -maxSampleMagnitude), maxSampleMagnitude);
    }
}

// Groups of four go through SSE2 and the scalar loop continues from the same j; n = 510 gives 127
// groups and 2 single samples. Loads and stores are unaligned since a hop can begin anywhere in a
// block.
void AudioAnalysis::takeSamples (const Input& input, int from, int n, float* out) noexcept
{
    // x = the mix (or the capture) times the gain.
    const float gain = input.gain;
    int j = 0;

   #if defined (__SSE2__)
    for (; j + 4 <= n; j += 4)
    {
        const int k = from + j;
        const __m128 mixed = input.captured != nullptr
                               ? _mm_loadu_ps (input.captured + k)
                               : _mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (_mm_loadu_ps (input.left + k), _mm_loadu_ps (input.right + k)));
        _mm_storeu_ps (out + j, takeFour (_mm_mul_ps (mixed, _mm_set1_ps (gain))));
    }
   #endif

    for (; j < n; ++j)
    {
        const int k = from + j;
        out[j] = takeSample (input.captured != nullptr ? input.captured[k] * gain
                                                       : (0.5f * (input.left[k] + input.right[k])) * gain);
    }
}

void AudioAnalysis::startHop() noexcept
{
    // Oldest sample first, windowed on the way into the transform.
    kernels.applyWindow (fft.getInput(), ring, window.data(), ringWrite, fftSize);
    fft.performPacked();

    // Bands, b below the band count: the bins from lowHz to highHz, both
    // included; a band that covers none gives 0.
    const float binHz = static_cast<float> (sampleRate) / static_cast<float> (fftSize);
    const int bands = clampedBandCount (layout.count);
    coveredBands = 0;

    for (int b = 0; b < bands; ++b)
    {
        const auto& band = layout.bands[b];
        // Limiting to spectrumBins, one past the last bin, lets a band wholly above the spectrum
        // come out as 1024 > 1023 and be skipped instead of collapsing onto the top bin. At 48
        // kHz, 60 to 150 Hz gives bins 2 to 6; DC is never included.
        const int lo = std::max (binOfFrequency (band.lowHz, binHz, 0, spectrumBins), 1);
        const int hi = std::min (binOfFrequency (band.highHz, binHz, 0, spectrumBins), spectrumBins - 1);

        if (lo > hi)
            continue;

        // Bands with bins are packed together for the kernels, and bandOf remembers their layout
        // index so finishHop() can put the results back.
        bandLo[coveredBands] = lo;
        bandHi[coveredBands] = hi;
        bandOf[coveredBands] = b;
        ++coveredBands;
    }

    // The record only points into this object's arrays and the transform's buffers, so those must
    // stay untouched until finishHop() is done.
    reduction = HopKernels::Reduction {};
    reduction.packed = fft.getPackedOutput();
    reduction.twiddles = fft.getTwiddles();
    reduction.binWeight = binWeight;
    reduction.displayEdges = displayEdges;
    reduction.bandLo = bandLo;
    reduction.bandHi = bandHi;
    reduction.bands = coveredBands;
    reduction.magnitudes = magnitudes;
    reduction.prevLog = prevLog;
    reduction.fluxBin = fluxBin;
    reduction.display = displayBins;
    reduction.bandRms = rmsOfCovered;
    reduction.bandFlux = fluxOfCovered;
    reductionPartsDone = 0;
    kernels.startReduction (reduction);
}

void AudioAnalysis::finishHop() noexcept
{
    // A hop that ends with a short run of samples has too few follower steps to carry every part,
    // so the rest are done here before the reduction is finished.
    while (reductionPartsDone < HopKernels::reductionParts)
        kernels.reducePart (reduction, reductionPartsDone++);

    kernels.finishReduction (reduction);
    weightedFlux = reduction.weightedFlux;

    // Zeroed first, so a band that covers no bins reports 0 rather than a value from an earlier
    // hop.
    float bandRms[maxBands] = {};
    float bandFlux[maxBands] = {};

    for (int i = 0; i < coveredBands; ++i)
    {
        bandRms[bandOf[i]] = rmsOfCovered[i];
        bandFlux[bandOf[i]] = fluxOfCovered[i];
    }

    analyseHop (bandRms, bandFlux, reduction.flux);
}

void AudioAnalysis::analyseHop (const float (&bandRms)[maxBands],
                                const float (&bandFlux)[maxBands],
                                float flux) noexcept
{
    // 1. Beat clock and tempo.
    if (tempoTracker.enabled)
    {
        tempoTracker.pushOnset (weightedFlux, fluxBin, flux);
        tempoTracker.advanceBeat();
        tempoTracker.countHopAndEstimateWhenDue();
    }
    else
    {
        // The beat clock keeps running when tracking is off, so frames without host sync still
        // carry a moving beat.
        tempoTracker.advanceBeat();
    }

    // 2. Frame basics.
    AnalysisFrame frame;
    hopCounter = nextHopIndex (hopCounter);
    frame.hopIndex = hopCounter;
    const int k = clampedBandCount (layout.count);
    frame.bandCount = k;
    frame.flux = flux;

    // 3. Beat fields: a host that reports a tempo while stopped does not drive them.
    frame.hostSynced = (transport.valid && transport.playing) ? 1 : 0;

    if (frame.hostSynced != 0)
    {
        frame.bpm = transport.bpm;
        frame.beatPosition = transport.ppq;
        // floor keeps the phase positive during a pre-roll: a position of -0.25 gives 0.75.
        frame.beatPhase = static_cast<float> (transport.ppq - std::floor (transport.ppq));
    }
    else
    {
        frame.bpm = tempoTracker.getBpm();
        frame.beatPosition = tempoTracker.getBeatClock();
        frame.beatPhase = static_cast<float> (tempoTracker.getBeatPhase());
    }

    // 4. Silence.
    const float meanSquare = followers.meanSquare;
    const float rms = std::sqrt (std::max (meanSquare, 0.0f));
    // One louder hop restarts the count. The cap prevents overflow in long silences and lies well
    // above silenceHops at any accepted rate.
    quietHops = rms < 0.00015f ? std::min (quietHops + 1, 100000) : 0;
    const bool silent = quietHops >= silenceHops;
    frame.silent = silent ? 1 : 0;

    // 5. Layout change.
    const bool changed = layoutChanged;
    layoutChanged = false;

    // The counts were gathered per band index, and that index may now stand for other frequencies.
    if (changed)
        gateStatsLive = GateHistogram {};

    // 6. Bands.
    float levelSquares = 0.0f;

    for (int i = 0; i < k; ++i)
    {
        const float gain = clampSafe (load (parameters.bandGain[i], 1.0f), 0.0f, 4.0f);
        const float level = gain * bandRms[i];
        auto& out = frame.bands[i];
        out.level = level;

        if (changed)
        {
            // Continue from the present value instead of re-learning from zero.
            levelNorm[i].floor = 0.0f;
            // With a floor of 0, this peak makes the present level map to the present value: level
            // 0.02 at value 0.5 gives a peak of 0.04. The lower bound of 0.05 avoids dividing by
            // zero.
            levelNorm[i].peak = std::max (0.00001f, level / clampSafe (bandValue[i], 0.05f, 1.0f));
            fluxNorm[i].floor = 0.0f;
            // Twice the present flux puts it at half of the new peak, so the change of layout
            // itself does not look like a full-strength hit.
            fluxNorm[i].peak = std::max (0.00001f, 2.0f * bandFlux[i]);
        }

        // Silence bypasses the normaliser so it does not adapt to the noise floor; the value then
        // fades at the release rate.
        const float nv = silent ? 0.0f : levelNorm[i].process (level);
        bandValue[i] += (nv - bandValue[i]) * (nv > bandValue[i] ? valueAttack : valueRelease);
        const float value = bandValue[i];

        const auto gate = gateBandValue (value, clampSafe (load (parameters.bandThresh[i], 0.0f), 0.0f, 0.95f));
        const float gated = gate.gated;

        out.value = value;
        out.gated = gated;
        out.belowThreshold = gate.below ? 1 : 0;
        levelSquares += level * level;

        float nf = 0.0f;

        // Silent hops neither add to nor decay the histogram, so a pause keeps the learned
        // statistics. The hit envelope below still steps, with a flux of 0.
        if (! silent)
        {
            auto* bins = gateStatsLive.bins[i];

            for (int h = 0; h < gateHistogramBins; ++h)
                bins[h] *= histogramDecay;

            // A value of 0.5 lands in bin 32; 1.0 would give 64 and is held to the last bin, 63.
            bins[truncToInt (static_cast<double> (value) * gateHistogramBins, 0, gateHistogramBins - 1)] += 1.0f;
            // Decayed by the same factor as the bins, so the total remains their sum, as the
            // percentile search expects.
            gateStatsLive.totals[i] = gateStatsLive.totals[i] * histogramDecay + 1.0f;
            nf = fluxNorm[i].process (bandFlux[i]);
        }

        if (bandHits[i].step (nf, hitDecay, hitCooldownHops))
            hitCount += 1.0f;

        out.hit = bandHits[i].shown (gated);
    }

    // 7. Global values.
    frame.level = std::sqrt (levelSquares / static_cast<float> (std::max (k, 1)));
    frame.crest = clampSafe (followers.peakHold / std::max (0.000001f, std::sqrt (std::max (meanSquare, 1e-12f))), 1.0f, 64.0f);
    std::memcpy (frame.spectrum, displayBins, sizeof (frame.spectrum));

    // Hits of all bands share this decaying count. At a steady rate it settles near 1.5 times the
    // hits per second, so the density reaches 1 at roughly 7 hits per second.
    hitCount *= hitCountDecay;
    frame.hitDensity = clampSafe (hitCount / 10.0f, 0.0f, 1.0f);

    frame.onset = followers.onsetPending ? 1 : 0;
    // Cleared once reported, so an onset anywhere within a hop shows up in exactly one frame.
    followers.onsetPending = false;

    fastLevel += (frame.level - fastLevel) * fastLevelCoef;
    slowLevel += (frame.level - slowLevel) * slowLevelCoef;
    // Compares the last third of a second or so with the last several: half the usual level gives
    // 0.5^1.3 = 0.41, while double gives 2.46 and is held to 1.6. The test on slowLevel avoids
    // dividing by zero.
    frame.dynamicsRatio = (! silent && slowLevel >= 0.000001f)
                              ? clampSafe (std::pow (fastLevel / slowLevel, 1.3f), 0.25f, 1.6f)
                              : 1.0f;

    // Decay comes before the trigger, so the onset's own frame shows the full 1.
    flash *= flashDecay;

    if (frame.onset != 0)
        flash = 1.0f;

    frame.flash = flash;

    // 8. Section and novelty.
    sectionTracker.update (frame);
    // The trackers receive the frame only after the band and global values are set; a field they
    // depend on must be filled in above.
    frame.sectionChange = noveltyDetector.update (frame) ? 1 : 0;

    // 9. Publish.
    if (++gateHopCounter >= 16)
    {
        gateHopCounter = 0;
        // Published every 16 hops, about every 0.17 s at 48 kHz, to avoid copying the whole
        // histogram each hop.
        gateStatistics.publish (gateStatsLive);
    }

    frames.publish (frame);
    audioActive.store (! offline && ! silent, std::memory_order_relaxed);

    // The frame is pushed last, after the editor's copy and the activity flag have been updated.
    if (lightSource != nullptr && ! offline)
        lightSource->pushFrame (frame);
}

} // namespace lumavera
