#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace lumavera
{

/** The one way text from outside (a bridge's reply, an update document, a
    file another program may have written) reaches juce::JSON: its parser
    recurses once per nesting level, so text nested deep enough overflows the
    stack of whatever thread parses it. Text over the caller's size or depth
    limits is never parsed. */
struct BoundedJson
{
    struct Limits
    {
        size_t maxBytes;  // UTF-8 bytes of the whole text
        int maxDepth;     // arrays and objects inside one another
    };

    /** The parsed value, or a void var when the text is over a limit or is
        not JSON. */
    static juce::var parse (const juce::String& text, Limits limits);

    /** False for JSON text nested deeper than maxDepth; brackets inside
        strings do not count. */
    static bool nestingWithin (const juce::String& text, int maxDepth);
};

} // namespace lumavera
