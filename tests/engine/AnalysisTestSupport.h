/*
 * Feeds samples through a whole processor in blocks and gathers the analysis frames that come out.
 * A runner owns both the processor and the play head attached to it. After each block it moves the
 * ready frames from the light source's queue into one growing vector, in the order they were
 * queued. Two such frames can then be compared exactly.
 */
#pragma once

#include "plugin/LumaveraSyncProcessor.h"
#include "engine/SystemAudioCapture.h"
#include "../support/TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace lumavera::test
{

/** A host transport the test sets between blocks. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty Optional is how a play head says that it has no position to give.
        if (! present)
            return {};

        return info;
    }

    bool present = true;
    PositionInfo info;
};

/** Feeds audio through a processor block by block and collects every frame
    it queues for the bus. */
class AnalysisRunner
{
public:
    explicit AnalysisRunner (double rate = 48000.0, int maxBlock = 512)
        : sampleRate (rate)
    {
        processor.setPlayHead (&playHead);
        // Runs start without a transport; a test that wants one sets present and fills in info.
        playHead.present = false;
        processor.prepareToPlay (rate, maxBlock);
    }

    // The play head is declared after the processor and so destroyed before it; detaching it here
    // keeps the processor from holding a dangling pointer.
    ~AnalysisRunner() { processor.setPlayHead (nullptr); }

    /** Processes mono audio (both channels equal unless right is given). */
    void process (const std::vector<float>& left, int blockSize, const std::vector<float>* right = nullptr,
                  int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < left.size(); start += static_cast<size_t> (blockSize))
        {
            // The last block may be short: 1000 samples in blocks of 512 give 512 and then 488.
            // blockSize must be above zero, as it is also the loop's step.
            const int n = static_cast<int> (std::min (left.size() - start, static_cast<size_t> (blockSize)));
            buffer.setSize (channels, n, false, false, true);
            buffer.copyFrom (0, 0, left.data() + start, n);

            if (channels > 1)
                buffer.copyFrom (1, 0, (right != nullptr ? right->data() : left.data()) + start, n);

            processor.processBlock (buffer, midi);
            drain();
        }
    }

    void drain()
    {
        auto* source = processor.getLightSource();

        if (source == nullptr)
            return;

        // The read is finished when scope goes out of scope, so the frames are copied out before
        // their slots are free to be written again.
        const auto scope = source->frameFifo.read (source->frameFifo.getNumReady());
        scope.forEach ([this, source] (int index) { frames.push_back (source->frameSlots[index]); });
    }

    double sampleRate;
    LumaveraSyncProcessor processor;
    FakePlayHead playHead;
    std::vector<AnalysisFrame> frames;
};

/** Field by field (padding bytes of a copied record are unspecified). */
inline bool framesEqual (const AnalysisFrame& a, const AnalysisFrame& b)
{
    // Floats are compared with ==, without a tolerance, so a NaN in either frame makes them
    // differ.
    bool same = a.hopIndex == b.hopIndex && a.bpm == b.bpm && a.beatPosition == b.beatPosition
             && a.beatPhase == b.beatPhase && a.hostSynced == b.hostSynced && a.bandCount == b.bandCount
             && a.level == b.level && a.crest == b.crest && a.flux == b.flux && a.flash == b.flash
             && a.dynamicsRatio == b.dynamicsRatio && a.hitDensity == b.hitDensity && a.silent == b.silent
             && a.onset == b.onset && a.section == b.section && a.intensity == b.intensity
             && a.sectionChange == b.sectionChange;

    for (int i = 0; i < maxBands && same; ++i)
        same = a.bands[i].level == b.bands[i].level && a.bands[i].gated == b.bands[i].gated
            && a.bands[i].value == b.bands[i].value && a.bands[i].hit == b.bands[i].hit
            && a.bands[i].belowThreshold == b.bands[i].belowThreshold;

    for (int i = 0; i < displayBinCount && same; ++i)
        same = a.spectrum[i] == b.spectrum[i];

    return same;
}

} // namespace lumavera::test
