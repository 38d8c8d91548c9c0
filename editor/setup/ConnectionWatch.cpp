/*
 * Counts the caller's timer ticks and turns each into a step: go on, streaming or timed out. It
 * owns no timer, so the caller must call restart() before each new wait and stop ticking after an
 * end step.
 */
#include "editor/setup/ConnectionWatch.h"

namespace lumavera
{

ConnectionWatch::Step ConnectionWatch::tick (bool streamConnected, const std::function<juce::String()>& busStatus)
{
    ++ticks;
    Step step;

    if (streamConnected)
    {
        step.kind = Step::Kind::streaming;
        step.status = "Streaming - your lights should be on now.";
        step.highlighted = true;
        return step;
    }

    if (ticks >= ticksBeforeGivingUp)
    {
        const auto text = busStatus();
        step.kind = Step::Kind::timedOut;
        step.status = "Not connected yet: " + (text.isNotEmpty() ? text : juce::String ("no answer from the bridge"))
                    + ". Check the IP and firewall, and that no other app (Hue Sync) holds the entertainment area.";
        step.highlighted = true;
        return step;
    }

    // Ticks 10, 20 and so on up to 70 carry text; tick 80 has already returned above.
    if (ticks % ticksPerProgressText == 0)
        step.status = "Saved [OK]  " + busStatus();

    return step;
}

} // namespace lumavera
