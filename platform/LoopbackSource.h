#pragma once

#include <atomic>
#include <string>

namespace lumavera
{

/** Sample layout of the packets a loopback source delivers. */
enum class LoopbackSampleFormat
{
    float32,
    int16,
    int32,
    other
};

/** Format of one capture run, as the device reports it. */
struct LoopbackFormat
{
    double sampleRate = 0.0;
    int channels = 0;
    LoopbackSampleFormat sampleFormat = LoopbackSampleFormat::float32;
};

/** One packet of interleaved frames. data may be null for a gap or a
    packet the device flags as silent; both count as silence. */
struct LoopbackPacket
{
    const void* data = nullptr;
    int frames = 0;
    bool silent = false;
};

/** Receives the packets of a capture run on the capture thread. */
class LoopbackPacketSink
{
public:
    virtual ~LoopbackPacketSink() = default;
    virtual void handlePacket (const LoopbackPacket& packet) = 0;
};

/** What happened while a source was pumped. */
enum class LoopbackPumpResult
{
    running,        // keep pumping
    deviceChanged,  // the default output device is another one now
    failed          // the capture stopped delivering
};

/** A loopback capture of the default output device: whatever the computer
    plays. Everything except wake() is called on the capture thread only.

    Calls that wait return early once cancel is set and wake() was called, so
    a capture can be stopped promptly even while the sound server hangs. */
class LoopbackSource
{
public:
    virtual ~LoopbackSource() = default;

    /** Sets up one capture run. On failure returns false with a status text
        in error; nothing stays open. */
    virtual bool open (LoopbackFormat& format, std::string& error,
                       const std::atomic<bool>& cancel) = 0;

    /** Waits at most timeoutMs for packets and hands each to sink. */
    virtual LoopbackPumpResult pump (int timeoutMs, LoopbackPacketSink& sink,
                                     const std::atomic<bool>& cancel) = 0;

    /** Ends the run that open set up; harmless when none is open. */
    virtual void close() = 0;

    /** Any thread: interrupts a wait in open or pump. */
    virtual void wake() noexcept = 0;
};

} // namespace lumavera
