#include "editor/setup/AreaChoices.h"

namespace lumavera
{

juce::String AreaChoices::itemText (const EntertainmentArea& area)
{
    return area.name + "  (" + juce::String (area.channelIds.size()) + " ch)";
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
