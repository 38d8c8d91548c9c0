#include "plugin/LumaveraSyncProcessor.h"

#include "engine/AnalysisMath.h"

#include <cmath>

namespace lumavera
{

namespace
{
    constexpr float minHostBpm = 1.0f;
    constexpr float maxHostBpm = 1000.0f;
    constexpr double maxHostPpq = 1.0e9; // keeps beat and bar counts inside int32
}

void LumaveraSyncProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // A rate the host cannot mean keeps the previous one.
    if (AudioAnalysis::isUsableSampleRate (newSampleRate))
        sampleRate.store (newSampleRate);

    analysis.prepare (sampleRate.load(), samplesPerBlock);
    hostTransport = AudioAnalysis::HostTransport {};

    // Sized here so the audio thread never allocates for it.
    captureScratch.assign (static_cast<size_t> (captureScratchSize), 0.0f);

    // A running capture restarts at the new rate, handing the ring over safely.
    restartSystemAudio();

    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void LumaveraSyncProcessor::readHostTransport() noexcept
{
    auto& t = hostTransport;
    t.valid = false;
    t.playing = false;

    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;

    t.valid = true;
    t.playing = position->getIsPlaying();

    // Hosts have been seen to send NaN, zero and absurd values; those keep
    // the previous reading.
    if (const auto bpm = position->getBpm())
        if (std::isfinite (*bpm) && *bpm > 0.0)
            t.bpm = clampSafe (*bpm, static_cast<double> (minHostBpm), static_cast<double> (maxHostBpm));

    if (const auto ppq = position->getPpqPosition())
        if (std::isfinite (*ppq))
            t.ppq = clampSafe (*ppq, -maxHostPpq, maxHostPpq);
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
    // The audio passes through untouched; the analysis only reads it, and
    // flushes denormals while it works (nothing else here computes with
    // samples).
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    readHostTransport();
    copyLightSnapshot();

    // A block longer than the scratch is analysed from the host input, and
    // the capture ring is left alone for it.
    const bool fromCapture = numSamples <= static_cast<int> (captureScratch.size())
                          && systemAudioSwitch.read (captureScratch.data(), numSamples);

    AudioAnalysis::Block block;
    block.left = buffer.getReadPointer (0);
    block.right = buffer.getReadPointer (numChannels >= 2 ? 1 : 0);
    block.captured = fromCapture ? captureScratch.data() : nullptr;
    block.numSamples = numSamples;
    block.layout = bandConfigs.readNew(); // a layout the analysis has not seen yet, if any
    block.transport = hostTransport;
    block.offline = isNonRealtime();
    analysis.process (block);
}

} // namespace lumavera
