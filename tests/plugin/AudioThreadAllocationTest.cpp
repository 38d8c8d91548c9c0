#include "engine/AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <new>

// Global allocator hook: counts allocations and frees made on a thread while
// that thread has counting switched on. Every other thread and every other
// test of this program is unaffected.
namespace
{
thread_local bool countThisThread = false;
std::atomic<long> countedAllocations { 0 };
std::atomic<long> countedFrees { 0 };

void* allocate (std::size_t size)
{
    if (countThisThread)
        countedAllocations.fetch_add (1, std::memory_order_relaxed);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countThisThread)
        countedAllocations.fetch_add (1, std::memory_order_relaxed);

    void* p = nullptr;
    const auto a = std::max (static_cast<std::size_t> (alignment), sizeof (void*));

    if (posix_memalign (&p, a, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr && countThisThread)
        countedFrees.fetch_add (1, std::memory_order_relaxed);

    std::free (p);
}

int* allocationSink = nullptr;

struct CountingScope
{
    CountingScope() { countThisThread = true; }
    ~CountingScope() { countThisThread = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

using namespace lumavera;
using namespace lumavera::test;

TEST (AudioThreadAllocation, HookSeesAllocationsOnlyWhileCounting)
{
    const long before = countedAllocations.load();
    auto outside = std::make_unique<int> (1);
    EXPECT_EQ (countedAllocations.load(), before);

    {
        const CountingScope counting;
        auto inside = std::make_unique<int> (2);
        allocationSink = inside.get();
    }

    EXPECT_EQ (countedAllocations.load(), before + 1);
}

TEST (AudioThreadAllocation, ProcessBlockNeverAllocates)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 4096;

    LumaveraSyncProcessor processor;
    FakePlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (rate, maxBlock);

    // A minute of varied audio: silence, tones, noise, clicks, drums.
    std::vector<float> audio;
    for (int round = 0; round < 6; ++round)
    {
        append (audio, std::vector<float> (static_cast<size_t> (rate * 1.5), 0.0f));
        append (audio, sine (110.0 * (round + 1), 2.0, rate, 0.4f));
        append (audio, noise (2.0, rate, 0.3f, static_cast<uint32_t> (round + 1)));
        append (audio, clickTrack (90.0 + 15.0 * round, 2.5, rate));
        append (audio, drumLoop (100.0 + 12.0 * round, 2.0, rate));
    }
    ASSERT_GE (audio.size(), static_cast<size_t> (rate * 60.0));

    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    Noise choose (4242);
    auto* source = processor.getLightSource();
    auto& tree = processor.getParameterTree();
    const juce::String changing[] = { ParamIDs::sensitivity, ParamIDs::aggressiveness, ParamIDs::optTempoTrack,
                                      ParamIDs::masterBrightness, ParamIDs::effectMode,
                                      ParamIDs::band (ParamIDs::bandThresh, 2), ParamIDs::band (ParamIDs::bandGain, 0) };
    const int blockSizes[] = { 1, 7, 64, 480, 512, 1024, 4096 };
    long blocks = 0;
    size_t position = 0;
    const long allocationsBefore = countedAllocations.load();
    const long freesBefore = countedFrees.load();

    while (position < audio.size())
    {
        // Between blocks: band layouts, parameters and the host transport change.
        const float r = std::abs (choose.next());

        if (blocks % 37 == 0)
        {
            auto config = makeDefaultBandConfig();
            config.count = 1 + static_cast<int> (r * 12.0f) % 12;

            for (int b = 0; b < config.count; ++b)
            {
                config.bands[b].lowHz = 20.0f * std::pow (1000.0f, static_cast<float> (b) / config.count);
                config.bands[b].highHz = 20.0f * std::pow (1000.0f, static_cast<float> (b + 1) / config.count);
            }

            processor.setBandConfig (config);
        }

        if (blocks % 11 == 0)
        {
            auto* param = tree.getParameter (changing[blocks % 7]);
            param->setValueNotifyingHost (r);
        }

        if (blocks % 17 == 0)
        {
            head.present = r > 0.1f;
            head.info.setIsPlaying (r > 0.4f);
            head.info.setBpm (r > 0.9f ? std::nan ("") : 60.0 + 120.0 * r);
            head.info.setPpqPosition (r > 0.95f ? std::numeric_limits<double>::infinity() : 1000.0 * r);
        }

        const int n = static_cast<int> (std::min (audio.size() - position, static_cast<size_t> (blockSizes[blocks % 7])));
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, audio.data() + position, n);
        buffer.copyFrom (1, 0, audio.data() + position, n);

        {
            const CountingScope counting;
            processor.processBlock (buffer, midi);
        }

        source->discardFrames(); // what the bus would do
        position += static_cast<size_t> (n);
        ++blocks;
    }

    processor.setPlayHead (nullptr);

    EXPECT_EQ (countedAllocations.load() - allocationsBefore, 0) << "allocations on the audio thread";
    EXPECT_EQ (countedFrees.load() - freesBefore, 0) << "frees on the audio thread";
    EXPECT_EQ (processor.readAnalysisFrame().hopIndex, static_cast<int32_t> (audio.size() / 512));
}
