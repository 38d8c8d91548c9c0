/*
 * Every call is handed straight on: listing and deleting go to free functions of the namespace,
 * the rest to the processor, and any result comes back unchanged.
 */
#include "editor/ProcessorPresets.h"

#include "plugin/Looks.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

// Listing and deleting work on the preset folder itself, not through the processor.
juce::StringArray ProcessorPresets::getFactoryLookNames() { return lumavera::getFactoryLookNames(); }
// The qualifier picks the free function; without it the name would find this method and call
// itself without end.
juce::StringArray ProcessorPresets::getUserPresetNames() { return lumavera::getUserPresetNames(); }
juce::Result ProcessorPresets::deleteUserPreset (const juce::String& name) { return lumavera::deleteUserPreset (name); }

void ProcessorPresets::applyFactoryLook (int index) { processor.applyFactoryLook (index); }
bool ProcessorPresets::loadUserPreset (const juce::String& name) { return processor.loadUserPreset (name); }
juce::Result ProcessorPresets::saveUserPreset (const juce::String& name) { return processor.saveUserPreset (name); }
void ProcessorPresets::resetLookParameters() { processor.resetLookParameters(); }

} // namespace lumavera
