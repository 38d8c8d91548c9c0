/*
 * Turns a State into one line of text: baseText picks the wording, compose appends the instance
 * count, and textFor keeps the result until a differing State comes in.
 */
#include "editor/window/StatusLine.h"

namespace lumavera
{

namespace
{
    // Texts of work in progress end with an ellipsis; after "idle" such a
    // text is stale and is left out.
    const juce::juce_wchar ellipsis = 0x2026;

    // The first match wins, so the order is the priority: a transient text hides the rest, and a
    // session that gave up is reported before "armed".
    juce::String baseText (const StatusLine::State& s)
    {
        if (s.transient.isNotEmpty())
            return s.transient;

        if (s.running && s.streamConnected)
        {
            if (! s.silent)
                return "STREAMING | bridge connected";

            juce::String text ("Connected. Room is dark because nothing is playing - press Play");
            return s.standalone ? text + ", or turn on Sys Audio" : text;
        }

        if (s.running)
            return "connecting... " + s.busStatus;

        if (s.gaveUp)
            return s.busStatus;

        if (s.autoConnect)
            return "armed - lights start on Play";

        if (s.busStatus.isNotEmpty() && s.busStatus.getLastCharacter() != ellipsis)
            return "idle | " + s.busStatus;

        return "idle";
    }
}

bool StatusLine::State::operator== (const State& other) const noexcept
{
    // A field that compose reads must be compared here too, or textFor would keep returning the
    // old text after it changes.
    return running == other.running && streamConnected == other.streamConnected && gaveUp == other.gaveUp
        && autoConnect == other.autoConnect && silent == other.silent && standalone == other.standalone
        && sourceCount == other.sourceCount && transient == other.transient && busStatus == other.busStatus;
}

juce::String StatusLine::compose (const State& state)
{
    return baseText (state) + "   |   " + juce::String (state.sourceCount) + " instance(s)";
}

const juce::String& StatusLine::textFor (const State& state)
{
    // Without `composed`, a first State equal to the default one would match `last` and return the
    // empty initial text.
    if (! composed || state != last)
    {
        last = state;
        text = compose (state);
        composed = true;
    }

    return text;
}

} // namespace lumavera
