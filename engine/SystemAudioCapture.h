#pragma once

#include "platform/LoopbackSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumavera
{

/** Mixes one packet of interleaved frames to mono. A silent packet, one
    without data, an unknown layout and non-finite values give silence. */
void mixLoopbackToMono (const LoopbackPacket& packet, int channels,
                        LoopbackSampleFormat format, float* mono) noexcept;

/** Linear resampler from the device rate to the target rate. Each output
    lies between the sample before its position and the sample at it, so the
    join between packets is seamless. */
class CaptureResampler
{
public:
    /** ratio = device rate / target rate. */
    void prepare (double newRatio) noexcept;
    void reset() noexcept;

    bool isPassThrough() const noexcept;

    /** Upper bound of the outputs one packet of the given size yields. */
    int maxOutputs (int frames) const noexcept;

    /** Resamples frames mono samples into out (room for maxOutputs) and
        returns the number of outputs. */
    int process (const float* mono, int frames, float* out) noexcept;

    double getPosition() const noexcept { return position; }

private:
    double ratio = 1.0;
    double position = 0.0;
    float lastSample = 0.0f;
};

/** Records what the computer is playing, mixed to mono at the processor's
    sample rate, into a lock-free ring that the audio callback reads one block
    at a time in place of its own input. */
class SystemAudioCapture
{
public:
    static constexpr int ringSize = 65536;
    static constexpr int ringMask = ringSize - 1;

    /** The reader skips ahead when more than one block plus this is queued,
        so capture and processing clocks drifting apart never build up lag.
        With large packets the allowance grows to the largest packet seen
        plus latencyKeep, since every packet arrives in one piece. */
    static constexpr int latencySlack = 2048;

    /** After a skip this much beyond the block stays queued, or the largest
        packet seen when that is more: enough to last until the next packet. */
    static constexpr int latencyKeep = 1024;

    /** Packets count as at most this large for the allowances above, so one
        oversized packet (after a stall) cannot let the lag grow unbounded. */
    static constexpr int maxPacketAllowance = 8192;

    /** Samples the reader lets wait beyond one block before it skips. */
    int getSkipAllowance() const noexcept;

    /** Captures the default output of the desktop's sound server. */
    SystemAudioCapture();

    /** Captures from the given source (another server, a test double). */
    explicit SystemAudioCapture (std::unique_ptr<LoopbackSource> source);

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

    /** Samples queued for the reader. */
    int getNumReady() const noexcept;

    /** Capture thread (and tests): appends one packet's samples until the
        ring is full and drops the rest. */
    void writeRing (const float* samples, int count) noexcept;

    double getTargetRate() const noexcept { return targetRate; }

private:
    class PacketHandler;

    void run();
    bool captureRun();
    void setStatus (const std::string& text);
    void stopLocked();
    void resetRing() noexcept;

    struct alignas (32) RingStorage
    {
        float samples[ringSize];
    };

    std::unique_ptr<RingStorage> ring;
    std::atomic<int32_t> writePosition { 0 };
    std::atomic<int32_t> readPosition { 0 };

    // Largest packet written since the last start or stop, capped at
    // maxPacketAllowance; written by the capture thread, read by the reader.
    std::atomic<int32_t> largestPacket { 0 };

    // Handing the ring over: the reader announces itself in readersInside
    // and reads only while readable is set; stop clears readable and waits
    // for readers to leave before it resets the positions.
    std::atomic<bool> readable { false };
    std::atomic<int> readersInside { 0 };

    std::atomic<bool> active { false };
    std::atomic<bool> stopRequested { false };
    std::thread thread;

    mutable std::mutex statusLock;
    char status[192] = {};

    std::mutex lifecycleLock;   // serialises start and stop
    std::mutex waitLock;
    std::condition_variable waitSignal;

    std::unique_ptr<LoopbackSource> source;

    double targetRate = 48000.0;
    CaptureResampler resampler;
    LoopbackFormat format;
    std::vector<float> mono, resampled;

    JUCE_DECLARE_NON_COPYABLE (SystemAudioCapture)
};

} // namespace lumavera
