#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace lumavera
{

/** The wait after Save & Connect started the show: one tick every 100 ms
    until the light stream is up (success) or 80 ticks have passed (8 s, the
    bus keeps trying on its own); once a second it passes on the bus's
    progress text. The stream is looked at first on every tick, so a stream
    that comes up on the last tick still counts. */
class ConnectionWatch
{
public:
    static constexpr int tickMs = 100;
    static constexpr int ticksBeforeGivingUp = 80;
    static constexpr int ticksPerProgressText = 10;
    static constexpr int closeDelayMs = 1000;

    struct Step
    {
        enum class Kind
        {
            watching,   // go on; show the status when it is not empty
            streaming,  // stop the watch; close the page after closeDelayMs
            timedOut    // stop the watch; the page is idle again
        };

        Kind kind = Kind::watching;
        juce::String status;
        bool highlighted = false;
    };

    void restart() noexcept { ticks = 0; }

    /** One tick; busStatus is asked only when its text is shown. */
    Step tick (bool streamConnected, const std::function<juce::String()>& busStatus);

    int getTicks() const noexcept { return ticks; }

private:
    int ticks = 0;
};

} // namespace lumavera
