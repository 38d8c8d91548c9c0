#include "editor/setup/AreaChoices.h"

#include "bridge/DisplayText.h"

namespace lumavera
{

juce::String AreaChoices::itemText (const EntertainmentArea& area)
{
    // The name only shows (the id is what is saved): one line, and no wider than a menu can be.
    return DisplayText::clean (area.name, maxNameLength) + "  (" + juce::String (area.channelIds.size()) + " ch)";
}

AreaChoices AreaChoices::make (const juce::Array<EntertainmentArea>& areas, const juce::String& previousId)
{
    AreaChoices choices;

    for (int i = 0; i < areas.size(); ++i)
    {
        const auto& area = areas.getReference (i);
        choices.items.add (itemText (area));

        if (previousId.isNotEmpty() && area.id == previousId)
            choices.selectedItem = i + 1;
    }

    if (choices.selectedItem == 0 && ! areas.isEmpty())
        choices.selectedItem = 1;

    return choices;
}

} // namespace lumavera
