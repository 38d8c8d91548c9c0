// What the processor adds around its analysis: the channels it hands over,
// the parameters, layout and transport it wires in, the capture it may
// analyse instead, the offline flag and the light snapshot.

#include "engine/AnalysisDriver.h"
#include "engine/AnalysisTestSupport.h"
#include "engine/SystemAudioCapture.h"
#include "support/ScriptedLoopbackSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
constexpr double rate = 48000.0;


/** Switches the system audio on over a capture whose device never opens, so
    it delivers silence. */
void useIdleCapture (LumaveraSyncProcessor& p)
{
    // The source is set up while this function still holds it, because the move below hands it to
    // the capture. The capture is installed before the switch is turned on, so that switching on
    // finds it in place.
    auto source = std::make_unique<ScriptedLoopbackSource>();
    source->afterSteps.hangs = true;
    p.getSystemAudioSwitch().installCapture (std::make_unique<SystemAudioCapture> (std::move (source)));
    p.setSystemAudioEnabled (true);
}

void setParameter (LumaveraSyncProcessor& p, const juce::String& id, float plainValue)
{
    // setValueNotifyingHost takes a value from 0 to 1, hence the conversion. A failed ASSERT
    // leaves only this helper; the calling test runs on, already marked as failed.
    auto* param = p.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}
} // namespace

// Calls processBlock directly and then compares the buffer for exact equality. The channels carry
// different signals, so a swap or a mono mix written back would show.
TEST (ProcessorAnalysis, AudioPassesThroughUntouched)
{
    AnalysisRunner runner (rate);
    const auto left = noise (0.2, rate, 0.7f, 3);
    const auto right = sine (300.0, 0.2, rate, 0.4f);
    const int n = static_cast<int> (left.size());

    juce::AudioBuffer<float> buffer (2, n);
    buffer.copyFrom (0, 0, left.data(), n);
    buffer.copyFrom (1, 0, right.data(), n);
    juce::MidiBuffer midi;
    runner.processor.processBlock (buffer, midi);

    EXPECT_TRUE (std::equal (left.begin(), left.end(), buffer.getReadPointer (0)));
    EXPECT_TRUE (std::equal (right.begin(), right.end(), buffer.getReadPointer (1)));
}

TEST (ProcessorAnalysis, MonoBufferIsAnalysedAsBothChannels)
{
    const auto signal = variedSignal (rate);
    AnalysisRunner stereo (rate), mono (rate);
    stereo.process (signal, 512);
    mono.process (signal, 512, nullptr, 1);

    ASSERT_EQ (mono.frames.size(), stereo.frames.size());

    for (size_t i = 0; i < mono.frames.size(); ++i)
        ASSERT_TRUE (framesEqual (mono.frames[i], stereo.frames[i])) << i;
}

// The processor's parameters, band layout and host transport reach the
// analysis as the analysis's own inputs: its frames equal those of an
// analysis driven directly with the same values.
TEST (ProcessorAnalysis, FramesEqualTheAnalysisDrivenWithTheSameInputs)
{
    const auto left = variedSignal (rate);
    // The length goes through seconds and back, which can round it. The resize makes both channels
    // equally long, as the split into halves below requires.
    auto right = noise (static_cast<double> (left.size()) / rate, rate, 0.2f, 9);
    right.resize (left.size());

    AnalysisRunner runner (rate, 480);
    AnalysisDriver driver (rate, 480);
    auto& p = runner.processor;

    auto layout = makeDefaultBandConfig();
    layout.count = 5;
    // With five bands, index 4 is the last one in use, so this changed edge still counts.
    layout.bands[4].highHz = 9000.0f;
    p.setBandConfig (layout);
    driver.layout = layout;

    setParameter (p, ParamIDs::sensitivity, 2.5f);
    // The driver gets the value read back from the processor, not the literal: the conversion to 0
    // to 1 and the 0.001 step can shift a float slightly, and the frames could then differ.
    driver.sensitivity.store (p.getRawValues().sensitivity->load());
    setParameter (p, ParamIDs::aggressiveness, 0.9f);
    driver.aggressiveness.store (p.getRawValues().aggressiveness->load());
    setParameter (p, ParamIDs::band (ParamIDs::bandGain, 1), 3.0f);
    driver.bandGain[1].store (p.getRawValues().bandGain[1]->load());
    setParameter (p, ParamIDs::band (ParamIDs::bandThresh, 2), 0.4f);
    driver.bandThresh[2].store (p.getRawValues().bandThresh[2]->load());

    runner.playHead.present = true;
    runner.playHead.info.setIsPlaying (true);
    runner.playHead.info.setBpm (131.0);
    runner.playHead.info.setPpqPosition (12.5);
    driver.transport = { true, true, 131.0, 12.5 };

    const auto half = static_cast<std::ptrdiff_t> (left.size() / 2);
    const std::vector<float> left1 (left.begin(), left.begin() + half), left2 (left.begin() + half, left.end());
    const std::vector<float> right1 (right.begin(), right.begin() + half), right2 (right.begin() + half, right.end());

    // The mix of the two channels is what both analyse.
    runner.process (left1, 480, &right1);
    driver.process (left1, 480, &right1);

    // Tempo tracking off and the transport stopped for the second half.
    setParameter (p, ParamIDs::optTempoTrack, 0.0f);
    // Both sides change after the same sample and without a new prepare, so the second half also
    // checks that values take effect in a running analysis.
    driver.optTempoTrack.store (0.0f);
    runner.playHead.info.setIsPlaying (false);
    driver.transport.playing = false;
    runner.process (left2, 480, &right2);
    driver.process (left2, 480, &right2);

    // One frame per 512 samples, whatever the block size: the first 480-sample block completes
    // none, the second brings the total to 960 and completes one.
    ASSERT_EQ (runner.frames.size(), left.size() / 512);
    ASSERT_EQ (runner.frames.size(), driver.frames.size());

    for (size_t i = 0; i < runner.frames.size(); ++i)
        ASSERT_TRUE (framesEqual (runner.frames[i], driver.frames[i])) << "frame " << i;

    // Equal frames could also come from two analyses that both ignored their inputs; these values
    // show that layout and transport arrived.
    EXPECT_EQ (runner.frames.back().bandCount, 5);
    EXPECT_EQ (runner.frames.front().hostSynced, 1);
    EXPECT_EQ (runner.frames.back().hostSynced, 0);
}

// The two block sizes lie on either side of the scratch size: 4096 samples fit, 20000 do not. The
// host input is loud both times, so the silent flag tells which source was analysed.
TEST (ProcessorAnalysis, SystemAudioReplacesTheHostInputUpToItsScratchSize)
{
    const auto loud = noise (1.0, rate, 0.5f);

    {
        AnalysisRunner runner (rate, 4096);
        useIdleCapture (runner.processor);
        runner.process (loud, 4096);
        EXPECT_EQ (runner.frames.back().silent, 1) << "the idle capture is analysed, not the host input";
    }
    {
        AnalysisRunner runner (rate, 20000);
        useIdleCapture (runner.processor);
        runner.process (loud, 20000);
        EXPECT_EQ (runner.frames.back().silent, 0) << "a block beyond the scratch size is analysed from the host";
    }
}

TEST (ProcessorAnalysis, OfflineRenderingFeedsTheEditorOnly)
{
    AnalysisRunner runner (rate);
    runner.processor.setNonRealtime (true);
    runner.process (noise (1.0, rate, 0.3f), 512);

    EXPECT_TRUE (runner.frames.empty()) << "nothing queued for the bus";
    EXPECT_EQ (runner.processor.getLightSource()->getNumQueued(), 0);
    EXPECT_FALSE (runner.processor.audioActive.load());

    const auto frame = runner.processor.readAnalysisFrame();
    // One second is 48000 samples, and 48000 / 512 = 93.75, so 93 whole hops were counted although
    // none was queued.
    EXPECT_EQ (frame.hopIndex, 93);
    EXPECT_EQ (frame.silent, 0);

    // Back in real time, 512 more samples complete one hop. It is numbered 94, so offline and
    // queued hops share one count.
    runner.processor.setNonRealtime (false);
    runner.process (noise (512.0 / rate, rate, 0.3f), 512);
    EXPECT_EQ (runner.frames.size(), 1u);
    EXPECT_EQ (runner.frames.back().hopIndex, 94);
    EXPECT_TRUE (runner.processor.audioActive.load());
}

TEST (ProcessorAnalysis, ParameterSnapshotReachesTheLightSource)
{
    AnalysisRunner runner (rate);
    auto& p = runner.processor;
    setParameter (p, ParamIDs::masterBrightness, 0.25f);
    setParameter (p, ParamIDs::zoneStart, 7.0f);
    setParameter (p, ParamIDs::effectMode, 2.0f);
    setParameter (p, ParamIDs::optColorRotate, 1.0f);
    setParameter (p, ParamIDs::optDropFlash, 0.0f);
    setParameter (p, ParamIDs::strobeThreshold, 0.5f);
    setParameter (p, ParamIDs::band (ParamIDs::bandEffect, 11), 4.0f);
    // 64 samples are fewer than a hop, so the snapshot has to arrive with the block itself and
    // cannot wait for a finished frame.
    runner.process (std::vector<float> (64, 0.0f), 64);

    const auto& s = *p.getLightSource();
    EXPECT_FLOAT_EQ (s.masterBrightness.load(), 0.25f);
    EXPECT_EQ (s.zoneStart.load(), 7);
    EXPECT_EQ (s.effectMode.load(), 2);
    EXPECT_TRUE (s.optColorRotate.load());
    EXPECT_FALSE (s.optDropFlash.load());
    EXPECT_NEAR (s.strobeThreshold.load(), 0.5f, 1e-3f);
    EXPECT_EQ (s.bandEffect[11].load(), 4);
}

TEST (ProcessorAnalysis, HopCountWrapsFromInt32MaxToOneInTheFramesItQueues)
{
    AnalysisRunner runner (rate);
    // Three hops from here give INT32_MAX, 1 and 2, skipping zero and the negative numbers. A
    // plain signed increment past the maximum would be undefined in C++.
    runner.processor.getAnalysis().setHopCount (INT32_MAX - 1);
    runner.process (noise (3.0 * 512.0 / rate, rate, 0.3f), 512);

    ASSERT_EQ (runner.frames.size(), 3u);
    EXPECT_EQ (runner.frames[0].hopIndex, INT32_MAX);
    EXPECT_EQ (runner.frames[1].hopIndex, 1);
    EXPECT_EQ (runner.frames[2].hopIndex, 2);
    EXPECT_EQ (runner.processor.readAnalysisFrame().hopIndex, 2);

    runner.processor.prepareToPlay (96000.0, 512);
    runner.process (noise (512.0 / 96000.0, 96000.0, 0.3f), 512);
    EXPECT_EQ (runner.frames.back().hopIndex, 3) << "a new prepareToPlay keeps counting";
}

TEST (ProcessorAnalysis, SampleRateIsTheLastUsableOne)
{
    LumaveraSyncProcessor processor;
    EXPECT_EQ (processor.getPreparedSampleRate(), 48000.0);

    struct Case { double requested, kept; };
    // The rows run in order on one processor, and a refused rate leaves the previous one, so
    // moving a row changes what others expect: 999 keeps 44100, 1000 is accepted, and 1.0e12 then
    // keeps 1000. NaN has its own row because ordered comparisons with it are false, which would
    // carry it past a simple lower-limit test.
    const Case cases[] = {
        { 44100.0, 44100.0 }, { 0.0, 44100.0 }, { -96000.0, 44100.0 }, { std::nan (""), 44100.0 },
        { 999.0, 44100.0 }, { 1000.0, 1000.0 }, { 1.0e12, 1000.0 }, { 96000.0, 96000.0 },
    };

    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.requested, 512);
        EXPECT_EQ (processor.getPreparedSampleRate(), c.kept) << c.requested;
        EXPECT_EQ (processor.getAnalysis().getSampleRate(), c.kept) << c.requested;
    }
}
