/*
 * Tests the stages that turn levels into song sections: a normaliser that scales a value by its
 * own recent range, a detector that fires on a change of texture, and a tracker that holds a state
 * until another persists. Each is first fed by hand, one call per hop, after being given the hop
 * rate. The later tests run synthesised audio through AnalysisDriver and read section,
 * sectionChange and intensity from the frames it collects. Frames come every 512 samples, so an
 * index converts directly to seconds.
 */
#include "AnalysisDriver.h"
#include "AnalysisTestSupport.h"

#include "engine/AdaptiveNormaliser.h"
#include "engine/NoveltyDetector.h"
#include "engine/SectionTracker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
// With 512-sample hops this gives 48000 / 512 = 93.75 hops per second, the rate the hand-fed tests
// pass in.
constexpr double rate = 48000.0;

std::vector<float> ramp (std::vector<float> audio, float from, float to)
{
    // The gain moves in a straight line and stops one step short of `to`, so a part that starts at
    // `to` follows on smoothly.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] *= from + (to - from) * static_cast<float> (i) / static_cast<float> (audio.size());

    return audio;
}

std::vector<float> mixed (const std::vector<float>& a, const std::vector<float>& b)
{
    auto out = a;

    // The result keeps the length of a: a longer b is cut, and past the end of a shorter b, a goes
    // on alone.
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += b[i];

    return out;
}
} // namespace

TEST (AdaptiveNormaliser, FirstInputAndSteadyInput)
{
    AdaptiveNormaliser norm;
    norm.setRate (93.75);
    // Peak and floor follow the input at very different speeds, so one hop moves them only
    // slightly, yet an input far above that range already gives full output.
    EXPECT_FLOAT_EQ (norm.process (1.0f), 1.0f);
    EXPECT_NEAR (norm.peak, 0.0350, 0.0005);
    EXPECT_NEAR (norm.floor, 0.000427, 0.00001);

    // A steady input ends near 0: the floor creeps up, the range stays >= 0.1 x peak.
    float out = 1.0f;

    // 37200 hops are nearly 400 s, which the slowly creeping floor needs to get close to the
    // input.
    for (int i = 0; i < 93 * 400; ++i)
        out = norm.process (0.5f);

    EXPECT_NEAR (norm.peak, 0.5f, 1e-4f);
    EXPECT_LT (out, 0.01f);

    // Non-finite input cannot stick.
    EXPECT_FLOAT_EQ (norm.process (std::nanf ("")), 0.0f);
    // A NaN stored in either running value would spoil every later result.
    EXPECT_TRUE (std::isfinite (norm.peak) && std::isfinite (norm.floor));
}

TEST (SectionTracker, SilenceReturnsToCalmAfterTheHoldTime)
{
    SectionTracker tracker;
    tracker.prepare (93.75);
    // 28 hops are about 0.3 s at this rate.
    ASSERT_EQ (tracker.getHoldHops(), 28);

    AnalysisFrame loud;
    loud.level = 1.0f;

    for (int i = 0; i < 200; ++i)
    {
        auto f = loud;
        tracker.update (f);
    }

    ASSERT_EQ (tracker.getState(), sectionSustained);
    const float intensity = tracker.getIntensity();

    AnalysisFrame quiet;
    quiet.silent = 1;

    // Hops 1 to 27 still report sustained; the 28th completes the hold and reports calm in that
    // same update.
    for (int hop = 1; hop <= 28; ++hop)
    {
        auto f = quiet;
        tracker.update (f);
        EXPECT_EQ (f.section, hop < 28 ? sectionSustained : sectionCalm) << hop;
    }

    // Intensity decays exponentially with a time constant of 2.5 s. Each silent hop keeps exp(-1 /
    // 234.375), about 0.9957, so 28 hops leave about 0.887 of the starting value.
    EXPECT_NEAR (tracker.getIntensity(), intensity * std::pow (1.0 - (1.0 - std::exp (-1.0 / (93.75 * 2.5))), 28), 1e-4);
}

TEST (SectionTracker, AlternatingClassesNeverChangeTheState)
{
    SectionTracker tracker;
    tracker.prepare (93.75);
    AnalysisFrame loud, quiet;
    loud.level = 1.0f;
    quiet.silent = 1;

    // Loud and silent hops in turn: sustained and calm candidates keep
    // replacing each other before either persists.
    for (int i = 0; i < 1000; ++i)
    {
        auto f = (i % 2 == 0) ? loud : quiet;
        tracker.update (f);
        // If loud hops were added up without a reset, the 28th would come at i = 54 and change the
        // state.
        ASSERT_EQ (f.section, sectionCalm) << i;
    }
}

TEST (NoveltyDetector, CannotFireBeforeItsHistoryIsFull)
{
    NoveltyDetector detector;
    detector.prepare (93.75);
    ASSERT_EQ (detector.getInterval(), 9);

    Noise gen (99);
    int firstFire = -1;

    for (int hop = 1; hop <= 5000 && firstFire < 0; ++hop)
    {
        AnalysisFrame f;
        f.bandCount = 6;

        // A new random band pattern every 2 s, so there is something to find.
        const float pick = std::abs (gen.next());

        // Two of the six bands are loud at a time, and the pair moves every 188 hops: bands 0 and
        // 3 first, then 2 and 5. The random part only adds one small offset shared by all bands.
        for (int b = 0; b < 6; ++b)
            f.bands[b].gated = ((hop / 188 + b) % 3 == 0 ? 1.0f : 0.1f) + 0.01f * pick;

        if (detector.update (f))
            firstFire = hop;
    }

    // 621 hops are 69 intervals of 9, about 6.6 s. If nothing fires, firstFire stays -1 and this
    // fails too, so the detector must also fire within the 5000 hops.
    EXPECT_GE (firstFire, 621);
}

TEST (NoveltyDetector, FiresAtAChangeOfTextureAndNotInASteadyOne)
{
    // Two steady chords with their notes in different bands.
    auto chordA = mixed (sine (120.0, 12.0, rate, 0.3f), sine (1000.0, 12.0, rate, 0.2f));
    // In the default layout chord A falls in Bass and High-Mid, and this one in Low-Mid, Presence
    // and Brilliance, so no band is shared.
    auto chordB = mixed (mixed (sine (350.0, 10.0, rate, 0.3f), sine (3500.0, 10.0, rate, 0.2f)),
                         sine (11000.0, 10.0, rate, 0.1f));
    std::vector<float> song;
    append (song, chordA);
    append (song, chordB);

    AnalysisDriver runner (rate);
    runner.process (song, 512);

    const double hopSeconds = 512.0 / rate;
    std::vector<double> fires;

    // i + 1 gives the time at the end of a frame's hop, when its audio has been heard.
    for (size_t i = 0; i < runner.frames.size(); ++i)
        if (runner.frames[i].sectionChange != 0)
            fires.push_back (static_cast<double> (i + 1) * hopSeconds);

    // Must stop the test on failure, because fires[0] is read below. The change comes at 12 s, and
    // neither the start nor the steady stretches may fire.
    ASSERT_EQ (fires.size(), 1u) << "first fire at " << (fires.empty() ? -1.0 : fires[0]) << " s";
    EXPECT_GT (fires[0], 12.0);
    EXPECT_LT (fires[0], 13.5);
}

TEST (SectionTracker, ArrangementWalksThroughTheStatesInOrder)
{
    // A loud intro teaches the level range; then a quiet part, a build-up, a
    // loud sustained part and a breakdown.
    std::vector<float> song;
    // The parts run 0-5 s loud, 5-11 quiet, 11-19 rising, 19-27 loud, 27-31 fading and 31-35
    // quiet; the times checked below depend on these lengths.
    append (song, noise (5.0, rate, 0.4f, 1));
    append (song, noise (6.0, rate, 0.04f, 2));
    append (song, ramp (noise (8.0, rate, 1.0f, 3), 0.04f, 0.4f));
    append (song, noise (8.0, rate, 0.4f, 4));
    append (song, ramp (noise (4.0, rate, 1.0f, 5), 0.4f, 0.02f));
    append (song, noise (4.0, rate, 0.02f, 6));

    AnalysisDriver runner (rate);
    runner.process (song, 512);

    // 4.5 s becomes 4.5 x 48000 / 512 = 421.9, so frame 421.
    auto stateAt = [&] (double seconds) { return runner.frames[static_cast<size_t> (seconds * rate / 512.0)].section; };
    auto seenBetween = [&] (double from, double to, int32_t state)
    {
        // Steps one hop at a time, since building and falling may last only part of the range.
        for (double t = from; t < to; t += 512.0 / rate)
            if (stateAt (t) == state)
                return true;

        return false;
    };

    // Fixed times are taken late in each part, after smoothing and the hold time have let the
    // state settle.
    EXPECT_EQ (stateAt (4.5), sectionSustained) << "intro";
    EXPECT_EQ (stateAt (10.5), sectionBreakdown) << "quiet part";
    EXPECT_TRUE (seenBetween (11.0, 19.0, sectionBuilding)) << "build-up";
    EXPECT_EQ (stateAt (18.8), sectionSustained) << "end of the build-up";
    EXPECT_EQ (stateAt (26.5), sectionSustained) << "loud part";
    EXPECT_TRUE (seenBetween (27.0, 35.0, sectionFalling)) << "breakdown";
    EXPECT_EQ (stateAt (34.5), sectionBreakdown) << "end of the breakdown";

    // And in that order: no way back to building once the loud part holds.
    EXPECT_FALSE (seenBetween (19.5, 35.0, sectionBuilding));
    EXPECT_GT (runner.frames[static_cast<size_t> (26.5 * rate / 512.0)].intensity,
               runner.frames[static_cast<size_t> (10.5 * rate / 512.0)].intensity + 0.4f);
}
