// Cost of the plug-in's processBlock as a host sees it: the built
// "Lumavera Sync.vst3", loaded through JUCE's VST3 hosting, analyses 54 s of
// 48 kHz stereo music (BenchAudio: real music where the tempo test cached
// it) in 512-sample blocks; after each pass a bare FFTW 2048-point
// real-to-complex transform runs as often as the audio has hops. Counters as
// in bench_AnalysisBench (HopCost):
//   per_hop_ns, r2c_ns_per_hop, vs_r2c   over all passes
//   best_per_hop_ns, best_r2c_ns_per_hop,
//   best_vs_r2c                          of the fastest pass of each
// Like the host test, this program compiles JUCE of its own with hosting on
// and shares no code with the plug-in.

#include "bench/BareR2c.h"
#include "bench/BenchAudio.h"
#include "bench/HopCost.h"
#include "tests/support/PrivateDisplay.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <functional>

namespace
{
using namespace lumavera::bench;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double seconds = 54.0;
constexpr int hopSize = 512;

struct Host
{
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    BenchAudio audio;
};

void hostedProcessBlock (benchmark::State& state, Host& host)
{
    auto& plugin = *host.plugin;
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);

    auto& left = host.audio.left;
    auto& right = host.audio.right;
    const auto total = static_cast<int> (left.size());
    const int hops = total / hopSize;
    juce::MidiBuffer midi;
    BareR2c reference;
    HopCost cost;

    for (auto _ : state)
    {
        double started = HopCost::threadCpuNs();

        // The host's buffer is the audio itself: the plug-in passes it
        // through unchanged.
        for (int start = 0; start < total; start += blockSize)
        {
            float* channels[] = { left.data() + start, right.data() + start };
            juce::AudioBuffer<float> block (channels, 2, std::min (blockSize, total - start));
            plugin.processBlock (block, midi);
        }

        const double analysisNs = HopCost::threadCpuNs() - started;
        state.PauseTiming();

        started = HopCost::threadCpuNs();

        for (int h = 0; h < hops; ++h)
            reference.run();

        cost.addPass (analysisNs, HopCost::threadCpuNs() - started);
        state.ResumeTiming();
    }

    plugin.releaseResources();
    cost.report (state, hops);
    state.SetLabel (host.audio.source);
}

juce::File moduleBundle()
{
    // The module's folder is <bundle>/Contents/x86_64-linux.
    return juce::File (LUMAVERA_VST3_MODULE_DIR).getParentDirectory().getParentDirectory();
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The module's message thread connects to an X display as it loads.
    if (! lumavera_test::PrivateDisplay::use())
    {
        std::fprintf (stderr, "Xvfb did not start\n");
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    Host host;

    juce::OwnedArray<juce::PluginDescription> found;
    host.format.findAllTypesForFile (found, moduleBundle().getFullPathName());
    juce::String error;

    if (found.size() == 1)
        host.plugin = host.format.createInstanceFromDescription (*found[0], rate, blockSize, error);

    if (host.plugin == nullptr)
    {
        std::fprintf (stderr, "could not load %s: %s\n", moduleBundle().getFullPathName().toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    host.audio = BenchAudio::musicOrVariedSignal (juce::File (LUMAVERA_SOURCE_DIR), rate, seconds);
    benchmark::AddCustomContext ("audio", host.audio.source);

    benchmark::RegisterBenchmark ("hostedProcessBlock/rate:48000/block:512", hostedProcessBlock, std::ref (host))
        ->Unit (benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host.plugin.reset();
    return 0;
}
