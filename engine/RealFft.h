#pragma once

#include <memory>

namespace lumavera
{

/** A forward real-to-complex transform of one fixed power-of-two size,
    unscaled, on buffers of its own.

    With FFTW (LUMAVERA_USE_FFTW) the buffers are aligned for FFTW's vector
    code and the plan is made in the constructor and freed in the destructor,
    both under one process-wide lock because FFTW's planner is not
    thread-safe. Without it JUCE's built-in FFT does the work. Either way
    perform() takes no lock and allocates nothing, so it may run on the audio
    thread.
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

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

private:
    struct Engine;

    int size;
    float* input = nullptr;
    float* output = nullptr;
    std::unique_ptr<Engine> engine;
};

} // namespace lumavera
