#pragma once

#include <memory>

namespace lumavera
{

/** A forward real-to-complex transform of one fixed power-of-two size,
    unscaled, on buffers of its own.

    It runs as the half-size complex transform of the samples taken in pairs,
    z[n] = x[2n] + i x[2n + 1], whose result Z gives the spectrum as
        X[k] = (Z[k] + conj Z[h - k]) / 2 - i W^k (Z[k] - conj Z[h - k]) / 2
    (h = size / 2, Z[h] = Z[0], W^k = getTwiddles()[k] + i getTwiddles()[h + k],
    that is e^(-2 pi i k / size)). perform() does both steps; performPacked()
    only the first, for a caller that takes the spectrum's magnitudes
    straight from Z (HopKernels).

    With FFTW (LUMAVERA_USE_FFTW) the buffers are aligned for FFTW's vector
    code and the plan is made in the constructor and freed in the destructor,
    both under one process-wide lock because FFTW's planner is not
    thread-safe. Without it JUCE's built-in FFT does the work. Either way
    perform() and performPacked() take no lock and allocate nothing, so they
    may run on the audio thread.
*/
class RealFft
{
public:
    /** order: log2 of the size, 1..16. */
    explicit RealFft (int order);
    ~RealFft();

    int getSize() const noexcept { return size; }

    /** getSize() real samples, read by perform() and left as they are. */
    float* getInput() noexcept { return input; }

    /** getSize() / 2 + 1 complex values X[0] .. X[size / 2], interleaved as
        (re, im) pairs. */
    const float* getOutput() const noexcept { return output; }

    /** Transforms the input into the output. */
    void perform() noexcept;

    /** Transforms the input only into Z, leaving the output as it was. */
    void performPacked() noexcept;

    /** Z[0] .. Z[size / 2 - 1] of the last transform, interleaved as
        (re, im) pairs. */
    const float* getPackedOutput() const noexcept { return packed; }

    /** cos (2 pi k / size) for k = 0 .. size / 2 - 1, then -sin of the same. */
    const float* getTwiddles() const noexcept { return twiddles.get(); }

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

private:
    struct Engine;

    int size;
    float* input = nullptr;
    float* packed = nullptr;
    float* output = nullptr;
    std::unique_ptr<float[]> twiddles;
    std::unique_ptr<Engine> engine;
};

} // namespace lumavera
