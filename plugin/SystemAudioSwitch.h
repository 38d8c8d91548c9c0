#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace lumavera
{

class SystemAudioCapture;

/** The standalone program's "Sys Audio" switch: owns the capture of what the
    computer plays and the flag that tells the audio thread to analyse it in
    place of the input.

    The audio thread reads the capture only while the flag is set: the flag
    is cleared before a capture is stopped or restarted (which resets its
    ring) and set again only once the new run owns the ring. Switching may
    come from the message thread and from a host's prepareToPlay thread; one
    switch at a time.
*/
class SystemAudioSwitch
{
public:
    SystemAudioSwitch();
    ~SystemAudioSwitch();

    /** On: creates the capture on first use and (re)starts it at the kept
        sample rate, then sets the flag. Off: clears the flag, then stops the
        capture, which stays for the next start. */
    void setEnabled (bool on);

    /** The host's prepareToPlay: keeps the sample rate for every later start
        (0 means 48000 Hz) and restarts a running capture at it. Kept here, so
        a switch on the message thread never reads the processor's rate while
        the host's thread writes it. */
    void setSampleRate (double sampleRate);

    bool isEnabled() const noexcept { return enabled.load(); }

    /** Switched on, and the capture is capturing. */
    bool isActive() const noexcept;

    /** Audio thread: while switched on, copies n samples of the capture into
        out (zeros where it has none) and returns true; otherwise leaves out
        alone and returns false. Never blocks. */
    bool read (float* out, int n) noexcept;

    /** Switches off, then stops and destroys the capture. */
    void release();

    /** Tests: switches off and puts a capture of their own in place of the
        one made on first use, for the next setEnabled (true). */
    SystemAudioCapture& installCapture (std::unique_ptr<SystemAudioCapture> capture);


private:
    std::mutex switchLock;
    std::unique_ptr<SystemAudioCapture> capture;
    std::atomic<bool> enabled { false };
    double sampleRate = 48000.0;   // guarded by switchLock

    JUCE_DECLARE_NON_COPYABLE (SystemAudioSwitch)
};

} // namespace lumavera
