#include "AnalysisTestSupport.h"

#include "engine/TempoTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
constexpr double rate = 48000.0;

double trackedTempo (const std::vector<float>& audio, double sampleRate = rate)
{
    AnalysisRunner runner (sampleRate);
    runner.process (audio, 512);
    return runner.frames.back().bpm;
}
} // namespace

TEST (TempoTracker, PrepareSetsTheLagRangeForTheHopRate)
{
    TempoTracker tracker;
    tracker.prepare (48000.0 / 512.0);
    EXPECT_EQ (tracker.getMinLag(), 31);
    EXPECT_EQ (tracker.getMaxLag(), 80);
    EXPECT_EQ (tracker.getHistoryLength(), 468);
    EXPECT_EQ (tracker.getReestimateInterval(), 15);
    EXPECT_DOUBLE_EQ (tracker.getPeriodHops(), 46.875);

    tracker.prepare (44100.0 / 512.0);
    EXPECT_EQ (tracker.getMinLag(), 29);
    EXPECT_EQ (tracker.getMaxLag(), 74);
    EXPECT_EQ (tracker.getHistoryLength(), 430);
    EXPECT_EQ (tracker.getReestimateInterval(), 14);

    // Far beyond any audio rate the lags stay inside the table.
    for (double hopRate : { 0.0, -5.0, 5000.0, 1.0e9, std::nan ("") })
    {
        tracker.prepare (hopRate);
        EXPECT_LE (tracker.getMaxLag(), TempoTracker::lagTableSize - 2) << hopRate;
        EXPECT_GT (tracker.getMaxLag(), tracker.getMinLag() + 2) << hopRate;
        EXPECT_TRUE (std::isfinite (tracker.getBpm())) << hopRate;
    }
}

TEST (TempoTracker, FlatInputChangesNeitherTempoNorPhase)
{
    TempoTracker tracker;
    tracker.prepare (93.75);

    for (int hop = 0; hop < 2000; ++hop)
    {
        tracker.pushOnset (0.0f);
        tracker.advanceBeat();
        tracker.countHopAndEstimateWhenDue();
    }

    EXPECT_EQ (tracker.getEstimateCount(), 0);
    EXPECT_DOUBLE_EQ (tracker.getBpm(), 120.0);
    EXPECT_NEAR (tracker.getBeatClock(), 2000.0 / 46.875, 1e-9);
}

TEST (TempoTracker, NoEstimateDuringTheFirst550HopsAt48kHz)
{
    TempoTracker tracker;
    tracker.prepare (93.75);

    for (int hop = 1; hop <= 700; ++hop)
    {
        tracker.pushOnset (hop % 47 == 0 ? 10.0f : 0.0f);
        tracker.advanceBeat();
        tracker.countHopAndEstimateWhenDue();

        if (hop <= 550)
            ASSERT_EQ (tracker.getEstimateCount(), 0) << hop;
    }

    EXPECT_GT (tracker.getEstimateCount(), 0);
}

// Tempo found on synthetic material. The drum loop's hi-hat eighths and
// back-beat make the tracker pick the double tempo below 100 BPM, where the
// double still lies inside its 70..180 BPM range and near its 120 BPM prior.
TEST (TempoTracker, FindsTheTempoOfClickTracksAndDrumLoops)
{
    struct Case { double bpm; double clickRatio; double drumRatio; };
    const Case cases[] = {
        { 70.0, 1.0, 2.0 }, { 80.0, 1.0, 2.0 }, { 90.0, 1.0, 2.0 }, { 100.0, 1.0, 1.0 },
        { 120.0, 1.0, 1.0 }, { 128.0, 1.0, 1.0 }, { 140.0, 1.0, 1.0 }, { 174.0, 1.0, 1.0 },
        { 180.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (trackedTempo (clickTrack (c.bpm, 16.0, rate)), c.bpm * c.clickRatio, 2.0) << "clicks " << c.bpm;
        EXPECT_NEAR (trackedTempo (drumLoop (c.bpm, 16.0, rate)), c.bpm * c.drumRatio, 2.0) << "drums " << c.bpm;
    }
}

TEST (TempoTracker, FindsTheTempoAtOtherSampleRates)
{
    for (double sampleRate : { 44100.0, 96000.0 })
        for (double bpm : { 96.0, 150.0 })
            EXPECT_NEAR (trackedTempo (clickTrack (bpm, 16.0, sampleRate), sampleRate), bpm, 2.0)
                << bpm << " BPM at " << sampleRate << " Hz";
}

TEST (TempoTracker, BeatPhaseLocksOntoTheClicks)
{
    AnalysisRunner runner (rate);
    runner.process (clickTrack (120.0, 20.0, rate), 512);

    // Phase at the hops that saw a click, over the last 8 seconds: all close
    // to one value (circular spread small).
    double sx = 0.0, sy = 0.0;
    int count = 0;

    for (size_t i = runner.frames.size() - 750; i < runner.frames.size(); ++i)
    {
        if (runner.frames[i].onset == 0)
            continue;

        const double angle = 2.0 * 3.14159265358979 * runner.frames[i].beatPhase;
        sx += std::cos (angle);
        sy += std::sin (angle);
        ++count;
    }

    ASSERT_GT (count, 10);
    EXPECT_GT (std::hypot (sx, sy) / count, 0.9) << "beat phase drifts against the clicks";
}

TEST (TempoTracker, TrackingOffKeepsTheTempoAndRunsTheClock)
{
    AnalysisRunner runner (rate);
    runner.process (clickTrack (140.0, 12.0, rate), 512);
    const double locked = runner.frames.back().bpm;
    ASSERT_NEAR (locked, 140.0, 2.0);

    runner.processor.getParameterTree().getParameter (ParamIDs::optTempoTrack)->setValueNotifyingHost (0.0f);
    runner.process (clickTrack (90.0, 10.0, rate), 512);

    const auto& last = runner.frames.back();
    const auto& before = runner.frames[runner.frames.size() - 2];
    EXPECT_DOUBLE_EQ (last.bpm, locked);
    const double periodHops = 93.75 * 60.0 / locked;
    EXPECT_NEAR (last.beatPosition - before.beatPosition, 1.0 / periodHops, 1e-9);
}

TEST (TempoTracker, HostTransportDrivesTheBeatFieldsWhilePlaying)
{
    AnalysisRunner runner (rate);
    auto& head = runner.playHead;
    head.present = true;
    head.info.setBpm (97.5);
    head.info.setPpqPosition (33.25);
    head.info.setIsPlaying (true);

    runner.process (clickTrack (140.0, 1.0, rate), 512);
    auto frame = runner.frames.back();
    EXPECT_EQ (frame.hostSynced, 1);
    EXPECT_DOUBLE_EQ (frame.bpm, 97.5);
    EXPECT_DOUBLE_EQ (frame.beatPosition, 33.25);
    EXPECT_FLOAT_EQ (frame.beatPhase, 0.25f);

    // Stopped: a reported tempo does not drive the frame.
    head.info.setIsPlaying (false);
    runner.process (clickTrack (140.0, 0.1, rate), 512);
    frame = runner.frames.back();
    EXPECT_EQ (frame.hostSynced, 0);
    EXPECT_DOUBLE_EQ (frame.bpm, runner.processor.getTempoTracker().getBpm());

    // Broken hosts: NaN, infinite, zero and huge values keep sane fields.
    const double nan = std::nan (""), inf = std::numeric_limits<double>::infinity();
    head.info.setIsPlaying (true);
    const double bpms[] = { nan, inf, -inf, 0.0, -120.0, 1.0e300, 1.0e-300 };
    const double ppqs[] = { nan, inf, -inf, 1.0e300, -1.0e300, 4.0e18, -0.5 };

    for (size_t i = 0; i < std::size (bpms); ++i)
    {
        head.info.setBpm (bpms[i]);
        head.info.setPpqPosition (ppqs[i]);
        runner.process (clickTrack (140.0, 512.0 / rate, rate), 512);
        frame = runner.frames.back();
        EXPECT_TRUE (std::isfinite (frame.bpm) && frame.bpm >= 1.0 && frame.bpm <= 1000.0) << i;
        EXPECT_TRUE (std::isfinite (frame.beatPosition) && std::abs (frame.beatPosition) <= 1.0e9) << i;
        EXPECT_TRUE (frame.beatPhase >= 0.0f && frame.beatPhase < 1.0f) << i;
    }

    // A play head without a position counts as no host.
    head.present = false;
    runner.process (clickTrack (140.0, 512.0 / rate, rate), 512);
    EXPECT_EQ (runner.frames.back().hostSynced, 0);
}
