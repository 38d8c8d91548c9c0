#include "AnalysisTestSupport.h"

#include "engine/TempoTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <numeric>
#include <string>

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
        {
            ASSERT_EQ (tracker.getEstimateCount(), 0) << hop;
        }
    }

    EXPECT_GT (tracker.getEstimateCount(), 0);
}

// Tempo found on synthetic material. Below 100 BPM the drum loop's hi-hat
// eighths once made the tracker count them as beats and report the double
// tempo; the loop's own tempo is what a beat-synced effect needs.
TEST (TempoTracker, FindsTheTempoOfClickTracksAndDrumLoops)
{
    for (double bpm : { 70.0, 80.0, 90.0, 100.0, 120.0, 128.0, 140.0, 174.0, 180.0 })
    {
        EXPECT_NEAR (trackedTempo (clickTrack (bpm, 16.0, rate)), bpm, 2.0) << "clicks " << bpm;
        EXPECT_NEAR (trackedTempo (drumLoop (bpm, 16.0, rate)), bpm, 2.0) << "drums " << bpm;
    }
}

// The whole range at both common rates: neither the double tempo of a slow
// loop nor the half tempo of a fast one.
TEST (TempoTracker, FindsTheTempoOfLoopsAndClicksAcrossTheRange)
{
    for (double sampleRate : { 44100.0, 48000.0 })
        for (int bpm = 70; bpm <= 180; bpm += 10)
        {
            const auto tempo = static_cast<double> (bpm);
            const auto where = " at " + std::to_string (bpm) + " BPM, " + std::to_string (static_cast<int> (sampleRate)) + " Hz";
            EXPECT_NEAR (trackedTempo (clickTrack (tempo, 16.0, sampleRate), sampleRate), tempo, 2.0) << "clicks" << where;
            EXPECT_NEAR (trackedTempo (drumLoop (tempo, 16.0, sampleRate), sampleRate), tempo, 2.0) << "rock beat" << where;
            EXPECT_NEAR (trackedTempo (drumLoop (tempo, 16.0, sampleRate, true), sampleRate), tempo, 2.0)
                << "kick on every beat" << where;
        }
}

namespace
{
/** Weighted flux of a repeating bar: each entry is a position in beats and a
    strength, repeated every `beatsPerBar` beats. */
struct Onset { double beat; float strength; };

double tempoOfPattern (double bpm, std::initializer_list<Onset> bar, double beatsPerBar, double seconds = 16.0)
{
    constexpr double hopRate = 93.75;
    TempoTracker tracker;
    tracker.prepare (hopRate);
    const double hopsPerBeat = hopRate * 60.0 / bpm;
    const int hops = static_cast<int> (seconds * hopRate);
    std::vector<float> flux (static_cast<size_t> (hops), 0.0f);

    for (double barStart = 0.0; barStart * hopsPerBeat < hops; barStart += beatsPerBar)
        for (const auto& o : bar)
        {
            const auto hop = static_cast<size_t> (std::lround ((barStart + o.beat) * hopsPerBeat));

            if (hop < flux.size())
                flux[hop] += o.strength;
        }

    for (float f : flux)
    {
        tracker.pushOnset (f);
        tracker.advanceBeat();
        tracker.countHopAndEstimateWhenDue();
    }

    return tracker.getBpm();
}
} // namespace

// Onset patterns fed straight to the tracker: which periodicity counts as the
// beat. Weak off-beats or triplets between the beats are a subdivision, not a
// faster beat; an alternating strong and weak beat with its own off-beats is
// the beat itself.
TEST (TempoTracker, CountsSubdivisionsAsSubdivisions)
{
    struct Case { const char* name; double bpm; std::initializer_list<Onset> bar; double beatsPerBar; };
    const Case cases[] = {
        { "weak off-beats, slow", 70.0, { { 0.0, 1.0f }, { 0.5, 0.4f }, { 1.0, 1.0f }, { 1.5, 0.4f } }, 2.0 },
        { "back-beat and eighths, slow", 80.0,
          { { 0.0, 0.6f }, { 0.5, 0.3f }, { 1.0, 1.0f }, { 1.5, 0.3f } }, 2.0 },
        { "back-beat and eighths, fast", 170.0,
          { { 0.0, 0.6f }, { 0.5, 0.3f }, { 1.0, 1.0f }, { 1.5, 0.3f } }, 2.0 },
        { "triplets between the beats", 120.0,
          { { 0.0, 1.0f }, { 1.0 / 3.0, 0.6f }, { 2.0 / 3.0, 0.6f } }, 1.0 },
        { "plain beats, slow", 72.0, { { 0.0, 1.0f } }, 1.0 },
        { "plain beats, fast", 176.0, { { 0.0, 1.0f } }, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (tempoOfPattern (c.bpm, c.bar, c.beatsPerBar), c.bpm, 2.0) << c.name;
}

TEST (TempoTracker, TempoIsAWholeBpmInRangeWhateverTheInput)
{
    for (uint32_t seed : { 1u, 2u, 3u })
    {
        AnalysisRunner runner (rate);
        runner.process (noise (20.0, rate, 0.3f, seed), 512);

        Noise gen (seed);
        std::vector<float> bursts (static_cast<size_t> (rate * 20.0), 0.0f);
        for (size_t i = 0; i < bursts.size(); i += 2000 + static_cast<size_t> (6000.0f * std::abs (gen.next())))
            for (size_t n = i; n < std::min (i + 400, bursts.size()); ++n)
                bursts[n] = 0.8f * gen.next();
        runner.process (bursts, 512);

        for (const auto& frame : runner.frames)
        {
            ASSERT_TRUE (frame.bpm >= 70.0 && frame.bpm <= 180.0) << frame.bpm;
            ASSERT_NEAR (frame.bpm, std::round (frame.bpm), 1e-6) << frame.bpm;
        }
    }
}

namespace lumavera
{
struct TempoTrackerTestAccess
{
    static bool accept (TempoTracker& t, double bpm) { return t.acceptEstimate (bpm); }
    static void useBaselineKernels (TempoTracker& t) { t.wideKernels = false; }
    static bool usesWideKernels (const TempoTracker& t) { return t.wideKernels; }
    static const float* acf (const TempoTracker& t) { return t.acf; }
};
} // namespace lumavera

// The estimate's loops run in an AVX2 build where the processor has it; the
// tempo must not depend on that.
TEST (TempoTracker, WideAndBaselineKernelsTrackAlike)
{
    TempoTracker wide, baseline;

    for (double hopRate : { 48000.0 / 512.0, 44100.0 / 512.0, 12.0 })
    {
        wide.prepare (hopRate);
        baseline.prepare (hopRate);
        TempoTrackerTestAccess::useBaselineKernels (baseline);

        if (! TempoTrackerTestAccess::usesWideKernels (wide))
            GTEST_SKIP() << "this processor runs the baseline kernels only";

        // Beats with accents, off-beats and noise, changing tempo half-way.
        Noise noise (3);
        std::vector<float> fluxBin (1024);

        for (int hop = 0; hop < 3000; ++hop)
        {
            const double beats = hop * (hop < 1500 ? 128.0 : 93.0) / (60.0 * hopRate);
            const double phase = beats - std::floor (beats);
            const float onBeat = phase < 0.1 ? (static_cast<long> (beats) % 4 == 0 ? 3.0f : 1.5f) : 0.0f;
            const float offBeat = std::abs (phase - 0.5) < 0.05 ? 0.7f : 0.0f;

            for (size_t k = 0; k < fluxBin.size(); ++k)
                fluxBin[k] = (k < 8 ? onBeat : k < 200 ? offBeat : 0.01f) * (1.0f + 0.2f * noise.next());

            const float flux = std::accumulate (fluxBin.begin(), fluxBin.end(), 0.0f);
            const float weightedFlux = onBeat + offBeat + 0.05f * noise.next();

            for (auto* t : { &wide, &baseline })
            {
                t->pushOnset (weightedFlux, fluxBin.data(), flux);
                t->advanceBeat();
                t->countHopAndEstimateWhenDue();
            }

            ASSERT_EQ (wide.getPeriodHops(), baseline.getPeriodHops()) << "hop " << hop << " at " << hopRate;
            ASSERT_EQ (wide.getBeatPhase(), baseline.getBeatPhase()) << "hop " << hop << " at " << hopRate;
            ASSERT_EQ (0, std::memcmp (TempoTrackerTestAccess::acf (wide), TempoTrackerTestAccess::acf (baseline),
                                       sizeof (float) * TempoTracker::lagTableSize)) << "hop " << hop << " at " << hopRate;
        }

        EXPECT_GT (wide.getEstimateCount(), 3) << hopRate;
    }
}

TEST (TempoTracker, TempoIsTheMedianOfTheLastTwelveEstimates)
{
    TempoTracker tracker;
    tracker.prepare (93.75);

    // Two estimates leave 120 BPM; the third sets the median (index 1 of 3).
    EXPECT_FALSE (TempoTrackerTestAccess::accept (tracker, 118.0));
    EXPECT_FALSE (TempoTrackerTestAccess::accept (tracker, 175.0));
    EXPECT_DOUBLE_EQ (tracker.getBpm(), 120.0);
    EXPECT_TRUE (TempoTrackerTestAccess::accept (tracker, 121.0));
    EXPECT_NEAR (tracker.getBpm(), 121.0, 1e-9);

    // 118, 121, 120, 119 in the Part's example order: sorted 118, 119, 120,
    // 121, index 2 (the upper of the two middle values).
    tracker.prepare (93.75);
    for (double bpm : { 118.0, 121.0, 120.0 })
        TempoTrackerTestAccess::accept (tracker, bpm);
    EXPECT_NEAR (tracker.getBpm(), 120.0, 1e-9);
    TempoTrackerTestAccess::accept (tracker, 119.0);
    EXPECT_NEAR (tracker.getBpm(), 120.0, 1e-9);

    // Six of 180 then six of 70: the median of twelve is 180 (index 6). The
    // thirteenth overwrites the oldest 180, so 70 now holds index 6.
    tracker.prepare (93.75);
    for (int i = 0; i < 12; ++i)
        TempoTrackerTestAccess::accept (tracker, i < 6 ? 180.0 : 70.0);
    EXPECT_EQ (tracker.getEstimateCount(), 12);
    EXPECT_NEAR (tracker.getBpm(), 180.0, 1e-9);
    EXPECT_TRUE (TempoTrackerTestAccess::accept (tracker, 70.0));
    EXPECT_EQ (tracker.getEstimateCount(), 12);
    EXPECT_NEAR (tracker.getBpm(), 70.0, 1e-9);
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

namespace
{
/** Share of the frames over the second half of the audio whose tempo is
    within 2 % of bpm. */
double steadyShare (const std::vector<float>& audio, double sampleRate, double bpm)
{
    AnalysisRunner runner (sampleRate);
    runner.process (audio, 512);
    const auto half = runner.frames.begin() + static_cast<std::ptrdiff_t> (runner.frames.size() / 2);
    const auto within = std::count_if (half, runner.frames.end(),
                                       [bpm] (const AnalysisFrame& f) { return std::abs (f.bpm - bpm) <= 0.02 * bpm; });
    return static_cast<double> (within) / static_cast<double> (runner.frames.end() - half);
}
} // namespace

// The beat level of patterns whose other levels tempt a tracker: compound
// meter (three even pulses a beat) must not read as two of those pulses
// (3:2), a kick a sixteenth after beats 2 and 4 not as its dotted-eighth
// period (4:3), a fast beat whose snare comes every other beat not as half.
TEST (TempoTracker, FindsTheBeatOfCompoundMeterSyncopationAndHalfTimeBackbeats)
{
    struct Case { const char* name; std::initializer_list<double> tempi; double beats; const char *kicks, *snares, *hats; };
    const Case cases[] = {
        { "compound meter", { 70.0, 80.0, 90.0, 100.0 }, 2.0, "x.....", "...x..", "xxxxxx" },
        { "syncopated kick", { 85.0, 95.0, 110.0 }, 4.0, "x....x..x....x..", "....x.......x...", "x.x.x.x.x.x.x.x." },
        { "half-time backbeat", { 150.0, 165.0, 180.0 }, 4.0, "x.......", "....x...", "xxxxxxxx" },
    };

    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
            for (double bpm : c.tempi)
                EXPECT_GE (steadyShare (drumPattern (bpm, c.beats, c.kicks, c.snares, c.hats, 30.0, sampleRate), sampleRate, bpm), 0.9)
                    << c.name << " at " << bpm << " BPM, " << sampleRate << " Hz";
}

// A steady song holds its level against passing evidence, but a real change
// of tempo is followed: 120 then 140 BPM, within 6 s of the step.
TEST (TempoTracker, FollowsAStepFrom120To140BpmWithinSixSeconds)
{
    for (double sampleRate : { 44100.0, 48000.0 })
    {
        auto audio = drumLoop (120.0, 20.0, sampleRate);
        append (audio, drumLoop (140.0, 20.0, sampleRate));

        AnalysisRunner runner (sampleRate);
        runner.process (audio, 512);
        const double hopsPerSecond = sampleRate / 512.0;

        for (size_t i = 0; i < runner.frames.size(); ++i)
        {
            const double t = static_cast<double> (i) / hopsPerSecond;

            if (t > 12.0 && t < 20.0)
            {
                ASSERT_NEAR (runner.frames[i].bpm, 120.0, 2.4) << "at " << t << " s, " << sampleRate << " Hz";
            }

            if (t > 26.0)
            {
                ASSERT_NEAR (runner.frames[i].bpm, 140.0, 2.8) << "at " << t << " s, " << sampleRate << " Hz";
            }
        }
    }
}

// The tracker's bands are its own: a user's band layout, changed before or
// while the music plays, leaves every tracked tempo and beat as it was.
TEST (TempoTracker, BandLayoutDoesNotMoveTheTempo)
{
    const auto audio = drumLoop (82.0, 24.0, rate);
    AnalysisRunner plain (rate), edited (rate);
    auto bands = makeDefaultBandConfig();
    bands.count = 3;
    bands.bands[0].lowHz = 300.0f;
    bands.bands[0].highHz = 900.0f;
    edited.processor.setBandConfig (bands);

    plain.process (audio, 512);
    const auto half = static_cast<size_t> (rate * 12.0);
    edited.process (std::vector<float> (audio.begin(), audio.begin() + static_cast<std::ptrdiff_t> (half)), 512);
    bands.count = 9;
    edited.processor.setBandConfig (bands);
    edited.process (std::vector<float> (audio.begin() + static_cast<std::ptrdiff_t> (half), audio.end()), 512);

    ASSERT_EQ (plain.frames.size(), edited.frames.size());

    for (size_t i = 0; i < plain.frames.size(); ++i)
    {
        ASSERT_EQ (plain.frames[i].bpm, edited.frames[i].bpm) << i;
        ASSERT_EQ (plain.frames[i].beatPosition, edited.frames[i].beatPosition) << i;
    }
}
