/*
 * Fills a combo box with factory looks and user presets under separate id ranges.
 */
#include "editor/tune/LookMenu.h"

namespace lumavera
{

void LookMenu::fill (juce::ComboBox& box, const juce::StringArray& factoryNames, const juce::StringArray& userNames)
{
    box.clear (juce::dontSendNotification);
    box.addSectionHeading ("Factory");

    // Ids follow list position, so a skipped name leaves a gap instead of shifting later ids.
    for (int i = 0; i < factoryNames.size(); ++i)
        if (factoryNames[i].isNotEmpty())
            box.addItem (factoryNames[i], i + 1);

    if (userNames.isEmpty())
        return;

    box.addSeparator();
    box.addSectionHeading ("Yours");

    for (int i = 0; i < userNames.size(); ++i)
        if (userNames[i].isNotEmpty())
            box.addItem (userNames[i], firstUserPresetId + i);
}

} // namespace lumavera
