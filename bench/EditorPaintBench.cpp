// What one display frame of the plug-in window costs with music playing:
// drawing it with JUCE's software renderer (the whole window at 680 x 560,
// the spectrum view alone) and its per-frame refresh; and what the window
// costs on screen: ten seconds of the varied test signal at 60 frames a
// second, each frame's refresh and the paint of what it asked to repaint.
//
// Goals: the window's paint at most 2 ms, the spectrum view's 0.5 ms (a
// 60 Hz frame is 16.7 ms); the refresh well under 50 microseconds, and,
// when nothing changed, no allocation and no file opened or read; on
// screen at most 50 ms of CPU per second shown.
//
// Each benchmark reports the median frame ("median_ms" or "median_us") and
// what one frame did on the timed thread: heap allocations, JUCE included
// ("allocs"), and for the refresh files opened and read ("opens", "reads")
// and readings of the bridge settings file ("settings_reads"). The streaming
// cases run a real session on loopback: a DTLS double for the stream, a
// recorder for the area requests.

#include "bridge/LumaveraBus.h"
#include "bridge/BridgeSettingsFile.h"
#include "editor/bands/GeneratedBandLayout.h"
#include "editor/window/HeaderPainter.h"
#include "editor/window/LightStripPainter.h"
#include "editor/window/MoodRow.h"
#include "editor/window/LumaveraSyncEditor.h"
#include "editor/analyzer/AnalyzerComponent.h"
#include "platform/CredentialProtection.h"
#include "tests/bridge/doubles/BusTestSupport.h"
#include "tests/bridge/doubles/DtlsServerDouble.h"
#include "tests/editor/MusicSignal.h"
#include "tests/editor/window/RecordingPeer.h"
#include "tests/engine/AnalysisTestSupport.h"
#include "tests/support/PrivateDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <time.h>
#include <vector>

namespace
{
// Counted on the timed thread only: the bus and stream threads go on meanwhile.
thread_local bool counting = false;
thread_local long allocations = 0, opens = 0, reads = 0;
}

// Replacement allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

// Every way this program's code (JUCE's included) opens or reads a file goes
// through these, and on to the C library's own. Each looks the real function
// up on its first call: libraries' constructors open files before this
// file's static initialisers have run.
namespace
{
template <typename Function>
Function real (Function& cached, const char* name)
{
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));

    return cached;
}

using OpenFunction = int (*) (const char*, int, ...);
using OpenAtFunction = int (*) (int, const char*, int, ...);
using FopenFunction = FILE* (*) (const char*, const char*);
using ReadFunction = ssize_t (*) (int, void*, size_t);

OpenFunction realOpen = nullptr, realOpen64 = nullptr;
OpenAtFunction realOpenAt = nullptr;
FopenFunction realFopen = nullptr, realFopen64 = nullptr;
ReadFunction realRead = nullptr;

mode_t modeArgument (int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t> (va_arg (args, int)) : 0;
}
}

extern "C"
{
int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = modeArgument (flags, args);
    va_end (args);
    opens += counting ? 1 : 0;
    return real (realOpen, "open") (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = modeArgument (flags, args);
    va_end (args);
    opens += counting ? 1 : 0;
    return real (realOpen64, "open64") (path, flags, mode);
}

int openat (int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = modeArgument (flags, args);
    va_end (args);
    opens += counting ? 1 : 0;
    return real (realOpenAt, "openat") (folder, path, flags, mode);
}

FILE* fopen (const char* path, const char* mode)
{
    opens += counting ? 1 : 0;
    return real (realFopen, "fopen") (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    opens += counting ? 1 : 0;
    return real (realFopen64, "fopen64") (path, mode);
}

ssize_t read (int fd, void* buffer, size_t size)
{
    reads += counting ? 1 : 0;
    return real (realRead, "read") (fd, buffer, size);
}
}

namespace
{
using namespace lumavera;

juce::File benchHome;

/** Bridge settings for `lights` channels in the benchmark's home, for the
    DTLS double's identity and key. */
void writeSettings (int lights)
{
    BridgeSettingsToWrite settings;
    settings.bridgeIp = "127.0.0.1";
    settings.username = "test-identity";
    settings.clientKey = "00112233445566778899aabbccddeeff";
    settings.entertainmentConfigId = "area-1";
    for (int i = 0; i < lights; ++i)
        settings.channelIds.add (i + 1);
    settings.autoConnect = false;
    writeBridgeSettings (getBridgeSettingsFile(), settings, CredentialProtection::forCurrentUser());
}

/** A processor and its window with music playing through them; with lights,
    a session streams to them on loopback. */
struct PlayingWindow
{
    explicit PlayingWindow (int bands, int lights = 0)
    {
        if (lights > 0)
            writeSettings (lights);
        else
            getBridgeSettingsFile().deleteFile();

        processor = std::make_unique<LumaveraSyncProcessor>();
        editor = std::make_unique<LumaveraSyncEditor> (*processor);
        processor->prepareToPlay (48000.0, block);
        if (bands != 6)
            processor->setBandConfig (makeGeneratedBandLayout (bands));

        if (lights > 0)
            startSession();

        for (int i = 0; i < 240; ++i)
            nextFrame();
    }

    ~PlayingWindow()
    {
        editor.reset();
        if (processor != nullptr)
            processor->stopBridgeSession();
        processor.reset();
        dtls.reset();
    }

    void startSession()
    {
        dtls = std::make_unique<testing::DtlsServerDouble> (testing::DtlsServerDouble::Options());
        if (! dtls->start())
            std::abort();

        auto& bus = processor->getBus();
        bus.setEntertainmentAction (recorder->action());
        bus.setSessionLockName (testing::uniqueLockName ("editor-bench"));
        bus.setStreamPort (dtls->port());

        if (! processor->startBridgeSession (false))
            std::abort();

        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (! bus.isStreamConnected() && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (10);

        if (! bus.isStreamConnected())
            std::abort();
    }

    /** One display frame of audio, then the window's refresh. */
    void nextFrame()
    {
        playAudio();
        editor->refreshFromProcessor();
    }

    void playAudio()
    {
        music.render (buffer);
        processor->processBlock (buffer, midi);
    }

    SpectrumAnalyzerComponent& spectrum()
    {
        for (auto* child : editor->getChildren())
            if (auto* view = dynamic_cast<SpectrumAnalyzerComponent*> (child))
                return *view;

        std::abort();
    }

    int settingsReads() const { return processor->getShowControl().getBridgeSettings().getReadCount(); }

    static constexpr int block = 800;
    std::shared_ptr<testing::ActionRecorder> recorder = std::make_shared<testing::ActionRecorder>();
    std::unique_ptr<testing::DtlsServerDouble> dtls;
    std::unique_ptr<LumaveraSyncProcessor> processor;
    std::unique_ptr<LumaveraSyncEditor> editor;
    test::MusicSignal music { 48000.0 };
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
};

struct Counts
{
    long allocations = 0, opens = 0, reads = 0;
};

/** Times `work` once per iteration (`between` runs untimed before it) and
    reports the median, the 99th percentile and the most any one timed
    frame allocated, opened and read. */
template <typename Between, typename Work>
void timeFrames (benchmark::State& state, double unit, const char* unitName, Between&& between, Work&& work)
{
    std::vector<double> frames;
    frames.reserve (100000);
    Counts most;

    for (auto _ : state)
    {
        between();
        allocations = opens = reads = 0;
        counting = true;
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        counting = false;
        most.allocations = std::max (most.allocations, allocations);
        most.opens = std::max (most.opens, opens);
        most.reads = std::max (most.reads, reads);
        state.SetIterationTime (seconds);
        frames.push_back (seconds * unit);
    }

    std::sort (frames.begin(), frames.end());
    state.counters[juce::String ("median_" + juce::String (unitName)).toStdString()] = frames[frames.size() / 2];
    state.counters[juce::String ("p99_" + juce::String (unitName)).toStdString()] = frames[frames.size() * 99 / 100];
    state.counters["allocs"] = static_cast<double> (most.allocations);
    state.counters["opens"] = static_cast<double> (most.opens);
    state.counters["reads"] = static_cast<double> (most.reads);
}

void windowPaint (benchmark::State& state)
{
    PlayingWindow window (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    juce::Image image (juce::Image::ARGB, 680, 560, true, juce::SoftwareImageType());
    timeFrames (state, 1000.0, "ms", [&] { window.nextFrame(); }, [&]
    {
        juce::Graphics g (image);
        window.editor->paintEntireComponent (g, true);
    });
}

/** The spectrum view's paint of a display frame: without its panel and
    grid (range 1: 0), which the window draws once into its cached
    background, or with them (1), as the view alone would draw them. */
void spectrumPaint (benchmark::State& state)
{
    PlayingWindow window (static_cast<int> (state.range (0)));
    auto& view = window.spectrum();
    const bool backdrop = state.range (1) != 0;
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    timeFrames (state, 1000.0, "ms", [&] { window.nextFrame(); }, [&]
    {
        juce::Graphics g (image);
        if (backdrop)
            view.paintBackdrop (g);
        view.paint (g);
    });
}

/** The window's own painted parts alone, on a 680 x 560 window: the BPM
    display, the mood row with the STROBE chip, and the light strip with
    that many lights (range 0) and its floor line. */
void paintedParts (benchmark::State& state)
{
    const int lights = static_cast<int> (state.range (0));
    LightStrip strip;
    LightFrame frame;
    frame.count = lights;
    for (int i = 0; i < lights; ++i)
    {
        frame.channels[i].x = static_cast<uint16_t> (10000 + 300 * i);
        frame.channels[i].y = static_cast<uint16_t> (20000 + 100 * i);
        frame.channels[i].brightness = static_cast<uint16_t> (1000 * i);
    }
    strip.setCount (lights);
    if (lights > 0)
        strip.showBusFrame (frame);

    AnalysisFrame analysis;
    analysis.silent = 0;
    analysis.section = sectionSustained;
    analysis.intensity = 0.9f;
    analysis.hostSynced = 1;

    HeaderPainter header;
    MoodRow moodRow;
    LightStripPainter stripPainter;
    const auto rowGeometry = MoodRow::geometry (680, 560, true);
    const auto stripGeometry = LightStripPainter::geometry (680, 560);
    juce::Image image (juce::Image::ARGB, 680, 560, true, juce::SoftwareImageType());
    const auto part = state.range (1);

    timeFrames (state, 1000.0, "ms", [&] { analysis.beatPhase = std::fmod (analysis.beatPhase + 0.05f, 1.0f); }, [&]
    {
        juce::Graphics g (image);
        if (part == 0)
            header.paint (g, 680, 560, analysis);
        else if (part == 1)
            moodRow.paint (g, rowGeometry, analysis);
        else
            stripPainter.paint (g, stripGeometry, strip, 0.15f);
    });
}

/** The refresh with music playing between frames (range 1: 1), or with
    nothing new between them (0), while a session streams to that many
    lights (range 0). */
void refresh (benchmark::State& state)
{
    PlayingWindow window (6, static_cast<int> (state.range (0)));
    const bool music = state.range (1) != 0;
    const auto settingsReadsBefore = window.settingsReads();

    timeFrames (state, 1.0e6, "us", [&] { if (music) window.playAudio(); }, [&] { window.editor->refreshFromProcessor(); });

    state.counters["settings_reads"] = static_cast<double> (window.settingsReads() - settingsReadsBefore);
}

/** CPU seconds of the calling thread. */
double threadSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}

/** Noise, a tone, silence, clicks and drums, about 3.5 s. Made out of
    line: inlined beside this file's operator new, GCC takes the vector's
    growth for an overflow. */
[[gnu::noinline]] std::vector<float> variedSignal()
{
    return test::variedSignal (48000.0);
}

/** The window on a desktop of its own, ten seconds of the varied test
    signal played through the processor at 60 display frames a second:
    every frame's audio (untimed), then the display frame, timed in CPU
    time of this thread: the refresh and the paint of what it asked to
    repaint. Reports the best pass's CPU time per second shown
    ("cpu_ms_per_s") and the share of the window's pixels painted per
    frame ("painted_share"). */
void secondsShown (benchmark::State& state)
{
    PlayingWindow window (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    test::RecordingWindow host (*window.editor);
    auto& peer = host.peer();
    const auto signal = variedSignal();
    constexpr int framesPerSecond = 60, seconds = 10;
    constexpr int block = 48000 / framesPerSecond;
    juce::AudioBuffer<float> buffer (2, block);
    size_t position = 0;
    double best = 1.0e9, bestShare = 0.0;

    for (auto _ : state)
    {
        double cpu = 0.0, share = 0.0;

        for (int frame = 0; frame < framesPerSecond * seconds; ++frame)
        {
            for (int i = 0; i < block; ++i, position = (position + 1) % signal.size())
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, signal[position]);

            window.processor->processBlock (buffer, window.midi);

            const auto start = threadSeconds();
            peer.displayFrame();
            cpu += threadSeconds() - start;

            for (const auto& r : peer.lastPainted())
                share += static_cast<double> (r.getWidth() * r.getHeight());
        }

        state.SetIterationTime (cpu);

        if (cpu < best)
        {
            best = cpu;
            bestShare = share / (framesPerSecond * seconds * host.getWidth() * host.getHeight());
        }
    }

    state.counters["cpu_ms_per_s"] = best * 1000.0 / seconds;
    state.counters["painted_share"] = bestShare;
}

} // namespace

BENCHMARK (secondsShown)->ArgNames ({ "bands", "lights" })->Args ({ 6, 0 })->Args ({ 12, 0 })->Args ({ 6, 10 })
    ->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (windowPaint)->ArgNames ({ "bands", "lights" })->Args ({ 6, 0 })->Args ({ 12, 0 })->Args ({ 6, 10 })
    ->Args ({ 6, 20 })->Args ({ 6, 64 })->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (spectrumPaint)->ArgNames ({ "bands", "backdrop" })->Args ({ 6, 0 })->Args ({ 12, 0 })->Args ({ 6, 1 })
    ->Args ({ 12, 1 })->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (paintedParts)->ArgNames ({ "lights", "part" })->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 0, 2 })
    ->Args ({ 10, 2 })->Args ({ 64, 2 })->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (refresh)->ArgNames ({ "lights", "music" })->Args ({ 10, 1 })->Args ({ 10, 0 })->Args ({ 64, 1 })
    ->Args ({ 0, 1 })->Args ({ 0, 0 })->Iterations (20000)->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The window's tooltip and mouse machinery ask for a display: a private
    // one. Settings and the session lock come from an empty home of the
    // benchmark's own; every session streams on loopback.
    if (! lumavera_test::PrivateDisplay::use())
        return 1;

    char home[] = "/tmp/lumavera-bench-home.XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", home, 1);
    benchHome = juce::File (home);

    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchHome.deleteRecursively();
    return 0;
}
