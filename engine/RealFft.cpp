#include "engine/RealFft.h"

#include <algorithm>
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
    constexpr size_t outputGap = 16; // floats: 64 bytes
}

RealFft::RealFft (int order)
    : size (1 << std::clamp (order, 1, 16)),
      engine (std::make_unique<Engine>())
{
    // Input and output in one block, the output 64 bytes past a whole number
    // of pages from the input: FFTW's stores then never look to the processor
    // like they overlap its next loads (4 KiB aliasing), whatever the heap
    // hands out.
    const size_t inputFloats = static_cast<size_t> (size) + outputGap;
    const size_t totalFloats = inputFloats + 2 * static_cast<size_t> (size / 2 + 1);

    const std::lock_guard<std::mutex> guard (plannerLock());

    engine->block = static_cast<float*> (fftwf_malloc (sizeof (float) * totalFloats));

    if (engine->block == nullptr)
        throw std::bad_alloc();

    std::memset (engine->block, 0, sizeof (float) * totalFloats);
    input = engine->block;
    output = engine->block + inputFloats;

    // Estimated, not measured: the same plan in every process, so equal input
    // always gives bit-equal spectra (measured plans pick by timing, which
    // differs from run to run), and making it costs no time at start-up.
    engine->plan = fftwf_plan_dft_r2c_1d (size, input, reinterpret_cast<fftwf_complex*> (output), FFTW_ESTIMATE);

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

void RealFft::perform() noexcept
{
    fftwf_execute (engine->plan);
}

#else

struct RealFft::Engine
{
    explicit Engine (int order, int size)
        : fft (order), inputBuffer (static_cast<size_t> (size), 0.0f), work (static_cast<size_t> (size) * 2, 0.0f)
    {
    }

    juce::dsp::FFT fft;
    std::vector<float> inputBuffer;
    std::vector<float> work;
};

RealFft::RealFft (int order)
    : size (1 << std::clamp (order, 1, 16)),
      engine (std::make_unique<Engine> (std::clamp (order, 1, 16), size))
{
    input = engine->inputBuffer.data();
    output = engine->work.data();
}

RealFft::~RealFft() = default;

void RealFft::perform() noexcept
{
    // JUCE transforms in place: the input is copied so it stays as it was.
    std::copy (engine->inputBuffer.begin(), engine->inputBuffer.end(), engine->work.begin());
    engine->fft.performRealOnlyForwardTransform (engine->work.data(), true);
}

#endif

} // namespace lumavera
