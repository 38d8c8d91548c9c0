#pragma once

#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumavera::bench
{

/** The 2048 samples a transform copies in before each run, kept half a page
    (mod 4 KiB) away from where they are copied to. A copy whose source and
    destination are a few bytes apart modulo 4 KiB runs several times slower
    (the processor takes its stores for overlaps of its next loads), which
    would make a reference's time depend on where the heap put it. */
class SourceSamples
{
public:
    static constexpr int size = 2048;

    explicit SourceSamples (const float* destination)
        : storage (static_cast<size_t> (size) + 2048)
    {
        const auto page = static_cast<std::uintptr_t> (4096);
        const auto want = (reinterpret_cast<std::uintptr_t> (destination) + page / 2) % page;
        auto first = reinterpret_cast<std::uintptr_t> (storage.data());
        const auto shift = (want + page - first % page) % page;
        samples = storage.data() + shift / sizeof (float);

        test::Noise gen (5);

        for (int i = 0; i < size; ++i)
            samples[i] = gen.next();
    }

    void copyTo (float* destination) const { std::copy (samples, samples + size, destination); }

private:
    std::vector<float> storage;
    float* samples = nullptr;
};

} // namespace lumavera::bench
