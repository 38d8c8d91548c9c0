/*
 * Runs the pairing loop on a background job: ask, report the seconds left, wait, ask again. Before
 * and after each blocking step it checks the page's flag and the job's cancellation, and returns
 * without a result once either says stop.
 */
#include "editor/setup/PairingAttempts.h"

#include "platform/JobTracker.h"

namespace lumavera
{

namespace
{
    // How soon a wait notices a closed page.
    constexpr int waitStepMs = 10;

    bool wanted (const std::atomic<bool>& pageAlive)
    {
        return pageAlive.load() && ! JobTracker::isCancelled();
    }
}

bool PairingAttempts::isWaitingForLinkButton (const juce::String& error)
{
    return error.containsIgnoreCase ("link button") || error.containsIgnoreCase ("not pressed");
}

bool PairingAttempts::waitWhileWanted (int milliseconds, const std::atomic<bool>& pageAlive)
{
    // An interval of 25 ms sleeps 10, 10 and then 5 ms. Zero or less skips the loop and leaves
    // just the final check.
    for (int left = juce::jmax (0, milliseconds); left > 0; left -= waitStepMs)
    {
        if (! wanted (pageAlive))
            return false;

        if (! JobTracker::sleepUnlessCancelled (juce::jmin (left, waitStepMs)))
            return false;
    }

    return wanted (pageAlive);
}

void PairingAttempts::run (const juce::String& address, int intervalMs, const std::atomic<bool>& pageAlive,
                           const Pair& pair, const Countdown& countdown, const Finished& finished)
{
    for (int i = 0; i < maxAttempts; ++i)
    {
        if (! wanted (pageAlive))
            return;

        const auto result = pair (address);

        if (! wanted (pageAlive))
            return;

        if (result.ok || ! isWaitingForLinkButton (result.error))
        {
            finished (result);
            return;
        }

        countdown (maxAttempts - i);

        // The last attempt is followed by a wait too, so the countdown's final second passes
        // before the timeout is reported.
        if (! waitWhileWanted (intervalMs, pageAlive))
            return;
    }

    PairResult timedOut;
    timedOut.error = timedOutError;
    finished (timedOut);
}

} // namespace lumavera
