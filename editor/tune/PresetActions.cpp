/*
 * Turns combo ids and names into calls on the Host, and packs the result of a save or delete into
 * an Outcome for the page to show.
 */
#include "editor/tune/PresetActions.h"

#include "editor/tune/LookMenu.h"

namespace lumavera
{

void PresetActions::choose (int itemId, const juce::String& itemText)
{
    if (LookMenu::isUserPresetId (itemId))
        host.loadUserPreset (itemText);
    else if (LookMenu::isFactoryLookId (itemId))
        host.applyFactoryLook (LookMenu::factoryLookIndex (itemId));
}

PresetActions::Outcome PresetActions::save (const juce::String& typedName)
{
    const auto name = typedName.trim();

    if (name.isEmpty())
        return {};

    const auto result = host.saveUserPreset (name);

    // A failed save still refreshes the list, with no name to show.
    if (result.failed())
        return { true, {}, result.getErrorMessage() };

    return { true, name, {} };
}

PresetActions::Outcome PresetActions::deleteSelected (int itemId, const juce::String& itemText)
{
    if (! LookMenu::isUserPresetId (itemId) || itemText.isEmpty())
        return {};

    const auto result = host.deleteUserPreset (itemText);
    // No name to show either way, so the refreshed box ends with nothing selected.
    return { true, {}, result.failed() ? result.getErrorMessage() : juce::String() };
}

void PresetActions::reset()
{
    host.resetLookParameters();
}

} // namespace lumavera
