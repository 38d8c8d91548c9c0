/*
 * Checks how a histogram of band levels turns into a gate threshold, from the bare arithmetic up
 * to the processor's parameters. The first tests call the percentile, threshold and interval
 * functions directly with hand-made input. The last one publishes statistics to a processor's
 * analysis, runs the auto gate and reads the band thresholds back. Expected values are bin
 * centres, so bin n of 64 stands for (n + 0.5) / 64.
 */
#include "engine/AnalysisTestSupport.h"
#include "engine/AutoGate.h"
#include "plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumavera
{

namespace
{
    struct Histogram
    {
        float bins[gateHistogramBins] = {};
        // Kept apart from the bins because the tested functions take both, which lets a test pass
        // a total that doesn't match.
        float total = 0.0f;

        static Histogram even (float perBin)
        {
            Histogram h;
            for (auto& b : h.bins)
                b = perBin;
            h.total = perBin * gateHistogramBins;
            return h;
        }

        static Histogram allIn (int bin, float count)
        {
            Histogram h;
            h.bins[bin] = count;
            h.total = count;
            return h;
        }
    };
}

TEST (AutoGate, PercentileWalksTheBins)
{
    const auto even = Histogram::even (10.0f);
    // The total is 640, so 75% is 480, reached with the 48th bin, index 47. For 98% the target is
    // 627.2: bins 0 to 61 hold 620, so bin 62 is the one that reaches it.
    EXPECT_FLOAT_EQ (histogramPercentile (even.bins, even.total, 0.75f), 47.5f / 64.0f);
    EXPECT_FLOAT_EQ (histogramPercentile (even.bins, even.total, 0.98f), 62.5f / 64.0f);
    EXPECT_FLOAT_EQ (histogramPercentile (even.bins, even.total, 0.0f), 0.5f / 64.0f);

    // A total above what the bins hold: no bin reaches it.
    EXPECT_FLOAT_EQ (histogramPercentile (even.bins, even.total * 2.0f, 0.98f), 1.0f);
}

TEST (AutoGate, ThresholdRule)
{
    struct Case { const char* what; Histogram histogram; std::optional<float> expected; };
    // The threshold is the smaller of 0.85 times the 98th percentile and the 75th percentile. For
    // the even spread that is min(0.830, 0.742), so the 75th wins; with all audio in one bin the
    // factor wins. A total below 60 gives no threshold at all, and a very low 98th percentile
    // gives 0: bin 2 is under that floor, bin 3 above it.
    const Case cases[] = {
        { "too little audio", Histogram::allIn (40, 59.9f), std::nullopt },
        { "just enough audio", Histogram::allIn (40, 60.0f), std::min (0.85f * 40.5f / 64.0f, 40.5f / 64.0f) },
        { "all in bin 0", Histogram::allIn (0, 100.0f), 0.0f },
        { "even spread", Histogram::even (10.0f), 47.5f / 64.0f },
        { "all in bin 63", Histogram::allIn (63, 100.0f), 0.85f * 63.5f / 64.0f },
        { "bin 3 (p98 0.0547)", Histogram::allIn (3, 100.0f), 0.85f * 3.5f / 64.0f },
        { "bin 2 (p98 0.039)", Histogram::allIn (2, 100.0f), 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto threshold = autoGateThreshold (c.histogram.bins, c.histogram.total);
        // Has to stop the test on a mismatch, as both optionals are read below.
        ASSERT_EQ (threshold.has_value(), c.expected.has_value()) << c.what;

        if (threshold)
        {
            EXPECT_NEAR (*threshold, *c.expected, 1e-6f) << c.what;
        }
    }

    EXPECT_NEAR (*autoGateThreshold (Histogram::allIn (63, 100.0f).bins, 100.0f), 0.8434f, 1e-4f);

    auto broken = Histogram::even (10.0f);
    // A NaN total must count as no result, or the NaN would end up as a threshold.
    EXPECT_FALSE (autoGateThreshold (broken.bins, std::numeric_limits<float>::quiet_NaN()).has_value());
}

TEST (AutoGate, IntervalsByChoiceIndex)
{
    struct Case { float value; uint32_t ms; };
    // Fractions are cut, so 1.9 picks index 1. Values outside the choices go to the nearest end
    // and NaN to the first; 1e30 needs limiting before any conversion, as it doesn't fit an
    // integer.
    const Case cases[] = {
        { 0.0f, 500 }, { 1.0f, 1000 }, { 2.0f, 2000 }, { 3.0f, 3000 }, { 1.9f, 1000 },
        { -1.0f, 500 }, { 7.0f, 3000 }, { 1e30f, 3000 }, { std::numeric_limits<float>::quiet_NaN(), 500 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (autoGateIntervalMs (c.value), c.ms) << c.value;
}

TEST (AutoGate, ProcessorSetsTheThresholdsOfAutoGatedBandsOnly)
{
    LumaveraSyncProcessor processor;
    auto bands = makeDefaultBandConfig();
    // Bands 0 to 3 are in use, so band 4 shows what happens outside the layout.
    bands.count = 4;
    processor.setBandConfig (bands);

    test::setPlain (processor, "bandThresh1", 0.2f);
    test::setPlain (processor, "bandAutoGate1", 0.0f);
    test::setPlain (processor, "bandThresh2", 0.3f);
    test::setPlain (processor, "bandThresh3", 0.4f);

    // Nothing published yet: every total is 0 and nothing changes.
    processor.runAutoGate();
    EXPECT_FLOAT_EQ (test::plainValue (processor, "bandThresh0"), 0.0f);
    EXPECT_NEAR (test::plainValue (processor, "bandThresh3"), 0.4f, 1e-6f);

    GateHistogram statistics;
    // Fills bands beyond the layout as well: band 4 gets a histogram that would give 0.843, so its
    // unchanged 0 below proves it was skipped.
    for (int b = 0; b < maxBands; ++b)
    {
        statistics.bins[b][63] = 100.0f;
        statistics.totals[b] = 100.0f;
    }
    statistics.bins[2][63] = statistics.totals[2] = 59.9f; // too little audio
    for (auto& bin : statistics.bins[3])                   // even spread
        bin = 10.0f;
    statistics.bins[3][63] = 10.0f;
    // Must equal the sum of the bins, 64 times 10, for the percentiles to come out right.
    statistics.totals[3] = 640.0f;

    processor.getAnalysis().publishGateStatistics (statistics);
    processor.runAutoGate();

    EXPECT_NEAR (test::plainValue (processor, "bandThresh0"), 0.843f, 1e-6f); // 0.8434 on the 0.001 grid
    EXPECT_NEAR (test::plainValue (processor, "bandThresh1"), 0.2f, 1e-6f);   // its auto gate is off
    EXPECT_NEAR (test::plainValue (processor, "bandThresh2"), 0.3f, 1e-6f);
    EXPECT_NEAR (test::plainValue (processor, "bandThresh3"), 0.742f, 1e-6f); // p75 = 47.5 / 64
    EXPECT_FLOAT_EQ (test::plainValue (processor, "bandThresh4"), 0.0f);      // beyond the layout

    // Read again with nothing new: the same histogram, the same result.
    test::setPlain (processor, "bandThresh0", 0.1f);
    processor.runAutoGate();
    // The 0.1 set by hand is overwritten: published statistics stay valid after being read, and
    // each run applies them again.
    EXPECT_NEAR (test::plainValue (processor, "bandThresh0"), 0.843f, 1e-6f);
}

} // namespace lumavera
