#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** What JUCE 7 does not say of a window on X11, asked through JUCE's own
    connection to the X server. Windows are given by their peer's native
    handle. Every call is for the message thread. */
struct X11Window
{
    /** Writes the title as UTF-8 (_NET_WM_NAME and WM_NAME, type UTF8_STRING).
        JUCE converts titles through the process's locale, which loses
        anything outside ASCII in the "C" locale. False without an X
        connection. */
    static bool setTitle (void* nativeHandle, const juce::String& title);

    enum class Visibility
    {
        viewable,   // mapped, and so is every window it sits in
        hidden,     // unmapped itself or inside an unmapped window
        unknown     // no X connection or no such window
    };

    /** Whether the window can be seen at all: JUCE's isShowing() stays true
        for an unmapped window and for one inside a hidden host window. */
    static Visibility visibility (void* nativeHandle);
};

} // namespace lumavera
