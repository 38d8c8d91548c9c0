// Cost of the whole analysis (processBlock) against the bare hop transform.
//
// Reports per configuration (sample rate, block size; 60 s of stereo
// music-like audio per pass, or the 54 s of music the hosted benchmark uses):
//   per_sample_ns   processBlock CPU time per input sample
//   rtf             audio seconds analysed per CPU second
//   per_hop_ns      processBlock CPU time per 512-sample hop
//   fft_ns_per_hop  the analysis's own transform (RealFft: the hop's samples
//                   copied in, the packed half-size transform run; the
//                   magnitudes come from it inside the reduction), as often
//                   as there are hops, after the audio in every pass
//   vs_fft          per_hop_ns / fft_ns_per_hop
//   r2c_ns_per_hop  the reference: a bare FFTW real-to-complex transform of
//                   2048 points on aligned buffers (the hop's samples copied
//                   in, the plan executed), run like the one above (BareR2c)
//   vs_r2c          per_hop_ns / r2c_ns_per_hop
//   best_...        the same of the fastest pass of each (HopCost)
// All times are CPU time of the benchmark's thread; the Time and CPU columns
// count processBlock only. The engine behind RealFft is chosen at build time
// (LUMAVERA_USE_FFTW); the reference needs FFTW and is left out without it.
// bench_HostedAnalysisBench measures the same through a VST3 host.

#include "bench/BenchAudio.h"
#include "bench/HopCost.h"
#include "bench/SourceSamples.h"
#include "engine/AudioAnalysis.h"
#include "engine/RealFft.h"
#include "plugin/LumaveraSyncProcessor.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#if LUMAVERA_USE_FFTW
 #include "bench/BareR2c.h"
#endif

namespace
{
using namespace lumavera;
using namespace lumavera::bench;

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

/** The transform the analysis runs every hop, through its own seam. */
struct HopTransform
{
    void run()
    {
        source.copyTo (fft.getInput());
        fft.performPacked();
        benchmark::DoNotOptimize (fft.getPackedOutput());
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

/** Passes of the audio through processBlock, each followed by the
    transforms, as many times as the audio has hops. */
void runPasses (benchmark::State& state, double rate, int blockSize, const std::vector<float>& left,
                const std::vector<float>& right, const std::string& label)
{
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

    double analysisNs = 0.0, fftNs = 0.0;
    HopCost cost;

    for (auto _ : state)
    {
        double started = HopCost::threadCpuNs();

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            float* channels[] = { const_cast<float*> (left.data()) + start, const_cast<float*> (right.data()) + start };
            juce::AudioBuffer<float> block (channels, 2, n);
            processor.processBlock (block, midi);

            if (source != nullptr && source->getNumQueued() > 200)
                source->discardFrames(); // what the bus thread would do
        }

        const double passNs = HopCost::threadCpuNs() - started;
        analysisNs += passNs;
        state.PauseTiming();

        started = HopCost::threadCpuNs();

        for (int h = 0; h < hops; ++h)
            hopTransform.run();

        fftNs += HopCost::threadCpuNs() - started;

       #if LUMAVERA_USE_FFTW
        started = HopCost::threadCpuNs();

        for (int h = 0; h < hops; ++h)
            reference.run();

        cost.addPass (passNs, HopCost::threadCpuNs() - started);
       #endif

        state.ResumeTiming();
    }

    const double runs = static_cast<double> (state.iterations());
    const double seconds = static_cast<double> (total) / rate;
    state.counters["per_hop_ns"] = analysisNs / (runs * hops);
    state.counters["per_sample_ns"] = analysisNs / (runs * total);
    state.counters["rtf"] = seconds * runs / (analysisNs * 1.0e-9);
    state.counters["fft_ns_per_hop"] = fftNs / (runs * hops);
    state.counters["vs_fft"] = analysisNs / fftNs;
    cost.report (state, hops);
    state.SetLabel (label + ", " + engineName);
}

void processBlockBench (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    constexpr double seconds = 60.0;

    runPasses (state, rate, blockSize, musicLike (rate, seconds, 1), musicLike (rate, seconds, 2), "music-like");
}

/** The hosted benchmark's audio and blocks, without the host. */
void processBlockOnMusicBench (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto audio = BenchAudio::musicOrVariedSignal (juce::File (LUMAVERA_SOURCE_DIR), rate, 54.0);
    runPasses (state, rate, 512, audio.left, audio.right, audio.source);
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

BENCHMARK (processBlockOnMusicBench)->Unit (benchmark::kMillisecond);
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
