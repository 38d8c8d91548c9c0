#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** Text that came from outside (a bridge's area names, its error words),
    made fit to show in one line of a label or a menu: no character in it
    can break the line, hide or reorder the text around it, and its length
    is bounded. */
struct DisplayText
{
    /** Control characters (C0, DEL, C1) and the bidirectional embedding,
        override and isolate controls (U+202A-202E, U+2066-2069) become
        spaces; a text longer than maxCodePoints keeps that many, followed by
        "...". */
    static juce::String clean (const juce::String& text, int maxCodePoints);

    static bool isHidden (juce::juce_wchar c) noexcept;
};

} // namespace lumavera
