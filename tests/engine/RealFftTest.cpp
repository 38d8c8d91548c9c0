/*
 * Checks the real transform against a direct sum in double precision, over several signals and
 * from 2 to 2048 points, and checks its scaling and that the input survives. A second test
 * creates, runs and drops transforms on eight threads at once and expects the same values as a
 * transform made beforehand on one thread.
 */
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

using lumavera::RealFft;

namespace
{
/** X[k] for k = 0..n/2 by the definition, in double precision. */
std::vector<std::complex<double>> directTransform (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out (n / 2 + 1);

    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;

        for (size_t t = 0; t < n; ++t)
        {
            // The product is reduced modulo n as an integer, which keeps the angle within one turn
            // and its rounding error small: for n = 2048, k = 1024 and t = 3 give 3072, reduced to
            // 1024, half a turn.
            const double angle = -2.0 * 3.14159265358979323846 * static_cast<double> (k * t % n) / static_cast<double> (n);
            sum += static_cast<double> (x[t]) * std::complex<double> (std::cos (angle), std::sin (angle));
        }

        out[k] = sum;
    }

    return out;
}

/** Largest distance from the direct transform, relative to the largest bin. */
double worstError (RealFft& fft, const std::vector<float>& x)
{
    // x must hold exactly as many values as the transform's size.
    std::copy (x.begin(), x.end(), fft.getInput());
    fft.perform();

    const auto reference = directTransform (x);
    const float* out = fft.getOutput();
    // Starts above zero so that an input of zeros does not divide by zero.
    double largest = 1.0e-30, worst = 0.0;

    for (const auto& bin : reference)
        largest = std::max (largest, std::abs (bin));

    for (size_t k = 0; k < reference.size(); ++k)
        worst = std::max (worst, std::abs (std::complex<double> (out[2 * k], out[2 * k + 1]) - reference[k]));

    return worst / largest;
}

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> x (n);

    for (auto& s : x)
        s = value (random);

    return x;
}
} // namespace

TEST (RealFft, MatchesTheDirectTransform)
{
    struct Case { const char* what; std::vector<float> input; };
    std::vector<float> impulse (2048, 0.0f), sine (2048), dc (2048, 0.25f);
    impulse[5] = 1.0f;

    // 37 whole cycles fit the 2048 samples, so the energy falls into bin 37 without leaking into
    // its neighbours.
    for (size_t t = 0; t < sine.size(); ++t)
        sine[t] = static_cast<float> (std::sin (2.0 * 3.14159265358979 * 37.0 * static_cast<double> (t) / 2048.0));

    const Case cases[] = {
        { "noise", noise (2048, 11) }, { "impulse", impulse }, { "sine in bin 37", sine }, { "constant", dc },
    };

    RealFft fft (11);
    ASSERT_EQ (fft.getSize(), 2048);

    for (const auto& c : cases)
        EXPECT_LT (worstError (fft, c.input), 2.0e-6) << c.what;

    // Unscaled: the sine's bin holds n / 2, the constant's DC bin n x 0.25.
    std::copy (sine.begin(), sine.end(), fft.getInput());
    // Run again for the sine, as the output still holds the constant, the last case of the loop.
    // Bin 37 lies at 74 and 75, its real and imaginary parts.
    fft.perform();
    EXPECT_NEAR (std::hypot (fft.getOutput()[74], fft.getOutput()[75]), 1024.0, 1.0e-2);
    EXPECT_TRUE (std::equal (sine.begin(), sine.end(), fft.getInput())) << "the input is left as it was";

    RealFft small (3);
    EXPECT_LT (worstError (small, noise (8, 3)), 1.0e-6);

    // The smallest sizes, where the half-size transform has one or two values.
    for (int order : { 1, 2 })
    {
        RealFft tiny (order);
        EXPECT_LT (worstError (tiny, noise (static_cast<size_t> (1) << order, 4)), 1.0e-6) << "order " << order;
    }
}

// Plans are made and freed under one lock: many transforms made and dropped
// on threads at once all come out right.
TEST (RealFft, TransformsMadeOnManyThreadsAtOnceAllWork)
{
    const auto input = noise (1024, 5);
    RealFft reference (10);
    std::copy (input.begin(), input.end(), reference.getInput());
    reference.perform();
    // 1024 points give 513 bins, 1026 floats.
    const std::vector<float> expected (reference.getOutput(), reference.getOutput() + 1026);

    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;

    // The threads use the locals by reference, which holds because they are joined before the test
    // returns.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&]
        {
            for (int round = 0; round < 20; ++round)
            {
                RealFft fft (10);
                // Never run, only made and dropped, with orders from 4 to 11, so that plans of
                // different sizes come and go while other threads make theirs.
                RealFft other (4 + round % 8);
                std::copy (input.begin(), input.end(), fft.getInput());
                fft.perform();

                // Compared without a tolerance: a transform of the same size and input must repeat
                // the reference's values.
                if (! std::equal (expected.begin(), expected.end(), fft.getOutput()))
                    wrong.fetch_add (1);
            }
        });

    // The count is read only after every thread has ended.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (wrong.load(), 0);
}
