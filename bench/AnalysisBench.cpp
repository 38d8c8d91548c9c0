// Cost of the whole analysis (processBlock) against the bare hop transform.
//
// Reports per configuration (sample rate, block size; 60 s of stereo audio
// per iteration):
//   per_sample_ns   processBlock CPU time per input sample
//   rtf             audio seconds analysed per CPU second
//   per_hop_ns      processBlock CPU time per 512-sample hop
//   fft_ns_per_hop  the analysis's own transform (RealFft: the hop's samples
//                   copied in, the transform run), as often as there are hops,
//                   after the audio in every iteration
//   vs_fft          per_hop_ns / fft_ns_per_hop
//   r2c_ns_per_hop  the reference: a bare FFTW real-to-complex transform of
//                   2048 points on aligned buffers (the hop's samples copied
//                   in, the plan executed), run like the one above
//   vs_r2c          per_hop_ns / r2c_ns_per_hop
// All times are CPU time of the benchmark's thread; the Time and CPU columns
// count processBlock only. The engine behind
// RealFft is chosen at build time (LUMAVERA_USE_FFTW); the reference needs
// FFTW and is left out without it.

#include "engine/AudioAnalysis.h"
#include "engine/RealFft.h"
#include "plugin/LumaveraSyncProcessor.h"
#include "tests/engine/AnalysisTestSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#if LUMAVERA_USE_FFTW
 #include <fftw3.h>
#endif

#include <cstdint>
#include <ctime>

namespace
{
using namespace lumavera;

constexpr int fftSize = AudioAnalysis::fftSize;

#if LUMAVERA_USE_FFTW
constexpr const char* engineName = "FFTW";
#else
constexpr const char* engineName = "JUCE built-in";
#endif

std::vector<float> musicLike (double rate, double seconds, uint32_t seed)
{
    using namespace lumavera::test;
    auto out = drumLoop (124.0, seconds, rate);
    const auto pad = sine (220.0, seconds, rate, 0.1f);
    Noise gen (seed);

    for (size_t i = 0; i < out.size(); ++i)
        out[i] += pad[i] + 0.03f * gen.next();

    return out;
}

/** The 2048 samples a transform copies in before each run, kept half a page
    (mod 4 KiB) away from where they are copied to. A copy whose source and
    destination are a few bytes apart modulo 4 KiB runs several times slower
    (the processor takes its stores for overlaps of its next loads), which
    would make a reference's time depend on where the heap put it. */
class SourceSamples
{
public:
    explicit SourceSamples (const float* destination)
        : storage (static_cast<size_t> (fftSize) + 2048)
    {
        const auto page = static_cast<std::uintptr_t> (4096);
        const auto want = (reinterpret_cast<std::uintptr_t> (destination) + page / 2) % page;
        auto first = reinterpret_cast<std::uintptr_t> (storage.data());
        const auto shift = (want + page - first % page) % page;
        samples = storage.data() + shift / sizeof (float);

        test::Noise gen (5);

        for (int i = 0; i < fftSize; ++i)
            samples[i] = gen.next();
    }

    void copyTo (float* destination) const { std::copy (samples, samples + fftSize, destination); }

private:
    std::vector<float> storage;
    float* samples = nullptr;
};

/** The transform the analysis runs every hop, through its own seam. */
struct HopTransform
{
    void run()
    {
        source.copyTo (fft.getInput());
        fft.perform();
        benchmark::DoNotOptimize (fft.getOutput());
        benchmark::ClobberMemory();
    }

    RealFft fft { AudioAnalysis::fftOrder };
    SourceSamples source { fft.getInput() };
};

/** JUCE's real-only transform, for comparison. */
struct JuceTransform
{
    explicit JuceTransform (bool magnitudesOnly) : frequencyOnly (magnitudesOnly) {}

    void run()
    {
        source.copyTo (work.data());

        if (frequencyOnly)
            fft.performFrequencyOnlyForwardTransform (work.data());
        else
            fft.performRealOnlyForwardTransform (work.data(), true);

        benchmark::DoNotOptimize (work.data());
        benchmark::ClobberMemory();
    }

    bool frequencyOnly;
    juce::dsp::FFT fft { AudioAnalysis::fftOrder };
    std::vector<float> work = std::vector<float> (fftSize * 2);
    SourceSamples source { work.data() };
};

#if LUMAVERA_USE_FFTW
/** The reference: FFTW's own real-to-complex plan on aligned buffers, the
    hop's 2048 samples copied in before each run. */
struct BareR2c
{
    BareR2c()
    {
        plan = fftwf_plan_dft_r2c_1d (fftSize, in, out, FFTW_ESTIMATE);
    }

    ~BareR2c()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }

    void run()
    {
        source.copyTo (in);
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }

    float* in = static_cast<float*> (fftwf_malloc (sizeof (float) * fftSize));
    fftwf_complex* out = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (fftSize / 2 + 1)));
    fftwf_plan plan = nullptr;
    SourceSamples source { in };

    BareR2c (const BareR2c&) = delete;
    BareR2c& operator= (const BareR2c&) = delete;
};
#endif

/** CPU time of this thread: on a shared, loaded machine it counts only the
    work measured, as wall time would not. */
double threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
}

void processBlockBench (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    constexpr double seconds = 60.0;

    const auto left = musicLike (rate, seconds, 1);
    const auto right = musicLike (rate, seconds, 2);
    const auto total = static_cast<int> (left.size());
    const int hops = total / AudioAnalysis::hopSize;

    LumaveraSyncProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    auto* source = processor.getLightSource();

    HopTransform hopTransform;
   #if LUMAVERA_USE_FFTW
    BareR2c reference;
   #endif

    // The transforms run as many times as the audio has hops, right after
    // it, in every iteration: a change of load on the machine then weighs on
    // the analysis and on its references alike.
    double analysisNs = 0.0, fftNs = 0.0, r2cNs = 0.0;

    for (auto _ : state)
    {
        double started = threadCpuNs();

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            float* channels[] = { const_cast<float*> (left.data()) + start, const_cast<float*> (right.data()) + start };
            juce::AudioBuffer<float> block (channels, 2, n);
            processor.processBlock (block, midi);

            if (source != nullptr && source->getNumQueued() > 200)
                source->discardFrames(); // what the bus thread would do
        }

        analysisNs += threadCpuNs() - started;
        state.PauseTiming();

        started = threadCpuNs();

        for (int h = 0; h < hops; ++h)
            hopTransform.run();

        fftNs += threadCpuNs() - started;

       #if LUMAVERA_USE_FFTW
        started = threadCpuNs();

        for (int h = 0; h < hops; ++h)
            reference.run();

        r2cNs += threadCpuNs() - started;
       #endif

        state.ResumeTiming();
    }

    const double runs = static_cast<double> (state.iterations());
    const double perHopNs = analysisNs / (runs * hops);
    state.counters["per_hop_ns"] = perHopNs;
    state.counters["per_sample_ns"] = analysisNs / (runs * total);
    state.counters["rtf"] = seconds * runs / (analysisNs * 1.0e-9);
    state.counters["fft_ns_per_hop"] = fftNs / (runs * hops);
    state.counters["vs_fft"] = analysisNs / fftNs;

   #if LUMAVERA_USE_FFTW
    state.counters["r2c_ns_per_hop"] = r2cNs / (runs * hops);
    state.counters["vs_r2c"] = analysisNs / r2cNs;
   #endif

    state.SetLabel (engineName);
}

void hopTransformBench (benchmark::State& state)
{
    HopTransform transform;

    for (auto _ : state)
        transform.run();

    state.SetLabel (std::string ("the analysis's transform, ") + engineName);
}

void juceFftBench (benchmark::State& state)
{
    const bool frequencyOnly = state.range (0) != 0;
    JuceTransform transform (frequencyOnly);

    for (auto _ : state)
        transform.run();

    state.SetLabel (frequencyOnly ? "juce::dsp::FFT, magnitudes of all 2048 bins" : "juce::dsp::FFT, real transform");
}

#if LUMAVERA_USE_FFTW
void bareR2cBench (benchmark::State& state)
{
    BareR2c transform;

    for (auto _ : state)
        transform.run();

    state.SetLabel ("FFTW r2c, aligned, the reference");
}
#endif

} // namespace

BENCHMARK (processBlockBench)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 4096 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (hopTransformBench);
BENCHMARK (juceFftBench)->ArgNames ({ "freqOnly" })->Arg (0)->Arg (1);

#if LUMAVERA_USE_FFTW
BENCHMARK (bareR2cBench);
#endif

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::AddCustomContext ("fft_engine", engineName);
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
