/*
 * Refuses text that is too long or too deeply nested with a flat scan, before JUCE's recursive
 * parser sees it.
 */
#include "platform/BoundedJson.h"

namespace lumavera
{

juce::var BoundedJson::parse (const juce::String& text, Limits limits)
{
    // The byte count comes first, so oversized text is not scanned for brackets.
    if (text.getNumBytesAsUTF8() > limits.maxBytes || ! nestingWithin (text, limits.maxDepth))
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}

bool BoundedJson::nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            // A backslash shields just the next character, so an escaped quote does not end the
            // string.
            if (escaped)          escaped = false;
            else if (c == '\\')   escaped = true;
            else if (c == '"')    inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // With maxDepth 2, [[1]] passes, while the third bracket of [[[ returns false.
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return true;
}

} // namespace lumavera
