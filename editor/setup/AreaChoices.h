#pragma once

#include "bridge/BridgeRest.h"

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The bridge's area list as the setup page's box shows it: item i + 1 for
    area i, and the item to select. */
struct AreaChoices
{
    juce::StringArray items;
    int selectedItem = 0;   // 0 when the list is empty

    /** The first area, or the last one whose id is exactly previousId (the
        area the page had, when not empty). */
    static AreaChoices make (const juce::Array<EntertainmentArea>& areas, const juce::String& previousId);

    /** The area's name and its number of lights: "Living room  (3 ch)". The
        name as DisplayText cleans it, at most maxNameLength code points. */
    static juce::String itemText (const EntertainmentArea& area);

    static constexpr int maxNameLength = 64;
};

} // namespace lumavera
