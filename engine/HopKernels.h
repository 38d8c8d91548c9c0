#pragma once

#include <cstdint>

namespace lumavera
{

struct SampleFollowers;

/** The vector work of one analysis hop: windowing the ring into the
    transform's input, and reducing the transform's output to magnitudes,
    spectral flux, display bins and band sums, whole or in parts between the
    steps of the sample followers (followAndReduce). The output may be the
    spectrum itself or the packed half-size transform of
    RealFft::performPacked: the magnitudes then come out bit for bit as those
    of the spectrum that RealFft::perform would finish from it.

    Compiled twice: for the baseline instruction set and, on x86-64 with GCC
    or Clang, for AVX2, chosen at run time when the processor has it. Both do
    the same floating-point operations in the same order and never fuse a
    multiply with an add, so they give bit-equal results. Real-time safe.
*/
class HopKernels
{
public:
    static constexpr int bins = 1024;       // bins 0..1023 of a 2048-point transform
    static constexpr int displayBins = 96;
    static constexpr int maxBands = 12;

    /** One hop's reduction: the arrays it reads and writes. */
    struct Reduction
    {
        const float* spectrum = nullptr;      // X[0..1023] as interleaved (re, im), or null for:
        const float* packed = nullptr;        // Z[0..1023] and the twiddles of a 2048-point
        const float* twiddles = nullptr;      // RealFft, from which the magnitudes follow
        const float* binWeight = nullptr;     // tempo weight of each bin
        const int32_t* displayEdges = nullptr; // 97 bin edges, each 1..1023
        const int32_t* bandLo = nullptr;      // first and last bin of each band,
        const int32_t* bandHi = nullptr;      // 1 <= lo <= hi <= 1023
        int bands = 0;

        float* magnitudes = nullptr;          // out: |X[k]|
        float* prevLog = nullptr;             // in: last hop's log1p |X[k]|; out: this hop's
        float* fluxBin = nullptr;             // out: positive log increase per bin
        float* display = nullptr;             // out: mean magnitude per display bin
        float* bandRms = nullptr;             // out: per band, for the first `bands` entries
        float* bandFlux = nullptr;

        float flux = 0.0f;                    // out: sum of fluxBin
        float weightedFlux = 0.0f;            // out: sum of fluxBin x binWeight
    };

    /** The kernels for this processor: AVX2 where it has it, unless wide is
        false (the baseline ones, for comparing the two). */
    static HopKernels select (bool wide = true) noexcept;

    /** The processor can run the AVX2 kernels. */
    static bool hasWide() noexcept;

    bool isWide() const noexcept { return wide; }

    /** out[n] = ring[(start + n) mod size] x window[n], oldest sample first;
        start below size. */
    void applyWindow (float* out, const float* ring, const float* window, int start, int size) const noexcept
    {
        windowFn (out, ring, window, start, size);
    }

    /** The whole reduction: the magnitudes, every part, then the rest. */
    void reduce (Reduction& r) const noexcept
    {
        startReduction (r);

        for (int part = 0; part < reductionParts; ++part)
            reducePart (r, part);

        finishReduction (r);
    }

    /** A reduction may also run in steps with other work between them: the
        magnitudes, then one part at a time (the flux of 32 bins, the means of
        3 display bins, and part b the level of band b), each part once and in
        any order, then finishReduction for the flux sums and the bands'
        flux. */
    static constexpr int reductionParts = 32;

    void startReduction (Reduction& r) const noexcept { startFn (r); }

    void reducePart (Reduction& r, int part) const noexcept { partFn (r, part); }

    void finishReduction (Reduction& r) const noexcept { finishFn (r); }

    /** SampleFollowers::follow over n samples with the parts of a reduction
        between its steps of followStep samples, one a step while any are
        left; partsDone counts the parts that ran (before and here). The
        followers are bound by the latency of their chain of operations, so
        the parts' independent work fills time the processor would otherwise
        wait. */
    static constexpr int followStep = 16;

    void followAndReduce (SampleFollowers& followers, const float* samples, int n, Reduction& r, int& partsDone) const noexcept
    {
        followFn (followers, samples, n, r, partsDone);
    }

private:
    using WindowFn = void (*) (float*, const float*, const float*, int, int) noexcept;
    using StartFn = void (*) (Reduction&) noexcept;
    using PartFn = void (*) (Reduction&, int) noexcept;
    using FinishFn = void (*) (Reduction&) noexcept;
    using FollowFn = void (*) (SampleFollowers&, const float*, int, Reduction&, int&) noexcept;

    HopKernels (WindowFn w, StartFn s, PartFn p, FinishFn f, FollowFn follow, bool isWideVariant) noexcept
        : windowFn (w), startFn (s), partFn (p), finishFn (f), followFn (follow), wide (isWideVariant) {}

    WindowFn windowFn;
    StartFn startFn;
    PartFn partFn;
    FinishFn finishFn;
    FollowFn followFn;
    bool wide;
};

} // namespace lumavera
