#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** A status text that stands in for the computed status line for six
    seconds (a failed Connect, a page no browser could open). Times are
    juce::Time::getMillisecondCounter values; their wrap is harmless. */
class TransientStatus
{
public:
    static constexpr juce::uint32 durationMs = 6000;

    /** Replaces any text shown and starts the period again; an empty text
        clears it. */
    void show (const juce::String& newText, juce::uint32 nowMs)
    {
        text = newText;
        until = nowMs + durationMs;
    }

    /** The text while its period lasts (up to and including its last
        millisecond), else empty. */
    const juce::String& current (juce::uint32 nowMs)
    {
        if (text.isNotEmpty() && static_cast<juce::int32> (nowMs - until) > 0)
            text = {};

        return text;
    }

private:
    juce::String text;
    juce::uint32 until = 0;
};

} // namespace lumavera
