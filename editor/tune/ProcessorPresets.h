#pragma once

#include "editor/tune/PresetActions.h"

namespace lumavera
{

class LumaveraSyncProcessor;

/** The preset operations of a real processor and its user's preset folder,
    for the tune page's preset row. */
class ProcessorPresets : public PresetActions::Host
{
public:
    explicit ProcessorPresets (LumaveraSyncProcessor& p) noexcept : processor (p) {}

    juce::StringArray getFactoryLookNames() override;
    juce::StringArray getUserPresetNames() override;
    void applyFactoryLook (int index) override;
    bool loadUserPreset (const juce::String& name) override;
    juce::Result saveUserPreset (const juce::String& name) override;
    juce::Result deleteUserPreset (const juce::String& name) override;
    void resetLookParameters() override;

private:
    LumaveraSyncProcessor& processor;
};

} // namespace lumavera
