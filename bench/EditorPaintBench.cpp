// What one display frame of the plug-in window costs to draw with JUCE's
// software renderer, with music playing: the whole window at 680 x 560 and
// the spectrum view alone. Goals: at most 2 ms for the window and 0.5 ms for
// the spectrum view (a 60 Hz frame is 16.7 ms). Each benchmark reports the
// median frame ("median_ms") and the heap allocations of one frame, JUCE's
// renderer included ("allocs").

#include "editor/GeneratedBandLayout.h"
#include "editor/LumaveraSyncEditor.h"
#include "editor/SpectrumAnalyzerComponent.h"
#include "tests/editor/MusicSignal.h"
#include "tests/support/PrivateDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdlib.h>
#include <new>
#include <vector>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
}

// Replacement allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
using namespace lumavera;

/** A processor and its window with music playing through them. */
struct PlayingWindow
{
    explicit PlayingWindow (int bands)
    {
        processor.prepareToPlay (48000.0, block);
        if (bands != 6)
            processor.setBandConfig (makeGeneratedBandLayout (bands));

        for (int i = 0; i < 240; ++i)
            nextFrame();
    }

    /** One display frame of audio, then the window's refresh. */
    void nextFrame()
    {
        music.render (buffer);
        processor.processBlock (buffer, midi);
        editor.refreshFromProcessor();
    }

    SpectrumAnalyzerComponent& spectrum()
    {
        for (auto* child : editor.getChildren())
            if (auto* view = dynamic_cast<SpectrumAnalyzerComponent*> (child))
                return *view;

        std::abort();
    }

    static constexpr int block = 800;
    LumaveraSyncProcessor processor;
    LumaveraSyncEditor editor { processor };
    test::MusicSignal music { 48000.0 };
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
};

/** Times `paint` once per iteration (the refresh between frames is not
    timed) and reports the median and the allocations of the last frame. */
template <typename Paint>
void timeFrames (benchmark::State& state, PlayingWindow& window, Paint&& paint)
{
    std::vector<double> frames;
    frames.reserve (100000);
    long lastAllocations = 0;

    for (auto _ : state)
    {
        window.nextFrame();
        allocations = 0;
        counting = true;
        const auto start = std::chrono::steady_clock::now();
        paint();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        counting = false;
        lastAllocations = allocations.load();
        state.SetIterationTime (seconds);
        frames.push_back (seconds * 1000.0);
    }

    std::nth_element (frames.begin(), frames.begin() + static_cast<long> (frames.size() / 2), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["allocs"] = static_cast<double> (lastAllocations);
}

void windowPaint (benchmark::State& state)
{
    PlayingWindow window (static_cast<int> (state.range (0)));
    juce::Image image (juce::Image::ARGB, 680, 560, true, juce::SoftwareImageType());
    timeFrames (state, window, [&]
    {
        juce::Graphics g (image);
        window.editor.paintEntireComponent (g, true);
    });
}

void spectrumPaint (benchmark::State& state)
{
    PlayingWindow window (static_cast<int> (state.range (0)));
    auto& view = window.spectrum();
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    timeFrames (state, window, [&]
    {
        juce::Graphics g (image);
        view.paint (g);
    });
}

} // namespace

BENCHMARK (windowPaint)->ArgName ("bands")->Arg (6)->Arg (12)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (spectrumPaint)->ArgName ("bands")->Arg (6)->Arg (12)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The window's tooltip and mouse machinery ask for a display: a private
    // one. Settings come from an empty home, so the playing processor never
    // finds a bridge to connect to.
    if (! lumavera_test::PrivateDisplay::use())
        return 1;

    char home[] = "/tmp/lumavera-bench-home.XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", home, 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
