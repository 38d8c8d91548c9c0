#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** What the tune page's preset row decides, apart from its widgets: which
    look a choice applies, what Save and Del do with the typed or selected
    name, and what the user is told when either fails. Message thread only. */
class PresetActions
{
public:
    /** The look and preset operations of one processor. */
    struct Host
    {
        virtual ~Host() = default;

        virtual juce::StringArray getFactoryLookNames() = 0;
        virtual juce::StringArray getUserPresetNames() = 0;
        virtual void applyFactoryLook (int index) = 0;
        virtual bool loadUserPreset (const juce::String& name) = 0;
        virtual juce::Result saveUserPreset (const juce::String& name) = 0;
        virtual juce::Result deleteUserPreset (const juce::String& name) = 0;
        virtual void resetLookParameters() = 0;
    };

    /** What the page does after Save or Del. */
    struct Outcome
    {
        /** Read the list from disk again, so it shows what really is there. */
        bool refreshList = false;
        /** After the refresh the box shows this name; empty = nothing selected. */
        juce::String nameToShow;
        /** Not empty: the action failed, and this is what the user is told. */
        juce::String failure;
    };

    static constexpr const char* saveFailedTitle = "Preset not saved";
    static constexpr const char* deleteFailedTitle = "Preset not deleted";

    explicit PresetActions (Host& hostToUse) noexcept : host (hostToUse) {}

    /** A user preset (id 1000 and above) loads by its text, a factory look
        (1 to 999) applies by id - 1, nothing selected (0) does nothing. */
    void choose (int itemId, const juce::String& itemText);

    /** Saves under the typed name without its outer white space. A blank name
        does nothing; a refused name or a failed write comes back as failure. */
    Outcome save (const juce::String& typedName);

    /** Deletes the selected user preset by its name; a factory look or no
        selection does nothing. */
    Outcome deleteSelected (int itemId, const juce::String& itemText);

    /** Every look parameter back to its default. */
    void reset();

private:
    Host& host;

    JUCE_DECLARE_NON_COPYABLE (PresetActions)
};

} // namespace lumavera
