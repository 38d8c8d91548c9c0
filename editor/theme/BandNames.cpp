/*
 * Turns a layout's fixed-size name buffers into JUCE strings.
 */
#include "editor/theme/BandNames.h"

#include <cstring>

namespace lumavera
{

juce::StringArray bandNamesOf (const BandConfig& layout)
{
    juce::StringArray names;

    for (int i = 0; i < clampedBandCount (layout.count); ++i)
    {
        const auto& name = layout.bands[i].name;
        // strnlen stops at the buffer's end, so a name that fills it needs no terminator.
        names.add (juce::String::fromUTF8 (name, static_cast<int> (strnlen (name, sizeof (name)))));
    }

    return names;
}

} // namespace lumavera
