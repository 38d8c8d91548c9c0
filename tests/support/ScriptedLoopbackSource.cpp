/*
 * Stands in for an audio device by following a list of steps. Each open takes the next step and
 * either fails, hangs until cancelled or starts a run. Each pump then waits, fills one packet and
 * hands it to the sink, until the step's pump count is used up and a device change is reported.
 * All waits share one condition variable, so setting cancel and then calling wake ends them early.
 */
#include "support/ScriptedLoopbackSource.h"

#include <algorithm>
#include <chrono>

namespace lumavera
{

bool ScriptedLoopbackSource::open (LoopbackFormat& format, std::string& error,
                                   const std::atomic<bool>& cancel)
{
    const int index = opens.fetch_add (1);
    current = index < static_cast<int> (steps.size()) ? steps[static_cast<size_t> (index)] : afterSteps;

    if (current.hangs)
    {
        while (! cancel.load())
            sleepFor (1000, cancel);

        error = "hung";
        return false;
    }

    if (current.fails)
    {
        error = current.error;
        return false;
    }

    // Only a successful open starts a run, whereas opens also counts failed and hung ones.
    ++run;
    pumpsThisRun = 0;
    frame = 0;
    format = current.format;
    return true;
}

LoopbackPumpResult ScriptedLoopbackSource::pump (int timeoutMs, LoopbackPacketSink& sink,
                                                 const std::atomic<bool>& cancel)
{
    sleepFor (std::min (timeoutMs, pumpIntervalMs), cancel);

    if (cancel.load())
        return LoopbackPumpResult::running;

    // With a value of 3, three pumps deliver and the fourth reports the change; 0 reports it on
    // the first.
    if (current.pumpsBeforeChange >= 0 && pumpsThisRun >= current.pumpsBeforeChange)
        return LoopbackPumpResult::deviceChanged;

    ++pumpsThisRun;
    pumps.fetch_add (1);

    const int channels = std::max (1, current.format.channels);
    // Zeroed each time, so without a generator the packet is silence.
    buffer.assign (static_cast<size_t> (framesPerPump * channels), 0.0f);

    if (generator)
        generator (run, frame, framesPerPump, channels, buffer.data());

    LoopbackPacket packet;
    // The packet only points into the buffer, which the next pump overwrites.
    packet.data = buffer.data();
    packet.frames = framesPerPump;
    sink.handlePacket (packet);
    frame += framesPerPump;
    return LoopbackPumpResult::running;
}

void ScriptedLoopbackSource::close()
{
    closes.fetch_add (1);
}

void ScriptedLoopbackSource::wake() noexcept
{
    // Taking the lock orders the wake-up after a waiter's check of cancel.
    try
    {
        const std::lock_guard<std::mutex> guard (lock);
    }
    catch (...) {}

    signal.notify_all();
}

void ScriptedLoopbackSource::sleepFor (int ms, const std::atomic<bool>& cancel)
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate makes a wake without cancel set go back to waiting for the remaining time.
    signal.wait_for (guard, std::chrono::milliseconds (ms), [&cancel] { return cancel.load(); });
}

} // namespace lumavera
