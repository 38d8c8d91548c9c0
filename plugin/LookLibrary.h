#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

namespace lumavera
{

class SavedState;
class StagedFile;

/** Looks: the six factory looks applied on top of a reset of the look
    parameters, and the user presets, each the whole saved state in one XML
    file of the presets folder. Message thread only.

    Everything that needs no processor (the look table, the folder, names,
    listing and deleting) is static.
*/
class LookLibrary
{
public:
    /** A factory look: a name and parameter values (plain units, choices by
        index, booleans as 0 or 1) applied in order on top of a reset of the
        look parameters. */
    struct FactoryLook
    {
        juce::String name;
        std::vector<std::pair<juce::String, float>> settings;
    };

    LookLibrary (juce::AudioProcessorValueTreeState& parameters, SavedState& state);

    //==============================================================================
    /** The six factory looks, "Showcase" first; built once, thread-safe. */
    static const std::vector<FactoryLook>& getFactoryLooks();
    static juce::StringArray getFactoryLookNames();

    /** The 36 parameters a factory look resets before applying its values. */
    static const juce::StringArray& getLookParameterIds();

    /** Applies factory look 0 to 5 as one gesture per parameter; other
        indexes do nothing. */
    void applyFactoryLook (int index);

    /** Sets every look parameter to its default. */
    void resetLookParameters();

    /** Applies "Showcase" and marks the state, when the state has no mark yet
        and every look parameter is at its default. True when it applied the
        look. */
    bool applyShowcaseIfUntouched();

    //==============================================================================
    /** "presets" in the user's settings folder; empty when there is no home. */
    static juce::File getPresetsFolder();

    /** Whether a name can become a preset file safely: not empty, no path
        separator, no leading dot (which also covers ".."), no control
        character, not too long for a file name. The failure text is meant for
        the user. */
    static juce::Result checkPresetName (const juce::String& name);

    /** The preset file for a name, or a failure when the name is refused or
        the file would not lie directly in the presets folder. */
    static juce::Result getUserPresetFile (const juce::String& name, juce::File& file);

    /** Names of the saved presets, sorted ignoring case. */
    static juce::StringArray getUserPresetNames();

    /** Deletes a preset; a missing one is no error. */
    static juce::Result deleteUserPreset (const juce::String& name);

    /** Writes the whole state under the name, replacing an older preset only
        with a complete file. */
    juce::Result saveUserPreset (const juce::String& name);

    /** Writes a preset document through a staged file in the file's folder;
        on any failure the old file stays, no temporary is left, and the
        error is "Could not write " + the path. writeBytes stands in for the
        plain write (tests). */
    static juce::Result writePresetFile (const juce::File& file, const juce::XmlElement& xml,
                                         const std::function<bool (StagedFile&, const void*, size_t)>& writeBytes = {});

    /** Installs the preset's state and refreshes band layout, routing and
        palette from it; false, and nothing changed, for a missing or foreign
        file. */
    bool loadUserPreset (const juce::String& name);

private:
    void setLookParameter (const juce::String& id, const float* plainValue);

    juce::AudioProcessorValueTreeState& parameters;
    SavedState& state;

    JUCE_DECLARE_NON_COPYABLE (LookLibrary)
};

} // namespace lumavera
