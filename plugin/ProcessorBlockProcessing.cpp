#include "plugin/LumaveraSyncProcessor.h"

#include "engine/AnalysisMath.h"
#include "engine/FastLog1p.h"
#include "engine/SystemAudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace lumavera
{

namespace
{
    // Anything beyond this is a broken host or device; it would overflow the
    // squared followers and the band energies.
    constexpr float maxSampleMagnitude = 1.0e6f;

    constexpr float minHostBpm = 1.0f;
    constexpr float maxHostBpm = 1000.0f;
    constexpr double maxHostPpq = 1.0e9; // keeps beat and bar counts inside int32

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

    /** Sum of v[lo..hi - 1] in four interleaved lanes (so it vectorises);
        the order is fixed, so equal spectra give equal sums. */
    float sumRange (const float* v, int lo, int hi) noexcept
    {
        float lanes[4] = {};
        int k = lo;

        for (; k + 4 <= hi; k += 4)
            for (int l = 0; l < 4; ++l)
                lanes[l] += v[k + l];

        float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);

        for (; k < hi; ++k)
            sum += v[k];

        return sum;
    }

    float sumSquaresRange (const float* v, int lo, int hi) noexcept
    {
        float lanes[4] = {};
        int k = lo;

        for (; k + 4 <= hi; k += 4)
            for (int l = 0; l < 4; ++l)
                lanes[l] += v[k + l] * v[k + l];

        float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);

        for (; k < hi; ++k)
            sum += v[k] * v[k];

        return sum;
    }

    /** |X[k]| for k = 0..n - 1 (n a multiple of 4) from interleaved
        (re, im) pairs. */
    void magnitudesOf (const float* interleaved, float* out, int n) noexcept
    {
       #if defined (__SSE2__)
        // sqrtps rounds exactly as the scalar square root does; the scalar
        // loop cannot vectorise because of its errno path.
        for (int k = 0; k < n; k += 4)
        {
            const __m128 a = _mm_loadu_ps (interleaved);
            const __m128 b = _mm_loadu_ps (interleaved + 4);
            const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            _mm_storeu_ps (out + k, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im))));
            interleaved += 8;
        }
       #else
        for (int k = 0; k < n; ++k, interleaved += 2)
            out[k] = std::sqrt (interleaved[0] * interleaved[0] + interleaved[1] * interleaved[1]);
       #endif
    }

    /** FFT bin of a frequency, truncated, computed only once it is in range. */
    int32_t binOfFrequency (float hz, float binHz, int32_t lo, int32_t hi) noexcept
    {
        return truncToInt (static_cast<double> (hz / binHz), lo, hi);
    }
}

void LumaveraSyncProcessor::prepareToPlay (double newSampleRate, int)
{
    // A rate the host cannot mean keeps the previous one.
    if (newSampleRate >= 1000.0 && newSampleRate <= 10.0e6)
        sampleRate = newSampleRate;

    std::fill (std::begin (ring), std::end (ring), 0.0f);
    std::fill (std::begin (prevLog), std::end (prevLog), 0.0f);
    std::fill (std::begin (fluxBin), std::end (fluxBin), 0.0f);
    std::fill (std::begin (displayBins), std::end (displayBins), 0.0f);
    std::fill (std::begin (fftBuffer), std::end (fftBuffer), 0.0f);
    ringWrite = 0;
    samplesSinceHop = 0;
    weightedFlux = 0.0f;

    const float binHz = static_cast<float> (sampleRate) / static_cast<float> (fftSize);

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

    fastAttack = static_cast<float> (smoothingCoef (sampleRate, 0.002));
    fastRelease = static_cast<float> (smoothingCoef (sampleRate, 0.03));
    slowCoef = static_cast<float> (smoothingCoef (sampleRate, 0.15));
    meanSquareCoef = static_cast<float> (smoothingCoef (sampleRate, 0.05));
    fastEnv = slowEnv = peakHold = meanSquare = 0.0f;
    onsetAbove = false;
    onsetPending = false;
    samplesSinceOnset = truncToInt (sampleRate, 0, INT32_MAX / 2);
    refractorySamples = truncToInt (sampleRate * 0.045, 0, INT32_MAX / 2);

    hostBpm = 120.0;
    hostPpq = 0.0;
    hostValid = false;
    hostPlaying = false;

    tempoTracker.prepare (hopRate);
    sectionTracker.prepare (hopRate);
    noveltyDetector.prepare (hopRate);

    std::fill (std::begin (bandValue), std::end (bandValue), 0.0f);
    std::fill (std::begin (bandHits), std::end (bandHits), BandHit {});
    quietHops = 0;
    silenceHops = std::max (4, truncToInt (hopRate * 0.25, 0, 1 << 24));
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
    histogramDecay = static_cast<float> (decayCoef (hopRate, 6.0));

    // Sized here so the audio thread never allocates for it.
    captureScratch.assign (static_cast<size_t> (captureScratchSize), 0.0f);

    // A running capture restarts at the new rate, handing the ring over safely.
    restartSystemAudio();

    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void LumaveraSyncProcessor::readHostTransport() noexcept
{
    hostValid = false;
    hostPlaying = false;

    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;

    hostValid = true;
    hostPlaying = position->getIsPlaying();

    // Hosts have been seen to send NaN, zero and absurd values; those keep
    // the previous reading.
    if (const auto bpm = position->getBpm())
        if (std::isfinite (*bpm) && *bpm > 0.0)
            hostBpm = clampSafe (*bpm, static_cast<double> (minHostBpm), static_cast<double> (maxHostBpm));

    if (const auto ppq = position->getPpqPosition())
        if (std::isfinite (*ppq))
            hostPpq = clampSafe (*ppq, -maxHostPpq, maxHostPpq);
}

void LumaveraSyncProcessor::takeBandLayout() noexcept
{
    const auto incoming = bandConfigs.read();
    const int newCount = clampedBandCount (incoming.count);
    const int oldCount = clampedBandCount (bandConfigAudio.count);
    bool changed = newCount != oldCount;

    // Exact comparison, except that a NaN edge equals itself: otherwise it
    // would count as a new layout on every block and re-seed every band.
    auto differs = [] (float a, float b) { return a != b && ! (std::isnan (a) && std::isnan (b)); };

    for (int b = 0; b < newCount && ! changed; ++b)
        changed = differs (incoming.bands[b].lowHz, bandConfigAudio.bands[b].lowHz)
               || differs (incoming.bands[b].highHz, bandConfigAudio.bands[b].highHz);

    if (changed)
        layoutChanged = true;

    bandConfigAudio = incoming;
    bandConfigAudio.count = newCount;
}

void LumaveraSyncProcessor::copyLightSnapshot() noexcept
{
    if (lightSource == nullptr)
        return;

    auto& s = *lightSource;
    constexpr auto relaxed = std::memory_order_relaxed;
    auto flag = [] (const std::atomic<float>* p) { return p->load (relaxed) > 0.5f; };
    auto whole = [] (const std::atomic<float>* p) { return truncParam (p->load (relaxed)); };

    s.masterBrightness.store (raw.masterBrightness->load (relaxed), relaxed);
    s.zoneStart.store (whole (raw.zoneStart), relaxed);
    s.zoneCount.store (whole (raw.zoneCount), relaxed);
    s.mergePolicy.store (whole (raw.mergePolicy), relaxed);
    s.effectMode.store (whole (raw.effectMode), relaxed);
    s.strobePattern.store (whole (raw.strobePattern), relaxed);
    s.scene.store (whole (raw.scene), relaxed);
    s.brightnessFloor.store (raw.brightnessFloor->load (relaxed), relaxed);
    s.punch.store (raw.punch->load (relaxed), relaxed);
    s.dynamics.store (raw.dynamics->load (relaxed), relaxed);
    s.strobeThreshold.store (raw.strobeThreshold->load (relaxed), relaxed);
    s.idleGlow.store (raw.idleGlow->load (relaxed), relaxed);
    s.optColorRotate.store (flag (raw.optColorRotate), relaxed);
    s.optDropFlash.store (flag (raw.optDropFlash), relaxed);
    s.optAutoStrobe.store (flag (raw.optAutoStrobe), relaxed);
    s.optRoamCalm.store (flag (raw.optRoamCalm), relaxed);
    s.optHueBreath.store (flag (raw.optHueBreath), relaxed);

    for (int i = 0; i < maxBands; ++i)
        if (raw.bandEffect[i] != nullptr)
            s.bandEffect[i].store (whole (raw.bandEffect[i]), relaxed);
}

void LumaveraSyncProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The audio passes through untouched; the analysis only reads it.
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    readHostTransport();
    takeBandLayout();
    copyLightSnapshot();

    sectionTracker.setSensitivity (raw.aggressiveness->load (std::memory_order_relaxed));
    tempoTracker.enabled = raw.optTempoTrack->load (std::memory_order_relaxed) > 0.5f;
    const float gain = clampSafe (raw.sensitivity->load (std::memory_order_relaxed), 0.0f, 8.0f);

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (numChannels >= 2 ? 1 : 0);

    const bool fromCapture = useSystemAudio.load (std::memory_order_acquire)
                          && systemAudio != nullptr
                          && numSamples <= static_cast<int> (captureScratch.size());

    if (fromCapture)
        systemAudio->readRing (captureScratch.data(), numSamples);

    const float* captured = captureScratch.data();
    int i = 0;

    while (i < numSamples)
    {
        // Up to the next hop at most; the followers live in locals meanwhile,
        // so the loop keeps them in registers.
        const int segmentStart = i;
        const int end = std::min (numSamples, i + (hopSize - samplesSinceHop));
        float fast = fastEnv, slow = slowEnv, peak = peakHold, power = meanSquare;
        int32_t sinceOnset = samplesSinceOnset;
        bool above = onsetAbove, pending = onsetPending;
        int32_t write = ringWrite;
        const float attack = fastAttack, release = fastRelease, slowK = slowCoef, powerK = meanSquareCoef;
        const float ratio = onsetRatio;
        const int32_t refractory = refractorySamples;

        for (; i < end; ++i)
        {
            float x = (fromCapture ? captured[i] : 0.5f * (left[i] + right[i])) * gain;

            // One broken sample must not poison every follower for good.
            if (! std::isfinite (x))
                x = 0.0f;

            x = std::min (std::max (x, -maxSampleMagnitude), maxSampleMagnitude);
            const float a = std::abs (x);

            fast += (a - fast) * (a > fast ? attack : release);
            slow += (a - slow) * slowK;
            peak = std::max (a, peak * 0.9995f);
            power += (a * a - power) * powerK;

            if (sinceOnset < INT32_MAX)
                ++sinceOnset;

            if (fast > slow * ratio + 0.0001f)
            {
                if (! above && sinceOnset > refractory)
                {
                    above = true;
                    pending = true;
                    sinceOnset = 0;
                }
            }
            else
            {
                above = false;
            }

            ring[write] = x;
            write = (write + 1) & (fftSize - 1);
        }

        fastEnv = fast;
        slowEnv = slow;
        peakHold = peak;
        meanSquare = power;
        samplesSinceOnset = sinceOnset;
        onsetAbove = above;
        onsetPending = pending;
        ringWrite = write;
        samplesSinceHop += end - segmentStart;

        if (samplesSinceHop >= hopSize)
        {
            samplesSinceHop = 0;
            runHopTransform();
        }
    }
}

void LumaveraSyncProcessor::runHopTransform() noexcept
{
    // Oldest sample first, windowed.
    const int tail = fftSize - ringWrite;
    std::memcpy (fftBuffer, ring + ringWrite, sizeof (float) * static_cast<size_t> (tail));
    std::memcpy (fftBuffer + tail, ring, sizeof (float) * static_cast<size_t> (ringWrite));

    const float* w = window.data();

    for (int n = 0; n < fftSize; ++n)
        fftBuffer[n] *= w[n];

    // Only bins 0..1023 are used, so the magnitudes are taken from the
    // positive half of the real transform (interleaved re, im).
    fft->performRealOnlyForwardTransform (fftBuffer, true);
    const float* magnitude = magnitudes;
    static_assert (spectrumBins % 4 == 0);
    magnitudesOf (fftBuffer, magnitudes, spectrumBins);

    for (int k = 0; k < spectrumBins; ++k)
    {
        const float lm = log1pNonNegative (magnitudes[k]);
        fluxBin[k] = std::max (lm - prevLog[k], 0.0f);
        prevLog[k] = lm;
    }

    // Sums in eight interleaved lanes, so they vectorise; the order is fixed,
    // so the result does not depend on anything but the spectrum.
    constexpr int lanes = 8;
    float fluxLanes[lanes] = {};
    float weightedLanes[lanes] = {};

    for (int k = 0; k < spectrumBins; k += lanes)
        for (int l = 0; l < lanes; ++l)
        {
            fluxLanes[l] += fluxBin[k + l];
            weightedLanes[l] += fluxBin[k + l] * binWeight[k + l];
        }

    float flux = 0.0f;
    float weighted = 0.0f;

    for (int l = 0; l < lanes; ++l)
    {
        flux += fluxLanes[l];
        weighted += weightedLanes[l];
    }

    weightedFlux = weighted;

    for (int b = 0; b < displayBinCount; ++b)
    {
        const int lo = displayEdges[b];
        const int hi = std::max (displayEdges[b + 1], lo + 1);
        displayBins[b] = sumRange (magnitude, lo, hi) / static_cast<float> (hi - lo);
    }

    float bandRms[maxBands] = {};
    float bandFlux[maxBands] = {};
    const float binHz = static_cast<float> (sampleRate) / static_cast<float> (fftSize);
    const int bands = clampedBandCount (bandConfigAudio.count);

    for (int b = 0; b < bands; ++b)
    {
        const auto& band = bandConfigAudio.bands[b];
        const int lo = std::max (binOfFrequency (band.lowHz, binHz, 0, spectrumBins), 1);
        const int hi = std::min (binOfFrequency (band.highHz, binHz, 0, spectrumBins), spectrumBins - 1);

        if (lo > hi)
            continue;

        bandRms[b] = std::sqrt (sumSquaresRange (magnitude, lo, hi + 1) / static_cast<float> (hi - lo + 1));
        bandFlux[b] = sumRange (fluxBin, lo, hi + 1);
    }

    analyseHop (bandRms, bandFlux, flux);
}

} // namespace lumavera
