/*
 * Proves that processing a block neither allocates nor frees memory, whatever the audio, block
 * size, parameters or host transport. The first test checks the counting hook itself, since a hook
 * that saw nothing would let the second pass for no reason. The second plays a minute of audio
 * through the processor and changes settings between blocks. Only the processing call runs inside
 * a counting scope, so preparation and changes may allocate.
 */
#include "engine/AnalysisTestSupport.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <new>

// The allocator hook of tests/support counts allocations and frees made on a
// thread while it counts; every other thread is unaffected.
namespace
{
using lumavera_test::countedAllocations;
using lumavera_test::countedFrees;
using lumavera_test::CountingScope;

int* allocationSink = nullptr;
} // namespace

using namespace lumavera;
using namespace lumavera::test;

TEST (AudioThreadAllocation, HookSeesAllocationsOnlyWhileCounting)
{
    const long before = countedAllocations();
    auto outside = std::make_unique<int> (1);
    EXPECT_EQ (countedAllocations(), before);

    {
        // Kept past the scope, so the compiler cannot drop the pair.
        const CountingScope counting;
        allocationSink = new int (2);
    }

    EXPECT_EQ (countedAllocations(), before + 1);
    // Freed after the scope has closed, so this delete is not counted.
    delete allocationSink;
    allocationSink = nullptr;
}

TEST (AudioThreadAllocation, ProcessBlockNeverAllocates)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 4096;

    LumaveraSyncProcessor processor;
    FakePlayHead head;
    processor.setPlayHead (&head);
    // Prepared for the largest size used below and before any counting, so that buffers can be set
    // up here.
    processor.prepareToPlay (rate, maxBlock);

    // A minute of varied audio: silence, tones, noise, clicks, drums.
    std::vector<float> audio;
    // One round adds 1.5 + 2 + 2 + 2.5 + 2 = 10 seconds, so six rounds make the 60 seconds
    // asserted below.
    for (int round = 0; round < 6; ++round)
    {
        append (audio, std::vector<float> (static_cast<size_t> (rate * 1.5), 0.0f));
        append (audio, sine (110.0 * (round + 1), 2.0, rate, 0.4f));
        append (audio, noise (2.0, rate, 0.3f, static_cast<uint32_t> (round + 1)));
        append (audio, clickTrack (90.0 + 15.0 * round, 2.5, rate));
        append (audio, drumLoop (100.0 + 12.0 * round, 2.0, rate));
    }
    ASSERT_GE (audio.size(), static_cast<size_t> (rate * 60.0));

    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    // The fixed seed repeats the same choices on every run, so a failure can be reproduced.
    Noise choose (4242);
    auto* source = processor.getLightSource();
    auto& tree = processor.getParameterTree();
    const juce::String changing[] = { ParamIDs::sensitivity, ParamIDs::aggressiveness, ParamIDs::optTempoTrack,
                                      ParamIDs::masterBrightness, ParamIDs::effectMode,
                                      ParamIDs::band (ParamIDs::bandThresh, 2), ParamIDs::band (ParamIDs::bandGain, 0) };
    const int blockSizes[] = { 1, 7, 64, 480, 512, 1024, 4096 };
    long blocks = 0;
    size_t position = 0;
    const long allocationsBefore = countedAllocations();
    const long freesBefore = countedFrees();

    while (position < audio.size())
    {
        // Between blocks: band layouts, parameters and the host transport change.
        const float r = std::abs (choose.next());

        // The periods 37, 11 and 17 share no factor with the seven block sizes, so over time each
        // kind of change meets every size.
        if (blocks % 37 == 0)
        {
            auto config = makeDefaultBandConfig();
            // For r = 0.5 this gives 1 + 6 = 7 bands. The remainder keeps r = 1 in range: 12 % 12
            // = 0 gives one band, not 13.
            config.count = 1 + static_cast<int> (r * 12.0f) % 12;

            for (int b = 0; b < config.count; ++b)
            {
                // Splits 20 Hz to 20 kHz into bands of equal ratio, each starting where the last
                // one ended: three bands meet at 200 and 2000 Hz.
                config.bands[b].lowHz = 20.0f * std::pow (1000.0f, static_cast<float> (b) / config.count);
                config.bands[b].highHz = 20.0f * std::pow (1000.0f, static_cast<float> (b + 1) / config.count);
            }

            processor.setBandConfig (config);
        }

        if (blocks % 11 == 0)
        {
            // Runs at every 11th block, so the index goes 0, 4, 1, 5 and so on until all seven
            // parameters have had a turn.
            auto* param = tree.getParameter (changing[blocks % 7]);
            param->setValueNotifyingHost (r);
        }

        if (blocks % 17 == 0)
        {
            head.present = r > 0.1f;
            head.info.setIsPlaying (r > 0.4f);
            // A host may report nonsense, so high values of r give a tempo that is not a number,
            // and still higher ones an infinite position.
            head.info.setBpm (r > 0.9f ? std::nan ("") : 60.0 + 120.0 * r);
            head.info.setPpqPosition (r > 0.95f ? std::numeric_limits<double>::infinity() : 1000.0 * r);
        }

        // The last block shrinks to the samples that are left, so the copies below never read past
        // the end.
        const int n = static_cast<int> (std::min (audio.size() - position, static_cast<size_t> (blockSizes[blocks % 7])));
        // The last argument keeps the memory reserved for the largest block instead of allocating
        // again for each size.
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, audio.data() + position, n);
        buffer.copyFrom (1, 0, audio.data() + position, n);

        {
            const CountingScope counting;
            processor.processBlock (buffer, midi);
        }

        source->discardFrames(); // what the bus would do
        position += static_cast<size_t> (n);
        ++blocks;
    }

    // The play head was declared after the processor and is destroyed before it, so the processor
    // must let go of it first.
    processor.setPlayHead (nullptr);

    EXPECT_EQ (countedAllocations() - allocationsBefore, 0) << "allocations on the audio thread";
    EXPECT_EQ (countedFrees() - freesBefore, 0) << "frees on the audio thread";
    // One hop per 512 samples, whatever the block sizes: 2,880,000 samples give 5625. This also
    // shows that the zero counts above did not come from a processor that did nothing.
    EXPECT_EQ (processor.readAnalysisFrame().hopIndex, static_cast<int32_t> (audio.size() / 512));
}
