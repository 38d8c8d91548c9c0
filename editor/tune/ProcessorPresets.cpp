/*
 * Passes the preset calls straight on to the processor with arguments and results unchanged, so
 * that PresetActions can work through its Host interface without knowing the processor.
 */
#include "editor/tune/ProcessorPresets.h"

#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

// Defined here because the header merely forward-declares the processor, and these calls need its
// full type.
juce::StringArray ProcessorPresets::getFactoryLookNames() { return processor.getFactoryLookNames(); }
juce::StringArray ProcessorPresets::getUserPresetNames() { return processor.getUserPresetNames(); }
juce::Result ProcessorPresets::deleteUserPreset (const juce::String& name) { return processor.deleteUserPreset (name); }

void ProcessorPresets::applyFactoryLook (int index) { processor.applyFactoryLook (index); }
bool ProcessorPresets::loadUserPreset (const juce::String& name) { return processor.loadUserPreset (name); }
juce::Result ProcessorPresets::saveUserPreset (const juce::String& name) { return processor.saveUserPreset (name); }
void ProcessorPresets::resetLookParameters() { processor.resetLookParameters(); }

} // namespace lumavera
