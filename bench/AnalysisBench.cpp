// Cost of the whole analysis (processBlock) against the bare hop transform.
//
// Reports per configuration (sample rate, block size; 60 s of stereo audio
// per iteration):
//   per_sample      processBlock CPU time per input sample
//   rtf             audio seconds analysed per CPU second
//   per_hop         processBlock CPU time per 512-sample hop
//   fft_ns_per_hop  JUCE's real-only transform (juce::dsp::FFT), timed in the same run
//   vs_fft          per_hop / fft_ns_per_hop
//   r2c_ns_per_hop  the reference: a bare FFTW real-to-complex transform of
//                   2048 points (the hop's samples copied in, the plan
//                   executed), timed in the same run
//   vs_r2c          per_hop / r2c_ns_per_hop
// The engine behind juce::dsp::FFT is chosen at build time
// (LUMAVERA_USE_FFTW); build once with it off to compare.

#include "plugin/LumaveraSyncProcessor.h"
#include "tests/engine/AnalysisTestSupport.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_events/juce_events.h>

#include <ctime>

namespace
{
using namespace lumavera;

#if JUCE_DSP_USE_STATIC_FFTW || JUCE_DSP_USE_SHARED_FFTW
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

/** One hop's bare transform on noise, as the analysis runs it. */
struct BareTransform
{
    explicit BareTransform (bool magnitudesOnly)
        : frequencyOnly (magnitudesOnly)
    {
        test::Noise gen (5);

        for (int i = 0; i < LumaveraSyncProcessor::fftSize; ++i)
            input[static_cast<size_t> (i)] = gen.next();
    }

    void run()
    {
        std::copy (input.begin(), input.begin() + LumaveraSyncProcessor::fftSize, work.begin());

        if (frequencyOnly)
            fft.performFrequencyOnlyForwardTransform (work.data());
        else
            fft.performRealOnlyForwardTransform (work.data(), true);

        benchmark::DoNotOptimize (work.data());
        benchmark::ClobberMemory();
    }

    bool frequencyOnly;
    juce::dsp::FFT fft { LumaveraSyncProcessor::fftOrder };
    std::vector<float> input = std::vector<float> (LumaveraSyncProcessor::fftSize * 2);
    std::vector<float> work = std::vector<float> (LumaveraSyncProcessor::fftSize * 2);
};

/** The reference: FFTW's own real-to-complex plan on aligned buffers, the
    hop's 2048 samples copied in before each run. */
struct BareR2c
{
    BareR2c()
    {
        test::Noise gen (5);

        for (int i = 0; i < size; ++i)
            input[static_cast<size_t> (i)] = gen.next();

        plan = fftwf_plan_dft_r2c_1d (size, in, out, FFTW_ESTIMATE);
    }

    ~BareR2c()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }

    void run()
    {
        std::copy (input.begin(), input.end(), in);
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }

    static constexpr int size = LumaveraSyncProcessor::fftSize;
    std::vector<float> input = std::vector<float> (static_cast<size_t> (size));
    float* in = static_cast<float*> (fftwf_malloc (sizeof (float) * size));
    fftwf_complex* out = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size / 2 + 1)));
    fftwf_plan plan = nullptr;

    BareR2c (const BareR2c&) = delete;
    BareR2c& operator= (const BareR2c&) = delete;
};

/** CPU time of this thread: on a shared, loaded machine it counts only the
    work measured, as wall time would not. */
double threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
}

/** CPU nanoseconds of one run of a transform on a warm engine: the best of
    three averages. */
template <typename Transform>
double nanosecondsPerRun (Transform& transform)
{
    constexpr int runs = 20000;
    double best = 1.0e30;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const double start = threadCpuNs();

        for (int i = 0; i < runs; ++i)
            transform.run();

        best = std::min (best, (threadCpuNs() - start) / runs);
    }

    return best;
}

double bareTransformNs (bool frequencyOnly)
{
    BareTransform transform (frequencyOnly);
    return nanosecondsPerRun (transform);
}

double bareR2cNs()
{
    BareR2c transform;
    return nanosecondsPerRun (transform);
}

void processBlockBench (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    constexpr double seconds = 60.0;

    const auto left = musicLike (rate, seconds, 1);
    const auto right = musicLike (rate, seconds, 2);
    const auto total = static_cast<int> (left.size());

    LumaveraSyncProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    auto* source = processor.getLightSource();

    double cpuNs = 0.0;

    for (auto _ : state)
    {
        const double started = threadCpuNs();

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            float* channels[] = { const_cast<float*> (left.data()) + start, const_cast<float*> (right.data()) + start };
            juce::AudioBuffer<float> block (channels, 2, n);
            processor.processBlock (block, midi);

            if (source != nullptr && source->getNumQueued() > 200)
                source->discardFrames(); // what the bus thread would do
        }

        cpuNs += threadCpuNs() - started;
    }

    const double hops = static_cast<double> (total / LumaveraSyncProcessor::hopSize);
    const double fftNs = bareTransformNs (false);
    const double r2cNs = bareR2cNs();
    const double perHopNs = cpuNs / (static_cast<double> (state.iterations()) * hops);
    using C = benchmark::Counter;
    state.counters["per_sample"] = C (static_cast<double> (total), C::kIsIterationInvariantRate | C::kInvert);
    state.counters["rtf"] = C (seconds, C::kIsIterationInvariantRate);
    state.counters["per_hop"] = C (hops, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["fft_ns_per_hop"] = fftNs;
    state.counters["vs_fft"] = perHopNs / fftNs;
    state.counters["r2c_ns_per_hop"] = r2cNs;
    state.counters["vs_r2c"] = perHopNs / r2cNs;
    state.SetLabel (engineName);
}

void bareR2cBench (benchmark::State& state)
{
    BareR2c transform;

    for (auto _ : state)
        transform.run();

    state.SetLabel ("FFTW r2c, aligned, the reference");
}

void bareFftBench (benchmark::State& state)
{
    const bool frequencyOnly = state.range (0) != 0;
    BareTransform transform (frequencyOnly);

    for (auto _ : state)
        transform.run();

    state.SetLabel (std::string (engineName) + (frequencyOnly ? ", magnitudes of all 2048 bins" : ", real transform"));
}

} // namespace

BENCHMARK (processBlockBench)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 4096 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (bareFftBench)->ArgNames ({ "freqOnly" })->Arg (0)->Arg (1);
BENCHMARK (bareR2cBench);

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
