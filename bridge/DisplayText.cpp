#include "bridge/DisplayText.h"

namespace lumavera
{

bool DisplayText::isHidden (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

juce::String DisplayText::clean (const juce::String& text, int maxCodePoints)
{
    const int limit = juce::jmax (0, maxCodePoints);
    juce::String shown;
    shown.preallocateBytes (juce::jmin (text.getNumBytesAsUTF8(), (size_t) limit * 4) + 4);

    int count = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (count == limit)
            return shown + "...";

        const auto c = *p;
        shown += isHidden (c) ? juce::juce_wchar (' ') : c;
        ++count;
    }

    return shown;
}

} // namespace lumavera
