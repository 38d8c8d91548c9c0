/*
 * Feeds test signals at 48 kHz through AnalysisDriver and checks the frames it collects. Apart
 * from the display edge check, each test builds a driver, sets its layout or captured input if
 * needed, calls process with a block size, and then reads frames, audioActive or the analysis
 * object. A frame appears once 512 samples have gathered, however the calls split them. Several
 * tests run two drivers on matching input and demand equal frames hop by hop.
 */
#include "AnalysisDriver.h"
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (BlockProcessing, FramesAreIdenticalWhateverTheBlockSize)
{
    const auto signal = variedSignal (rate);

    AnalysisDriver reference (rate);
    reference.process (signal, 512);
    ASSERT_EQ (reference.frames.size(), signal.size() / 512);

    // Blocks of 1 and 7 samples spread one hop over many calls, 4096 holds exactly 8 hops, and
    // 20000 holds 39 hops with 32 samples left over.
    for (int blockSize : { 1, 7, 4096, 20000 })
    {
        AnalysisDriver runner (rate, blockSize);
        runner.process (signal, blockSize);
        ASSERT_EQ (runner.frames.size(), reference.frames.size()) << "block size " << blockSize;

        for (size_t i = 0; i < runner.frames.size(); ++i)
            ASSERT_TRUE (framesEqual (runner.frames[i], reference.frames[i]))
                << "block size " << blockSize << ", frame " << i;
    }
}

TEST (BlockProcessing, NonFiniteSamplesCountAsZero)
{
    auto poisoned = variedSignal (rate);
    auto clean = poisoned;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() };

    // 9973 is 19 hops plus 245 samples, so the bad values land at varying offsets within a hop,
    // while j % 4 cycles through the four kinds.
    for (size_t i = 1000, j = 0; i < poisoned.size(); i += 9973, ++j)
    {
        poisoned[i] = bad[j % 4];
        clean[i] = 0.0f; // max + max overflows the mix to infinity
    }

    // Followed by silence: the input must count as silent again.
    append (poisoned, std::vector<float> (static_cast<size_t> (rate), 0.0f));
    // One second is 93 whole hops, far more than the 23 that raise the silent flag.
    append (clean, std::vector<float> (static_cast<size_t> (rate), 0.0f));

    AnalysisDriver a (rate), b (rate);
    a.process (poisoned, 512);
    b.process (clean, 512);

    ASSERT_EQ (a.frames.size(), b.frames.size());

    for (size_t i = 0; i < a.frames.size(); ++i)
        ASSERT_TRUE (framesEqual (a.frames[i], b.frames[i])) << i;

    const auto& last = a.frames.back();
    EXPECT_TRUE (std::isfinite (last.bpm));
    EXPECT_TRUE (std::isfinite (last.level));
    EXPECT_EQ (last.silent, 1);
    EXPECT_FALSE (a.audioActive.load());
}

TEST (BlockProcessing, DisplayEdgesAt48kHz)
{
    AnalysisDriver driver (rate);
    // There are 97 edges for 96 display bins. With bins 23.4375 Hz wide, 20 Hz gives 0.85, which
    // is raised to bin 1, and 20000 Hz gives 853.3, which is cut to 853.
    const auto* edges = driver.analysis->getDisplayEdges();
    EXPECT_EQ (edges[0], 1);
    EXPECT_EQ (edges[96], 853);
    EXPECT_TRUE (std::is_sorted (edges, edges + 97));
}

TEST (BlockProcessing, SineInEachDefaultBandDrivesThatBandOnly)
{
    // Tones well inside each band of the default layout.
    const double tones[] = { 32.0, 120.0, 350.0, 1000.0, 3500.0, 11000.0 };

    for (int band = 0; band < 6; ++band)
    {
        AnalysisDriver runner (rate);
        // 1.5 s gives 140 whole hops and only the last one is judged, so the first hops have no
        // say.
        runner.process (sine (tones[band], 1.5, rate, 0.5f), 512);
        const auto& frame = runner.frames.back();
        ASSERT_EQ (frame.bandCount, 6);

        for (int other = 0; other < 6; ++other)
        {
            if (other == band)
                continue;

            // Neighbours share an edge bin with the band; the rest see only leakage.
            const float limit = std::abs (other - band) == 1 ? 0.4f : 0.02f;
            // The limit is relative to the driven band: with the 1000 Hz tone of band 3, band 2
            // may reach 40 percent of its level and band 0 only 2 percent.
            EXPECT_LT (frame.bands[other].level, limit * frame.bands[band].level)
                << "tone " << tones[band] << " Hz, band " << other;
        }

        EXPECT_GT (frame.bands[band].value, 0.5f) << tones[band];
    }
}

TEST (BlockProcessing, WhiteNoiseDrivesEveryBand)
{
    AnalysisDriver runner (rate);
    runner.process (noise (1.5, rate, 0.3f), 512);
    const auto& frame = runner.frames.back();

    for (int b = 0; b < 6; ++b)
    {
        EXPECT_GT (frame.bands[b].level, 0.1f) << b;
        EXPECT_GT (frame.bands[b].value, 0.0f) << b;
    }

    EXPECT_EQ (frame.silent, 0);
}

TEST (BlockProcessing, SilenceAfterItsHopCountAndOneLoudHopClearsIt)
{
    AnalysisDriver runner (rate);
    runner.process (std::vector<float> (static_cast<size_t> (rate), 0.0f), 512);

    ASSERT_GE (runner.frames.size(), 23u);

    // Silence is flagged on the 23rd hop in a row, at index 22, after 23 * 512 = 11776 samples or
    // about 0.245 s.
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ (runner.frames[i].silent, 0) << i;

    EXPECT_EQ (runner.frames[22].silent, 1);
    EXPECT_EQ (runner.frames.back().silent, 1);
    EXPECT_FALSE (runner.audioActive.load());

    // Raising the flag takes 23 hops but clearing it takes one, and audioActive has to follow in
    // both directions.
    runner.process (noise (512.0 / rate, rate, 0.2f), 512);
    EXPECT_EQ (runner.frames.back().silent, 0);
    EXPECT_TRUE (runner.audioActive.load());
}

TEST (BlockProcessing, CapturedInputReplacesTheChannels)
{
    const auto loud = noise (1.0, rate, 0.5f);
    const std::vector<float> idle (loud.size(), 0.0f);

    AnalysisDriver fromCapture (rate, 4096);
    // The driver keeps a pointer here, so the vector must outlive the process call.
    fromCapture.captured = &idle;
    fromCapture.process (loud, 4096);
    EXPECT_EQ (fromCapture.frames.back().silent, 1) << "the captured silence is analysed, not the channels";

    // And the captured samples are analysed exactly as channels holding them.
    AnalysisDriver captured (rate), direct (rate);
    captured.captured = &loud;
    captured.process (idle, 512);
    direct.process (loud, 512);
    ASSERT_EQ (captured.frames.size(), direct.frames.size());

    for (size_t i = 0; i < captured.frames.size(); ++i)
        ASSERT_TRUE (framesEqual (captured.frames[i], direct.frames[i])) << i;
}

TEST (BlockProcessing, LayoutChangeIsSeenOnEdgesNotNames)
{
    AnalysisDriver driver (rate);
    auto& analysis = *driver.analysis;
    // 100 samples cannot complete a hop, so a layout change noticed in such a block stays pending
    // long enough to be observed.
    std::vector<float> shortBlock (100, 0.0f);

    auto& config = driver.layout;
    setBandName (config.bands[2], "Renamed");
    driver.process (shortBlock, 100);
    EXPECT_FALSE (analysis.isLayoutChangePending());

    config.bands[2].highHz = 600.0f;
    driver.process (shortBlock, 100);
    EXPECT_TRUE (analysis.isLayoutChangePending());

    // A broken edge is one change, not a new layout on every block.
    config.bands[4].lowHz = std::numeric_limits<float>::quiet_NaN();
    // The short blocks left 200 samples, so 512 more make 712: one hop runs and 200 remain. The
    // next 100 reach only 300, and no hop can hide a change raised again.
    driver.process (std::vector<float> (512, 0.0f), 512);   // the hop takes the change
    EXPECT_FALSE (analysis.isLayoutChangePending());
    // NaN is unequal to itself, so comparing the edges as plain floats would report a change on
    // each block.
    driver.process (shortBlock, 100);
    EXPECT_FALSE (analysis.isLayoutChangePending()) << "the same layout again";
}

TEST (BlockProcessing, HostileBandLayoutsStayInRange)
{
    AnalysisDriver runner (rate);
    BandConfig& config = runner.layout;
    // The band count is held to 1..maxBands: 1000 ends up as maxBands, and -5 further down ends up
    // as 1.
    config.count = 1000;

    for (int b = 0; b < maxBands; ++b)
    {
        config.bands[b].lowHz = b % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : -1.0e30f;
        config.bands[b].highHz = b % 2 == 0 ? std::numeric_limits<float>::infinity() : 1.0e30f;
    }

    config.bands[1].lowHz = 5.0f;
    config.bands[1].highHz = 10.0f; // below the first bin: no energy at all

    runner.process (noise (0.5, rate, 0.3f), 512);

    const auto& frame = runner.frames.back();
    EXPECT_EQ (frame.bandCount, maxBands);
    EXPECT_EQ (frame.bands[1].level, 0.0f);

    for (int b = 0; b < maxBands; ++b)
        EXPECT_TRUE (std::isfinite (frame.bands[b].level)) << b;

    config.count = -5;
    runner.process (noise (0.1, rate, 0.3f), 512);
    EXPECT_EQ (runner.frames.back().bandCount, 1);
}
