#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if LUMAVERA_USE_FFTW
 #include <fftw3.h>
 #include <mutex>
#else
 #include <juce_dsp/juce_dsp.h>
 #include <vector>
#endif

namespace lumavera
{

namespace
{
    /** X[0..h] from Z[0..h - 1] as the class comment has it; for each k the
        same operations, in the same order, as the hop kernels' magnitudes. */
    void finishSpectrum (const float* z, const float* twiddles, int h, float* x) noexcept
    {
        x[0] = z[0] + z[1];
        x[1] = 0.0f;
        x[2 * h] = z[0] - z[1];
        x[2 * h + 1] = 0.0f;

        for (int k = 1; k < h; ++k)
        {
            const float ar = z[2 * k], ai = z[2 * k + 1];
            const float br = z[2 * (h - k)], bi = z[2 * (h - k) + 1];
            const float sumRe = ar + br, sumIm = ai - bi, diffRe = ar - br, diffIm = ai + bi;
            const float c = twiddles[k], s = twiddles[h + k];
            x[2 * k] = 0.5f * (sumRe + (c * diffIm + s * diffRe));
            x[2 * k + 1] = 0.5f * (sumIm + (s * diffIm - c * diffRe));
        }
    }

    /** Symmetric by construction, W^(h - k) = -conj W^k, so that bins k and
        h - k may share one twiddle. */
    std::unique_ptr<float[]> makeTwiddles (int size)
    {
        const int h = size / 2;
        auto t = std::make_unique<float[]> (static_cast<size_t> (size));

        for (int k = 0; k <= h / 2; ++k)
        {
            const double angle = 2.0 * 3.14159265358979323846 * k / size;
            const auto c = static_cast<float> (std::cos (angle));
            const auto s = static_cast<float> (-std::sin (angle));
            t[static_cast<size_t> (k)] = c;
            t[static_cast<size_t> (h + k)] = s;

            if (k > 0 && k < h - k)
            {
                t[static_cast<size_t> (h - k)] = -c;
                t[static_cast<size_t> (2 * h - k)] = s;
            }
        }

        return t;
    }
}

#if LUMAVERA_USE_FFTW

namespace
{
    // FFTW's planner keeps global state: one plan made or freed at a time in
    // the whole process, whichever object or thread asks.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }
}

struct RealFft::Engine
{
    float* block = nullptr;
    fftwf_plan plan = nullptr;
};

namespace
{
    constexpr size_t bufferGap = 16; // floats: 64 bytes
}

RealFft::RealFft (int order)
    : size (1 << std::clamp (order, 1, 16)),
      twiddles (makeTwiddles (size)),
      engine (std::make_unique<Engine>())
{
    // Input, Z and output in one block, each 64 bytes past a whole number of
    // pages from the one before: FFTW's stores then never look to the
    // processor like they overlap its next loads (4 KiB aliasing), whatever
    // the heap hands out.
    const size_t floats = static_cast<size_t> (size) + bufferGap;
    const size_t totalFloats = 2 * floats + static_cast<size_t> (size) + 2;

    const std::lock_guard<std::mutex> guard (plannerLock());

    engine->block = static_cast<float*> (fftwf_malloc (sizeof (float) * totalFloats));

    if (engine->block == nullptr)
        throw std::bad_alloc();

    std::memset (engine->block, 0, sizeof (float) * totalFloats);
    input = engine->block;
    packed = input + floats;
    output = packed + floats;

    // Estimated, not measured: the same plan in every process, so equal input
    // always gives bit-equal spectra (measured plans pick by timing, which
    // differs from run to run), and making it costs no time at start-up.
    engine->plan = fftwf_plan_dft_1d (size / 2, reinterpret_cast<fftwf_complex*> (input),
                                      reinterpret_cast<fftwf_complex*> (packed), FFTW_FORWARD, FFTW_ESTIMATE);

    if (engine->plan == nullptr)
    {
        fftwf_free (engine->block);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> guard (plannerLock());
    fftwf_destroy_plan (engine->plan);
    fftwf_free (engine->block);
}

void RealFft::performPacked() noexcept
{
    fftwf_execute (engine->plan);
}

#else

struct RealFft::Engine
{
    explicit Engine (int order, int size)
        : fft (order - 1),
          inputBuffer (static_cast<size_t> (size), 0.0f),
          packedBuffer (static_cast<size_t> (size), 0.0f),
          outputBuffer (static_cast<size_t> (size) + 2, 0.0f)
    {
    }

    juce::dsp::FFT fft;
    std::vector<float> inputBuffer, packedBuffer, outputBuffer;
};

RealFft::RealFft (int order)
    : size (1 << std::clamp (order, 1, 16)),
      twiddles (makeTwiddles (size)),
      engine (std::make_unique<Engine> (std::clamp (order, 1, 16), size))
{
    input = engine->inputBuffer.data();
    packed = engine->packedBuffer.data();
    output = engine->outputBuffer.data();
}

RealFft::~RealFft() = default;

void RealFft::performPacked() noexcept
{
    using Complex = juce::dsp::Complex<float>;
    engine->fft.perform (reinterpret_cast<const Complex*> (input), reinterpret_cast<Complex*> (packed), false);
}

#endif

void RealFft::perform() noexcept
{
    performPacked();
    finishSpectrum (packed, twiddles.get(), size / 2, output);
}

} // namespace lumavera
