#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** The look list shared by the window's Look box and the tune page's preset
    box: a "Factory" section with ids 1 to 6 (factory look index + 1), then,
    only when user presets exist, a separator and a "Yours" section with ids
    1000 + index. */
struct LookMenu
{
    static constexpr int firstUserPresetId = 1000;

    /** Clears the box without notification and fills it; empty names are
        left out. */
    static void fill (juce::ComboBox& box, const juce::StringArray& factoryNames, const juce::StringArray& userNames);

    static bool isUserPresetId (int id) noexcept { return id >= firstUserPresetId; }
    static bool isFactoryLookId (int id) noexcept { return id >= 1 && id < firstUserPresetId; }
    static int factoryLookIndex (int id) noexcept { return id - 1; }
};

} // namespace lumavera
