#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace lumavera
{

/** A factory look: a name and parameter values (plain units, choices by
    index, booleans as 0 or 1) applied in order on top of a reset of the look
    parameters. */
struct FactoryLook
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> settings;
};

/** The six factory looks, "Showcase" first; built once, thread-safe. */
const std::vector<FactoryLook>& getFactoryLooks();
juce::StringArray getFactoryLookNames();

/** The 36 parameters a factory look resets before applying its values. */
const juce::StringArray& getLookParameterIds();

/** "presets" in the user's settings folder; empty when there is no home. */
juce::File getPresetsFolder();

/** Whether a name can become a preset file safely: not empty, no path
    separator, no leading dot (which also covers ".."), no control character,
    not too long for a file name. The failure text is meant for the user. */
juce::Result checkPresetName (const juce::String& name);

/** The preset file for a name, or a failure when the name is refused or the
    file would not lie directly in the presets folder. */
juce::Result getUserPresetFile (const juce::String& name, juce::File& file);

/** Names of the saved presets, sorted ignoring case. */
juce::StringArray getUserPresetNames();

/** Deletes a preset; a missing one is no error. */
juce::Result deleteUserPreset (const juce::String& name);

} // namespace lumavera
