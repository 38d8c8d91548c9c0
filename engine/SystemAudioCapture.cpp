/*
 * A capture thread pulls packets from a loopback source, mixes them to mono, converts them to the
 * target rate and appends them to a ring that one reader empties a block at a time. Only the
 * capture thread moves the write position and only the reader moves the read position, so neither
 * needs a lock while capturing runs. Stopping closes the ring to the reader, joins the capture
 * thread and waits for a reader still inside before the positions go back to zero. Starting stops
 * first, so the rate and the positions are set while no capture thread runs.
 */
#include "engine/SystemAudioCapture.h"

#include "platform/PulseLoopbackSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <system_error>

namespace lumavera
{

//==============================================================================
void mixLoopbackToMono (const LoopbackPacket& packet, int channels,
                        LoopbackSampleFormat format, float* mono) noexcept
{
    const int frames = packet.frames;

    if (mono == nullptr || frames <= 0)
        return;

    // Silence is still written out as zeros for all frames, so the ring keeps receiving samples at
    // the pace of the device.
    if (packet.silent || packet.data == nullptr || channels <= 0)
    {
        std::fill (mono, mono + frames, 0.0f);
        return;
    }

    const float perChannel = 1.0f / static_cast<float> (channels);

    switch (format)
    {
        case LoopbackSampleFormat::float32:
        {
            const auto* in = static_cast<const float*> (packet.data);

            for (int f = 0; f < frames; ++f)
            {
                float sum = 0.0f;

                for (int c = 0; c < channels; ++c)
                {
                    const float v = in[f * channels + c];
                    sum += std::isfinite (v) ? v : 0.0f;   // a broken sample is silence
                }

                // Finite samples can still add up to infinity in a float, so the mean is checked
                // again after the individual samples were.
                const float m = sum * perChannel;
                mono[f] = std::isfinite (m) ? m : 0.0f;
            }
            return;
        }

        case LoopbackSampleFormat::int16:
        case LoopbackSampleFormat::int32:
        {
            const bool is16 = format == LoopbackSampleFormat::int16;
            // Full-scale conversion and averaging share one factor: two int16 channels at 16384
            // sum to 32768, and 32768 / 32768 / 2 gives 0.5.
            const float scale = (is16 ? 1.0f / 32768.0f : 1.0f / 2147483648.0f) * perChannel;
            const auto* in16 = static_cast<const int16_t*> (packet.data);
            const auto* in32 = static_cast<const int32_t*> (packet.data);

            for (int f = 0; f < frames; ++f)
            {
                // A double holds sums of 32-bit samples exactly for ordinary channel counts; a
                // float would round at each addition.
                double sum = 0.0;

                for (int c = 0; c < channels; ++c)
                    sum += is16 ? in16[f * channels + c] : in32[f * channels + c];

                mono[f] = static_cast<float> (sum) * scale;
            }
            return;
        }

        case LoopbackSampleFormat::other:
        default:
            std::fill (mono, mono + frames, 0.0f);
            return;
    }
}

//==============================================================================
void CaptureResampler::prepare (double newRatio) noexcept
{
    // An unusable ratio becomes 1, which makes process a plain copy and keeps the division in
    // maxOutputs away from zero.
    ratio = (newRatio > 0.0 && std::isfinite (newRatio)) ? newRatio : 1.0;
    reset();
}

// The sample before the first packet counts as 0, so after a reset nothing from an earlier stream
// enters the interpolation.
void CaptureResampler::reset() noexcept
{
    position = 0.0;
    lastSample = 0.0f;
}

bool CaptureResampler::isPassThrough() const noexcept
{
    return std::abs (ratio - 1.0) < 1.0e-6;
}

int CaptureResampler::maxOutputs (int frames) const noexcept
{
    if (frames <= 0)
        return 0;

    if (isPassThrough())
        return frames;

    // At ratio 2, five frames give 2 + 2 = 4 places, while process yields at most three. The spare
    // place means its loop ends by passing the packet's end, not by running out of room.
    return static_cast<int> (static_cast<double> (frames) / ratio) + 2;
}

int CaptureResampler::process (const float* mono, int frames, float* out) noexcept
{
    if (mono == nullptr || out == nullptr || frames <= 0)
        return 0;

    if (isPassThrough())
    {
        std::copy (mono, mono + frames, out);
        lastSample = mono[frames - 1];
        return frames;
    }

    // A position within 1e-9 of the packet's end belongs to the next packet, where it comes out as
    // 0.
    const double end = static_cast<double> (frames) - 1.0e-9;
    const int limit = maxOutputs (frames);
    int produced = 0;
    double p = position;

    for (int k = 0; produced < limit; ++k)
    {
        // Multiplying from the packet's start, instead of adding the ratio repeatedly, keeps
        // rounding errors from piling up over the packet. With ratio 2 and five frames the
        // positions are 0, 2 and 4; 6 ends the loop and leaves 1 for the next packet.
        p = position + static_cast<double> (k) * ratio;

        if (p > end)
            break;

        const int i = std::min (static_cast<int> (p), frames - 1);
        // Position 0 stands for the last sample of the previous packet, so the output runs one
        // input sample late and never has to wait for a future one. Position 2.25 gives mono[1]
        // plus a quarter of the step to mono[2].
        const float a = i == 0 ? lastSample : mono[i - 1];
        const float b = mono[i];
        out[produced++] = a + (b - a) * static_cast<float> (p - static_cast<double> (i));
    }

    // Rounding can leave the carried position a hair below zero, which would
    // make the next packet read before its first sample.
    position = std::max (0.0, p - static_cast<double> (frames));
    lastSample = mono[frames - 1];
    return produced;
}

//==============================================================================
class SystemAudioCapture::PacketHandler : public LoopbackPacketSink
{
public:
    explicit PacketHandler (SystemAudioCapture& c) : capture (c) {}

    void handlePacket (const LoopbackPacket& packet) override
    {
        const int frames = packet.frames;

        if (frames <= 0)
            return;

        auto& mono = capture.mono;
        auto& resampled = capture.resampled;
        auto& resampler = capture.resampler;

        // The buffers grow but never shrink, so a packet size that has been handled once needs no
        // further allocation.
        if (mono.size() < static_cast<size_t> (frames))
            mono.resize (static_cast<size_t> (frames));

        mixLoopbackToMono (packet, capture.format.channels, capture.format.sampleFormat, mono.data());

        if (resampler.isPassThrough())
        {
            capture.writeRing (mono.data(), frames);
            return;
        }

        const auto room = static_cast<size_t> (resampler.maxOutputs (frames));

        if (resampled.size() < room)
            resampled.resize (room);

        const int produced = resampler.process (mono.data(), frames, resampled.data());
        capture.writeRing (resampled.data(), produced);
    }

private:
    SystemAudioCapture& capture;
};

//==============================================================================
SystemAudioCapture::SystemAudioCapture()
    : SystemAudioCapture (std::make_unique<PulseLoopbackSource>())
{
}

SystemAudioCapture::SystemAudioCapture (std::unique_ptr<LoopbackSource> s)
    : ring (std::make_unique<RingStorage>()),
      source (std::move (s))
{
    std::fill (std::begin (ring->samples), std::end (ring->samples), 0.0f);
    // Mono packets and resampled results of up to 8192 samples fit without allocating on the
    // capture thread.
    mono.reserve (8192);
    resampled.reserve (8192);
}

SystemAudioCapture::~SystemAudioCapture()
{
    stop();
}

void SystemAudioCapture::start (double sampleRate)
{
    const std::lock_guard<std::mutex> lifecycle (lifecycleLock);

    // The lock is already held and is not recursive, so this must be stopLocked and not stop.
    stopLocked();
    setStatus ({});

    targetRate = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? sampleRate : 48000.0;
    // stopLocked leaves this flag set; it has to be cleared before the thread starts, or run would
    // return at once.
    stopRequested.store (false);
    resetRing();

    if (source == nullptr)
    {
        setStatus ("no audio device enumerator");
        return;
    }

    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        setStatus ("could not start capture");
        return;
    }

    // Opened last, so when there is no source or no thread the reader keeps getting zeros.
    readable.store (true, std::memory_order_seq_cst);
}

void SystemAudioCapture::stop()
{
    const std::lock_guard<std::mutex> lifecycle (lifecycleLock);
    stopLocked();
}

void SystemAudioCapture::stopLocked()
{
    // Close the ring to the reader first, so nothing reads across the reset.
    readable.store (false, std::memory_order_seq_cst);

    {
        // Without this lock the flag could change between the check and the sleep in run, the
        // notification would be missed, and the join would have to sit out the rest of the 500 ms
        // wait.
        const std::lock_guard<std::mutex> lock (waitLock);
        stopRequested.store (true);
    }

    waitSignal.notify_all();

    if (source != nullptr)
        source->wake();

    if (thread.joinable())
    {
        // Joining itself would never return.
        if (thread.get_id() == std::this_thread::get_id())
        {
            jassertfalse;
            return;
        }

        thread.join();
    }

    // The reader raises its count and then checks readable, while this side clears readable and
    // then checks the count. Sequentially consistent order guarantees that at least one sees the
    // other; weaker orders would let a reader slip in during the reset.
    while (readersInside.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();

    active.store (false, std::memory_order_release);
    resetRing();
}

void SystemAudioCapture::resetRing() noexcept
{
    // Equal positions mean an empty ring, which is why it holds at most ringSize - 1 samples.
    writePosition.store (0, std::memory_order_release);
    readPosition.store (0, std::memory_order_release);
    largestPacket.store (0, std::memory_order_relaxed);
}

int SystemAudioCapture::getSkipAllowance() const noexcept
{
    // Packets of 480 samples leave the allowance at 2048; packets of 4096 raise it to 5120. The
    // two terms meet at 1024.
    return std::max (latencySlack, largestPacket.load (std::memory_order_relaxed) + latencyKeep);
}

//==============================================================================
void SystemAudioCapture::readRing (float* out, int n) noexcept
{
    if (out == nullptr || n <= 0)
        return;

    int copied = 0;
    readersInside.fetch_add (1, std::memory_order_seq_cst);

    if (readable.load (std::memory_order_seq_cst))
    {
        // Acquire pairs with the release in writeRing, so the samples before this position are
        // visible. The mask below handles the wrap: w = 100 and r = 65500 give 136 queued samples.
        const int32_t w = writePosition.load (std::memory_order_acquire);
        int32_t r = readPosition.load (std::memory_order_relaxed);
        int available = static_cast<int> ((w - r) & ringMask);

        // The device clock runs a little faster than ours: drop the oldest
        // samples instead of letting the lag grow. A sound server that hands
        // over large packets has a whole packet waiting after each one, so
        // the allowance and what stays follow the largest packet.
        const int block = std::min (n, ringSize);
        const int packet = largestPacket.load (std::memory_order_relaxed);

        if (available > block + getSkipAllowance())
        {
            // With a block of 512 and packets of 480, skipping starts above 2560 queued samples
            // and keeps 1536. From 3000 queued, 1464 are dropped, 512 are read and 1024 stay.
            const int keep = std::min (available, block + std::max (latencyKeep, packet));
            r = (w - keep) & ringMask;
            available = keep;
        }

        copied = std::min (available, n);

        // A read across the end takes two copies: from r = 65500, 512 samples split into 36 at the
        // end and 476 from the start.
        const int first = std::min (copied, ringSize - static_cast<int> (r));
        std::memcpy (out, ring->samples + r, static_cast<size_t> (first) * sizeof (float));
        std::memcpy (out + first, ring->samples, static_cast<size_t> (copied - first) * sizeof (float));

        // Release only after copying, since the writer may overwrite these places as soon as it
        // sees the new position.
        readPosition.store ((r + copied) & ringMask, std::memory_order_release);
    }

    readersInside.fetch_sub (1, std::memory_order_seq_cst);

    std::fill (out + copied, out + n, 0.0f);
}

void SystemAudioCapture::writeRing (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return;

    // Recorded before writePosition is released, so a reader that sees these samples also sees
    // their packet size and does not skip on an outdated allowance. A plain load and store suffice
    // because only the writer raises the value.
    const int packet = std::min (count, maxPacketAllowance);
    if (packet > largestPacket.load (std::memory_order_relaxed))
        largestPacket.store (packet, std::memory_order_relaxed);

    const int32_t w = writePosition.load (std::memory_order_relaxed);
    const int32_t r = readPosition.load (std::memory_order_acquire);
    const int space = ringMask - static_cast<int> ((w - r) & ringMask);
    // When the ring is full the end of the new packet is lost, not old samples: moving the read
    // position here would interfere with the reader.
    const int n = std::min (count, space);

    if (n <= 0)
        return;

    const int first = std::min (n, ringSize - static_cast<int> (w));
    std::memcpy (ring->samples + w, samples, static_cast<size_t> (first) * sizeof (float));
    std::memcpy (ring->samples, samples + first, static_cast<size_t> (n - first) * sizeof (float));

    writePosition.store ((w + n) & ringMask, std::memory_order_release);
}

int SystemAudioCapture::getNumReady() const noexcept
{
    const int32_t w = writePosition.load (std::memory_order_acquire);
    const int32_t r = readPosition.load (std::memory_order_acquire);
    return static_cast<int> ((w - r) & ringMask);
}

//==============================================================================
juce::String SystemAudioCapture::getStatus() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return juce::String::fromUTF8 (status);
}

void SystemAudioCapture::setStatus (const std::string& text)
{
    const std::lock_guard<std::mutex> lock (statusLock);
    // Longer texts are cut to 191 bytes, leaving room for the terminator.
    const size_t n = std::min (text.size(), sizeof (status) - 1);
    std::memcpy (status, text.data(), n);
    status[n] = '\0';
}

void SystemAudioCapture::run()
{
    // Scheduling classes are not ours to ask for on Linux; a name helps
    // whoever looks at the process.
    pthread_setname_np (pthread_self(), "Lumavera capture");

    while (! stopRequested.load())
    {
        // False means that no device could be opened, and only then does the loop pause before the
        // next try. A stop request ends that pause early.
        if (captureRun())
            continue;   // a run that ended opens the next device at once

        active.store (false, std::memory_order_release);

        std::unique_lock<std::mutex> lock (waitLock);
        waitSignal.wait_for (lock, std::chrono::milliseconds (500),
                             [this] { return stopRequested.load(); });
    }

    active.store (false, std::memory_order_release);
}

bool SystemAudioCapture::captureRun()
{
    std::string error;
    LoopbackFormat opened;

    if (! source->open (opened, error, stopRequested))
    {
        // An open that fails during a stop says nothing about the device, so its error is not
        // shown.
        if (! stopRequested.load())
            setStatus (error);

        return false;
    }

    format = opened;

    if (format.channels <= 0)
        format.channels = 2;

    // An unknown device rate is taken as the target rate, which gives ratio 1 and bypasses the
    // resampler.
    const double deviceRate = format.sampleRate > 0.0 ? format.sampleRate : targetRate;
    // Preparing anew for each device also forgets the previous device's last sample. Samples
    // already in the ring stay readable across the change.
    resampler.prepare (deviceRate / targetRate);

    active.store (true, std::memory_order_release);
    setStatus ({});

    PacketHandler handler (*this);

    while (! stopRequested.load())
        if (source->pump (20, handler, stopRequested) != LoopbackPumpResult::running)
            break;

    source->close();
    active.store (false, std::memory_order_release);
    return true;
}

} // namespace lumavera
