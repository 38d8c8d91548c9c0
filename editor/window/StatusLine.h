#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The window's status line: what the show is doing, in words, and how many
    plug-in instances share the bus. Composed from plain state (no file, no
    lock) and kept: a frame whose state did not change gets the same text
    without anything made anew. */
class StatusLine
{
public:
    struct State
    {
        juce::String transient;        // shown in place of the computed text while not empty
        bool running = false;          // a session is started
        bool streamConnected = false;  // its DTLS stream is up
        bool gaveUp = false;           // an automatic session ran out of retries
        bool autoConnect = false;      // the show would start by itself on Play
        bool silent = true;            // the newest analysis frame is silent
        bool standalone = false;       // the standalone program (it has Sys Audio)
        juce::String busStatus;        // the bus's status text
        int sourceCount = 0;           // plug-in instances on the bus

        bool operator== (const State& other) const noexcept;
        bool operator!= (const State& other) const noexcept { return ! operator== (other); }
    };

    /** The text for a state. */
    static juce::String compose (const State& state);

    /** The text for a state, composed only when the state changed since the last call. */
    const juce::String& textFor (const State& state);

private:
    State last;
    juce::String text;
    bool composed = false;
};

} // namespace lumavera
