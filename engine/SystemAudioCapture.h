#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace lumavera
{

/** Records what the computer is playing, mixed to mono at the processor's
    sample rate, into a lock-free ring that the audio callback reads one block
    at a time in place of its own input. */
class SystemAudioCapture
{
public:
    SystemAudioCapture();
    ~SystemAudioCapture();

    /** Message thread: (re)starts capturing for the given sample rate. */
    void start (double sampleRate);

    /** Message thread or the destroying thread: ends capturing and joins. */
    void stop();

    /** Audio thread: copies up to n samples from the ring and fills the rest
        of out with zeros. Never blocks. */
    void readRing (float* out, int n) noexcept;

    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }
    juce::String getStatus() const;

private:
    std::atomic<bool> active { false };

    JUCE_DECLARE_NON_COPYABLE (SystemAudioCapture)
};

} // namespace lumavera
