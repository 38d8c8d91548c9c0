/*
 * Checks the rules applied on each hop: gating, hits, onsets, gate statistics, frame delivery and
 * hop numbering. The first two tests call gateBandValue and BandHit directly with hand-made
 * values, and later ones look for the same rules in frames produced by an AnalysisDriver. Frames
 * leave by two routes, a bounded queue that the driver drains into frames, and readFrame, which
 * gives the latest one; the delivery tests check that the routes behave differently when rendering
 * offline or when the queue is full.
 */
#include "AnalysisDriver.h"
#include "AnalysisTestSupport.h"

#include "engine/BandGate.h"

#include <gtest/gtest.h>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (HopAnalysis, GateRules)
{
    struct Case { float value, threshold, gated; bool below; };
    const Case cases[] = {
        { 0.96f, 0.95f, 0.2f, false },   // the rest of the range stretched to 0..1
        { 0.95f, 0.95f, 0.0f, true },    // at the threshold the gate is shut
        { 0.30f, 0.50f, 0.0f, true },
        { 0.75f, 0.50f, 0.5f, false },
        { 1.00f, 0.50f, 1.0f, false },
        { 0.40f, 0.001f, 0.40f, false }, // 0.001 or less: no gate
        { 0.40f, 0.0f, 0.40f, false },
        { 0.0f, 0.0f, 0.0f, false },
        { 0.0011f, 0.0011f, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        // An open gate yields (value - threshold) / (1 - threshold): 0.96 against 0.95 gives 0.01
        // / 0.05 = 0.2, and 0.75 against 0.5 gives 0.5.
        const auto r = gateBandValue (c.value, c.threshold);
        EXPECT_NEAR (r.gated, c.gated, 1e-5f) << c.value << " / " << c.threshold;
        EXPECT_EQ (r.below, c.below) << c.value << " / " << c.threshold;
    }
}

TEST (HopAnalysis, HitRules)
{
    // At 48 kHz: cool-down 4 hops, decay exp(-1 / (93.75 x 0.18)).
    const float decay = std::exp (-1.0f / (93.75f * 0.18f));
    struct Step { float nf; bool starts; };
    const Step steps[] = {
        { 0.6f, false },  // needs more than 0.6
        { 0.61f, true },
        { 0.9f, false },  // cooling down: 3 hops left
        { 0.9f, false },
        { 0.9f, false },
        { 0.9f, true },   // four hops after the first
        { 0.0f, false },
    };

    // BandHit carries the envelope and the cool-down from step to step, so the order of the table
    // matters. With 48000 / 512 = 93.75 hops a second, the envelope falls to 1/e in 0.18 s, about
    // 17 hops.
    BandHit hit;
    float expected = 0.0f;

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        EXPECT_EQ (hit.step (steps[i].nf, decay, 4), steps[i].starts) << "step " << i;
        // A start sets the envelope to 1 on that same step, and any other step decays it,
        // cool-down included: after the start at step 1, step 4 leaves decay cubed.
        expected = steps[i].starts ? 1.0f : expected * decay;
        EXPECT_FLOAT_EQ (hit.envelope, expected) << "step " << i;
    }

    EXPECT_FLOAT_EQ (hit.shown (0.0f), 0.0f) << "a shut gate shows no hit";
    EXPECT_FLOAT_EQ (hit.shown (0.3f), hit.envelope);
}

TEST (HopAnalysis, GateThresholdReachesTheFrame)
{
    AnalysisDriver runner (rate);
    runner.bandThresh[3].store (0.95f);
    runner.process (noise (1.0, rate, 0.3f), 512);

    for (const auto& f : runner.frames)
    {
        const auto& band = f.bands[3];
        // The gate shuts at equality, hence <= rather than <, and the flag, the gated value and
        // the hit must agree on every hop.
        EXPECT_EQ (band.belowThreshold != 0, band.value <= 0.95f);
        EXPECT_EQ (band.gated == 0.0f, band.value <= 0.95f);

        if (band.gated == 0.0f)
        {
            EXPECT_EQ (band.hit, 0.0f);
        }
    }
}

TEST (HopAnalysis, NoisyBurstsGiveHitsOnsetsAndFlash)
{
    std::vector<float> audio;

    for (int i = 0; i < 8; ++i)
    {
        // 0.2 s of zeros is 18.75 hops, fewer than the 23 that raise the silent flag, and each
        // 0.05 s burst lasts about 4.7 hops.
        append (audio, std::vector<float> (static_cast<size_t> (rate * 0.2), 0.0f));
        append (audio, noise (0.05, rate, 0.5f, static_cast<uint32_t> (i + 1)));
    }

    AnalysisDriver runner (rate);
    runner.process (audio, 512);

    int onsets = 0, hits = 0;

    for (const auto& f : runner.frames)
    {
        onsets += f.onset;
        // The envelope is exactly 1 only on the hop where a hit starts and decays afterwards, so
        // this counts starts rather than hops with a visible hit.
        hits += f.bands[4].hit == 1.0f ? 1 : 0;

        if (f.onset != 0)
        {
            EXPECT_FLOAT_EQ (f.flash, 1.0f);
        }
    }

    EXPECT_EQ (onsets, 8);
    EXPECT_GE (hits, 6);
    EXPECT_GT (runner.frames.back().hitDensity, 0.0f);
}

TEST (HopAnalysis, GateStatisticsEverySixteenHops)
{
    AnalysisDriver runner (rate);
    auto& analysis = *runner.analysis;
    const auto loud = noise (512.0 / rate, rate, 0.3f);

    for (int hop = 1; hop <= 15; ++hop)
        runner.process (loud, 512);

    EXPECT_EQ (analysis.readGateStatistics().totals[0], 0.0f) << "nothing before the 16th hop";

    runner.process (loud, 512);
    // This copy is kept to prove that the published totals stay unchanged through the layout
    // change at hop 17.
    const auto first = analysis.readGateStatistics();
    EXPECT_GT (first.totals[0], 10.0f);

    // A layout change clears the live statistics, not the published ones.
    runner.layout.bands[0].highHz = 70.0f;
    runner.process (loud, 512);
    EXPECT_EQ (analysis.readGateStatistics().totals[0], first.totals[0]);

    // These 15 hops and the one that took the new layout make 16, so the next publication comes at
    // hop 32. Without the restart, its total would also include the first 16 hops.
    for (int hop = 2; hop <= 16; ++hop)
        runner.process (loud, 512);

    const auto second = analysis.readGateStatistics();
    EXPECT_NEAR (second.totals[0], 16.0f, 1.0f) << "counting restarted at the layout change";
}

TEST (HopAnalysis, OfflineRenderingFeedsTheEditorOnly)
{
    AnalysisDriver runner (rate);
    runner.offline = true;
    // One second is 93.75 hops, so 93 frames are completed and the last hopIndex is 93.
    runner.process (noise (1.0, rate, 0.3f), 512);

    EXPECT_TRUE (runner.frames.empty()) << "nothing queued for the bus";
    EXPECT_EQ (runner.source.getNumQueued(), 0);
    EXPECT_FALSE (runner.audioActive.load());

    const auto frame = runner.analysis->readFrame();
    EXPECT_EQ (frame.hopIndex, 93);
    EXPECT_EQ (frame.silent, 0);

    // Numbering runs on from the offline hops: the first queued frame carries 94, not 1.
    runner.offline = false;
    runner.process (noise (512.0 / rate, rate, 0.3f), 512);
    EXPECT_EQ (runner.frames.size(), 1u);
    EXPECT_EQ (runner.frames.back().hopIndex, 94);
    EXPECT_TRUE (runner.audioActive.load());
}

TEST (HopAnalysis, FullQueueDropsNewFrames)
{
    AnalysisDriver driver (rate, 300 * 512);
    const auto audio = noise (300.0 * 512.0 / rate, rate, 0.3f);

    // One block of 300 hops with nobody draining the queue.
    AudioAnalysis::Block block;
    // The block only points at the samples, so audio must stay alive during process; both channels
    // may share one buffer.
    block.left = block.right = audio.data();
    block.numSamples = static_cast<int> (audio.size());
    driver.analysis->process (block);

    auto& source = driver.source;
    // Frames 1 to 255 fill the queue and the 45 after them are dropped, while readFrame still
    // reaches 300.
    ASSERT_EQ (source.getNumQueued(), 255);
    EXPECT_EQ (driver.analysis->readFrame().hopIndex, 300) << "the editor still gets every hop";

    const auto scope = source.frameFifo.read (1);
    EXPECT_EQ (source.frameSlots[scope.startIndex1].hopIndex, 1) << "the oldest frames stay";
}

TEST (HopAnalysis, HopIndexWrapsWithoutOverflow)
{
    // The index after INT32_MAX is 1, so a wrapped count never yields 0 or a negative number.
    EXPECT_EQ (nextHopIndex (INT32_MAX), 1);
    EXPECT_EQ (nextHopIndex (41), 42);
}

TEST (HopAnalysis, HopCountWrapsFromInt32MaxToOneInTheFrames)
{
    AnalysisDriver driver (rate);
    // The first hop adds one to this count, so the four frames read INT32_MAX - 1, INT32_MAX, 1
    // and 2.
    driver.analysis->setHopCount (INT32_MAX - 2);
    driver.process (noise (4.0 * 512.0 / rate, rate, 0.3f), 512);

    ASSERT_EQ (driver.frames.size(), 4u);
    EXPECT_EQ (driver.frames[0].hopIndex, INT32_MAX - 1);
    EXPECT_EQ (driver.frames[1].hopIndex, INT32_MAX);
    EXPECT_EQ (driver.frames[2].hopIndex, 1);
    EXPECT_EQ (driver.frames[3].hopIndex, 2);
    EXPECT_EQ (driver.analysis->readFrame().hopIndex, 2);

    // Preparing again never resets the count.
    driver.analysis->prepare (44100.0, 512);
    driver.process (noise (512.0 / 44100.0, 44100.0, 0.3f), 512);
    EXPECT_EQ (driver.frames.back().hopIndex, 3);
}
