#include "plugin/ShowTimer.h"

#include "engine/AutoGate.h"

namespace lumavera
{

void ShowTimer::tick (Host& host, State state)
{
    // 1. Connection housekeeping.
    const bool audioActive = host.isAudioActive();
    const bool audioStarted = audioActive && ! state.previousAudioActive;
    state.previousAudioActive = audioActive;

    if (host.hasBusGivenUp())
    {
        if (host.isBusRunning())
            host.stopBus();

        // Auto-connect comes back only with a new start of audio, and not
        // before the next tick.
        if (audioStarted)
            host.clearGaveUp();
    }
    else if (audioActive && host.shouldAutoConnect())
    {
        host.startAutomatically();
    }

    // 2. The first-connection look, on the rising edge of the stream.
    const bool connected = host.isStreamConnected();

    if (connected && ! state.previousStreamConnected)
        host.streamCameUp();

    state.previousStreamConnected = connected;

    // 3. The auto-gate repeat.
    if (! host.isAutoGateRepeatOn())
    {
        state.lastAutoGateMs = 0;
        return;
    }

    const auto interval = autoGateIntervalMs (host.autoGateIntervalValue());
    const auto now = host.millisecondCounter();

    if (state.lastAutoGateMs != 0 && now - state.lastAutoGateMs < interval)
        return;

    state.lastAutoGateMs = now;

    if (! host.isGateEditActive())
        host.runAutoGate();
}

} // namespace lumavera
