/*
 * Holds the spectrum reduction, the windowing and the sample followers to plain references and to
 * each other. Seeded inputs are built into a set of arrays that can be copied before a run, so
 * that two kernels or two routes start from identical data. Accuracy against double precision is
 * checked within tolerances. Agreement between the wide and baseline kernels, between packed and
 * finished spectrum, and between a reduction done whole and in parts is checked to the bit.
 */
#include "engine/HopKernels.h"

#include "engine/RealFft.h"
#include "engine/SampleFollowers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using lumavera::HopKernels;

namespace
{
constexpr int bins = HopKernels::bins;

/** Every array of one reduction, with room past the ends that must stay
    untouched. */
struct Work
{
    // Real and imaginary parts interleaved, bin k at 2k and 2k + 1, with one pair more than the
    // reduction has bins.
    std::vector<float> spectrum = std::vector<float> (2 * (bins + 1));
    std::vector<float> weight = std::vector<float> (bins);
    std::vector<int32_t> edges = std::vector<int32_t> (HopKernels::displayBins + 1);
    std::vector<int32_t> lo, hi;
    // Magnitudes, rectified fluxes and their sums cannot be negative, so an element that still
    // holds -1 was not written.
    std::vector<float> magnitudes = std::vector<float> (bins + 8, -1.0f);
    // Both input and output: the reduction reads the previous hop's log magnitudes and leaves the
    // new ones here. A second run on the same Work therefore gives a different flux.
    std::vector<float> prevLog = std::vector<float> (bins);
    std::vector<float> fluxBin = std::vector<float> (bins + 8, -1.0f);
    std::vector<float> display = std::vector<float> (HopKernels::displayBins + 1, -1.0f);
    std::vector<float> bandRms = std::vector<float> (HopKernels::maxBands + 1, -1.0f);
    std::vector<float> bandFlux = std::vector<float> (HopKernels::maxBands + 1, -1.0f);
    float flux = -1.0f, weightedFlux = -1.0f;

    // Set, the reduction reads the packed transform instead of the spectrum.
    const float* packed = nullptr;
    // Goes with packed. Both point into the transform that made them, which must outlive the run;
    // a copied Work shares them.
    const float* twiddles = nullptr;

    void run (const HopKernels& kernels)
    {
        // The two flux totals come back in the Reduction itself, not through a pointer, so they
        // are copied out here.
        auto r = reduction();
        kernels.reduce (r);
        flux = r.flux;
        weightedFlux = r.weightedFlux;
    }

    // The result points into this object's vectors: the Work must outlive it, and lo and hi must
    // not grow while it is in use.
    HopKernels::Reduction reduction()
    {
        HopKernels::Reduction r;
        // Exactly one of the two inputs is set, so a reduction meant to read the packed transform
        // cannot fall back on the spectrum unnoticed.
        r.spectrum = packed != nullptr ? nullptr : spectrum.data();
        r.packed = packed;
        r.twiddles = twiddles;
        r.binWeight = weight.data();
        r.displayEdges = edges.data();
        r.bandLo = lo.data();
        r.bandHi = hi.data();
        r.bands = static_cast<int> (lo.size());
        r.magnitudes = magnitudes.data();
        r.prevLog = prevLog.data();
        r.fluxBin = fluxBin.data();
        r.display = display.data();
        r.bandRms = bandRms.data();
        r.bandFlux = bandFlux.data();
        return r;
    }
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bytes is stricter than ==: 0 and -0 differ, while NaNs of the same bit pattern
    // agree.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** A family of inputs: the spectrum kind, the sample rate the display edges
    are made for, and random band ranges. */
Work makeWork (int kind, double rate, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    Work w;

    for (size_t i = 0; i < w.spectrum.size(); ++i)
    {
        // Drawn for every kind, even silence, so that the weights, previous logs and bands that
        // follow depend on the seed alone and not on the kind.
        const float u = unit (random) * 2.0f - 1.0f;

        switch (kind)
        {
            case 0:  w.spectrum[i] = 40.0f * u; break;                                  // noise
            case 1:  w.spectrum[i] = 0.0f; break;                                       // silence
            case 2:  w.spectrum[i] = i % 97 == 0 ? 5000.0f : 1.0e-3f * u; break;        // a few peaks
            // Large, yet its squares stay in range: 1e15 squared is 1e30, and a thousand of these
            // add up to about 1e33, below the float limit of some 3.4e38.
            case 3:  w.spectrum[i] = 1.0e15f * u; break;                                // huge
            default: w.spectrum[i] = 1.0e-15f * u; break;                               // tiny
        }
    }

    for (int k = 0; k < bins; ++k)
    {
        w.weight[static_cast<size_t> (k)] = 0.1f + unit (random);
        w.prevLog[static_cast<size_t> (k)] = 3.0f * unit (random);
    }

    // The bin spacing of a 2048-point transform, 23.4375 Hz at 48 kHz.
    const float binHz = static_cast<float> (rate) / 2048.0f;

    for (int i = 0; i <= HopKernels::displayBins; ++i)
    {
        // Edges spaced evenly in pitch, from 20 Hz at i = 0 to 20 kHz at i = 96.
        const float hz = std::pow (1000.0f, static_cast<float> (i) / 96.0f) * 20.0f;
        // Bin 0 is left out. At 48 kHz the edges at 20 Hz and 21.5 Hz both fall below one bin and
        // are raised to 1, so neighbouring edges can be equal and a display bin's range empty.
        w.edges[static_cast<size_t> (i)] = std::clamp (static_cast<int32_t> (hz / binHz), 1, bins - 1);
    }

    // Bands of every width from one bin to the whole range.
    const int bandCount = 1 + static_cast<int> (seed % HopKernels::maxBands);

    for (int b = 0; b < bandCount; ++b)
    {
        const int first = 1 + static_cast<int> (unit (random) * (bins - 2));
        // The cube favours narrow bands: a draw of 0.5 gives a width of 25, one of 0.1 gives 0,
        // which is a single bin because hi is inclusive. Band 0 covers bins 1 to bins - 1.
        const int width = b == 0 ? bins - 2 : static_cast<int> (std::pow (unit (random), 3.0f) * 200.0f);
        w.lo.push_back (b == 0 ? 1 : first);
        w.hi.push_back (std::min (w.lo.back() + width, bins - 1));
    }

    return w;
}
} // namespace

TEST (HopKernels, ReductionMatchesAPlainReference)
{
    for (int kind = 0; kind < 5; ++kind)
    {
        auto w = makeWork (kind, 48000.0, static_cast<unsigned> (kind + 1));
        // The run overwrites prevLog, and the reference below needs the values from before it.
        const auto prevLog = w.prevLog;
        w.run (HopKernels::select());

        // The scale starts above zero so that silence still leaves a tolerance.
        double flux = 0.0, weighted = 0.0, scale = 1.0e-30;
        std::vector<double> magnitude (bins), fluxBin (bins);

        for (int k = 0; k < bins; ++k)
        {
            const auto i = static_cast<size_t> (k);
            magnitude[i] = std::hypot (static_cast<double> (w.spectrum[2 * i]), static_cast<double> (w.spectrum[2 * i + 1]));
            const double lm = std::log1p (magnitude[i]);
            // Only rises count: a log magnitude going from 1.0 to 1.2 gives 0.2, one going from
            // 1.2 to 1.0 gives 0.
            fluxBin[i] = std::max (lm - static_cast<double> (prevLog[i]), 0.0);
            flux += fluxBin[i];
            weighted += fluxBin[i] * static_cast<double> (w.weight[i]);
            scale = std::max (scale, magnitude[i]);

            // Relative to the magnitude, with a tiny floor for silence, where the relative part is
            // zero.
            ASSERT_NEAR (w.magnitudes[i], magnitude[i], 1.0e-6 * magnitude[i] + 1.0e-30) << "kind " << kind << " bin " << k;
            ASSERT_NEAR (w.prevLog[i], lm, 1.0e-6 * lm + 1.0e-12) << "kind " << kind << " bin " << k;
            // The tolerance follows the log magnitude and not the flux: the difference of two
            // nearly equal logs keeps the rounding error of the logs themselves.
            ASSERT_NEAR (w.fluxBin[i], fluxBin[i], 1.0e-5 * (lm + 1.0)) << "kind " << kind << " bin " << k;
        }

        EXPECT_NEAR (w.flux, flux, 1.0e-5 * (flux + 1.0)) << kind;
        EXPECT_NEAR (w.weightedFlux, weighted, 1.0e-5 * (weighted + 1.0)) << kind;

        for (int b = 0; b < HopKernels::displayBins; ++b)
        {
            const int lo = w.edges[static_cast<size_t> (b)];
            // The upper edge is exclusive, and a range with equal edges still takes one bin: edges
            // 1 and 1 give the magnitude of bin 1.
            const int hi = std::max (w.edges[static_cast<size_t> (b + 1)], lo + 1);
            double sum = 0.0;

            for (int k = lo; k < hi; ++k)
                sum += magnitude[static_cast<size_t> (k)];

            // Judged against the largest magnitude of the spectrum, so a quiet display bin beside
            // a strong peak is allowed more error than its own size would give.
            EXPECT_NEAR (w.display[static_cast<size_t> (b)], sum / (hi - lo), 1.0e-5 * scale) << "kind " << kind << " display bin " << b;
        }

        for (size_t b = 0; b < w.lo.size(); ++b)
        {
            double squares = 0.0, bandFlux = 0.0;

            for (int k = w.lo[b]; k <= w.hi[b]; ++k)
            {
                squares += magnitude[static_cast<size_t> (k)] * magnitude[static_cast<size_t> (k)];
                bandFlux += fluxBin[static_cast<size_t> (k)];
            }

            // Both ends of a band belong to it, hence the + 1: bins 3 to 5 are three bins.
            const double rms = std::sqrt (squares / (w.hi[b] - w.lo[b] + 1));
            EXPECT_NEAR (w.bandRms[b], rms, 1.0e-5 * rms + 1.0e-30) << "kind " << kind << " band " << b;
            EXPECT_NEAR (w.bandFlux[b], bandFlux, 1.0e-5 * (bandFlux + 1.0)) << "kind " << kind << " band " << b;
        }

        // Nothing written past the ends.
        EXPECT_EQ (w.magnitudes[bins], -1.0f);
        EXPECT_EQ (w.fluxBin[bins], -1.0f);
        EXPECT_EQ (w.display[HopKernels::displayBins], -1.0f);
        // The array has room for the maximum number of bands, so the first element after those in
        // use must be untouched too.
        EXPECT_EQ (w.bandRms[w.lo.size()], -1.0f);
    }
}

// The two variants must give the same bits, or frames would depend on the
// processor the program runs on.
TEST (HopKernels, WideAndBaselineGiveTheSameBits)
{
    if (! HopKernels::hasWide())
        GTEST_SKIP() << "this processor runs the baseline kernels only";

    const auto wide = HopKernels::select (true);
    const auto baseline = HopKernels::select (false);
    // Without these two checks the comparison could be of one variant with itself.
    ASSERT_TRUE (wide.isWide());
    ASSERT_FALSE (baseline.isWide());

    for (unsigned seed = 1; seed <= 40; ++seed)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            // The seed cycles through the kinds, so each comes up eight times at every rate: seed
            // 5 is noise, seed 6 silence.
            auto a = makeWork (static_cast<int> (seed % 5), rate, seed);
            // Copied before either run, because a run changes prevLog.
            auto b = a;
            a.run (wide);
            b.run (baseline);

            // Whole vectors are compared, including the elements past the ends.
            ASSERT_TRUE (sameBits (a.magnitudes, b.magnitudes)) << seed;
            ASSERT_TRUE (sameBits (a.prevLog, b.prevLog)) << seed;
            ASSERT_TRUE (sameBits (a.fluxBin, b.fluxBin)) << seed;
            ASSERT_TRUE (sameBits (a.display, b.display)) << seed;
            ASSERT_TRUE (sameBits (a.bandRms, b.bandRms)) << seed;
            ASSERT_TRUE (sameBits (a.bandFlux, b.bandFlux)) << seed;
            ASSERT_EQ (std::memcmp (&a.flux, &b.flux, sizeof (float)), 0) << seed;
            ASSERT_EQ (std::memcmp (&a.weightedFlux, &b.weightedFlux, sizeof (float)), 0) << seed;
        }

    std::vector<float> ring (2048), window (2048), outWide (2048), outBaseline (2048);

    for (size_t i = 0; i < ring.size(); ++i)
    {
        ring[i] = std::sin (static_cast<float> (i) * 0.01f);
        window[i] = 0.5f + 0.5f * std::cos (static_cast<float> (i) * 0.003f);
    }

    // Besides multiples of 512, 7 is an unaligned start and 2047 wraps round after a single
    // sample.
    for (int start : { 0, 512, 1024, 1536, 7, 2047 })
    {
        wide.applyWindow (outWide.data(), ring.data(), window.data(), start, 2048);
        baseline.applyWindow (outBaseline.data(), ring.data(), window.data(), start, 2048);
        ASSERT_TRUE (sameBits (outWide, outBaseline)) << start;
    }
}

// The analysis takes the magnitudes straight from the packed transform; they
// must be those of the spectrum RealFft finishes from it, to the bit, so
// that the frames do not depend on which of the two a caller takes.
TEST (HopKernels, PackedTransformGivesTheMagnitudesOfItsSpectrum)
{
    lumavera::RealFft fft (11);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    for (int kind = 0; kind < 6; ++kind)
    {
        for (int n = 0; n < 2048; ++n)
        {
            const float u = unit (random);
            const float sine = std::sin (2.0f * 3.14159265f * 37.0f * static_cast<float> (n) / 2048.0f);
            // In order: noise, a sine of 37 whole cycles, an impulse at sample 5, huge noise, tiny
            // noise and a constant.
            const float samples[] = { u, sine, n == 5 ? 1.0f : 0.0f, 1.0e15f * u, 1.0e-15f * u, 0.25f };
            fft.getInput()[n] = samples[kind];
        }

        fft.perform();

        for (bool wide : { false, true })
        {
            if (wide && ! HopKernels::hasWide())
                continue;

            auto fromSpectrum = makeWork (0, 48000.0, 3);
            // The transform's spectrum replaces the random one; the weights, edges and bands of
            // makeWork stay.
            std::copy (fft.getOutput(), fft.getOutput() + fromSpectrum.spectrum.size(), fromSpectrum.spectrum.begin());
            auto fromPacked = fromSpectrum;
            fromPacked.packed = fft.getPackedOutput();
            fromPacked.twiddles = fft.getTwiddles();

            fromSpectrum.run (HopKernels::select (wide));
            fromPacked.run (HopKernels::select (wide));

            ASSERT_EQ (std::memcmp (fromSpectrum.magnitudes.data(), fromPacked.magnitudes.data(), fromSpectrum.magnitudes.size() * sizeof (float)), 0)
                << "input " << kind << (wide ? ", wide" : ", baseline");
            EXPECT_EQ (fromPacked.magnitudes[bins], -1.0f) << "nothing past the last bin";
            EXPECT_EQ (std::memcmp (fromSpectrum.display.data(), fromPacked.display.data(), fromSpectrum.display.size() * sizeof (float)), 0);
        }
    }
}

// The analysis follows the samples up to a hop with the hop's reduction
// between the followers' steps: each must come out as it does alone, for any
// number of samples, whatever part of the reduction was done before.
TEST (HopKernels, FollowersWithTheReductionBetweenGiveWhatEachGivesAlone)
{
    // Noise with bursts, so that the onset rule fires and holds off.
    std::vector<float> samples (512 * 3);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    // Out of every 291 samples, 97 are loud and the next 194 quiet.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = unit (random) * ((i / 97) % 3 == 0 ? 0.9f : 0.02f);

    for (bool wide : { false, true })
    {
        if (wide && ! HopKernels::hasWide())
            continue;

        const auto kernels = HopKernels::select (wide);

        // From a whole hop down to no samples at all, where the followers take no step and the
        // reduction is left to the caller.
        for (int n : { 512, 300, 16, 5, 0 })
            for (int doneBefore : { 0, 7 })
            {
                lumavera::SampleFollowers alone;
                alone.prepare (48000.0);
                // The copy is taken after these 609 samples, so both followers go on from the same
                // state, which is no longer the freshly prepared one.
                alone.follow (samples.data(), 512 + 97); // a state of its own to start from
                auto between = alone;

                alone.follow (samples.data() + 700, n);
                auto whole = makeWork (static_cast<int> (n % 5), 48000.0, static_cast<unsigned> (n + 1));
                auto stepped = whole;
                whole.run (kernels);

                auto r = stepped.reduction();
                kernels.startReduction (r);
                // Counts the parts finished so far and is also the index of the next one;
                // followAndReduce takes it over and moves it on.
                int done = 0;

                for (; done < doneBefore; ++done)
                    kernels.reducePart (r, done);

                kernels.followAndReduce (between, samples.data() + 700, n, r, done);
                // Rounded up, so a last partial step counts: n = 0 gives no steps, n = 5 at least
                // one. Each step carries one part of the reduction until none is left, which is
                // what the min below expects.
                const int steps = (n + HopKernels::followStep - 1) / HopKernels::followStep;
                EXPECT_EQ (done, std::min (HopKernels::reductionParts, doneBefore + steps)) << n;

                // Does whatever the followers had no steps for, so that every part has run once,
                // in order, before the reduction is finished.
                for (; done < HopKernels::reductionParts; ++done)
                    kernels.reducePart (r, done);

                kernels.finishReduction (r);
                const auto context = "n " + std::to_string (n) + (wide ? ", wide" : ", baseline");

                EXPECT_TRUE (sameBits (alone.fastEnv, between.fastEnv) && sameBits (alone.slowEnv, between.slowEnv)
                             && sameBits (alone.peakHold, between.peakHold) && sameBits (alone.meanSquare, between.meanSquare)) << context;
                EXPECT_EQ (alone.samplesSinceOnset, between.samplesSinceOnset) << context;
                EXPECT_EQ (alone.onsetAbove, between.onsetAbove) << context;
                EXPECT_EQ (alone.onsetPending, between.onsetPending) << context;

                EXPECT_TRUE (sameBits (whole.magnitudes, stepped.magnitudes)) << context;
                EXPECT_TRUE (sameBits (whole.prevLog, stepped.prevLog)) << context;
                EXPECT_TRUE (sameBits (whole.fluxBin, stepped.fluxBin)) << context;
                EXPECT_TRUE (sameBits (whole.display, stepped.display)) << context;
                EXPECT_TRUE (sameBits (whole.bandRms, stepped.bandRms) && sameBits (whole.bandFlux, stepped.bandFlux)) << context;
                // The stepped totals are read from r, since only run copies them into the Work;
                // stepped.flux still holds -1.
                EXPECT_TRUE (sameBits (whole.flux, r.flux) && sameBits (whole.weightedFlux, r.weightedFlux)) << context;
            }
    }
}

// The sample at start is the oldest and meets the first window value: with start 2047, out[0]
// comes from ring[2047] and out[1] from ring[0].
TEST (HopKernels, WindowTakesTheRingOldestFirst)
{
    std::vector<float> ring (2048), window (2048), out (2048);

    for (size_t i = 0; i < ring.size(); ++i)
    {
        // Each ring value is different, so a sample taken from the wrong place shows. The products
        // with the small whole window values are exact in a float, which allows the comparison
        // with ASSERT_EQ.
        ring[i] = static_cast<float> (i) + 0.5f;
        window[i] = 1.0f + static_cast<float> (i % 7);
    }

    for (bool wide : { false, true })
        for (int start : { 0, 512, 1024, 1536, 7, 2047 })
        {
            HopKernels::select (wide).applyWindow (out.data(), ring.data(), window.data(), start, 2048);

            for (int n = 0; n < 2048; ++n)
                ASSERT_EQ (out[static_cast<size_t> (n)], ring[static_cast<size_t> ((start + n) % 2048)] * window[static_cast<size_t> (n)])
                    << "start " << start << ", sample " << n;
        }
}
