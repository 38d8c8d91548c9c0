#pragma once

#include "bridge/BridgeRest.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace lumavera
{

/** The pairing job: asks the bridge for credentials up to 30 times, one
    interval apart, for as long as the only trouble is a link button not yet
    pressed; any other answer ends it at once. After each such attempt it
    posts the seconds left (30 down to 1).

    It runs on a background job and touches nothing of the page: it has the
    address, the page's "still there" flag (cleared by the page's owner on
    the message thread, read here) and functions that post to the message
    thread. Once the flag is clear or the job is cancelled it ends before its
    next attempt, and within a few milliseconds of a wait, without posting. */
struct PairingAttempts
{
    static constexpr int maxAttempts = 30;
    static constexpr int defaultIntervalMs = 1000;
    static constexpr const char* timedOutError = "timed out - link button was not pressed";

    using Pair = std::function<PairResult (const juce::String& address)>;
    using Countdown = std::function<void (int secondsLeft)>;
    using Finished = std::function<void (const PairResult& result)>;

    /** The bridge's way of saying its link button was not pressed yet. */
    static bool isWaitingForLinkButton (const juce::String& error);

    static void run (const juce::String& address, int intervalMs, const std::atomic<bool>& pageAlive,
                     const Pair& pair, const Countdown& countdown, const Finished& finished);

    /** Waits the interval in short steps; false as soon as the page is gone
        or the job is cancelled. */
    static bool waitWhileWanted (int milliseconds, const std::atomic<bool>& pageAlive);
};

} // namespace lumavera
